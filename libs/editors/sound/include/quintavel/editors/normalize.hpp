// The editor of the tool `normalize`: measures the sound's loudness in the background, lets the
// user pick the target loudness, the loudness range and the true-peak limit, draws the waveform
// before and after the level change and plays the original or the normalized sound; Apply
// normalizes the file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"

namespace quintavel::editors {

// Where the loudness measurement stands: running, done, or failed with its text.
struct LoudnessMeasuring {
    bool operator==(const LoudnessMeasuring&) const = default;
};
struct LoudnessMeasured {
    tools::Loudness loudness;
    bool operator==(const LoudnessMeasured&) const = default;
};
struct LoudnessFailed {
    std::string text;
    bool operator==(const LoudnessFailed&) const = default;
};
using LoudnessState = std::variant<LoudnessMeasuring, LoudnessMeasured, LoudnessFailed>;

// The level change the normalized sound is heard and drawn with: linear factors.
struct NormalizedGain {
    float gain = 1.0F;
    float limit = 1.0F;
};

// The gain from the measured loudness to the target (capped at +-30 dB; none unless measured and
// finite) and the limit of the true-peak setting.
NormalizedGain preview_gain(const LoudnessState& loudness, double lufs, double peak);

// Every sample scaled by the gain and kept within +-limit.
void gain_chunk(const NormalizedGain& gain, std::span<float> samples);

// The peak pairs as they sound after the gain: each scaled and kept within +-limit.
std::vector<tools::PeakPair> normalized_peaks(std::span<const tools::PeakPair> peaks, const NormalizedGain& gain);

// The status line under the sliders: measuring, silent, the loudness now and after, or the
// measurement's error text.
std::string normalize_status_text(const LoudnessState& loudness, double lufs, double peak, UiLanguage lang);

class NormalizeEditor : public Editor {
public:
    // Starts the probe, the waveform and the loudness measurement in the background, in the mode.
    NormalizeEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::NormalizeVolume; }
    std::pair<float, float> window_size() const override { return {600.0F, 720.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::NormalizeAudio; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Takes the measurement's answer when it has come.
    void poll_loudness();
    // The gain the preview uses with the current choices.
    NormalizedGain gain() const { return preview_gain(loudness, lufs, peak); }
    // Where the waveform was drawn in the last frame.
    const WaveStrip& strip() const { return strip_; }

    AudioPreview preview;
    LoudnessState loudness = LoudnessMeasuring{};
    LoudnessSlot loudness_rx;
    tools::Converters converters;
    double lufs = -16.0;
    double lra = 11.0;
    double peak = -1.5;
    // Whether the play button plays the normalized sound rather than the original.
    bool hear_normalized = true;

private:
    void listen_row(const EditorContext& context, const NormalizedGain& gain);
    void stop_playback();

    WaveStrip strip_;
};

}  // namespace quintavel::editors
