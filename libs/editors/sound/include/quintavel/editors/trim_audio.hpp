// The editor of the tool `trim_audio`: keeps one stretch of a sound file, chosen by dragging the
// ends of a range over the waveform, by typing the start and end times, or by finding where the
// sound begins and ends; optionally shortens long pauses. Apply trims the file.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The smallest length a range edited by hand keeps, in seconds.
inline constexpr double MIN_AUDIO_TRIM_GAP = 0.05;

// The end of a range whose screen x is nearer to the pointer's x (a tie goes to the start).
TrimHandle nearer_trim_end(const WaveStrip& strip, float pointer_x, double start, double end, double duration);

class TrimAudioEditor : public Editor {
public:
    // Starts the probe and the waveform in the background.
    TrimAudioEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::TrimAudio; }
    std::pair<float, float> window_size() const override { return {640.0F, 480.0F}; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // The probed duration, 0 without one.
    double duration() const { return preview.duration(); }
    // The end of the range: the chosen end, else the end of the file.
    double end_value() const { return end.value_or(duration()); }
    // The trim edit of the current choices.
    ops::AudioTrim trim_params() const;

    // What the user's changes do: a typed start or end (kept 0.05 s from the other end), the
    // dragged end moved to a time, and the automatic trim switched on or off.
    void type_start(double value);
    void type_end(double value);
    void drag_end_to(TrimHandle handle, double t);
    void switch_auto_trim(bool on);

    // Where the waveform was drawn in the last frame.
    const WaveStrip& strip() const { return strip_; }

    std::optional<double> end;
    AudioPreview preview;
    tools::Converters converters;
    double start = 0.0;
    bool auto_trim = false;
    bool shorten_pauses = false;
    TrimHandle drag = TrimHandle::None;

private:
    void stop_playback();
    void drag_on_strip(const CardResponse& card, const WaveStrip& strip);
    void play_row(const EditorContext& context);

    WaveStrip strip_;
};

}  // namespace quintavel::editors
