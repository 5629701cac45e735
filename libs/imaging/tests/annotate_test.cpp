// Annotation marks: the measured numbers of arrows, highlights and text colours, the pixel rules
// at transparent pixels, skipping of unusable marks, magnifiers, scale and text.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "quintavel/imaging/annotate.hpp"
#include "quintavel/picture_testing.hpp"

namespace quintavel::imaging {
namespace {

using quintavel::testing::pixel_at;
using quintavel::testing::Px;
using quintavel::testing::uniform_picture;
using K = AnnotationKind;

Annotation mark(K::Variant kind, Px color = {255, 0, 0, 255}, float width = 4) { return Annotation{std::move(kind), color, width}; }

RgbaPicture draw(const RgbaPicture& p, std::vector<Annotation> marks, std::span<const FontFace> fonts = {}, float scale = 1) {
    return annotate_picture(p, marks, fonts, scale);
}

std::vector<FontFace> test_fonts() {
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                                       std::istreambuf_iterator<char>());
        return {FontFace{bytes, 0}};
    }
    return {};
}

// Pixels whose colour differs from the background.
std::size_t changed(const RgbaPicture& a, const RgbaPicture& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        n += !std::equal(a.pixels.begin() + i, a.pixels.begin() + i + 4, b.pixels.begin() + i);
    return n;
}

TEST(AnnotateTest, ArrowHeadAndTextColourNumbers) {
    EXPECT_FLOAT_EQ(arrow_head_length(100, 4), 18);
    EXPECT_FLOAT_EQ(arrow_head_length(10, 4), 6);
    EXPECT_EQ(text_color_on({255, 214, 0, 255}), (Px{20, 20, 20, 255}));
    EXPECT_EQ(text_color_on({0, 0, 255, 255}), (Px{255, 255, 255, 255}));
    EXPECT_EQ(text_color_on({150, 150, 150, 255}), (Px{255, 255, 255, 255}));  // L = 150 exactly

    // The arrow's shaft ends before its tip, where the head (9.9 each side at x = 82) takes over.
    const RgbaPicture white = uniform_picture(120, 40, {255, 255, 255, 255});
    const RgbaPicture a = draw(white, {mark(K::Arrow{{10, 20}, {110, 20}})});
    EXPECT_EQ(pixel_at(a, 50, 20), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(a, 50, 25), (Px{255, 255, 255, 255}));  // shaft is 4 wide
    EXPECT_EQ(pixel_at(a, 93, 27), (Px{255, 0, 0, 255}));      // inside the head's lower half
    EXPECT_EQ(pixel_at(a, 93, 31), (Px{255, 255, 255, 255}));
}

TEST(AnnotateTest, PremultipliedPixmapUsesTheIntegerRule) {
    RgbaPicture p{3, 1, {255, 100, 7, 128, 200, 200, 200, 0, 9, 8, 7, 255}};
    const auto pm = to_premultiplied_pixmap(p);
    ASSERT_TRUE(pm);
    EXPECT_EQ(pm->pixels, (std::vector<std::uint8_t>{128, 50, 4, 128, 0, 0, 0, 0, 9, 8, 7, 255}));
    EXPECT_FALSE(to_premultiplied_pixmap(RgbaPicture{}));
    // An empty picture comes back unchanged.
    EXPECT_EQ(draw(RgbaPicture{}, {mark(K::Pen{{{1, 1}}})}).pixels.size(), 0u);
}

TEST(AnnotateTest, HighlightIsDrawnAtAlpha110InOneStroke) {
    const RgbaPicture clear = uniform_picture(60, 30, {0, 0, 0, 0});
    // Back and forth over the same line: the overlap is no darker.
    const RgbaPicture h = draw(clear, {mark(K::Highlight{{{5, 15}, {50, 15}, {10, 15}}}, {0, 200, 0, 255}, 3)});
    // (Colours go through premultiplied bytes and back, so 200 may come back as 199.)
    for (std::uint32_t x : {8u, 30u}) {
        EXPECT_NEAR(pixel_at(h, x, 15)[1], 200, 1);
        EXPECT_EQ(pixel_at(h, x, 15)[3], 110);
    }
    EXPECT_EQ(pixel_at(h, 30, 2), (Px{0, 0, 0, 0}));  // 12 wide: rows 9 to 20
}

TEST(AnnotateTest, TransparentPixelsTakeTheMarkColourAndCoverage) {
    const RgbaPicture clear = uniform_picture(40, 40, {0, 0, 0, 0});
    const RgbaPicture r = draw(clear, {mark(K::Rectangle{{10, 10}, {30, 30}}, {30, 60, 90, 255}, 4)});
    EXPECT_EQ(pixel_at(r, 20, 10), (Px{30, 60, 90, 255}));
    EXPECT_EQ(pixel_at(r, 20, 20), (Px{0, 0, 0, 0}));
    // A 1-wide line centred on a pixel edge covers two rows half each.
    const RgbaPicture line = draw(clear, {mark(K::Pen{{{5, 20}, {35, 20}}}, {30, 60, 90, 255}, 1)});
    const Px half = pixel_at(line, 20, 20);
    EXPECT_NEAR(half[0], 30, 2);
    EXPECT_NEAR(half[1], 60, 2);
    EXPECT_NEAR(half[2], 90, 2);
    EXPECT_NEAR(half[3], 128, 10);  // the rasteriser's coverage, to its precision
}

TEST(AnnotateTest, CornersInEitherOrderAndScaleTwo) {
    const RgbaPicture white = uniform_picture(120, 100, {255, 255, 255, 255});
    EXPECT_EQ(draw(white, {mark(K::Rectangle{{50, 40}, {10, 10}})}), draw(white, {mark(K::Rectangle{{10, 10}, {50, 40}})}));
    EXPECT_EQ(draw(white, {mark(K::Ellipse{{25, 20}, {5, 5}}, {0, 0, 255, 255}, 2)}, {}, 2),
              draw(white, {mark(K::Ellipse{{10, 10}, {50, 40}}, {0, 0, 255, 255}, 4)}));
}

TEST(AnnotateTest, PenDotAndUnusableMarksAreSkipped) {
    const RgbaPicture white = uniform_picture(40, 40, {255, 255, 255, 255});
    const float inf = std::numeric_limits<float>::infinity();
    const RgbaPicture d = draw(white, {
                                          mark(K::Rectangle{{inf, 0}, {10, 10}}),
                                          mark(K::Pen{{}}),
                                          mark(K::Text{"x", {0, 0}, 0}),
                                          mark(K::Magnifier{{5, 5}, 0, 2}),
                                          mark(K::Picture{{0, 0}, {0, 10}, std::make_shared<RgbaPicture>(uniform_picture(2, 2, {0, 0, 0, 255}))}),
                                          mark(K::Pen{{{20, 20}}}, {0, 0, 0, 255}, 10),
                                      });
    EXPECT_EQ(pixel_at(d, 20, 20), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(d, 23, 20), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(d, 20, 27), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(d, 26, 26), (Px{255, 255, 255, 255}));  // round, not square
    EXPECT_EQ(pixel_at(d, 2, 2), (Px{255, 255, 255, 255}));
}

TEST(AnnotateTest, MagnifierShowsTheInputWithoutEarlierMarks) {
    RgbaPicture p = uniform_picture(100, 100, {255, 255, 255, 255});
    for (std::uint32_t y = 0; y < 100; ++y) std::copy_n(Px{0, 0, 0, 255}.begin(), 4, &p.pixels[(y * 100 + 50) * 4]);
    const RgbaPicture m = draw(p, {mark(K::Pen{{{0, 40}, {100, 40}}}, {255, 0, 0, 255}, 2),
                                   mark(K::Magnifier{{50, 50}, 20, 3}, {0, 0, 255, 255}, 1)});
    // The black column is three times wider inside the circle; the red line is not seen there.
    EXPECT_LT(pixel_at(m, 51, 50)[0], 64);
    EXPECT_GT(pixel_at(m, 55, 50)[0], 200);
    EXPECT_EQ(pixel_at(m, 40, 40), (Px{255, 255, 255, 255}));  // where the line was drawn
    EXPECT_EQ(pixel_at(m, 10, 40), (Px{255, 0, 0, 255}));      // outside the circle it stays
    // Zoom below 1 magnifies by 1: nothing inside changes but the box's lines vanish there.
    const RgbaPicture same = draw(p, {mark(K::Magnifier{{50, 50}, 20, 0.5f}, {0, 0, 255, 255}, 1)});
    EXPECT_EQ(pixel_at(same, 52, 50), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(same, 50, 50), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(same, 45, 50), (Px{255, 255, 255, 255}));
}

TEST(AnnotateTest, PictureMarkFillsItsBox) {
    const RgbaPicture white = uniform_picture(50, 50, {255, 255, 255, 255});
    auto red = std::make_shared<RgbaPicture>(uniform_picture(3, 2, {255, 0, 0, 255}));
    const RgbaPicture m = draw(white, {mark(K::Picture{{40, 30}, {10, 10}, red})});
    EXPECT_EQ(pixel_at(m, 10, 10), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(m, 39, 29), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(m, 40, 30), (Px{255, 255, 255, 255}));
}

TEST(AnnotateTest, TextLinesCalloutsAndNumbers) {
    const std::vector<FontFace> fonts = test_fonts();
    if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Noto Sans font";
    EXPECT_EQ(measure_text("abc", {}, 20), (std::pair<float, float>{0, 0}));
    const auto [w1, h1] = measure_text("Hello", fonts, 20);
    const auto [w2, h2] = measure_text("Hello\nHi", fonts, 20);
    EXPECT_GT(w1, 40);
    EXPECT_FLOAT_EQ(w2, w1);
    EXPECT_FLOAT_EQ(h2, 2 * h1);
    EXPECT_GE(h1, 20);
    // A character no font has advances half the size.
    EXPECT_FLOAT_EQ(measure_text("\xEE\x80\x80", fonts, 20).first, 10);

    const RgbaPicture white = uniform_picture(200, 120, {255, 255, 255, 255});
    const RgbaPicture t = draw(white, {mark(K::Text{"Hi\nHi", {10, 10}, 20}, {0, 0, 0, 255})}, fonts);
    std::size_t top = 0, bottom = 0;
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 200; ++x)
            if (pixel_at(t, x, y)[0] < 128) (y < 10 + h1 ? top : bottom)++;
    EXPECT_GT(top, 30u);
    EXPECT_GT(bottom, 30u);
    EXPECT_NEAR(static_cast<double>(top), static_cast<double>(bottom), top * 0.1);

    // Yellow number: dark digits inside; blue callout: white text, box filled around it.
    const RgbaPicture n = draw(white, {mark(K::Number{{50, 50}, 12, 20}, {255, 214, 0, 255})}, fonts);
    bool dark = false;
    for (std::uint32_t x = 40; x < 60; ++x) dark |= pixel_at(n, x, 50) == Px{20, 20, 20, 255};
    EXPECT_TRUE(dark);
    EXPECT_EQ(pixel_at(n, 50, 36), (Px{255, 214, 0, 255}));
    const RgbaPicture c = draw(white, {mark(K::Callout{"Look", {20, 20}, {190, 110}, 16}, {0, 0, 255, 255})}, fonts);
    EXPECT_EQ(pixel_at(c, 22, 30), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel_at(c, 188, 108)[2], 255);  // the pointer reaches the tip
    EXPECT_GT(pixel_at(c, 188, 108)[3], 0);
    // A tip inside the box shows no pointer outside it.
    const RgbaPicture inside = draw(white, {mark(K::Callout{"Look", {20, 20}, {30, 30}, 16}, {0, 0, 255, 255})}, fonts);
    const auto [cw, ch] = measure_text("Look", fonts, 16);
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            if (x < 19 || y < 19 || x > 21 + cw + 16 || y > 21 + ch + 16) {
                ASSERT_EQ(pixel_at(inside, x, y), (Px{255, 255, 255, 255})) << x << "," << y;
            }
        }
    EXPECT_GT(changed(inside, white), 100u);
}

}  // namespace
}  // namespace quintavel::imaging
