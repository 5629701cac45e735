// The shared preview of the sound editors: the file's probe and waveform read in the background,
// the loading or failure panel, the waveform card with its play head, seeking by click or drag,
// and playback with a position the editors draw. Also the byte-count text of the editors that
// show sizes. Everything here runs on the UI thread.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/audio_player.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

struct AudioPreview {
    ProbeSlot probe;
    // Waiting while the slot has no outcome; a job gone without answering leaves it waiting.
    WaveformSlot waveform;
    std::filesystem::path path;
    tools::Converters converters;
    // The merged peaks, made on first use once the waveform is there.
    std::optional<std::vector<tools::PeakPair>> peaks;
    std::optional<AudioPlayer> player;
    double position = 0.0;  // seconds
    // Which play button started `player`: 0 nothing plays, 1 the preview's own button, further
    // numbers an editor's own.
    std::uint32_t segment = 0;

    // The probed duration, 0 before the probe has answered or when it gave none.
    double duration() const;
    // Whether the probe found a sound stream.
    bool has_sound() const;
};

// Copies the path and the converters and starts the probe and waveform jobs in the mode.
AudioPreview new_audio_preview(std::filesystem::path path, tools::Converters converters,
                               JobMode jobs = JobMode::Threads);

// First thing every frame: takes the jobs' answers and follows the playback (its end drops the
// player; while it plays, the window is asked for the next frame).
void poll_audio_preview(AudioPreview& preview, const EditorServices& services);

// The loading or failure text of the preview, none once it can be shown; the probe's failure
// first, then a file without sound, then the waveform's failure, then "still loading".
std::optional<std::string> audio_status_text(const AudioPreview& preview, UiLanguage lang);
// Shows that text in a panel of the full width and the height; true when it did (the editor then
// draws nothing else of the preview this frame).
bool audio_status_message(const AudioPreview& preview, const ui::Palette& palette, UiLanguage lang, float height);

// A screen rectangle the waveform is drawn in.
struct WaveStrip {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// What the waveform card sensed this frame.
struct CardResponse {
    bool clicked = false;                // released over it after a primary press, without a drag
    bool dragged = false;                // held and moved with the primary button
    bool drag_started = false;           // `dragged` for the first frame of this press
    bool drag_stopped = false;           // released after a drag
    bool hovered = false;
    ImVec2 press_origin;                 // where the primary button went down (while held or dragged)
    std::optional<ImVec2> pointer;       // the pointer's position when it has one
    ImVec2 min;
    ImVec2 max;
};

// An invisible area of the size at the cursor that senses clicks and drags under the id.
CardResponse sense_card(const char* id, ImVec2 size);

// The card across the available width, `height` high, filled with corner radius 8; the strip is
// the card less 10 points on the left and the right.
std::pair<CardResponse, WaveStrip> waveform_card(ui::Color fill, float height);

// One (min, max) pair per 10 ms over all channels: as long as the longest channel, each pair
// widened to include 0 (undefined values passed over). Empty while the waveform is waiting or
// failed.
const std::vector<tools::PeakPair>& merged_peaks(AudioPreview& preview);

// One vertical bar of the waveform, 1.5 points wide.
struct WaveBar {
    float x = 0;
    float top = 0;
    float bottom = 0;
};

// The bars of the peaks in the strip: 3 points apart from 6 points in, at least one, each
// covering its share of the peaks at their largest amplitude (at most 1), at least 1.5 points
// long, full scale reaching 8 points short of the top and bottom. None for no peaks.
std::vector<WaveBar> waveform_bars(const WaveStrip& strip, std::span<const tools::PeakPair> peaks);
void paint_waveform(ImDrawList& painter, const WaveStrip& strip, std::span<const tools::PeakPair> peaks,
                    ui::Color color);

// The play head's x: its share of the strip's width, the left edge when the duration is 0.
float play_head_x(const WaveStrip& strip, double position, double duration);
void paint_play_head(ImDrawList& painter, const WaveStrip& strip, ui::Color color, double position,
                     double duration);

// A click or drag on the card stops the playback and moves the position to the pointer's share
// of the strip.
void seek_on_waveform(AudioPreview& preview, const CardResponse& card, float left, float right);

// Starts `segment` playing from `from` on the device (the previous playback stops first); the
// preview's position becomes `from` even when no player could start, and its segment that number
// or 0. Answers the stored segment and `from`.
std::pair<std::uint32_t, double> play_segment(AudioPreview& preview, SoundDevice* device, std::uint32_t segment,
                                              bool stop_at_end, ChunkCallback on_chunk, double from, double to);

// The play / pause button on the left and the position over the duration at the right end.
// Answers the button's response.
ui::Response playback_row(AudioPreview& preview, const EditorContext& context);

// Decimal units: "N KB" below a million bytes (at least 1), then "N.N MB", then "N.N GB".
std::string format_size(std::uint64_t bytes);

}  // namespace quintavel::editors
