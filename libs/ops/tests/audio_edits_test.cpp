// The FFmpeg jobs of the sound edits (exact argument lists and filters, the checks and their
// texts) and the waveform bars of the visualiser. No FFmpeg runs here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "quintavel/codec/codec.hpp"
#include "quintavel/ops/av_edits.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using tools::MediaInfo;
using tools::PeakPair;
using tools::ToolJob;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;
using Strings = std::vector<std::string>;

// A sound file of `seconds` at 44100 Hz in two channels.
MediaInfo sound(std::optional<double> seconds = 60) {
    MediaInfo info;
    info.duration = seconds;
    info.has_audio = true;
    info.audio_codec = "mp3";
    info.sample_rate = 44100;
    info.channels = 2;
    return info;
}

class AudioJobs : public ::testing::Test {
protected:
    EditResult<ToolJob> build(const Edit& edit, const MediaInfo& info, fs::path input = "/s/song.mp3",
                              AvMeasurements measured = {}) {
        const std::vector<fs::path> inputs = {std::move(input)};
        const std::vector<MediaInfo> infos = {info};
        return build_av_job(edit, inputs, measured, infos, converters);
    }
    std::string filter_of(const ToolJob& job, std::string_view option = "-af") {
        auto it = std::find(job.args.begin(), job.args.end(), option);
        return it == job.args.end() || it + 1 == job.args.end() ? std::string() : *(it + 1);
    }

    tools::Converters converters;
};

TEST_F(AudioJobs, FadeMonoAndStereoFilters) {
    auto fade = build(AudioFade{2, 3}, sound(60));
    ASSERT_TRUE(fade.has_value()) << edit_error_text(fade.error());
    EXPECT_EQ(fade->args, (Strings{"-i", "{in}", "-c:v", "copy", "-af",
                                   "volume='min(1,t/2.000)*max(0,min(1,(60.000-t)/3.000))':eval=frame", "-c:a",
                                   "libmp3lame", "-q:a", "2", "{out}"}));
    EXPECT_EQ(fade->suffix, " (faded)");
    EXPECT_EQ(fade->extension, "mp3");
    EXPECT_EQ(fade->duration, 60.0);
    EXPECT_EQ(filter_of(*build(AudioFade{0, 1.25}, sound(10))), "volume='max(0,min(1,(10.000-t)/1.250))':eval=frame");
    EXPECT_EQ(filter_of(*build(AudioFade{0.5, 0}, sound(std::nullopt))), "volume='min(1,t/0.500)':eval=frame");

    auto mono = build(AudioChannels{true, 1, 1}, sound(), "/s/Talk.WAV");
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(mono->args, (Strings{"-i", "{in}", "-c:v", "copy", "-af",
                                   "aformat=channel_layouts=stereo,pan=mono|c0=0.500*c0+0.500*c1", "-c:a",
                                   "pcm_s16le", "{out}"}));
    EXPECT_EQ(mono->suffix, " (mono)");
    EXPECT_EQ(mono->extension, "wav");
    auto stereo = build(AudioChannels{false, 0.25f, 2}, sound());
    EXPECT_EQ(filter_of(*stereo), "aformat=channel_layouts=stereo,pan=stereo|c0=0.250*c0|c1=2.000*c1");
    EXPECT_EQ(stereo->suffix, " (stereo)");
}

TEST_F(AudioJobs, NormalizeTakesTheMeasuredLoudness) {
    AvMeasurements quiet;
    quiet.loudness = tools::Loudness{-20, 7, -6, -30};
    auto gain = build(AudioNormalize{}, sound(), "/s/voice.ogg", quiet);
    ASSERT_TRUE(gain.has_value()) << edit_error_text(gain.error());
    EXPECT_EQ(gain->args, (Strings{"-i", "{in}", "-af", "volume=4.00dB", "-ar", "44100", "-c:a", "libvorbis", "-q:a",
                                   "5", "{out}"}));
    EXPECT_EQ(gain->suffix, " (normalized)");
    EXPECT_EQ(gain->extension, "ogg");

    // Too near the peak for a plain gain; a video keeps its picture; unknown rate is 48000.
    AvMeasurements loud;
    loud.loudness = tools::Loudness{-20, 7, -3, -30};
    MediaInfo film = sound();
    film.has_video = true;
    film.sample_rate.reset();
    auto limited = build(AudioNormalize{}, film, "/s/film.mp4", loud);
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited->args, (Strings{"-i", "{in}", "-c:v", "copy", "-af", "loudnorm=I=-16:LRA=11:TP=-1.5", "-ar",
                                      "48000", "-c:a", "aac", "-b:a", "192k", "{out}"}));
    EXPECT_TRUE(build(AudioNormalize{-5, 1, 0}, sound(), "/s/a.mp3", quiet).has_value());
}

TEST_F(AudioJobs, TrimBySecondsAndBySound) {
    auto cut = build(AudioTrim{1.5, 4, false, true}, sound(), "/s/talk.m4a");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->args, (Strings{"-ss", "1.500", "-to", "4.000", "-i", "{in}", "-af",
                                  "silenceremove=stop_periods=-1:stop_threshold=-50dB:stop_silence=0.5", "-c:a", "aac",
                                  "-b:a", "192k", "{out}"}));
    EXPECT_EQ(cut->suffix, " (trimmed)");
    EXPECT_EQ(cut->extension, "m4a");
    EXPECT_EQ(cut->duration, 2.5);
    MediaInfo film = sound();
    film.has_video = true;
    EXPECT_EQ(build(AudioTrim{0, 1, false, false}, film, "/s/film.mkv")->args,
              (Strings{"-ss", "0.000", "-to", "1.000", "-i", "{in}", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                       "{out}"}));

    // Loud from pair 250 to pair 1299 of a 15 s file.
    AvMeasurements measured;
    measured.peaks.assign(1500, PeakPair{-0.001f, 0.001f});
    for (std::size_t i = 250; i < 1300; ++i) measured.peaks[i] = {-0.5f, 0.01f};
    auto automatic = build(AudioTrim{7, 8, true, false}, sound(15), "/s/a.mp3", measured);
    ASSERT_TRUE(automatic.has_value());
    EXPECT_EQ(Strings(automatic->args.begin(), automatic->args.begin() + 4), (Strings{"-ss", "2.450", "-to", "13.050"}));
    EXPECT_NEAR(*automatic->duration, 10.6, 1e-9);

    // Only the last pair of a 10 s file is loud: the end stops at the file's end.
    measured.peaks.assign(1000, PeakPair{0, 0});
    measured.peaks.back() = {0, 0.004f};
    auto last = build(AudioTrim{0, std::nullopt, true, false}, sound(10), "/s/a.mp3", measured);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(Strings(last->args.begin(), last->args.begin() + 4), (Strings{"-ss", "9.940", "-to", "10.000"}));

    measured.peaks.back() = {-0.003f, 0.003f};  // below -50 dB
    EXPECT_EQ(build(AudioTrim{0, std::nullopt, true, false}, sound(10), "/s/a.mp3", measured).error(),
              EditError::failed("there is no sound in this file"));
}

TEST(AudibleSpan, FirstAndLastLoudPairs) {
    std::vector<PeakPair> peaks(900, PeakPair{-0.001f, 0.001f});
    EXPECT_FALSE(find_audible_span(peaks).has_value());
    EXPECT_FALSE(find_audible_span({}).has_value());
    peaks[123] = {-0.2f, 0.0f};   // a negative peak counts as loud
    peaks[849] = {0.0f, 0.0032f}; // just above -50 dBFS
    peaks[850] = {-0.0031f, 0.0031f};
    const auto span = find_audible_span(peaks);
    ASSERT_TRUE(span.has_value());
    EXPECT_NEAR(span->first, 1.23, 1e-9);
    EXPECT_NEAR(span->second, 8.50, 1e-9);
    peaks[500] = {std::nanf(""), std::nanf("")};  // an undefined pair is never loud
    EXPECT_FALSE(find_audible_span(std::span(peaks).subspan(400, 200)).has_value());
}

TEST(AudioBitrate, FormatsThatTakeOne) {
    for (const char* extension : {"mp3", "m4a", "ogg", "opus", "wma"})
        EXPECT_TRUE(takes_audio_bitrate(extension)) << extension;
    for (const char* extension : {"wav", "flac", "aiff", "xyz", ""})
        EXPECT_FALSE(takes_audio_bitrate(extension)) << extension;
}

TEST_F(AudioJobs, BleepGraphAndBitrateNaming) {
    auto bleep = build(AudioBleep{{{1, 2}, {5, 5.5}}}, sound(), "/s/a.flac");
    ASSERT_TRUE(bleep.has_value());
    const std::string e = "between(t,1.000,2.000)+between(t,5.000,5.500)";
    EXPECT_EQ(bleep->args,
              (Strings{"-i", "{in}", "-filter_complex",
                       "[0:a]aformat=channel_layouts=stereo,volume=0:enable='" + e +
                           "'[muted];sine=frequency=1000:sample_rate=44100,aformat=channel_layouts=stereo,volume=2.4,"
                           "volume=0:enable='not(" + e + ")'[tone];[muted][tone]amix=inputs=2:duration=first:normalize=0[out]",
                       "-map", "[out]", "-ar", "44100", "-c:a", "flac", "{out}"}));
    EXPECT_EQ(bleep->suffix, " (bleeped)");
    MediaInfo mono = sound();
    mono.channels = 1;
    mono.sample_rate.reset();
    EXPECT_EQ(filter_of(*build(AudioBleep{{{0, 0.5}}}, mono), "-filter_complex"),
              "[0:a]aformat=channel_layouts=mono,volume=0:enable='between(t,0.000,0.500)'[muted];"
              "sine=frequency=1000:sample_rate=48000,aformat=channel_layouts=mono,volume=2.4,"
              "volume=0:enable='not(between(t,0.000,0.500))'[tone];[muted][tone]amix=inputs=2:duration=first:"
              "normalize=0[out]");

    auto rate = build(AudioBitrate{96}, sound(), "/s/song.mp3");
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(rate->args, (Strings{"-i", "{in}", "-c:v", "copy", "-c:a", "libmp3lame", "-b:a", "96k", "{out}"}));
    EXPECT_EQ(rate->suffix, " (96 kbps)");
    EXPECT_EQ(rate->extension, "mp3");
    EXPECT_EQ(build(AudioBitrate{64}, sound(), "/s/a.opus")->args,
              (Strings{"-i", "{in}", "-c:v", "copy", "-c:a", "libopus", "-b:a", "64k", "{out}"}));
}

TEST_F(AudioJobs, ChecksAndTheirTexts) {
    AvMeasurements measured;
    measured.loudness = tools::Loudness{-20, 7, -6, -30};
    struct Case {
        const char* name;
        Edit edit;
        MediaInfo info;
        const char* input;
        EditError error;
    };
    const Case cases[] = {
        {"lufs", AudioNormalize{-40, 11, -1.5}, sound(), "/s/a.mp3", EditError::param("lufs", "-40: use -30 to -5")},
        {"lra", AudioNormalize{-16, 0.5, -1.5}, sound(), "/s/a.mp3", EditError::param("lra", "0.5: use 1 to 20")},
        {"peak", AudioNormalize{-16, 11, 0.5}, sound(), "/s/a.mp3", EditError::param("peak", "0.5: use -9 to 0")},
        {"lufs first", AudioNormalize{-4, 30, 3}, sound(), "/s/a.mp3", EditError::param("lufs", "-4: use -30 to -5")},
        {"no spans", AudioBleep{}, sound(), "/s/a.mp3", EditError::param("at", "give at least one section")},
        {"empty span", AudioBleep{{{1, 2}, {3, 3}}}, sound(), "/s/a.mp3",
         EditError::param("at", "3..3 s is not a stretch of time")},
        {"negative span", AudioBleep{{{-0.5, 2}}}, sound(), "/s/a.mp3",
         EditError::param("at", "-0.5..2 s is not a stretch of time")},
        {"left", AudioChannels{true, 2.5f, 1}, sound(), "/s/a.mp3", EditError::param("left", "2.5: use 0 to 2")},
        {"right", AudioChannels{false, 1, -0.1f}, sound(), "/s/a.mp3", EditError::param("right", "-0.1: use 0 to 2")},
        {"no fade", AudioFade{0, 0}, sound(), "/s/a.mp3", EditError::param("fade_in", "give `fade_in`, `fade_out` or both")},
        {"fade in negative", AudioFade{-1, 0}, sound(), "/s/a.mp3",
         EditError::param("fade_in", "-1: must be 0 or more seconds")},
        {"fade out infinite", AudioFade{1, INFINITY}, sound(), "/s/a.mp3",
         EditError::param("fade_out", "inf: must be 0 or more seconds")},
        {"fade too long", AudioFade{0, 61}, sound(), "/s/a.mp3",
         EditError::param("fade_out", "61 s is longer than the file (60.000 s)")},
        {"fade out of unknown length", AudioFade{1, 2}, sound(std::nullopt), "/s/a.mp3",
         EditError::param("fade_out", "this file does not say how long it is")},
        {"kbps 4", AudioBitrate{4}, sound(), "/s/song.mp3", EditError::param("kbps", "4: use 8 to 512")},
        {"kbps 513", AudioBitrate{513}, sound(), "/s/song.mp3", EditError::param("kbps", "513: use 8 to 512")},
        {"wav", AudioBitrate{96}, sound(), "/s/take.wav",
         EditError::invalid("wav files have no bitrate: convert to mp3, m4a, ogg or opus first")},
        {"flac", AudioBitrate{96}, sound(), "/s/take.FLAC",
         EditError::invalid("flac files have no bitrate: convert to mp3, m4a, ogg or opus first")},
        {"trim outside", AudioTrim{13, std::nullopt, false, false}, sound(12.5), "/s/a.mp3",
         EditError::param("from", "13 s is outside the file (12.500 s long)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = build(c.edit, c.info, c.input, measured);
        ASSERT_FALSE(job.has_value());
        EXPECT_EQ(job.error(), c.error);
    }
    EXPECT_EQ(edit_error_text(build(AudioBleep{{{3, 3}}}, sound()).error()), "`at`: 3..3 s is not a stretch of time");
}

// The columns of the picture's middle row that carry the colour.
std::vector<std::pair<std::uint32_t, std::uint32_t>> lit_runs(const codec::RgbaPicture& p, std::uint32_t row) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::uint32_t x = 0; x < p.width; ++x) {
        const bool lit = p.pixels[(std::size_t{row} * p.width + x) * 4] != 0;
        if (!lit) continue;
        if (!runs.empty() && runs.back().second == x) {
            runs.back().second = x + 1;
        } else {
            runs.push_back({x, x + 1});
        }
    }
    return runs;
}

// The rows of column x that carry the colour: (first, past the last).
std::pair<std::uint32_t, std::uint32_t> lit_rows(const codec::RgbaPicture& p, std::uint32_t x) {
    std::uint32_t first = p.height;
    std::uint32_t last = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        if (p.pixels[(std::size_t{y} * p.width + x) * 4] == 0) continue;
        first = std::min(first, y);
        last = y + 1;
    }
    return {first, last};
}

TEST(WaveformBars, SizesSlotsAndHeights) {
    EXPECT_EQ(shape_size(Shape::Landscape), (std::pair{1920u, 1080u}));
    EXPECT_EQ(shape_size(Shape::Portrait), (std::pair{1080u, 1920u}));
    EXPECT_EQ(shape_size(Shape::Square), (std::pair{1080u, 1080u}));

    // Landscape: 120 bars, slots of 16 pixels, bars 8.8 wide from 3.6 into the slot.
    std::vector<PeakPair> peaks(1200, PeakPair{-0.1f, 0.1f});
    for (std::size_t i = 0; i < 10; ++i) peaks[i] = {-1.0f, 0.5f};  // the first bar is the loudest
    const Color orange{0xf9, 0x73, 0x16, 255};
    const codec::RgbaPicture bars = draw_waveform_bars(peaks, 1920, 1080, 120, 1, orange);
    ASSERT_EQ(bars.width, 1920u);
    ASSERT_EQ(bars.pixels.size(), std::size_t{1920} * 1080 * 4);
    const auto runs = lit_runs(bars, 540);
    ASSERT_EQ(runs.size(), 120u);
    EXPECT_EQ(runs[0], (std::pair{4u, 13u}));    // round(3.6) to round(4 + 8.8)
    EXPECT_EQ(runs[1], (std::pair{20u, 29u}));
    EXPECT_EQ(runs[119], (std::pair{1908u, 1917u}));
    // Heights: the loudest bar 0.36 x H either side of the middle, a tenth as loud a tenth as high.
    EXPECT_EQ(lit_rows(bars, 4), (std::pair{151u, 929u}));   // 540 -/+ 388.8
    EXPECT_EQ(lit_rows(bars, 20), (std::pair{501u, 579u}));  // 540 -/+ 38.88
    const std::uint8_t* px = bars.pixels.data() + (std::size_t{540} * 1920 + 4) * 4;
    EXPECT_EQ((std::array{px[0], px[1], px[2], px[3]}), (std::array<std::uint8_t, 4>{0xf9, 0x73, 0x16, 255}));
    EXPECT_EQ((std::array{bars.pixels[0], bars.pixels[1], bars.pixels[2], bars.pixels[3]}),
              (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

    // Dim bars: each channel times 0.3, rounded (249 x 0.3 = 74.7).
    const codec::RgbaPicture dim = draw_waveform_bars(peaks, 1920, 1080, 120, 0.3f, orange);
    const std::uint8_t* d = dim.pixels.data() + (std::size_t{540} * 1920 + 4) * 4;
    EXPECT_EQ((std::array{d[0], d[1], d[2]}), (std::array<std::uint8_t, 3>{75, 35, 7}));

    // No peaks: every bar is drawn, half a bar width either side of the middle.
    const codec::RgbaPicture flat = draw_waveform_bars({}, 1080, 1920, 67, 1, orange);
    EXPECT_EQ(lit_runs(flat, 960).size(), 67u);
    const auto first = lit_runs(flat, 960).front();
    const auto rows = lit_rows(flat, first.first);
    EXPECT_LE(rows.second - rows.first, first.second - first.first + 1);
    EXPECT_GE(rows.second - rows.first, first.second - first.first - 1);
    // More bars than pairs: every bar still takes one pair.
    const std::vector<PeakPair> two = {{0, 1}, {0, 0.5f}};
    EXPECT_EQ(lit_runs(draw_waveform_bars(two, 160, 90, 8, 1, orange), 45).size(), 8u);
}

TEST(WaveformBars, StillPictureIsNamedAndWhole) {
    TempDir dir;
    std::vector<PeakPair> peaks(300, PeakPair{-0.4f, 0.4f});
    auto made = visualize_still("/s/voice.ogg", dir.path(), peaks, 1080, 1920, Color{255, 255, 255, 255});
    ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
    EXPECT_EQ(*made, dir.path() / "voice (waveform).png");
    auto decoded = codec::decode_picture(*made);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->picture.width, 1080u);
    EXPECT_EQ(decoded->picture.height, 1920u);
    auto again = visualize_still("/s/voice.ogg", dir.path(), peaks, 100, 100, Color{});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"voice (waveform) 2.png", "voice (waveform).png"}));

    // A folder that cannot be written to leaves nothing behind.
    auto refused = visualize_still("/s/voice.ogg", dir.path() / "missing", peaks, 100, 100, Color{});
    EXPECT_FALSE(refused.has_value());
}

TEST(WaveformBars, VisualizerGraph) {
    EXPECT_EQ(visualizer_graph(12.5),
              "[0:v]loop=loop=-1:size=1:start=0[lit];[1:v]loop=loop=-1:size=1:start=0,pad=iw*2:ih:0:0,"
              "crop=iw/2:ih:x='iw/2*t/12.500':y=0[dim];[lit][dim]overlay=x='main_w*t/12.500':y=0,"
              "trim=duration=12.500,format=yuv420p[v]");
    // A sound of unknown length: -shortest alone ends the pictures.
    EXPECT_EQ(visualizer_graph(0.1, false),
              "[0:v]loop=loop=-1:size=1:start=0[lit];[1:v]loop=loop=-1:size=1:start=0,pad=iw*2:ih:0:0,"
              "crop=iw/2:ih:x='iw/2*t/0.100':y=0[dim];[lit][dim]overlay=x='main_w*t/0.100':y=0,format=yuv420p[v]");
}

}  // namespace
}  // namespace quintavel::ops
