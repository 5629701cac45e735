// The trim video and split editors on a clip FFmpeg made: the probed editor builds its cut, the
// cut runs, and ffprobe measures what came out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/split.hpp"
#include "quintavel/editors/trim_video.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

class VideoCutThroughFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = quintavel::testing::ffmpeg_converters();
        if (!found) GTEST_SKIP() << "FFmpeg is not installed";
        converters = *found;
        clip = dir / "a.mp4";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to cut a
        // clip that was never made.
        ASSERT_EQ(quintavel::testing::make_clip(*converters.ffmpeg, clip, "320x240", 4.0, true, 25), "");
    }

    // Builds and runs the editor's job and returns the made path. Failures are recorded here and
    // give an empty string, so the caller's own checks on the path fail as well.
    std::string run(Editor& editor) {
        const ui::Palette palette{};
        const core::Settings settings{};
        auto job = editor.build_job(EditorContext{palette, settings, UiLanguage::English});
        EXPECT_TRUE(job.has_value());
        if (!job) return {};
        const core::CancelFlag cancel;
        // No progress callback is supplied, only an empty one.
        auto made = (*job)->run(cancel, {});
        // The streamed text is evaluated only when the check fails, so error() is never called on
        // a successful result.
        EXPECT_TRUE(made.has_value()) << core::core_error_text(made.error());
        return made ? *made : std::string();
    }

    quintavel::testing::TempDir dir;
    fs::path clip;
    core::Converters converters;
    ScopedJobMode inline_jobs{JobMode::Inline};
};

TEST_F(VideoCutThroughFfmpeg, TrimKeepsTheRangeBetweenTheHandles) {
    TrimVideoEditor editor(clip, converters);
    // The clip's length has to arrive before the handles can be placed; until then there is no end
    // for the range to default to.
    poll_video_preview(editor.preview);
    ASSERT_TRUE(editor.is_ready());
    // Before a handle is moved the range runs to the end of the four-second clip.
    EXPECT_NEAR(*editor.trim_params().to, 4.0, 0.1);
    editor.move_start(1.0);
    editor.move_end(3.0);

    const fs::path made = run(editor);
    EXPECT_EQ(made.filename(), "a (trimmed).mp4");
    const auto length = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(length);
    // From 1.0 to 3.0 leaves two seconds.
    EXPECT_NEAR(*length, 2.0, 0.15);
    // Both streams must survive the cut, not just the picture.
    EXPECT_EQ(quintavel::testing::ffprobe_entries(*converters.ffmpeg, made, "stream=codec_type"), "video\naudio");
}

TEST_F(VideoCutThroughFfmpeg, SplitInTheMiddleGivesTwoClipsInOneFolder) {
    SplitEditor editor(clip, converters);
    poll_video_preview(editor.preview);
    editor.fill_demo_input();
    // One cut point divides the clip into two pieces, which the file count below confirms.
    ASSERT_EQ(editor.points.size(), 1u);

    const fs::path made = run(editor);
    const fs::path folder = dir / "a (clips)";
    // The folder is looked up by its expected name beside the input, so the naming is tested too;
    // the returned path only serves the failure message.
    ASSERT_TRUE(fs::is_directory(folder)) << made;
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(folder)) clips.push_back(entry.path());
    // A directory is listed in no particular order, so sorting makes failure output repeatable.
    std::ranges::sort(clips);
    ASSERT_EQ(clips.size(), 2u);
    for (const fs::path& one : clips) {
        const auto length = quintavel::testing::ffprobe_duration(*converters.ffmpeg, one);
        ASSERT_TRUE(length) << one;
        // The cut falls in the middle of four seconds, so both pieces are checked against the same
        // length, with a wider margin than the trim test uses.
        EXPECT_NEAR(*length, 2.0, 0.25) << one;
    }
}

}  // namespace
}  // namespace quintavel::editors
