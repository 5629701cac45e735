// The video edits with the real FFmpeg, through run_edit, on clips FFmpeg makes from its test
// sources; results checked with ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "quintavel/codec/picture.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ffprobe_duration;
using quintavel::testing::ffprobe_entries;
using quintavel::testing::make_clip;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;
using Names = std::vector<std::string>;

// Runs the video edits on short generated clips and checks the files they leave: name, length,
// streams, picture size and, for some, the pixels. The converters and the source clips are made
// once for the suite and shared by its tests, which read the clips and write elsewhere, into a
// temporary folder of their own. A test usually calls run, which hands the edit to run_edit with
// the "out" folder as target, then looks at the result with ffprobe or grab_frame. Many also list
// the folder, to show that a refused or cancelled edit leaves nothing. Without FFmpeg the tests
// are skipped.
class VideoEdits : public ::testing::Test {
protected:
    // Without FFmpeg this returns early and leaves both pointers null; SetUp sees that and skips
    // the test. Clips are made here and not in SetUp because encoding them for every test would be
    // slow.
    static void SetUpTestSuite() {
        auto found = testing::ffmpeg_converters();
        if (!found) return;
        converters_ = new tools::Converters(std::move(*found));
        const fs::path& ffmpeg = *converters_->ffmpeg;
        clips_ = new TempDir();
        struct Clip {
            const char* name;
            const char* size;
            double seconds;
            bool sound;
        };
        // The clips differ where the tests need it: an upper-case extension to see it lowered in
        // the result, one clip taller than wide to join with a wide one, two without sound, and
        // one of 12 s that gives a cancel time to arrive.
        const Clip clips[] = {
            {"clip.mp4", "320x240", 4, true},  {"clip.MOV", "320x240", 4, true}, {"hd.mp4", "1920x1080", 1, true},
            {"silent.mp4", "320x240", 2, false}, {"tall.mp4", "240x320", 2, false}, {"long.mp4", "640x480", 12, true},
        };
        for (const Clip& c : clips) {
            std::string error = make_clip(ffmpeg, *clips_ / c.name, c.size, c.seconds, c.sound);
            // A failed assertion returns from this function at once, so the clips after it are not
            // made.
            ASSERT_EQ(error, "") << c.name;
        }
    }
    // The suite owns both objects through plain pointers. Deleting null does nothing, so this also
    // works when FFmpeg was not found.
    static void TearDownTestSuite() {
        delete clips_;
        delete converters_;
        clips_ = nullptr;
        converters_ = nullptr;
    }

    void SetUp() override {
        // Must come before any use of ffmpeg(), which reads through converters_ without a check.
        // The macro returns from SetUp, and the test body is then not run.
        if (!converters_) GTEST_SKIP() << "FFmpeg not found";
        fs::create_directory(out());
    }

    fs::path clip(const char* name) const { return *clips_ / name; }
    fs::path out() const { return dir_ / "out"; }
    const fs::path& ffmpeg() const { return *converters_->ffmpeg; }

    // The inputs are taken by value so that a test can write them as a braced list. The folder
    // from out() must exist by now; SetUp makes it.
    EditResult<std::vector<fs::path>> run(const Edit& edit, std::vector<fs::path> inputs,
                                          const platform::CancelFlag& cancel = platform::CancelFlag(),
                                          const platform::ProgressFn& progress = nullptr) {
        const EditEnv env{*converters_, {}};
        return run_edit(edit, inputs, out(), env, cancel, progress);
    }

    // A length that cannot be read becomes -1, which is far from any length expected here, so the
    // comparison fails instead of the test crashing.
    double duration_of(const fs::path& file) const { return ffprobe_duration(ffmpeg(), file).value_or(-1); }

    static inline tools::Converters* converters_ = nullptr;
    static inline TempDir* clips_ = nullptr;
    // GoogleTest builds a new fixture object for each test, so this folder starts empty and names
    // taken in one test do not affect the next.
    TempDir dir_;
};

TEST_F(VideoEdits, TrimExactAndFast) {
    auto exact = run(VideoTrim{1, 3, true, true}, {clip("clip.mp4")});
    ASSERT_TRUE(exact.has_value()) << edit_error_text(exact.error());
    EXPECT_EQ(exact->front(), out() / "clip (trimmed).mp4");
    // From 1 s to 3 s is 2 s; the tolerance leaves room for whole video frames and audio packets.
    EXPECT_NEAR(duration_of(exact->front()), 2.0, 0.1);
    EXPECT_EQ(ffprobe_entries(ffmpeg(), exact->front(), "stream=codec_type"), "video\naudio");

    // With exact off the streams are copied, and a copied video can start only at a keyframe. The
    // length may therefore differ from 2 s, and the container and codec are checked instead.
    auto fast = run(VideoTrim{1, 3, false, true}, {clip("clip.MOV")});
    ASSERT_TRUE(fast.has_value()) << edit_error_text(fast.error());
    EXPECT_EQ(fast->front(), out() / "clip (trimmed).mov");
    // A major brand is four characters long, so QuickTime's "qt" is padded with two spaces.
    EXPECT_EQ(ffprobe_entries(ffmpeg(), fast->front(), "format_tags=major_brand"), "qt  ");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), fast->front(), "stream=codec_name", "v"), "h264");

    // The same again takes the next free name.
    auto again = run(VideoTrim{1, 3, true, false}, {clip("clip.mp4")});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->front(), out() / "clip (trimmed) 2.mp4");
    // The last value of VideoTrim is keep_audio, false here, so the sound stream is gone.
    EXPECT_EQ(ffprobe_entries(ffmpeg(), again->front(), "stream=codec_type"), "video");

    auto outside = run(VideoTrim{5, std::nullopt, true, true}, {clip("clip.mp4")});
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(edit_error_text(outside.error()), "`from`: 5 s is outside the file (4.000 s long)");
}

// A trim to a given end starts FFmpeg before the input's facts are read; the facts still have the
// last word: a range past the end or a file FFmpeg cannot read is refused as before, with nothing
// left behind, and a header that misleads gives way to the job of the facts.
TEST_F(VideoEdits, TrimStartedEarlyKeepsToTheFacts) {
    // Exact and copied trims take different paths in FFmpeg, and both must give the same refusal
    // and leave the folder empty.
    for (const bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "exact" : "copied");
        auto past = run(VideoTrim{1, 9, exact, true}, {clip("clip.mp4")});
        ASSERT_FALSE(past.has_value());
        EXPECT_EQ(edit_error_text(past.error()), "`to`: 9 s must be after `from` and within 4.000 s");
        EXPECT_EQ(names_in(out()), Names{});
    }
    const fs::path notes = dir_ / "notes.mp4";
    quintavel::testing::write_file(notes, "not a movie at all");
    auto unreadable = run(VideoTrim{1, 3, false, true}, {notes});
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(edit_error_text(unreadable.error()), "no audio or video in this file");
    EXPECT_EQ(names_in(out()), Names{});

    // Vorbis in an MP4 has a sample entry of AAC's kind; an MP4 takes it only encoded again.
    const fs::path vorbis = dir_ / "vorbis.mp4";
    ASSERT_EQ(quintavel::testing::run_ffmpeg(ffmpeg(), {"-f", "lavfi", "-i", "testsrc=size=160x120:duration=3", "-f",
                                                       "lavfi", "-i", "sine=duration=3", "-c:v", "libx264", "-c:a",
                                                       "libvorbis", "-strict", "-2", vorbis.string()}),
              "");
    // Makes sure the source really holds Vorbis. Otherwise the check for AAC below could pass
    // without the sound having been encoded again.
    ASSERT_EQ(ffprobe_entries(ffmpeg(), vorbis, "stream=codec_name", "a"), "vorbis");
    auto corrected = run(VideoTrim{0.5, 2, true, true}, {vorbis});
    ASSERT_TRUE(corrected.has_value()) << edit_error_text(corrected.error());
    EXPECT_EQ(ffprobe_entries(ffmpeg(), corrected->front(), "stream=codec_name", "a"), "aac");
    EXPECT_EQ(names_in(out()), Names{"vorbis (trimmed).mp4"});
}

// The length is divided by the factor: 4 s at 2 gives 2 s, and 2 s at 0.5 gives 4 s. The second
// clip has no sound, so the edit must also work with a video stream alone.
TEST_F(VideoEdits, SpeedHalvesTheLength) {
    auto made = run(VideoSpeed{2, true}, {clip("clip.mp4")});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "clip (2x).mp4");
    EXPECT_NEAR(duration_of(made->front()), 2.0, 0.15);

    auto pitched = run(VideoSpeed{0.5, false}, {clip("silent.mp4")});
    ASSERT_TRUE(pitched.has_value()) << edit_error_text(pitched.error());
    EXPECT_EQ(pitched->front(), out() / "silent (0.5x).mp4");
    EXPECT_NEAR(duration_of(pitched->front()), 4.0, 0.15);

    auto refused = run(VideoSpeed{0.2, true}, {clip("clip.mp4")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(edit_error_text(refused.error()), "`factor`: 0.2: use 0.25 to 4");
    // Still just the two results from above: the refused factor wrote nothing.
    EXPECT_EQ(names_in(out()), (Names{"clip (2x).mp4", "silent (0.5x).mp4"}));
}

TEST_F(VideoEdits, SplitIntoThreeClips) {
    auto made = run(VideoSplit{{}, 3u}, {clip("clip.MOV")});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "clip (clips)");
    const Names clips = names_in(made->front());
    // Has to hold before the loop, which opens the clips by these names. The source is a MOV, yet
    // the clips are MP4.
    ASSERT_EQ(clips, (Names{"clip-000.mp4", "clip-001.mp4", "clip-002.mp4"}));
    double total = 0;
    for (const std::string& name : clips) {
        double length = duration_of(made->front() / name);
        // Three equal parts of 4 s are 1.33 s each. The cuts may land a little off, so single
        // lengths get some slack, and the total below shows that no stretch is lost or repeated.
        EXPECT_NEAR(length, 4.0 / 3, 0.2) << name;
        total += length;
    }
    EXPECT_NEAR(total, 4.0, 0.2);
    EXPECT_EQ(names_in(out()), Names{"clip (clips)"});
}

// The second clip differs in shape and has no sound. The result takes its 320x240 size from the
// first clip and still has an audio stream, and the lengths add up as 4 + 2 = 6 s.
TEST_F(VideoEdits, JoinAddsTheLengths) {
    auto made = run(VideoJoin{}, {clip("clip.mp4"), clip("tall.mp4")});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "clip (joined).mp4");
    EXPECT_NEAR(duration_of(made->front()), 6.0, 0.15);
    EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=width,height", "v"), "320,240");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=codec_type"), "video\naudio");
}

TEST_F(VideoEdits, MuteAndItsRefusal) {
    auto made = run(VideoMute{}, {clip("clip.MOV")});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "clip (no sound).mov");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=codec_type"), "video");

    // A video that is already silent is refused, not copied, so the caller gets no file identical
    // in effect to the source.
    auto silent = run(VideoMute{}, {clip("silent.mp4")});
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(edit_error_text(silent.error()), "this video has no sound");
}

TEST_F(VideoEdits, ResizeCropAndSubtitles) {
    auto resized = run(VideoResize{1001u, std::nullopt}, {clip("hd.mp4")});
    ASSERT_TRUE(resized.has_value()) << edit_error_text(resized.error());
    EXPECT_EQ(resized->front(), out() / "hd (resized).mp4");
    // Both sides come out even: 1001 becomes 1002, and 1002 * 1080 / 1920 = 563.6 becomes 564.
    EXPECT_EQ(ffprobe_entries(ffmpeg(), resized->front(), "stream=width,height", "v"), "1002,564");

    auto cropped = run(VideoCrop{{11, 11, 101, 51}, 90, std::nullopt}, {clip("clip.mp4")});
    ASSERT_TRUE(cropped.has_value()) << edit_error_text(cropped.error());
    // The area of 101 x 51 is first made even, 100 x 50, and the turn by 90 degrees then swaps the
    // sides to 50 x 100.
    EXPECT_EQ(ffprobe_entries(ffmpeg(), cropped->front(), "stream=width,height", "v"), "50,100");

    // Leaves the test at this point, after the resize and crop checks have run; only the subtitle
    // part depends on this filter.
    if (!tools::has_capability(*converters_, "filter:subtitles")) GTEST_SKIP() << "FFmpeg without libass";
    // The quote, colon, comma, brackets and semicolon all have a meaning in FFmpeg's filter
    // syntax. The path reaches the subtitles filter whole only if the edit escapes them.
    const fs::path subs = dir_ / "it's:here, [1];.srt";
    quintavel::testing::write_file(subs, "1\n00:00:00,000 --> 00:00:03,000\nGood evening\n");
    auto subtitled = run(VideoSubtitles{subs.string(), 40u}, {clip("clip.mp4")});
    ASSERT_TRUE(subtitled.has_value()) << edit_error_text(subtitled.error());
    EXPECT_EQ(subtitled->front(), out() / "clip (subtitled).mp4");
    EXPECT_NEAR(duration_of(subtitled->front()), 4.0, 0.15);
    // The subtitle is drawn: the frame at 1 s differs from the source's.
    auto before = tools::grab_frame(*converters_, clip("clip.mp4"), 320, 1);
    auto after = tools::grab_frame(*converters_, subtitled->front(), 320, 1);
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->pixels, after->pixels);
}

TEST_F(VideoEdits, RedactFillsTheAreaOnlyInItsTime) {
    // The area spans x 40 to 140 and y 40 to 100, and is filled from 1 s to 2 s.
    auto made = run(VideoRedact{{{40, 40, 100, 60, 1, 2}}, false, "#ff0000"}, {clip("clip.mp4")});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    EXPECT_EQ(made->front(), out() / "clip (redacted).mp4");
    EXPECT_EQ(ffprobe_entries(ffmpeg(), made->front(), "stream=codec_type"), "video\naudio");
    // Pixels are four bytes each, row after row: in a picture 320 wide, point (90, 70) starts at
    // byte (70 * 320 + 90) * 4 = 89960. The limits are loose because lossy video shifts colours,
    // so pure red does not come back as exactly 255, 0, 0.
    auto red_at = [](const codec::RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
        return px[0] > 200 && px[1] < 60 && px[2] < 60;
    };
    auto during = tools::grab_frame(*converters_, made->front(), 320, 1.5);
    auto after = tools::grab_frame(*converters_, made->front(), 320, 3);
    ASSERT_TRUE(during && after);
    EXPECT_TRUE(red_at(*during, 90, 70));
    EXPECT_TRUE(red_at(*during, 45, 45));
    // The source picture may itself be red at some point, so the fill counts as gone when at least
    // one of three points inside the area is not red.
    EXPECT_FALSE(red_at(*after, 90, 70) && red_at(*after, 45, 45) && red_at(*after, 135, 95));

    // No end time means the area stays blurred until the video ends. The source has no sound, and
    // the result must not gain any.
    auto blurred = run(VideoRedact{{{0, 0, 160, 120, 0, std::nullopt}}, true, "#000000"}, {clip("silent.mp4")});
    ASSERT_TRUE(blurred.has_value()) << edit_error_text(blurred.error());
    EXPECT_EQ(ffprobe_entries(ffmpeg(), blurred->front(), "stream=codec_type"), "video");
}

TEST_F(VideoEdits, FramesAsPictures) {
    auto one = run(VideoFrames{{1.5}, std::nullopt}, {clip("clip.mp4")});
    ASSERT_TRUE(one.has_value()) << edit_error_text(one.error());
    // A single time gives one picture directly in the folder; an interval, as below, gives a
    // folder of pictures.
    EXPECT_EQ(one->front(), out() / "clip (frames).png");
    auto picture = tools::grab_frame(*converters_, one->front(), 1000, 0);
    ASSERT_TRUE(picture.has_value()) << platform::core_error_text(picture.error());
    // The width passed to grab_frame is an upper limit: asking for 1000 returns the picture at its
    // own 320.
    EXPECT_EQ(picture->width, 320u);

    std::vector<std::optional<float>> events;
    auto every = run(VideoFrames{{}, 1.5}, {clip("clip.MOV")}, platform::CancelFlag(),
                     [&](std::optional<float> f) { events.push_back(f); });
    ASSERT_TRUE(every.has_value()) << edit_error_text(every.error());
    EXPECT_EQ(every->front(), out() / "clip (frames)");
    // The numbers are frame positions at 25 frames a second. Every 1.5 s of a 4 s clip means 0,
    // 1.5 and 3 s: frames 0, 37.5 rounded up to 38, and 75.
    EXPECT_EQ(names_in(every->front()), (Names{"clip-00000.png", "clip-00038.png", "clip-00075.png"}));
    // First a start without a fraction, then 0 and one step of a third for each of the three
    // pictures, ending at exactly 1.
    EXPECT_EQ(events, (std::vector<std::optional<float>>{std::nullopt, 0.0f, 1.0f / 3, 2.0f / 3, 1.0f}));
    EXPECT_EQ(names_in(out()), (Names{"clip (frames)", "clip (frames).png"}));
}

TEST_F(VideoEdits, FramesWithPercentInTheFolderAndTheName) {
    // FFmpeg's picture writer takes "%" as a number pattern: the frames must land in the folders
    // named, whatever their names hold.
    const EditEnv env{*converters_, {}};
    const fs::path input = dir_ / "50%d off.mp4";
    fs::copy_file(clip("clip.mp4"), input);
    // Three forms of percent: a lone one at the end, a full number pattern, and a doubled one,
    // which a pattern reader would shorten to one.
    for (const char* folder : {"100%", "a%d", "x%%y"}) {
        SCOPED_TRACE(folder);
        const fs::path target = dir_ / folder;
        fs::create_directory(target);
        const std::vector<fs::path> inputs = {input};
        auto made = run_edit(VideoFrames{{}, 2.0}, inputs, target, env, platform::CancelFlag(), nullptr);
        ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
        EXPECT_EQ(made->front(), target / "50%d off (frames)");
        // Every 2 s of 4 s gives frames 0 and 50. The end itself, at 4 s, has no frame to take.
        EXPECT_EQ(names_in(made->front()), (Names{"50%d off-00000.png", "50%d off-00050.png"}));
        EXPECT_EQ(names_in(target), Names{"50%d off (frames)"});
        auto one = run_edit(VideoFrames{{1}, std::nullopt}, inputs, target, env, platform::CancelFlag(), nullptr);
        ASSERT_TRUE(one.has_value()) << edit_error_text(one.error());
        EXPECT_EQ(one->front(), target / "50%d off (frames).png");
    }
    // Lists the parent folder too, since a misread pattern would put pictures in a folder of
    // another name beside the intended one. The "out" folder comes from SetUp.
    EXPECT_EQ(names_in(dir_.path()), (Names{"100%", "50%d off.mp4", "a%d", "out", "x%%y"}));
}

// A video whose name leaves no room for a frame number in the folder (255 bytes a name) fails
// with the system's reason and the frame's name, not FFmpeg's "Input/output error"; nothing is left.
TEST_F(VideoEdits, FramesWhoseNamesTheFolderCannotTake) {
    // With ".mp4" the name is 254 bytes and still fits. The frame name adds "-00025.png", ten
    // bytes, and at 260 goes over the limit.
    const std::string stem(250, 'v');
    const fs::path input = dir_ / (stem + ".mp4");
    fs::copy_file(clip("silent.mp4"), input);
    auto made = run(VideoFrames{{1}, std::nullopt}, {input});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(edit_error_text(made.error()), (out() / (stem + "-00025.png")).string() + ": File name too long");
    EXPECT_EQ(names_in(out()), Names{});
}

TEST_F(VideoEdits, FramesEveryTenSecondsOfTwentyFive) {
    const fs::path input = dir_ / "long25.mp4";
    ASSERT_EQ(make_clip(ffmpeg(), input, "160x120", 25, false), "");
    auto made = run(VideoFrames{{}, 10.0}, {input});
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    // At 25 frames a second, 0, 10 and 20 s are frames 0, 250 and 500; the next step, 30 s, lies
    // past the end.
    EXPECT_EQ(names_in(made->front()), (Names{"long25-00000.png", "long25-00250.png", "long25-00500.png"}));
    auto picture = tools::grab_frame(*converters_, made->front() / "long25-00500.png", 1000, 0);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 160u);
}

// A picture of odd width and height (641 x 359: screen recordings and cut-outs have them): every
// edit, conversion and compression that writes video gives a playable result, 4:2:0 sides made
// even by leaving out the last column and row.
TEST_F(VideoEdits, OddSizesInEveryVideoJob) {
    const fs::path odd = dir_ / "odd.mp4";
    // 4:4:4 H.264 takes odd sides; its sound is AAC.
    ASSERT_EQ(make_clip(ffmpeg(), odd, "641x359", 3, true, 25, {"-pix_fmt", "yuv444p"}), "");
    // If the source came out even, the jobs below would prove nothing about odd sides.
    ASSERT_EQ(ffprobe_entries(ffmpeg(), odd, "stream=width,height", "v"), "641,359");
    const fs::path subs = dir_ / "odd.srt";
    quintavel::testing::write_file(subs, "1\n00:00:00,000 --> 00:00:02,000\nGood evening\n");
    const EditEnv env{*converters_, {}};

    // One row of the table below. Edits and conversions report errors in different types, so run
    // returns the core result for both and the loop need not tell them apart.
    struct Job {
        const char* name;
        std::function<platform::CoreResult<fs::path>(const fs::path& input, const fs::path& folder)> run;
        const char* size;  // of the (first) video made; empty: no picture to look at
        bool needs_subtitles = false;
    };
    // Wraps an edit as a job. The returned function keeps its own copy of the edit but refers to
    // env, which must outlive the jobs. With twice set the input is passed two times, as a join
    // needs more than one file.
    auto edit = [&](Edit e, bool twice = false) {
        return [&env, e = std::move(e), twice](const fs::path& input, const fs::path& folder) -> platform::CoreResult<fs::path> {
            std::vector<fs::path> inputs = {input};
            if (twice) inputs.push_back(input);
            auto made = run_edit(e, inputs, folder, env, platform::CancelFlag(), nullptr);
            // The edit error is carried over as text, so a failed job still prints its reason.
            if (!made) return std::unexpected(platform::own_failure(edit_error_text(made.error())));
            return made->front();
        };
    };
    // Wraps a conversion as a job. It keeps the id as a pointer, which is fine for the string
    // literals used here but would dangle with a temporary string.
    auto convert = [&](const char* id) {
        return [this, id](const fs::path& input, const fs::path& folder) -> platform::CoreResult<fs::path> {
            const engine::Operation* row = engine::find_operation(id);
            if (row == nullptr) return std::unexpected(platform::CoreError::unknown_operation(id));
            const std::vector<fs::path> inputs = {input};
            auto made = engine::run_conversion(*row, inputs, folder, *converters_, platform::CancelFlag(), nullptr);
            if (!made) return std::unexpected(made.error());
            return made->path;
        };
    };
    Compress lower;
    // Lowering 359 rows to 200 gives a width of 641 * 200 / 359 = 357.1, and the nearest even
    // number is the 358 expected below.
    lower.video_height = 200;
    // Results of 640,358 lost their last column and row on encoding; those of 641,359 kept the odd
    // sides, as the copied trim and the mute do. The crop of 639 x 357 becomes 638,356 by the same
    // rule, and the resize to 321 rounds up to 322 with a height of 322 * 359 / 641 = 180.3, so
    // 180.
    const std::vector<Job> jobs = {
        {"trim exact", edit(VideoTrim{0.5, 2.5, true, true}), "640,358"},
        {"trim fast", edit(VideoTrim{0.5, 2.5, false, true}), "641,359"},
        {"crop", edit(VideoCrop{{1, 1, 639, 357}, 0, std::nullopt}), "638,356"},
        {"speed", edit(VideoSpeed{2, true}), "640,358"},
        {"split", edit(VideoSplit{{1.5}, std::nullopt}), ""},
        {"join", edit(VideoJoin{}, true), "640,358"},
        {"resize", edit(VideoResize{321u, std::nullopt}), "322,180"},
        {"mute", edit(VideoMute{}), "641,359"},
        {"subtitles", edit(VideoSubtitles{subs.string(), 30u}), "640,358", true},
        {"redact", edit(VideoRedact{{{0, 0, 100, 100, 0, std::nullopt}}, false, "#ff0000"}), "640,358"},
        {"redact blurred", edit(VideoRedact{{{0, 0, 100, 100, 0, std::nullopt}}, true, "#000000"}), "640,358"},
        {"frames", edit(VideoFrames{{1}, std::nullopt}), ""},
        {"compress", edit(Compress{}), "640,358"},
        {"compress lower", edit(lower), "358,200"},
        {"vid.mp4", convert("vid.mp4"), "640,358"},
        {"vid.mov", convert("vid.mov"), "640,358"},
        {"vid.mkv", convert("vid.mkv"), "641,359"},
        {"vid.webm", convert("vid.webm"), "641,359"},
        {"vid.avi", convert("vid.avi"), ""},
        {"vid.wmv", convert("vid.wmv"), "640,358"},
        {"vid.gif", convert("vid.gif"), "641,360"},
        {"vid.mp3", convert("vid.mp3"), ""},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        // Moves on to the next job instead of skipping the test, so a missing filter costs one
        // row.
        if (job.needs_subtitles && !tools::has_capability(*converters_, "filter:subtitles")) continue;
        // A folder per job keeps results of the same name apart, so no job has to take a numbered
        // name.
        const fs::path folder = dir_ / (std::string("made ") + job.name);
        fs::create_directory(folder);
        auto made = job.run(odd, folder);
        // Stops at the first failing job, as the checks below read through the result; the trace
        // names the job.
        ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
        ASSERT_TRUE(fs::exists(*made));
        // An empty size marks a result whose picture size is not compared, such as the folder of
        // split clips or the MP3. Such jobs still have to succeed and leave something at the path
        // they return.
        if (*job.size != '\0') {
            EXPECT_EQ(ffprobe_entries(ffmpeg(), *made, "stream=width,height", "v"), job.size);
        }
    }
}

// The first input is good and the second is not. The empty folder shows that a join with one bad
// input leaves no partial result from the good one.
TEST_F(VideoEdits, ProbeFailuresEndBeforeAnythingIsWritten) {
    const fs::path text = dir_ / "notes.mp4";
    quintavel::testing::write_file(text, "not a video at all");
    auto bad = run(VideoJoin{}, {clip("clip.mp4"), text});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), EditError::failed("no audio or video in this file"));
    EXPECT_EQ(names_in(out()), Names{});
}

TEST_F(VideoEdits, ProgressThenCancelLeavesNothing) {
    // Events in order: the start without a fraction, fractions that never go back, 1.0 at the end.
    std::vector<std::optional<float>> events;
    auto finished = run(VideoSpeed{0.5, true}, {clip("clip.mp4")}, platform::CancelFlag(),
                        [&](std::optional<float> f) { events.push_back(f); });
    ASSERT_TRUE(finished.has_value()) << edit_error_text(finished.error());
    // Three is the least that fits the order: the start, one fraction and the end.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::nullopt);
    EXPECT_EQ(events.back(), std::optional<float>(1.0f));
    std::vector<float> fractions;
    for (const auto& e : events)
        if (e && *e < 1.0f) fractions.push_back(*e);
    // An empty list counts as sorted, so without this line the next check could pass with no
    // fractions reported.
    ASSERT_FALSE(fractions.empty());
    // Equal neighbours are allowed: progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // Clears the folder so that the listing at the end can show what the cancelled run left.
    fs::remove(finished->front());

    // Cancelled at the first fraction: Cancelled, nothing in the folder, not even a hidden file.
    platform::CancelFlag cancel;
    std::vector<std::optional<float>> seen;
    // At a quarter of the speed, 12 s of source become 48 s of output, so the work is still going
    // when the first fraction arrives. The callback sets the same flag that run_edit was given.
    // The first event, which has no fraction, does not set it.
    auto cancelled = run(VideoSpeed{0.25, true}, {clip("long.mp4")}, cancel, [&](std::optional<float> f) {
        seen.push_back(f);
        if (f && *f < 1.0f) cancel.cancel();
    });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), EditError::cancelled());
    ASSERT_FALSE(seen.empty());
    // A cancelled run must not end by reporting that it is complete.
    EXPECT_NE(seen.back(), std::optional<float>(1.0f));
    EXPECT_EQ(names_in(out()), Names{});
}

}  // namespace
}  // namespace quintavel::ops
