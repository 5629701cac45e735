// The bleep editor's preview buttons playing a file FFmpeg decodes, through a test device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "fake_sound_device.hpp"
#include "quintavel/editors/bleep.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using testing::FakeSoundDevice;

const fs::path FFMPEG = "/usr/bin/ffmpeg";
constexpr double RATE = 48000.0;

// What was heard from `from` to `to` seconds of the stereo stream: its loudest sample, its sign
// changes on the left, and whether left and right were the same everywhere.
struct Stretch {
    float peak = 0.0F;
    int crossings = 0;
    bool same_sides = true;
};

Stretch heard_between(const std::vector<float>& heard, double from, double to) {
    Stretch stretch;
    const auto first = static_cast<std::size_t>(from * RATE);
    const auto last = std::min(static_cast<std::size_t>(to * RATE), heard.size() / 2);
    for (std::size_t k = first; k < last; ++k) {
        const float left = heard[2 * k];
        stretch.peak = std::max(stretch.peak, std::fabs(left));
        if (left != heard[2 * k + 1]) stretch.same_sides = false;
        if (k > first && (heard[2 * (k - 1)] < 0.0F) != (left < 0.0F)) ++stretch.crossings;
    }
    return stretch;
}

class BleepPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(FFMPEG)) GTEST_SKIP() << "FFmpeg is not installed";
        tone_ = dir_ / "tone.wav";
        platform::Command make;
        make.program = FFMPEG;
        make.search_path = false;
        make.args = {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.5",
                     "-ac", "2", tone_.string()};
        make.stdin_mode = platform::Stdio::Null;
        auto made = platform::run_to_end(make);
        ASSERT_TRUE(made && made->status.success());
        converters_.ffmpeg = FFMPEG;
    }

    // The editor's preview of the tone, its probe answered.
    BleepEditor editor() const {
        AudioPreview preview;
        preview.path = tone_;
        preview.converters = converters_;
        tools::MediaInfo info;
        info.duration = 1.5;
        info.has_audio = true;
        preview.probe.outcome = ProbeMessage(info);
        preview.waveform.outcome = WaveformMessage(tools::WavePeaks{});
        BleepEditor made(std::move(preview), converters_);
        made.sections = {{0.6, 1.0}};
        return made;
    }

    // Starts the button's playback and pulls device buffers of 10 ms, a little slower than they
    // play so that the decoder stays ahead, until it has finished. The silence the device plays
    // before the first decoded sound is left out (the file starts at a zero sample).
    static std::vector<float> play(BleepEditor& editor, std::uint32_t segment, FakeSoundDevice& device) {
        editor.toggle_playback(&device, segment);
        std::vector<float> heard;
        if (!editor.preview.player) return heard;
        for (int pull = 0; pull < 2000 && !editor.preview.player->has_finished(); ++pull) {
            const std::vector<float> buffer = device.pull_f32(480);
            heard.insert(heard.end(), buffer.begin(), buffer.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        std::size_t first = 0;
        while (first < heard.size() && heard[first] == 0.0F) ++first;
        const std::size_t start_frame = first / 2 == 0 ? 0 : first / 2 - 1;
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(2 * start_frame));
        return heard;
    }

    quintavel::testing::TempDir dir_;
    fs::path tone_;
    tools::Converters converters_;
};

TEST_F(BleepPlayback, WithBleepsPlaysAKilohertzToneInTheSectionOnly) {
    FakeSoundDevice device(OutputFormat{48000, 2, SampleKind::F32});
    BleepEditor bleeped = editor();
    bleeped.preview.position = 1.5;  // at the end: plays from the start
    const std::vector<float> heard = play(bleeped, BLEEPED_SEGMENT, device);
    ASSERT_GE(heard.size(), static_cast<std::size_t>(2 * 1.4 * RATE));

    const Stretch inside = heard_between(heard, 0.65, 0.95);
    EXPECT_NEAR(inside.peak, 0.3F, 0.01F);
    EXPECT_NEAR(inside.crossings, 600, 4);  // 0.3 s of 1 kHz
    EXPECT_TRUE(inside.same_sides);
    const Stretch before = heard_between(heard, 0.1, 0.55);
    EXPECT_LT(before.peak, 0.2F);           // the file's own tone, at -18 dBFS
    EXPECT_NEAR(before.crossings, 396, 4);  // 0.45 s of 440 Hz
    const Stretch after = heard_between(heard, 1.05, 1.4);
    EXPECT_NEAR(after.crossings, 308, 4);

    BleepEditor original = editor();
    const Stretch plain = heard_between(play(original, ORIGINAL_SEGMENT, device), 0.65, 0.95);
    EXPECT_LT(plain.peak, 0.2F);
    EXPECT_NEAR(plain.crossings, 264, 4);
}

}  // namespace
}  // namespace quintavel::editors
