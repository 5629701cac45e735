// The Appearance page's cards driven with the mouse: theme tiles, accent swatches and the
// "System default" chip.
#include "quintavel/settings_window/appearance.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "headless_gui.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {
namespace {

// Renders the theme and accent cards in a headless ImGui window, plays mouse clicks at computed
// points and checks the theme or accent string each card writes through its reference. The click
// helper redraws the card on every frame, because ImGui handles input while a widget is drawn. The
// palette comes from a lookup that answers Failed, so no desktop value read through it reaches the
// colours. One test reads the window's draw list instead of clicking, and the preset lookup is
// tested without any GUI.
class AppearanceCards : public ::testing::Test {
protected:
    void SetUp() override {
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    // Moves to the point (relative to the card's first cursor position), presses and releases.
    void click(ImVec2 offset, const std::function<void()>& card) {
        ImGuiIO& io = ImGui::GetIO();
        // The first pass only finds where the card starts. The mouse is moved after it, so the
        // second pass hovers, the third presses and the fourth releases over the same spot.
        for (bool down : {false, false, true, false}) {
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 400));
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            card();
            ImGui::End();
            ImGui::Render();
            // Set after Render, so the new position counts from the next NewFrame; the button
            // state above counts in the frame it is set for.
            io.MousePos = ImVec2(start.x + offset.x, start.y + offset.y);
        }
    }

    // The top of the row after the card's leading space.
    static float row_top(float leading) { return leading + ImGui::GetStyle().ItemSpacing.y; }

    // Built before SetUp runs, so an ImGui context exists for row_top and for each frame. The
    // display size matches the window that click opens.
    testing::HeadlessGui gui_{700, 400};
    ui::Palette palette_;
};

TEST(AccentPresets, SelectionComparesColours) {
    struct Case {
        std::string_view accent;
        std::optional<std::size_t> preset;
    };
    // Letter case is ignored but the leading # is required: "#FFB400" gives preset 0, while
    // "ffb400" gives none, as do "system", an unlisted colour and the empty string.
    for (const auto& c : {Case{"#ffb400", 0}, Case{"#FFB400", 0}, Case{"#3b82f6", 5}, Case{"#EC4899", 7},
                          Case{"system", std::nullopt}, Case{"#123456", std::nullopt}, Case{"ffb400", std::nullopt},
                          Case{"", std::nullopt}}) {
        EXPECT_EQ(selected_accent_preset(c.accent), c.preset) << c.accent;
    }
}

TEST_F(AppearanceCards, SwatchesWriteUpperCaseColoursAndTheChipWritesSystem) {
    struct Case {
        std::string before;
        int swatch;  // -1: the chip
        std::string after;
    };
    // 18 below the row's top is the middle of a swatch 36 high.
    const float top = row_top(8.0F) + 18.0F;
    // The starting accent need not be a valid colour, and one in lower case is replaced by the
    // preset's upper-case spelling.
    for (const auto& c : {Case{"#ffb400", 0, "#FFB400"}, Case{"system", 5, "#3B82F6"}, Case{"#3b82f6", 0, "#FFB400"},
                          Case{"#FFB400", -1, "system"}, Case{"not a colour", 7, "#EC4899"}}) {
        std::string accent = c.before;
        // Swatches are 36 wide with gaps of 2, so swatch 5 has its centre at 18 + 5 * 38 = 208.
        // The chip follows all eight: 288 + 14 for the swatches and gaps, 12 of space, then 20
        // into the chip, giving 334.
        const float x = c.swatch >= 0 ? 18.0F + static_cast<float>(c.swatch) * 38.0F : 8 * 36.0F + 7 * 2.0F + 12.0F + 20.0F;
        click(ImVec2(x, top), [&] { accent_card(palette_, UiLanguage::English, accent); });
        EXPECT_EQ(accent, c.after) << c.before;
    }
}

TEST_F(AppearanceCards, ThemeTileClickSetsTheTheme) {
    const float middle = row_top(12.0F) + 56.0F;
    desktop::Theme theme = desktop::Theme::System;
    // Tiles are 132 wide and 12 apart, so the third begins at 288 and its middle is 354. The next
    // clicks land at 154, in the second tile, and at 60, in the first. The theme carries over
    // between clicks, so each one has to change it.
    click(ImVec2(2 * (132.0F + 12.0F) + 66.0F, middle), [&] { theme_card(palette_, UiLanguage::English, theme); });
    EXPECT_EQ(theme, desktop::Theme::Dark);
    click(ImVec2(132.0F + 12.0F + 10.0F, middle), [&] { theme_card(palette_, UiLanguage::English, theme); });
    EXPECT_EQ(theme, desktop::Theme::Light);
    click(ImVec2(60.0F, middle), [&] { theme_card(palette_, UiLanguage::English, theme); });
    EXPECT_EQ(theme, desktop::Theme::System);
}

TEST_F(AppearanceCards, SystemPictureIsLightOnTheLeftAndDarkOnTheRight) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const int commands_before = painter->CmdBuffer.Size;
    desktop::Theme theme = desktop::Theme::Dark;
    theme_card(palette_, UiLanguage::English, theme);
    // The window colours the System tile fills its two halves with, each in its own clip rectangle.
    std::vector<std::pair<ImVec4, ImU32>> fills;
    // Starts at the last command that existed before the card, since ImGui may append the card's
    // first shapes to it rather than open a new one.
    for (int i = commands_before > 0 ? commands_before - 1 : 0; i < painter->CmdBuffer.Size; ++i) {
        const ImDrawCmd& command = painter->CmdBuffer[i];
        // An empty command has no index of its own to read, so its offset may point past the end
        // of the index buffer.
        if (command.ElemCount == 0) continue;
        const ImU32 colour = painter->VtxBuffer[painter->IdxBuffer[static_cast<int>(command.IdxOffset)]].col;
        fills.emplace_back(command.ClipRect, colour);
    }
    ImGui::End();
    ImGui::Render();
    const ImU32 light = ui::to_imgui(ui::Color::rgb(0xF6, 0xF6, 0xF8));
    const ImU32 dark = ui::to_imgui(ui::Color::rgb(0x1E, 0x1E, 0x22));
    ASSERT_GE(fills.size(), 2U);
    // Tile one: a clip rectangle 66 points wide with the light window, then the right half dark.
    auto half = [&](ImU32 colour) {
        // 66 is half of a 132-wide tile, which tells a half picture from a fill clipped to another
        // width. With no match the result is -1, which the assertions below reject.
        for (const auto& [clip, first] : fills)
            if (first == colour && clip.z - clip.x == 66.0F) return clip;
        return ImVec4(-1, -1, -1, -1);
    };
    const ImVec4 left = half(light);
    const ImVec4 right = half(dark);
    ASSERT_GE(left.x, 0.0F);
    ASSERT_GE(right.x, 0.0F);
    // The halves must meet exactly, with neither a gap nor an overlap.
    EXPECT_FLOAT_EQ(left.z, right.x);
}

}  // namespace
}  // namespace quintavel::settings_window
