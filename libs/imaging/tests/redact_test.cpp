// Redaction of picture areas: blur cell sizes, clipping, outlines and fills.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "quintavel/imaging/redact.hpp"

namespace quintavel::imaging {
namespace {

using Px = std::array<std::uint8_t, 4>;

RgbaPicture uniform(std::uint32_t w, std::uint32_t h, Px c) {
    RgbaPicture p{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), c.begin(), c.end());
    return p;
}

// A picture whose every pixel differs from its neighbours.
RgbaPicture pattern(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                                             static_cast<std::uint8_t>((x * y) & 0xFF), 255});
    return p;
}

Px at(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.pixels.data() + 4 * (std::size_t{y} * p.width + x);
    return {q[0], q[1], q[2], q[3]};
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
    RgbaPicture flat = uniform(40, 30, {90, 120, 200, 255});
    const RgbaPicture before = flat;
    apply_redact_effect(flat, {0, 0, 40, 30}, BLUR);
    EXPECT_EQ(flat, before);

    RgbaPicture detailed = pattern(100, 100);
    apply_redact_effect(detailed, {10, 10, 80, 80}, BLUR);
    // Inside one 8-pixel cell the values change only smoothly; outside the box nothing changed.
    int jumps = 0;
    for (std::uint32_t x = 11; x < 89; ++x) jumps += std::abs(int(at(detailed, x, 50)[0]) - int(at(detailed, x + 1, 50)[0])) > 40;
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(at(detailed, 5, 5), at(pattern(100, 100), 5, 5));
    EXPECT_EQ(at(detailed, 95, 95), at(pattern(100, 100), 95, 95));
}

TEST(RedactTest, FillReplacesAllFourBytesAndClipsAtTheEdges) {
    RgbaPicture clear = uniform(20, 20, {10, 20, 30, 0});
    apply_redact_effect(clear, {15, 15, 100, 100}, BLACK);
    EXPECT_EQ(at(clear, 19, 19), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(clear, 14, 19), (Px{10, 20, 30, 0}));

    RgbaPicture untouched = uniform(20, 20, {1, 2, 3, 255});
    const RgbaPicture before = untouched;
    apply_redact_effect(untouched, {20, 0, 5, 5}, BLACK);  // x at the width
    redact_region(untouched, {0, 25, 5, 5}, RegionOutline{RegionOutline::Ellipse{}}, BLACK);
    redact_region(untouched, {0, 0, 0, 5}, RegionOutline{}, BLACK);
    EXPECT_EQ(untouched, before);
}

TEST(RedactTest, EllipseKeepsTheShapeOfTheWholeBox) {
    // The box runs 40 pixels past the right edge: only the left half of its ellipse is inside.
    RgbaPicture p = uniform(60, 40, {255, 255, 255, 255});
    redact_region(p, {20, 0, 80, 40}, RegionOutline{RegionOutline::Ellipse{}}, BLACK);
    EXPECT_EQ(at(p, 59, 20), (Px{0, 0, 0, 255}));   // near the middle of the full ellipse
    EXPECT_EQ(at(p, 22, 20), (Px{0, 0, 0, 255}));   // its left end
    EXPECT_EQ(at(p, 21, 1), (Px{255, 255, 255, 255}));  // a corner of the box, outside the ellipse
    EXPECT_EQ(at(p, 10, 20), (Px{255, 255, 255, 255}));
}

TEST(RedactTest, FreeOutlineUsesTheEvenOddRule) {
    RgbaPicture p = uniform(100, 100, {255, 255, 255, 255});
    const RegionOutline triangle{RegionOutline::Free{{{0, 0}, {1, 0}, {0, 1}}}};
    redact_region(p, {0, 0, 100, 100}, triangle, BLACK);
    EXPECT_EQ(at(p, 10, 10), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(p, 90, 90), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 60, 30), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(p, 30, 80), (Px{255, 255, 255, 255}));

    RgbaPicture q = uniform(10, 10, {255, 255, 255, 255});
    const RgbaPicture before = q;
    redact_region(q, {0, 0, 10, 10}, RegionOutline{RegionOutline::Free{{{0, 0}, {1, 1}}}}, BLACK);
    EXPECT_EQ(q, before);
}

}  // namespace
}  // namespace quintavel::imaging
