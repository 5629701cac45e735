// Redaction of picture areas: blur cell sizes, clipping, outlines and fills.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "quintavel/imaging/redact.hpp"
#include "quintavel/picture_testing.hpp"

namespace quintavel::imaging {
namespace {

using quintavel::testing::pixel_at;
using quintavel::testing::Px;
using quintavel::testing::uniform_picture;

// A picture whose every pixel differs from its neighbours.
RgbaPicture pattern(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                                             static_cast<std::uint8_t>((x * y) & 0xFF), 255});
    return p;
}

const RedactEffect BLACK{0, {0, 0, 0, 255}};
const RedactEffect BLUR{1, {0, 0, 0, 0}};

TEST(RedactTest, BlurCellSizeFollowsTheLongerSide) {
    struct Case {
        std::uint32_t w, h, cell;
    };
    for (const Case c : {Case{30, 20, 4}, Case{800, 300, 64}, Case{400, 100, 40}, Case{49, 3, 4}, Case{50, 1, 5},
                         Case{5000, 10, 64}}) {
        EXPECT_EQ(redact_cell_size(c.w, c.h), c.cell) << c.w << "x" << c.h;
    }
}

TEST(RedactTest, BlurKeepsUniformAreasAndDestroysDetail) {
    RgbaPicture flat = uniform_picture(40, 30, {90, 120, 200, 255});
    const RgbaPicture before = flat;
    apply_redact_effect(flat, {0, 0, 40, 30}, BLUR);
    EXPECT_EQ(flat, before);

    RgbaPicture detailed = pattern(100, 100);
    apply_redact_effect(detailed, {10, 10, 80, 80}, BLUR);
    // Inside one 8-pixel cell the values change only smoothly; outside the box nothing changed.
    int jumps = 0;
    for (std::uint32_t x = 11; x < 89; ++x) jumps += std::abs(int(pixel_at(detailed, x, 50)[0]) - int(pixel_at(detailed, x + 1, 50)[0])) > 40;
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(pixel_at(detailed, 5, 5), pixel_at(pattern(100, 100), 5, 5));
    EXPECT_EQ(pixel_at(detailed, 95, 95), pixel_at(pattern(100, 100), 95, 95));
}

TEST(RedactTest, FillReplacesAllFourBytesAndClipsAtTheEdges) {
    RgbaPicture clear = uniform_picture(20, 20, {10, 20, 30, 0});
    apply_redact_effect(clear, {15, 15, 100, 100}, BLACK);
    EXPECT_EQ(pixel_at(clear, 19, 19), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(clear, 14, 19), (Px{10, 20, 30, 0}));

    RgbaPicture untouched = uniform_picture(20, 20, {1, 2, 3, 255});
    const RgbaPicture before = untouched;
    apply_redact_effect(untouched, {20, 0, 5, 5}, BLACK);  // x at the width
    redact_region(untouched, {0, 25, 5, 5}, RegionOutline{RegionOutline::Ellipse{}}, BLACK);
    redact_region(untouched, {0, 0, 0, 5}, RegionOutline{}, BLACK);
    EXPECT_EQ(untouched, before);
}

TEST(RedactTest, EllipseKeepsTheShapeOfTheWholeBox) {
    // The box runs 40 pixels past the right edge: only the left half of its ellipse is inside.
    RgbaPicture p = uniform_picture(60, 40, {255, 255, 255, 255});
    redact_region(p, {20, 0, 80, 40}, RegionOutline{RegionOutline::Ellipse{}}, BLACK);
    EXPECT_EQ(pixel_at(p, 59, 20), (Px{0, 0, 0, 255}));   // near the middle of the full ellipse
    EXPECT_EQ(pixel_at(p, 22, 20), (Px{0, 0, 0, 255}));   // its left end
    EXPECT_EQ(pixel_at(p, 21, 1), (Px{255, 255, 255, 255}));  // a corner of the box, outside the ellipse
    EXPECT_EQ(pixel_at(p, 10, 20), (Px{255, 255, 255, 255}));
}

TEST(RedactTest, FreeOutlineUsesTheEvenOddRule) {
    RgbaPicture p = uniform_picture(100, 100, {255, 255, 255, 255});
    const RegionOutline triangle{RegionOutline::Free{{{0, 0}, {1, 0}, {0, 1}}}};
    redact_region(p, {0, 0, 100, 100}, triangle, BLACK);
    EXPECT_EQ(pixel_at(p, 10, 10), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(p, 90, 90), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(p, 60, 30), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(p, 30, 80), (Px{255, 255, 255, 255}));

    RgbaPicture q = uniform_picture(10, 10, {255, 255, 255, 255});
    const RgbaPicture before = q;
    redact_region(q, {0, 0, 10, 10}, RegionOutline{RegionOutline::Free{{{0, 0}, {1, 1}}}}, BLACK);
    EXPECT_EQ(q, before);
}

}  // namespace
}  // namespace quintavel::imaging
