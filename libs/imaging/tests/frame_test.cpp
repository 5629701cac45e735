// Frame and background: canvas geometry, gradients, corners, transparency, shadow and an image
// background.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "quintavel/codec/resample.hpp"
#include "quintavel/imaging/frame.hpp"
#include "quintavel/imaging/parallel.hpp"
#include "quintavel/imaging/resample.hpp"

namespace quintavel::imaging {
namespace {

RgbaPicture uniform(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    RgbaPicture p{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), c.begin(), c.end());
    return p;
}

std::array<std::uint8_t, 4> at(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.pixels.data() + 4 * (std::size_t{y} * p.width + x);
    return {q[0], q[1], q[2], q[3]};
}

FrameStyle solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    FrameStyle s;
    s.background.kind = FrameBackground::Solid{r, g, b};
    return s;
}

TEST(FrameGeometry, PaddingAndRatio) {
    struct Case {
        std::optional<float> ratio;
        FrameGeometry expected;
    };
    const Case cases[] = {
        {std::nullopt, {120, 70, 10, 10}},
        {1.0f, {120, 120, 10, 35}},
        {2.0f, {140, 70, 20, 10}},
        {0.0f, {120, 70, 10, 10}},
        {-3.0f, {120, 70, 10, 10}},
    };
    for (const Case& c : cases) {
        FrameStyle style = solid(0, 0, 0);
        style.padding = 10;
        style.ratio = c.ratio;
        EXPECT_EQ(frame_geometry(100, 50, style), c.expected);
        const RgbaPicture out = frame_picture(uniform(100, 50, {200, 0, 0, 255}), style);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
        EXPECT_EQ(at(out, c.expected.left, c.expected.top), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
        EXPECT_EQ(at(out, c.expected.left - 1, c.expected.top), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    }
}

TEST(FramePicture, TwoStopGradientFromTheTopLeftCorner) {
    FrameStyle style;
    style.background.kind = FrameBackground::Gradient{{{0, 0, 0, 255}, {255, 255, 255, 0}}};
    style.padding = 5;
    const RgbaPicture out = frame_picture(RgbaPicture{0, 0, {}}, style);
    ASSERT_EQ(out.width, 10u);
    EXPECT_EQ(at(out, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(out, 2, 3), (std::array<std::uint8_t, 4>{64, 64, 64, 255}));
    EXPECT_EQ(at(out, 9, 9), (std::array<std::uint8_t, 4>{230, 230, 230, 255}));  // 18 / 20 of the way
    // No stops: white.
    style.background.kind = FrameBackground::Gradient{};
    EXPECT_EQ(at(frame_picture(RgbaPicture{0, 0, {}}, style), 3, 3), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(FramePicture, CornersAreLimitedToHalfTheShorterSide) {
    const RgbaPicture red = uniform(100, 50, {255, 0, 0, 255});
    auto framed = [&](std::uint32_t corners) {
        FrameStyle style = solid(0, 0, 255);
        style.corners = corners;
        return frame_picture(red, style);
    };
    const RgbaPicture r100 = framed(100);
    EXPECT_EQ(r100, framed(25));
    EXPECT_NE(r100, framed(24));
    EXPECT_EQ(at(r100, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(r100, 50, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(r100, 50, 25), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(framed(0), red);  // no padding, no corners: the picture itself
}

TEST(FramePicture, AHalfTransparentPixelMixesWithTheBackgroundAndBecomesOpaque) {
    FrameStyle style = solid(0, 0, 255);
    style.padding = 1;
    const RgbaPicture out = frame_picture(RgbaPicture{1, 1, {255, 0, 0, 128}}, style);
    EXPECT_EQ(at(out, 1, 1), (std::array<std::uint8_t, 4>{128, 0, 127, 255}));
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) EXPECT_EQ(out.pixels[i], 255);
}

TEST(FramePicture, ShadowIsMovedDownAThirdAndDarkensToFiftyFivePercent) {
    // A transparent picture shows the shadow alone.
    FrameStyle style = solid(200, 100, 20);
    style.padding = 20;
    style.shadow = 9;
    const RgbaPicture out = frame_picture(uniform(30, 30, {0, 0, 0, 0}), style);
    EXPECT_EQ(at(out, 35, 38), (std::array<std::uint8_t, 4>{110, 55, 11, 255}));  // fully under the mask
    EXPECT_EQ(at(out, 0, 0), (std::array<std::uint8_t, 4>{200, 100, 20, 255}));   // far away
    // Moved down: the rows just below the picture are darker than those just above it.
    EXPECT_LT(at(out, 35, 51)[0], at(out, 35, 18)[0]);
}

TEST(FramePicture, AnImageBackgroundWiderThanTheCanvasShowsItsMiddle) {
    RgbaPicture wide = uniform(40, 10, {255, 0, 0, 255});
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 15; x < 25; ++x) {
            std::uint8_t* p = wide.pixels.data() + 4 * (y * 40 + x);
            p[0] = 0;
            p[1] = 255;
        }
    }
    FrameStyle style;
    style.background.kind = FrameBackground::Image{wide};
    style.padding = 5;
    const RgbaPicture out = frame_picture(RgbaPicture{0, 0, {}}, style);
    EXPECT_EQ(out, uniform(10, 10, {0, 255, 0, 255}));
}

TEST(FramePicture, TheResultDoesNotDependOnTheNumberOfThreads) {
    RgbaPicture photo{300, 200, {}};
    for (std::uint32_t i = 0; i < 300 * 200; ++i) {
        photo.pixels.insert(photo.pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 300),
                                                 static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 11)});
    }
    FrameStyle style;
    style.background.kind = FrameBackground::Image{photo};
    style.blur = 9;
    style.padding = 24;
    style.corners = 6;
    style.shadow = 6;
    style.ratio = 0.8f;
    set_thread_limit(1);
    const RgbaPicture one = frame_picture(photo, style);
    set_thread_limit(0);
    EXPECT_EQ(frame_picture(photo, style), one);
    set_thread_limit(0);
}

TEST(Resample, MatchesTheCodecsResamplerWhateverTheThreads) {
    codec::Picture rgb = codec::make_picture(codec::PixelLayout::Rgb8, 257, 131);
    for (std::size_t i = 0; i < rgb.samples.size(); ++i) rgb.samples[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    codec::Picture rgba = codec::convert_layout(rgb, codec::PixelLayout::Rgba16);
    const std::array<std::uint32_t, 2> sizes[] = {{128, 66}, {600, 300}, {1, 1}, {257, 40}};
    for (const codec::Picture& p : {rgb, rgba}) {
        for (const auto& s : sizes) {
            for (auto filter : {codec::ResampleFilter::Lanczos3, codec::ResampleFilter::Triangle, codec::ResampleFilter::Box}) {
                const codec::Picture expected = codec::resize_picture(p, s[0], s[1], filter);
                set_thread_limit(1);
                EXPECT_EQ(resample(p, s[0], s[1], filter), expected);
                set_thread_limit(0);
                EXPECT_EQ(resample(p, s[0], s[1], filter), expected);
            }
        }
    }
}

}  // namespace
}  // namespace quintavel::imaging
