// The media jobs without FFmpeg: the filmstrip's second pass, what the frame-only and probe jobs
// answer when FFmpeg is missing, and which files the compress editor's probe hands to FFmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

using Frames = core::CoreResult<std::vector<codec::RgbaPicture>>;

Frames frames(std::size_t count, std::uint32_t width) {
    return std::vector<codec::RgbaPicture>(count, codec::RgbaPicture{width, 1, std::vector<std::uint8_t>(width * 4, 255)});
}
Frames failed() { return std::unexpected(core::CoreError::tool_failed("FFmpeg", "damaged")); }

TEST(Filmstrip, TheSecondPassRunsWhenKeyFramesGiveFewerThanTwelve) {
    struct Case {
        const char* name;
        Frames keyframes;
        Frames every;
        std::vector<bool> passes;  // keyframes_only of each call
        std::size_t frames;
        std::uint32_t width;       // 1: from the key-frame pass, 2: from the second pass
    };
    const std::vector<Case> cases = {
        {"twelve key frames are enough", frames(12, 1), frames(12, 2), {true}, 12, 1},
        {"a 2 s video with one key frame", frames(1, 1), frames(12, 2), {true, false}, 12, 2},
        {"the second pass counts however many it gives", frames(5, 1), frames(3, 2), {true, false}, 3, 2},
        {"the key-frame pass fails", failed(), frames(12, 2), {true, false}, 12, 2},
        {"both passes fail", failed(), failed(), {true, false}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> passes;
        const FilmstripMessage strip = filmstrip_job([&](bool keyframes_only) {
            passes.push_back(keyframes_only);
            return keyframes_only ? c.keyframes : c.every;
        });
        EXPECT_EQ(passes, c.passes);
        ASSERT_EQ(strip.size(), c.frames);
        if (!strip.empty()) {
            EXPECT_EQ(strip.front().width, c.width);
        }
    }
}

TEST(MediaJobs, WithoutFfmpegTextJobsSayWhatIsMissingAndFrameJobsGiveNothing) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    const core::Converters none;
    ScopedJobMode inline_jobs(JobMode::Inline);
    const std::string missing = "required tool `FFmpeg` was not found";

    JoinEntrySlot join = start_join_entry_job(none, clip);
    ASSERT_NE(poll_job_slot(join), nullptr);
    ASSERT_FALSE(join.outcome->has_value());
    EXPECT_EQ(join.outcome->error(), missing);

    LoudnessSlot loudness = start_loudness_job(none, clip);
    ASSERT_NE(poll_job_slot(loudness), nullptr);
    ASSERT_FALSE(loudness.outcome->has_value());
    EXPECT_EQ(loudness.outcome->error(), missing);

    // Inline jobs leave their answer in the slot.
    FrameMarkSlot mark = start_frame_mark_job(none, clip, 1.5);
    ASSERT_TRUE(mark.outcome.has_value());
    EXPECT_FALSE(mark.outcome->has_value());

    MetadataSlot metadata = start_metadata_read_job(none, clip);
    ASSERT_NE(poll_job_slot(metadata), nullptr);
    ASSERT_FALSE(metadata.outcome->has_value());
    EXPECT_EQ(metadata.outcome->error(), missing);
}

TEST(CompressProbe, OnlyVideoAndSoundFilesReachFfmpeg) {
    TempDir dir;
    // An FFmpeg that notes every file it is asked about and reads none of them.
    core::Converters converters;
    converters.ffmpeg = quintavel::testing::stand_in(
        dir / "bin" / "ffmpeg", "for a; do last=$a; done\nprintf '%s\\n' \"$last\" >> \"$(dirname \"$0\")/asked\"\n"
                                "echo 'Invalid data found when processing input' >&2\nexit 1\n");
    const std::vector<fs::path> paths = {dir / "photo.jpg", dir / "song.mp3", dir / "notes.pdf", dir / "clip.mov"};
    for (const fs::path& path : paths) quintavel::testing::write_file(path, "content");
    ScopedJobMode inline_jobs(JobMode::Inline);
    CompressProbeSlot slot = start_compress_probe_job(converters, paths);
    const CompressProbeMessage* infos = poll_job_slot(slot);
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(*infos, CompressProbeMessage(4));
    EXPECT_EQ(quintavel::testing::read_file(dir / "bin" / "asked"),
              (dir / "song.mp3").string() + "\n" + (dir / "clip.mov").string() + "\n");
}

}  // namespace
}  // namespace quintavel::editors
