/*
 * Scales a picture in two stages: the codec works out a resampling plan once, then ranges of
 * output rows are filled from it in parallel. The RGBA entry wraps its pixels in a general picture
 * and takes the same path.
 */
#include "quintavel/imaging/resample.hpp"

#include "quintavel/imaging/parallel.hpp"

namespace quintavel::imaging {

using codec::Picture;
using codec::PixelLayout;
using codec::ResampleFilter;

Picture resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    if (width == picture.width && height == picture.height) return picture;
    // A zero side on either picture is left to the codec's own resize, so no plan is made for it.
    if (width == 0 || height == 0 || picture.width == 0 || picture.height == 0)
        return codec::resize_picture(picture, width, height, filter);
    const codec::ResamplePlan plan = codec::plan_resample(picture, width, height, filter);
    Picture out = codec::make_picture(picture.layout, width, height);
    parallel_ranges(height, codec::resample_band_rows(height),
                    [&](std::size_t y0, std::size_t y1) { codec::resample_rows(picture, out, plan, y0, y1); });
    return out;
}

codec::RgbaPicture resample_rgba(const codec::RgbaPicture& picture, std::uint32_t width, std::uint32_t height,
                                 ResampleFilter filter) {
    Picture p;
    p.layout = PixelLayout::Rgba8;
    p.width = picture.width;
    p.height = picture.height;
    p.samples = picture.pixels;
    Picture r = resample(p, width, height, filter);
    return codec::RgbaPicture{r.width, r.height, std::move(r.samples)};
}

}  // namespace quintavel::imaging
