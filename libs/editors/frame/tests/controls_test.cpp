// The editors' chip rows and slider grid rows: their texts and what a click changes.
#include "quintavel/editors/controls.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui_fixture.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// One size value with the text expected from each label function: `video` for video_size_label,
// `image` for image_size_label.
struct LabelCase {
    UiLanguage language;
    std::uint32_t value;
    std::string video;
    std::string image;
};

// The two functions agree on 0 and part at 1: the image label reads 1 as half size, while the
// video label treats it as a plain number and gives "1p". From 2 upwards both print the number
// with their own unit.
TEST(EditorControls, SizeChoiceTextsNameEachValue) {
    const std::vector<LabelCase> cases = {
        {UiLanguage::English, 0, "Keep original dimensions", "Keep original dimensions"},
        {UiLanguage::English, 1, "1p", "Half size"},
        {UiLanguage::English, 2, "2p", "2 px"},  // only 0 and 1 have words
        {UiLanguage::English, 720, "720p", "720 px"},
        {UiLanguage::English, 2560, "2560p", "2560 px"},
        {UiLanguage::German, 0, "Originalgröße behalten", "Originalgröße behalten"},
        {UiLanguage::German, 1, "1p", "Halbe Größe"},
        {UiLanguage::French, 0, "Garder les dimensions d’origine", "Garder les dimensions d’origine"},
        {UiLanguage::Chinese, 1, "1p", "一半尺寸"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(video_size_label(c.language, c.value), c.video);
        EXPECT_EQ(image_size_label(c.language, c.value), c.image);
    }
    EXPECT_EQ(size_chip_label(2048), "2048 px");
    EXPECT_EQ(reset_text(UiLanguage::Turkish), "Sıfırla");
}

TEST(EditorControls, LanguageChipsShowNamesInTheirOwnLanguage) {
    // Chip 0 follows the system, in the window's language; chip k + 1 is language k, the same in
    // every window language.
    EXPECT_EQ(language_chip_label(UiLanguage::English, 0), "System default");
    EXPECT_EQ(language_chip_label(UiLanguage::Russian, 0), "Как в системе");
    for (UiLanguage window : {UiLanguage::English, UiLanguage::Japanese, UiLanguage::German}) {
        // These indexes pin the order of the languages: chip 5 is language 4 counted from 0, chips
        // 10 and 11 are languages 9 and 10. A language inserted before one of them shifts its chip
        // and fails here.
        EXPECT_EQ(language_chip_label(window, 1), "English");
        EXPECT_EQ(language_chip_label(window, 5), "Deutsch");
        EXPECT_EQ(language_chip_label(window, 10), "日本語");
        EXPECT_EQ(language_chip_label(window, 11), "简体中文");
    }
}

// `max` alone picks the number format and the step; `value` and `unit` only affect the text.
struct ValueCase {
    float value;
    float max;
    const char* unit;
    std::string text;
    float step;
};

TEST(EditorControls, AdjustmentValueTextsAlwaysCarryASign) {
    const std::vector<ValueCase> cases = {
        {0.0F, 3.0F, "", "+0.00", 0.05F},    // maximum exactly 3: two decimals, fine steps
        {0.0F, 3.5F, "", "+0", 1.0F},        // just above: whole numbers
        {0.25F, 1.0F, "", "+0.25", 0.05F},
        {-0.5F, 3.0F, "×", "-0.50×", 0.05F},
        {-12.0F, 100.0F, "%", "-12%", 1.0F},
        {40.0F, 100.0F, "%", "+40%", 1.0F},
        {-0.0F, 100.0F, "", "+0", 1.0F},     // a negative zero still reads plus zero
        {-0.001F, 3.0F, "", "+0.00", 0.05F},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The sign has to fit the rounded number, not the raw one: -0.001 with two decimals rounds
        // to zero and must read "+0.00", while -0.5 keeps its minus.
        EXPECT_EQ(adjustment_value_text(c.value, c.max, c.unit), c.text);
        EXPECT_FLOAT_EQ(adjustment_step(c.max), c.step);
    }
}

class EditorControlsGui : public testing::GuiTest {};

// The centre of chip `index` of a row drawn at `start` with the labels.
ImVec2 chip_centre(ImVec2 start, const std::vector<std::string>& labels, std::size_t index) {
    // Chips are taken as bare text in one line, separated by the style's item spacing: for index
    // 2, x passes two text widths and two gaps. Padding around the chips or a wrapped row would
    // make the clicks miss. The widths come from the current ImGui font, so the tests draw a frame
    // before they call this.
    float x = start.x;
    for (std::size_t i = 0; i < index; ++i) x += ImGui::CalcTextSize(labels[i].c_str()).x + ImGui::GetStyle().ItemSpacing.x;
    return ImVec2(x + ImGui::CalcTextSize(labels[index].c_str()).x / 2, start.y + ImGui::GetTextLineHeight() / 2);
}

TEST_F(EditorControlsGui, SizeChipsChangeTheValueOnlyForAnotherChip) {
    // Built in the order of SIZE_CHIP_VALUES, so that an index into the labels is also the index
    // of the chip.
    std::vector<std::string> labels;
    for (std::uint32_t value : SIZE_CHIP_VALUES) labels.push_back(size_chip_label(value));
    std::uint32_t width = 1080;
    bool changed = false;
    ImVec2 start;
    // This frame is drawn only to learn where the row starts; the clicks rely on later frames
    // placing it at the same spot.
    frame([&] {
        start = ImGui::GetCursorScreenPos();
        size_chips(width, changed);
    });
    // A click on the chip already chosen changes nothing.
    click_at(chip_centre(start, labels, 0), [&] { size_chips(width, changed); });
    EXPECT_EQ(width, 1080U);
    // The test never clears the flag, so this check has to come before the second click, which
    // sets it.
    EXPECT_FALSE(changed);
    // 2048 px is the third chip.
    click_at(chip_centre(start, labels, 2), [&] { size_chips(width, changed); });
    EXPECT_EQ(width, 2048U);
    EXPECT_TRUE(changed);
}

TEST_F(EditorControlsGui, ImageSizeAndFileChipsStoreTheClickedChoice) {
    std::vector<std::string> labels;
    for (std::uint32_t value : IMAGE_SIZE_VALUES) labels.push_back(image_size_label(UiLanguage::English, value));
    std::uint32_t size = 0;
    ImVec2 start;
    frame([&] {
        start = ImGui::GetCursorScreenPos();
        image_size_chips(size, UiLanguage::English);
    });
    // The second chip holds the value 1, "Half size"; the stored number is the chip's value and
    // not a width in pixels.
    click_at(chip_centre(start, labels, 1), [&] { image_size_chips(size, UiLanguage::English); });
    EXPECT_EQ(size, 1U);

    const std::vector<std::string> files = {"a.jpg", "b.mp4", "c.pdf"};
    std::size_t current = 0;
    // The file row reuses the start of the image size row: each is drawn alone as the first item
    // of its frame. Here the clicked index itself is stored, not a value from a table.
    click_at(chip_centre(start, files, 2), [&] { file_chips(files, current); });
    EXPECT_EQ(current, 2U);
}

// Warmth starts at 7, inside the 5 to 10 its row allows, so that a reset to 0 lands outside that
// range and can be told from a clamp to 5.
struct Adjustments {
    float exposure = 0.0F;
    float warmth = 7.0F;
};

TEST_F(EditorControlsGui, ResetStoresZeroEvenOutsideTheRange) {
    static const AdjustmentRow<Adjustments> ROWS[] = {
        {"", &Adjustments::exposure, -3.0F, 3.0F, ui::MessageId::Free},
        {"%", &Adjustments::warmth, 5.0F, 10.0F, ui::MessageId::Original},
    };
    Adjustments record;
    bool changed = false;
    ImVec2 reset_min, reset_max;
    const auto draw = [&] {
        // adjustment_rows fills a table that its caller has opened and must end; the grid has four
        // columns.
        ASSERT_TRUE(ImGui::BeginTable("grid", 4));
        adjustment_rows<Adjustments>(ROWS, record, changed, UiLanguage::English, palette_);
        // ImGui reports the rectangle of the last item drawn, which is the reset button of the
        // last row, warmth. Anything drawn between the rows and these two calls would move the
        // click elsewhere.
        reset_min = ImGui::GetItemRectMin();
        reset_max = ImGui::GetItemRectMax();
        ImGui::EndTable();
    };
    frame(draw);
    EXPECT_FALSE(changed);
    // The button must offer an area of at least 40 by 36 to the pointer.
    EXPECT_GE(reset_max.x - reset_min.x, 40.0F);
    EXPECT_GE(reset_max.y - reset_min.y, 36.0F);
    click_at(centre(reset_min, reset_max), draw);
    // Zero is stored as it is, although the row's minimum is 5.
    EXPECT_EQ(record.warmth, 0.0F);
    EXPECT_EQ(record.exposure, 0.0F);
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace quintavel::editors
