// Loading a picture editor's input that only FFmpeg can read.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintavel/editors/picture_load.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

const fs::path FFMPEG = "/usr/bin/ffmpeg";

// Covers both ends of the fallback: a video the codec can't open still yields a frame through
// FFmpeg, while a file neither can read reports the codec's message.
TEST(PictureLoadThroughFfmpeg, AVideoOpensWithItsFirstFrameAndJunkKeepsTheDecodersText) {
    if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
    quintavel::testing::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    core::Command make;
    make.program = FFMPEG;
    // The program is given as a full path, so no search is wanted.
    make.search_path = false;
    make.args = {"-v", "error", "-f", "lavfi", "-i", "color=c=#ff0000:s=96x64:d=0.2", "-pix_fmt", "yuv420p",
                 clip.string()};
    make.stdin_mode = core::Stdio::Null;
    auto made = core::run_to_end(make);
    ASSERT_TRUE(made && made->status.success());

    core::Converters converters;
    converters.ffmpeg = FFMPEG;
    // Has to be in place before a load starts: jobs then run inside start_picture_load, and the
    // single poll after it finds the outcome.
    ScopedJobMode inline_jobs(JobMode::Inline);

    PictureLoad video = start_picture_load(clip, converters);
    const PictureLoadMessage* frame = poll_picture_load(video);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->has_value()) << frame->error();
    EXPECT_EQ((*frame)->full->width, 96u);
    EXPECT_EQ((*frame)->full->height, 64u);
    // The preview is enlarged to the box: 1600/96 is 16.67 and smaller than 1600/64, so 64 becomes
    // 1066.67 and rounds to 1067.
    EXPECT_EQ((*frame)->preview.width, 1600u);
    EXPECT_EQ((*frame)->preview.height, 1067u);
    // The channels are checked against loose bounds because conversion to YUV and lossy encoding
    // shift pure red slightly.
    EXPECT_GT((*frame)->preview.pixels[0], 200);  // red
    EXPECT_LT((*frame)->preview.pixels[1], 40);

    quintavel::testing::write_file(dir / "junk.png", "junk");
    PictureLoad junk = start_picture_load(dir / "junk.png", converters);
    const PictureLoadMessage* failed = poll_picture_load(junk);
    ASSERT_NE(failed, nullptr);
    ASSERT_FALSE(failed->has_value());
    EXPECT_TRUE(failed->error().starts_with("not an image this build can read")) << failed->error();
}

}  // namespace
}  // namespace quintavel::editors
