// The social network chips: the first format of each network, the Instagram gradient, the
// network colours, the marks, and a click on a chip.
#include "quintavel/editors/social_presets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "gui_fixture.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// Checks the tables and functions behind the social network chips, then clicks a chip in a drawn
// frame. Networks and formats are known by index: a network's index leads to its name, colour,
// mark and first format, and that format is in turn an index into SOCIAL_FORMATS. Gradient,
// colours and marks are computed without a GUI, so only the click test needs the fixture. Its body
// runs once per frame and writes the chosen network, the picked format and the measured positions
// into the test's own variables.
TEST(SocialNetworks, FirstFormatOfEachNetwork) {
    struct Case {
        std::size_t network;
        std::size_t format;
        std::uint32_t width, height;
    };
    for (const Case c : {Case{0, 0, 1080, 1080}, Case{1, 3, 1080, 1920}, Case{2, 4, 1280, 720}, Case{3, 6, 1200, 630},
                         Case{4, 8, 1600, 900}, Case{5, 10, 1200, 627}, Case{6, 12, 1000, 1500}}) {
        const auto first = first_social_format(c.network);
        ASSERT_TRUE(first) << c.network;
        EXPECT_EQ(*first, c.format) << SOCIAL_NETWORKS[c.network].name;
        EXPECT_EQ(SOCIAL_FORMATS[*first].width, c.width);
        EXPECT_EQ(SOCIAL_FORMATS[*first].height, c.height);
    }
    EXPECT_FALSE(first_social_format(7));
}

TEST(SocialNetworks, GradientRunsFromBottomLeftToTopRight) {
    const ImVec2 min(10, 20);
    const ImVec2 max(40, 50);
    struct Case {
        ImVec2 point;
        ui::Color colour;
    };
    // Position along the gradient is the mean of the horizontal and the upward fraction of the
    // box, t = ((x - 10) / 30 + (50 - y) / 30) / 2. For (10, 42.5) that is (0 + 0.25) / 2 = 0.125.
    // With stops a quarter apart this is halfway to the second one. For (0, 60) both fractions are
    // negative, so t is held at 0.
    for (const Case& c : {
             Case{ImVec2(10, 50), ui::Color::rgb(0xFE, 0xDA, 0x75)},  // bottom-left: t = 0
             Case{ImVec2(40, 20), ui::Color::rgb(0x4F, 0x5B, 0xD5)},  // top-right: t = 1
             Case{ImVec2(25, 35), ui::Color::rgb(0xD6, 0x29, 0x76)},  // centre: t = 0.5, the middle stop
             Case{ImVec2(0, 60), ui::Color::rgb(0xFE, 0xDA, 0x75)},   // beyond the corner: clamped to 0
             Case{ImVec2(60, 0), ui::Color::rgb(0x4F, 0x5B, 0xD5)},   // clamped to 1
             // t = 0.125: s = 0.5, halfway between the first two stops.
             Case{ImVec2(10, 42.5F), ui::lerp_color(INSTAGRAM_GRADIENT[0], INSTAGRAM_GRADIENT[1], 0.5F)},
         }) {
        EXPECT_EQ(social_gradient_colour(min, max, c.point, INSTAGRAM_GRADIENT), c.colour)
            << c.point.x << ", " << c.point.y;
    }
    // The last gradient case takes its expected value from `lerp_color` itself, so it would not
    // notice a wrong blend. Fixed numbers close that gap: for red, (254 + 250) / 2 = 252, which is
    // 0xFC.
    const ui::Color half = ui::lerp_color(INSTAGRAM_GRADIENT[0], INSTAGRAM_GRADIENT[1], 0.5F);
    EXPECT_EQ(half, ui::Color::rgb(0xFC, 0xAC, 0x4A)) << "(0xFE + 0xFA) / 2 and so on, rounded half away from zero";
}

TEST(SocialNetworks, NetworksWithoutBrandColourAreNearBlack) {
    ui::Palette light;
    light.text = ui::Color::rgb(0x1D, 0x1D, 0x1F);
    // Dark is a copy of light with only the flag changed, text colour included. A different answer
    // for the near-black networks can then come from the flag alone.
    ui::Palette dark = light;
    dark.dark = true;
    EXPECT_EQ(social_network_colour(1, light), ui::Color::rgb(0x1D, 0x1D, 0x1F));
    EXPECT_EQ(social_network_colour(4, dark), ui::Color::rgb(0x14, 0x14, 0x14));
    // Networks with a brand colour do not give way to the near-black: network 2 is still red in
    // the dark palette.
    EXPECT_EQ(social_network_colour(2, dark), ui::Color::rgb(0xFF, 0x00, 0x00));
    EXPECT_EQ(social_network_colour(0, light), ui::Color::rgb(0xE4, 0x40, 0x5F));
}

TEST(SocialNetworks, MarksAreDistinctWhiteShapes) {
    std::vector<codec::RgbaPicture> marks;
    for (std::size_t network = 0; network < SOCIAL_NETWORK_COUNT; ++network) {
        const codec::RgbaPicture mark = social_mark_picture(network);
        ASSERT_EQ(mark.width, 64u);
        ASSERT_EQ(mark.height, 64u);
        std::size_t opaque = 0;
        std::size_t clear = 0;
        // Steps pixel by pixel through RGBA bytes, with alpha at offset 3. Partly covered edge
        // pixels count as neither opaque nor clear, so the two counts need not add up to the 64 x
        // 64 = 4096 pixels.
        for (std::size_t i = 0; i < mark.pixels.size(); i += 4) {
            EXPECT_EQ(mark.pixels[i], 255);
            if (mark.pixels[i + 3] == 255) ++opaque;
            if (mark.pixels[i + 3] == 0) ++clear;
        }
        EXPECT_GT(opaque, 200u) << "network " << network << " draws a shape";
        EXPECT_GT(clear, 1000u) << "network " << network << " leaves room around it";
        // Compares with the marks made so far, before the new one joins them. Each pair is thus
        // compared once, and no mark is compared with itself.
        for (const codec::RgbaPicture& other : marks) EXPECT_NE(mark, other) << "network " << network;
        marks.push_back(mark);
    }
    // An index past the last network gives an empty picture, so callers can tell by the width that
    // there is nothing to show.
    EXPECT_EQ(social_mark_picture(7).width, 0u);
}

class SocialPresets : public testing::GuiTest {};

// Clicking a network chip picks its first format in that very frame and opens its format tiles.
TEST_F(SocialPresets, NetworkClickPicksTheFirstFormatAtOnce) {
    FakeTextureStore store;
    std::optional<std::size_t> network;
    std::optional<std::size_t> picked;
    ImVec2 row_origin;
    float height_closed = 0;
    // Runs for each frame. The origin has to be read before the chips are drawn, because drawing
    // moves the cursor.
    auto body = [&] {
        row_origin = ImGui::GetCursorScreenPos();
        const float top = ImGui::GetCursorPosY();
        // Stores a format only when one is returned. A later frame without a click returns none
        // and must not wipe out the earlier pick.
        if (auto format = social_presets(&store, palette_, UiLanguage::English, network, std::nullopt, std::nullopt))
            picked = format;
        // Measured only while no network is open, so the value stays that of the bare row after
        // the tiles have appeared.
        if (!network) height_closed = ImGui::GetCursorPosY() - top;
    };
    frame(body);
    EXPECT_FALSE(network);
    EXPECT_LT(height_closed, 60.0F) << "only the row of chips";
    EXPECT_EQ(store.entries.size(), SOCIAL_NETWORK_COUNT) << "every chip shows its mark";
    ASSERT_TRUE(store.entries.contains("social-mark-2"));
    EXPECT_EQ(store.entries.at("social-mark-2").width, 64u);

    // Chips are 30 points wide with 8 between them; YouTube is the third.
    const ImVec2 youtube(row_origin.x + 2 * 38 + 15, row_origin.y + 3 + 15);
    click_at(youtube, body);
    ASSERT_TRUE(network);
    EXPECT_EQ(*network, 2u);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, 4u);
    EXPECT_EQ(SOCIAL_FORMATS[*picked].width, 1280u);
    EXPECT_EQ(SOCIAL_FORMATS[*picked].height, 720u);
}

}  // namespace
}  // namespace quintavel::editors
