// The sound edit commands, frame export, video redaction and pictures only FFmpeg reads, as the
// built program, on files FFmpeg makes from its lavfi sources; results checked with ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ffprobe_duration;
using quintavel::testing::ffprobe_entries;
using quintavel::testing::FfmpegTest;
using quintavel::testing::names_in;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;
using Names = std::vector<std::string>;

// Runs the built program on media that FFmpeg makes, then checks the exit status, the path printed
// on standard output, the names left in the folder and, where the picture matters, decoded pixels.
// The fixture hands the FFmpeg path found by its base to `converters_`, so that `frame_at` can
// take frames from the sources and the results for `pixel` to look into. HOME points into a
// temporary folder for the life of each test; `home_dir_` has to stay declared before `home_`,
// which reads its path while being built.
class FfmpegCommands : public FfmpegTest {
protected:
    void SetUp() override {
        FfmpegTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        converters_.ffmpeg = ffmpeg_;
    }

    // A failed grab is recorded as a test failure but does not stop the test: the caller then gets
    // an empty picture with no pixels.
    codec::RgbaPicture frame_at(const std::string& file, double seconds) const {
        auto frame = tools::grab_frame(converters_, file, 4096, seconds);
        EXPECT_TRUE(frame.has_value()) << file << " at " << seconds;
        return frame ? std::move(*frame) : codec::RgbaPicture{};
    }

    tools::Converters converters_;
    TempDir home_dir_;
    ScopedEnv home_{"HOME", home_dir_.path().string()};
};

// Points at the four RGBA bytes of one pixel, with rows stored one after another: (60, 45) in a
// picture 320 wide starts at byte (45 * 320 + 60) * 4 = 57840. Nothing is range-checked, so x and
// y must lie inside the picture, and the picture must outlive the pointer.
const std::uint8_t* pixel(const codec::RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    return p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
}

TEST_F(FfmpegCommands, AudioBitrateBleepAndVisualize) {
    const std::string song = sound("song.mp3", "sine=frequency=440:duration=5", {"-c:a", "libmp3lame"});
    const Outcome rate = run_binary({"audio", "bitrate", song, "--kbps", "96"});
    ASSERT_EQ(rate.status, 0) << rate;
    EXPECT_EQ(rate.out, in_dir("song (96 kbps).mp3") + "\n");
    // ffprobe reports bits per second, so 96 kbps reads as 96000.
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("song (96 kbps).mp3"), "stream=bit_rate"), "96000");

    // The refusal case: the command must fail with a reason and print no result path.
    const std::string take = sound("take.wav", "sine=frequency=440:duration=2");
    const Outcome wav = run_binary({"audio", "bitrate", take, "--kbps", "96"});
    EXPECT_NE(wav.status, 0);
    EXPECT_EQ(wav.out, "");
    EXPECT_NE(wav.err.find("wav files have no bitrate: convert to mp3, m4a, ogg or opus first"), std::string::npos)
        << wav;

    // Start and end are equal, so the stretch is empty and is refused rather than treated as
    // nothing to do.
    const Outcome bleep = run_binary({"audio", "bleep", song, "--at", "3-3"});
    EXPECT_NE(bleep.status, 0);
    EXPECT_NE(bleep.err.find("`at`: 3..3 s is not a stretch of time"), std::string::npos) << bleep;

    const std::string voice = sound("voice.ogg", "aevalsrc=0.8*sin(2*PI*220*t)*abs(sin(PI*t/2)):s=44100:d=4",
                                    {"-c:a", "libvorbis"});
    const Outcome still = run_binary({"audio", "visualize", voice, "--still", "--shape", "portrait"});
    ASSERT_EQ(still.status, 0) << still;
    EXPECT_EQ(still.out, in_dir("voice (waveform).png") + "\n");
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("voice (waveform).png"), "stream=codec_name,width,height"),
              "png,1080,1920");

    // Without `--still` the same command makes a video, and the sound has to be in it as a second
    // stream.
    const Outcome video = run_binary({"audio", "visualize", voice, "--shape", "square", "--color", "#38bdf8"});
    ASSERT_EQ(video.status, 0) << video;
    EXPECT_EQ(video.out, in_dir("voice (visualizer).mp4") + "\n");
    // ffprobe prints fields in its own order, not the order asked for, so the codec name comes
    // before the type.
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("voice (visualizer).mp4"), "stream=codec_type,codec_name"),
              "h264,video\naac,audio");
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("voice (visualizer).mp4"), "stream=width,height", "v"), "1080,1080");

    // The whole listing is compared, so a file left by the refused bitrate or bleep command would
    // show up here.
    EXPECT_EQ(names_in(dir_.path()), (Names{"song (96 kbps).mp3", "song.mp3", "take.wav", "voice (visualizer).mp4",
                                             "voice (waveform).png", "voice.ogg"}));
}

TEST_F(FfmpegCommands, FramesEveryTenSecondsAndIntoAPercentFolder) {
    const std::string video = clip("clip.mp4", "160x120", 25, false);
    const Outcome every = run_binary({"video", "frames", video, "--every", "10"});
    ASSERT_EQ(every.status, 0) << every;
    EXPECT_EQ(every.out, in_dir("clip (frames)") + "\n");
    // The numbers are frame numbers, not seconds: at 25 frames a second, 0, 10 and 20 s give 0,
    // 250 and 500. The clip lasts 25 s, so there is no frame for 30 s.
    EXPECT_EQ(names_in(dir_ / "clip (frames)"), (Names{"clip-00000.png", "clip-00250.png", "clip-00500.png"}));

    // A folder named "100%" gets the frames itself: nothing lands beside it.
    const fs::path folder = dir_ / "100%";
    fs::create_directory(folder);
    // FFmpeg's picture output reads a percent sign in a file name as a number pattern, so a folder
    // with one in its name shows whether the path is passed on literally.
    const Outcome into = run_binary({"video", "frames", video, "--at", "1,2.5", "-o", folder.string()});
    ASSERT_EQ(into.status, 0) << into;
    EXPECT_EQ(into.out, (folder / "clip (frames)").string() + "\n");
    // 1 s is frame 25; 2.5 s falls at 62.5 and is named 63.
    EXPECT_EQ(names_in(folder / "clip (frames)"), (Names{"clip-00025.png", "clip-00063.png"}));
    EXPECT_EQ(names_in(folder), Names{"clip (frames)"});
    EXPECT_EQ(names_in(dir_.path()), (Names{"100%", "clip (frames)", "clip.mp4"}));
}

TEST_F(FfmpegCommands, RedactCoversTheAreaOnlyInItsSeconds) {
    const std::string video = clip("clip.mp4", "320x240", 6);
    // The area is x, y, width and height, then the seconds: columns 10 to 109 and rows 20 to 69,
    // from 1 s to 3 s.
    const Outcome made = run_binary({"video", "redact", video, "--area", "10,20,100,50@1-3"});
    ASSERT_EQ(made.status, 0) << made;
    const std::string redacted = in_dir("clip (redacted).mp4");
    EXPECT_EQ(made.out, redacted + "\n");
    EXPECT_EQ(ffprobe_entries(ffmpeg_, redacted, "stream=codec_type"), "video\naudio");
    // A duration that cannot be read becomes 0 and fails the check instead of being dereferenced.
    EXPECT_NEAR(ffprobe_duration(ffmpeg_, redacted).value_or(0), 6.0, 0.15);

    // Encoding again shifts colours a little, so channels may differ by up to 39; alpha is not
    // compared.
    auto near = [](const std::uint8_t* a, const std::uint8_t* b) {
        return std::abs(a[0] - b[0]) < 40 && std::abs(a[1] - b[1]) < 40 && std::abs(a[2] - b[2]) < 40;
    };
    auto black = [](const std::uint8_t* p) { return p[0] < 24 && p[1] < 24 && p[2] < 24; };
    // Source and result are compared at the same second, so movement in the clip does not count as
    // a difference. 2 s lies inside the redacted stretch and 4 s after it.
    const codec::RgbaPicture source2 = frame_at(video, 2);
    const codec::RgbaPicture at2 = frame_at(redacted, 2);
    const codec::RgbaPicture source4 = frame_at(video, 4);
    const codec::RgbaPicture at4 = frame_at(redacted, 4);
    // Inside the area at 2 s: black where the source is not; at 4 s: the source's picture again.
    for (auto [x, y] : {std::pair{60u, 45u}, std::pair{15u, 25u}, std::pair{105u, 65u}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(black(pixel(at2, x, y)));
        EXPECT_TRUE(near(pixel(at4, x, y), pixel(source4, x, y)));
    }
    // Without this, a source already black at the centre would let the check pass with no
    // redaction done.
    EXPECT_FALSE(black(pixel(source2, 60, 45)));
    // Outside the area the picture is the source's at both times.
    EXPECT_TRUE(near(pixel(at2, 200, 150), pixel(source2, 200, 150)));
    // This point shares its column with the area but lies 30 rows below its last row, so a box
    // drawn too tall would be caught.
    EXPECT_TRUE(near(pixel(at2, 60, 100), pixel(source2, 60, 100)));
}

TEST_F(FfmpegCommands, AnAvifPictureLoadsThroughFfmpeg) {
    platform::Command make{ffmpeg_,
                       {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=#00c000:s=64x48", "-frames:v", "1",
                        "-c:v", "libaom-av1", "-still-picture", "1", in_dir("photo.avif")},
                       platform::Stdio::Null,
                       platform::Stdio::Null,
                       platform::Stdio::Piped};
    // Standard error is piped so that the skip message can say why the encoder failed.
    auto made = platform::run_to_end(make);
    ASSERT_TRUE(made.has_value());
    // Failing to start FFmpeg fails the test, while an FFmpeg that runs but cannot encode the
    // picture only skips it.
    if (!made->status.success()) GTEST_SKIP() << "this FFmpeg cannot write AVIF: " << made->stderr_bytes;
    // The codec itself cannot read it.
    ASSERT_FALSE(codec::decode_picture(in_dir("photo.avif")).has_value());

    const Outcome cropped = run_binary({"image", "crop", in_dir("photo.avif"), "--area", "8,8,32,24"});
    ASSERT_EQ(cropped.status, 0) << cropped;
    // The result is a PNG although the input is AVIF, so the codec can read it back below.
    EXPECT_EQ(cropped.out, in_dir("photo (cropped).png") + "\n");
    auto picture = codec::decode_picture(in_dir("photo (cropped).png"));
    ASSERT_TRUE(picture.has_value());
    const codec::RgbaPicture rgba = codec::to_rgba8(picture->picture);
    EXPECT_EQ(rgba.width, 32u);
    EXPECT_EQ(rgba.height, 24u);
    // The centre of the 32x24 crop. The source green is 192 (hex c0), and the limits leave room
    // for loss in the AV1 encoding.
    const std::uint8_t* middle = pixel(rgba, 16, 12);
    EXPECT_LT(middle[0], 40);
    EXPECT_GT(middle[1], 160);
    EXPECT_LT(middle[2], 40);

}

}  // namespace
}  // namespace quintavel::cli
