// The media jobs on files FFmpeg made: a tone's waveform, loudness as FFmpeg's own meter reads
// it, the compress editor's probes and the join list's entries.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools/tools.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Runs FFmpeg with the arguments; a failure fails the test.
void run_ffmpeg(const fs::path& ffmpeg, std::vector<std::string> args) {
    EXPECT_EQ(quintavel::testing::run_ffmpeg(ffmpeg, std::move(args)), "");
}

// Puts each lavfi source before the single output as an input of its own. FFmpeg picks the
// container and codecs from the output's extension, so the same call makes WAV, MP3 and MP4 files.
void make_media(const fs::path& ffmpeg, const fs::path& output, const std::vector<std::string>& lavfi_inputs) {
    std::vector<std::string> args = {"-v", "error"};
    for (const std::string& input : lavfi_inputs) {
        args.insert(args.end(), {"-f", "lavfi", "-i", input});
    }
    args.push_back(output.string());
    // A failure is recorded without stopping the caller, so a test goes on to its job and may
    // report further failures from the absent file.
    run_ffmpeg(ffmpeg, std::move(args));
}

// Finds FFmpeg for each test and gives it an empty folder of its own. The tests dereference
// converters.ffmpeg without checking it, which relies on SetUp skipping them when the tool isn't
// found.
class MediaJobsWithFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = tools::find_tool(platform::ToolKind::Ffmpeg);
        if (!found) GTEST_SKIP() << "FFmpeg is not installed";
        converters.ffmpeg = *found;
    }
    quintavel::testing::TempDir dir;
    tools::Converters converters;
};

TEST_F(MediaJobsWithFfmpeg, AToneOf440HzGivesOnePeakPairPerTenMillisecondsAtItsAmplitude) {
    const fs::path tone = dir / "tone.wav";
    // The same tone on both channels: no mix changes its level.
    make_media(*converters.ffmpeg, tone, {"sine=frequency=440:duration=2:sample_rate=44100,pan=stereo|c0=c0|c1=c0"});
    // Inline runs the job within this call, so a single poll is enough to get the answer and the
    // test needs no waiting loop.
    WaveformSlot slot = start_waveform_job(JobMode::Inline, converters, tone);
    const WaveformMessage* peaks = poll_job_slot(slot);
    ASSERT_NE(peaks, nullptr);
    ASSERT_TRUE(peaks->has_value()) << peaks->error();
    for (const auto& channel : (*peaks)->channels) {
        // Two seconds in blocks of 10 ms make 200 pairs; the margin of 2 allows for a partial
        // block at the end.
        ASSERT_NEAR(double(channel.size()), 200.0, 2.0);
        // Each 10 ms holds 4.4 periods: every block reaches the sine's peaks (1/8 full scale).
        for (std::size_t i = 1; i + 1 < channel.size(); ++i) {
            // Each pair holds the block's lowest sample, then its highest. The loop leaves out the
            // first and last pairs, as a block at the edge need not be whole.
            EXPECT_NEAR(channel[i].first, -0.125, 0.01) << i;
            EXPECT_NEAR(channel[i].second, 0.125, 0.01) << i;
        }
    }
}

TEST_F(MediaJobsWithFfmpeg, LoudnessAgreesWithFfmpegsMeter) {
    const fs::path mixed = dir / "mixed.wav";
    // Mixes a steady tone with pink noise, so the loudness depends on a spread of frequencies and
    // not on a single one.
    run_ffmpeg(*converters.ffmpeg,
               {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=6:sample_rate=48000", "-f", "lavfi",
                "-i", "anoisesrc=d=6:c=pink:a=0.2:r=48000", "-filter_complex", "amix=inputs=2", mixed.string()});
    LoudnessSlot slot = start_loudness_job(JobMode::Inline, converters, mixed);
    const LoudnessMessage* loudness = poll_job_slot(slot);
    ASSERT_NE(loudness, nullptr);
    ASSERT_TRUE(loudness->has_value()) << loudness->error();
    // The reference is measured on the same file, so the test needs no fixed loudness figure that
    // could shift with FFmpeg's noise or mixing.
    const auto measured = quintavel::testing::ebur128_integrated(*converters.ffmpeg, mixed);
    ASSERT_TRUE(measured) << "FFmpeg's meter gave no summary";
    EXPECT_NEAR((*loudness)->integrated, *measured, 0.5);
    // A bound that doesn't lean on the meter: if both readings came out as 0, the comparison above
    // would pass but this would fail.
    EXPECT_LT((*loudness)->integrated, -5.0);
}

TEST_F(MediaJobsWithFfmpeg, APictureASongAndAVideoGiveNoneInfoInfo) {
    const fs::path picture = dir / "photo.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 8, 8), picture,
                                    codec::PictureFormat::Png, 90));
    const fs::path song = dir / "song.mp3";
    make_media(*converters.ffmpeg, song, {"sine=frequency=440:duration=1"});
    const fs::path video = dir / "clip.mp4";
    make_media(*converters.ffmpeg, video, {"testsrc=size=160x120:rate=10:duration=1"});
    // Answers come back in the order of the inputs, one for each file, so the indexes below match
    // this list.
    CompressProbeSlot slot = start_compress_probe_job(JobMode::Inline, converters, {picture, song, video});
    const CompressProbeMessage* infos = poll_job_slot(slot);
    ASSERT_NE(infos, nullptr);
    ASSERT_EQ(infos->size(), 3u);
    // The picture keeps its place in the list with an empty entry; dropping it would shift the
    // song and the video onto the wrong files.
    EXPECT_FALSE((*infos)[0].has_value());
    ASSERT_TRUE((*infos)[1].has_value());
    EXPECT_TRUE((*infos)[1]->has_audio);
    EXPECT_FALSE((*infos)[1]->has_video);
    ASSERT_TRUE((*infos)[2].has_value());
    EXPECT_TRUE((*infos)[2]->has_video);
    EXPECT_EQ((*infos)[2]->size, std::make_pair(160u, 120u));
}

TEST_F(MediaJobsWithFfmpeg, JoinEntriesAndFrameMarksHaveSmallThumbnails) {
    const fs::path video = dir / "clip.mp4";
    make_media(*converters.ffmpeg, video, {"testsrc=size=320x240:rate=10:duration=2"});
    const fs::path song = dir / "song.wav";
    make_media(*converters.ffmpeg, song, {"sine=frequency=440:duration=1"});

    JoinEntrySlot clip = start_join_entry_job(JobMode::Inline, converters, video);
    ASSERT_NE(poll_job_slot(clip), nullptr);
    // The poll above showed that an outcome is there, so it can be read straight from the slot. It
    // then holds either the entry or the error text.
    ASSERT_TRUE(clip.outcome->has_value()) << clip.outcome->error();
    ASSERT_TRUE((*clip.outcome)->picture.has_value());
    EXPECT_EQ((*clip.outcome)->picture->width, JOIN_ENTRY_SIDE);
    // The 320x240 clip keeps its 4:3 shape: a height of 90 goes with a width of 120, so the longer
    // side is the one fitted to JOIN_ENTRY_SIDE.
    EXPECT_EQ((*clip.outcome)->picture->height, 90u);
    ASSERT_TRUE((*clip.outcome)->info.duration.has_value());
    // At 10 frames a second the margin of 0.2 is two frames, which leaves room for the container's
    // rounding of the length.
    EXPECT_NEAR(*(*clip.outcome)->info.duration, 2.0, 0.2);

    JoinEntrySlot sound = start_join_entry_job(JobMode::Inline, converters, song);
    ASSERT_NE(poll_job_slot(sound), nullptr);
    ASSERT_TRUE(sound.outcome->has_value()) << sound.outcome->error();
    EXPECT_TRUE((*sound.outcome)->info.has_audio);
    // A file without video still makes a valid entry: the missing picture is an empty optional,
    // not an error.
    EXPECT_FALSE((*sound.outcome)->picture.has_value());

    // Inline jobs leave their answer in the slot.
    FrameMarkSlot mark = start_frame_mark_job(JobMode::Inline, converters, video, 1.0);
    // Two layers to check before the picture is read: whether the job has answered, then whether
    // that answer is a picture.
    ASSERT_TRUE(mark.outcome.has_value());
    ASSERT_TRUE(mark.outcome->has_value());
    EXPECT_EQ((*mark.outcome)->width, FRAME_MARK_SIDE);
    // The same 4:3 clip at a height of 120 is 160 wide, larger than the join list's thumbnail.
    EXPECT_EQ((*mark.outcome)->height, 120u);
}

}  // namespace
}  // namespace quintavel::editors
