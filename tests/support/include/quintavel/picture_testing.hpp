// Pictures for tests of pixel work: one colour everywhere, and reading one pixel back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quintavel/codec/picture.hpp"

namespace quintavel::testing {

// One RGBA pixel.
using Px = std::array<std::uint8_t, 4>;

// A w x h picture filled with the colour.
inline codec::RgbaPicture uniform_picture(std::uint32_t w, std::uint32_t h, Px colour) {
    codec::RgbaPicture p{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), colour.begin(), colour.end());
    return p;
}

// The pixel at (x, y).
inline Px pixel_at(const codec::RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.pixels.data() + 4 * (std::size_t{y} * p.width + x);
    return {q[0], q[1], q[2], q[3]};
}

}  // namespace quintavel::testing
