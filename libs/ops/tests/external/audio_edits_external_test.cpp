// The sound edits and the visualiser with the real FFmpeg, through run_edit, on sounds FFmpeg
// makes from its lavfi sources; results checked with ffprobe and FFmpeg's own meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quintavel/codec/codec.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ebur128_integrated;
using quintavel::testing::ffprobe_duration;
using quintavel::testing::ffprobe_entries;
using quintavel::testing::make_sound;
using quintavel::testing::names_in;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using Names = std::vector<std::string>;

class SoundEdits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto found = testing::ffmpeg_converters();
        if (!found) return;
        converters_ = new tools::Converters(std::move(*found));
        const fs::path& ffmpeg = *converters_->ffmpeg;
        sounds_ = new TempDir();
        struct Sound {
            const char* name;
            const char* source;
            std::vector<std::string> extra;
        };
        const Sound sounds[] = {
            // A quiet tone: a plain gain reaches the target.
            {"quiet.wav", "aevalsrc=0.05*sin(2*PI*440*t):s=44100:d=10", {}},
            // A quiet, wavering tone with short loud clicks: the peaks need the loudness filter.
            {"clicks.wav",
             "aevalsrc=0.06*sin(2*PI*440*t)*(1+0.3*sin(2*PI*2*t))+0.5*sin(2*PI*880*t)*lt(mod(t\\,2)\\,0.004):"
             "s=44100:d=20",
             {}},
            {"song.mp3", "sine=frequency=440:sample_rate=44100:duration=5", {"-c:a", "libmp3lame", "-b:a", "192k"}},
            {"take.wav", "sine=frequency=440:sample_rate=44100:duration=2", {}},
            // Sound from 1 s to 3 s of 5 s, in two channels.
            {"middle.flac", "aevalsrc=0.5*sin(2*PI*330*t)*between(t\\,1\\,3)|0.5*sin(2*PI*330*t)*between(t\\,1\\,3):s=44100:d=5", {}},
            {"silence.wav", "anullsrc=r=44100:cl=stereo:d=4", {}},
            // A swelling voice for the visualiser.
            {"voice.ogg", "aevalsrc=0.8*sin(2*PI*220*t)*abs(sin(PI*t/3)):s=44100:d=6", {"-c:a", "libvorbis"}},
        };
        for (const Sound& s : sounds) {
            std::string error = make_sound(ffmpeg, *sounds_ / s.name, s.source, s.extra);
            ASSERT_EQ(error, "") << s.name;
        }
    }
    static void TearDownTestSuite() {
        delete sounds_;
        delete converters_;
        sounds_ = nullptr;
        converters_ = nullptr;
    }

    void SetUp() override {
        if (!converters_) GTEST_SKIP() << "FFmpeg not found";
        fs::create_directory(out());
    }

    fs::path sound(const char* name) const { return *sounds_ / name; }
    fs::path out() const { return dir_ / "out"; }
    const fs::path& ffmpeg() const { return *converters_->ffmpeg; }

    EditResult<std::vector<fs::path>> run(const Edit& edit, const fs::path& input) {
        const EditEnv env{*converters_, {}};
        const std::vector<fs::path> inputs = {input};
        return run_edit(edit, inputs, out(), env, platform::CancelFlag(), nullptr);
    }

    double duration_of(const fs::path& file) const { return ffprobe_duration(ffmpeg(), file).value_or(-1); }

    // The loudest sample between two times, from the waveform FFmpeg decodes.
    float loudest(const fs::path& file, double from, double to) const {
        auto peaks = tools::read_waveform(*converters_, file);
        EXPECT_TRUE(peaks.has_value());
        if (!peaks) return -1;
        float most = 0;
        for (const auto& channel : peaks->channels) {
            for (std::size_t i = static_cast<std::size_t>(from * 100); i < std::min(channel.size(), std::size_t(to * 100));
                 ++i)
                most = std::max({most, std::fabs(channel[i].first), std::fabs(channel[i].second)});
        }
        return most;
    }

    static inline tools::Converters* converters_ = nullptr;
    static inline TempDir* sounds_ = nullptr;
    TempDir dir_;
};

TEST_F(SoundEdits, NormalizeReachesTheTarget) {
    for (const char* name : {"quiet.wav", "clicks.wav"}) {
        SCOPED_TRACE(name);
        const auto before = ebur128_integrated(ffmpeg(), sound(name));
        ASSERT_TRUE(before.has_value());
        EXPECT_LT(*before, -22);
        auto made = run(AudioNormalize{-16, 11, -1.5}, sound(name));
        ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
        const auto after = ebur128_integrated(ffmpeg(), made->front());
        ASSERT_TRUE(after.has_value());
        EXPECT_NEAR(*after, -16, 1.0);
        EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=codec_name,sample_rate"), "pcm_s16le,44100");
    }
    EXPECT_EQ(names_in(out()), (Names{"clicks (normalized).wav", "quiet (normalized).wav"}));

    // The file is measured first, then the target is refused.
    auto refused = run(AudioNormalize{-40, 11, -1.5}, sound("quiet.wav"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(edit_error_text(refused.error()), "`lufs`: -40: use -30 to -5");
}

TEST_F(SoundEdits, BitrateNamesTheResultAndRefusesWav) {
    auto made = run(AudioBitrate{96}, sound("song.mp3"));
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "song (96 kbps).mp3");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=codec_name,bit_rate"), "mp3,96000");
    EXPECT_NEAR(duration_of(made->front()), 5.0, 0.1);

    auto wav = run(AudioBitrate{96}, sound("take.wav"));
    ASSERT_FALSE(wav.has_value());
    EXPECT_EQ(edit_error_text(wav.error()), "wav files have no bitrate: convert to mp3, m4a, ogg or opus first");
    EXPECT_EQ(names_in(out()), Names{"song (96 kbps).mp3"});
}

TEST_F(SoundEdits, TrimBySecondsAndBySound) {
    auto cut = run(AudioTrim{0.5, 2, false, false}, sound("song.mp3"));
    ASSERT_TRUE(cut.has_value()) << edit_error_text(cut.error());
    EXPECT_EQ(cut->front(), out() / "song (trimmed).mp3");
    EXPECT_NEAR(duration_of(cut->front()), 1.5, 0.1);

    // The silence at both ends goes, 50 ms of margin stay.
    auto automatic = run(AudioTrim{0, std::nullopt, true, false}, sound("middle.flac"));
    ASSERT_TRUE(automatic.has_value()) << edit_error_text(automatic.error());
    EXPECT_EQ(automatic->front(), out() / "middle (trimmed).flac");
    EXPECT_NEAR(duration_of(automatic->front()), 2.1, 0.05);
    EXPECT_EQ(ffprobe_entries(ffmpeg(), automatic->front(), "stream=codec_name"), "flac");

    auto silent = run(AudioTrim{0, std::nullopt, true, false}, sound("silence.wav"));
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(edit_error_text(silent.error()), "there is no sound in this file");
}

TEST_F(SoundEdits, ChannelsFadeAndBleepChangeTheSound) {
    auto mono = run(AudioChannels{true, 1, 1}, sound("song.mp3"));
    ASSERT_TRUE(mono.has_value()) << edit_error_text(mono.error());
    EXPECT_EQ(mono->front(), out() / "song (mono).mp3");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), mono->front(), "stream=channels"), "1");

    // Faded in over 2 s and out over 1 s: quiet at the very start and end, whole in the middle.
    auto faded = run(AudioFade{2, 1}, sound("take.wav"));
    ASSERT_TRUE(faded.has_value()) << edit_error_text(faded.error());
    EXPECT_EQ(faded->front(), out() / "take (faded).wav");
    const float whole = loudest(sound("take.wav"), 0.9, 1.1);
    EXPECT_GT(whole, 0.05f);
    EXPECT_LT(loudest(faded->front(), 0, 0.05), whole * 0.05f);
    EXPECT_NEAR(loudest(faded->front(), 0.95, 1.0), whole * 0.5f, whole * 0.05f);
    EXPECT_LT(loudest(faded->front(), 1.96, 2.0), whole * 0.05f);

    // A beep where there was silence, silence everywhere else.
    auto bleeped = run(AudioBleep{{{1, 2}}}, sound("silence.wav"));
    ASSERT_TRUE(bleeped.has_value()) << edit_error_text(bleeped.error());
    EXPECT_EQ(bleeped->front(), out() / "silence (bleeped).wav");
    EXPECT_NEAR(duration_of(bleeped->front()), 4.0, 0.05);
    EXPECT_GT(loudest(bleeped->front(), 1.1, 1.9), 0.1f);
    EXPECT_LT(loudest(bleeped->front(), 2.1, 3.9), 0.001f);
    EXPECT_LT(loudest(bleeped->front(), 0, 0.9), 0.001f);
    // And the tone is silenced in the sound's own bleeped stretch.
    auto covered = run(AudioBleep{{{0, 0.5}}}, sound("take.wav"));
    ASSERT_TRUE(covered.has_value()) << edit_error_text(covered.error());
    EXPECT_GT(loudest(covered->front(), 1, 1.9), 0.05f);
}

TEST_F(SoundEdits, VisualizeStillAndVideo) {
    // The work folder goes to the system's temporary folder and is gone afterwards.
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().string());

    auto still = run(AudioVisualize{true, Shape::Portrait, "#f97316"}, sound("voice.ogg"));
    ASSERT_TRUE(still.has_value()) << edit_error_text(still.error());
    EXPECT_EQ(still->front(), out() / "voice (waveform).png");
    auto picture = codec::decode_picture(still->front());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->picture.width, 1080u);
    EXPECT_EQ(picture->picture.height, 1920u);
    EXPECT_EQ(ffprobe_entries(ffmpeg(), still->front(), "stream=codec_name,width,height"), "png,1080,1920");

    auto video = run(AudioVisualize{false, Shape::Landscape, "#22c55e"}, sound("voice.ogg"));
    ASSERT_TRUE(video.has_value()) << edit_error_text(video.error());
    EXPECT_EQ(video->front(), out() / "voice (visualizer).mp4");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), video->front(), "stream=codec_type,width,height"), "video,1920,1080\naudio");
    EXPECT_NEAR(std::strtod(ffprobe_entries(ffmpeg(), video->front(), "stream=duration", "a").c_str(), nullptr), 6.0,
                0.1);
    EXPECT_NEAR(duration_of(video->front()), 6.0, 0.1);
    // Early on most bars are dim; near the end most are lit.
    auto early = tools::grab_frame(*converters_, video->front(), 1920, 0.3);
    auto late = tools::grab_frame(*converters_, video->front(), 1920, 5.7);
    ASSERT_TRUE(early && late);
    auto green_at = [](const codec::RgbaPicture& p, std::uint32_t x) {
        return static_cast<int>(p.pixels[(std::size_t{540} * p.width + x) * 4 + 1]);
    };
    EXPECT_GT(green_at(*late, 1704), 150);   // a lit bar on the right, near the end
    EXPECT_LT(green_at(*early, 1704), 90);   // the same bar dim at the start
    EXPECT_GT(green_at(*early, 1704), 30);

    EXPECT_EQ(names_in(out()), (Names{"voice (visualizer).mp4", "voice (waveform).png"}));
    EXPECT_EQ(names_in(temp.path()), Names{});

    auto bad = run(AudioVisualize{true, Shape::Square, "orange"}, sound("voice.ogg"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().name, "color");
}

// The pictures end with the sound: the video stream is as long as the audio stream, give or take
// one frame (1/30 s), whatever the sound's container.
TEST_F(SoundEdits, VisualizerVideoEndsWithTheSound) {
    struct Case {
        const char* name;
        const char* source;
        double seconds;
    };
    const Case cases[] = {
        {"four.wav", "sine=frequency=440:duration=4", 4.0},
        {"six.flac", "sine=frequency=330:duration=6", 6.0},
    };
    for (const Case& c : cases) {
        const fs::path sound_file = dir_ / c.name;
        ASSERT_EQ(make_sound(ffmpeg(), sound_file, c.source), "") << c.name;
        auto video = run(AudioVisualize{false, Shape::Square, "#ffffff"}, sound_file);
        ASSERT_TRUE(video.has_value()) << c.name << ": " << edit_error_text(video.error());
        const double picture =
            std::strtod(ffprobe_entries(ffmpeg(), video->front(), "stream=duration", "v").c_str(), nullptr);
        const double sound =
            std::strtod(ffprobe_entries(ffmpeg(), video->front(), "stream=duration", "a").c_str(), nullptr);
        EXPECT_NEAR(sound, c.seconds, 0.1) << c.name;
        EXPECT_NEAR(picture, sound, 1.0 / 30) << c.name;
        EXPECT_NEAR(duration_of(video->front()), c.seconds, 0.1) << c.name;
    }
}

TEST_F(SoundEdits, VisualizerWorkFolderAvoidsAPercentInTheTemporaryFolder) {
    // FFmpeg reads the two bar pictures through its picture-sequence reader, which would take
    // "%d" in their path as a number pattern.
    TempDir temp;
    const fs::path odd = temp.path() / "50%d";
    fs::create_directory(odd);
    ScopedEnv tmpdir("TMPDIR", odd.string());
    const fs::path beep = dir_ / "beep.wav";
    ASSERT_EQ(make_sound(ffmpeg(), beep, "sine=frequency=440:duration=1"), "");
    auto video = run(AudioVisualize{false, Shape::Square, "#ffffff"}, beep);
    ASSERT_TRUE(video.has_value()) << edit_error_text(video.error());
    EXPECT_EQ(ffprobe_entries(ffmpeg(), video->front(), "stream=codec_type"), "video\naudio");
    EXPECT_EQ(names_in(odd), Names{});
}

}  // namespace
}  // namespace quintavel::ops
