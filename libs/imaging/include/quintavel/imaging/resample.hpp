// Resampling on all cores: the separable two-pass resampler of the picture codec (the same
// filters, weights and alpha weighting), with the output rows shared out in bands. Each output
// row is computed the same way in every band, so the result does not depend on the threads.
#pragma once

#include <cstdint>

#include "quintavel/codec/picture.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::imaging {

// The picture resampled to exactly width x height, in the same layout (a zero side gives an
// empty picture; the same size gives a copy). Colours are weighted by alpha.
codec::Picture resample(const codec::Picture& picture, std::uint32_t width, std::uint32_t height,
                        codec::ResampleFilter filter);
codec::RgbaPicture resample_rgba(const codec::RgbaPicture& picture, std::uint32_t width, std::uint32_t height,
                                 codec::ResampleFilter filter);

}  // namespace quintavel::imaging
