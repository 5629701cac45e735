// The media jobs without FFmpeg: the filmstrip's second pass, what the frame-only and probe jobs
// answer when FFmpeg is missing, which files the compress editor's probe hands to FFmpeg, and how
// the preview jobs that run a program end when they are stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/editors/picture_jobs.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

using Frames = platform::CoreResult<std::vector<codec::RgbaPicture>>;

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

TEST(Filmstrip, AStopAfterTheKeyFramePassLeavesOutTheSecond) {
    std::stop_source stop;
    std::vector<bool> passes;
    const FilmstripMessage strip = filmstrip_job(
        [&](bool keyframes_only) {
            passes.push_back(keyframes_only);
            stop.request_stop();  // the editor went while the pass ran
            return frames(1, 1);
        },
        stop.get_token());
    EXPECT_EQ(passes, std::vector<bool>{true});
    EXPECT_TRUE(strip.empty());
}

// Waits until the job's program has started, then drops the slot (as an editor that closes drops
// its jobs): false when the program never started.
template <class Slot>
bool drop_once_running(Slot slot, const fs::path& started) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(started) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    if (!fs::exists(started)) return false;
    drop_job_slot(slot);
    return true;
}

// A preview job whose program takes long (a filmstrip of a long video, the thumbnails of a long
// PDF) ends its program when the job is stopped: dropping the slot does not wait for the program.
TEST(PreviewJobs, AStoppedJobEndsItsProgramAtOnce) {
    TempDir dir;
    const fs::path started = dir / "started";
    const fs::path ended = dir / "ended";
    // FFmpeg and Ghostscript that note their start, take a minute and note their end: a drop that
    // waited for the program finds the end noted.
    const std::string body = "echo started > '" + started.string() + "'\nsleep 60\necho ended > '" + ended.string() + "'\n";
    tools::Converters converters;
    converters.ffmpeg = quintavel::testing::stand_in(dir / "bin" / "ffmpeg", body);
    converters.gs = quintavel::testing::stand_in(dir / "bin" / "gs", body);
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    const fs::path photo = dir / "photo.heic";  // the codec cannot read it: FFmpeg is asked
    quintavel::testing::write_file(photo, "not a picture the codec reads");
    const fs::path pdf = quintavel::testing::write_pdf(dir / "doc.pdf", quintavel::testing::letter_pdf(2));

    using Drop = std::function<bool()>;
    const JobMode mode = JobMode::Threads;
    const std::vector<std::pair<const char*, Drop>> jobs = {
        {"still frame", [&] { return drop_once_running(start_still_frame_job(mode, converters, clip, 1.0), started); }},
        {"filmstrip", [&] { return drop_once_running(start_filmstrip_job(mode, converters, clip, 3600.0), started); }},
        {"waveform", [&] { return drop_once_running(start_waveform_job(mode, converters, clip), started); }},
        {"frame mark", [&] { return drop_once_running(start_frame_mark_job(mode, converters, clip, 1.0), started); }},
        {"loudness", [&] { return drop_once_running(start_loudness_job(mode, converters, clip), started); }},
        {"picture load", [&] { return drop_once_running(start_picture_load(mode, photo, converters), started); }},
        {"collage", [&] { return drop_once_running(start_collage_load_job(mode, {photo, photo}, converters), started); }},
        {"page thumbnails",
         [&] {
             auto slot = start_page_thumbnails_job(mode, converters, pdf);
             EXPECT_TRUE(slot);
             return slot ? drop_once_running(std::move(*slot), started) : false;
         }},
        {"page render", [&] { return drop_once_running(start_page_render_job(mode, converters, pdf, 1), started); }},
    };
    for (const auto& [name, drop] : jobs) {
        SCOPED_TRACE(name);
        fs::remove(started);
        ASSERT_TRUE(drop()) << "the program never started";
        EXPECT_FALSE(fs::exists(ended)) << "the drop waited for the program";
        EXPECT_FALSE(quintavel::testing::process_mentions((dir / "bin").string())) << "the program still runs";
    }
}

TEST(MediaJobs, WithoutFfmpegTextJobsSayWhatIsMissingAndFrameJobsGiveNothing) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    const tools::Converters none;
    const std::string missing = "required tool `FFmpeg` was not found";

    JoinEntrySlot join = start_join_entry_job(JobMode::Inline, none, clip);
    ASSERT_NE(poll_job_slot(join), nullptr);
    ASSERT_FALSE(join.outcome->has_value());
    EXPECT_EQ(join.outcome->error(), missing);

    LoudnessSlot loudness = start_loudness_job(JobMode::Inline, none, clip);
    ASSERT_NE(poll_job_slot(loudness), nullptr);
    ASSERT_FALSE(loudness.outcome->has_value());
    EXPECT_EQ(loudness.outcome->error(), missing);

    // Inline jobs leave their answer in the slot.
    FrameMarkSlot mark = start_frame_mark_job(JobMode::Inline, none, clip, 1.5);
    ASSERT_TRUE(mark.outcome.has_value());
    EXPECT_FALSE(mark.outcome->has_value());

    MetadataSlot metadata = start_metadata_read_job(JobMode::Inline, none, clip);
    ASSERT_NE(poll_job_slot(metadata), nullptr);
    ASSERT_FALSE(metadata.outcome->has_value());
    EXPECT_EQ(metadata.outcome->error(), missing);
}

// A mono 16-bit WAV of `samples` silent samples at 8 kHz.
std::string silent_wav(std::uint32_t samples) {
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = samples * 2;
    std::string wav = "RIFF";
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
    CompressProbeSlot slot = start_compress_probe_job(JobMode::Inline, converters, paths);
    const CompressProbeMessage* infos = poll_job_slot(slot);
    ASSERT_NE(infos, nullptr);
    ASSERT_EQ(infos->size(), 4u);
    EXPECT_FALSE((*infos)[0].has_value());
    ASSERT_TRUE((*infos)[1].has_value());
    EXPECT_TRUE((*infos)[1]->has_audio);
    EXPECT_FALSE((*infos)[2].has_value());
    EXPECT_FALSE((*infos)[3].has_value());
}

}  // namespace
}  // namespace quintavel::editors
