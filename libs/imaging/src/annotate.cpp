// Annotation marks drawn with cairo on a premultiplied copy of the picture; text is filled from
// FreeType glyph outlines.
#include "quintavel/imaging/annotate.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::imaging {

namespace {

// Coordinates beyond this many pixels (after the scale) are not drawn: the rasteriser's fixed
// point numbers would wrap.
constexpr double COORDINATE_LIMIT = 4.0e6;
// The highlighter's alpha, whatever the mark's own.
constexpr double HIGHLIGHT_ALPHA = 110.0 / 255.0;

// ------------------------------------------------------------------------------------------
// Fonts

// The faces of the font list that FreeType can read, in list order.
class FontSet {
public:
    // If FreeType cannot start, the set stays empty and text is measured as 0 by 0 and not drawn.
    // FT_New_Memory_Face does not copy the font bytes, so they must outlive this set. A font that
    // fails to open is skipped, and the next ones are still tried.
    explicit FontSet(std::span<const FontFace> fonts) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        for (const FontFace& font : fonts) {
            if (font.empty()) continue;
            FT_Face face = nullptr;
            if (FT_New_Memory_Face(library_, font.bytes->data(), static_cast<FT_Long>(font.bytes->size()),
                                   static_cast<FT_Long>(font.index), &face) != 0)
                continue;
            // Bitmap-only faces have no outlines to fill, and units_per_EM is a divisor in every
            // size calculation below, so a zero is kept out here.
            if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
                FT_Done_Face(face);
                continue;
            }
            faces_.push_back(face);
        }
    }
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;
    ~FontSet() {
        // The faces go first: closing the library frees the faces it still holds, and a later
        // FT_Done_Face would touch freed memory.
        for (FT_Face face : faces_) FT_Done_Face(face);
        if (library_) FT_Done_FreeType(library_);
    }

    bool empty() const { return faces_.empty(); }

    // The first face's line metrics at `size`: ascent, descent (negative below the baseline) and
    // line gap.
    std::array<double, 3> metrics(double size) const {
        // The set must not be empty here; measure and draw_glyphs both check empty() first.
        const FT_Face f = faces_.front();
        const double k = size / f->units_per_EM;
        const double ascent = f->ascender * k, descent = f->descender * k;
        // FreeType's height is the distance between baselines, so the gap is what is left after
        // ascent and descent. With 1000 units per em, ascender 800, descender -200, height 1200
        // and size 20, k is 0.02 and the result is {16, -4, 4}.
        const double gap = (f->height - (f->ascender - f->descender)) * k;
        return {ascent, descent, gap};
    }

    // The face that has the character and its glyph index; none when no face has it.
    std::pair<FT_Face, FT_UInt> glyph(char32_t c) const {
        for (FT_Face face : faces_) {
            // Index 0 is FreeType's missing glyph, so the search goes on to the next face. Earlier
            // fonts in the list therefore win when several have the character.
            if (FT_UInt index = FT_Get_Char_Index(face, c); index != 0) return {face, index};
        }
        return {nullptr, 0};
    }

    // The glyph loaded in font units; false when it cannot be loaded.
    static bool load(FT_Face face, FT_UInt index) {
        // The result lands in the face's single glyph slot, so it must be read before the next
        // load on the same face. No scaling means advances and outlines are in font units and one
        // load serves any size.
        return FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0;
    }

    // The character's advance at `size`.
    double advance(char32_t c, double size) const {
        auto [face, index] = glyph(c);
        // A character that no face can supply takes half the text size. draw_glyphs moves its pen
        // by the same amount, which keeps measured and drawn widths equal.
        if (!face || !load(face, index)) return 0.5 * size;
        return static_cast<double>(face->glyph->metrics.horiAdvance) * size / face->units_per_EM;
    }

private:
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
};

// The code points of UTF-8 text; each broken sequence gives one U+FFFD.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // The loop has no step of its own: next_code_point moves i past what it has read.
    for (std::size_t i = 0; i < text.size();) out.push_back(platform::next_code_point(text, i));
    return out;
}

std::vector<std::u32string> text_lines(const std::string& text) {
    // Starting with one line means empty text counts as one line, and a trailing newline adds an
    // empty one: "a\n" gives two lines. Other control characters stay in the line as ordinary
    // characters.
    std::vector<std::u32string> lines(1);
    for (char32_t c : decode_utf8(text)) {
        if (c == U'\n') lines.emplace_back();
        else lines.back().push_back(c);
    }
    return lines;
}

// The width is that of the widest line, summed from plain advances without kerning, and the height
// is line count times line height. Both must follow the same rules as draw_glyphs, or callout
// boxes and centred numbers would no longer fit their text.
std::pair<double, double> measure(const std::string& text, const FontSet& fonts, double size) {
    if (fonts.empty()) return {0, 0};
    const auto [ascent, descent, gap] = fonts.metrics(size);
    // The text size is the lower bound, so a font with very small line metrics cannot make lines
    // pile up. Ascent 16, descent -4 and gap 4 at size 20 give max(24, 20) = 24.
    const double line_height = std::max(ascent - descent + gap, size);
    const std::vector<std::u32string> lines = text_lines(text);
    double width = 0;
    for (const std::u32string& line : lines) {
        double w = 0;
        for (char32_t c : line) w += fonts.advance(c, size);
        width = std::max(width, w);
    }
    return {width, static_cast<double>(lines.size()) * line_height};
}

// Glyph outlines into the current path of a cairo context.
struct OutlineSink {
    cairo_t* cr;
    double x, y, k;  // pen position (baseline) and font units to pixels
    // The last point reached, in the context's coordinates; sink_conic needs it as the start of
    // its curve, so each callback leaves it at its end point.
    double cx = 0, cy = 0;
};

double sink_x(const OutlineSink* s, const FT_Vector* v) { return s->x + static_cast<double>(v->x) * s->k; }
// Font units grow upwards while cairo's y grows downwards, hence the minus. With the baseline at
// 100 and k 0.02, a point 700 units up lands at 86.
double sink_y(const OutlineSink* s, const FT_Vector* v) { return s->y - static_cast<double>(v->y) * s->k; }

int sink_move(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    // FreeType contours are closed by implication and no callback marks their end, so the start of
    // a contour closes the one before it. The last contour of a glyph is closed by draw_glyphs.
    cairo_close_path(s->cr);
    s->cx = sink_x(s, to), s->cy = sink_y(s, to);
    cairo_move_to(s->cr, s->cx, s->cy);
    // Zero tells FT_Outline_Decompose to go on; any other value would stop it in mid glyph.
    return 0;
}
int sink_line(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->cx = sink_x(s, to), s->cy = sink_y(s, to);
    cairo_line_to(s->cr, s->cx, s->cy);
    return 0;
}
int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const double qx = sink_x(s, control), qy = sink_y(s, control);
    const double ex = sink_x(s, to), ey = sink_y(s, to);
    // Cairo has only cubic curves, so the quadratic is raised to an equal cubic whose handles lie
    // two thirds of the way from each end to the control point. Start 0, control 3 and end 6 give
    // handles 2 and 4. The stored point must still be the curve's start here and moves on only
    // afterwards.
    cairo_curve_to(s->cr, s->cx + 2.0 / 3.0 * (qx - s->cx), s->cy + 2.0 / 3.0 * (qy - s->cy),
                   ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey), ex, ey);
    s->cx = ex, s->cy = ey;
    return 0;
}
int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->cx = sink_x(s, to), s->cy = sink_y(s, to);
    cairo_curve_to(s->cr, sink_x(s, c1), sink_y(s, c1), sink_x(s, c2), sink_y(s, c2), s->cx, s->cy);
    return 0;
}

// Fills the text's glyphs in the context's source; line i has its baseline at
// y + ascent + i x line height.
void draw_glyphs(cairo_t* cr, const std::string& text, double x, double y, double size, const FontSet& fonts) {
    if (fonts.empty()) return;
    const auto [ascent, descent, gap] = fonts.metrics(size);
    const double line_height = std::max(ascent - descent + gap, size);
    static const FT_Outline_Funcs funcs = {sink_move, sink_line, sink_conic, sink_cubic, 0, 0};
    const std::vector<std::u32string> lines = text_lines(text);
    // Drops any path left in the context, which the single fill at the end would otherwise paint
    // along with the text.
    cairo_new_path(cr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        double pen = x;
        const double baseline = y + ascent + static_cast<double>(i) * line_height;
        for (char32_t c : lines[i]) {
            auto [face, index] = fonts.glyph(c);
            if (!face || !FontSet::load(face, index)) {
                pen += 0.5 * size;
                continue;
            }
            // The factor is worked out per glyph, since fallback faces may have different units
            // per em.
            const double k = size / face->units_per_EM;
            if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                OutlineSink sink{cr, pen, baseline, k};
                FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
                // Closes the glyph's last contour, which has no following move to do it.
                cairo_close_path(cr);
            }
            pen += static_cast<double>(face->glyph->metrics.horiAdvance) * k;
        }
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // All lines are filled as one path, so with a translucent colour, glyphs that touch or overlap
    // are not blended on top of each other.
    cairo_fill(cr);
}

// ------------------------------------------------------------------------------------------
// Pixmaps

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    // Rounded division by 255 without a divide. For c 200 and a 128, x is 25600, the inner shift
    // gives 100, and (25600 + 100 + 128) >> 8 is 100. The result never exceeds a, as cairo's
    // premultiplied format requires.
    const std::uint32_t x = std::uint32_t{c} * a;
    return static_cast<std::uint8_t>((x + ((x + 128) >> 8) + 128) >> 8);
}

// A cairo surface over 32-bit native pixels of the premultiplied picture (owned by `words`).
struct Surface {
    // Cairo draws straight into this storage, so it must not be resized while the surface exists.
    // The destructor body runs before the members go, so the surface is released ahead of its
    // pixels. It stays empty when the surface lies over memory owned elsewhere.
    std::vector<std::uint32_t> words;
    cairo_surface_t* surface = nullptr;
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() {
        if (surface) cairo_surface_destroy(surface);
    }
    // Cairo reports a failed creation through an error surface and not a null pointer, so the
    // status has to be asked for as well.
    bool ok() const { return surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
};

// Cairo's image surfaces hold at most 32767 pixels a side.
constexpr std::uint32_t SURFACE_LIMIT = ANNOTATE_SIDE_LIMIT;

// The picture must already be premultiplied and hold width x height x 4 bytes; only the sides are
// checked here. False leaves nothing to draw from, but `out` may still own an error surface, which
// its destructor releases.
bool make_surface(const RgbaPicture& premultiplied, Surface& out) {
    const std::uint32_t w = premultiplied.width, h = premultiplied.height;
    if (w == 0 || h == 0 || w > SURFACE_LIMIT || h > SURFACE_LIMIT) return false;
    out.words.resize(std::size_t{w} * h);
    const std::uint8_t* p = premultiplied.pixels.data();
    // RGBA bytes are packed by value into ARGB words, which holds on either byte order. Bytes 10,
    // 20, 30, 255 become 0xFF0A141E.
    for (std::size_t i = 0; i < out.words.size(); ++i, p += 4)
        out.words[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    out.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.words.data()),
                                                      CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h),
                                                      static_cast<int>(w * 4));
    return out.ok();
}

// ------------------------------------------------------------------------------------------
// Marks

bool usable(double v) { return std::isfinite(v) && std::fabs(v) <= COORDINATE_LIMIT; }
bool usable(const MarkPoint& p, double scale) { return usable(p.x * scale) && usable(p.y * scale); }

struct Context {
    cairo_t* cr;
    explicit Context(cairo_surface_t* surface) : cr(cairo_create(surface)) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { cairo_destroy(cr); }
};

void set_paint(cairo_t* cr, const std::array<std::uint8_t, 4>& c, std::optional<double> alpha = std::nullopt) {
    // Cairo takes the colour unpremultiplied and multiplies by alpha itself, so the mark's bytes
    // are passed as they are.
    cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha.value_or(c[3] / 255.0));
}

void set_stroke(cairo_t* cr, double width) {
    // The width is in the context's user units, so it grows with the scale set in draw_mark.
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4.0);
}

// The open path through the points; a single point becomes a short segment so a dot is drawn.
bool freehand_path(cairo_t* cr, const std::vector<MarkPoint>& points, double scale) {
    if (points.empty()) return false;
    // All points are checked before the first one enters the path, so a refusal leaves the path
    // untouched and no half of a line is drawn.
    for (const MarkPoint& p : points)
        if (!usable(p, scale)) return false;
    cairo_move_to(cr, points.front().x, points.front().y);
    if (points.size() == 1) {
        cairo_line_to(cr, points.front().x + 0.01, points.front().y);
        return true;
    }
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    return true;
}

void ellipse_path(cairo_t* cr, double l, double t, double r, double b) {
    constexpr double K = 0.5522847498307936;  // quarter-circle handle length
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // Four cubic arcs, from the rightmost point through bottom, left and top. For a box 100 wide,
    // rx is 50 and the horizontal handles are about 27.6 long.
    cairo_move_to(cr, r, cy);
    cairo_curve_to(cr, r, cy + K * ry, cx + K * rx, b, cx, b);
    cairo_curve_to(cr, cx - K * rx, b, l, cy + K * ry, l, cy);
    cairo_curve_to(cr, l, cy - K * ry, cx - K * rx, t, cx, t);
    cairo_curve_to(cr, cx + K * rx, t, r, cy - K * ry, r, cy);
    cairo_close_path(cr);
}

void quad_to(cairo_t* cr, double qx, double qy, double x, double y) {
    double cx = 0, cy = 0;
    // The curve starts at the context's current point, so a path must already be open.
    cairo_get_current_point(cr, &cx, &cy);
    cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), x + 2.0 / 3.0 * (qx - x),
                   y + 2.0 / 3.0 * (qy - y), x, y);
}

// Expects a fresh context, as it changes the matrix, paint and line settings and does not put them
// back. `input` is read only by magnifiers and may have no surface otherwise.
void draw_mark(cairo_t* cr, const Annotation& mark, const FontSet& fonts, double scale, const Surface& input) {
    using K = AnnotationKind;
    const double width = mark.width;
    if (!std::isfinite(width) || !std::isfinite(width * scale)) return;
    // From here on geometry is given in the mark's own units and cairo scales it. The range checks
    // therefore multiply by the scale themselves.
    cairo_scale(cr, scale, scale);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    set_stroke(cr, width);
    set_paint(cr, mark.color);

    // The branch is picked at compile time for each kind. A return inside leaves the lambda, which
    // ends this mark alone.
    std::visit(
        [&](const auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, K::Arrow>) {
                if (!usable(kind.from, scale) || !usable(kind.to, scale)) return;
                const double dx = kind.to.x - kind.from.x, dy = kind.to.y - kind.from.y;
                // The lower bound keeps the divisions below finite when both ends coincide; the
                // direction is then (0, 0).
                const double len = std::max(std::hypot(dx, dy), 0.001);
                const double ux = dx / len, uy = dy / len;
                const double head = arrow_head_length(static_cast<float>(len), static_cast<float>(width));
                cairo_move_to(cr, kind.from.x, kind.from.y);
                // The shaft stops inside the head so that its round cap does not show at the tip.
                // With length 100 and width 4 the head is 18 long: the shaft ends 10.8 before the
                // tip, the head's base lies 18 back and reaches 9.9 to each side.
                cairo_line_to(cr, kind.to.x - ux * 0.6 * head, kind.to.y - uy * 0.6 * head);
                cairo_stroke(cr);
                const double bx = kind.to.x - ux * head, by = kind.to.y - uy * head;
                const double nx = -uy * 0.55 * head, ny = ux * 0.55 * head;
                cairo_move_to(cr, kind.to.x, kind.to.y);
                cairo_line_to(cr, bx + nx, by + ny);
                cairo_line_to(cr, bx - nx, by - ny);
                cairo_close_path(cr);
                cairo_fill(cr);
            } else if constexpr (std::is_same_v<T, K::Rectangle> || std::is_same_v<T, K::Ellipse>) {
                if (!usable(kind.a, scale) || !usable(kind.b, scale)) return;
                // The two corners may come in any order.
                const double l = std::min(kind.a.x, kind.b.x), r = std::max(kind.a.x, kind.b.x);
                const double t = std::min(kind.a.y, kind.b.y), b = std::max(kind.a.y, kind.b.y);
                if constexpr (std::is_same_v<T, K::Rectangle>) {
                    cairo_move_to(cr, l, t);
                    cairo_line_to(cr, r, t);
                    cairo_line_to(cr, r, b);
                    cairo_line_to(cr, l, b);
                    cairo_close_path(cr);
                } else {
                    ellipse_path(cr, l, t, r, b);
                }
                cairo_stroke(cr);
            } else if constexpr (std::is_same_v<T, K::Pen>) {
                if (freehand_path(cr, kind.points, scale)) cairo_stroke(cr);
            } else if constexpr (std::is_same_v<T, K::Highlight>) {
                if (!freehand_path(cr, kind.points, scale)) return;
                // Overrides the stroke settings made for every mark: width 5 gives a band of 20.
                // The whole line is one stroke, so places where it crosses itself do not get
                // darker.
                cairo_set_line_width(cr, 4 * width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
                set_paint(cr, mark.color, HIGHLIGHT_ALPHA);
                cairo_stroke(cr);
            } else if constexpr (std::is_same_v<T, K::Text>) {
                // Writing the test as !(size > 0) refuses NaN as well as zero and negatives. The
                // point is the top left of the text, not its baseline.
                if (!usable(kind.at, scale) || !(kind.size > 0) || !usable(kind.size * scale)) return;
                draw_glyphs(cr, kind.text, kind.at.x, kind.at.y, kind.size, fonts);
            } else if constexpr (std::is_same_v<T, K::Callout>) {
                if (!usable(kind.at, scale) || !usable(kind.tip, scale) || !(kind.size > 0) ||
                    !usable(kind.size * scale))
                    return;
                const double size = kind.size;
                // Without usable fonts the text measures 0 by 0, and the box shrinks to its
                // padding, one text size a side.
                const auto [tw, th] = measure(kind.text, fonts, size);
                const double pad = 0.5 * size;
                const double L = kind.at.x, T = kind.at.y, R = L + tw + 2 * pad, B = T + th + 2 * pad;
                // The text's length has no bound of its own, so the far corner is checked once it
                // has been measured.
                if (!usable(R * scale) || !usable(B * scale)) return;
                // Half of each side caps the radius so that opposite corners cannot cross. At size
                // 20 with text 100 by 24, the box is 120 by 44 and the radius is min(8, 60, 22) =
                // 8.
                const double r = std::min({0.4 * size, (R - L) / 2, (B - T) / 2});
                cairo_move_to(cr, L + r, T);
                cairo_line_to(cr, R - r, T);
                quad_to(cr, R, T, R, T + r);
                cairo_line_to(cr, R, B - r);
                quad_to(cr, R, B, R - r, B);
                cairo_line_to(cr, L + r, B);
                quad_to(cr, L, B, L, B - r);
                cairo_line_to(cr, L, T + r);
                quad_to(cr, L, T, L + r, T);
                cairo_close_path(cr);
                const double cx = (L + R) / 2, cy = (T + B) / 2;
                const double h = std::max(0.3 * std::min(R - L, B - T), 4.0);
                const double dx = kind.tip.x - cx, dy = kind.tip.y - cy;
                const double len = std::max(std::hypot(dx, dy), 0.001);
                const double qx = -dy / len * 0.5 * h, qy = dx / len * 0.5 * h;
                cairo_move_to(cr, cx + qx, cy + qy);
                cairo_line_to(cr, kind.tip.x, kind.tip.y);
                cairo_line_to(cr, cx - qx, cy - qy);
                cairo_close_path(cr);
                cairo_fill(cr);
                // The text colour comes back fully opaque, even when the mark itself is
                // translucent.
                set_paint(cr, text_color_on(mark.color));
                draw_glyphs(cr, kind.text, L + pad, T + pad, size, fonts);
            } else if constexpr (std::is_same_v<T, K::Number>) {
                if (!usable(kind.at, scale) || !(kind.size > 0) || !usable(kind.size * scale)) return;
                const double size = kind.size;
                // cairo_arc joins itself to a current point with a line, so the path has to be
                // empty first.
                cairo_new_path(cr);
                cairo_arc(cr, kind.at.x, kind.at.y, 0.75 * size, 0, 2 * std::numbers::pi);
                cairo_fill(cr);
                const std::string digits = std::to_string(kind.n);
                const auto [tw, th] = measure(digits, fonts, size);
                set_paint(cr, text_color_on(mark.color));
                // Centres the measured line box on the disc. At size 20 the disc has radius 15,
                // and digits 22 by 24 start 11 left of and 12 above its centre.
                draw_glyphs(cr, digits, kind.at.x - tw / 2, kind.at.y - th / 2, size, fonts);
            } else if constexpr (std::is_same_v<T, K::Magnifier>) {
                if (!usable(kind.center, scale) || !(kind.radius > 0) || !usable(kind.radius * scale) ||
                    !std::isfinite(kind.zoom))
                    return;
                // A zoom below 1 is treated as 1, so the lens never shrinks the picture.
                const double z = std::max<double>(kind.zoom, 1.0);
                // The snapshot is in picture pixels, so the lens is worked out in pixels under an
                // identity matrix.
                const double cx = kind.center.x * scale, cy = kind.center.y * scale, rr = kind.radius * scale;
                cairo_save(cr);
                cairo_identity_matrix(cr);
                cairo_new_path(cr);
                cairo_arc(cr, cx, cy, rr, 0, 2 * std::numbers::pi);
                // The clip is set before the zoom, otherwise the lens itself would be enlarged.
                cairo_clip(cr);
                // Together the three steps map a pixel p to c + z (p - c), which keeps the centre
                // fixed. With centre 100 and zoom 2, pixel 110 shows at 120. They must come before
                // the source is set, because cairo fixes the source's position with the matrix of
                // that moment.
                cairo_translate(cr, cx, cy);
                cairo_scale(cr, z, z);
                cairo_translate(cr, -cx, -cy);
                // Reading the snapshot and not the target means marks drawn earlier do not show up
                // inside the lens.
                cairo_set_source_surface(cr, input.surface, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
                cairo_paint(cr);
                // Removes the clip and brings back the mark's scale; under the clip the outer half
                // of the ring would be cut off.
                cairo_restore(cr);
                set_paint(cr, mark.color);
                cairo_new_path(cr);
                cairo_arc(cr, kind.center.x, kind.center.y, kind.radius, 0, 2 * std::numbers::pi);
                cairo_stroke(cr);
            } else if constexpr (std::is_same_v<T, K::Picture>) {
                if (!kind.picture || !usable(kind.a, scale) || !usable(kind.b, scale)) return;
                const double l = std::min(kind.a.x, kind.b.x), r = std::max(kind.a.x, kind.b.x);
                const double t = std::min(kind.a.y, kind.b.y), b = std::max(kind.a.y, kind.b.y);
                // A box without area would give a zero scale, which cairo treats as an invalid
                // matrix.
                if (!(r - l > 0) || !(b - t > 0)) return;
                auto pixmap = to_premultiplied_pixmap(*kind.picture);
                if (!pixmap) return;
                Surface placed;
                if (!make_surface(*pixmap, placed)) return;
                cairo_translate(cr, l, t);
                // Stretches the picture to the box on each axis separately, so its proportions may
                // change: 200 pixels across a box 100 wide give a factor of 0.5. The mark's colour
                // and alpha have no effect on it.
                cairo_scale(cr, (r - l) / pixmap->width, (b - t) / pixmap->height);
                cairo_set_source_surface(cr, placed.surface, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
                // Repeats the edge pixels outwards, so filtering near the border does not mix in
                // transparency and leave a faint rim.
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_rectangle(cr, 0, 0, pixmap->width, pixmap->height);
                cairo_fill(cr);
                // The context lets go of the placed surface before it is destroyed.
                cairo_set_source_rgba(cr, 0, 0, 0, 0);
            }
        },
        mark.kind);
}

}  // namespace

// Long arrows get a head set by the stroke width, short ones a share of their length: width 4
// gives 18 at length 100, but 6 at length 10.
float arrow_head_length(float length, float width) { return std::min(0.6f * length, 4.5f * width); }

std::array<std::uint8_t, 4> text_color_on(const std::array<std::uint8_t, 4>& color) {
    // The weights add up to 1, so the brightness stays in 0 to 255; alpha is ignored. Yellow (255,
    // 220, 0) gives about 205 and dark text, red (220, 30, 30) about 87 and white text.
    const double luma = 0.299 * color[0] + 0.587 * color[1] + 0.114 * color[2];
    if (luma <= 150) return {255, 255, 255, 255};
    return {20, 20, 20, 255};
}

std::optional<RgbaPicture> to_premultiplied_pixmap(const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width > 0x1FFFFFFF) return std::nullopt;
    // The product is formed in std::size_t, since width times height could wrap in 32 bits.
    if (picture.pixels.size() < std::size_t{picture.width} * picture.height * 4) return std::nullopt;
    RgbaPicture out = picture;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const std::uint8_t a = out.pixels[i + 3];
        // Multiplying by full alpha changes nothing, so opaque pixels are left alone.
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) out.pixels[i + c] = premultiply(out.pixels[i + c], a);
    }
    return out;
}

std::pair<float, float> measure_text(const std::string& text, std::span<const FontFace> fonts, float size) {
    // The fonts are opened and closed again on each call. The size returned is in the same
    // unscaled units as the marks.
    const FontSet set(fonts);
    const auto [w, h] = measure(text, set, size);
    return {static_cast<float>(w), static_cast<float>(h)};
}

RgbaPicture annotate_picture(const RgbaPicture& picture, std::span<const Annotation> marks,
                             std::span<const FontFace> fonts, float scale) {
    // The explicit copy selects the overload below, which works in place, and leaves the caller's
    // picture unchanged.
    return annotate_picture(RgbaPicture(picture), marks, fonts, scale);
}

RgbaPicture annotate_picture(RgbaPicture&& picture, std::span<const Annotation> marks,
                             std::span<const FontFace> fonts, float scale) {
    const std::uint32_t w = picture.width, h = picture.height;
    const std::size_t count = std::size_t{w} * h;
    // A picture that cannot be drawn on is handed back as it came. Past this point width, height
    // and w * 4 all fit in an int.
    if (w == 0 || h == 0 || w > SURFACE_LIMIT || h > SURFACE_LIMIT) return std::move(picture);
    if (picture.pixels.size() < count * 4) return std::move(picture);

    // The pixels become the surface's premultiplied native-endian ARGB words where they are
    // (the vector's storage is aligned for them), and turn back into RGBA after the drawing.
    std::uint8_t* bytes = picture.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = bytes + i * 4;
        const std::uint8_t a = p[3];
        // The colours are copied out first, because the finished word is written over the same
        // four bytes.
        std::uint8_t rgb[3] = {p[0], p[1], p[2]};
        if (a != 255)
            for (std::uint8_t& c : rgb) c = premultiply(c, a);
        const std::uint32_t word =
            (std::uint32_t{a} << 24) | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
        std::memcpy(p, &word, 4);
    }
    // Every return after the conversion above must call this, or the caller would get
    // premultiplied words in place of RGBA. The trip is rounded: 200 at alpha 128 is stored as 100
    // and comes back as 199.
    const auto back_to_rgba = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = bytes + i * 4;
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            const std::uint8_t a = static_cast<std::uint8_t>(word >> 24);
            const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                                         static_cast<std::uint8_t>(word)};
            for (int c = 0; c < 3; ++c) {
                if (a == 255) {
                    p[c] = rgb[c];
                } else if (a == 0) {
                    // Avoids a division by zero; a fully transparent pixel carries no colour once
                    // premultiplied.
                    p[c] = 0;
                } else {
                    const double v = std::min(std::max(rgb[c] * 255.0 / a + 0.5, 0.0), 255.0);
                    p[c] = static_cast<std::uint8_t>(v);
                }
            }
            p[3] = a;
        }
    };

    Surface target;
    // The surface lies directly over the picture's bytes, so drawing lands in the result without a
    // copy and `pixels` must not be resized before the surface is finished.
    target.surface = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                         static_cast<int>(h), static_cast<int>(w * 4));
    if (!target.ok()) {
        back_to_rgba();
        return std::move(picture);
    }

    const FontSet font_set(fonts);
    // The picture as it came in, for the magnifiers (made once, when one is drawn).
    Surface input;
    const bool has_magnifier = std::any_of(marks.begin(), marks.end(), [](const Annotation& m) {
        return std::holds_alternative<AnnotationKind::Magnifier>(m.kind);
    });
    // The copy has to be taken before the first mark is drawn. The bytes are already in cairo's
    // format, so a plain memcpy is enough.
    if (has_magnifier) {
        input.words.resize(count);
        std::memcpy(input.words.data(), bytes, count * 4);
        input.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(input.words.data()),
                                                            CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                            static_cast<int>(h), static_cast<int>(w * 4));
        if (!input.ok()) {
            back_to_rgba();
            return std::move(picture);
        }
    }

    const double s = scale;
    // With a zero, negative or non-finite scale no mark is drawn, but the pixels are still turned
    // back below.
    if (std::isfinite(s) && s > 0) {
        for (const Annotation& mark : marks) {
            // Each mark has a context of its own, so one that the rasteriser refuses cannot
            // spoil the marks after it.
            Context context(target.surface);
            draw_mark(context.cr, mark, font_set, s, input);
        }
    }
    // Flushing puts any pending drawing into the bytes, and finishing ends cairo's use of them.
    // Both must come before the words are rewritten as RGBA; the surface handle itself is released
    // when `target` goes.
    cairo_surface_flush(target.surface);
    cairo_surface_finish(target.surface);
    back_to_rgba();
    return std::move(picture);
}

}  // namespace quintavel::imaging
