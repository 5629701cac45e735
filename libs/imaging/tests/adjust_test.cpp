// Photo adjustments: the worked values of the sliders, the early copy, alpha, grain, dehaze and
// the box blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quintavel/imaging/adjust.hpp"
#include "quintavel/imaging/parallel.hpp"

namespace quintavel::imaging {
namespace {

RgbaPicture uniform(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a = 255) {
    RgbaPicture p{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), {r, g, b, a});
    return p;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Alpha is random
// too, which gives the alpha checks many different values to compare.
RgbaPicture noise_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (auto& v : p.pixels) v = static_cast<std::uint8_t>(rng() & 0xFF);
    return p;
}

// Needs a picture with at least one pixel, since four bytes are read without a check.
std::vector<std::uint8_t> first_pixel(const RgbaPicture& p) { return {p.pixels.begin(), p.pixels.begin() + 4}; }

TEST(AdjustPicture, SingleSliderValuesOnOnePixel) {
    struct Case {
        const char* what;
        Adjustments a;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    // For exposure, 128 is about 0.216 in linear light on the sRGB curve; doubled to 0.432 it
    // encodes back to about 175.6, hence 176. The same step with alpha 7 shows that alpha takes no
    // part in it.
    const Case cases[] = {
        {"exposure 1 doubles linear light", {.exposure = 1}, {128, 128, 128, 255}, {176, 176, 176, 255}},
        {"contrast 100 pushes dark tones to black", {.contrast = 100}, {60, 60, 60, 255}, {0, 0, 0, 255}},
        {"contrast 100 pushes light tones to white", {.contrast = 100}, {192, 192, 192, 255}, {255, 255, 255, 255}},
        {"exposure keeps alpha", {.exposure = 1}, {128, 128, 128, 7}, {176, 176, 176, 7}},
        {"sharpness below 0 does nothing", {.sharpness = -20}, {12, 200, 99, 255}, {12, 200, 99, 255}},
        {"grain 0 with other zero sliders copies", {.grain = 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const RgbaPicture out = adjust_picture(RgbaPicture{1, 1, c.in}, c.a);
        EXPECT_EQ(out.pixels, c.out) << c.what;
    }
}

TEST(AdjustPicture, ValuesOutsideTheRangeActLikeTheNearestEnd) {
    const RgbaPicture in = noise_picture(16, 9, 1);
    // Each pair holds a value beyond the range and the end it must act like. Hue is the telling
    // one: 270 has to stop at 180, whereas wrapping around the circle would turn it into -90.
    const std::pair<Adjustments, Adjustments> same[] = {
        {{.exposure = 5}, {.exposure = 3}},
        {{.hue = 270}, {.hue = 180}},
        {{.contrast = 400}, {.contrast = 100}},
        {{.grain = 1000}, {.grain = 100}},
    };
    for (const auto& [beyond, end] : same) EXPECT_EQ(adjust_picture(in, beyond), adjust_picture(in, end));
    // Shows that 3 really is the upper end. If exposure were already cut off at 2, the pair of 5
    // and 3 above would still compare equal.
    EXPECT_NE(adjust_picture(in, {.exposure = 2}), adjust_picture(in, {.exposure = 3}));
}

TEST(AdjustPicture, AllZeroGivesAByteIdenticalCopyAndAnEmptyPictureStaysEmpty) {
    const RgbaPicture in = noise_picture(37, 23, 2);
    EXPECT_EQ(adjust_picture(in, {}), in);
    // A NaN is not 0: the picture goes through the float path (and NaN acts as 0 there).
    Adjustments nan_only;
    // The sliders that stay 0 add nothing, so 128 has to survive the trip to float and back
    // without being off by one.
    nan_only.exposure = std::nanf("");
    EXPECT_EQ(adjust_picture(RgbaPicture{1, 1, {128, 128, 128, 255}}, nan_only).pixels,
              (std::vector<std::uint8_t>{128, 128, 128, 255}));
    // A width of 0 with a height of 5 holds no pixels, yet the picture must come back equal even
    // with clarity and dehaze turned on.
    const RgbaPicture empty{0, 5, {}};
    EXPECT_EQ(adjust_picture(empty, {.exposure = 1, .clarity = 50, .dehaze = 40}), empty);
}

TEST(AdjustPicture, SaturationMinus100GivesEveryPixelItsLuma) {
    const RgbaPicture in = noise_picture(8, 8, 3);
    const RgbaPicture out = adjust_picture(in, {.saturation = -100});
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        // The weights add up to 1 and apply to the stored values, without a step to linear light.
        // Pure red (255, 0, 0) gives 0.2126, or 54 after rounding.
        const float y = 0.2126f * in.pixels[i] / 255.0f + 0.7152f * in.pixels[i + 1] / 255.0f +
                        0.0722f * in.pixels[i + 2] / 255.0f;
        const int expected = static_cast<int>(std::round(y * 255.0f));
        // One level of difference from the computed luma is allowed for rounding, but the three
        // channels must match each other exactly, or the gray would carry a tint.
        EXPECT_NEAR(out.pixels[i], expected, 1) << i;
        EXPECT_EQ(out.pixels[i], out.pixels[i + 1]);
        EXPECT_EQ(out.pixels[i], out.pixels[i + 2]);
    }
}

TEST(AdjustPicture, AlphaStaysForEveryKindOfSlider) {
    const RgbaPicture in = noise_picture(40, 30, 4);
    // One slider per entry, so a failure points to a single adjustment. Dehaze appears with both
    // signs because removing haze and adding it are separate cases.
    const Adjustments each[] = {
        {.exposure = -2},  {.brightness = 40}, {.contrast = -30}, {.highlights = 50}, {.shadows = -60},
        {.whites = 20},    {.blacks = -20},    {.gamma = 30},     {.temperature = 70}, {.tint = -40},
        {.saturation = 80}, {.vibrance = -50}, {.hue = 90},       {.clarity = 60},    {.sharpness = 80},
        {.noise_reduction = 70}, {.grain = 50}, {.dehaze = 60},   {.dehaze = -60},
    };
    for (const Adjustments& a : each) {
        const RgbaPicture out = adjust_picture(in, a);
        // The sizes must agree before the loop below, which indexes the result by the input's
        // length.
        ASSERT_EQ(out.pixels.size(), in.pixels.size());
        // Without this, a slider that did nothing would pass the alpha check by returning the
        // input.
        EXPECT_NE(out, in);
        for (std::size_t i = 3; i < in.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], in.pixels[i]);
    }
}

TEST(AdjustPicture, GrainIsTheSameOnEveryRunAndDiffersBetweenPixels) {
    // A flat gray input means that any difference between pixels in the result comes from the
    // grain alone.
    const RgbaPicture gray = uniform(64, 64, 128, 128, 128);
    const RgbaPicture a = adjust_picture(gray, {.grain = 100});
    EXPECT_EQ(a, adjust_picture(gray, {.grain = 100}));
    std::vector<bool> seen(256, false);
    int distinct = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        // Red and green must shift by the same amount, so that grain on gray changes brightness
        // and not colour.
        EXPECT_EQ(a.pixels[i], a.pixels[i + 1]);
        if (!seen[a.pixels[i]]) ++distinct;
        seen[a.pixels[i]] = true;
    }
    // With 4096 pixels, more than ten different levels rules out a constant shift or a pattern of
    // just a few steps.
    EXPECT_GT(distinct, 10);
}

TEST(AdjustPicture, DehazeOnASmallPictureTakesTheSingleBrightestDarkChannelPixel) {
    // Left half white, right half black; fewer than 1000 pixels, so the atmospheric light is
    // one white pixel and adding haze moves black toward white by 60 %.
    RgbaPicture p = uniform(20, 10, 0, 0, 0);
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            // Only the three colour bytes are set; alpha keeps the 255 it got from the uniform
            // picture.
            for (int k = 0; k < 3; ++k) p.pixels[4 * (y * 20 + x) + k] = 255;
        }
    }
    const RgbaPicture out = adjust_picture(p, {.dehaze = -100});
    EXPECT_EQ(first_pixel(out), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // Row 5, last column: pixel 119, so byte 476. It lies ten columns from the nearest white
    // pixel. Its expected value is 0.6 * 255 = 153.
    const std::size_t right = 4 * (5 * 20 + 19);
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels.begin() + right, out.pixels.begin() + right + 4),
              (std::vector<std::uint8_t>{153, 153, 153, 255}));
}

TEST(AdjustPicture, TheResultDoesNotDependOnTheNumberOfThreads) {
    // The odd sides do not split evenly among two or more workers, which makes the joins between
    // their ranges likely places for a difference to show.
    const RgbaPicture in = noise_picture(701, 403, 5);
    const Adjustments all{.exposure = 0.4f, .brightness = 10, .contrast = 20, .highlights = -30, .shadows = 25,
                          .whites = 5, .blacks = -5, .gamma = 8, .temperature = 15, .tint = -10, .saturation = 12,
                          .vibrance = 30, .hue = 20, .clarity = 40, .sharpness = 50, .noise_reduction = 35,
                          .grain = 20, .dehaze = 30};
    // The first set turns on every slider tried above, the second only exposure and contrast, so a
    // result without the neighbourhood filters is compared as well.
    for (const Adjustments& a : {all, Adjustments{.exposure = 0.5f, .contrast = 20}}) {
        // The single-thread result is the reference. The limit stays in force after the call, so
        // each round ends by setting 0 again; otherwise the tests that follow would run with a
        // limit of 3.
        set_thread_limit(1);
        const RgbaPicture one = adjust_picture(in, a);
        set_thread_limit(0);
        EXPECT_EQ(adjust_picture(in, a), one);
        set_thread_limit(3);
        EXPECT_EQ(adjust_picture(in, a), one);
        set_thread_limit(0);
    }
}

TEST(BoxBlurPlane, RunningSumWithEdgeSamplesRepeated) {
    struct Case {
        std::vector<float> row;
        std::uint32_t radius;
        std::vector<float> blurred;
    };
    // The values are those of three box passes. With radius 1, {9, 0, 0, 0, 0} becomes {6, 3, 0,
    // 0, 0}, because the edge 9 counts twice in (9 + 9 + 0) / 3, then {5, 3, 1, 0, 0}, then {13/3,
    // 3, 4/3, 1/3, 0}. Radius 0 is a copy, and a radius beyond the row's length must keep a
    // constant row constant.
    const Case cases[] = {
        {{0, 0, 0, 3, 0, 0, 0}, 1, {1.0f / 9, 1.0f / 3, 2.0f / 3, 7.0f / 9, 2.0f / 3, 1.0f / 3, 1.0f / 9}},
        {{9, 0, 0, 0, 0}, 1, {13.0f / 3, 3, 4.0f / 3, 1.0f / 3, 0}},
        {{1, 2, 3}, 0, {1, 2, 3}},
        {{4, 4, 4, 4}, 7, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        // One row: the vertical passes leave it alone; as one column, the horizontal ones do.
        for (const bool as_column : {false, true}) {
            const auto n = static_cast<std::uint32_t>(c.row.size());
            const std::vector<float> out =
                as_column ? box_blur_plane(c.row, 1, n, c.radius) : box_blur_plane(c.row, n, 1, c.radius);
            ASSERT_EQ(out.size(), c.blurred.size());
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.blurred[i], 1e-5) << i;
        }
    }
}

}  // namespace
}  // namespace quintavel::imaging

namespace quintavel::imaging {
namespace {

TEST(AdjustPictureInPlace, EqualsTheRgbaResultForRgbAndRgbaAndRefusesOtherLayouts) {
    const RgbaPicture in = noise_picture(33, 17, 6);
    for (const Adjustments& a : {Adjustments{.exposure = 0.5f, .contrast = 20}, Adjustments{.clarity = 30, .grain = 10}}) {
        const RgbaPicture expected = adjust_picture(in, a);
        codec::Picture rgba = codec::from_rgba8(in);
        ASSERT_TRUE(adjust_picture_in_place(rgba, a));
        EXPECT_EQ(codec::to_rgba8(rgba), expected);
        codec::Picture rgb = codec::convert_layout(codec::from_rgba8(in), codec::PixelLayout::Rgb8);
        ASSERT_TRUE(adjust_picture_in_place(rgb, a));
        // The expected result starts from the picture without its alpha. Rgb8 cannot carry the
        // random alpha of the input, so the earlier result for RGBA would not compare equal here.
        const RgbaPicture opaque = adjust_picture(codec::to_rgba8(codec::convert_layout(codec::from_rgba8(in), codec::PixelLayout::Rgb8)), a);
        EXPECT_EQ(codec::to_rgba8(rgb), opaque);
    }
    codec::Picture gray = codec::make_picture(codec::PixelLayout::Gray8, 2, 2);
    // A refusal has two parts: the return value is false, and the samples are left as they were,
    // which the next check compares with a fresh picture.
    EXPECT_FALSE(adjust_picture_in_place(gray, {.exposure = 1}));
    EXPECT_EQ(gray, codec::make_picture(codec::PixelLayout::Gray8, 2, 2));
}

}  // namespace
}  // namespace quintavel::imaging
