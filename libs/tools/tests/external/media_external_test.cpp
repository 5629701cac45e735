// The media layer with the real FFmpeg: probes, waveform, still frames, film strips and loudness
// of files FFmpeg makes from its test sources.
#include <gtest/gtest.h>

#include <cmath>

#include "quintavel/tools/media.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::core;
using quintavel::testing::make_clip;
using quintavel::testing::TempDir;

namespace {

class Media : public ::testing::Test {
protected:
    void SetUp() override {
        auto ffmpeg = find_tool(ToolKind::Ffmpeg);
        if (!ffmpeg) GTEST_SKIP() << "FFmpeg not found";
        converters_.ffmpeg = ffmpeg;
    }

    // Runs FFmpeg with the arguments; fails the test when it does not succeed.
    void ffmpeg(std::vector<std::string> args) {
        ASSERT_EQ(quintavel::testing::run_ffmpeg(*converters_.ffmpeg, std::move(args)), "");
    }

    Converters converters_;
    TempDir dir_;
};

TEST_F(Media, ProbeRealFiles) {
    const fs::path video = dir_ / "clip.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, video, "320x240", 2), "");
    auto info = probe_media(converters_, video);
    ASSERT_TRUE(info.has_value()) << core_error_text(info.error());
    EXPECT_NEAR(info->duration.value_or(0), 2.0, 0.05);
    EXPECT_EQ(info->frame_rate, 25.0);
    EXPECT_EQ(info->size, (std::pair{320u, 240u}));
    EXPECT_TRUE(info->has_video);
    EXPECT_TRUE(info->has_audio);
    EXPECT_EQ(info->audio_codec, "aac");
    EXPECT_EQ(info->sample_rate, 44100u);
    EXPECT_EQ(info->channels, 1u);

    // A song with a cover picture: sound only. Its path begins with a dash.
    const fs::path song = dir_ / "-song.mp3";
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i", "testsrc=size=64x64:duration=0.04", "-map",
            "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic", song.string()});
    const fs::path was = fs::current_path();
    fs::current_path(dir_.path());
    auto music = probe_media(converters_, "-song.mp3");
    fs::current_path(was);
    ASSERT_TRUE(music.has_value()) << core_error_text(music.error());
    EXPECT_FALSE(music->has_video);
    EXPECT_TRUE(music->has_audio);
    EXPECT_EQ(music->audio_codec, "mp3");

    // A phone video turned by its display matrix.
    const fs::path turned = dir_ / "turned.mp4";
    ffmpeg({"-i", video.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    auto phone = probe_media(converters_, turned);
    ASSERT_TRUE(phone.has_value());
    EXPECT_TRUE(phone->rotation == 90 || phone->rotation == 270) << phone->rotation;
    EXPECT_EQ(phone->size, (std::pair{240u, 320u}));

    const fs::path text = dir_ / "notes.txt";
    quintavel::testing::write_file(text, "hello");
    EXPECT_EQ(probe_media(converters_, text).error(),
              CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
    EXPECT_EQ(probe_media(converters_, dir_ / "missing.mp4").error(),
              CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
}

TEST_F(Media, WaveformOfOnePointOhOhFiveSeconds) {
    const fs::path wav = dir_ / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1.005", "-ac", "2", wav.string()});
    auto peaks = read_waveform(converters_, wav);
    ASSERT_TRUE(peaks.has_value()) << core_error_text(peaks.error());
    EXPECT_EQ(peaks->channels[0].size(), 101u);
    EXPECT_EQ(peaks->channels[1].size(), 101u);
    EXPECT_LT(peaks->channels[0][10].first, -0.05f);
    EXPECT_GT(peaks->channels[0][10].second, 0.05f);

    const fs::path quiet = dir_ / "quiet.wav";
    ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=stereo", "-t", "0.5", quiet.string()});
    auto silence = read_waveform(converters_, quiet);
    ASSERT_TRUE(silence.has_value());
    ASSERT_EQ(silence->channels[0].size(), 50u);
    for (const PeakPair& pair : silence->channels[0]) EXPECT_EQ(pair, (PeakPair{0.f, 0.f}));

    const fs::path junk = dir_ / "junk.wav";
    quintavel::testing::write_file(junk, "RIFF????WAVEjunk");
    auto bad = read_waveform(converters_, junk);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, CoreError::Kind::ToolFailed);
    EXPECT_EQ(bad.error().text, "FFmpeg");
}

// A file holding one picture that only FFmpeg reads gives its picture as the first frame.
TEST_F(Media, TheFirstFrameOfASinglePicture) {
    for (const char* name : {"one.tga", "one.pcx", "one.png"}) {
        SCOPED_TRACE(name);
        const fs::path picture = dir_ / name;
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-frames:v", "1", picture.string()});
        auto frame = grab_frame(converters_, picture, 960, 0);
        ASSERT_TRUE(frame.has_value()) << core_error_text(frame.error());
        EXPECT_EQ(frame->width, 64u);
        EXPECT_EQ(frame->height, 48u);
    }
}

TEST_F(Media, FramesFitTheBoxAndAreNeverEnlarged) {
    const fs::path big = dir_ / "big.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, big, "4000x3000", 0.08, false), "");
    const fs::path small = dir_ / "small.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, small, "640x480", 4, false, 25, {"-g", "25"}), "");

    auto fitted = grab_frame(converters_, big, 960, -3);
    ASSERT_TRUE(fitted.has_value()) << core_error_text(fitted.error());
    EXPECT_EQ(fitted->width, 960u);
    EXPECT_EQ(fitted->height, 720u);
    auto kept = grab_frame(converters_, small, 960, 1.5);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->width, 640u);
    EXPECT_EQ(kept->height, 480u);
    EXPECT_EQ(kept->pixels.size(), 640u * 480u * 4u);

    auto past_end = grab_frame(converters_, small, 960, 100);
    ASSERT_FALSE(past_end.has_value());
    EXPECT_EQ(past_end.error().text, "FFmpeg");

    auto strip = filmstrip_frames(converters_, small, 4, 4, 60, false);
    ASSERT_TRUE(strip.has_value()) << core_error_text(strip.error());
    ASSERT_EQ(strip->size(), 4u);
    for (const auto& picture : *strip) {
        EXPECT_EQ(picture.height, 60u);
        EXPECT_EQ(picture.width, 80u);
    }
    EXPECT_NE((*strip)[0].pixels, (*strip)[3].pixels);
    auto keys = filmstrip_frames(converters_, small, 4, 4, 60, true);
    ASSERT_TRUE(keys.has_value()) << core_error_text(keys.error());
    EXPECT_GE(keys->size(), 1u);
    EXPECT_LE(keys->size(), 4u);

    const fs::path wav = dir_ / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", wav.string()});
    auto none = filmstrip_frames(converters_, wav, 4, 1, 60, false);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text, "FFmpeg");
}

TEST_F(Media, LoudnessOfAToneAndOfNoSound) {
    const fs::path wav = dir_ / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=3", wav.string()});
    auto loudness = measure_loudness(converters_, wav);
    ASSERT_TRUE(loudness.has_value()) << core_error_text(loudness.error());
    // A full-scale sine at 1/8 amplitude: about -21 LUFS and a peak near -18 dBFS; never the zeros
    // of a failed run.
    EXPECT_LT(loudness->integrated, -10);
    EXPECT_GT(loudness->integrated, -40);
    EXPECT_LT(loudness->peak, -10);
    EXPECT_LT(loudness->threshold, loudness->integrated);

    const fs::path silent = dir_ / "silent.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, silent, "64x64", 1, false), "");
    auto none = measure_loudness(converters_, silent);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, CoreError::Kind::ToolFailed);
    EXPECT_EQ(none.error().text, "FFmpeg");
}

}  // namespace
