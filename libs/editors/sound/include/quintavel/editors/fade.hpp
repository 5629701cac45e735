// The editor of the tool `fade`: how long the sound fades in at the start and out at the end,
// drawn over the waveform and heard while the file plays; Apply writes a faded copy.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The fades of one file, as the drawing and the playback use them (seconds).
struct FadeEnvelope {
    double fade_in = 0.0;
    double fade_out = 0.0;
    double duration = 0.0;

    // The gain at file time t: rising over the fade in from the start, falling over the fade out
    // to the end, their product where both overlap; 1 where neither reaches.
    double gain(double t) const;
    // Scales a chunk of interleaved stereo samples starting at file time `time` played at `rate`
    // frames a second, frame by frame (a last frame of one sample included).
    void apply(std::span<float> samples, std::uint32_t rate, double time) const;
};

// The peaks with the fades on them: pair i of n sits at i / n of the duration.
std::vector<tools::PeakPair> faded_peaks(std::span<const tools::PeakPair> peaks, const FadeEnvelope& envelope);

// The sliders reach the duration, but never beyond 30 seconds.
double fade_slider_max(double duration);
// The slider's value text, one decimal and " s".
std::string fade_length_text(double seconds);

class FadeEditor : public Editor {
public:
    // Starts probing the file and reading its waveform in the background.
    FadeEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere.
    FadeEditor(AudioPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::FadeInAndOut; }
    std::pair<float, float> window_size() const override { return {600.0F, 560.0F}; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // The current fades over the probed duration.
    FadeEnvelope envelope() const;
    // The gain at file time t with the current fades.
    double fade_gain(double t) const { return envelope().gain(t); }

    AudioPreview& preview() { return preview_; }
    const AudioPreview& preview() const { return preview_; }

    // Seconds.
    double fade_in = 0.0;
    double fade_out = 0.0;

private:
    void play_button(const EditorContext& context);

    AudioPreview preview_;
    tools::Converters converters_;
};

}  // namespace quintavel::editors
