// The speed editor: the speed text, the slider's snapping to the presets (within 0.06 in log2)
// and its hundredths between them, readiness, reset, the preview's playing speed and the edit.
#include "editor_job.hpp"
#include "video_editor_fixture.hpp"
#include "quintavel/editors/speed.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <optional>

#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/ops/params.hpp"

namespace quintavel::editors {
namespace {

using testing::video_info;

TEST(SpeedText, TwoDecimalsWithoutTrailingZeros) {
    struct Case {
        double factor;
        const char* label;
    };
    // Zeros are dropped only after the decimal point: 1.10 becomes 1.1, but 10.00 has to stay 10
    // and not shrink to 1.
    const Case cases[] = {
        {1.5, "1.5×"}, {2.0, "2×"}, {0.25, "0.25×"}, {1.0, "1×"}, {4.0, "4×"}, {1.23, "1.23×"},
        {0.5, "0.5×"}, {1.1, "1.1×"}, {10.0, "10×"},
    };
    for (const Case& c : cases) EXPECT_EQ(speed_label(c.factor), c.label) << c.factor;
    // speed_text gives the bare number, without the × that speed_label adds.
    EXPECT_EQ(speed_text(1.5), "1.5");
}

TEST(SpeedSlider, SnapsWithin006OfAPresetElseHundredths) {
    struct Case {
        double v;
        double factor;
    };
    // The slider works in log2 of the speed, so half and double speed lie equally far from 1×. The
    // preset 1.5 sits at about 0.585.
    const double one_and_a_half = std::log2(1.5);
    // The rows at 0.059 and 0.061 stand on the two sides of the snapping limit. Beyond it, 1.5 *
    // 2^0.061 = 1.565 is rounded to hundredths. Near 1×, 2^0.05 = 1.035 would round to 1.04
    // without snapping.
    const Case cases[] = {
        {one_and_a_half, 1.5},
        {one_and_a_half + 0.059, 1.5},
        {one_and_a_half - 0.059, 1.5},
        {one_and_a_half + 0.061, std::round(std::exp2(one_and_a_half + 0.061) * 100.0) / 100.0},
        {0.3, 1.23},    // 2^0.3 = 1.231
        {0.05, 1.0},    // near 1
        {-2.0, 0.25},   // the slider's ends
        {2.0, 4.0},
        {-1.2, 0.44},   // 2^-1.2 = 0.4353
        {1.3, 2.46},    // 2^1.3 = 2.462
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(speed_from_slider(c.v), c.factor) << c.v;
    // The expected value of the 0.061 row is computed, so this makes sure that it really differs
    // from the preset.
    EXPECT_NE(speed_from_slider(one_and_a_half + 0.061), 1.5);
}

TEST(SpeedEditor, ReadyAwayFromOneOnAVideo) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    SpeedEditor editor(testing::answered_preview(clip), tools::Converters{});
    EXPECT_EQ(editor.factor(), 1.0);
    EXPECT_FALSE(editor.is_ready()) << "1× changes nothing";
    editor.set_factor(1.5);
    EXPECT_TRUE(editor.is_ready());
    EXPECT_EQ(editor.preview().speed, 1.5) << "the preview plays at the chosen speed";

    // Pitch keeping is on by default. Turning it off first makes the check after reset meaningful.
    editor.keep_pitch = false;
    editor.reset();
    EXPECT_EQ(editor.factor(), 1.0);
    EXPECT_EQ(editor.preview().speed, 1.0);
    EXPECT_TRUE(editor.keep_pitch);
    EXPECT_FALSE(editor.is_ready());

    editor.fill_demo_input();
    EXPECT_EQ(editor.factor(), 2.0);
    EXPECT_EQ(editor.preview().speed, 2.0);

    tools::MediaInfo no_picture = video_info(4.0, 25.0, true, {640, 360});
    no_picture.has_video = false;
    // Three probes must block the editor: one not yet answered, one without a picture and one that
    // failed.
    for (std::optional<ProbeMessage> probe : {std::optional<ProbeMessage>(), std::optional(ProbeMessage(no_picture)),
                                              std::optional(ProbeMessage(std::unexpect, "unreadable"))}) {
        SpeedEditor other(testing::answered_preview(probe), tools::Converters{});
        // The speed is already away from 1×, so only the probe can be the reason for not being
        // ready.
        other.set_factor(2.0);
        EXPECT_FALSE(other.is_ready());
    }
}

TEST(SpeedEditor, TheEditCarriesFactorAndPitchAlsoWithoutSound) {
    // The clip has no sound, yet the pitch choice must still reach the edit unchanged.
    const ProbeMessage clip(video_info(4.0, 25.0, false, {640, 360}));
    SpeedEditor editor(testing::answered_preview(clip), tools::Converters{});
    editor.set_factor(0.25);
    editor.keep_pitch = false;
    const auto prepared = testing::prepared_edit(editor);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->edit, ops::Edit(ops::VideoSpeed{0.25, false}));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/videos/clip.mp4"});
    EXPECT_EQ(editor.title_id(), MessageId::ChangeVideoSpeed);
}

class SpeedGui : public testing::GuiTest {
protected:
    // The window height of 600 is also used to work out where the slider search starts.
    void draw(Editor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 600));
    }
    desktop::Settings settings_{};
    EditorServices services;
};

// Dragging the slider: the pointer goes down on the slider's middle (1×) and moves right; every
// factor it passes through is a preset or has at most two decimals, and the preview follows.
TEST_F(SpeedGui, DraggingTheSliderGivesPresetsOrHundredths) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    SpeedEditor editor(testing::answered_preview(clip), tools::Converters{});
    draw(editor);
    // The slider is the full-width row under the label row, below the frame (the 600-point
    // window's available height less 200 points).
    bool moved = false;
    // The search begins at 8 + (600 - 16 - 200) = 392 and goes down in steps of 3 points, so it
    // does not depend on the exact height of the label row.
    for (float y = 8.0F + (600.0F - 16.0F - 200.0F); y < 600.0F - 60.0F && !moved; y += 3.0F) {
        testing::drag_through(ImVec2(310.0F, y), {ImVec2(330.0F, y), ImVec2(360.0F, y), ImVec2(400.0F, y)},
                              [&] { draw(editor); });
        // A factor other than 1 is the sign that the drag caught the slider. The flag ends the
        // loop with that factor still set.
        moved = editor.factor() != 1.0;
        // A drag on the wrong row may have touched another control, so the next try starts from
        // the default state.
        if (!moved) editor.reset();
    }
    ASSERT_TRUE(moved) << "no slider found under the frame";
    EXPECT_GT(editor.factor(), 1.0);
    // Rounding to hundredths must change nothing. This also holds for presets, which have at most
    // two decimals.
    EXPECT_DOUBLE_EQ(editor.factor(), std::round(editor.factor() * 100.0) / 100.0);
    EXPECT_EQ(editor.preview().speed, editor.factor());
}

}  // namespace
}  // namespace quintavel::editors
