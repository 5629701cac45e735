// The media jobs without FFmpeg: the filmstrip's second pass, what the frame-only and probe jobs
// answer when FFmpeg is missing, and which files the compress editor's probe hands to FFmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

using Frames = platform::CoreResult<std::vector<codec::RgbaPicture>>;

// The width doubles as a label: every picture is one row of opaque white with the given width, so
// a test can tell from the width which pass made it. The buffer holds width x 4 bytes, one RGBA
// quad per pixel.
Frames frames(std::size_t count, std::uint32_t width) {
    return std::vector<codec::RgbaPicture>(count, codec::RgbaPicture{width, 1, std::vector<std::uint8_t>(width * 4, 255)});
}
Frames failed() { return std::unexpected(platform::CoreError::tool_failed("FFmpeg", "damaged")); }

TEST(Filmstrip, TheSecondPassRunsWhenKeyFramesGiveFewerThanTwelve) {
    struct Case {
        const char* name;
        Frames keyframes;
        Frames every;
        std::vector<bool> passes;  // keyframes_only of each call
        std::size_t frames;
        std::uint32_t width;       // 1: from the key-frame pass, 2: from the second pass
    };
    // Twelve key frames stop the job after one call; eleven or fewer, or an error, bring a second
    // call with false. The 5 and 3 case shows that the second answer replaces the first: the strip
    // has 3 frames of width 2, neither the larger 5 nor the sum 8.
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
        // A strip from two failed passes is empty, and front() on an empty vector is undefined.
        if (!strip.empty()) {
            EXPECT_EQ(strip.front().width, c.width);
        }
    }
}

TEST(MediaJobs, WithoutFfmpegTextJobsSayWhatIsMissingAndFrameJobsGiveNothing) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    // The clip exists on disk but no converter is set, so the expected error is the missing tool
    // and not a missing file.
    const tools::Converters none;
    ScopedJobMode inline_jobs(JobMode::Inline);
    const std::string missing = "required tool `FFmpeg` was not found";

    JoinEntrySlot join = start_join_entry_job(none, clip);
    // The answer must have arrived before outcome is dereferenced, hence ASSERT here and on the
    // next line.
    ASSERT_NE(poll_job_slot(join), nullptr);
    ASSERT_FALSE(join.outcome->has_value());
    EXPECT_EQ(join.outcome->error(), missing);

    LoudnessSlot loudness = start_loudness_job(none, clip);
    ASSERT_NE(poll_job_slot(loudness), nullptr);
    ASSERT_FALSE(loudness.outcome->has_value());
    EXPECT_EQ(loudness.outcome->error(), missing);

    // Inline jobs leave their answer in the slot.
    FrameMarkSlot mark = start_frame_mark_job(none, clip, 1.5);
    // Two levels are checked: the outer value says the job answered, the inner one that it brought
    // no picture.
    ASSERT_TRUE(mark.outcome.has_value());
    EXPECT_FALSE(mark.outcome->has_value());

    MetadataSlot metadata = start_metadata_read_job(none, clip);
    ASSERT_NE(poll_job_slot(metadata), nullptr);
    ASSERT_FALSE(metadata.outcome->has_value());
    EXPECT_EQ(metadata.outcome->error(), missing);
}

// A mono 16-bit WAV of `samples` silent samples at 8 kHz.
std::string silent_wav(std::uint32_t samples) {
    // Appends the lowest byte first, as WAV needs: 8000 is 0x1F40, so four bytes come out as 40 1F
    // 00 00.
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = samples * 2;
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. With 8000 samples, data is 16000 and this field 16036.
    le(wav, 36 + data, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 1, 2);
    le(wav, 8000, 4);
    le(wav, 16000, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, data, 4);
    wav.append(data, '\0');
    return wav;
}

TEST(CompressProbe, OnlyVideoAndSoundFilesAreProbed) {
    TempDir dir;
    tools::Converters converters;
    converters.ffmpeg = quintavel::testing::stand_in(dir / "bin" / "ffmpeg", "exit 1\n");
    // The picture would read as a one-frame video if it were probed.
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 8, 8);
    ASSERT_TRUE(codec::save_picture(std::move(picture), dir / "photo.jpg", codec::PictureFormat::Png, 90));
    quintavel::testing::write_file(dir / "song.wav", silent_wav(8000));
    quintavel::testing::write_file(dir / "notes.pdf", "content");
    quintavel::testing::write_file(dir / "clip.mov", "content");
    const std::vector<fs::path> paths = {dir / "photo.jpg", dir / "song.wav", dir / "notes.pdf", dir / "clip.mov"};
    ScopedJobMode inline_jobs(JobMode::Inline);
    CompressProbeSlot slot = start_compress_probe_job(converters, paths);
    const CompressProbeMessage* infos = poll_job_slot(slot);
    ASSERT_NE(infos, nullptr);
    // Files without an answer keep an empty entry, so each index below matches the same position
    // in paths.
    ASSERT_EQ(infos->size(), 4u);
    EXPECT_FALSE((*infos)[0].has_value());
    ASSERT_TRUE((*infos)[1].has_value());
    EXPECT_TRUE((*infos)[1]->has_audio);
    EXPECT_FALSE((*infos)[2].has_value());
    EXPECT_FALSE((*infos)[3].has_value());
}

}  // namespace
}  // namespace quintavel::editors
