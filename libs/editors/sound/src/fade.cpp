// The fade editor: fade lengths drawn over the waveform and heard while playing.
#include "quintavel/editors/fade.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::editors {

namespace {

// Shapes a sound's start and end with linear fades, and shows and plays the result before a job is
// built. FadeEnvelope holds the two lengths and the duration, and its gain function serves both
// the drawn peaks and the played samples, so the two agree. Each frame ui polls the preview, draws
// the waveform and play button with the current lengths, then runs the sliders. Playback works on
// a copy of the envelope, so a slider change drops the player.
constexpr MessageId MSG_PLAY_PAUSE = MessageId::PlayPause;
constexpr MessageId MSG_FADE_IN = MessageId::FadeIn;
constexpr MessageId MSG_FADE_OUT = MessageId::FadeOut;

// The segment of this editor's play button.
constexpr std::uint32_t PLAY_SEGMENT = 1;
constexpr double LONGEST_FADE = 30.0;

// A fade length slider in its labelled row; true when the user changed the value this frame.
bool length_slider(const char* id, double& seconds, double max) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - 28.0F) * 0.5F);
    // The slider works on a float copy, which is written back only after a change. Idle frames
    // therefore don't round the stored double.
    float value = static_cast<float>(seconds);
    const bool changed =
        slider_row(id, value, 0.0F, static_cast<float>(max), 0.1F, fade_length_text(seconds)).changed;
    if (changed) seconds = static_cast<double>(value);
    return changed;
}

}  // namespace

// Multiplies the two ramps, so overlapping fades combine. With a duration of 4 and both fades 4
// long, t = 1 gives 0.25 * 0.75 = 0.1875.
double FadeEnvelope::gain(double t) const {
    double g = 1.0;
    // A zero length skips its ramp, which avoids a division by zero. The clamp holds the gain at 1
    // past the ramp and at 0 before the sound starts.
    if (fade_in > 0.0) g = std::clamp(t / fade_in, 0.0, 1.0);
    if (fade_out > 0.0) g *= std::clamp((duration - t) / fade_out, 0.0, 1.0);
    return g;
}

// Expects interleaved stereo, with time as the position of the first pair in seconds.
void FadeEnvelope::apply(std::span<float> samples, std::uint32_t rate, double time) const {
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const double k = static_cast<double>(i / 2);
        // Each pair gets its own time, so the ramp stays smooth inside a chunk. At rate 48000 and
        // time 2.0, i = 96 is pair 48, at 2.001 seconds. A zero rate gives the whole chunk the
        // gain of its start.
        const double t = rate > 0 ? time + k / static_cast<double>(rate) : time;
        const float g = static_cast<float>(gain(t));
        samples[i] *= g;
        // An unpaired last sample was already scaled above, and this test keeps the access in
        // range.
        if (i + 1 < samples.size()) samples[i + 1] *= g;
    }
}

// A 12 second sound allows fades up to 12, a 95 second one up to 30, and a negative duration gives
// 0.
double fade_slider_max(double duration) { return std::min(std::max(duration, 0.0), LONGEST_FADE); }

std::string fade_length_text(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::vector<tools::PeakPair> faded_peaks(std::span<const tools::PeakPair> peaks, const FadeEnvelope& envelope) {
    std::vector<tools::PeakPair> faded;
    faded.reserve(peaks.size());
    const double n = peaks.empty() ? 1.0 : static_cast<double>(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Uses the time at the left edge of each peak. Four peaks over 8 seconds fall at 0, 2, 4
        // and 6, so the last is not faded fully to zero.
        const double t = static_cast<double>(i) / n * envelope.duration;
        const double g = envelope.gain(t);
        faded.emplace_back(static_cast<float>(peaks[i].first * g), static_cast<float>(peaks[i].second * g));
    }
    return faded;
}

FadeEditor::FadeEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs)
    : FadeEditor(new_audio_preview(std::move(input), converters, jobs), converters) {}

FadeEditor::FadeEditor(AudioPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {}

// Built anew on each call, so it holds the current lengths and the preview's current duration,
// from which the fade-out is counted back.
FadeEnvelope FadeEditor::envelope() const { return FadeEnvelope{fade_in, fade_out, preview_.duration()}; }

// Needs a successful probe and at least one fade, since two zero lengths would leave the sound
// unchanged.
bool FadeEditor::is_ready() const {
    const bool probed = preview_.probe.outcome && preview_.probe.outcome->has_value();
    return probed && (fade_in > 0.0 || fade_out > 0.0);
}

// Leaves the play position where it is.
void FadeEditor::reset() {
    fade_in = 0.0;
    fade_out = 0.0;
    drop_audio_player(preview_.player);
    preview_.segment = 0;
}

// Non-zero lengths, so that is_ready depends only on the probe afterwards.
void FadeEditor::fill_demo_input() {
    fade_in = 1.0;
    fade_out = 1.0;
}

std::expected<std::unique_ptr<EditJob>, std::string> FadeEditor::build_job(const EditorContext& context) {
    ops::AudioFade params;
    params.fade_in = fade_in;
    params.fade_out = fade_out;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

void FadeEditor::play_button(const EditorContext& context) {
    const bool playing = preview_.player && preview_.segment == PLAY_SEGMENT;
    ImGui::PushID("fade-play");
    const bool clicked =
        icon_button(playing ? ui::Icon::Pause : ui::Icon::Play, message(context.lang, MSG_PLAY_PAUSE), false,
                    context.palette)
            .clicked;
    ImGui::PopID();
    if (!clicked) return;
    if (playing) {
        drop_audio_player(preview_.player);
        preview_.segment = 0;
        return;
    }
    // Captured by value below, so the running sound keeps the lengths it was started with.
    const FadeEnvelope heard = envelope();
    const double duration = heard.duration;
    const double from = preview_.position >= duration - 0.05 ? 0.0 : preview_.position;
    (void)play_segment(
        preview_, context.services.sound, PLAY_SEGMENT, false,
        [heard](std::span<float> samples, std::uint32_t rate, double time) { heard.apply(samples, rate, time); },
        from, duration);
}

void FadeEditor::ui(const EditorContext& context) {
    poll_audio_preview(preview_, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    // Keeps 170 units for the controls beneath: 500 available gives a card of 330, and 250 gives
    // the minimum of 110.
    const float card_height = std::max(ImGui::GetContentRegionAvail().y - 170.0F, 110.0F);
    if (audio_status_message(preview_, palette, lang, card_height)) return;

    const auto [card, strip] = waveform_card(palette.card, card_height);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const std::vector<tools::PeakPair>& peaks = merged_peaks(preview_);
    // The original goes first and faint. The gain is at most 1, so the faded shape painted over it
    // stays inside and the removed part remains visible.
    paint_waveform(painter, strip, peaks, ui::faded(palette.text_muted, 0.35F));
    paint_waveform(painter, strip, faded_peaks(peaks, envelope()), palette.accent);
    paint_play_head(painter, strip, palette.text, preview_.position, preview_.duration());
    seek_on_waveform(preview_, card, strip.left, strip.right);

    play_button(context);
    ImGui::Dummy(ImVec2(0.0F, 6.0F));

    const double max = fade_slider_max(preview_.duration());
    // Collected over both sliders with |=, so the second can't erase a change made by the first.
    bool changed = false;
    labelled_row(message(lang, MSG_FADE_IN), palette, [&] { changed |= length_slider("fade-in", fade_in, max); });
    labelled_row(message(lang, MSG_FADE_OUT), palette, [&] { changed |= length_slider("fade-out", fade_out, max); });
    if (changed && preview_.player && preview_.segment == PLAY_SEGMENT) {
        // The sound playing was faded with the old lengths.
        drop_audio_player(preview_.player);
        preview_.segment = 0;
    }
}

std::unique_ptr<Editor> make_fade_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<FadeEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
