// Loading a picture through FFmpeg when the codec cannot read the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintavel/platform/process.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;

// Synthesises a short red clip with the FFmpeg program, then asks load_input_picture for a still
// three times, with all files in one temporary directory. With a converter path set, the clip
// comes back as RGBA pixels; with default Converters, or with bytes FFmpeg cannot decode either,
// the call must fail in the codec's own words. The test is skipped where the program is missing.
const fs::path FFMPEG = "/usr/bin/ffmpeg";

TEST(LoadInputPictureThroughFfmpeg, AVideoGivesItsFirstFrameAndWithoutFfmpegTheCodecsText) {
    if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
    quintavel::testing::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    platform::Command make;
    make.program = FFMPEG;
    make.search_path = false;
    make.args = {"-v", "error", "-f", "lavfi", "-i", "color=c=#ff0000:s=96x64:d=0.2", "-pix_fmt", "yuv420p",
                 clip.string()};
    make.stdin_mode = platform::Stdio::Null;
    auto made = platform::run_to_end(make);
    ASSERT_TRUE(made && made->status.success());

    tools::Converters with;
    with.ffmpeg = FFMPEG;
    auto frame = load_input_picture(clip, with);
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->layout, codec::PixelLayout::Rgba8);
    EXPECT_EQ(frame->width, 96u);
    EXPECT_EQ(frame->height, 64u);
    // The clip went through lossy 4:2:0 video, so red need not come back as exactly 255, 0; loose
    // bounds on the first pixel still catch swapped red and blue.
    EXPECT_GT(frame->samples[0], 200);
    EXPECT_LT(frame->samples[1], 40);

    auto without = load_input_picture(clip, tools::Converters{});
    ASSERT_FALSE(without);
    EXPECT_NE(without.error().message.find("not an image this build can read"), std::string::npos);
    // FFmpeg cannot read it either: still the codec's words.
    quintavel::testing::write_file(dir / "junk.png", "junk");
    auto junk = load_input_picture(dir / "junk.png", with);
    ASSERT_FALSE(junk);
    EXPECT_NE(junk.error().message.find("not an image this build can read"), std::string::npos) << junk.error().message;
}

}  // namespace
}  // namespace quintavel::ops
