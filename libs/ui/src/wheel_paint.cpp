// Painting one ring of the wheel into a draw list: shadow, disc, centre disc, sectors with their
// icons and labels, and the progress ring.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quintavel/ui/widgets.hpp"
#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0F * PI;
constexpr Color TRANSPARENT{0, 0, 0, 0};

// Rounds and clamps before the cast, since a float outside 0 to 255 does not convert to a byte in
// a defined way.
std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0F, 255.0F)); }

Color scaled(Color color, float k) {
    k = std::clamp(k, 0.0F, 1.0F);
    // The colours are premultiplied, so fading scales the three channels along with alpha.
    return {channel(color.r * k), channel(color.g * k), channel(color.b * k), channel(color.a * k)};
}

// Source over destination, both premultiplied.
Color over(Color source, Color destination) {
    // White at half strength is (128, 128, 128, 128). Over opaque black, `keep` is about 0.498 and
    // the result is a grey of 128 with alpha 255.
    const float keep = 1.0F - static_cast<float>(source.a) / 255.0F;
    return {channel(source.r + destination.r * keep), channel(source.g + destination.g * keep),
            channel(source.b + destination.b * keep), channel(source.a + destination.a * keep)};
}

ImVec2 at(Point centre, Point p) { return ImVec2(centre.x + p.x, centre.y + p.y); }

float pixels_per_point() {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    return scale > 0 ? scale : 1.0F;
}

void draw_mesh(ImDrawList* painter, const ColoredMesh& mesh, Point offset) {
    if (mesh.indices.empty() || mesh.points.empty()) return;
    const ImVec2 uv = painter->_Data->TexUvWhitePixel;
    // Takes the exact counts, and just as many vertices and indexes must be written after it.
    // `mesh.colors` has to be as long as `mesh.points`.
    painter->PrimReserve(static_cast<int>(mesh.indices.size()), static_cast<int>(mesh.points.size()));
    // Read after PrimReserve, which can start a new vertex offset and reset the counter, and
    // before PrimWriteVtx, which advances it.
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    for (std::size_t i = 0; i < mesh.points.size(); ++i)
        painter->PrimWriteVtx(at(offset, mesh.points[i]), uv, to_imgui(mesh.colors[i]));
    for (const std::uint32_t index : mesh.indices) painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
}

// A polyline `width` wide with a colour per point and a soft edge of one pixel on both sides.
void stroke_line(ImDrawList* painter, const std::vector<Point>& line, const std::vector<Color>& colors, float width,
                 bool closed, Point offset) {
    // A line point becomes four mesh points across the line: transparent, colour, colour,
    // transparent. `colors` must hold one entry per line point. Fewer than two points or no width
    // draws nothing.
    const std::size_t n = line.size();
    if (n < 2 || width <= 0) return;
    const float fringe = 1.0F / pixels_per_point();
    // At one pixel per point a width of 3 gives a core of 1 to either side and a fade from 1 to 2,
    // so half strength falls at 1.5.
    const float core = std::max(0.0F, (width - fringe) * 0.5F);
    // Lines thinner than a pixel get fainter instead of narrower: half a pixel has no core and
    // draws at half strength.
    const float fade = std::min(1.0F, width / fringe);
    ColoredMesh mesh;
    for (std::size_t i = 0; i < n; ++i) {
        auto segment_normal = [&](std::size_t a, std::size_t b) {
            const float dx = line[b].x - line[a].x, dy = line[b].y - line[a].y;
            const float len = std::hypot(dx, dy);
            // Repeated points give a zero normal instead of a division by zero; the other segment
            // then sets the direction.
            return len > 0 ? Point{dy / len, -dx / len} : Point{0, 0};
        };
        Point normal;
        // The ends of an open line have one neighbour, so their normal comes from that segment
        // alone.
        const bool has_prev = closed || i > 0;
        const bool has_next = closed || i + 1 < n;
        const Point before = has_prev ? segment_normal((i + n - 1) % n, i) : Point{0, 0};
        const Point after = has_next ? segment_normal(i, (i + 1) % n) : Point{0, 0};
        normal = {before.x + after.x, before.y + after.y};
        const float len = std::hypot(normal.x, normal.y);
        if (len > 0) {
            normal = {normal.x / len, normal.y / len};
            // Keep the width at corners (mitre), within reason.
            const Point reference = has_next ? after : before;
            // Dividing by the cosine of half the turn lengthens the normal so that both edges keep
            // their width: a right-angled turn gives 0.707 and a factor of 1.41. The floor of 0.3
            // limits spikes at sharp turns to about 3.3 times.
            const float cos_half = std::max(0.3F, normal.x * reference.x + normal.y * reference.y);
            normal = {normal.x / cos_half, normal.y / cos_half};
        }
        const Point p = line[i];
        const Color color = scaled(colors[i], fade);
        const float outer = core + fringe;
        mesh.points.insert(mesh.points.end(), {{p.x + normal.x * outer, p.y + normal.y * outer},
                                               {p.x + normal.x * core, p.y + normal.y * core},
                                               {p.x - normal.x * core, p.y - normal.y * core},
                                               {p.x - normal.x * outer, p.y - normal.y * outer}});
        mesh.colors.insert(mesh.colors.end(), {TRANSPARENT, color, color, TRANSPARENT});
    }
    // A closed line has one segment more, from the last point back to the first through the modulo
    // below.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t s = 0; s < segments; ++s) {
        const auto a = static_cast<std::uint32_t>(s * 4);
        const auto b = static_cast<std::uint32_t>(((s + 1) % n) * 4);
        // Three strips between neighbouring rows of four points: fade, core, fade.
        for (std::uint32_t k = 0; k < 3; ++k)
            mesh.indices.insert(mesh.indices.end(), {a + k, a + k + 1, b + k + 1, a + k, b + k + 1, b + k});
    }
    draw_mesh(painter, mesh, offset);
}

std::vector<Point> circle_points(float radius, std::size_t count, float start) {
    std::vector<Point> points;
    for (std::size_t j = 0; j < count; ++j) {
        // The first point is not repeated at the end; the callers close the ring with a modulo.
        const float angle = start + static_cast<float>(j) * TAU / static_cast<float>(count);
        points.push_back({std::cos(angle) * radius, std::sin(angle) * radius});
    }
    return points;
}

std::size_t rim_circle_count(float radius) {
    // A radius of 150 gives 315 points; small circles get no fewer than 24 so that they still look
    // round.
    return std::max<std::size_t>(24, static_cast<std::size_t>(std::ceil(TAU * radius / 3.0F)));
}

// A band from the outline inward by `width`: its outer edge lit up-left and shaded down-right,
// its inner edge transparent.
void rim_light(ImDrawList* painter, const std::vector<Point>& outline, const std::vector<Point>& normals, Color lit,
               Color shade, float width, Point offset) {
    const std::size_t n = outline.size();
    if (n < 2 || normals.size() != n) return;
    ColoredMesh mesh;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = outline[i], normal = normals[i];
        // The normal's share along the light's axis, mapped to about 0 to 1. A normal straight up,
        // (0, -1), gives 0.055 and is nearly all `lit`; straight down gives 0.945 and is nearly
        // all `shade`.
        const float t = (0.45F * normal.x + 0.89F * normal.y + 1.0F) / 2.0F;
        mesh.points.push_back(p);
        mesh.points.push_back({p.x - normal.x * width, p.y - normal.y * width});
        mesh.colors.push_back(lerp_color(lit, shade, t));
        mesh.colors.push_back(TRANSPARENT);
        const auto a = static_cast<std::uint32_t>(i * 2);
        const auto b = static_cast<std::uint32_t>(((i + 1) % n) * 2);
        // Outline points have even indexes and their inner partners the odd index after, so two
        // triangles join one pair to the next.
        mesh.indices.insert(mesh.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
    draw_mesh(painter, mesh, offset);
}

void circle_rim_light(ImDrawList* painter, Point centre, float radius, Color lit, Color shade, float width) {
    const auto points = circle_points(radius, rim_circle_count(radius), 0.0F);
    std::vector<Point> normals;
    for (const Point p : points) normals.push_back({p.x / radius, p.y / radius});
    rim_light(painter, points, normals, lit, shade, width, centre);
}

// A filled disc whose colour is given per point; a soft edge of one pixel outside.
void fill_disc(ImDrawList* painter, Point centre, float radius, std::size_t count, auto&& color_at) {
    const float fringe = 1.0F / pixels_per_point();
    ColoredMesh mesh;
    mesh.points.push_back({0, 0});
    // `color_at` is asked with points relative to the disc's centre. The colours in between are
    // interpolated from centre to rim, so a gradient has to be close to linear across the disc.
    mesh.colors.push_back(color_at(Point{0, 0}));
    const auto n = static_cast<std::uint32_t>(count);
    for (const Point p : circle_points(radius, count, -PI / 2)) {
        const Color color = color_at(p);
        mesh.points.push_back(p);
        mesh.colors.push_back(color);
        const float k = (radius + fringe) / radius;
        mesh.points.push_back({p.x * k, p.y * k});
        mesh.colors.push_back(TRANSPARENT);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        // Index 0 is the centre, rim points have odd indexes and their fringe partners the even
        // index after. A step adds one fan triangle and two for the fringe.
        const std::uint32_t a = 1 + j * 2, b = 1 + ((j + 1) % n) * 2;
        mesh.indices.insert(mesh.indices.end(), {0, a, b, a, a + 1, b + 1, a, b + 1, b});
    }
    draw_mesh(painter, mesh, centre);
}

// A soft round shadow: solid inside, fading out over `blur` across the radius.
void drop_shadow(ImDrawList* painter, Point centre, float radius, float blur, Color color) {
    constexpr std::uint32_t segments = 96;
    constexpr std::uint32_t bands = 10;
    ColoredMesh mesh;
    mesh.points.push_back({0, 0});
    mesh.colors.push_back(color);
    // Half of the blur lies inside `radius` and half outside, so the shadow is at half strength at
    // the radius itself, unless the blur is wider than the disc.
    const float inner = std::max(0.0F, radius - blur / 2);
    for (std::uint32_t band = 0; band <= bands; ++band) {
        const float t = static_cast<float>(band) / bands;
        // Smoothstep, which eases both ends of the fade: a quarter of the way out the colour has
        // lost about 16 %, halfway 50 %, and the last ring is transparent.
        const float smooth = t * t * (3 - 2 * t);
        const Color shade = scaled(color, 1.0F - smooth);
        for (const Point p : circle_points(inner + blur * t, segments, 0)) {
            mesh.points.push_back(p);
            mesh.colors.push_back(shade);
        }
    }
    for (std::uint32_t j = 0; j < segments; ++j) mesh.indices.insert(mesh.indices.end(), {0, 1 + j, 1 + (j + 1) % segments});
    for (std::uint32_t band = 0; band < bands; ++band) {
        // Point 0 is the centre, so ring `band` starts at 1 + band * segments, and `b` is the next
        // ring out.
        const std::uint32_t a = 1 + band * segments, b = a + segments;
        for (std::uint32_t j = 0; j < segments; ++j) {
            const std::uint32_t k = (j + 1) % segments;
            mesh.indices.insert(mesh.indices.end(), {a + j, a + k, b + k, a + j, b + k, b + j});
        }
    }
    draw_mesh(painter, mesh, centre);
}

void draw_centered_text(ImDrawList* painter, std::string_view text, FontFamily family, float size, Color color,
                        Point centre) {
    ImFont* font = font_for(family, size);
    if (font == nullptr || text.empty()) return;
    const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
    painter->AddText(font, size, ImVec2(centre.x - box.x * 0.5F, centre.y - box.y * 0.5F), to_imgui(color),
                     text.data(), text.data() + text.size());
}

// The translucent colours of the floating style.
struct GlassColors {
    // The order of these fields matters: glass_colors fills them by position, so moving one would
    // silently swap colours.
    Color centre_top, centre_bottom, edge_top, edge_bottom;
    Color glass_a, glass_b, glass_c;
    Color fill_top, fill_middle, fill_bottom;
    Color stroke_top, stroke_middle, stroke_bottom;
    Color sector_shadow, highlight;
};

GlassColors glass_colors(const Palette& palette) {
    if (palette.dark) {
        // The dark sector fills are blended onto palette.sector beforehand, while the light ones
        // below are plain white with alpha.
        return {rgba_color(0, 0, 0, 0.42F),         rgba_color(0, 0, 0, 0.20F),
                rgba_color(0, 0, 0, 0.50F),         rgba_color(255, 255, 255, 0.26F),
                rgba_color(255, 255, 255, 0.05F),   rgba_color(255, 255, 255, 0.09F),
                rgba_color(255, 255, 255, 0.30F),   over(rgba_color(255, 255, 255, 0.26F), palette.sector),
                over(rgba_color(255, 255, 255, 0.11F), palette.sector), over(rgba_color(255, 255, 255, 0.16F), palette.sector),
                rgba_color(255, 255, 255, 0.55F),   rgba_color(255, 255, 255, 0.16F),
                rgba_color(255, 255, 255, 0.08F),   rgba_color(0, 0, 0, 0.35F),
                rgba_color(255, 255, 255, 0.75F)};
    }
    return {rgba_color(226, 230, 226, 0.62F), rgba_color(255, 255, 255, 0.66F),
            rgba_color(29, 43, 31, 0.20F),    rgba_color(255, 255, 255, 0.95F),
            rgba_color(255, 255, 255, 0.34F), rgba_color(255, 255, 255, 0.50F),
            rgba_color(255, 255, 255, 0.92F), rgba_color(255, 255, 255, 0.97F),
            rgba_color(255, 255, 255, 0.76F), rgba_color(255, 255, 255, 0.86F),
            WHITE,                            rgba_color(255, 255, 255, 0.55F),
            rgba_color(29, 43, 31, 0.14F),    rgba_color(29, 43, 31, 0.13F),
            WHITE};
}

bool finished(SectorState state) { return state == SectorState::Done || state == SectorState::Failed; }
// Busy is neither finished nor running: it gets the accent colour from sector_look but no progress
// ring.
bool running(SectorState state) { return state == SectorState::Running || state == SectorState::Progressing; }

float height_fraction(const SectorShape& shape, float y) {
    const float span = shape.y_bottom - shape.y_top;
    // 0 at the shape's top and 1 at its bottom. A shape without height gives 0 instead of a
    // division by zero.
    return span > 0 ? std::clamp((y - shape.y_top) / span, 0.0F, 1.0F) : 0.0F;
}

ColoredMesh plain_fill(const SectorShape& shape, auto&& color_at) {
    ColoredMesh mesh;
    mesh.points = shape.points;
    for (const Point p : shape.points) mesh.colors.push_back(color_at(p));
    // The uncut triangles are enough for one colour or for a gradient without a bend.
    mesh.indices = shape.triangles;
    return mesh;
}

void stroke_outlines(ImDrawList* painter, const SectorShape& shape, float width, Point offset, auto&& color_at) {
    for (const auto& line : shape.outlines) {
        std::vector<Color> colors;
        for (const Point p : line) colors.push_back(color_at(p));
        stroke_line(painter, line, colors, width, true, offset);
    }
}

// The sector's hover amount, animated per sector.
float sector_hover(std::size_t sector, bool toward, bool instant) {
    const ImGuiID seed = ImHashStr("quintavel-hover");
    const auto index = static_cast<std::uint64_t>(sector);
    // The id depends on the sector's index alone, not on ImGui's window or id stack, so sector 2
    // has the same id wherever it is painted. Hashing a 64-bit copy keeps the number of bytes
    // fixed.
    const ImGuiID id = ImHashData(&index, sizeof index, seed);
    return hover_animation(id, toward, instant ? 0.0F : 0.12F);
}

void paint_sector(ImDrawList* painter, const WheelView& view, const GlassColors& glass, std::size_t i, std::size_t count,
                  const TextMeasurer& measurer) {
    const SectorView& sector = (*view.sectors)[i];
    const Palette& palette = view.palette;
    const float s = view.scale;
    const float disc = WHEEL_DISC_RADIUS * s;
    const Point c = view.centre;
    // A sector that is not idle heads back towards no hover even under the pointer.
    const float h = sector_hover(i, view.hovered == i && sector.state == SectorState::Idle, view.instant);
    // The shape uses the rounded hover step so that the cache stays small, while the colours and
    // the label's place use the exact `h`.
    const SectorShape& shape = sector_shape(*view.cache, s, i, count, hover_step_of(h));
    const Point lower{c.x, c.y + 2.5F * s};
    const float pixel = 1.0F / measurer.pixels_per_point();

    // In the floating style a running sector looks fully hovered, whatever the pointer does.
    const bool floating_lit = view.floating && running(sector.state);
    const SectorLook look = sector_look(sector, floating_lit ? 1.0F : h, palette);

    if (view.floating) {
        const float lit = floating_lit ? 1.0F : h;
        if (h < 1.0F && !finished(sector.state)) {
            const Color shadow = scaled(glass.sector_shadow, 1.0F - h);
            draw_mesh(painter, plain_fill(shape, [&](Point) { return shadow; }), lower);
        }
        const Color accent_light = lerp_color(palette.accent, WHITE, 0.45F);
        const Color accent_deep{channel(palette.accent.r * 0.97F), channel(palette.accent.g * 0.855F), palette.accent.b, 255};
        const Color accent_pale = lerp_color(palette.accent, WHITE, 0.55F);
        Color top = lerp_color(glass.fill_top, accent_light, lit);
        Color middle = lerp_color(glass.fill_middle, palette.accent, lit);
        Color bottom = lerp_color(glass.fill_bottom, accent_deep, lit);
        Color edge_top = lerp_color(glass.stroke_top, accent_pale, lit);
        Color edge_middle = lerp_color(glass.stroke_middle, accent_pale, lit);
        Color edge_bottom = lerp_color(glass.stroke_bottom, accent_pale, lit);
        // Finished sectors are one flat colour, edge included. Making the gradient's colours equal
        // lets the drawing code below serve them unchanged.
        if (finished(sector.state)) top = middle = bottom = edge_top = edge_middle = edge_bottom = look.fill;
        ColoredMesh fill;
        // The cut mesh has vertices at the middle height, where gradient3 bends; shape.triangles
        // would interpolate straight past it.
        fill.points = shape.split_points;
        for (const Point p : shape.split_points) fill.colors.push_back(gradient3(top, middle, bottom, height_fraction(shape, p.y)));
        fill.indices = shape.split_triangles;
        draw_mesh(painter, fill, c);
        stroke_outlines(painter, shape, 1.5F * s, c, [&](Point p) {
            return gradient3(edge_top, edge_middle, edge_bottom, height_fraction(shape, p.y));
        });
    } else {
        const bool idle = sector.state == SectorState::Idle;
        // A wide faint stroke and a narrow stronger one imitate a blurred shadow. They come before
        // the fill, which covers most of their inner part.
        if (palette.in_overlay && idle && h < 0.5F) {
            const Color wide{0, 0, 0, static_cast<std::uint8_t>(palette.dark ? 14 : 7)};
            const Color narrow{0, 0, 0, static_cast<std::uint8_t>(palette.dark ? 26 : 13)};
            stroke_outlines(painter, shape, 6.0F * s, lower, [&](Point) { return wide; });
            stroke_outlines(painter, shape, 3.0F * s, lower, [&](Point) { return narrow; });
        }
        const Color fill = look.fill;
        const bool shaded = idle && h <= 0.0F;
        draw_mesh(painter, plain_fill(shape, [&](Point p) {
                      if (!shaded) return fill;
                      // Height is taken over the whole disc, not the sector, so one gradient runs
                      // through the ring: 0 at the disc's top, 0.5 at its centre, 1 at its bottom.
                      const float v = (p.y + disc) / (2 * disc);
                      if (palette.dark) return lerp_color(fill, WHITE, (1 - v) * 0.07F);
                      // The target colour gets the fill's own alpha, so the shading does not
                      // change how translucent the sector is.
                      return lerp_color(fill, rgba_color(236, 236, 241, fill.a / 255.0F), v * 0.7F);
                  }),
                  c);
        // Outside the overlay, or once the sector is not idle, the hairline takes the fill's own
        // colour and does not stand out.
        const Color stroke = palette.in_overlay && idle ? lerp_color(palette.backdrop_outline, palette.accent, h) : fill;
        if (stroke.a > 0) stroke_outlines(painter, shape, pixel, c, [&](Point) { return stroke; });
        const bool quiet = idle && h < 0.5F;
        const Color lit{255, 255, 255, 255};
        const Color lit_color = scaled(lit, (quiet ? (palette.dark ? 46 : 255) : (palette.dark ? 120 : 170)) / 255.0F);
        const Color shade_color = Color{0, 0, 0, static_cast<std::uint8_t>(quiet ? (palette.dark ? 70 : 20) : (palette.dark ? 40 : 30))};
        for (std::size_t k = 0; k < shape.outlines.size() && k < shape.normals.size(); ++k)
            rim_light(painter, shape.outlines[k], shape.normals[k], lit_color, shade_color, 2.5F * s, c);
    }

    // Hidden sectors keep their shape but show neither icon nor label.
    if (sector.hidden) return;
    const Point label = label_point(i, count, s, h);
    const Point spot{c.x + label.x, c.y + label.y};
    if (look.icon) {
        const LabelRoom room = label_room(*view.cache, s, i, count);
        const LabelLayout layout = label_layout(sector.label, view.language, room.one_line, room.two_lines, s, measurer);
        // Two lines sit 10 and 22 below the spot instead of one at 16, so their middle stays put,
        // and the icon moves up by the same 6. label_room measures at these heights, so both
        // places have to change together.
        const float lift = layout.lines.size() > 1 ? 6.0F * s : 0.0F;
        paint_icon(painter, *look.icon, look.text, spot.x, spot.y - 12.0F * s - lift, 24.0F * s);
        for (std::size_t line = 0; line < layout.lines.size(); ++line) {
            const float y = spot.y + 16.0F * s - lift + static_cast<float>(line) * 12.0F * s;
            draw_centered_text(painter, layout.lines[line], FontFamily::Bold, layout.font_size, look.text, {spot.x, y});
        }
    } else {
        // Without an icon the label is drawn as given, with no upper-casing, line breaking or
        // fitting to the room.
        draw_centered_text(painter, sector.label, FontFamily::Bold, round_font_size(17.0F * s, measurer.pixels_per_point()),
                           look.text, spot);
    }
}

}  // namespace

Color gradient3(Color first, Color second, Color third, float t) {
    t = std::clamp(t, 0.0F, 1.0F);
    // The two halves are stretched to 0 to 1 each: t = 0.25 is halfway between first and second, t
    // = 0.5 is `second` itself.
    return t <= 0.5F ? lerp_color(first, second, t * 2.0F) : lerp_color(second, third, (t - 0.5F) * 2.0F);
}

Color rgba_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha) {
    alpha = std::clamp(alpha, 0.0F, 1.0F);
    const std::uint8_t a = channel(alpha * 255.0F);
    // Premultiplies by the rounded alpha, so no channel can exceed it: white at 0.5 becomes 128 in
    // all four.
    const float k = static_cast<float>(a) / 255.0F;
    return {channel(r * k), channel(g * k), channel(b * k), a};
}

ColoredMesh glass_mesh(Point centre, float radius, Color glass_a, Color glass_b, Color glass_c) {
    constexpr std::uint32_t around = 96;
    // The rings lie closer towards the rim, because the last blend, from glass_b to glass_c, spans
    // just 0.08 of the scaled distance.
    constexpr float rings[] = {0.25F, 0.5F, 0.68F, 0.8F, 0.9F, 0.96F, 1.0F};
    ColoredMesh mesh;
    // One centre point and 7 rings of 96 make 673 points; 7 * 96 quads of 6 indexes make 4032. A
    // change to the rings changes these numbers and the band loop.
    mesh.points.reserve(673);
    mesh.colors.reserve(673);
    mesh.indices.reserve(4032);
    const Point light{centre.x, centre.y - 0.16F * radius};
    auto color_at = [&](Point p) {
        // The light sits above the centre, so the colours are not concentric with the disc. The
        // rim's top is at 0.84 / 1.2 = 0.7, between glass_a and glass_b; its bottom is at 1.16 /
        // 1.2 = 0.97, more than halfway to glass_c.
        const float d = std::hypot(p.x - light.x, p.y - light.y) / (1.2F * radius);
        if (d < 0.55F) return glass_a;
        if (d <= 0.92F) return lerp_color(glass_a, glass_b, (d - 0.55F) / 0.37F);
        return lerp_color(glass_b, glass_c, std::min(1.0F, (d - 0.92F) / 0.08F));
    };
    mesh.points.push_back(centre);
    mesh.colors.push_back(color_at(centre));
    for (const float ring : rings) {
        for (std::uint32_t j = 0; j < around; ++j) {
            const float angle = static_cast<float>(j) * TAU / around;
            const Point p{centre.x + std::cos(angle) * ring * radius, centre.y + std::sin(angle) * ring * radius};
            mesh.points.push_back(p);
            mesh.colors.push_back(color_at(p));
        }
    }
    // Seven bands of quads; the innermost band's inner edge is the centre point itself, so its
    // second triangle of each quad is empty.
    for (std::uint32_t band = 0; band < 7; ++band) {
        const std::uint32_t outer = 1 + band * around;
        for (std::uint32_t j = 0; j < around; ++j) {
            const std::uint32_t k = (j + 1) % around;
            // The ring before this one, 96 points back. The first band has no such ring and uses
            // the centre point, index 0.
            const std::uint32_t inner_j = band == 0 ? 0 : outer - around + j;
            const std::uint32_t inner_k = band == 0 ? 0 : outer - around + k;
            mesh.indices.insert(mesh.indices.end(), {inner_j, outer + j, outer + k, inner_j, outer + k, inner_k});
        }
    }
    return mesh;
}

SectorLook sector_look(const SectorView& sector, float hover, const Palette& palette) {
    SectorLook look;
    // `hover` counts for Idle alone. Done and Failed return early so that the sector's own icon
    // cannot replace their check or warning.
    switch (sector.state) {
    case SectorState::Running:
    case SectorState::Progressing:
    case SectorState::Busy:
        look.fill = palette.accent;
        look.text = palette.on_accent;
        break;
    case SectorState::Idle:
        look.fill = lerp_color(palette.sector, palette.accent, hover);
        look.text = lerp_color(palette.text, palette.on_accent, hover);
        break;
    case SectorState::Done:
        look.fill = palette.success;
        look.text = WHITE;
        look.icon = Icon::Check;
        return look;
    case SectorState::Failed:
        look.fill = palette.danger;
        look.text = WHITE;
        look.icon = Icon::Warning;
        return look;
    }
    if (sector.show_icon) look.icon = sector.icon;
    return look;
}

std::optional<ProgressArc> progress_arc(const SectorView& sector, double time) {
    if (sector.state == SectorState::Running) {
        // Reduced to one turn while still a double, so a large `time` does not cost precision in
        // the float. A turn takes about 2.6 units of time.
        const double start = std::fmod(time * 2.4, 2.0 * std::numbers::pi) - std::numbers::pi / 2;
        return ProgressArc{static_cast<float>(start), 1.7592919F};
    }
    if (sector.state != SectorState::Progressing) return std::nullopt;
    // Below 2 % of a turn only the track shows.
    const float fraction = std::clamp(sector.progress, 0.0F, 1.0F);
    // The negated test sends NaN the same way, so a bad progress value shows no arc.
    if (!(fraction >= 0.02F)) return std::nullopt;
    // Starts at the top and runs clockwise; a progress of 0.25 gives a length of PI / 2 and ends
    // at the right.
    return ProgressArc{-PI / 2, fraction * TAU};
}

// ImGui paints in the order of the calls, so the order of the blocks below decides what covers
// what. Without a draw list or a cache nothing is painted.
void paint_wheel(ImDrawList* painter, const WheelView& view) {
    if (painter == nullptr || view.cache == nullptr) return;
    const Palette& palette = view.palette;
    const float s = view.scale;
    const float disc = WHEEL_DISC_RADIUS * s;
    const float hub = CENTRE_DISC_RADIUS * s;
    const Point c = view.centre;
    const ImVec2 centre(c.x, c.y);
    const ImGuiTextMeasurer measurer;
    const float pixel = 1.0F / measurer.pixels_per_point();
    const GlassColors glass = glass_colors(palette);

    drop_shadow(painter, {c.x, c.y + 8.0F * s}, disc, 34.0F * s, palette.shadow);

    if (view.floating) {
        if (palette.dark) fill_disc(painter, c, disc, 96, [&](Point) { return palette.backdrop; });
        draw_mesh(painter, glass_mesh({0, 0}, disc, glass.glass_a, glass.glass_b, glass.glass_c), c);

        const float arc_radius = disc - 4.0F * s;
        std::vector<Point> arc;
        std::vector<Color> colors;
        for (int j = 0; j < 49; ++j) {
            // 49 points from -58 to +58 degrees, measured from the top of the disc; j = 24 is the
            // top itself.
            const float theta = (-58.0F + 116.0F * static_cast<float>(j) / 48.0F) * PI / 180.0F;
            const Point p{std::sin(theta) * arc_radius, -std::cos(theta) * arc_radius};
            arc.push_back(p);
            // 0.848 is the sine of 58 degrees, so the highlight is at full strength at the top and
            // fades to nothing at both ends.
            colors.push_back(scaled(glass.highlight, 1.0F - std::fabs(p.x) / (0.848F * arc_radius)));
        }
        stroke_line(painter, arc, colors, 2.5F * s, false, c);

        auto vertical = [&](Color top, Color bottom) {
            // Captures by value, because `top` and `bottom` are gone once `vertical` has returned.
            // The centre disc's top edge maps to 0 and its bottom edge to 1.
            return [=](Point p) { return lerp_color(top, bottom, (p.y + hub) / (2 * hub)); };
        };
        fill_disc(painter, c, hub, 64, vertical(glass.centre_top, glass.centre_bottom));
        // Same count and start angle as fill_disc uses, so the stroke runs exactly along the
        // disc's corner points.
        const auto rim = circle_points(hub, 64, -PI / 2);
        std::vector<Color> rim_colors;
        const auto edge = vertical(glass.edge_top, glass.edge_bottom);
        for (const Point p : rim) rim_colors.push_back(edge(p));
        stroke_line(painter, rim, rim_colors, 1.5F * s, true, c);
    } else {
        const int segments = static_cast<int>(rim_circle_count(disc));
        painter->AddCircleFilled(centre, disc, to_imgui(palette.backdrop), segments);
        painter->AddCircle(centre, disc, to_imgui(palette.backdrop_outline), segments, pixel);
        painter->AddCircleFilled(centre, hub, to_imgui(palette.hub), static_cast<int>(rim_circle_count(hub)));
        if (palette.in_overlay)
            painter->AddCircle(centre, hub, to_imgui(palette.backdrop_outline), static_cast<int>(rim_circle_count(hub)), pixel);
        const auto white = [](int alpha) { return Color{static_cast<std::uint8_t>(alpha), static_cast<std::uint8_t>(alpha), static_cast<std::uint8_t>(alpha), static_cast<std::uint8_t>(alpha)}; };
        const auto black = [](int alpha) { return Color{0, 0, 0, static_cast<std::uint8_t>(alpha)}; };
        circle_rim_light(painter, c, disc, white(palette.dark ? 110 : 255), black(palette.dark ? 60 : 26), 2.5F * s);
        // Dark above and light below, the reverse of the big disc's rim, so the centre looks
        // sunken where the disc looks raised.
        circle_rim_light(painter, c, hub, black(palette.dark ? 110 : 28), white(palette.dark ? 26 : 200), 7.0F * s);
    }

    // Without a list of sectors the discs are still shown.
    if (view.sectors == nullptr) return;
    const std::size_t count = view.sectors->size();
    for (std::size_t i = 0; i < count; ++i) paint_sector(painter, view, glass, i, count, measurer);

    for (const SectorView& sector : *view.sectors) {
        if (!running(sector.state)) continue;
        const float radius = hub - 9.0F * s;
        const float width = 5.0F * s;
        painter->AddCircle(centre, radius, to_imgui(palette.control), static_cast<int>(rim_circle_count(radius)), width);
        if (const auto arc = progress_arc(sector, view.time)) {
            // Segments grow with the length: the Running arc is 0.28 of a turn, and 26.88 rounds
            // up to 27.
            const int segments = std::max(2, static_cast<int>(std::ceil(arc->length / TAU * 96.0F)));
            const float end = arc->start + arc->length;
            painter->PathArcTo(centre, radius, arc->start, end, segments);
            painter->PathStroke(to_imgui(palette.accent), 0, width);
            // Small discs half the stroke's width in radius round off its two flat ends.
            for (const float angle : {arc->start, end})
                painter->AddCircleFilled(ImVec2(c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius), width / 2,
                                         to_imgui(palette.accent), 12);
        }
        // There is room for one ring, so the first running sector in the list gets it.
        break;
    }
}

void numbered_step(const Palette& palette, int step, std::string_view text) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Shapes put into the draw list take no layout space, so this reserves the circle's 26 by 26
    // and lets SameLine continue beside it.
    ImGui::Dummy(ImVec2(26, 26));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const Point middle{origin.x + 13.0F, origin.y + 13.0F};
    painter->AddCircleFilled(ImVec2(middle.x, middle.y), 13.0F, to_imgui(palette.accent), 32);
    const std::string number = std::to_string(step);
    draw_centered_text(painter, number, FontFamily::Bold, 13.0F, palette.on_accent, middle);
    ImGui::SameLine(0, 6);
    {
        // The block ends the font's scope before the spacing below is laid out.
        ScopedFont font(FontFamily::Proportional, 14.0F);
        const float line = ImGui::GetTextLineHeight();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, origin.y + (26.0F - line) * 0.5F));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_imgui(palette.text)));
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopStyleColor();
    }
    // Back to the left edge, below the circle or the text, whichever reaches lower, so that
    // several steps stack cleanly.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(ImGui::GetCursorScreenPos().y, origin.y + 26.0F)));
    ImGui::Dummy(ImVec2(0, 8));
}

}  // namespace quintavel::ui
