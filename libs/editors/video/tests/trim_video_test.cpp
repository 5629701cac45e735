// The trim video editor without FFmpeg: readiness from the probe, the ends kept one frame apart
// whether moved by a handle or typed, the handles and clicks on the time line, and the cut it
// builds.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <variant>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/trim_video.hpp"
#include "video_editor_fixture.hpp"

namespace quintavel::editors {
namespace {

using testing::video_info;

// Fixture for tests that drive the editor in two ways: by calling its methods directly, or by
// drawing it in an ImGui frame and sending mouse input. An empty end means the cut runs to the
// probed duration, so many checks ask whether the end is still empty, not only what time it gives.
class TrimVideoTest : public testing::VideoEditorTest {
protected:
    TrimVideoEditor make(std::optional<tools::MediaInfo> info) { return TrimVideoEditor(preview(std::move(info)), {}); }

    void draw(TrimVideoEditor& editor) {
        frame([&] { editor.ui(context()); }, ImVec2(620, 600));
    }
    // The middle of the time line drawn last, at screen x.
    static ImVec2 on_strip(const TrimVideoEditor& editor, float x) {
        // Reads the time line left by the last draw, so the editor must have been drawn at least
        // once before this is called; otherwise the optional is empty.
        return ImVec2(x, (editor.timeline->top + editor.timeline->bottom) / 2);
    }
};

TEST_F(TrimVideoTest, ReadyAtOnceWithTheWholeVideoOnceTheProbeFoundOne) {
    // Keeps the 10 s duration and drops only the video stream, so this case shows that a known
    // duration alone does not make the editor ready.
    tools::MediaInfo sound_only = video_info(10.0);
    sound_only.has_video = false;
    const struct {
        const char* name;
        std::optional<tools::MediaInfo> info;
        bool ready;
    } cases[] = {
        {"probed video", video_info(10.0), true},
        {"no duration and no end set", video_info(std::nullopt), false},
        {"probe failed", std::nullopt, false},
        {"no video stream", sound_only, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrimVideoEditor editor = make(c.info);
        EXPECT_EQ(editor.is_ready(), c.ready);
        if (!c.ready) continue;
        const ops::VideoTrim trim = editor.trim_params();
        EXPECT_EQ(trim.from, 0.0);
        // Stops the test here if the end is empty, because the next check dereferences it.
        ASSERT_TRUE(trim.to.has_value()) << "the end is always given";
        EXPECT_EQ(*trim.to, 10.0);
        EXPECT_TRUE(trim.exact);
        EXPECT_TRUE(trim.keep_audio);
    }
}

TEST_F(TrimVideoTest, EndsMovedPastEachOtherStopOneFrameApart) {
    // The gap is one frame, 1 / frame rate: 0.04 s at 25 fps, 0.02 s at 50 fps. Without a known
    // rate the editor uses 0.04 s.
    const struct {
        const char* name;
        std::optional<double> frame_rate;
        double gap;
    } cases[] = {
        {"25 fps", 25.0, 1.0 / 25.0},
        {"50 fps", 50.0, 1.0 / 50.0},
        {"frame rate unknown", std::nullopt, 0.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrimVideoEditor editor = make(video_info(10.0, c.frame_rate));
        // A start typed beyond the end (the field already keeps it within the duration).
        editor.move_start(10.0);
        EXPECT_DOUBLE_EQ(editor.start, 10.0 - c.gap);
        EXPECT_FALSE(editor.end) << "moving the start leaves the end following the duration";
        EXPECT_DOUBLE_EQ(editor.preview.position, editor.start) << "the frame at the new start is shown";

        // A start before the video is held at 0.
        editor.move_start(-2.0);
        EXPECT_EQ(editor.start, 0.0);

        // The end is the side that gives way here: asked for 1.0 with the start at 3.0, it stops
        // at 3.04 for 25 fps and 3.02 for 50 fps.
        editor.move_start(3.0);
        editor.move_end(1.0);
        ASSERT_TRUE(editor.end);
        EXPECT_DOUBLE_EQ(*editor.end, 3.0 + c.gap);
        EXPECT_TRUE(editor.is_ready());
    }
}

// With neither a duration nor a set end there is nothing to hold the start against, so a move to
// 4.0 is dropped and the start stays at 0.
TEST_F(TrimVideoTest, WithoutADurationTheStartCannotMove) {
    TrimVideoEditor editor = make(video_info(std::nullopt));
    editor.move_start(4.0);
    EXPECT_EQ(editor.start, 0.0);
    EXPECT_FALSE(editor.is_ready());
}

TEST_F(TrimVideoTest, HandlesDraggedPastEachOtherStopOneFrameApartAndShowThatFrame) {
    TrimVideoEditor editor = make(video_info(10.0));
    draw(editor);
    ASSERT_TRUE(editor.timeline);
    // A copy, since the drags redraw the editor. Its x positions also serve the second editor
    // below, which is drawn in a window of the same size.
    const WaveStrip strip = *editor.timeline;

    // The start handle dragged to just before the right end, released over the strip.
    testing::drag_through(on_strip(editor, strip.left + 2), {on_strip(editor, strip.left + 40),
                                                             on_strip(editor, strip.right - 2)},
                          [&] { draw(editor); });
    // The drop point must lie less than one frame from the right end for the limit to show. With
    // time spread evenly, two pixels of a 10 s strip are under 0.04 s only if the strip is wider
    // than 500 pixels, so the window width in draw matters.
    EXPECT_DOUBLE_EQ(editor.start, 10.0 - 0.04);
    EXPECT_FALSE(editor.end);
    EXPECT_EQ(editor.drag, TrimHandle::None) << "the drag let go of its handle";
    EXPECT_DOUBLE_EQ(editor.preview.position, editor.start)
        << "letting go over the strip does not count as a click that seeks elsewhere";

    TrimVideoEditor other = make(video_info(10.0));
    other.move_start(3.0);
    // Needed before the drag: on_strip takes its height from this editor's own time line.
    draw(other);
    testing::drag_through(on_strip(other, strip.right - 1), {on_strip(other, strip.right - 60),
                                                             on_strip(other, strip.left + 2)},
                          [&] { draw(other); });
    ASSERT_TRUE(other.end);
    EXPECT_DOUBLE_EQ(*other.end, 3.0 + 0.04);
    EXPECT_EQ(other.start, 3.0);
    EXPECT_DOUBLE_EQ(other.preview.position, *other.end);
}

TEST_F(TrimVideoTest, AClickAwayFromTheHandlesMovesThePlayHeadOnly) {
    TrimVideoEditor editor = make(video_info(10.0));
    draw(editor);
    const WaveStrip strip = *editor.timeline;
    click_at(on_strip(editor, (strip.left + strip.right) / 2), [&] { editor.ui(context()); }, ImVec2(620, 600));
    // The middle of a 10 s strip is 5 s.
    EXPECT_NEAR(editor.preview.position, 5.0, 0.01);
    EXPECT_EQ(editor.start, 0.0);
    EXPECT_FALSE(editor.end);
}

TEST_F(TrimVideoTest, FastCutWithoutSoundIsBuiltAsChosenAndResetFollowsTheDurationAgain) {
    TrimVideoEditor editor = make(video_info(10.0, 25.0, false));
    editor.exact = false;
    editor.keep_audio = false;
    // The ends are 4 s apart, far more than one frame, so neither move is adjusted and the job
    // must carry exactly 2.0 and 6.0.
    editor.move_start(2.0);
    editor.move_end(6.0);
    draw(editor);  // the disabled switch leaves the value alone

    auto job = editor.build_job(context());
    ASSERT_TRUE(job.has_value()) << job.error();
    // The job owns the prepared edit, so this pointer is valid only while `job` lives.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    ASSERT_TRUE(std::holds_alternative<ops::VideoTrim>(prepared->edit));
    EXPECT_EQ(std::get<ops::VideoTrim>(prepared->edit), (ops::VideoTrim{2.0, 6.0, false, false}));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/videos/a.mp4"});

    editor.reset();
    EXPECT_EQ(editor.start, 0.0);
    EXPECT_FALSE(editor.end);
    EXPECT_TRUE(editor.exact);
    EXPECT_TRUE(editor.keep_audio);
    // The stored end is empty after the reset; trim_params fills in the 10 s duration when it
    // builds the trim.
    EXPECT_EQ(*editor.trim_params().to, 10.0) << "after Reset the end follows the duration again";
    EXPECT_EQ(editor.preview.position, 0.0);
}

}  // namespace
}  // namespace quintavel::editors
