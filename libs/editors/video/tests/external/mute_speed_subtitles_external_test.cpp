// The mute, resize video, speed and subtitles editors on clips FFmpeg made, through the factory's
// constructors, their demo values and Apply's job; ffprobe checks what they made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/mute_resize_video.hpp"
#include "quintavel/editors/speed.hpp"
#include "quintavel/editors/subtitles.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "editor_job_fixture.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// SetUp makes two clips that differ in whether they carry sound, and the tests pick the one they
// need by its path under dir. An editor that should work goes through apply(), which fills in the
// demo values, checks readiness and returns the path of the finished file for ffprobe. An editor
// that should refuse its input is asked for is_ready() alone and never reaches a job.
class MuteSpeedSubtitlesThroughFfmpeg : public testing::EditorJobTest {
protected:
    void SetUp() override {
        EditorJobTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // clips would still be made for a skipped test.
        if (IsSkipped()) return;
        clip("a.mp4", "640x360", 2.0);
        clip("silent.mp4", "640x360", 2.0, false);
    }
    // Demo values, then Apply's job run to its end: the made file.
    fs::path apply(Editor& editor) {
        editor.fill_demo_input();
        // An ASSERT cannot be used in a function that returns a value, so the job is still started
        // after a failure here.
        EXPECT_TRUE(editor.is_ready());
        return made_by(editor);
    }
};

TEST_F(MuteSpeedSubtitlesThroughFfmpeg, MuteLeavesTheSoundOutAndNeedsSound) {
    auto silent = std::make_unique<MuteEditor>(preview_of(dir / "silent.mp4"), converters);
    EXPECT_FALSE(silent->is_ready());

    auto editor = std::make_unique<MuteEditor>(preview_of(dir / "a.mp4"), converters);
    const fs::path made = apply(*editor);
    // The whole output is compared, so a sound stream left in the file would add a second entry
    // and fail the test.
    EXPECT_EQ(probe(made, "stream=codec_type"), "video");
}

TEST_F(MuteSpeedSubtitlesThroughFfmpeg, ResizeDemoHalvesTheHeight) {
    auto editor = std::make_unique<ResizeVideoEditor>(preview_of(dir / "a.mp4"), converters);
    const fs::path made = apply(*editor);
    // Half of 360 is 180, and the width follows the shape: 640 * 180 / 360 = 320.
    EXPECT_EQ(probe(made, "stream=width,height", "v:0"), "320,180");
}

TEST_F(MuteSpeedSubtitlesThroughFfmpeg, SpeedDemoHalvesTheLength) {
    auto editor = std::make_unique<SpeedEditor>(preview_of(dir / "a.mp4"), converters);
    const fs::path made = apply(*editor);
    const auto duration = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(duration);
    // 2.0 s of clip in half the time is 1.0 s.
    EXPECT_NEAR(*duration, 1.0, 0.1);
}

TEST_F(MuteSpeedSubtitlesThroughFfmpeg, SubtitlesBurnAUtf8FileAndRefuseLatin1) {
    // A lone E9 byte is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, which the
    // newline after it breaks. The temporary stream closes at the end of the statement, so the
    // file is complete before the editor is built.
    std::ofstream(dir / "latin1.srt", std::ios::binary) << "1\n00:00:00,000 --> 00:00:01,000\ncaf\xE9\n";
    auto latin1 = std::make_unique<SubtitlesEditor>(dir / "latin1.srt", preview_of(dir / "a.mp4"), converters);
    EXPECT_FALSE(latin1->is_ready());

    // C3 A9 is the same "é" in UTF-8. The cue ends at 1.5 s, inside the 2.0 s clip.
    std::ofstream(dir / "subs.srt", std::ios::binary) << "1\n00:00:00,000 --> 00:00:01,500\ncaf\xC3\xA9\n";
    auto editor = std::make_unique<SubtitlesEditor>(dir / "subs.srt", preview_of(dir / "a.mp4"), converters);
    const fs::path made = apply(*editor);
    // Burning the text in must change neither the picture size nor, below, the length.
    EXPECT_EQ(probe(made, "stream=width,height", "v:0"), "640,360");
    const auto duration = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, 2.0, 0.1);
}

}  // namespace
}  // namespace quintavel::editors
