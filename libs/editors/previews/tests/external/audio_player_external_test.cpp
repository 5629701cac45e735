// Playing sound that FFmpeg decodes, through a test device.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "fake_sound_device.hpp"
#include "quintavel/editors/audio_player.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using testing::FakeSoundDevice;

// Makes a one-second 440 Hz tone with FFmpeg, plays it into a fake sound device, and checks the
// samples heard, the frames counted and the position reported. The fixture makes the tone afresh
// for each test, and each test opens a player on a device of its own format. The test then pulls
// buffers by hand and asks the player after each pull whether it has finished.
const fs::path FFMPEG = "/usr/bin/ffmpeg";

class PlaybackThroughFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test sees an
        // unset tone_ or converters_.
        if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
        tone_ = dir_ / "tone.wav";
        platform::Command make;
        make.program = FFMPEG;
        make.search_path = false;
        make.args = {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                     tone_.string()};
        // FFmpeg reads commands from standard input while it runs; a null input keeps it from
        // waiting on or eating the test runner's own.
        make.stdin_mode = platform::Stdio::Null;
        auto made = platform::run_to_end(make);
        ASSERT_TRUE(made && made->status.success());
        converters_.ffmpeg = FFMPEG;
    }

    // Pulls device buffers until the player has finished; the pull count is only a guard
    // against a hang: the decoder's output arrives whenever FFmpeg gets to it.
    static bool play_to_end(FakeSoundDevice& device, const AudioPlayer& player, std::vector<float>& heard) {
        for (int pull = 0; pull < 20000; ++pull) {
            const std::vector<float> buffer = device.pull_f32(480);
            // Kept before the finish check, so the buffer that ends playback is in `heard` too.
            heard.insert(heard.end(), buffer.begin(), buffer.end());
            if (player.has_finished()) return true;
            // Gives the decoder time to deliver; with 20000 rounds the loop waits at least 20
            // seconds before it gives up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    quintavel::testing::TempDir dir_;
    fs::path tone_;
    tools::Converters converters_;
};

TEST_F(PlaybackThroughFfmpeg, AOneSecondTonePlaysToItsEnd) {
    FakeSoundDevice device(OutputFormat{48000, 2, SampleKind::F32});
    std::vector<double> chunk_times;
    std::size_t chunk_samples = 0;
    // Both ends are 0.0 and the flag before the callback is false, yet the whole second is
    // expected. The tests below pass true, and there equal ends leave nothing to play.
    std::optional<AudioPlayer> player = start_audio_player(
        &device, converters_, tone_, false,
        [&](std::span<float> samples, std::uint32_t rate, double time) {
            EXPECT_EQ(rate, 48000u);
            chunk_times.push_back(time);
            // Only the first chunk's size is kept, since the last one may be shorter.
            if (chunk_samples == 0) chunk_samples = samples.size();
        },
        0.0, 0.0);
    ASSERT_TRUE(player);
    std::vector<float> heard;
    ASSERT_TRUE(play_to_end(device, *player, heard));

    // One second at the device's rate, give or take what resampling adds at the ends.
    const std::uint64_t frames = player->played_frames->load();
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 480.0);
    EXPECT_NEAR(player->position(), 1.0, 0.01);
    // Chunks of 50 ms at the file's times.
    EXPECT_EQ(chunk_samples, 4800u);
    // A 50 ms chunk is 2400 frames at 48000, or 4800 samples over two channels. One second fills
    // 20 of them, and a resampling tail may add another.
    ASSERT_GE(chunk_times.size(), 20u);
    for (std::size_t i = 0; i < chunk_times.size(); ++i) EXPECT_NEAR(chunk_times[i], 0.05 * i, 1e-9);
    // The tone was heard: a sine at -20 dBFS peaks near 0.1.
    float peak = 0;
    for (float sample : heard) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.05F);
    EXPECT_LE(peak, 1.0F);
}

TEST_F(PlaybackThroughFfmpeg, AStretchEndingWhereItStartsPlaysNothing) {
    FakeSoundDevice device(OutputFormat{48000, 1, SampleKind::F32});
    // One end equal to the start and one before it: neither may play a sample or count backwards.
    for (double to : {0.5, 0.2}) {
        SCOPED_TRACE(to);
        std::optional<AudioPlayer> player = start_audio_player(&device, converters_, tone_, true, unchanged_chunks(), 0.5, to);
        ASSERT_TRUE(player);
        // The device still gets a full buffer, filled with silence, and this single pull is enough
        // for the player to report its end.
        EXPECT_EQ(device.pull_f32(480), std::vector<float>(480, 0.0F));
        EXPECT_TRUE(player->has_finished());
        EXPECT_EQ(player->played_frames->load(), 0u);
        EXPECT_DOUBLE_EQ(player->position(), 0.5);
        // The next round opens another player on the same device, so this one is dropped first.
        drop_audio_player(player);
    }
}

TEST_F(PlaybackThroughFfmpeg, AStretchStopsAfterItsLength) {
    FakeSoundDevice device(OutputFormat{48000, 2, SampleKind::I16});
    std::optional<AudioPlayer> player = start_audio_player(&device, converters_, tone_, true, unchanged_chunks(), 0.25, 0.5);
    ASSERT_TRUE(player);
    bool finished = false;
    // Pulls 16-bit samples, so play_to_end, which pulls floats, can't be used here.
    for (int pull = 0; pull < 20000 && !finished; ++pull) {
        (void)device.pull_i16(480);
        finished = player->has_finished();
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(finished);
    // From 0.25 to 0.5 is a quarter of a second: 0.25 * 48000 = 12000 frames, with no tolerance
    // for a resampling tail.
    EXPECT_EQ(player->played_frames->load(), 12000u);
    // The position counts from the start of the file, not of the stretch: 0.25 + 12000 / 48000 =
    // 0.5.
    EXPECT_DOUBLE_EQ(player->position(), 0.5);
}

}  // namespace
}  // namespace quintavel::editors
