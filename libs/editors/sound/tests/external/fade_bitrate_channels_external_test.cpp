// The fade, bitrate and channels editors on sound files FFmpeg made: what they show once their
// preview has loaded, and what their Apply makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor_job_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/bitrate.hpp"
#include "quintavel/editors/channels.hpp"
#include "quintavel/editors/fade.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Polls the preview until its probe and waveform have answered (at most 30 s).
bool wait_for_preview(AudioPreview& preview) {
    for (int i = 0; i < 3000; ++i) {
        poll_audio_preview(preview, EditorServices{});
        // An outcome is also set when a job fails, so true means answered, not loaded. The tests
        // check readiness or sound afterwards for that reason.
        if (preview.probe.outcome && preview.waveform.outcome) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The largest amplitude per stretch of `seconds` of the file's sound, mixed to mono.
std::vector<float> peaks_per_stretch(const fs::path& ffmpeg, const fs::path& file, double seconds) {
    // FFmpeg writes bare 32-bit little-endian floats to its standard output, one channel at 8000
    // samples a second, so there is no header to skip and a sample's index gives its time
    // directly.
    platform::Command command{ffmpeg,
                          {"-nostdin", "-v", "error", "-i", file.string(), "-ac", "1", "-ar", "8000", "-f", "f32le", "-"},
                          platform::Stdio::Null,
                          platform::Stdio::Piped,
                          platform::Stdio::Null};
    auto out = platform::run_to_end(command);
    std::vector<float> peaks;
    // A failed decode gives an empty list, so a caller has to check the size before it indexes.
    if (!out || !out->status.success()) return peaks;
    const std::string& bytes = out->stdout_bytes;
    std::vector<float> samples(bytes.size() / sizeof(float));
    // The bytes are copied into a float vector because reading a char buffer through a float
    // pointer would break the aliasing rules. The integer division above drops an incomplete last
    // sample.
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    // For 0.1 s this is 800 samples. A stretch has to hold at least one sample, because a step of
    // 0 would never move the loop below forward.
    const std::size_t per = static_cast<std::size_t>(8000.0 * seconds);
    for (std::size_t at = 0; at < samples.size(); at += per) {
        float peak = 0.0F;
        // The bound is cut to the number of samples, so the last stretch may be shorter than the
        // others.
        for (std::size_t i = at; i < std::min(at + per, samples.size()); ++i) peak = std::max(peak, std::abs(samples[i]));
        peaks.push_back(peak);
    }
    return peaks;
}

class SoundEditorsOnFiles : public testing::SoundEditorTest {};

TEST_F(SoundEditorsOnFiles, FadeMakesTheEndsQuietAndKeepsTheMiddle) {
    const std::string input = sound("tone.mp3", "sine=frequency=440:duration=3", {"-ac", "2"});
    FadeEditor editor(fs::path(input), converters_);
    ASSERT_TRUE(wait_for_preview(editor.preview()));
    // The file is shorter than the sliders' 30-second cap, so the maximum is the probed duration.
    // The tolerance leaves room for the padding MP3 encoding adds.
    EXPECT_NEAR(fade_slider_max(editor.preview().duration()), 3.0, 0.1);
    // The preview has loaded, but both fades are still zero, and a fade of nothing is not offered.
    // The demo input then sets one second at each end.
    EXPECT_FALSE(editor.is_ready());
    editor.fill_demo_input();
    ASSERT_TRUE(editor.is_ready());

    auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made.has_value()) << made.error();
    const std::vector<float> peaks = peaks_per_stretch(ffmpeg_, *made, 0.1);
    // Three seconds in tenths give about 30 stretches. The lower bound allows for small
    // differences in length and makes the indexing below valid.
    ASSERT_GE(peaks.size(), 28u);
    // The middle lies near 1.5 s, between the fade in that ends at 1 s and the fade out that
    // starts at 2 s, so it serves as the unfaded level for both comparisons.
    const float middle = peaks[peaks.size() / 2];
    EXPECT_GT(middle, 0.05F);
    EXPECT_LT(peaks.front(), middle * 0.3F) << "the first tenth of a second fades in";
    // The last stretch may be a short remainder, so the one before it is used. Around 2.8 to 2.9 s
    // the gain falls from 0.2 to 0.1, which is under the 0.3 allowed.
    EXPECT_LT(peaks[peaks.size() - 2], middle * 0.3F) << "the end fades out";
}

TEST_F(SoundEditorsOnFiles, BitrateEstimatesTheFileAndRefusesWav) {
    const std::string mp3 = sound("tone.mp3", "sine=frequency=440:duration=3");
    BitrateEditor editor(fs::path(mp3), converters_);
    ASSERT_TRUE(wait_for_preview(editor.preview()));
    EXPECT_TRUE(editor.is_ready());
    // About 3 s at 128 kbps: 48 KB, give or take the encoder's padding.
    const std::uint64_t bytes = estimated_bytes(editor.kbps, editor.preview().duration());
    // 3 s × 128,000 bits / 8 = 48,000 bytes. The tolerance of 1,500 bytes is a little under 0.1 s
    // at that rate.
    EXPECT_NEAR(static_cast<double>(bytes), 48'000.0, 1'500.0);

    // The upper-case extension checks that the refusal does not depend on the case of the file
    // name.
    const std::string wav = sound("TONE.WAV", "sine=frequency=440:duration=1");
    BitrateEditor refused(fs::path(wav), converters_);
    ASSERT_TRUE(wait_for_preview(refused.preview()));
    // The sound was found, so the refusal that follows comes from the file's format and not from a
    // failed or silent probe.
    EXPECT_TRUE(refused.preview().has_sound());
    EXPECT_FALSE(refused.is_ready());
}

TEST_F(SoundEditorsOnFiles, ChannelRowsFollowTheSidesOfTheFile) {
    // A tone on the left, silence on the right.
    const std::string input =
        sound("left.wav", "aevalsrc=0.5*sin(2*PI*440*t)|0:channel_layout=stereo:duration=2");
    ChannelsEditor editor(fs::path(input), converters_);
    ASSERT_TRUE(wait_for_preview(editor.preview()));
    ASSERT_TRUE(editor.is_ready());
    // Either side of a pair can be the larger, so both the low and the high count by their
    // absolute value.
    const auto loudest = [](const std::vector<tools::PeakPair>& peaks) {
        float peak = 0.0F;
        for (const auto& [low, high] : peaks) peak = std::max({peak, std::abs(low), std::abs(high)});
        return peak;
    };
    EXPECT_NEAR(loudest(output_peaks(editor.preview(), editor.mix(0))), 0.5F, 0.05F);
    EXPECT_LT(loudest(output_peaks(editor.preview(), editor.mix(1))), 0.01F);
    editor.stereo = false;
    // The mono row is the mean of both sides: (0.5 + 0) / 2 = 0.25.
    EXPECT_NEAR(loudest(output_peaks(editor.preview(), editor.mix(2))), 0.25F, 0.03F);

    // Stereo goes back on before Apply, so the edit is made from a stereo mix with only the left
    // gain changed. The check afterwards covers the number of channels, not the level.
    editor.stereo = true;
    editor.left_gain = 0.5F;
    auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(quintavel::testing::ffprobe_entries(ffmpeg_, *made, "stream=channels", "a:0"), "2");
}

}  // namespace
}  // namespace quintavel::editors
