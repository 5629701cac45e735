// Loading a picture editor's input that only FFmpeg can read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Opens files made by FFmpeg as a picture editor would and checks the full picture, the preview
// and the error text. One test loads a video and a junk file; the other loads a picture and then
// runs a resize on the same file, so that loading and editing are held to the same set of formats.
// Loads run inline, so one poll after each start gives the answer.
const fs::path FFMPEG = "/usr/bin/ffmpeg";

TEST(PictureLoadThroughFfmpeg, AVideoOpensWithItsFirstFrameAndJunkKeepsTheDecodersText) {
    if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
    quintavel::testing::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    platform::Command make;
    make.program = FFMPEG;
    make.search_path = false;
    // A solid red clip, so the colour of any pixel in its first frame is known in advance.
    make.args = {"-v", "error", "-f", "lavfi", "-i", "color=c=#ff0000:s=96x64:d=0.2", "-pix_fmt", "yuv420p",
                 clip.string()};
    make.stdin_mode = platform::Stdio::Null;
    auto made = platform::run_to_end(make);
    ASSERT_TRUE(made && made->status.success());

    tools::Converters converters;
    converters.ffmpeg = FFMPEG;

    PictureLoad video = start_picture_load(JobMode::Inline, clip, converters);
    const PictureLoadMessage* frame = poll_picture_load(video);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->has_value()) << frame->error();
    EXPECT_EQ((*frame)->full->width, 96u);
    EXPECT_EQ((*frame)->full->height, 64u);
    EXPECT_EQ((*frame)->preview.width, 1600u);
    // The preview is scaled up to 1600 wide in the clip's 3:2 shape: 64 * 1600 / 96 = 1066.67,
    // rounded to 1067.
    EXPECT_EQ((*frame)->preview.height, 1067u);
    // The first two bytes are the red and green of the top left pixel. The limits are loose
    // because the trip through YUV and lossy video coding shifts pure red a little.
    EXPECT_GT((*frame)->preview.pixels[0], 200);  // red
    EXPECT_LT((*frame)->preview.pixels[1], 40);

    // The name says PNG but the content is plain text, so the extension alone can't make the load
    // succeed.
    quintavel::testing::write_file(dir / "junk.png", "junk");
    PictureLoad junk = start_picture_load(JobMode::Inline, dir / "junk.png", converters);
    const PictureLoadMessage* failed = poll_picture_load(junk);
    ASSERT_NE(failed, nullptr);
    ASSERT_FALSE(failed->has_value());
    // A converter is set for this load too, yet the message must still open with this text.
    EXPECT_TRUE(failed->error().starts_with("not an image this build can read")) << failed->error();
}

// Pictures in formats only FFmpeg reads (a PCX) or that FFmpeg writes as its own kind of TGA open
// in an editor, and the edit that editor runs takes them too, writing its result as PNG.
TEST(PictureLoadThroughFfmpeg, WhatAnEditorShowsItCanApply) {
    if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
    quintavel::testing::TempDir dir;
    tools::Converters converters;
    converters.ffmpeg = FFMPEG;
    for (const char* name : {"a.tga", "a.pcx"}) {
        SCOPED_TRACE(name);
        const fs::path picture = dir / name;
        platform::Command make;
        make.program = FFMPEG;
        make.search_path = false;
        // The source runs for a second and yields many frames; the limit of one makes FFmpeg write
        // a single still picture.
        make.args = {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-frames:v", "1",
                     picture.string()};
        make.stdin_mode = platform::Stdio::Null;
        auto made = platform::run_to_end(make);
        ASSERT_TRUE(made && made->status.success());

        PictureLoad load = start_picture_load(JobMode::Inline, picture, converters);
        const PictureLoadMessage* shown = poll_picture_load(load);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->has_value()) << shown->error();
        EXPECT_EQ((*shown)->full->width, 64u);
        EXPECT_EQ((*shown)->full->height, 48u);

        // Both inputs are called "a" and give a result of the same name, so each gets its own
        // output folder to keep them apart.
        const fs::path out = dir / (std::string(name) + "-out");
        fs::create_directories(out);
        // Only the width is given, so the height follows from the picture's shape: 48 * 32 / 64 =
        // 24.
        const ops::Edit edit(ops::ImageResize{.width = 32, .height = std::nullopt, .percent = std::nullopt});
        const std::vector<fs::path> inputs{picture};
        // Takes the original file, not the loaded picture, so the edit has to read the format by
        // itself.
        auto applied = ops::run_edit(edit, inputs, out, ops::EditEnv{converters, {}}, platform::CancelFlag(), {});
        ASSERT_TRUE(applied) << ops::edit_error_text(applied.error());
        ASSERT_EQ(applied->size(), 1u);
        // The input's extension is replaced, not kept: neither .tga nor .pcx appears in the
        // result's name.
        EXPECT_EQ(applied->front().filename(), "a (resized).png");
        // Reads the result back with the codec alone, without FFmpeg, which shows that the output
        // is a real picture and not just a file with the right name.
        auto result = codec::decode_picture(applied->front());
        ASSERT_TRUE(result) << codec::codec_error_text(result.error());
        EXPECT_EQ(result->picture.width, 32u);
        EXPECT_EQ(result->picture.height, 24u);
    }
}

}  // namespace
}  // namespace quintavel::editors
