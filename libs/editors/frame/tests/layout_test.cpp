// The shared label column of the option rows, the full-width slider row and the small buttons.
#include "quintavel/editors/layout.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "gui_fixture.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::editors {
namespace {

// Drives the layout helpers inside real ImGui frames and compares the rectangles and values they
// give back with worked numbers. The column width lives in the window's state storage, so it
// carries over from frame to frame, and the order of calls within a frame matters. Click tests
// first draw one frame to learn where a control lies, then send the mouse to it through the
// fixture.
class EditorLayout : public testing::GuiTest {};

// The width a label asks for before the column's limits apply: the text's width rounded up, plus
// 16 points.
float label_width(const char* text) { return std::ceil(ImGui::CalcTextSize(text).x) + 16.0F; }

// The column only grows as labels are met. In the first frame the narrow label still gets the
// starting 110 and the wide one then widens the column; in the second frame the narrow label finds
// that stored width, so both rows line up.
TEST_F(EditorLayout, LabelColumnsLineUpFromTheSecondFrame) {
    const char* narrow = "Color";
    const char* wide = "Background blur amount";
    float first_frame[2] = {};
    float second_frame[2] = {};
    for (float* widths : {first_frame, second_frame}) {
        frame([&] {
            widths[0] = fit_label_column(narrow);
            labelled_row(narrow, palette_, [] { ImGui::Button("a"); });
            widths[1] = fit_label_column(wide);
            labelled_row(wide, palette_, [] { ImGui::Button("b"); });
        });
    }
    // The expectations below hold only if the font puts the narrow label under 110 and the wide
    // one between 110 and 220, so this is checked first.
    ASSERT_LT(label_width(narrow), 110.0F);
    ASSERT_GT(label_width(wide), 110.0F);
    ASSERT_LT(label_width(wide), 220.0F);
    EXPECT_FLOAT_EQ(first_frame[0], 110.0F);
    EXPECT_FLOAT_EQ(first_frame[1], label_width(wide));
    EXPECT_FLOAT_EQ(second_frame[0], label_width(wide));
    EXPECT_FLOAT_EQ(second_frame[1], label_width(wide));
}

// With the 16 points added, a text wider than 204 would pass the limit of 220.
TEST_F(EditorLayout, LabelColumnStopsAt220AndForgetsANonNumber) {
    const char* huge = "A very long label that is certainly wider than two hundred and four points";
    float width = 0;
    frame([&] { width = fit_label_column(huge); });
    EXPECT_FLOAT_EQ(width, 220.0F);

    frame([&] {
        // The width is a reference into the window's own storage, so it has to be set inside the
        // frame, while that window is current. The first frame left 220 there; the NaN replaces
        // it, and the next label must get a usable width again.
        label_column_width(ImGui::GetCurrentWindow()->StateStorage, label_column_id()) =
            std::numeric_limits<float>::quiet_NaN();
        width = fit_label_column("Blur amount");
    });
    EXPECT_FLOAT_EQ(width, label_width("Blur amount"));

    ImGuiStorage fresh;
    EXPECT_FLOAT_EQ(label_column_width(fresh, label_column_id()), 110.0F);
}

// The height is how far the cursor moves down, which is where the next row would start.
TEST_F(EditorLayout, LabelledRowIsAtLeast36High) {
    ImVec2 before, after;
    frame([&] {
        before = ImGui::GetCursorScreenPos();
        labelled_row("Padding", palette_, [] { ImGui::TextUnformatted("x"); });
        after = ImGui::GetCursorScreenPos();
    });
    EXPECT_GE(after.y - before.y, 36.0F);
}

// The slider gives up 92 points of the area: 300 leaves 208 and 600 leaves 508. An area of 150
// would leave 58, so the minimum of 100 applies.
TEST_F(EditorLayout, SliderRowLeavesItsValueCell) {
    struct Case {
        float area;
        float slider;
    };
    for (const Case c : {Case{300.0F, 208.0F}, Case{150.0F, 100.0F}, Case{600.0F, 508.0F}}) {
        SCOPED_TRACE(c.area);
        SliderResponse response;
        float value = 0.5F;
        frame([&] {
            ImGui::BeginChild("area", ImVec2(c.area, 100.0F));
            response = slider_row("s", value, 0.0F, 1.0F, 0.0F, "50%");
            ImGui::EndChild();
        });
        EXPECT_FLOAT_EQ(slider_row_width(c.area), c.slider);
        EXPECT_FLOAT_EQ(response.max.x - response.min.x, c.slider);
    }
}

TEST_F(EditorLayout, SliderRowRoundsToItsStep) {
    float value = 0.0F;
    SliderResponse response;
    const auto draw = [&] {
        ImGui::BeginChild("area", ImVec2(300.0F, 100.0F));
        response = slider_row("s", value, 0.0F, 10.0F, 1.0F, "");
        ImGui::EndChild();
    };
    // This frame fills in the response, whose rectangle the click below is aimed with.
    frame(draw);
    // A click at 43% of the slider's width lands between two whole numbers.
    click_at(ImVec2(response.min.x + (response.max.x - response.min.x) * 0.43F, (response.min.y + response.max.y) / 2),
             draw);
    // A value still at 0 would also be a whole number, so this shows that the click arrived.
    EXPECT_GT(value, 0.0F);
    EXPECT_FLOAT_EQ(value, std::round(value));
}

TEST_F(EditorLayout, DisabledButtonsIgnoreClicks) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        bool clicked = false;
        ImVec2 min, max;
        const auto draw = [&] {
            // The button is drawn before the || is decided, and a click seen in one of the three
            // frames is kept.
            clicked = remove_button(enabled, UiLanguage::English, palette_) || clicked;
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        };
        frame(draw);
        click_at(centre(min, max), draw);
        EXPECT_EQ(clicked, enabled);
    }
}

// The two switches flip their flag on a click only when enabled, and carry their labels.
TEST_F(EditorLayout, SwitchesFlipOnlyWhenEnabled) {
    using Switch = bool (*)(bool&, bool, UiLanguage, const ui::Palette&);
    const struct {
        Switch draw;
        ui::MessageId label;
    } cases[] = {{keep_audio_switch, ui::MessageId::KeepAudio}, {pitch_switch, ui::MessageId::PreserveAudioPitch}};
    for (const auto& c : cases) {
        for (bool enabled : {false, true}) {
            SCOPED_TRACE(::testing::Message() << ui::message_number(c.label) << (enabled ? " enabled" : " disabled"));
            // The flag starts on, so a click that counts turns it off: the enabled case ends with
            // false, the disabled one with true.
            bool value = true;
            bool flipped = false;
            ImVec2 min, max;
            const auto draw = [&] {
                // The target is a box of 46 by 36 points from where the switch starts, so the
                // click lands 23 points right and 18 down, whatever item was drawn last.
                const ImVec2 start = ImGui::GetCursorScreenPos();
                flipped = c.draw(value, enabled, UiLanguage::English, palette_) || flipped;
                min = start;
                max = ImVec2(start.x + 46.0F, start.y + 36.0F);
            };
            frame(draw);
            click_at(centre(min, max), draw);
            EXPECT_EQ(flipped, enabled);
            EXPECT_EQ(value, !enabled);
        }
    }
    EXPECT_EQ(ui::catalogue_message(UiLanguage::English, MessageId::KeepAudio), "Keep audio");
    EXPECT_EQ(ui::catalogue_message(UiLanguage::English, MessageId::PreserveAudioPitch), "Preserve audio pitch");
}

}  // namespace
}  // namespace quintavel::editors
