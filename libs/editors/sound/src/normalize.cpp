// The normalize editor.
#include "quintavel/editors/normalize.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Previews a loudness change as one fixed gain with a peak limit, while the job itself receives
// the loudness targets. A background measurement arrives through loudness_rx and moves the
// loudness state from measuring to measured or failed, and preview_gain turns that state and the
// targets into a factor and a limit. Each frame ui polls both the preview and the measurement,
// then uses one gain value for the waveform and the listen row. The sliders run after that, and a
// moved target or peak stops the sound that was started with the old values.
constexpr MessageId MSG_ORIGINAL = MessageId::Original;
constexpr MessageId MSG_PLAY_PAUSE = MessageId::PlayPause;
constexpr MessageId MSG_NORMALIZED = MessageId::Normalized;
constexpr MessageId MSG_TARGET = MessageId::TargetLoudness;
constexpr MessageId MSG_RANGE = MessageId::LoudnessRange;
constexpr MessageId MSG_PEAK_LIMIT = MessageId::TruePeakLimit;
constexpr MessageId MSG_NOW_AND_AFTER = MessageId::NowAndAfterN;
constexpr MessageId MSG_SILENT = MessageId::FileIsSilent;
constexpr MessageId MSG_MEASURING = MessageId::MeasuringLoudness;
constexpr MessageId MSG_ADVICE = MessageId::LoudnessAdvice;

// The segment of this editor's play button.
constexpr std::uint32_t LISTEN_SEGMENT = 1;

// The values reset returns to. Each lies within the range of its slider in ui.
constexpr double START_LUFS = -16.0;
constexpr double START_LRA = 11.0;
constexpr double START_PEAK = -1.5;
// Bounds the preview gain in both directions. 30 dB is a factor of about 31.6.
constexpr double MAX_GAIN_DB = 30.0;

// The value with the given decimals; a negative zero shows as zero.
std::string decimals(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value + 0.0);
    return text;
}

// One option row: the label, then a slider over [min, max] in steps; true when the value changed.
bool option_slider(std::string_view label, const char* id, double& value, float min, float max, float step,
                   const std::string& value_text, const ui::Palette& palette) {
    // Compares stored values instead of relying on the slider's flag, so a reported change that
    // ends on the same value doesn't count.
    const double before = value;
    labelled_row(label, palette, [&] {
        float slider = static_cast<float>(value);
        if (slider_row(id, slider, min, max, step, value_text).changed) value = static_cast<double>(slider);
    });
    return value != before;
}

}  // namespace

// Without a measurement the gain stays at 0 dB, a factor of 1, but the limit still follows the
// peak setting.
NormalizedGain preview_gain(const LoudnessState& loudness, double lufs, double peak) {
    double d = 0.0;
    if (const auto* measured = std::get_if<LoudnessMeasured>(&loudness)) {
        const double difference = lufs - measured->loudness.integrated;
        // A measurement of minus infinity would make the difference infinite, so the gain then
        // stays at 0 dB.
        if (std::isfinite(difference)) d = std::clamp(difference, -MAX_GAIN_DB, MAX_GAIN_DB);
    }
    // Decibels become amplitude factors. A target of -16 with -22 measured gives 6 dB, a factor of
    // about 1.995, and a peak of -1.5 gives a limit of about 0.841.
    return NormalizedGain{static_cast<float>(std::pow(10.0, d / 20.0)), static_cast<float>(std::pow(10.0, peak / 20.0))};
}

void gain_chunk(const NormalizedGain& gain, std::span<float> samples) {
    // Scales first and clips afterwards, so the limit holds for the output. With the factor 1.995
    // and limit 0.841, a sample of 0.6 reaches 1.197 and is cut to 0.841. The channels need no
    // separate handling, as each sample gets the same treatment.
    for (float& sample : samples) sample = std::min(std::max(sample * gain.gain, -gain.limit), gain.limit);
}

std::vector<tools::PeakPair> normalized_peaks(std::span<const tools::PeakPair> peaks, const NormalizedGain& gain) {
    std::vector<tools::PeakPair> out;
    out.reserve(peaks.size());
    for (const auto& [low, high] : peaks) {
        // Matches gain_chunk for peaks: with factor 2 and limit 0.8, (-0.5, 0.3) becomes (-0.8,
        // 0.6).
        out.emplace_back(std::max(low * gain.gain, -gain.limit), std::min(high * gain.gain, gain.limit));
    }
    return out;
}

std::string normalize_status_text(const LoudnessState& loudness, double lufs, double peak, UiLanguage lang) {
    // The measuring and failed states must return first, because std::get below throws when the
    // variant holds something else.
    if (std::holds_alternative<LoudnessMeasuring>(loudness)) return message(lang, MSG_MEASURING);
    if (const auto* failed = std::get_if<LoudnessFailed>(&loudness)) return failed->text;
    const tools::Loudness& measured = std::get<LoudnessMeasured>(loudness).loudness;
    // The same finiteness test on the measurement keeps the preview gain at 0 dB, so the text and
    // the sound agree.
    if (!std::isfinite(measured.integrated)) return message(lang, MSG_SILENT);
    // Measured values come before the arrow and targets after it, such as "-22.3 LUFS · -3.1 dBTP
    // → -16 LUFS · ≤ -1.5 dBTP".
    const std::string values = decimals(measured.integrated, 1) + " LUFS · " + decimals(measured.peak, 1) +
                               " dBTP → " + decimals(lufs, 0) + " LUFS · ≤ " + decimals(peak, 1) + " dBTP";
    return ui::catalogue_message_with(lang, MSG_NOW_AND_AFTER, values);
}

// The path is passed on without a move because both the preview and the loudness job read it.
NormalizeEditor::NormalizeEditor(std::filesystem::path input, const tools::Converters& converters_in, JobMode jobs)
    : preview(new_audio_preview(input, converters_in, jobs)),
      loudness_rx(start_loudness_job(jobs, converters_in, input)),
      converters(converters_in) {}

void NormalizeEditor::poll_loudness() {
    // Nothing to do when the slot is neither waiting nor holding an outcome, as before a job or
    // after its answer was taken.
    if (!loudness_rx.waiting() && !loudness_rx.outcome) return;
    if (LoudnessMessage* answer = poll_job_slot(loudness_rx)) {
        // An answer counts only while measuring, so a state that is already settled is not
        // overwritten.
        if (std::holds_alternative<LoudnessMeasuring>(loudness)) {
            if (answer->has_value()) {
                loudness = LoudnessMeasured{**answer};
            } else {
                loudness = LoudnessFailed{answer->error()};
            }
        }
        // The slot is dropped only after the answer has been read through its pointer.
        drop_job_slot(loudness_rx);
    }
}

// A running or failed measurement keeps the editor from being ready, even if the sound can already
// be played.
bool NormalizeEditor::is_ready() const {
    return preview.probe.outcome && preview.probe.outcome->has_value() && preview.has_sound() &&
           std::holds_alternative<LoudnessMeasured>(loudness);
}

void NormalizeEditor::stop_playback() {
    drop_audio_player(preview.player);
    preview.segment = 0;
}

// The measured loudness is kept, since it depends on the file and not on these settings.
void NormalizeEditor::reset() {
    lufs = START_LUFS;
    lra = START_LRA;
    peak = START_PEAK;
    hear_normalized = true;
    stop_playback();
    preview.position = 0.0;
}

// Passes the targets themselves, not the preview's gain. The loudness range takes effect only
// here, as preview_gain doesn't use it.
std::expected<std::unique_ptr<EditJob>, std::string> NormalizeEditor::build_job(const EditorContext& context) {
    ops::AudioNormalize params;
    params.lufs = lufs;
    params.lra = lra;
    params.peak = peak;
    return make_edit_job(context, ops::Edit(params), {preview.path}, converters, {});
}

void NormalizeEditor::listen_row(const EditorContext& context, const NormalizedGain& gain) {
    const ui::Palette& palette = context.palette;
    const float top = ImGui::GetCursorPosY();
    // Taken before the first item is placed, while the cursor is still at the row's left edge.
    const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const bool playing = preview.player && preview.segment == LISTEN_SEGMENT;
    const ui::Response button = icon_button(playing ? ui::Icon::Pause : ui::Icon::Play,
                                            message(context.lang, MSG_PLAY_PAUSE), false, palette);
    const float row_height = button.max.y - button.min.y;
    if (button.clicked) {
        if (playing) {
            stop_playback();
        } else {
            const double duration = preview.duration();
            // Starts over when the duration is unknown or less than 0.05 seconds remain, and
            // resumes otherwise.
            const double from = duration > 0.0 && preview.position < duration - 0.05 ? preview.position : 0.0;
            ChunkCallback on_chunk = unchanged_chunks();
            if (hear_normalized) {
                // The gain is copied into the callback, so a playback keeps the level it was
                // started with.
                on_chunk = [gain](std::span<float> samples, std::uint32_t, double) { gain_chunk(gain, samples); };
            }
            (void)play_segment(preview, context.services.sound, LISTEN_SEGMENT, false, std::move(on_chunk), from,
                               duration);
        }
    }

    ImGui::SameLine();
    const std::array<std::pair<bool, std::string>, 2> choices = {{
        {false, message(context.lang, MSG_ORIGINAL)},
        {true, message(context.lang, MSG_NORMALIZED)},
    }};
    // The callback is chosen when playback starts, so switching between original and normalized
    // has to stop the sound.
    if (segmented_control<bool>("normalize-hear", hear_normalized, choices, palette)) stop_playback();

    // The readout at the right end, centred on the row.
    const std::string readout = format_time(preview.position) + " / " + format_time(preview.duration());
    const ImVec2 size = ImGui::CalcTextSize(readout.c_str());
    ImGui::SameLine();
    // Aligns the readout to the right edge, but never further left than the end of the choices
    // when the row is narrow.
    const float readout_left = std::max(ImGui::GetCursorPosX(), row_right - size.x);
    ImGui::SetCursorPos(ImVec2(readout_left, top + (row_height - size.y) * 0.5F));
    time_readout(preview.position, preview.duration(), palette);
    ui::end_row(top + row_height);
}

void NormalizeEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    poll_audio_preview(preview, context.services);
    // Polled before the early return below, so the measurement is collected even while a status
    // message takes the waveform's place.
    poll_loudness();

    // Header: the file's name, and its duration at the right end.
    {
        const std::string name = preview.path.filename().string();
        const std::string length = format_time(preview.duration());
        const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        coloured_text(palette.text_muted, name);
        ImGui::SameLine();
        const float width = ImGui::CalcTextSize(length.c_str()).x;
        // Right-aligns the duration, but lets it follow a long file name instead of overlapping
        // it.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_right - width));
        coloured_text(palette.text_muted, length);
    }

    // Leaves 300 units for the rows beneath, with 110 as the smallest strip.
    const float strip_height = std::max(ImGui::GetContentRegionAvail().y - 300.0F, 110.0F);
    if (audio_status_message(preview, palette, lang, strip_height)) return;

    // Computed once, so the drawn level and a playback started in this frame match. Slider moves
    // below show up in the next frame.
    const NormalizedGain level = gain();
    {
        auto [card, strip] = waveform_card(palette.card, strip_height);
        strip_ = strip;
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        const std::vector<tools::PeakPair>& peaks = merged_peaks(preview);
        paint_waveform(painter, strip, peaks, ui::faded(palette.text_muted, 0.35F));
        paint_waveform(painter, strip, normalized_peaks(peaks, level), palette.accent);
        paint_play_head(painter, strip, palette.text, preview.position, preview.duration());
        seek_on_waveform(preview, card, strip.left, strip.right);
    }

    listen_row(context, level);
    gap_after_item(6.0F);

    // The target and peak results are kept because both shape the preview gain. The range result
    // is discarded, as it changes neither the drawing nor the sound.
    const bool target_moved = option_slider(message(lang, MSG_TARGET), "normalize-lufs", lufs, -30.0F, -5.0F, 1.0F,
                                            decimals(lufs, 0) + " LUFS", palette);
    (void)option_slider(message(lang, MSG_RANGE), "normalize-lra", lra, 1.0F, 20.0F, 1.0F, decimals(lra, 0) + " LU",
                        palette);
    const bool peak_moved = option_slider(message(lang, MSG_PEAK_LIMIT), "normalize-peak", peak, -9.0F, 0.0F, 0.5F,
                                          decimals(peak, 1) + " dBTP", palette);
    // The sound that plays was made with the old gain.
    if ((target_moved || peak_moved) && preview.player && preview.segment == LISTEN_SEGMENT) stop_playback();

    gap_after_item(4.0F);
    {
        // The block ends the bold font before the advice line, which uses the normal one.
        ui::ScopedFont strong(ui::FontFamily::Bold, 14.0F);
        coloured_text(palette.text, normalize_status_text(loudness, lufs, peak, lang), true);
    }
    coloured_text(palette.text_muted, message(lang, MSG_ADVICE), true);
}

std::unique_ptr<Editor> make_normalize_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<NormalizeEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
