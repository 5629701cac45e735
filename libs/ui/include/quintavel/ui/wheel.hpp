// The wheel: one ring of rounded annular sectors around a round centre. Geometry (every measure,
// the sector shapes and their cache, the hit test, label placement and line breaking) runs without
// a display; `paint_wheel` feeds the shapes to the GUI's draw list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/texts.hpp"

struct ImDrawList;

namespace quintavel::ui {

// ---- Measures (points, before the wheel's scale) ------------------------------------------------

inline constexpr float WHEEL_DISC_RADIUS = 192.0F;
inline constexpr float SECTOR_OUTER_RADIUS = 180.0F;
inline constexpr float SECTOR_HOVER_GROWTH = 5.0F;
inline constexpr int HOVER_STEPS = 12;
inline constexpr float SECTOR_INNER_RADIUS = 84.0F;
inline constexpr float CENTRE_DISC_RADIUS = 78.0F;
inline constexpr float SECTOR_HALF_GAP = 4.5F;
inline constexpr float SECTOR_CORNER_RADIUS = 14.0F;
inline constexpr float HIT_DEAD_CENTRE = 0.85F;  // times the inner radius
inline constexpr float HIT_OUTSIDE_RADIUS = 206.0F;

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// ---- Sector shapes ------------------------------------------------------------------------------

// The geometry of one sector, built once per cache key.
struct SectorShape {
    std::vector<Point> points;                // closed outline
    std::vector<std::uint32_t> triangles;     // three indices into `points` each
    std::vector<std::vector<Point>> outlines; // closed polylines to stroke
    std::vector<std::vector<Point>> normals;  // one unit outward normal per outline point
    std::vector<Point> split_points;          // fill mesh cut along y_mid
    std::vector<std::uint32_t> split_triangles;
    float y_top = 0;
    float y_bottom = 0;

    float y_mid() const { return (y_top + y_bottom) * 0.5F; }
};

struct WheelCacheKey {
    std::uint64_t sector = 0;
    std::uint64_t count = 0;
    std::uint32_t scale = 0;  // scale * 1000, truncated and clamped
    std::uint8_t hover_step = 0;
    bool operator==(const WheelCacheKey&) const = default;
};

struct WheelCacheKeyHash {
    std::size_t operator()(const WheelCacheKey& key) const noexcept;
};

// The sector shapes of one window. Entries are never evicted.
struct WheelCache {
    // Shapes are built around (0, 0) and moved to the wheel's centre when drawn, so a moved
    // wheel reuses them.
    std::unordered_map<WheelCacheKey, std::unique_ptr<SectorShape>, WheelCacheKeyHash> shapes;
};

// The scale as the cache key's whole thousandths (truncated, clamped to 0..4294967040).
std::uint32_t wheel_scale_key(float scale);

// The hover amount 0..1 as a step 0..12 (rounded, clamped).
std::uint8_t hover_step_of(float hover);

// The cached shape for the key, built first when absent. Points are relative to the wheel's
// centre (0, 0); the painter adds the centre.
const SectorShape& sector_shape(WheelCache& cache, float scale, std::size_t sector, std::size_t count,
                                std::uint8_t hover_step);

// Frees every shape.
void drop_wheel_cache(WheelCache& cache);

// The sector under the pointer (positions in the same coordinates as the centre); none for no
// sectors, no pointer, the dead centre or outside the wheel.
std::optional<std::size_t> hit_sector(std::optional<Point> pointer, Point centre, float scale, std::size_t count);

// The start and end angle (radians, y down, 0 at 3 o'clock) of sector i of n.
struct SectorAngles {
    float a0 = 0;
    float a1 = 0;
};
SectorAngles sector_angles(std::size_t sector, std::size_t count);

// ---- Labels -------------------------------------------------------------------------------------

// Measures text in a font family at a size (points). The windows measure with the GUI's fonts;
// tests use a fixed advance per character.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual float text_width(FontFamily family, float size, std::string_view text) const = 0;
    // Physical pixels per point, for rounding font sizes.
    virtual float pixels_per_point() const { return 1.0F; }
};

// Measures with the fonts of the current GUI context.
class ImGuiTextMeasurer final : public TextMeasurer {
public:
    float text_width(FontFamily family, float size, std::string_view text) const override;
    float pixels_per_point() const override;
};

// The label upper-cased; in Turkish every "i" becomes "İ" first.
std::string upper_label(std::string_view label, desktop::UiLanguage language);

// Size rounded to whole physical pixels (at least one pixel).
float round_font_size(float size, float pixels_per_point);

struct LabelLayout {
    std::vector<std::string> lines;  // one or two
    float font_size = 0;             // points, rounded to physical pixels
};

// Upper-cases the label and breaks it into one or two lines in the family "bold" that fit the
// rooms (points), with the font size to draw them at. `scale` is the wheel's scale.
LabelLayout label_layout(std::string_view label, desktop::UiLanguage language, float room_one_line,
                         float room_two_lines, float scale, const TextMeasurer& measurer);

// The room for one and for two lines of text in sector i of n.
struct LabelRoom {
    float one_line = 0;
    float two_lines = 0;
};
LabelRoom label_room(WheelCache& cache, float scale, std::size_t sector, std::size_t count);

// The label point of sector i of n at hover amount h, relative to the wheel's centre.
Point label_point(std::size_t sector, std::size_t count, float scale, float hover);

// ---- Painting -----------------------------------------------------------------------------------

enum class SectorState : std::uint32_t {
    Running = 0,
    Progressing = 1,
    Idle = 2,
    Busy = 3,
    Done = 4,
    Failed = 5,
};

struct SectorView {
    std::string label;
    SectorState state = SectorState::Idle;
    float progress = 0;
    bool show_icon = false;
    bool hidden = false;
    Icon icon = Icon::Fallback;
};

struct WheelView {
    std::optional<std::size_t> hovered;
    WheelCache* cache = nullptr;
    const std::vector<SectorView>* sectors = nullptr;
    Palette palette;
    double time = 0;
    Point centre;
    float scale = 1.0F;
    bool instant = false;
    bool floating = false;
    desktop::UiLanguage language = desktop::UiLanguage::English;
};

// Draws one ring of the wheel into the painter.
void paint_wheel(ImDrawList* painter, const WheelView& view);

// A triangle mesh with a colour per vertex.
struct ColoredMesh {
    std::vector<Point> points;
    std::vector<Color> colors;
    std::vector<std::uint32_t> indices;  // three per triangle
};

// The glass of the floating disc around `centre` with radius R: the centre point and seven rings
// of 96 points, coloured by distance from a point 0.16·R above the centre.
ColoredMesh glass_mesh(Point centre, float radius, Color glass_a, Color glass_b, Color glass_c);

// How a sector looks at hover amount h in a style: fill and text colour, and the icon drawn above
// its label (none when the label stands alone).
struct SectorLook {
    Color fill;
    Color text;
    std::optional<Icon> icon;
};
SectorLook sector_look(const SectorView& sector, float hover, const Palette& palette);

// The accent arc of the progress ring for a running or progressing sector: start angle and length
// (radians, y down); none when no arc is drawn.
struct ProgressArc {
    float start = 0;
    float length = 0;
};
std::optional<ProgressArc> progress_arc(const SectorView& sector, double time);

// One numbered instruction row of the first-run picture.
void numbered_step(const Palette& palette, int step, std::string_view text);

// t: 0 the first colour, 0.5 the second, 1 the third, linear between.
Color gradient3(Color first, Color second, Color third, float t);
// r, g, b 0..255 and alpha 0..1 as a premultiplied colour (alpha rounded).
Color rgba_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha);

}  // namespace quintavel::ui
