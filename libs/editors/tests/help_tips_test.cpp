// The editors' help panel: the tables of features and steps, and the panel's close button.
#include "quintavel/editors/help_tips.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>

#include "gui_fixture.hpp"
#include "quintavel/engine/catalogue.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// The table lists only editors whose step count isn't four; a name missing from it is expected to
// have four. An editor added with another count needs an entry here, and the total at the end must
// change with it.
TEST(EditorHelp, EveryEditorHasItsStepsAndTwoFeatures) {
    const std::map<std::string, std::size_t> steps = {
        {"resize", 2}, {"resize_video", 2}, {"mute", 2}, {"subtitles", 2}, {"fade", 2}, {"bitrate", 2},
        {"redact_pdf", 2}, {"split", 3}, {"frames", 3}, {"join", 3}, {"merge_pdf", 3},
    };
    std::size_t editors = 0;
    for (const engine::Operation& operation : engine::OPERATIONS) {
        const engine::EditorSpec* editor = operation.kind.editor();
        // Operations without an editor have no help to check and aren't counted.
        if (editor == nullptr) continue;
        ++editors;
        const std::string name(editor->editor);
        const auto found = steps.find(name);
        const std::size_t expected = found == steps.end() ? 4 : found->second;
        EXPECT_EQ(editor_help_step_count(name), expected) << name;
        // Languages are walked by index so that a newly added one is covered without editing the
        // test. The count is compared per language, which catches a translation with a step
        // missing.
        for (std::size_t l = 0; l < desktop::UI_LANGUAGE_COUNT; ++l) {
            const auto language = static_cast<UiLanguage>(l);
            EXPECT_EQ(editor_steps(language, operation.id).size(), expected) << operation.id << " " << l;
            const auto features = editor_features(language, operation.id);
            // This check is fatal because the two lines after it index into the list.
            ASSERT_EQ(features.size(), 2U) << operation.id << " " << l;
            EXPECT_FALSE(features[0].empty());
            EXPECT_FALSE(features[1].empty());
        }
    }
    // A fixed total makes sure the loop really met the editors; without it an empty operation
    // table would pass.
    EXPECT_EQ(editors, 29U);
}

// Tips are found by the full operation id, case included: "edit.Crop" and a bare "crop" both miss,
// though "edit.crop" has tips.
TEST(EditorHelp, OtherIdsHaveNoTipsAndShowTheGeneralSteps) {
    for (const char* id : {"tool.rotate", "act.zip", "edit.Crop", "crop", ""}) {
        EXPECT_TRUE(editor_features(UiLanguage::English, id).empty()) << id;
        EXPECT_TRUE(editor_steps(UiLanguage::English, id).empty()) << id;
    }
    // The step count takes an editor's name, not an operation id, and answers 3 for a name it
    // doesn't know, even though the step lists above come back empty.
    EXPECT_EQ(editor_help_step_count("nosuch"), 3U);
}

// Pins a few exact texts, so a shifted row or a mixed-up language column in the tables shows as a
// wrong string even where the counts still agree.
TEST(EditorHelp, CropTipsReadAsWritten) {
    const auto features = editor_features(UiLanguage::English, "edit.crop");
    ASSERT_EQ(features.size(), 2U);
    EXPECT_EQ(features[0], "Exact pixels, preset and custom ratios");
    EXPECT_EQ(features[1], "Turn and flip while cropping");
    const auto steps = editor_steps(UiLanguage::English, "edit.crop");
    ASSERT_EQ(steps.size(), 4U);
    EXPECT_EQ(steps[3], "Press Apply: the cropped copy appears next to the original.");
    // Each language shows its own items.
    EXPECT_EQ(editor_features(UiLanguage::German, "edit.crop")[1], "Drehen und Spiegeln beim Zuschneiden");
    EXPECT_EQ(editor_steps(UiLanguage::French, "edit.resize").back(),
              "Appuyez sur Appliquer : la copie apparaît à côté de l’original.");
    EXPECT_EQ(editor_features(UiLanguage::Turkish, "edit.crop")[1], "Kırparken döndürme ve çevirme");
    EXPECT_EQ(help_steps_heading(UiLanguage::German), "So geht es");
    EXPECT_EQ(help_close_text(UiLanguage::Japanese), "わかりました");
    EXPECT_EQ(help_close_text(UiLanguage::English), "Got it");
}

TEST(EditorHelp, ScrollAreaKeepsAtLeast160Points) {
    // The scroll area is the given height less 140, with a floor of 160: 800 leaves 660, 300 lands
    // exactly on the floor, and 0 is raised to it.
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
        // The overlay is called first so that it is drawn on every frame; with the operands
        // swapped, a true flag would skip the call. The "or" keeps an earlier true, since a click
        // may take several frames.
        close = editor_help_overlay("crop", palette_, UiLanguage::English) || close;
        // Reads the rectangle of the last item submitted, so this must follow the overlay call
        // directly.
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    frame(draw, window);
    EXPECT_FALSE(close);
    EXPECT_GE(max.x - min.x, HELP_PANEL_WIDTH);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The list's 160, a further 12 and the button's 32 make 204, and two item spacings come on
    // top.
    EXPECT_NEAR(max.y - min.y, 160.0F + 12.0F + 32.0F + 2 * spacing, 0.5F);
    // The button's middle: 16 points above the panel's bottom, near its left edge.
    click_at(ImVec2(min.x + 40.0F, max.y - 16.0F), draw, window);
    EXPECT_TRUE(close);
}

// The overlay takes the editor's name, where the tip tables take the operation id. No click is
// sent, so it must never ask to close; three languages are drawn here, while the table test covers
// the rest.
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
