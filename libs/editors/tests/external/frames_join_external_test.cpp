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
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

class VideoEditorsThroughFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = quintavel::testing::ffmpeg_converters();
        if (!found) GTEST_SKIP() << "FFmpeg is not installed";
        converters = *found;
        set_texture_store(&store);
    }
    // The store is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { set_texture_store(nullptr); }

    fs::path clip(const std::string& name, double seconds) {
        const fs::path file = dir / name;
        // A failed clip is recorded without stopping the test, because a helper that returns a
        // value can't use the fatal ASSERT macros.
        EXPECT_EQ(quintavel::testing::make_clip(*converters.ffmpeg, file, "320x180", seconds, true, 25), "");
        return file;
    }
    // Builds the editor's job and runs it with a progress callback that discards its values. A job
    // that can't be built comes back as a cancellation, so the build error's own text doesn't
    // reach the test's output.
    std::expected<std::string, core::CoreError> apply(Editor& editor) {
        const ui::Palette palette{};
        const core::Settings settings{};
        auto job = editor.build_job(EditorContext{palette, settings, UiLanguage::English});
        if (!job) return std::unexpected(core::CoreError::cancelled());
        return (*job)->run(core::CancelFlag{}, [](std::optional<float>) {});
    }

    quintavel::testing::TempDir dir;
    core::Converters converters;
    FakeTextureStore store;
    // Held for the fixture's whole life, so work started by an editor is finished by the time the
    // test polls for it and one poll is enough.
    ScopedJobMode inline_jobs{JobMode::Inline};
};

TEST_F(VideoEditorsThroughFfmpeg, FramesSavesTheDemonstrationFrame) {
    const fs::path input = clip("a.mp4", 2.0);
    FramesEditor editor(new_video_preview(input, converters), converters);
    // The preview is polled before the demonstration input is filled in, since the pick expected
    // below depends on the clip's length.
    poll_video_preview(editor.preview());
    editor.fill_demo_input();
    ASSERT_EQ(editor.picks().size(), 1u);
    // The demonstration pick sits in the middle of the two-second clip.
    EXPECT_NEAR(editor.picks()[0].time, 1.0, 0.05);
    editor.poll_thumbnails();
    ASSERT_TRUE(editor.picks()[0].picture);
    // The 320x180 frame is halved to 160x90, which brings its longer side down to the limit and
    // keeps its proportions.
    EXPECT_EQ(editor.picks()[0].picture->width, 160u) << "at most 160 pixels a side";
    EXPECT_EQ(editor.picks()[0].picture->height, 90u);
    ASSERT_TRUE(editor.is_ready());

    auto made = apply(editor);
    ASSERT_TRUE(made.has_value()) << core::core_error_text(made.error());
    // One picture: the made file itself, or the only file of the made folder.
    std::vector<fs::path> pictures;
    if (fs::is_directory(*made)) {
        for (const auto& entry : fs::directory_iterator(*made)) pictures.push_back(entry.path());
    } else {
        pictures.emplace_back(*made);
    }
    ASSERT_EQ(pictures.size(), 1u) << *made;
    const auto picture = codec::decode_picture(pictures[0]);
    ASSERT_TRUE(picture.has_value()) << pictures[0];
    // The saved picture has the clip's full size, which shows that it was not made from the
    // 160-pixel thumbnail.
    EXPECT_EQ(picture->picture.width, 320u);
    EXPECT_EQ(picture->picture.height, 180u);
}

TEST_F(VideoEditorsThroughFfmpeg, JoinPutsTheClipsEndToEnd) {
    const std::vector<fs::path> inputs = {clip("first.mp4", 1.0), clip("second.mp4", 2.0)};
    JoinEditor editor(inputs, converters);
    // Collects the clip probes and thumbnails that the two assertions below rely on.
    editor.poll_clips();
    ASSERT_TRUE(editor.is_ready());
    ASSERT_TRUE(editor.clips()[0].thumbnail) << "the first frame of each clip";

    auto made = apply(editor);
    ASSERT_TRUE(made.has_value()) << core::core_error_text(made.error());
    const auto duration = quintavel::testing::ffprobe_duration(*converters.ffmpeg, *made);
    ASSERT_TRUE(duration.has_value());
    // One second and two seconds joined make three; the margin allows for small differences in
    // stream length after encoding.
    EXPECT_NEAR(*duration, 3.0, 0.15);
}

}  // namespace
}  // namespace quintavel::editors
