// Slides as PDF pages: one page per slide at the slide's size, each shape's fill, picture and text
// frame at its place. Text is broken into lines at blanks inside the frame's width (words wider
// than the frame by characters) and drawn with the face of the embedded fonts that has each
// character.
#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "office_fonts.hpp"
#include "office_slides.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::core::detail {

namespace {

constexpr double LINE_SPACING = 1.2;
// The most pixels a picture on a slide is decoded to (larger ones are left out).
constexpr std::uint64_t PICTURE_PIXEL_LIMIT = std::uint64_t{64} << 20;

struct PlacedGlyph {
    std::size_t face;
    std::uint32_t glyph;
    double x;
    double size;
    std::uint32_t colour;
};

struct TextLine {
    std::vector<PlacedGlyph> glyphs;
    double width = 0;       // up to the end of the last glyph that is not a blank
    double size = 0;        // the largest type size on the line
    std::uint8_t align = 0;
};

struct MeasuredChar {
    char32_t c;
    std::size_t face;
    std::uint32_t glyph;
    double advance;
};

class LineBreaker {
public:
    LineBreaker(const OfficeFonts::Impl& fonts, double width) : fonts_(fonts), width_(std::max(width, 1.0)) {}

    void paragraph(const SlideParagraph& p) {
        align_ = p.align;
        start_line(p.empty_size);
        for (const SlideRun& run : p.runs) {
            if (run.line_break) {
                start_line(run.size);
                continue;
            }
            std::vector<MeasuredChar> piece;
            auto flush_piece = [&] {
                if (!piece.empty()) place_piece(piece, run);
                piece.clear();
            };
            const std::string& text = run.text;
            for (std::size_t i = 0; i < text.size();) {
                auto [c, n] = decode_utf8_at(text, i);
                if (n == 0) {
                    c = 0xFFFD;
                    n = 1;
                }
                i += n;
                if (c == '\t') c = ' ';
                if (c == '\n' || c == '\r' || c == 0x0B) {
                    flush_piece();
                    start_line(run.size);
                    continue;
                }
                if (c < 0x20) continue;
                const std::size_t face = fonts_.face_for(c, run.bold, run.italic);
                const std::uint32_t glyph = fonts_.glyph(face, c);
                piece.push_back(MeasuredChar{c, face, glyph, fonts_.advance(face, glyph, run.size)});
                if (c == ' ') flush_piece();
            }
            flush_piece();
        }
        // An empty paragraph keeps the height of its own type size.
    }

    std::vector<TextLine> take() { return std::move(lines_); }

private:
    void start_line(double size) {
        lines_.push_back(TextLine{});
        lines_.back().size = size;
        lines_.back().align = align_;
        x_ = 0;
        fresh_ = true;
    }

    static double width_of(std::span<const MeasuredChar> chars, bool trim) {
        std::size_t n = chars.size();
        if (trim)
            while (n > 0 && chars[n - 1].c == ' ') --n;
        double w = 0;
        for (std::size_t i = 0; i < n; ++i) w += chars[i].advance;
        return w;
    }

    void append(std::span<const MeasuredChar> chars, const SlideRun& run) {
        TextLine& line = lines_.back();
        if (fresh_) {
            line.size = run.size;
            fresh_ = false;
        }
        line.size = std::max(line.size, run.size);
        for (const MeasuredChar& m : chars) {
            line.glyphs.push_back(PlacedGlyph{m.face, m.glyph, x_, run.size, run.colour});
            x_ += m.advance;
            if (m.c != ' ') line.width = x_;
        }
    }

    void place_piece(std::span<const MeasuredChar> piece, const SlideRun& run) {
        const double full = width_of(piece, false);
        const double trimmed = width_of(piece, true);
        if (x_ > 0 && x_ + trimmed > width_) start_line(run.size);
        if (trimmed <= width_ - x_ || full <= width_) {
            append(piece, run);
            return;
        }
        // Wider than the frame: broken by characters, at least one per line.
        while (!piece.empty()) {
            const double available = width_ - x_;
            std::size_t take = 0;
            double w = 0;
            while (take < piece.size() && (take == 0 || w + piece[take].advance <= available)) w += piece[take++].advance;
            append(piece.first(take), run);
            piece = piece.subspan(take);
            if (!piece.empty()) start_line(run.size);
            if (width_of(piece, true) <= width_) {
                append(piece, run);
                return;
            }
        }
    }

    const OfficeFonts::Impl& fonts_;
    double width_;
    double x_ = 0;
    bool fresh_ = true;
    std::uint8_t align_ = 0;
    std::vector<TextLine> lines_;
};

void set_colour(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void draw_text(cairo_t* cr, OfficeFonts::Impl& fonts, const SlideShape& shape) {
    const double left = shape.rect.x + shape.insets[0];
    const double top = shape.rect.y + shape.insets[1];
    const double width = shape.rect.width - shape.insets[0] - shape.insets[2];
    const double height = shape.rect.height - shape.insets[1] - shape.insets[3];
    LineBreaker breaker(fonts, width);
    for (const SlideParagraph& p : shape.paragraphs) breaker.paragraph(p);
    std::vector<TextLine> lines = breaker.take();
    double total = 0;
    for (const TextLine& line : lines) total += line.size * LINE_SPACING;
    double y = top;
    if (shape.anchor == 1) y = top + (height - total) / 2;
    if (shape.anchor == 2) y = top + height - total;

    std::vector<cairo_glyph_t> batch;
    for (const TextLine& line : lines) {
        const double line_height = line.size * LINE_SPACING;
        // The baseline: the line's ascent (about 0.8 of the size below the line's top, plus half
        // the extra spacing).
        const double baseline = y + line.size * (0.8 + (LINE_SPACING - 1) / 2);
        double offset = 0;
        if (line.align == 1) offset = (width - line.width) / 2;
        if (line.align == 2) offset = width - line.width;
        std::size_t i = 0;
        while (i < line.glyphs.size()) {
            const PlacedGlyph& first = line.glyphs[i];
            batch.clear();
            std::size_t j = i;
            while (j < line.glyphs.size() && line.glyphs[j].face == first.face && line.glyphs[j].size == first.size &&
                   line.glyphs[j].colour == first.colour) {
                batch.push_back(cairo_glyph_t{line.glyphs[j].glyph, left + offset + line.glyphs[j].x, baseline});
                ++j;
            }
            if (cairo_font_face_t* face = fonts.cairo_face(first.face)) {
                cairo_set_font_face(cr, face);
                cairo_set_font_size(cr, first.size);
                set_colour(cr, first.colour);
                cairo_show_glyphs(cr, batch.data(), static_cast<int>(batch.size()));
            }
            i = j;
        }
        y += line_height;
    }
}

void release_bytes(void* data) { delete static_cast<std::string*>(data); }

// Draws the picture into its frame; false when it cannot be decoded.
bool draw_picture(cairo_t* cr, const SlideShape& shape) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(shape.picture.data());
    auto decoded = codec::decode_picture_bytes(std::span(data, shape.picture.size()), shape.picture_extension);
    if (!decoded) return false;
    const codec::Picture& picture = decoded->picture;
    if (picture.width == 0 || picture.height == 0 ||
        std::uint64_t{picture.width} * picture.height > PICTURE_PIXEL_LIMIT || picture.width > 32767 ||
        picture.height > 32767)
        return false;
    codec::RgbaPicture rgba = codec::to_rgba8(picture);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(rgba.width),
                                                          static_cast<int>(rgba.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < rgba.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint8_t* src = rgba.pixels.data() + std::size_t{y} * rgba.width * 4;
        for (std::uint32_t x = 0; x < rgba.width; ++x) {
            const std::uint32_t a = src[4 * x + 3];
            auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pre(src[4 * x]) << 16) | (pre(src[4 * x + 1]) << 8) | pre(src[4 * x + 2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    // A JPEG whose pixels were not turned goes into the PDF as it is.
    if (decoded->source_format == codec::PictureFormat::Jpeg && decoded->orientation <= 1) {
        auto* copy = new std::string(shape.picture);
        if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                        copy->size(), release_bytes, copy) != CAIRO_STATUS_SUCCESS)
            delete copy;
    }
    cairo_save(cr);
    cairo_translate(cr, shape.rect.x, shape.rect.y);
    cairo_scale(cr, shape.rect.width / rgba.width, shape.rect.height / rgba.height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    return true;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

bool usable(double v) { return std::isfinite(v) && std::abs(v) < 1e6; }

}  // namespace

std::expected<std::string, std::string> write_slides_pdf(const Presentation& presentation, const OfficeFonts& fonts,
                                                         std::vector<OfficeWarning>& warnings) {
    std::string pdf;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append_to_string, &pdf, presentation.width, presentation.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string text = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return std::unexpected("render error: " + text);
    }
    cairo_t* cr = cairo_create(surface);
    OfficeFonts::Impl& faces = fonts.impl();
    for (const Slide& slide : presentation.slides) {
        cairo_pdf_surface_set_size(surface, presentation.width, presentation.height);
        for (const SlideShape& shape : slide.shapes) {
            const SlideRect& r = shape.rect;
            if (!usable(r.x) || !usable(r.y) || !usable(r.width) || !usable(r.height)) continue;
            if (shape.fill && r.width > 0 && r.height > 0) {
                set_colour(cr, *shape.fill);
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
                cairo_fill(cr);
            }
            if (shape.kind == SlideShape::Kind::Picture) {
                if (r.width <= 0 || r.height <= 0) continue;
                if (!draw_picture(cr, shape))
                    warnings.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement,
                                                     "picture " + shape.picture_name, "not drawn: it cannot be decoded"});
            } else {
                draw_text(cr, faces, shape);
            }
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected("render error: " + std::string(cairo_status_to_string(status)));
    return pdf;
}

}  // namespace quintavel::core::detail
