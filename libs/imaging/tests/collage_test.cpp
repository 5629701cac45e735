// Collage: the cells of every layout, cover and contain tiles, rounded corners and the background.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quintavel/imaging/collage.hpp"
#include "quintavel/picture_testing.hpp"

namespace quintavel::imaging {
namespace {

using quintavel::testing::pixel_at;
using quintavel::testing::Px;
using quintavel::testing::uniform_picture;

// The layout numbers are 0 for a grid, 1 for a row, 2 for a column and 3 for one featured cell
// with the rest stacked beside it. Background, corners and whole keep their defaults.
CollageSpec spec(std::uint32_t layout, std::uint32_t columns, std::uint32_t w, std::uint32_t h, std::uint32_t s) {
    CollageSpec c;
    c.layout = layout, c.columns = columns, c.width = w, c.height = h, c.spacing = s;
    return c;
}

TEST(CollageTest, CellsOfEachLayout) {
    using C = CollageCell;
    struct Case {
        const char* what;
        std::size_t n;
        CollageSpec spec;
        std::vector<C> cells;
    };
    // Spacing surrounds every cell. The grid's width is (1000 - 4 * 16) / 3 = 312 and its height
    // (700 - 3 * 16) / 2 = 326. In the row without room the size falls to 0 and is raised to 1
    // only afterwards, so the cells start at 40, 80 and 120, not 40, 81 and 122. Featured shares
    // out 900 - 90 = 810 as two thirds, 540, and one third, 270; the three small cells are (540 -
    // 60) / 3 = 160 high.
    const Case cases[] = {
        {"grid of 5 in 3 columns", 5, spec(0, 3, 1000, 700, 16),
         {{16, 16, 312, 326}, {344, 16, 312, 326}, {672, 16, 312, 326}, {16, 358, 312, 326}, {344, 358, 312, 326}}},
        {"row without room", 3, spec(1, 0, 100, 50, 40), {{40, 40, 1, 1}, {80, 40, 1, 1}, {120, 40, 1, 1}}},
        {"featured with 4", 4, spec(3, 0, 900, 600, 30),
         {{30, 30, 540, 540}, {600, 30, 270, 160}, {600, 220, 270, 160}, {600, 410, 270, 160}}},
        {"featured with 1", 1, spec(3, 0, 900, 600, 30), {{30, 30, 840, 540}}},
        {"column", 2, spec(2, 0, 100, 210, 10), {{10, 10, 80, 90}, {10, 110, 80, 90}}},
        {"columns 0 is one column", 2, spec(0, 0, 100, 210, 10), {{10, 10, 80, 90}, {10, 110, 80, 90}}},
        {"columns 10 with 3 is three", 3, spec(0, 10, 130, 50, 10), {{10, 10, 30, 30}, {50, 10, 30, 30}, {90, 10, 30, 30}}},
    };
    for (const Case& c : cases) EXPECT_EQ(collage_cells(c.n, c.spec), c.cells) << c.what;
}

TEST(CollageTest, CoverCutsTheMiddleAndContainCentresOnTheBackground) {
    // Left half red, right half blue, with a green middle band of 100 columns.
    RgbaPicture p = uniform_picture(400, 200, {255, 0, 0, 255});
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 150; x < 250; ++x) std::copy_n(Px{0, 255, 0, 255}.begin(), 4, &p.pixels[(y * 400 + x) * 4]);
    // Covering a 100 by 100 cell takes the middle 200 by 200 of the picture at half size. Source
    // columns 100 to 299 remain, so the green band lands on columns 25 to 74 and column 2 is still
    // red.
    CollageSpec cover = spec(0, 1, 100, 100, 0);
    cover.background = {255, 255, 255, 255};
    const RgbaPicture covered = make_collage(std::span(&p, 1), cover);
    EXPECT_EQ(pixel_at(covered, 50, 50), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(covered, 50, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(covered, 2, 50), (Px{255, 0, 0, 255}));

    // Shown whole, the picture shrinks to a quarter, 100 by 50, and fills rows 25 to 74. Row 24 is
    // the last row of background above it.
    CollageSpec contain = cover;
    contain.whole = true;
    const RgbaPicture contained = make_collage(std::span(&p, 1), contain);
    EXPECT_EQ(pixel_at(contained, 50, 10), (Px{255, 255, 255, 255}));  // 25 rows of background above
    EXPECT_EQ(pixel_at(contained, 50, 24), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(contained, 50, 50), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(contained, 50, 90), (Px{255, 255, 255, 255}));
}

TEST(CollageTest, CornersAreLimitedToHalfTheShorterSide) {
    const RgbaPicture p = uniform_picture(50, 50, {0, 0, 0, 255});
    CollageSpec round = spec(0, 1, 200, 100, 0);
    // Far more than fits: the cell is 200 by 100, so the radius becomes 50 and both short ends
    // turn into half circles.
    round.corners = 1000;
    const RgbaPicture c = make_collage(std::span(&p, 1), round);
    EXPECT_EQ(pixel_at(c, 0, 0), (Px{255, 255, 255, 255}));     // outside the round end
    EXPECT_LE(pixel_at(c, 0, 50)[0], 2);                        // the end's middle (radius 50)
    EXPECT_LE(pixel_at(c, 100, 0)[0], 2);                       // the straight top edge
    // The pixel's centre (10.5, 10.5) is 39.5 away from the arc's centre (50, 50) in both
    // directions, about 55.9 in all.
    EXPECT_EQ(pixel_at(c, 10, 10), (Px{255, 255, 255, 255}));   // still outside the radius-50 arc
}

TEST(CollageTest, BackgroundAndTransparency) {
    // No pictures and a size of 0 by 0 still give a canvas one pixel wide.
    EXPECT_EQ(make_collage({}, spec(0, 2, 0, 0, 4)).width, 1u);
    const RgbaPicture half = uniform_picture(10, 10, {0, 0, 0, 128});
    CollageSpec s = spec(0, 1, 20, 20, 5);
    s.background = {255, 255, 255, 255};
    const RgbaPicture c = make_collage(std::span(&half, 1), s);
    for (std::size_t i = 3; i < c.pixels.size(); i += 4) ASSERT_EQ(c.pixels[i], 255);
    // The cell is 10 by 10, the picture's own size. Black at alpha 128 leaves 127/255 of the
    // white, hence 127, and the result is opaque.
    EXPECT_EQ(pixel_at(c, 10, 10), (Px{127, 127, 127, 255}));
    EXPECT_EQ(pixel_at(c, 1, 1), (Px{255, 255, 255, 255}));
}

TEST(CollageTest, PicturesAskedForOneAtATimeGiveTheSameCollage) {
    std::vector<RgbaPicture> pictures;
    // Sizes and red values differ from picture to picture, so a swapped or repeated tile would
    // change the collage.
    for (std::uint8_t i = 0; i < 5; ++i) pictures.push_back(uniform_picture(30 + 7 * i, 20 + 3 * i, {i, 40, 200, 255}));
    const CollageSpec s = spec(0, 3, 300, 200, 8);
    std::vector<std::size_t> asked;
    auto made = make_collage(
        pictures.size(),
        [&](std::size_t i) -> std::optional<RgbaPicture> {
            // Recording the indexes shows that each picture is requested once and in order, and
            // that none is requested after a failure.
            asked.push_back(i);
            return pictures[i];
        },
        s);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, make_collage(pictures, s));
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // A picture that cannot be had ends it there.
    asked.clear();
    EXPECT_FALSE(make_collage(
        pictures.size(),
        [&](std::size_t i) -> std::optional<RgbaPicture> {
            asked.push_back(i);
            if (i == 2) return std::nullopt;
            return pictures[i];
        },
        s));
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace quintavel::imaging
