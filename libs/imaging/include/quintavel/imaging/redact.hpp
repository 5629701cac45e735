// Redaction of picture areas: a box of the picture, or the ellipse or free outline inside it,
// filled with one colour or blurred so coarsely that its details cannot be read back.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "quintavel/codec/picture.hpp"

namespace quintavel::imaging {

using codec::RgbaPicture;

// A box in pixels from the top-left corner of the picture.
struct PixelRect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// A point of a free outline: (0, 0) is the box's top-left corner, (1, 1) its bottom-right one.
struct OutlinePoint {
    float u = 0, v = 0;
    bool operator==(const OutlinePoint&) const = default;
};

// What is covered inside the box.
struct RegionOutline {
    struct Rect {
        bool operator==(const Rect&) const = default;
    };
    struct Ellipse {
        bool operator==(const Ellipse&) const = default;
    };
    // A closed outline (the last point joins the first), inside by the even-odd rule.
    struct Free {
        std::vector<OutlinePoint> points;
        bool operator==(const Free&) const = default;
    };
    std::variant<Rect, Ellipse, Free> kind = Rect{};
    bool operator==(const RegionOutline&) const = default;
};

// Fill with `color` (R, G, B, A; its alpha replaces the pixel's), or blur.
struct RedactEffect {
    std::uint8_t kind = 0;  // bit 0 set: blur; clear: fill
    std::array<std::uint8_t, 4> color = {0, 0, 0, 255};
    bool blur() const { return (kind & 1) != 0; }
    bool operator==(const RedactEffect&) const = default;
};

// The blur's cell size for a clipped box of cw x ch pixels: a tenth of the longer side, 4 when
// that is below 5, at most 64.
std::uint32_t redact_cell_size(std::uint32_t cw, std::uint32_t ch);

// The effect over the whole box, clipped to the picture.
void apply_redact_effect(RgbaPicture& picture, const PixelRect& box, const RedactEffect& effect);

// The effect over the outline inside the box (clipped to the picture). The outline is measured
// against the whole box, so it keeps its shape when the box runs past the picture's edge. A free
// outline of fewer than three points covers nothing.
void redact_region(RgbaPicture& picture, const PixelRect& box, const RegionOutline& outline,
                   const RedactEffect& effect);

}  // namespace quintavel::imaging
