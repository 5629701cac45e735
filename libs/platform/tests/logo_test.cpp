// The logo and its icons.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quintavel/platform/logo.hpp"

namespace quintavel::platform {
namespace {

TEST(LogoTest, TheLogoIsA256SquareWithTransparentCornersAndAnOpaqueMiddle) {
    const LogoPixels& logo = decode_logo();
    EXPECT_EQ(&logo, &decode_logo());
    ASSERT_EQ(logo.width, 256u);
    ASSERT_EQ(logo.height, 256u);
    ASSERT_EQ(logo.pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(logo.pixels[3], 0);                              // the corner
    EXPECT_EQ(logo.pixels[(128 * 256 + 128) * 4 + 3], 255);    // the hub
    EXPECT_EQ(logo.pixels[(128 * 256 + 128) * 4 + 0], 255);
    EXPECT_EQ(logo.pixels[(30 * 256 + 128) * 4 + 3], 255);     // the tile above the wheel
}

TEST(LogoTest, IconsAverageWithAlphaWeighting) {
    const LogoPixels& logo = decode_logo();
    // Full size: the logo itself, except that fully transparent pixels become 0, 0, 0, 0.
    const std::vector<std::uint8_t> same = logo_icon(256);
    std::vector<std::uint8_t> expected = logo.pixels;
    for (std::size_t i = 0; i < expected.size(); i += 4)
        if (expected[i + 3] == 0) expected[i] = expected[i + 1] = expected[i + 2] = 0;
    EXPECT_EQ(same, expected);

    // Double size: every source pixel over 2 x 2.
    const std::vector<std::uint8_t> big = logo_icon(512);
    for (std::size_t y : {0u, 100u, 255u})
        for (std::size_t x : {0u, 37u, 128u, 255u})
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint8_t v = expected[(y * 256 + x) * 4 + c];
                EXPECT_EQ(big[((2 * y) * 512 + 2 * x) * 4 + c], v);
                EXPECT_EQ(big[((2 * y + 1) * 512 + 2 * x + 1) * 4 + c], v);
            }

    // Sixteen: each pixel the alpha mean of a 16 x 16 block; the corner block is clear.
    const std::vector<std::uint8_t> small = logo_icon(16);
    ASSERT_EQ(small.size(), 16u * 16u * 4u);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[3], 0);
    std::uint64_t alpha = 0;
    for (std::size_t y = 112; y < 128; ++y)
        for (std::size_t x = 112; x < 128; ++x) alpha += logo.pixels[(y * 256 + x) * 4 + 3];
    EXPECT_EQ(small[(7 * 16 + 7) * 4 + 3], static_cast<std::uint8_t>((alpha + 128) / 256));
    EXPECT_TRUE(logo_icon(0).empty());
}

}  // namespace
}  // namespace quintavel::platform
