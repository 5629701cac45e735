// The video preview on clips FFmpeg made: the probe, the first still frame and the filmstrip,
// and the frames of a playback as FFmpeg decodes them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "editor_job_fixture.hpp"
#include "quintavel/editors/video_preview.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VideoPreviewThroughFfmpeg : public testing::EditorJobTest {
protected:
    // Every frame the playback's decoder sends, until it ends (at most a minute, for a hang).
    static std::vector<tools::TimedFrame> all_frames(VideoPlayback& playback) {
        std::vector<tools::TimedFrame> frames;
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!playback.frames.drained() && std::chrono::steady_clock::now() < give_up) {
            if (auto frame = playback.frames.receive_until(std::chrono::steady_clock::now() + 100ms))
                frames.push_back(std::move(*frame));
        }
        return frames;
    }
};

TEST_F(VideoPreviewThroughFfmpeg, ProbeFirstFrameAndTwelveStripPictures) {
    VideoPreview preview = preview_of(clip("a.mp4", "320x240", 2.0));
    poll_video_preview(preview, services);
    ASSERT_NE(probed_info(preview), nullptr);
    EXPECT_NEAR(video_duration(preview), 2.0, 0.1);
    EXPECT_NEAR(frame_duration(preview), 0.04, 1e-9);
    ASSERT_TRUE(preview.frame_texture) << "the frame at 0 s";
    EXPECT_EQ(store.made.at((*preview.frame_texture)->id()).width, 320u);
    ASSERT_EQ(preview.strip_textures.size(), 12u);
    for (const TextureHandle& strip : preview.strip_textures) EXPECT_EQ(strip->height(), 54u);

    // A sound file has no filmstrip.
    const fs::path sound = dir / "tone.m4a";
    ASSERT_EQ(quintavel::testing::run_ffmpeg(*converters.ffmpeg, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                                                  "-c:a", "aac", sound.string()}),
              "");
    VideoPreview audio = preview_of(sound);
    poll_video_preview(audio, services);
    ASSERT_NE(probed_info(audio), nullptr);
    EXPECT_FALSE(probed_info(audio)->has_video);
    EXPECT_FALSE(audio.filmstrip_job);
    EXPECT_TRUE(audio.strip_textures.empty());
}

TEST_F(VideoPreviewThroughFfmpeg, PlaybackOfSixtyFramesASecondRunsAtThirtyOfAtMost640Pixels) {
    VideoPreview preview = preview_of(clip("b.mp4", "1280x720", 1.0, false, 60));
    poll_video_preview(preview, services);
    ASSERT_NE(probed_info(preview), nullptr);
    preview.position = 0.5;
    start_video_playback(preview, services);
    ASSERT_TRUE(preview.playback);
    EXPECT_FALSE(preview.playback->audio) << "a file without sound plays silently";
    EXPECT_EQ(preview.playback->start_position, 0.5);

    const std::vector<tools::TimedFrame> frames = all_frames(*preview.playback);
    ASSERT_GE(frames.size(), 14u);
    ASSERT_LE(frames.size(), 16u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NEAR(frames[i].first, 0.5 + static_cast<double>(i) / 30.0, 1e-9);
        EXPECT_EQ(frames[i].second.width, 640u);
        EXPECT_EQ(frames[i].second.height, 360u);
    }

    // The decoder has ended: the next pass ends the playback at the duration.
    (void)advance_playback(preview, services, 100.0);
    EXPECT_FALSE(preview.playback);
    EXPECT_NEAR(preview.position, video_duration(preview), 1e-9);
}

}  // namespace
}  // namespace quintavel::editors
