// The mute and resize video editors on a preview whose probe the test answers: mute's readiness
// (a picture and a sound), resize's start height, chips, result line, reset and demo value, and
// the edits both build.
#include "editor_job.hpp"
#include "video_editor_fixture.hpp"
#include "quintavel/editors/mute_resize_video.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/ops/params.hpp"

namespace quintavel::editors {
namespace {

using testing::video_info;

// Runs the editor's job preparation and hands back the edit for comparison. A failed preparation
// gives a default Edit instead of an ASSERT, because GoogleTest's ASSERT macros only compile in
// functions returning void. The caller's EXPECT_EQ then has to judge that default value.
ops::Edit built_edit(Editor& editor) {
    const auto prepared = testing::prepared_edit(editor);
    if (!prepared) return ops::Edit{};
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/videos/clip.mp4"});
    return prepared->edit;
}

class VideoEditorGui : public testing::GuiTest {
protected:
    // Draws one frame in a window 620 points wide and 600 high. The chip test computes its row
    // position from that same 600, so the two have to change together.
    void draw(Editor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 600));
    }
    desktop::Settings settings_{};
    EditorServices services;
};

TEST(MuteEditor, ReadyOnlyForAVideoWithSound) {
    struct Case {
        const char* what;
        std::optional<ProbeMessage> probe;
        bool ready;
    };
    // The probe answer is complete except for the cleared picture flag, so a refusal in the last
    // row can only come from has_video.
    tools::MediaInfo sound_only = video_info(4.0, 25.0, true, {640, 360});
    sound_only.has_video = false;
    const Case cases[] = {
        {"still probing", std::nullopt, false},
        {"probe failed", ProbeMessage(std::unexpect, "no such file"), false},
        {"video with sound", ProbeMessage(video_info(4.0, 25.0, true, {640, 360})), true},
        {"silent video", ProbeMessage(video_info(4.0, 25.0, false, {640, 360})), false},
        {"sound without picture", ProbeMessage(sound_only), false},
    };
    for (const Case& c : cases) {
        // Each row gets its own editor, so no state carries over from the row before.
        MuteEditor editor(testing::answered_preview(c.probe), tools::Converters{});
        EXPECT_EQ(editor.is_ready(), c.ready) << c.what;
        // Readiness here follows from the probe alone. A reset that also dropped the probe answer
        // would turn the "video with sound" row to false.
        editor.reset();
        EXPECT_EQ(editor.is_ready(), c.ready) << c.what << ": reset changes nothing";
    }
}

TEST(MuteEditor, BuildsTheMuteEdit) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    MuteEditor editor(testing::answered_preview(clip), tools::Converters{});
    EXPECT_EQ(built_edit(editor), ops::Edit(ops::VideoMute{}));
    EXPECT_EQ(editor.title_id(), MessageId::RemoveSoundWindow);
    EXPECT_EQ(editor.window_size(), (std::pair{620.0F, 760.0F}));
}

TEST(VideoResizeSize, KeepsTheShapeAndRoundsToEvenSides) {
    struct Case {
        std::uint32_t width, height;
        std::optional<std::uint32_t> wanted_width, wanted_height;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> result;
    };
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // The missing side follows from the given one. For 640 x 360 at height 181, 640 * 181 / 360 =
    // 321.8 gives 322, while the odd 181 is raised to 182. With both sides given, 1280 / 1920 =
    // 0.667 and 100 / 1080 = 0.093, so 0.093 is used and the width is 177.8, made 178. For 1000 x
    // 100 at height 1000 the width would be 10000, so there is no result. A source of 0 x 0 also
    // gives none.
    const Case cases[] = {
        {1920, 1080, std::nullopt, 720, Size{1280, 720}},
        {640, 360, std::nullopt, 180, Size{320, 180}},
        {640, 360, std::nullopt, 181, Size{322, 182}},      // 321.8 rounds to 322; 181 goes up to 182
        {1080, 1920, std::nullopt, 1080, Size{608, 1080}},  // 607.5 rounds away from zero, then even
        {1920, 1080, 1280, std::nullopt, Size{1280, 720}},
        {1920, 1080, 1280, 100, Size{178, 100}},            // both: the smaller scale wins
        {1920, 1080, std::nullopt, 15, std::nullopt},       // below 16
        {1920, 1080, std::nullopt, 8193, std::nullopt},     // above 8192
        {1000, 100, std::nullopt, 1000, std::nullopt},      // the width would pass 8192
        {1920, 1080, std::nullopt, std::nullopt, std::nullopt},
        {0, 0, std::nullopt, 720, std::nullopt},
    };
    // The failure text prints only the wanted height, so a row that asks for a width alone reads
    // "to 0".
    for (const Case& c : cases)
        EXPECT_EQ(video_resize_size(c.width, c.height, c.wanted_width, c.wanted_height), c.result)
            << c.width << "x" << c.height << " to " << c.wanted_height.value_or(0);
}

TEST(VideoResizeSize, ResultLine) {
    // The line shows the computed size, not just the typed height: 1920 * 720 / 1080 = 1280. A
    // height of 9000 lies above the 8192 limit, so there is no size and therefore no text.
    EXPECT_EQ(resize_video_result_text(UiLanguage::English, 1920, 1080, 720), "Result: 1280 × 720");
    EXPECT_EQ(resize_video_result_text(UiLanguage::English, 1920, 1080, 9000), std::nullopt);
}

TEST_F(VideoEditorGui, ResizeStartsAtTheDisplayHeightAndNeedsAnotherOne) {
    // The height goes through three states: 0 before any frame, the clip's own height after the
    // first frame, and then a chosen value. Only a height that differs from the clip's makes the
    // editor ready.
    const ProbeMessage clip(video_info(4.0, 25.0, true, {1920, 1080}));
    ResizeVideoEditor editor(testing::answered_preview(clip), tools::Converters{});
    EXPECT_EQ(editor.height, 0u);
    EXPECT_FALSE(editor.is_ready());
    draw(editor);
    EXPECT_EQ(editor.height, 1080u) << "the first frame after the probe takes the display height";
    EXPECT_FALSE(editor.is_ready());

    // Writing the public field directly stands in for a chip click, which has a test of its own
    // below.
    editor.height = 720;
    EXPECT_TRUE(editor.is_ready());
    // The edit carries the height alone and leaves the width unset, so the shape is not fixed by
    // the editor.
    EXPECT_EQ(built_edit(editor), ops::Edit(ops::VideoResize{std::nullopt, 720}));
    // The start height is filled in while drawing, so another frame could overwrite 720 if the
    // fill did not check for an existing choice.
    draw(editor);
    EXPECT_EQ(editor.height, 720u) << "a chosen height stays";

    // With the probe already answered, reset puts 1080 back at once and needs no further frame. It
    // does not return to the initial 0.
    editor.reset();
    EXPECT_EQ(editor.height, 1080u);
    EXPECT_FALSE(editor.is_ready());

    // The demo height is 540, half of this clip's 1080, and it differs from the source, so the
    // editor becomes ready.
    editor.fill_demo_input();
    EXPECT_EQ(editor.height, 540u);
    EXPECT_TRUE(editor.is_ready());
}

TEST_F(VideoEditorGui, ResizeOfAPortraitVideoStartsAtItsDisplayHeight) {
    // The taller side is the height here. Taking the shorter side, as names like 1080p suggest,
    // would start at 1080 instead of 1920.
    const ProbeMessage clip(video_info(4.0, 25.0, true, {1080, 1920}));
    ResizeVideoEditor editor(testing::answered_preview(clip), tools::Converters{});
    draw(editor);
    EXPECT_EQ(editor.height, 1920u);
}

TEST_F(VideoEditorGui, ResizeWithoutADisplaySize) {
    tools::MediaInfo sizeless = video_info(4.0, 25.0, true, {640, 360});
    // The probe succeeds and reports a picture but no size, which is a different state from a
    // probe that is still running.
    sizeless.size.reset();
    ResizeVideoEditor editor(testing::answered_preview(ProbeMessage(sizeless)), tools::Converters{});
    draw(editor);
    EXPECT_EQ(editor.height, 0u);
    // Without a size to work from the demo value is 120, yet readiness stays false because the
    // result cannot be computed.
    editor.fill_demo_input();
    EXPECT_EQ(editor.height, 120u);
    EXPECT_FALSE(editor.is_ready()) << "no display size: no result to compare with";
    editor.reset();
    EXPECT_EQ(editor.height, 0u);

    // With no probe answer at all, drawing must still work and must not make the editor ready.
    ResizeVideoEditor probing(testing::answered_preview(std::nullopt), tools::Converters{});
    draw(probing);
    EXPECT_FALSE(probing.is_ready());
}

// A click on the 720p chip chooses that height: the chip row is the first row under the frame,
// and its fourth chip is found by walking the pointer along the row.
TEST_F(VideoEditorGui, TheChipsSetTheHeight) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {1920, 1080}));
    ResizeVideoEditor editor(testing::answered_preview(clip), tools::Converters{});
    draw(editor);
    // The walk below recognises a click by a change of height, so the start value has to be known
    // before the first click.
    ASSERT_EQ(editor.height, 1080u);
    // In the 600-point window (8 points of padding) the frame takes what is left above 170 points
    // of controls; the 36-point chip row follows one item spacing (4) below it.
    const float row_y = 8.0F + (600.0F - 16.0F - 170.0F) + 4.0F + 18.0F;
    // Zero means no chip found yet. It ends the test with a failed comparison if the walk reaches
    // the right edge without a hit.
    std::uint32_t picked = 0;
    // Steps of 6 points are small next to a chip, so none is jumped over, and the walk stops at
    // the first height that counts.
    for (float x = 100.0F; x < 620.0F && picked == 0; x += 6.0F) {
        click_at(ImVec2(x, row_y), [&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); },
                 ImVec2(620, 600));
        // Clicks on the first three chips really do change the height, and it stays changed. Their
        // values are therefore filtered out by number, not by comparing with the previous height,
        // and the first other value is the fourth chip's.
        if (editor.height != 1080u && editor.height != 2160u && editor.height != 1440u) picked = editor.height;
    }
    EXPECT_EQ(picked, 720u) << "after 2160, 1440 and 1080 comes the 720p chip";
    EXPECT_TRUE(editor.is_ready());
}

}  // namespace
}  // namespace quintavel::editors
