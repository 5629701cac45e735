// The trim video and split editors on a clip FFmpeg made: the probed editor builds its cut, the
// cut runs, and ffprobe measures what came out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/split.hpp"
#include "quintavel/editors/trim_video.hpp"
#include "editor_job_fixture.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The tests share one 4.0 s clip and differ in the editor that cuts it. The editor's public
// preview is polled first, since the range and the middle point depend on the probed length; then
// the cut is set, run() carries it out, and the files on disk are measured. Trimming leaves one
// file beside the source, while splitting fills a folder named after it.
class VideoCutThroughFfmpeg : public testing::EditorJobTest {
protected:
    void SetUp() override {
        EditorJobTest::SetUp();
        if (IsSkipped()) return;
        clip_path = clip("a.mp4", "320x240", 4.0);
    }
    std::string run(Editor& editor) { return made_by(editor).string(); }

    fs::path clip_path;
};

TEST_F(VideoCutThroughFfmpeg, TrimKeepsTheRangeBetweenTheHandles) {
    TrimVideoEditor editor(clip_path, converters, JobMode::Inline);
    poll_video_preview(editor.preview, services);
    ASSERT_TRUE(editor.is_ready());
    // Before a handle is moved, the range ends at the clip's own end.
    EXPECT_NEAR(*editor.trim_params().to, 4.0, 0.1);
    editor.move_start(1.0);
    editor.move_end(3.0);

    const fs::path made = run(editor);
    EXPECT_EQ(made.filename(), "a (trimmed).mp4");
    const auto length = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(length);
    // From 1.0 to 3.0 leaves 2.0 s.
    EXPECT_NEAR(*length, 2.0, 0.15);
    // Trimming keeps the sound: both streams come out, the video first.
    EXPECT_EQ(quintavel::testing::ffprobe_entries(*converters.ffmpeg, made, "stream=codec_type"), "video\naudio");
}

TEST_F(VideoCutThroughFfmpeg, SplitInTheMiddleGivesTwoClipsInOneFolder) {
    SplitEditor editor(clip_path, converters, JobMode::Inline);
    poll_video_preview(editor.preview, services);
    editor.fill_demo_input();
    // One point cuts the clip into two parts.
    ASSERT_EQ(editor.points.size(), 1u);

    const fs::path made = run(editor);
    const fs::path folder = dir / "a (clips)";
    ASSERT_TRUE(fs::is_directory(folder)) << made;
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(folder)) clips.push_back(entry.path());
    // directory_iterator gives no fixed order, so sorting keeps the order of the checks the same
    // from run to run.
    std::ranges::sort(clips);
    ASSERT_EQ(clips.size(), 2u);
    for (const fs::path& one : clips) {
        const auto length = quintavel::testing::ffprobe_duration(*converters.ffmpeg, one);
        ASSERT_TRUE(length) << one;
        // The cut at the middle of 4.0 s makes two halves of 2.0 s each.
        EXPECT_NEAR(*length, 2.0, 0.25) << one;
    }
}

}  // namespace
}  // namespace quintavel::editors
