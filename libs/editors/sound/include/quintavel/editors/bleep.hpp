// The editor of the tool `bleep`: sections of a sound file are marked on a "Bleep" track above its
// waveform, heard with a tone in their place, and Apply saves a copy with those sections beeped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The shortest section a drag may leave, in seconds.
inline constexpr double MIN_BLEEP_LENGTH = 0.05;
// The tone that replaces a section while previewing: its frequency and its level.
inline constexpr double BLEEP_TONE_HZ = 1000.0;
inline constexpr float BLEEP_TONE_LEVEL = 0.3F;

enum class SectionEdge : std::uint8_t { Start = 0, End = 1 };

// What a drag on the Bleep track does: nothing; makes a new section from the time it began at;
// moves a section (keeping the pointer's offset from its start); or moves one of its edges.
struct NoSectionDrag {
    bool operator==(const NoSectionDrag&) const = default;
};
struct CreateSectionDrag {
    double anchor = 0.0;
    bool operator==(const CreateSectionDrag&) const = default;
};
struct MoveSectionDrag {
    std::size_t section = 0;
    double offset = 0.0;
    bool operator==(const MoveSectionDrag&) const = default;
};
struct EdgeSectionDrag {
    std::size_t section = 0;
    SectionEdge edge = SectionEdge::Start;
    bool operator==(const EdgeSectionDrag&) const = default;
};
using SectionDrag = std::variant<NoSectionDrag, CreateSectionDrag, MoveSectionDrag, EdgeSectionDrag>;

// The part of the track under the pointer.
struct BleepHit {
    enum class Part : std::uint8_t { Nothing = 0, StartEdge = 1, EndEdge = 2, Body = 3 };
    Part part = Part::Nothing;
    std::size_t section = 0;
    double offset = 0.0;  // on a body: the pointer's time less the section's start
    bool operator==(const BleepHit&) const = default;
};

// Tests every section's edges first (the grab zone a third of its screen width, 3..14 points),
// then which section's span holds the pointer's time; the first match wins.
BleepHit hit_bleep_section(const WaveStrip& track, std::span<const ops::Span> sections, float x, double duration);

// Replaces every frame of the interleaved stereo chunk whose time lies in a section (from <= t <
// to) by the 1 kHz tone in both channels; other frames stay as they are.
void bleep_chunk(std::span<float> samples, std::uint32_t rate, double start, std::span<const ops::Span> sections);

// The playback callback of "With Bleeps" over its own copy of the sections.
ChunkCallback bleep_chunks(std::vector<ops::Span> sections);

// The segment numbers of the two preview buttons.
inline constexpr std::uint32_t ORIGINAL_SEGMENT = 2;
inline constexpr std::uint32_t BLEEPED_SEGMENT = 3;

class BleepEditor : public Editor {
public:
    // Starts the preview's probe and waveform jobs.
    BleepEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere (its jobs' answers may already be there).
    BleepEditor(AudioPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::BleepAudio; }
    std::pair<float, float> window_size() const override { return {640.0F, 560.0F}; }
    MessageId apply_label_id() const override { return MessageId::SaveBleepedCopy; }
    bool scrolls_itself() const override { return false; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // The probed duration, 0 when the probe gave none.
    double duration() const { return preview.duration(); }
    // The edit Apply runs: the sections in list order.
    ops::AudioBleep bleep_params() const;

    // A preview button's click: stops its own playback, or plays segment 2 (the original) or 3
    // (with the tone over the sections as they are now) from the position to the end, from the
    // start when the position is within 0.05 s of the end or the duration is unknown.
    void toggle_playback(SoundDevice* device, std::uint32_t segment);

    // The Bleep track's rectangle in the last frame drawn (for the tests).
    const WaveStrip& track() const { return track_; }

    std::optional<std::size_t> selected;
    AudioPreview preview;
    tools::Converters converters;
    std::vector<ops::Span> sections;
    SectionDrag drag;

private:
    void bleep_track(const EditorContext& context);
    void end_drag();
    void stop_playback();
    void preview_row(const EditorContext& context);

    WaveStrip track_;
};

}  // namespace quintavel::editors
