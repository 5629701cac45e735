// Frame and background: canvas geometry, gradients, corners, transparency, shadow and an image
// background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "quintavel/codec/resample.hpp"
#include "quintavel/imaging/adjust.hpp"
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

// Returns a copy of the four bytes. Nothing checks x and y, so they must lie inside the picture.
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
    // The canvas only grows to meet a ratio. Padding gives 120 by 70; ratio 1 raises the height to
    // 120, which puts the picture at (120 - 50) / 2 = 35 from the top. Ratio 2 widens it to 140,
    // with (140 - 100) / 2 = 20 on the left. A ratio of 0 or below counts as none.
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
        // This pixel and the one to its left pin down the picture's left edge: red starts exactly
        // at the reported offset. The second check needs a left margin of at least 1.
        EXPECT_EQ(at(out, c.expected.left, c.expected.top), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
        EXPECT_EQ(at(out, c.expected.left - 1, c.expected.top), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    }
}

TEST(FramePicture, TwoStopGradientFromTheTopLeftCorner) {
    FrameStyle style;
    style.background.kind = FrameBackground::Gradient{{{0, 0, 0, 255}, {255, 255, 255, 0}}};
    style.padding = 5;
    // An empty picture leaves only the padding, a canvas of 10 by 10, so the background can be
    // checked by itself.
    const RgbaPicture out = frame_picture(RgbaPicture{0, 0, {}}, style);
    ASSERT_EQ(out.width, 10u);
    EXPECT_EQ(at(out, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // The position along the gradient is (x + y) / 20 on this canvas: 5 / 20 of 255 is 63.75,
    // rounded to 64. The second stop has alpha 0, yet the mix stays opaque.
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
    // Half of the shorter side is 25, so 100 acts like 25. The next check, against 24, shows that
    // the limit is not set lower.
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
    // Red keeps 128/255 of 255 and blue the remaining 127.
    EXPECT_EQ(at(out, 1, 1), (std::array<std::uint8_t, 4>{128, 0, 127, 255}));
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) EXPECT_EQ(out.pixels[i], 255);
}

TEST(FramePicture, ShadowIsMovedDownAThirdAndDarkensToFiftyFivePercent) {
    // A transparent picture shows the shadow alone.
    FrameStyle style = solid(200, 100, 20);
    style.padding = 20;
    style.shadow = 9;
    const RgbaPicture out = frame_picture(uniform(30, 30, {0, 0, 0, 0}), style);
    // Three blur passes of radius 9 / 2 = 4 reach 12 pixels, and this point is at least 14 from
    // the shape's edges, so the mask is still 1: 200 * 0.55 = 110, 100 * 0.55 = 55 and 20 * 0.55 =
    // 11.
    EXPECT_EQ(at(out, 35, 38), (std::array<std::uint8_t, 4>{110, 55, 11, 255}));  // fully under the mask
    EXPECT_EQ(at(out, 0, 0), (std::array<std::uint8_t, 4>{200, 100, 20, 255}));   // far away
    // Moved down: the rows just below the picture are darker than those just above it.
    EXPECT_LT(at(out, 35, 51)[0], at(out, 35, 18)[0]);
}

// The shadow as a whole-canvas plane: the shape's coverage moved down, box-blurred across and
// down three times, the canvas darkened by 45% of it. The frame draws it without such a plane.
RgbaPicture shadow_by_plane(std::uint32_t w, std::uint32_t h, const FrameStyle& style) {
    FrameStyle plain = style;
    plain.shadow = 0;
    // A transparent picture leaves the background as it is.
    RgbaPicture canvas = frame_picture(uniform(w, h, {0, 0, 0, 0}), plain);
    // The last loop uses positions in the mask as positions in the canvas, so this relies on the
    // shadow having no effect on the geometry.
    const FrameGeometry g = frame_geometry(w, h, style);
    // Besides matching the frame's own limit, this keeps rc at or below half of each side. The
    // clamps below need that, because std::clamp is undefined when its lower bound exceeds the
    // upper one.
    const float rc = static_cast<float>(std::min(style.corners, std::min(w, h) / 2));
    std::vector<float> mask(std::size_t{g.width} * g.height, 0.0f);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint64_t cy = std::uint64_t{g.top} + style.shadow / 3 + y;
        // Rows only move further down from here, so the rest would also fall off the canvas. In
        // the case of height 50, padding 3 and shadow 30, the shape starts at row 13 of 56 and
        // loses its last 7 rows.
        if (cy >= g.height) break;
        for (std::uint32_t x = 0; x < w; ++x) {
            float k = 1.0f;
            if (rc > 0.0f) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                // The distance to the nearest point of the rectangle inset by rc. It is 0 between
                // the corners, so only pixels in a corner square have both dx and dy.
                const float dx = px - std::clamp(px, rc, static_cast<float>(w) - rc);
                const float dy = py - std::clamp(py, rc, static_cast<float>(h) - rc);
                // Coverage falls from 1 to 0 over one pixel around the arc: a pixel centre exactly
                // rc away gets 0.5, and one half a pixel further out gets 0.
                k = std::clamp(rc - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            }
            mask[cy * g.width + g.left + x] = k;
        }
    }
    // The radius is at least 1, so a shadow of 1, where the division gives 0, is still blurred.
    mask = box_blur_plane(mask, g.width, g.height, std::max<std::uint32_t>(style.shadow / 2, 1));
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const float f = 1.0f - 0.45f * mask[i];
        // Only the colours are darkened; the canvas keeps its alpha.
        for (int k = 0; k < 3; ++k) {
            std::uint8_t& p = canvas.pixels[4 * i + k];
            p = static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(p) * f), 0.0f, 255.0f));
        }
    }
    return canvas;
}

TEST(FramePicture, TheShadowIsThatOfTheWholeCanvasBlur) {
    struct Case {
        std::uint32_t w, h, padding, corners, shadow;
        std::optional<float> ratio;
    };
    // Each case reaches a different shape of shadow. Corners of 14 on a height of 29 sit exactly
    // at the limit, while on a height of 1 the limit is 0 and the corners become square.
    const Case cases[] = {
        {40, 30, 12, 0, 9, std::nullopt},    // square corners: every row alike
        {40, 30, 12, 6, 9, std::nullopt},    // rounded corners
        {41, 29, 10, 14, 7, std::nullopt},   // corners of half the shorter side, odd sizes
        {30, 50, 3, 4, 30, std::nullopt},    // a blur wider than the margin, cut at the bottom
        {90, 20, 8, 5, 12, 0.5f},            // a tall canvas around a wide picture
        {70, 1, 6, 3, 2, std::nullopt},      // one row
        {200, 70, 20, 9, 11, 1.5f},          // more than one strip of columns
    };
    for (const Case& c : cases) {
        FrameStyle style = solid(210, 120, 40);
        style.padding = c.padding;
        style.corners = c.corners;
        style.shadow = c.shadow;
        style.ratio = c.ratio;
        // The picture is fully transparent, so the result holds just the background and its
        // shadow, as the reference does.
        const RgbaPicture made = frame_picture(uniform(c.w, c.h, {0, 0, 0, 0}), style);
        const RgbaPicture expected = shadow_by_plane(c.w, c.h, style);
        ASSERT_EQ(made.width, expected.width);
        ASSERT_EQ(made.height, expected.height);
        int largest = 0;
        for (std::size_t i = 0; i < made.pixels.size(); ++i)
            largest = std::max(largest, std::abs(int{made.pixels[i]} - int{expected.pixels[i]}));
        // The two ways of blurring add their floats in different ways, so a sum close to a half
        // may round to the neighbouring level. More than one level would mean a different shadow.
        EXPECT_LE(largest, 1) << c.w << "x" << c.h << " corners " << c.corners << " shadow " << c.shadow;
    }
}

TEST(FramePicture, AnImageBackgroundWiderThanTheCanvasShowsItsMiddle) {
    RgbaPicture wide = uniform(40, 10, {255, 0, 0, 255});
    // Green goes on columns 15 to 24, the middle ten of forty. The canvas is 10 by 10, as high as
    // the image, so the image is not scaled and exactly these columns show; a cut one column off
    // would bring in red.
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
    // The four channels follow different patterns, alpha included, so rows or pixels that change
    // places alter the result. The photo also serves as its own background.
    RgbaPicture photo{300, 200, {}};
    for (std::uint32_t i = 0; i < 300 * 200; ++i) {
        photo.pixels.insert(photo.pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 300),
                                                 static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 11)});
    }
    FrameStyle style;
    style.background.kind = FrameBackground::Image{photo};
    // Background blur, rounded corners and shadow are all on, so their combined work is compared.
    // Padding gives 348 by 248, and the ratio of 0.8 raises the height to 435.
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
    // The second picture has four channels of 16 bits, so the row ranges are also tested with
    // wider pixels.
    codec::Picture rgba = codec::convert_layout(rgb, codec::PixelLayout::Rgba16);
    // The sizes cover shrinking, enlarging, a single output pixel, and an unchanged width where
    // only the height is scaled.
    const std::array<std::uint32_t, 2> sizes[] = {{128, 66}, {600, 300}, {1, 1}, {257, 40}};
    for (const codec::Picture& p : {rgb, rgba}) {
        for (const auto& s : sizes) {
            for (auto filter : {codec::ResampleFilter::Lanczos3, codec::ResampleFilter::Triangle, codec::ResampleFilter::Box}) {
                // The codec's own resize is the reference, and the match must be exact for each
                // filter, so splitting the rows may not change even one rounding.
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
