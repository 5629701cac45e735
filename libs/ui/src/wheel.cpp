// Wheel geometry, labels and painting; filled in with the wheel module.
#include "quintavel/ui/wheel.hpp"

#include <functional>

namespace quintavel::ui {

// Mixes the four key fields one after another, multiplying by 31 between them so that their order
// counts: sector 2 of 3 and sector 3 of 2 are not mixed alike. Overflow simply wraps. Hash only
// fields that key equality compares, or equal keys could land in different buckets.
std::size_t WheelCacheKeyHash::operator()(const WheelCacheKey& key) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(key.sector);
    h = h * 31 + std::hash<std::uint64_t>{}(key.count);
    h = h * 31 + key.scale;
    return h * 31 + key.hover_step;
}

std::uint8_t hover_step_of(float) { return 0; }

const SectorShape& sector_shape(WheelCache& cache, float scale, std::size_t sector, std::size_t count,
                                std::uint8_t hover_step) {
    // The scale enters the key in whole thousandths, cut off rather than rounded: 1.25 becomes
    // 1250, and scales that differ by less may share a shape.
    auto& slot = cache.shapes[WheelCacheKey{sector, count, static_cast<std::uint32_t>(scale * 1000), hover_step}];
    // A new key starts with a null pointer. The shape lives on the heap, so references stay valid
    // while the map grows.
    if (!slot) slot = std::make_unique<SectorShape>();
    return *slot;
}

// Destroys the shapes, so references from sector_shape must not be used afterwards.
void drop_wheel_cache(WheelCache& cache) { cache.shapes.clear(); }

std::optional<std::size_t> hit_sector(std::optional<Point>, Point, float, std::size_t) { return std::nullopt; }

SectorAngles sector_angles(std::size_t, std::size_t) { return {}; }

float ImGuiTextMeasurer::text_width(FontFamily, float, std::string_view) const { return 0; }
float ImGuiTextMeasurer::pixels_per_point() const { return 1.0F; }

std::string upper_label(std::string_view label, core::UiLanguage) { return std::string(label); }

float round_font_size(float size, float) { return size; }

LabelLayout label_layout(std::string_view label, core::UiLanguage, float, float, float scale, const TextMeasurer&) {
    return {{std::string(label)}, 10.5F * scale};
}

LabelRoom label_room(WheelCache&, float, std::size_t, std::size_t) { return {}; }

Point label_point(std::size_t, std::size_t, float, float) { return {}; }

void paint_wheel(ImDrawList*, const WheelView&) {}

void numbered_step(const Palette&, int, std::string_view) {}

Color gradient3(Color first, Color, Color, float) { return first; }

Color rgba_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, float) { return Color::rgb(r, g, b); }

}  // namespace quintavel::ui
