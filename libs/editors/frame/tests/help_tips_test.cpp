// The editors' help panel: its steps, texts, scrolled part and close button.
#include "quintavel/editors/help_tips.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui_fixture.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// Plain function calls check the step counts, the texts and the scroll height; fixture tests then
// draw the panel in a headless window and click it. The operations table drives the checks that
// run over the editors, and entries without an editor are skipped. The panel is drawn once before
// a click, because its rectangle is known only after that frame.
TEST(EditorHelp, EveryEditorShowsItsOwnSteps) {
    std::size_t editors = 0;
    for (const engine::Operation& operation : engine::OPERATIONS) {
        const engine::EditorSpec* editor = operation.kind.editor();
        if (editor == nullptr) continue;
        ++editors;
        const std::size_t own = ui::editor_steps(UiLanguage::English, operation.id).size();
        EXPECT_GE(own, 2U) << operation.id;
        EXPECT_EQ(editor_help_step_count(editor->editor), own) << operation.id;
    }
    // A fixed total, so that a loop that skips its entries cannot pass unnoticed; adding or
    // removing an editor changes it.
    EXPECT_EQ(editors, 29U);
}

// The lookup is exact: a dotted id, a capital letter and an empty name each fall back to the 3
// general steps.
TEST(EditorHelp, OtherNamesShowTheGeneralSteps) {
    for (const char* tool : {"nosuch", "edit.crop", "Crop", ""}) EXPECT_EQ(editor_help_step_count(tool), 3U) << tool;
}

TEST(EditorHelp, HeadingAndCloseTextReadAsWritten) {
    EXPECT_EQ(help_steps_heading(UiLanguage::German), "So geht es");
    EXPECT_EQ(help_close_text(UiLanguage::Japanese), "わかりました");
    EXPECT_EQ(help_close_text(UiLanguage::English), "Got it");
}

// The scroll area gets the height less 140: 800 gives 660, 300 just meets the minimum of 160, and
// 0 would go negative without it.
TEST(EditorHelp, ScrollAreaKeepsAtLeast160Points) {
    EXPECT_FLOAT_EQ(help_scroll_height(800.0F), 660.0F);
    EXPECT_FLOAT_EQ(help_scroll_height(300.0F), 160.0F);
    EXPECT_FLOAT_EQ(help_scroll_height(0.0F), 160.0F);
}

class EditorHelpGui : public testing::GuiTest {};

TEST_F(EditorHelpGui, GotItAsksToCloseBelowAShortList) {
    // A low window: the list scrolls in its 160 points and the button stays below it.
    const ImVec2 window(480, 260);
    bool close = false;
    ImVec2 min, max;
    const auto draw = [&] {
        // The call stands before the || so that the panel is drawn in each frame; the flag keeps a
        // press reported in one of click_at's three frames.
        close = editor_help_overlay("crop", palette_, UiLanguage::English) || close;
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    frame(draw, window);
    EXPECT_FALSE(close);
    EXPECT_GE(max.x - min.x, HELP_PANEL_WIDTH);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_NEAR(max.y - min.y, 160.0F + 12.0F + 32.0F + 2 * spacing, 0.5F);
    // The button's middle: 16 points above the panel's bottom, near its left edge.
    click_at(ImVec2(min.x + 40.0F, max.y - 16.0F), draw, window);
    EXPECT_TRUE(close);
}

TEST_F(EditorHelpGui, EveryEditorsPanelDraws) {
    for (const engine::Operation& operation : engine::OPERATIONS) {
        const engine::EditorSpec* editor = operation.kind.editor();
        if (editor == nullptr) continue;
        for (UiLanguage language : {UiLanguage::English, UiLanguage::German, UiLanguage::Chinese}) {
            frame([&] { EXPECT_FALSE(editor_help_overlay(editor->editor, palette_, language)); });
        }
    }
}

}  // namespace
}  // namespace quintavel::editors
