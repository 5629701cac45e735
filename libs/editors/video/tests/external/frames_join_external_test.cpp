// The frames and join editors on clips FFmpeg made: the demonstration frame's thumbnail and the
// one picture Apply saves; the join's clip probes and the joined video's length by ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/frames.hpp"
#include "quintavel/editors/join.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "editor_job_fixture.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Both tests follow one path: the fixture makes clips of a fixed 320x180 size, an editor is built
// on them, a poll takes in the answers of its background work, readiness is asserted, and made_by
// hands back the path of the result. What lies at that path is then read back from disk. The poll
// has to come before the readiness check, since the checks after it look at what the answers
// brought.
class FramesJoinThroughFfmpeg : public testing::EditorJobTest {
protected:
    fs::path clip(const std::string& name, double seconds) { return EditorJobTest::clip(name, "320x180", seconds); }
};

TEST_F(FramesJoinThroughFfmpeg, FramesSavesTheDemonstrationFrame) {
    const fs::path input = clip("a.mp4", 2.0);
    FramesEditor editor(preview_of(input), converters);
    poll_video_preview(editor.preview(), services);
    editor.fill_demo_input();
    ASSERT_EQ(editor.picks().size(), 1u);
    // The clip lasts 2.0 s, so the demonstration frame is expected at its middle, 2.0 / 2 = 1.0.
    EXPECT_NEAR(editor.picks()[0].time, 1.0, 0.05);
    editor.poll_thumbnails(&store);
    ASSERT_TRUE(editor.picks()[0].picture);
    EXPECT_EQ(editor.picks()[0].picture->width, 160u) << "at most 160 pixels a side";
    // The shape is kept: 320x180 scaled to 160 wide gives 180 * 160 / 320 = 90.
    EXPECT_EQ(editor.picks()[0].picture->height, 90u);
    ASSERT_TRUE(editor.is_ready());

    const fs::path made = made_by(editor);
    ASSERT_FALSE(made.empty());
    // One picture: the made file itself, or the only file of the made folder.
    std::vector<fs::path> pictures;
    if (fs::is_directory(made)) {
        for (const auto& entry : fs::directory_iterator(made)) pictures.push_back(entry.path());
    } else {
        pictures.push_back(made);
    }
    ASSERT_EQ(pictures.size(), 1u) << made;
    const auto picture = codec::decode_picture(pictures[0]);
    ASSERT_TRUE(picture.has_value()) << pictures[0];
    // The saved picture has the clip's full size, not the 160x90 of the strip's thumbnail.
    EXPECT_EQ(picture->picture.width, 320u);
    EXPECT_EQ(picture->picture.height, 180u);
}

TEST_F(FramesJoinThroughFfmpeg, JoinPutsTheClipsEndToEnd) {
    const std::vector<fs::path> inputs = {clip("first.mp4", 1.0), clip("second.mp4", 2.0)};
    // A single poll_clips call has to be enough below, which relies on the inline probes having
    // answered by then.
    JoinEditor editor(inputs, converters, {}, JobMode::Inline);
    editor.poll_clips(&store);
    ASSERT_TRUE(editor.is_ready());
    ASSERT_TRUE(editor.clips()[0].thumbnail) << "the first frame of each clip";

    const fs::path made = made_by(editor);
    ASSERT_FALSE(made.empty());
    const auto duration = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(duration.has_value());
    // 1.0 + 2.0 = 3.0 s; a result holding just one of the clips would miss by at least a second.
    EXPECT_NEAR(*duration, 3.0, 0.15);
}

}  // namespace
}  // namespace quintavel::editors
