// A separable resampler (two one-dimensional passes) with four filters.
#pragma once

#include <cstdint>

#include "quintavel/codec/picture.hpp"

namespace quintavel::codec {

enum class ResampleFilter : std::uint8_t {
    Lanczos3,    // windowed sinc, radius 3
    CatmullRom,  // cubic, radius 2
    Triangle,    // bilinear, radius 1
    Box,         // nearest / area average, radius 0.5
};

// The picture resampled to exactly width x height (each at least 1; a zero side gives an empty
// picture), in the same layout. When shrinking, the filter is widened by the scale so that every
// source pixel contributes. Colours are weighted by alpha, so transparent pixels do not bleed
// their colour into the visible ones. Same size: a copy.
Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter);
RgbaPicture resize_rgba(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height,
                        ResampleFilter filter);

}  // namespace quintavel::codec
