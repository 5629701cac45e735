// The FFmpeg jobs of the video edits: exact argument lists and filter graphs, the checks and
// their texts, and the helpers they are written with. No FFmpeg runs here.
#include "quintavel/ops/av_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "media_fixtures.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using tools::MediaInfo;
using tools::ToolJob;
using quintavel::testing::hd_video;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using Strings = std::vector<std::string>;

const Strings X264 = {"-c:v", "libx264", "-crf", "21", "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-movflags", "+faststart"};
const Strings AAC = {"-c:a", "aac", "-b:a", "192k"};
// The last step of every picture filter before 4:2:0: odd sides lose a column or row.
const std::string EVEN = "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0";

Strings cat(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

MediaInfo silent(MediaInfo info) {
    info.has_audio = false;
    info.audio_codec.reset();
    info.sample_rate.reset();
    info.channels.reset();
    return info;
}

class AvJobs : public ::testing::Test {
protected:
    AvJobs() { converters.capabilities = {"libx264", "aac", "filter:subtitles"}; }

    EditResult<ToolJob> build(const Edit& edit, const MediaInfo& info, fs::path input = "/v/clip.mp4") {
        const std::vector<fs::path> inputs = {std::move(input)};
        const std::vector<MediaInfo> infos = {info};
        return build_av_job(edit, inputs, AvMeasurements{}, infos, converters);
    }

    tools::Converters converters;
};

TEST_F(AvJobs, TrimExactCopyAndSound) {
    auto exact = build(VideoTrim{1, 3, true, true}, hd_video());
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->args, cat({{"-ss", "1.000", "-to", "3.000", "-i", "{in}", "-vf", EVEN}, X264, {"-c:a", "copy"}, {"{out}"}}));
    EXPECT_EQ(exact->suffix, " (trimmed)");
    EXPECT_EQ(exact->extension, "mp4");
    EXPECT_EQ(exact->duration, 2.0);
    EXPECT_EQ(exact->inputs, std::vector<fs::path>{"/v/clip.mp4"});
    EXPECT_FALSE(exact->multi_output);

    auto no_sound = build(VideoTrim{1, 3, true, false}, hd_video());
    EXPECT_EQ(no_sound->args, cat({{"-ss", "1.000", "-to", "3.000", "-i", "{in}", "-vf", EVEN}, X264, {"-an"}, {"{out}"}}));

    auto copied = build(VideoTrim{0.5, std::nullopt, false, true}, hd_video(), "/v/clip.MOV");
    EXPECT_EQ(copied->args, (Strings{"-ss", "0.500", "-to", "90.000", "-i", "{in}", "-map", "0:v:0", "-map", "0:a?",
                                     "-c", "copy", "-avoid_negative_ts", "make_zero", "{out}"}));
    EXPECT_EQ(copied->extension, "mov");
    EXPECT_EQ(copied->duration, 89.5);

    auto copied_silent = build(VideoTrim{0, 2, false, false}, hd_video(), "/v/noext");
    EXPECT_EQ(copied_silent->args, (Strings{"-ss", "0.000", "-to", "2.000", "-i", "{in}", "-map", "0:v:0", "-c",
                                            "copy", "-avoid_negative_ts", "make_zero", "{out}"}));
    EXPECT_EQ(copied_silent->extension, "");

    auto outside = build(VideoTrim{95, std::nullopt, true, true}, hd_video());
    EXPECT_EQ(outside.error(), EditError::param("from", "95 s is outside the file (90.000 s long)"));
}

// A trim to a given end starts before the facts are read; its job is the one the facts give.
TEST_F(AvJobs, EarlyJobOfATrimIsTheJobOfItsFacts) {
    TempDir dir;
    const fs::path text = dir / "clip.mp4";
    write_file(text, "not a movie");
    const std::vector<fs::path> inputs = {text};
    for (const VideoTrim& trim : {VideoTrim{1, 3, false, true}, VideoTrim{0, 2.5, false, false},
                                  VideoTrim{1, 3, true, false}}) {
        SCOPED_TRACE(trim.exact ? "exact" : "copied");
        const auto early = early_av_job(trim, inputs, converters);
        ASSERT_TRUE(early.has_value());
        for (const MediaInfo& facts : {hd_video(), silent(hd_video())}) {
            auto built = build(trim, facts, text);
            ASSERT_TRUE(built.has_value());
            EXPECT_EQ(*early, *built);
        }
    }
    // None where the job needs the duration, where the request is refused anyway, where the sound
    // decides and the header does not tell, and for the other edits.
    EXPECT_EQ(early_av_job(VideoTrim{1, std::nullopt, false, true}, inputs, converters), std::nullopt);
    EXPECT_EQ(early_av_job(VideoTrim{3, 1, false, true}, inputs, converters), std::nullopt);
    EXPECT_EQ(early_av_job(VideoTrim{1, 3, true, true}, inputs, converters), std::nullopt);
    EXPECT_EQ(early_av_job(VideoMute{}, inputs, converters), std::nullopt);
    EXPECT_EQ(early_av_job(VideoTrim{1, 3, false, true}, std::vector<fs::path>{}, converters), std::nullopt);
}

TEST(TimeRange, Checks) {
    struct Case {
        double from;
        std::optional<double> to;
        std::optional<double> duration;
        std::optional<std::pair<double, double>> stretch;
        std::string error;
    };
    const Case cases[] = {
        {0, std::nullopt, 12.5, std::pair{0.0, 12.5}, ""},
        {0, 12.5005, 12.5, std::pair{0.0, 12.5005}, ""},
        {0, 12.6, 12.5, std::nullopt, "`to`: 12.6 s must be after `from` and within 12.500 s"},
        {13, std::nullopt, 12.5, std::nullopt, "`from`: 13 s is outside the file (12.500 s long)"},
        {-1, 3, 12.5, std::nullopt, "`from`: -1 s is outside the file (12.500 s long)"},
        {5, 5, 12.5, std::nullopt, "`to`: 5 s must be after `from` and within 12.500 s"},
        {5, std::nullopt, std::nullopt, std::nullopt, "`to`: 0 s must be after `from` and within inf s"},
        {5, 9, std::nullopt, std::pair{5.0, 9.0}, ""},
        {NAN, 9, 12.5, std::nullopt, "`from`: NaN s is outside the file (12.500 s long)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        auto range = check_time_range(c.from, c.to, c.duration);
        if (c.stretch) {
            ASSERT_TRUE(range.has_value()) << edit_error_text(range.error());
            EXPECT_EQ(*range, *c.stretch);
        } else {
            ASSERT_FALSE(range.has_value());
            EXPECT_EQ(edit_error_text(range.error()), c.error);
        }
    }
}

TEST_F(AvJobs, CropFilterTurnsAndSizes) {
    struct Case {
        VideoCrop crop;
        std::string filter;
    };
    const Case cases[] = {
        {{{1, 1, 3, 1}, 0, std::nullopt}, "crop=2:2:0:0"},
        {{{100, 51, 640, 361}, 90, std::nullopt}, "crop=640:360:100:50,transpose=1"},
        {{{0, 0, 1920, 1080}, 180, std::nullopt}, "crop=1920:1080:0:0,transpose=1,transpose=1"},
        {{{0, 0, 1920, 1080}, 270, Size{1001, 2}}, "crop=1920:1080:0:0,transpose=2,scale=1000:2:flags=lanczos,setsar=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        auto job = build(c.crop, hd_video());
        ASSERT_TRUE(job.has_value()) << edit_error_text(job.error());
        EXPECT_EQ(job->args, cat({{"-i", "{in}", "-vf", c.filter}, X264, {"-c:a", "copy"}, {"{out}"}}));
        EXPECT_EQ(job->suffix, " (cropped)");
        EXPECT_EQ(job->extension, "mp4");
        EXPECT_EQ(job->duration, 90.0);
    }
    auto pcm = hd_video();
    pcm.audio_codec = "pcm_s16le";
    EXPECT_EQ(build(VideoCrop{{0, 0, 2, 2}, 0, std::nullopt}, pcm)->args,
              cat({{"-i", "{in}", "-vf", "crop=2:2:0:0"}, X264, AAC, {"{out}"}}));
}

TEST_F(AvJobs, EditErrorsBeforeFfmpegStarts) {
    MediaInfo sound_only;
    sound_only.has_audio = true;
    sound_only.duration = 10;
    struct Case {
        const char* name;
        Edit edit;
        MediaInfo info;
        EditError error;
    };
    const Case cases[] = {
        {"crop w 0", VideoCrop{{0, 0, 0, 10}, 0, std::nullopt}, hd_video(),
         EditError::param("area", "must fit in the 1920x1080 picture")},
        {"crop past the edge", VideoCrop{{1, 0, 1920, 10}, 0, std::nullopt}, hd_video(),
         EditError::param("area", "must fit in the 1920x1080 picture")},
        {"crop far past the edge", VideoCrop{{4294967295u, 0, 2, 2}, 0, std::nullopt}, hd_video(),
         EditError::param("area", "must fit in the 1920x1080 picture")},
        {"crop turn 45", VideoCrop{{0, 0, 10, 10}, 45, std::nullopt}, hd_video(),
         EditError::param("turn", "45: use 0, 90, 180 or 270")},
        {"crop size 1", VideoCrop{{0, 0, 10, 10}, 0, Size{1, 100}}, hd_video(),
         EditError::param("size", "use 2 to 16384 pixels a side")},
        {"crop size too big", VideoCrop{{0, 0, 10, 10}, 0, Size{100, 16385}}, hd_video(),
         EditError::param("size", "use 2 to 16384 pixels a side")},
        {"crop without picture", VideoCrop{{0, 0, 10, 10}, 0, std::nullopt}, sound_only,
         EditError::failed("no picture in this file")},
        {"speed 0.2", VideoSpeed{0.2, true}, hd_video(), EditError::param("factor", "0.2: use 0.25 to 4")},
        {"speed 4.5", VideoSpeed{4.5, true}, hd_video(), EditError::param("factor", "4.5: use 0.25 to 4")},
        {"split parts 1", VideoSplit{{}, 1u}, hd_video(), EditError::param("parts", "1: use 2 to 50")},
        {"split parts 51", VideoSplit{{}, 51u}, hd_video(), EditError::param("parts", "51: use 2 to 50")},
        {"split both", VideoSplit{{10}, 3u}, hd_video(), EditError::param("parts", "give `at` or `parts`, not both")},
        {"split nothing", VideoSplit{{}, std::nullopt}, hd_video(),
         EditError::param("at", "say where to cut, or how many `parts`")},
        {"split outside", VideoSplit{{10, 90}, std::nullopt}, hd_video(),
         EditError::param("at", "90 s is not inside the video (90.000 s)")},
        {"split unknown length at", VideoSplit{{10}, std::nullopt}, [] {
             auto i = hd_video();
             i.duration.reset();
             return i;
         }(),
         EditError::param("at", "10 s is not inside the video (0.000 s)")},
        {"split unknown length parts", VideoSplit{{}, 3u}, [] {
             auto i = hd_video();
             i.duration.reset();
             return i;
         }(),
         EditError::param("parts", "this file does not say how long it is")},
        {"resize width 15", VideoResize{15u, std::nullopt}, hd_video(),
         EditError::param("width", "15: use 16 to 8192 pixels")},
        {"resize width first", VideoResize{9000u, 2u}, hd_video(),
         EditError::param("width", "9000: use 16 to 8192 pixels")},
        {"resize height 9000", VideoResize{std::nullopt, 9000u}, hd_video(),
         EditError::param("height", "9000: use 16 to 8192 pixels")},
        {"resize nothing", VideoResize{}, hd_video(), EditError::param("height", "give `width`, `height` or both")},
        {"resize too large", VideoResize{std::nullopt, 8000u}, hd_video(),
         EditError::param("height", "the result would pass 8192 pixels")},
        {"resize without picture", VideoResize{100u, std::nullopt}, sound_only,
         EditError::failed("no picture in this file")},
        {"mute without sound", VideoMute{}, silent(hd_video()), EditError::failed("this video has no sound")},
        {"mute without picture", VideoMute{}, sound_only, EditError::failed("no picture in this file")},
        {"subtitles empty", VideoSubtitles{" \t", std::nullopt}, hd_video(),
         EditError::param("file", "say which subtitles to draw")},
        {"subtitles kind", VideoSubtitles{" /s/subs.txt ", std::nullopt}, hd_video(),
         EditError::param("file", "/s/subs.txt: use an SRT, VTT, ASS or SSA file")},
        {"subtitles missing", VideoSubtitles{"/nonexistent/subs.srt", std::nullopt}, hd_video(),
         EditError::param("file", "/nonexistent/subs.srt cannot be read: No such file or directory")},
        {"frames are not one job", VideoFrames{}, hd_video(), EditError::failed("this edit does not run as one FFmpeg job")},
        {"nor is the visualiser", AudioVisualize{}, sound_only,
         EditError::failed("this edit does not run as one FFmpeg job")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = build(c.edit, c.info);
        ASSERT_FALSE(job.has_value());
        EXPECT_EQ(job.error(), c.error);
    }
}

// A subtitle file with nothing to show is refused by name before FFmpeg starts (FFmpeg would fail
// with its own internals); one with a cue or a dialogue line is taken.
TEST_F(AvJobs, SubtitlesWithNothingToShowAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {"empty.srt", "", false},
        {"blank.srt", "\n\n  \n", false},
        {"header.vtt", "WEBVTT\n\n", false},
        {"styles.ass", "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Text\n", false},
        {"one.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n", true},
        {"one.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n", true},
        {"one.ass", "[Events]\nFormat: Layer, Start, End, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Hello\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        write_file(file, c.text);
        auto job = build(VideoSubtitles{file.string(), std::nullopt}, hd_video());
        if (c.taken) {
            EXPECT_TRUE(job.has_value());
        } else {
            ASSERT_FALSE(job.has_value());
            EXPECT_EQ(job.error(), EditError::param("file", file.string() + ": no subtitles found in this file"));
        }
    }
}

TEST_F(AvJobs, SpeedFiltersAndSuffixes) {
    auto fast = build(VideoSpeed{4, false}, hd_video());
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->args, cat({{"-i", "{in}", "-filter:v", "setpts=PTS/4.0000," + EVEN}, X264,
                               {"-filter:a", "asetrate=176400,aresample=44100"}, AAC, {"{out}"}}));
    EXPECT_EQ(fast->suffix, " (4x)");
    EXPECT_EQ(fast->duration, 22.5);
    EXPECT_EQ(fast->extension, "mp4");

    auto pitched = build(VideoSpeed{4, true}, hd_video());
    EXPECT_EQ(pitched->args[pitched->args.size() - 6], "atempo=2,atempo=2.0000");

    auto unknown_rate = hd_video();
    unknown_rate.sample_rate.reset();
    auto slow = build(VideoSpeed{0.5, false}, unknown_rate);
    EXPECT_EQ(slow->args[3], "setpts=PTS/0.5000," + EVEN);
    EXPECT_EQ(slow->args[slow->args.size() - 6], "asetrate=24000,aresample=48000");
    EXPECT_EQ(slow->suffix, " (0.5x)");
    EXPECT_EQ(slow->duration, 180.0);

    auto mute = build(VideoSpeed{1.25, true}, silent(hd_video()));
    EXPECT_EQ(mute->args, cat({{"-i", "{in}", "-filter:v", "setpts=PTS/1.2500," + EVEN}, X264, {"-an", "{out}"}}));
    EXPECT_EQ(mute->suffix, " (1.25x)");

    const std::pair<double, std::string_view> suffixes[] = {{2, " (2x)"}, {0.25, " (0.25x)"}, {1.999, " (2x)"},
                                                            {3.1, " (3.1x)"}};
    for (const auto& [factor, suffix] : suffixes) EXPECT_EQ(build(VideoSpeed{factor, true}, hd_video())->suffix, suffix);
}

TEST(AvHelpers, AtempoChains) {
    const std::pair<double, std::string_view> cases[] = {
        {4, "atempo=2,atempo=2.0000"},       {0.25, "atempo=0.5,atempo=0.5000"}, {1.5, "atempo=1.5000"},
        {2, "atempo=2.0000"},                {3, "atempo=2,atempo=1.5000"},      {0.3, "atempo=0.5,atempo=0.6000"},
    };
    for (const auto& [factor, chain] : cases) EXPECT_EQ(atempo_chain(factor), chain) << factor;
}

TEST(AvHelpers, CutTimesAndEscapes) {
    EXPECT_EQ(segment_times_text(equal_cut_times(3, 90)), "30.000,60.000");
    EXPECT_EQ(equal_cut_times(4, 10), (std::vector<double>{2.5, 5, 7.5}));
    const double times[] = {-1, 0.0004, 12.3456};
    EXPECT_EQ(segment_times_text(times), "0.000,0.000,12.346");
    EXPECT_EQ(escape_filter_text("a\\b'c:d[e],f;g", "\\':"), "a\\\\b\\'c\\:d[e],f;g");
    EXPECT_EQ(escape_filter_text("a\\b'c:d[e],f;g", "\\'[],;"), "a\\\\b\\'c:d\\[e\\]\\,f\\;g");
}

TEST_F(AvJobs, SplitIntoClips) {
    auto job = build(VideoSplit{{}, 3u}, hd_video(), "/v/clip.mov");
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->args, cat({{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", EVEN},
                              {"-c:v", "libx264", "-crf", "21", "-preset", "veryfast", "-pix_fmt", "yuv420p"},
                              AAC,
                              {"-force_key_frames", "30.000,60.000", "-f", "segment", "-segment_times",
                               "30.000,60.000", "-reset_timestamps", "1", "{out}"}}));
    EXPECT_TRUE(job->multi_output);
    EXPECT_EQ(job->suffix, " (clips)");
    EXPECT_EQ(job->extension, "mp4");

    // Times are kept in the order given; a silent video gets "-an".
    auto at = build(VideoSplit{{50, 10.25}, std::nullopt}, silent(hd_video()));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->args[16], "-an");
    EXPECT_EQ(at->args[18], "50.000,10.250");
}

TEST_F(AvJobs, JoinFitsEveryInputIntoTheFirstFrame) {
    MediaInfo first = hd_video();
    first.size = std::pair{1919u, 1080u};
    first.frame_rate = 29.97;
    MediaInfo portrait = silent(hd_video());
    portrait.size = std::pair{720u, 1280u};
    portrait.duration = 4.5;
    const std::vector<fs::path> inputs = {"/v/a.mp4", "/v/b.mp4"};
    const std::vector<MediaInfo> infos = {first, portrait};
    auto job = build_av_job(VideoJoin{}, inputs, AvMeasurements{}, infos, converters);
    ASSERT_TRUE(job.has_value()) << edit_error_text(job.error());
    const std::string graph =
        "[0:v]scale=1918:1080:force_original_aspect_ratio=decrease,pad=1918:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,"
        "fps=29.970,format=yuv420p[v0];"
        "[0:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a0];"
        "[1:v]scale=1918:1080:force_original_aspect_ratio=decrease,pad=1918:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,"
        "fps=29.970,format=yuv420p[v1];"
        "anullsrc=r=48000:cl=stereo,atrim=duration=4.500[a1];"
        "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]";
    EXPECT_EQ(job->args, cat({{"-i", "/v/a.mp4", "-i", "/v/b.mp4", "-filter_complex", graph, "-map", "[v]", "-map",
                               "[a]"},
                              X264, AAC, {"{out}"}}));
    EXPECT_EQ(job->inputs, inputs);
    EXPECT_EQ(job->suffix, " (joined)");
    EXPECT_EQ(job->extension, "mp4");
    EXPECT_EQ(job->duration, 94.5);
    EXPECT_FALSE(job->multi_output);

    // Without a known size and rate: 1280x720 at 30; fast video capped at 60.
    MediaInfo bare;
    bare.has_video = true;
    MediaInfo fast = hd_video();
    fast.frame_rate = 120;
    const std::vector<MediaInfo> bare_infos = {bare, fast};
    auto defaults = build_av_job(VideoJoin{}, inputs, AvMeasurements{}, bare_infos, converters);
    ASSERT_TRUE(defaults.has_value());
    EXPECT_NE(defaults->args[5].find("[0:v]scale=1280:720:"), std::string::npos);
    EXPECT_NE(defaults->args[5].find("fps=30.000,"), std::string::npos);
    EXPECT_NE(defaults->args[5].find("atrim=duration=0.000[a0];"), std::string::npos);
    EXPECT_EQ(defaults->duration, 90.0);
    const std::vector<MediaInfo> fast_first = {fast, bare};
    EXPECT_NE(build_av_job(VideoJoin{}, inputs, AvMeasurements{}, fast_first, converters)->args[5].find("fps=60.000,"),
              std::string::npos);

    // Relative inputs are handed over absolute; a sound file is refused by its path.
    const std::vector<fs::path> relative = {"a.mp4", "-b.mp4"};
    auto made_absolute = build_av_job(VideoJoin{}, relative, AvMeasurements{}, infos, converters);
    ASSERT_TRUE(made_absolute.has_value());
    EXPECT_EQ(made_absolute->args[1], (fs::current_path() / "a.mp4").string());
    EXPECT_EQ(made_absolute->args[3], (fs::current_path() / "-b.mp4").string());
    MediaInfo song;
    song.has_audio = true;
    const std::vector<MediaInfo> with_song = {first, song};
    EXPECT_EQ(build_av_job(VideoJoin{}, inputs, AvMeasurements{}, with_song, converters).error(),
              EditError::invalid("/v/b.mp4 has no picture"));
}

TEST_F(AvJobs, ResizeKeepsProportions) {
    struct Case {
        VideoResize resize;
        std::pair<std::uint32_t, std::uint32_t> size;
        std::string filter;
    };
    const Case cases[] = {
        {{1001u, std::nullopt}, {1920, 1080}, "scale=1002:564:flags=lanczos"},
        {{std::nullopt, 720u}, {1920, 1080}, "scale=1280:720:flags=lanczos"},
        {{640u, 640u}, {1920, 1080}, "scale=640:360:flags=lanczos"},
        {{16u, std::nullopt}, {8000, 10}, "scale=16:2:flags=lanczos"},
        {{8192u, std::nullopt}, {4096, 4096}, "scale=8192:8192:flags=lanczos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        MediaInfo info = hd_video();
        info.size = c.size;
        auto job = build(c.resize, info);
        ASSERT_TRUE(job.has_value()) << edit_error_text(job.error());
        EXPECT_EQ(job->args, cat({{"-i", "{in}", "-vf", c.filter}, X264, {"-c:a", "copy"}, {"{out}"}}));
        EXPECT_EQ(job->suffix, " (resized)");
        EXPECT_EQ(job->extension, "mp4");
    }
}

TEST_F(AvJobs, MuteCopiesThePicture) {
    auto job = build(VideoMute{}, hd_video(), "/v/Clip.MKV");
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->args, (Strings{"-i", "{in}", "-map", "0:v", "-c", "copy", "{out}"}));
    EXPECT_EQ(job->suffix, " (no sound)");
    EXPECT_EQ(job->extension, "mkv");
    EXPECT_EQ(job->duration, 90.0);
}

TEST_F(AvJobs, SubtitlesPathEscapedTwice) {
    TempDir dir;
    const fs::path subs = dir / "it's:here.srt";
    write_file(subs, "1\n00:00:00,000 --> 00:00:01,000\nHallo\n");
    auto job = build(VideoSubtitles{" " + subs.string() + "\t", 24u}, hd_video());
    ASSERT_TRUE(job.has_value()) << edit_error_text(job.error());
    const std::string filter =
        "subtitles=filename=" + dir.path().string() + "/it\\\\\\'s\\\\:here.srt:force_style=FontSize\\=24";
    EXPECT_EQ(job->args, cat({{"-i", "{in}", "-vf", filter + "," + EVEN}, X264, {"-c:a", "copy"}, {"{out}"}}));
    EXPECT_EQ(job->suffix, " (subtitled)");
    EXPECT_EQ(job->extension, "mp4");

    // The upper-case extension is accepted; the other checks in their order.
    const fs::path upper = dir / "subs.SRT";
    write_file(upper, "1\n00:00:00,000 --> 00:00:01,000\nHallo\n");
    EXPECT_TRUE(build(VideoSubtitles{" " + upper.string() + " ", std::nullopt}, hd_video()).has_value());
    EXPECT_EQ(build(VideoSubtitles{upper.string(), 0u}, hd_video()).error(),
              EditError::param("size", "0: use 1 to 200"));
    EXPECT_EQ(build(VideoSubtitles{upper.string(), 201u}, hd_video()).error(),
              EditError::param("size", "201: use 1 to 200"));
    const fs::path latin = dir / "latin.ass";
    write_file(latin, "Dialogue: caf\xe9\n");
    EXPECT_EQ(build(VideoSubtitles{latin.string(), std::nullopt}, hd_video()).error(),
              EditError::param("file", latin.string() + " is not UTF-8: save it as UTF-8"));
    EXPECT_EQ(build(VideoSubtitles{dir.path().string() + "/.srt", std::nullopt}, hd_video()).error().name, "file");

    converters.capabilities = {"libx264"};
    EXPECT_EQ(build(VideoSubtitles{upper.string(), std::nullopt}, hd_video()).error(),
              EditError::failed("this FFmpeg cannot draw subtitles: it was built without libass"));
}

TEST(AvMeasure, MergedPeaks) {
    tools::WavePeaks peaks;
    peaks.channels[0] = {{-0.5f, 0.25f}, {0.1f, 0.2f}, {NAN, NAN}};
    peaks.channels[1] = {{-0.25f, 0.75f}, {-0.3f, -0.1f}, {-0.2f, NAN}, {0.5f, 0.6f}};
    const std::vector<tools::PeakPair> merged = merge_peaks(peaks);
    EXPECT_EQ(merged, (std::vector<tools::PeakPair>{{-0.5f, 0.75f}, {-0.3f, 0.2f}, {-0.2f, 0.f}, {0.f, 0.6f}}));
    EXPECT_TRUE(merge_peaks(tools::WavePeaks{}).empty());
}

TEST(AvMeasure, VideoEditsMeasureNothing) {
    // No FFmpeg is needed when nothing is measured.
    auto measured = take_measurements(VideoTrim{}, tools::Converters{}, "/v/clip.mp4");
    ASSERT_TRUE(measured.has_value());
    EXPECT_FALSE(measured->loudness.has_value());
    EXPECT_TRUE(measured->peaks.empty());
    EXPECT_EQ(take_measurements(AudioNormalize{}, tools::Converters{}, "/s/a.wav").error(),
              platform::CoreError::tool_not_found("FFmpeg"));
}

TEST(Redaction, Graphs) {
    const RedactArea one{10, 20, 100, 50, 1, 3};
    EXPECT_EQ(redaction_graph({&one, 1}, false, Color{255, 0, 0, 255}, 0),
              "[0:v]drawbox=x=10:y=20:w=100:h=50:color=0xff0000@1:t=fill:enable='between(t,1.000,3.000)'[v]");
    EXPECT_EQ(redaction_graph({&one, 1}, true, Color{}, 32),
              "[0:v]split=2[base][c0];[c0]crop=100:50:10:20,gblur=sigma=32.0[k0];"
              "[base][k0]overlay=10:20:enable='between(t,1.000,3.000)'[v]");
    const RedactArea two[] = {one, {0, 0, 8, 6, 0.5, 2.25}};
    EXPECT_EQ(redaction_graph(two, false, Color{1, 2, 171, 255}, 0),
              "[0:v]drawbox=x=10:y=20:w=100:h=50:color=0x0102ab@1:t=fill:enable='between(t,1.000,3.000)',"
              "drawbox=x=0:y=0:w=8:h=6:color=0x0102ab@1:t=fill:enable='between(t,0.500,2.250)'[v]");
    EXPECT_EQ(redaction_graph(two, true, Color{}, 12.3f),
              "[0:v]split=3[base][c0][c1];[c0]crop=100:50:10:20,gblur=sigma=12.3[k0];"
              "[base][k0]overlay=10:20:enable='between(t,1.000,3.000)'[o0];"
              "[c1]crop=8:6:0:0,gblur=sigma=12.3[k1];[o0][k1]overlay=0:0:enable='between(t,0.500,2.250)'[v]");
}

TEST_F(AvJobs, RedactJobAndChecks) {
    VideoRedact blurred{{{10, 20, 100, 50, 1, 3}}, true, "#000000"};
    auto job = build(blurred, hd_video());
    ASSERT_TRUE(job.has_value()) << edit_error_text(job.error());
    EXPECT_EQ(job->args, cat({{"-i", "{in}", "-filter_complex",
                               "[0:v]split=2[base][c0];[c0]crop=100:50:10:20,gblur=sigma=32.0[k0];"
                               "[base][k0]overlay=10:20:enable='between(t,1.000,3.000)'," + EVEN + "[v]",
                               "-map", "[v]", "-map", "0:a?"},
                              X264, {"-c:a", "copy"}, {"{out}"}}));
    EXPECT_EQ(job->suffix, " (redacted)");
    EXPECT_EQ(job->extension, "mp4");
    EXPECT_EQ(job->duration, 90.0);

    MediaInfo vga = hd_video();
    vga.size = std::pair{640u, 480u};
    EXPECT_NE(build(blurred, vga)->args[3].find("gblur=sigma=12.0"), std::string::npos);
    // Without `to` the area lasts to the end.
    EXPECT_NE(build(VideoRedact{{{0, 0, 2, 2, 5, std::nullopt}}, false, "#00ff00"}, hd_video())->args[3].find(
                  "color=0x00ff00@1:t=fill:enable='between(t,5.000,90.000)'"),
              std::string::npos);

    MediaInfo unknown = hd_video();
    unknown.duration.reset();
    struct Case {
        const char* name;
        VideoRedact redact;
        MediaInfo info;
        EditError error;
    };
    const Case cases[] = {
        {"no area", VideoRedact{{}, false, "#000000"}, hd_video(), EditError::param("areas", "give at least one area")},
        {"outside", VideoRedact{{{1900, 0, 21, 10, 0, 1}}, false, "#000000"}, hd_video(),
         EditError::param("areas", "each must fit in the 1920x1080 picture")},
        {"empty box", VideoRedact{{{0, 0, 0, 10, 0, 1}}, false, "#000000"}, hd_video(),
         EditError::param("areas", "each must fit in the 1920x1080 picture")},
        {"backwards", VideoRedact{{{0, 0, 5, 5, 3, 2.5}}, false, "#000000"}, hd_video(),
         EditError::param("areas", "3..2.5 s is not a stretch of time")},
        {"unknown length", VideoRedact{{{0, 0, 5, 5, 0, std::nullopt}}, false, "#000000"}, unknown,
         EditError::param("areas", "0..0 s is not a stretch of time")},
        {"no picture", VideoRedact{{{0, 0, 5, 5, 0, 1}}, false, "#000000"}, silent(MediaInfo{}),
         EditError::failed("no picture in this file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build(c.redact, c.info).error(), c.error);
    }
    // The colour is read also when blurring.
    auto red = build(VideoRedact{{{0, 0, 5, 5, 0, 1}}, true, "red"}, hd_video());
    ASSERT_FALSE(red.has_value());
    EXPECT_EQ(red.error().name, "color");
}

TEST(FrameExport, TimesAndChecks) {
    EXPECT_EQ(frame_times_every(3, 10, 25), (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(frame_times_every(3, 10, 30), (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(frame_times_every(4, 10, 31), (std::vector<double>{0, 10, 20, 30}));
    EXPECT_TRUE(frame_times_every(0, 10, 0).empty());

    MediaInfo info = hd_video();
    tools::Converters none;
    struct Case {
        VideoFrames frames;
        EditError error;
    };
    const Case cases[] = {
        {VideoFrames{{1}, 2.0}, EditError::param("every", "give `at` or `every`, not both")},
        {VideoFrames{{}, 0.0}, EditError::param("every", "0: must be more than 0")},
        {VideoFrames{{}, -1.5}, EditError::param("every", "-1.5: must be more than 0")},
        {VideoFrames{{}, std::nullopt}, EditError::param("at", "say when, or `every` how many seconds")},
        {VideoFrames{{1, 90}, std::nullopt}, EditError::param("at", "90 s is not inside the video (90.000 s)")},
        {VideoFrames{{-0.5}, std::nullopt}, EditError::param("at", "-0.5 s is not inside the video (90.000 s)")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto made = run_video_frames(c.frames, "/v/clip.mp4", info, dir.path(), none, platform::CancelFlag(), nullptr);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), c.error);
    }
    // A cancel before the first frame: nothing started, nothing left.
    platform::CancelFlag cancel;
    cancel.cancel();
    auto cancelled = run_video_frames(VideoFrames{{1}, std::nullopt}, "/v/clip.mp4", info, dir.path(), none, cancel,
                                      nullptr);
    EXPECT_EQ(cancelled.error(), EditError::cancelled());
    // No FFmpeg: the first frame says so; unknown length with `every`: nothing was written.
    auto missing = run_video_frames(VideoFrames{{1}, std::nullopt}, "/v/clip.mp4", info, dir.path(), none,
                                    platform::CancelFlag(), nullptr);
    EXPECT_EQ(missing.error(), EditError::missing_program("FFmpeg"));
    MediaInfo unknown = info;
    unknown.duration.reset();
    auto nothing = run_video_frames(VideoFrames{{}, 10.0}, "/v/clip.mp4", unknown, dir.path(), none,
                                    platform::CancelFlag(), nullptr);
    EXPECT_EQ(nothing.error(), EditError::failed("nothing was written"));
    EXPECT_TRUE(quintavel::testing::names_in(dir.path()).empty());
}

}  // namespace
}  // namespace quintavel::ops
