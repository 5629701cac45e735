// The social format tiles: which tiles a network shows, their shapes, the picture crop and clicks.
#include "quintavel/editors/social_tiles.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gui_fixture.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// Checks the format tiles of a network: the texts they show, the sizes derived from them, the crop
// of the picture, and clicks. The measured texts come first, and tile width and height are worked
// out from them. Tests that measure text use the GUI fixture and do so after or within a frame, as
// ImGui sets its current font when a frame starts; the shape and crop tests are plain arithmetic.
// The click tests draw and measure in the same lambda, so each click is aimed with the sizes of
// the tiles drawn last.
class SocialTiles : public testing::GuiTest {};

TEST_F(SocialTiles, NetworksShowTheirFormatsWithEqualHeights) {
    frame([] {});
    struct Case {
        std::uint8_t network;
        std::vector<std::size_t> rows;
    };
    for (const Case& c : {Case{0, {0, 1, 2}}, Case{1, {3}}, Case{2, {4, 5}}, Case{5, {10, 11}}, Case{6, {12}}}) {
        // A width of 600 points is ample, so no name is cut here. Rows are indexes into the table
        // of all formats, which is why network 2 yields 4 and 5 and does not start from 0.
        const auto texts = preset_tile_texts(c.network, UiLanguage::English, 600.0F);
        std::vector<std::size_t> rows;
        for (const TileText& text : texts) rows.push_back(text.row);
        EXPECT_EQ(rows, c.rows);
    }
    const auto instagram = preset_tile_texts(0, UiLanguage::English, 600.0F);
    EXPECT_EQ(instagram[1].name, "Portrait post");
    EXPECT_EQ(instagram[1].size, "1080×1350");
    const float height = preset_tile_height(instagram);
    // The height is the two text lines stacked, or the 22 points of the tallest shape if that is
    // more, plus 12 and rounded up. The first tile's texts are enough to predict the height shared
    // by the whole row.
    EXPECT_FLOAT_EQ(height, std::ceil(std::max(instagram[0].name_size.y + instagram[0].size_size.y, 22.0F) + 12.0F));
    // The wider of the two lines decides the width. The 54 points added here are the same 54 that
    // are subtracted when a name is cut to fit, so the two must change together.
    EXPECT_FLOAT_EQ(preset_tile_width(instagram[2]),
                    std::ceil(std::max(instagram[2].name_size.x, instagram[2].size_size.x) + 54.0F));
}

TEST_F(SocialTiles, LongNamesAreCutToOneLine) {
    frame([] {});
    // 60 points leave max(60 - 54, 40) = 40 points for the name.
    const auto texts = preset_tile_texts(0, UiLanguage::English, 60.0F);
    for (const TileText& text : texts) {
        EXPECT_TRUE(text.name.ends_with("…")) << text.name;
        // The size is that of the text after cutting, with the ellipsis included, so the name as
        // drawn fits in its 40 points.
        EXPECT_LE(text.name_size.x, 40.0F);
    }
    EXPECT_EQ(preset_tile_texts(3, UiLanguage::English, 600.0F)[1].name, "Cover");
}

TEST(SocialShapes, ShapesKeepTheFormatsProportions) {
    struct Case {
        std::uint32_t width, height;
        float shape_width, shape_height;
    };
    // Shapes fit a box of 30 x 22 points. When r = width / height is above 30 / 22 = 15 / 11, the
    // width is 30 and the height 30 / r, as in 30 / 4 = 7.5. Otherwise the height is 22 and the
    // width 22 r, as in 22 x 0.5625 = 12.375. At exactly 15:11 both limits are met.
    for (const Case c : {Case{1584, 396, 30.0F, 7.5F},     // LinkedIn cover, r = 4
                         Case{1080, 1920, 12.375F, 22.0F},  // Story / Reels, r = 0.5625
                         Case{1080, 1080, 22.0F, 22.0F},
                         Case{1500, 1100, 22.0F * 1500 / 1100, 22.0F},  // exactly 15:11 stays 22 high
                         Case{1280, 720, 30.0F, 30.0F * 720 / 1280}}) {
        const ImVec2 shape = social_shape_size(c.width, c.height);
        EXPECT_FLOAT_EQ(shape.x, c.shape_width) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(shape.y, c.shape_height) << c.width << "x" << c.height;
    }
}

TEST(SocialShapes, PicturesAreCroppedAboutTheirCentre) {
    // A square format on a 400 x 300 picture uses the middle three quarters of its width.
    const UvRect square = social_picture_crop(1080, 1080, 400, 300);
    // The visible share of the width is 300 / 400 = 0.75, and the rest is split evenly: (1 - 0.75)
    // / 2 = 0.125 on either side.
    EXPECT_FLOAT_EQ(square.min.x, 0.125F);
    EXPECT_FLOAT_EQ(square.max.x, 0.875F);
    EXPECT_FLOAT_EQ(square.min.y, 0.0F);
    EXPECT_FLOAT_EQ(square.max.y, 1.0F);
    // A wide banner on the same picture uses its full width and the middle of its height.
    const UvRect banner = social_picture_crop(1500, 500, 400, 300);
    EXPECT_FLOAT_EQ(banner.min.x, 0.0F);
    EXPECT_FLOAT_EQ(banner.max.x, 1.0F);
    // The banner's ratio is 3 and the picture's 4 / 3, so 4 / 9 of the height is visible, from
    // about 0.278 to 0.722.
    EXPECT_FLOAT_EQ(banner.min.y, (1.0F - (400.0F / 300.0F) / 3.0F) / 2.0F);
    EXPECT_FLOAT_EQ(banner.max.y, (1.0F + (400.0F / 300.0F) / 3.0F) / 2.0F);
}

TEST_F(SocialTiles, ClickingATilePicksItsRowEvenWhenPicked) {
    std::optional<std::size_t> picked;
    ImVec2 start;
    float width = 0, height = 0, second_width = 0;
    const auto draw = [&] {
        start = ImGui::GetCursorScreenPos();
        // Row 4 is passed as the format already chosen. A click on it must still be reported, so
        // that choosing the same format again has an effect.
        preset_tiles(2, palette_, UiLanguage::English, std::size_t{4}, std::nullopt, picked);
        const auto texts = preset_tile_texts(2, UiLanguage::English, ImGui::GetContentRegionAvail().x);
        width = preset_tile_width(texts[0]);
        second_width = preset_tile_width(texts[1]);
        height = preset_tile_height(texts);
    };
    frame(draw);
    EXPECT_FALSE(picked.has_value());
    click_at(ImVec2(start.x + width / 2, start.y + height / 2), draw);
    EXPECT_EQ(picked, std::optional<std::size_t>(4));
    // The second tile sits 8 points to the right of the first.
    click_at(ImVec2(start.x + width + 8.0F + second_width / 2, start.y + height / 2), draw);
    EXPECT_EQ(picked, std::optional<std::size_t>(5));
    // A click in the gap picks nothing.
    click_at(ImVec2(start.x + width + 4.0F, start.y + height / 2), draw);
    // The click before left 5 in `picked`. Finding it empty shows that drawing the tiles without a
    // hit clears the result, so an old pick is not taken for a new one.
    EXPECT_FALSE(picked.has_value());
}

TEST_F(SocialTiles, TilesWrapWhenTheRowIsFull) {
    std::optional<std::size_t> picked;
    ImVec2 start;
    float height = 0;
    float first_width = 0;
    const auto draw = [&] {
        // The first frame uses 200 points because no tile has been measured yet. After that the
        // row is 20 points wider than the first tile: once the gap of 8 is taken off, 12 points
        // remain, too few for a second tile.
        ImGui::BeginChild("narrow", ImVec2(first_width > 0 ? first_width + 20.0F : 200.0F, 400.0F));
        start = ImGui::GetCursorScreenPos();
        preset_tiles(0, palette_, UiLanguage::English, std::nullopt, std::nullopt, picked);
        const auto texts = preset_tile_texts(0, UiLanguage::English, ImGui::GetContentRegionAvail().x);
        first_width = preset_tile_width(texts[0]);
        height = preset_tile_height(texts);
        ImGui::EndChild();
    };
    frame(draw);
    // The second frame is needed because the first only measures. It lays the tiles out at the
    // narrow width, so `start` and `height` are right before the click is aimed.
    frame(draw);
    // Under the first tile, 8 points lower, is the second one.
    click_at(ImVec2(start.x + 10.0F, start.y + height + 8.0F + height / 2), draw);
    EXPECT_EQ(picked, std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace quintavel::editors
