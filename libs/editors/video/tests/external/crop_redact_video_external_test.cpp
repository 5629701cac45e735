// The video crop and redact editors on a clip FFmpeg made: the probe and the first frame for real,
// then the demonstration's choices saved through the editor's own job and checked with ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/crop_video.hpp"
#include "quintavel/editors/redact_video.hpp"
#include "quintavel/editors/textures.hpp"
#include "editor_job_fixture.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Runs the crop and redact editors on a short clip made by FFmpeg and checks the saved files. Each
// test polls the preview once, fills in the demonstration's choices, saves through the editor's
// own job and reads the result back with ffprobe or as raw pixels. Inline jobs make one poll
// enough, with no waiting loop.
class CropRedactVideoThroughFfmpeg : public testing::EditorJobTest {
protected:
    void SetUp() override {
        EditorJobTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself before it makes a clip.
        if (IsSkipped()) return;
        clip_path = clip("a.mp4", "640x360", 2.0);
    }
    fs::path save(Editor& editor) { return made_by(editor); }

    fs::path clip_path;
};

TEST_F(CropRedactVideoThroughFfmpeg, ThePortraitPostIs1080By1350) {
    CropVideoEditor editor(clip_path, converters, {}, JobMode::Inline);
    poll_video_preview(editor.preview(), services);
    ASSERT_NE(probed_info(editor.preview()), nullptr);
    editor.fill_demo_input();
    ASSERT_TRUE(editor.is_ready());
    // At 1080:1350 a height of 360 gives a width of 288, and (640 - 288) / 2 = 176 centres it.
    EXPECT_EQ(editor.crop_params()->area, (ops::Area{176, 0, 288, 360}));
    const fs::path made = save(editor);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.filename(), "a (cropped).mp4");
    // The 288 x 360 area is scaled up to the format's full size.
    EXPECT_EQ(probe(made, "stream=width,height", "v:0"), "1080,1350");
}

TEST_F(CropRedactVideoThroughFfmpeg, ARedactedCopyKeepsSizeAndLength) {
    RedactVideoEditor editor(clip_path, converters, {}, JobMode::Inline);
    poll_video_preview(editor.preview(), services);
    editor.fill_demo_input();
    ASSERT_TRUE(editor.is_ready());
    // Comes after the demonstration's input, so this is the colour in the saved copy.
    editor.set_colour(ui::Color::rgb(0xEF, 0x44, 0x44));
    const fs::path made = save(editor);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(probe(made, "stream=width,height", "v:0"), "640,360");
    const auto length = quintavel::testing::ffprobe_duration(*converters.ffmpeg, made);
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 2.0, 0.1);

    // The box (10, 10)-(90, 70) is red in the middle of the clip_path: its inside read back as pixels.
    const fs::path pixels = dir / "box.rgb";
    // Reads one frame from 1 s in. The crop is 60 x 40 from (20, 20), so it ends at (80, 60) and
    // stays 10 pixels inside the box, away from edges blurred by compression.
    ASSERT_EQ(quintavel::testing::run_ffmpeg(*converters.ffmpeg,
                                             {"-ss", "1", "-i", made.string(), "-frames:v", "1", "-vf",
                                              "crop=60:40:20:20", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                              pixels.string()}),
              "");
    const std::string bytes = quintavel::testing::read_file(pixels);
    ASSERT_EQ(bytes.size(), 60u * 40u * 3u);
    double sums[3] = {0, 0, 0};
    // The bytes run red, green, blue, so i % 3 picks the channel. The cast matters where char is
    // signed: values above 127 would be added as negative numbers.
    for (std::size_t i = 0; i < bytes.size(); ++i) sums[i % 3] += static_cast<unsigned char>(bytes[i]);
    const double count = 60.0 * 40.0;
    // The colour set was 239, 68, 68. The limits are wide because lossy video does not give exact
    // values back.
    EXPECT_GT(sums[0] / count, 200.0);
    EXPECT_LT(sums[1] / count, 110.0);
    EXPECT_LT(sums[2] / count, 110.0);
}

}  // namespace
}  // namespace quintavel::editors
