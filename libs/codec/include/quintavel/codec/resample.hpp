// A separable resampler (two one-dimensional passes) with four filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The resampler in pieces, for callers that share the output rows out among threads: the taps
// of both passes, and the computation of a band of output rows. Every output row is computed the
// same way whatever band it is in, so the result does not depend on how the rows are shared.
struct ResampleTaps {
    // For each output position: the first source index, the number of taps, where its weights
    // start in `weights`.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
};

struct ResamplePlan {
    ResampleTaps horizontal;
    ResampleTaps vertical;
};

// The taps for resampling `picture` to width x height (both sides at least 1, the picture not
// empty).
ResamplePlan plan_resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter);

// Output rows [first_row, end_row) of `out` (a picture of the planned size and the source's
// layout): the source rows they need, resampled horizontally once, then vertically. Scratch
// memory is kept per thread and proportional to the band.
void resample_rows(const Picture& picture, Picture& out, const ResamplePlan& plan, std::size_t first_row,
                   std::size_t end_row);

// Output rows per band: small enough that the horizontally resampled rows of a band stay in
// cache, large enough that the rows shared by neighbouring bands are few.
std::size_t resample_band_rows(std::uint32_t height);

}  // namespace quintavel::codec
