// The separable resampler.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::codec {
namespace {

constexpr ResampleFilter FILTERS[] = {ResampleFilter::Lanczos3, ResampleFilter::CatmullRom, ResampleFilter::Triangle,
                                      ResampleFilter::Box};

// An opaque picture of a single colour with three different channel values, so swapped channels
// would show.
Picture flat_rgba(std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(PixelLayout::Rgba8, w, h);
    for (std::size_t i = 0; i < p.samples.size(); i += 4) {
        p.samples[i] = 200;
        p.samples[i + 1] = 100;
        p.samples[i + 2] = 50;
        p.samples[i + 3] = 255;
    }
    return p;
}

TEST(Resample, FlatPicturesStayFlatInEveryLayoutAndFilter) {
    for (ResampleFilter f : FILTERS) {
        for (PixelLayout layout : {PixelLayout::Gray8, PixelLayout::Rgba8, PixelLayout::Rgb16, PixelLayout::Rgba32f}) {
            const Picture src = convert_layout(flat_rgba(13, 9), layout);
            // From 13 by 9 these sizes shrink both sides, enlarge both, keep the width while
            // collapsing the height, and reduce everything to one pixel. The colour survives only
            // if the filter weights add up to one everywhere, including at the borders, where part
            // of the filter lies outside the picture.
            for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{5, 4}, {31, 20}, {13, 1}, {1, 1}}) {
                const Picture out = resize_picture(src, w, h, f);
                ASSERT_EQ(out.width, w);
                ASSERT_EQ(out.height, h);
                EXPECT_EQ(out.layout, layout);
                // The expected picture takes the same trip through the layout, so what Gray8 loses
                // is lost on both sides. Comparing in 8 bits hides tiny rounding differences in
                // the float layout.
                EXPECT_EQ(convert_layout(out, PixelLayout::Rgba8), convert_layout(convert_layout(flat_rgba(w, h), layout),
                                                                                   PixelLayout::Rgba8))
                    << static_cast<int>(f) << " " << layout_name(layout) << " " << w << "x" << h;
            }
        }
    }
}

TEST(Resample, TriangleInterpolatesAndBoxAverages) {
    Picture row = make_picture(PixelLayout::Gray8, 2, 1);
    row.samples = {0, 200};
    // Upscaling by 2: centres at 0.25, 0.75, 1.25, 1.75 source pixels.
    EXPECT_EQ(resize_picture(row, 4, 1, ResampleFilter::Triangle).samples, (std::vector<std::uint8_t>{0, 50, 150, 200}));
    // Box doesn't blend here: the first two centres fall inside source pixel 0 and the last two
    // inside pixel 1.
    EXPECT_EQ(resize_picture(row, 4, 1, ResampleFilter::Box).samples, (std::vector<std::uint8_t>{0, 0, 200, 200}));
    Picture four = make_picture(PixelLayout::Gray8, 4, 1);
    four.samples = {0, 100, 200, 250};
    // Each output pixel covers two source pixels: (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225.
    EXPECT_EQ(resize_picture(four, 2, 1, ResampleFilter::Box).samples, (std::vector<std::uint8_t>{50, 225}));
}

TEST(Resample, TransparentPixelsDoNotBleed) {
    // Opaque red next to fully transparent black: shrinking must not darken the red.
    Picture p = make_picture(PixelLayout::Rgba8, 4, 1);
    p.samples = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    for (ResampleFilter f : FILTERS) {
        // The first output pixel covers the two red ones, but the wider filters also reach the
        // transparent black. Colour has to be weighted by alpha, or that black would pull red
        // below 255.
        const Picture out = resize_picture(p, 2, 1, f);
        EXPECT_EQ(out.samples[0], 255) << static_cast<int>(f);
        EXPECT_EQ(out.samples[1], 0) << static_cast<int>(f);
        EXPECT_EQ(out.samples[2], 0) << static_cast<int>(f);
        // Alpha itself is filtered, so it may drop below 255 where the filter reaches transparent
        // pixels.
        EXPECT_GT(out.samples[3], 200) << static_cast<int>(f);
    }
}

TEST(Resample, RgbaPictureAndSameSize) {
    RgbaPicture p{3, 2, std::vector<std::uint8_t>(24, 9)};
    // Resizing to the same size must give back the input exactly, with no filter rounding.
    EXPECT_EQ(resize_rgba(p, 3, 2, ResampleFilter::Lanczos3), p);
    const RgbaPicture big = resize_rgba(p, 7, 5, ResampleFilter::CatmullRom);
    EXPECT_EQ(big.width, 7u);
    EXPECT_EQ(big.pixels.size(), 7u * 5u * 4u);
    // A zero side gives an empty picture instead of a failure.
    EXPECT_EQ(resize_rgba(p, 0, 5, ResampleFilter::Box).pixels.size(), 0u);
}

}  // namespace
}  // namespace quintavel::codec
