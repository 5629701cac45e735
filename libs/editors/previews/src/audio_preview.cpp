// The sound editors' shared preview.
#include "quintavel/editors/audio_preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Ties one sound file's probe, waveform and playback into a preview drawn with ImGui. Creating a
// preview starts two jobs, and each poll collects their answers and copies the player's clock into
// the stored position. Until both jobs have succeeded, a status text stands in for the waveform;
// after that the channels' peaks are merged once and drawn as bars with a play head over them.
// Seeking and the play buttons share the player, the segment and the position: the segment goes
// back to 0 wherever the player is dropped without a successor.
constexpr MessageId MSG_LOADING = MessageId::Loading;
constexpr MessageId MSG_CANT_OPEN = MessageId::CantOpenThisFile;
constexpr MessageId MSG_PLAY_PAUSE = MessageId::PlayPause;
constexpr MessageId MSG_NO_SOUND = MessageId::FileHasNoSound;

// The segment of the preview's own play button.
constexpr std::uint32_t OWN_SEGMENT = 1;

// Two layers must both hold a value: the outcome is empty while the job runs, and holds an error
// text if it failed. The pointer leads into the preview's own slot, so it must not outlive that
// outcome.
const tools::MediaInfo* probed(const AudioPreview& preview) {
    if (!preview.probe.outcome || !preview.probe.outcome->has_value()) return nullptr;
    return &**preview.probe.outcome;
}

}  // namespace

// Gives 0 while the probe runs, after it failed, and for a file that reports no duration. Callers
// treat 0 as unknown and guard their divisions against it.
double AudioPreview::duration() const {
    const tools::MediaInfo* info = probed(*this);
    return info != nullptr && info->duration ? *info->duration : 0.0;
}

bool AudioPreview::has_sound() const {
    const tools::MediaInfo* info = probed(*this);
    return info != nullptr && info->has_audio;
}

AudioPreview new_audio_preview(std::filesystem::path path, tools::Converters converters, JobMode jobs) {
    AudioPreview preview;
    // Both starters take their arguments by value, so the jobs get copies here. The moves into the
    // preview must stay below these calls, or the jobs would start with emptied values.
    preview.probe = start_probe_job(jobs, converters, path);
    preview.waveform = start_waveform_job(jobs, converters, path);
    preview.path = std::move(path);
    preview.converters = std::move(converters);
    return preview;
}

void poll_audio_preview(AudioPreview& preview, const EditorServices& services) {
    (void)poll_probe(preview.probe);
    (void)poll_job_slot(preview.waveform);
    if (preview.player) {
        // The player counts the frames it has played, so its clock is capped at the probed
        // duration to keep the play head inside the strip. The position is stored before a
        // finished player is dropped, which leaves the head where the sound ended.
        preview.position = std::min(preview.player->position(), preview.duration());
        if (preview.player->has_finished()) {
            drop_audio_player(preview.player);
            preview.segment = 0;
        } else {
            // Asks for the next frame without delay, so the position is read again and the play
            // head keeps moving while the sound runs.
            services.request_repaint_after(0.0);
        }
    }
}

// The order of the checks decides which text wins. A failed probe comes first, then a file without
// sound, so that case is named even if the waveform job failed too. Loading is shown only when
// nothing has failed so far, and no text means that both answers are there and the file has sound.
std::optional<std::string> audio_status_text(const AudioPreview& preview, UiLanguage lang) {
    const auto& probe = preview.probe.outcome;
    const auto& waveform = preview.waveform.outcome;
    if (probe && !probe->has_value()) return message(lang, MSG_CANT_OPEN) + "\n" + probe->error();
    if (probe && !(*probe)->has_audio) return message(lang, MSG_NO_SOUND);
    if (waveform && !waveform->has_value()) return message(lang, MSG_CANT_OPEN) + "\n" + waveform->error();
    if (!probe || !waveform) return message(lang, MSG_LOADING);
    return std::nullopt;
}

// Returns true when the message was drawn, which tells the caller that there is no waveform to
// show yet.
bool audio_status_message(const AudioPreview& preview, const ui::Palette& palette, UiLanguage lang, float height) {
    const std::optional<std::string> text = audio_status_text(preview, lang);
    if (!text) return false;
    message_panel(height, *text, palette.text_muted, palette.card);
    return true;
}

CardResponse sense_card(const char* id, ImVec2 size) {
    CardResponse card;
    // Taken under the same ID stack as the button below, so the key is the button's own id and two
    // cards in different scopes keep separate drag states.
    const ImGuiID key = ImGui::GetID(id);
    // ImGui does not accept an invisible button with a zero side, hence the minimum of one pixel.
    card.clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0F), std::max(size.y, 1.0F)));
    const bool active = ImGui::IsItemActive();
    card.dragged = active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    card.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    card.min = ImGui::GetItemRectMin();
    card.max = ImGui::GetItemRectMax();
    card.press_origin = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    if (ImGui::IsMousePosValid()) card.pointer = ImGui::GetIO().MousePos;
    // Whether this item was being dragged in the previous frame, kept under its own id.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const bool was_dragged = storage->GetBool(key, false);
    // The stored state of the last frame turns a level into edges. On the first dragged frame it
    // is false and dragged is true, so the drag starts; on the release frame it is true and
    // dragged is false, so the drag stops.
    card.drag_started = card.dragged && !was_dragged;
    card.drag_stopped = was_dragged && !card.dragged;
    // Letting go after a drag ends the drag; it is no click.
    if (was_dragged) card.clicked = false;
    // Written last, since the start, stop and click decisions above all need the previous frame's
    // value.
    storage->SetBool(key, card.dragged);
    return card;
}

// Draws the card's background and returns the strip for the bars, inset by 10 pixels left and
// right: a card 400 wide has a strip of 380. The id is fixed, so two such cards in one window need
// different ID scopes.
std::pair<CardResponse, WaveStrip> waveform_card(ui::Color fill, float height) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    CardResponse card = sense_card("waveform", ImVec2(width, height));
    ImGui::GetWindowDrawList()->AddRectFilled(card.min, card.max, ui::to_imgui(fill), 8.0F);
    const WaveStrip strip{min.x + 10.0F, card.min.y, card.max.x - 10.0F, card.max.y};
    return {card, strip};
}

// Merges the channels into one lowest and highest value per step and keeps the result in the
// preview, so later frames skip the work. While the waveform is missing or failed it returns a
// shared empty list and stores nothing, so a later call can still build the peaks.
const std::vector<tools::PeakPair>& merged_peaks(AudioPreview& preview) {
    static const std::vector<tools::PeakPair> none;
    if (preview.peaks) return *preview.peaks;
    const auto& waveform = preview.waveform.outcome;
    if (!waveform || !waveform->has_value()) return none;
    const auto& channels = (*waveform)->channels;
    std::size_t n = 0;
    for (const auto& channel : channels) n = std::max(n, channel.size());
    std::vector<tools::PeakPair> merged;
    merged.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Both start at zero, so the pair always spans the centre line. Channels with (-0.3, 0.2)
        // and (-0.1, 0.6) merge to (-0.3, 0.6), and a lone (0.2, 0.5) becomes (0, 0.5).
        float low = 0.0F;
        float high = 0.0F;
        for (const auto& channel : channels) {
            if (i >= channel.size()) continue;
            // Comparisons with an undefined value are false, so it changes nothing.
            if (channel[i].first < low) low = channel[i].first;
            if (channel[i].second > high) high = channel[i].second;
        }
        merged.emplace_back(low, high);
    }
    preview.peaks = std::move(merged);
    return *preview.peaks;
}

std::vector<WaveBar> waveform_bars(const WaveStrip& strip, std::span<const tools::PeakPair> peaks) {
    std::vector<WaveBar> bars;
    if (peaks.empty()) return bars;
    const float x0 = strip.left + 6.0F;
    // One bar takes 3 pixels between margins of 6. A strip from 10 to 310 runs from 16 to 304 and
    // holds 96 bars; a strip too narrow for one still gets one.
    const double span = std::floor((strip.right - 6.0F - x0) / 3.0F);
    const std::size_t count = span >= 1.0 ? static_cast<std::size_t>(span) : 1;
    const float inner_top = strip.top + 8.0F;
    const float inner_bottom = strip.bottom - 8.0F;
    const float centre = (inner_top + inner_bottom) / 2.0F;
    const float half = (inner_bottom - inner_top) / 2.0F;
    const std::size_t len = peaks.size();
    bars.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        // Each bar covers its share of the peaks and at least one of them. With 1000 peaks and 96
        // bars the first covers 0 to 9; with 10 peaks and 96 bars, neighbouring bars repeat the
        // same peak.
        const std::size_t a = len * g / count;
        const std::size_t b = std::min(std::max(a + 1, len * (g + 1) / count), len);
        float amplitude = 0.0F;
        for (std::size_t i = a; i < b; ++i) {
            const float low = std::fabs(peaks[i].first);
            const float high = std::fabs(peaks[i].second);
            if (low > amplitude) amplitude = low;
            if (high > amplitude) amplitude = high;
        }
        amplitude = std::min(amplitude, 1.0F);
        const float h = std::max(amplitude * half, 0.75F);
        const float x = x0 + 3.0F * static_cast<float>(g) + 1.0F;
        bars.push_back(WaveBar{x, centre - h, centre + h});
    }
    return bars;
}

void paint_waveform(ImDrawList& painter, const WaveStrip& strip, std::span<const tools::PeakPair> peaks,
                    ui::Color color) {
    const ImU32 colour = ui::to_imgui(color);
    for (const WaveBar& bar : waveform_bars(strip, peaks)) {
        painter.AddLine(ImVec2(bar.x, bar.top), ImVec2(bar.x, bar.bottom), colour, 1.5F);
    }
}

// Maps the position linearly onto the strip: 30 of 120 seconds on a strip from 10 to 390 gives
// 105. An unknown duration or an undefined position puts the head at the left edge.
float play_head_x(const WaveStrip& strip, double position, double duration) {
    const double share = duration > 0.0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
    return strip.left + (strip.right - strip.left) * static_cast<float>(std::isnan(share) ? 0.0 : share);
}

void paint_play_head(ImDrawList& painter, const WaveStrip& strip, ui::Color color, double position,
                     double duration) {
    const float x = play_head_x(strip, position, duration);
    painter.AddLine(ImVec2(x, strip.top), ImVec2(x, strip.bottom), ui::to_imgui(color), 2.0F);
}

// Seeking stops the playback and only stores the new position; the next press of play starts from
// there. Dragging past either edge clamps to the start or the end, and a pointer at 200 between 10
// and 390 gives half the duration.
void seek_on_waveform(AudioPreview& preview, const CardResponse& card, float left, float right) {
    if (!(card.clicked || card.dragged) || !card.pointer) return;
    drop_audio_player(preview.player);
    preview.segment = 0;
    const float width = right - left;
    const double share = width > 0.0F ? std::clamp(static_cast<double>((card.pointer->x - left) / width), 0.0, 1.0)
                                      : 0.0;
    preview.position = share * preview.duration();
}

std::pair<std::uint32_t, double> play_segment(AudioPreview& preview, SoundDevice* device, std::uint32_t segment,
                                              bool stop_at_end, ChunkCallback on_chunk, double from, double to) {
    std::optional<AudioPlayer> started =
        start_audio_player(device, preview.converters, preview.path, stop_at_end, std::move(on_chunk), from, to);
    // The old player is dropped explicitly before the assignment, so its stream is closed before
    // its reader thread is joined. This happens even if the new player failed to start; the
    // segment is then 0 and the position still moves to the requested start.
    drop_audio_player(preview.player);
    preview.segment = started ? segment : 0;
    preview.player = std::move(started);
    preview.position = from;
    return {preview.segment, from};
}

ui::Response playback_row(AudioPreview& preview, const EditorContext& context) {
    // If another segment is playing, this button shows play, and pressing it replaces that
    // playback.
    const bool own_playing = preview.player && preview.segment == OWN_SEGMENT;
    const float top = ImGui::GetCursorPosY();
    const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const std::string hover = message(context.lang, MSG_PLAY_PAUSE);
    const ui::Response button =
        icon_button(own_playing ? ui::Icon::Pause : ui::Icon::Play, hover, false, context.palette);
    const float row_height = button.max.y - button.min.y;
    if (button.clicked) {
        if (own_playing) {
            drop_audio_player(preview.player);
            preview.segment = 0;
        } else {
            const double duration = preview.duration();
            // Within 50 ms of the end, play starts over: with 10 seconds, 9.96 restarts at 0 while
            // 9.90 resumes. An unknown duration also starts at 0. The player is not told to stop
            // at the given end, so the sound runs until the decoder's output is used up.
            const double from = preview.position >= duration - 0.05 ? 0.0 : preview.position;
            (void)play_segment(preview, context.services.sound, OWN_SEGMENT, false, unchanged_chunks(), from, duration);
        }
    }
    // The readout, laid out from the right end of the row and centred on it.
    const std::string readout = format_time(preview.position) + " / " + format_time(preview.duration());
    const ImVec2 size = ImGui::CalcTextSize(readout.c_str());
    ImGui::SameLine();
    // In a narrow row the readout stays right of the button instead of sliding over it.
    const float readout_left = std::max(ImGui::GetCursorPosX(), row_right - size.x);
    ImGui::SetCursorPos(ImVec2(readout_left, top + (row_height - size.y) * 0.5F));
    time_readout(preview.position, preview.duration(), context.palette);
    ui::end_row(top + row_height);
    return button;
}

// Units are decimal, so 1,500,000 bytes read as 1.5 MB. Anything below 1000 bytes, even an empty
// file, shows as 1 KB.
std::string format_size(std::uint64_t bytes) {
    char text[64];
    const double value = static_cast<double>(bytes);
    if (bytes < 1'000'000) {
        std::snprintf(text, sizeof text, "%.0f KB", std::max(value / 1000.0, 1.0));
    } else if (bytes < 1'000'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1'000'000.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", value / 1'000'000'000.0);
    }
    return text;
}

}  // namespace quintavel::editors
