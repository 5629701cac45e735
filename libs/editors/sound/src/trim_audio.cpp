// The trim audio editor.
#include "quintavel/editors/trim_audio.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/ops/av_edits.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

constexpr MessageId MSG_DRAG_ENDS = MessageId::DragEndsToTrim;
constexpr MessageId MSG_SELECTED = MessageId::NSelected;
constexpr MessageId MSG_START = MessageId::Start;
constexpr MessageId MSG_END = MessageId::End;
constexpr MessageId MSG_AUTO_TRIM = MessageId::TrimSilentEndsAutomatically;
constexpr MessageId MSG_PLAY_RANGE = MessageId::PlaySelectedRange;
constexpr MessageId MSG_SHORTEN_PAUSES = MessageId::ShortenPausesLongerThan;

// The segment of this editor's play button.
constexpr std::uint32_t RANGE_SEGMENT = 2;
// Space set aside for the end time field when its label is placed. time_field is not given this
// width, so the field ends at the row's right edge only while the two agree.
constexpr float TIME_FIELD_WIDTH = 86.0F;
constexpr float PLAY_ROW_HEIGHT = 36.0F;

// A switch and its label on one row.
bool switch_row(bool& value, std::string_view label, const ui::Palette& palette) {
    // Read before the switch is drawn, because both the label and the next row are placed from the
    // top of this row.
    const float top = ImGui::GetCursorPosY();
    const ui::Response flip = ui::toggle_switch(value, palette);
    ImGui::SameLine();
    const float height = flip.max.y - flip.min.y;
    // Half of the spare height goes above the label: a switch 24 points high and a text line of 14
    // put the label 5 points down.
    ImGui::SetCursorPosY(top + (height - ImGui::GetTextLineHeight()) * 0.5F);
    coloured_text(palette.text, label);
    // The next row starts under the switch, not under the lowered label.
    ImGui::SetCursorPosY(top + height + ImGui::GetStyle().ItemSpacing.y);
    // The new state comes back through value; the result only tells that the click came in this
    // frame.
    return flip.clicked;
}

}  // namespace

// Distances are compared in strip points, not seconds, so the choice matches what is seen. With
// the ends at x = 100 and 300, a pointer at 200 is a tie and takes the start, and 201 takes the
// end.
TrimHandle nearer_trim_end(const WaveStrip& strip, float pointer_x, double start, double end, double duration) {
    const float sx = time_to_x(strip, start, duration);
    const float ex = time_to_x(strip, end, duration);
    return std::fabs(pointer_x - sx) <= std::fabs(pointer_x - ex) ? TrimHandle::Start : TrimHandle::End;
}

// The path is moved into the preview, which then holds it for build_job as preview.path.
TrimAudioEditor::TrimAudioEditor(std::filesystem::path input, const tools::Converters& converters_in, JobMode jobs)
    : preview(new_audio_preview(std::move(input), converters_in, jobs)), converters(converters_in) {}

// The probe outcome is empty while the probe runs and then holds a value or an error, so the order
// of the tests matters: each one guards the next. The last test refuses an empty selection.
bool TrimAudioEditor::is_ready() const {
    return preview.probe.outcome && preview.probe.outcome->has_value() && preview.has_sound() && end_value() > start;
}

// Segment 0 means that nothing is playing. play_row and the play head test both the player and the
// segment, so the two are cleared together.
void TrimAudioEditor::stop_playback() {
    drop_audio_player(preview.player);
    preview.segment = 0;
}

// The end is emptied rather than set to a number, so that end_value() supplies it again. Playback
// stops too, because the player was started with the old range.
void TrimAudioEditor::reset() {
    start = 0.0;
    end.reset();
    auto_trim = false;
    shorten_pauses = false;
    stop_playback();
}

// auto_ stays false even with the switch on: switch_auto_trim has already turned the silence
// search into a start and an end, so the edit cuts at the range the strip shows.
ops::AudioTrim TrimAudioEditor::trim_params() const {
    ops::AudioTrim params;
    params.from = start;
    params.to = end_value();
    params.auto_ = false;
    params.shorten_pauses = shorten_pauses;
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> TrimAudioEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(trim_params()), {preview.path}, converters, {});
}

// The start stays at least MIN_AUDIO_TRIM_GAP before the end and never below 0. The limit at 0 is
// applied last, so it wins when the end itself is nearer to 0 than the gap. A typed time replaces
// the automatic range, hence the switch goes off.
void TrimAudioEditor::type_start(double value) {
    start = std::max(0.0, std::min(value, end_value() - MIN_AUDIO_TRIM_GAP));
    auto_trim = false;
}

// With a start of 3, typing 1 gives 3 plus the gap, so the ends cannot cross. As with the start,
// typing turns the automatic trim off.
void TrimAudioEditor::type_end(double value) {
    end = std::max(value, start + MIN_AUDIO_TRIM_GAP);
    auto_trim = false;
}

// Each handle is held against the other one, so a drag past it stops one gap away instead of
// swapping the ends. The file limits are applied last: in a file shorter than the gap the end
// lands on the duration.
void TrimAudioEditor::drag_end_to(TrimHandle handle, double t) {
    if (handle == TrimHandle::End) {
        end = std::min(std::max(t, start + MIN_AUDIO_TRIM_GAP), duration());
    } else if (handle == TrimHandle::Start) {
        start = std::max(0.0, std::min(t, end_value() - MIN_AUDIO_TRIM_GAP));
    } else {
        // No handle is held, so neither the switch nor the playback may be touched.
        return;
    }
    auto_trim = false;
    // play_segment was given the range as it was at the click, so a running player would go on
    // with the old ends.
    stop_playback();
}

// Switching off selects the whole file again and drops any range set before. Switching on writes
// the audible span into start and end, so the strip, the time fields and the edit need no special
// case for it.
void TrimAudioEditor::switch_auto_trim(bool on) {
    auto_trim = on;
    if (!on) {
        start = 0.0;
        end.reset();
        return;
    }
    // Without an audible span the present range stays as it is, though the switch remains on.
    if (const auto span = ops::find_audible_span(merged_peaks(preview))) {
        // A little silence is left on both sides: sound from 2 to 8 s gives 2 minus the gap to 8
        // plus the gap. Sound that reaches the file's ends is cut off at 0 and at the duration.
        start = std::max(span->first - MIN_AUDIO_TRIM_GAP, 0.0);
        end = std::min(span->second + MIN_AUDIO_TRIM_GAP, duration());
    }
}

// The handle is chosen once, when the drag starts, and kept until it stops. Choosing again in each
// frame would let the drag jump to the other end as the pointer came nearer to it.
void TrimAudioEditor::drag_on_strip(const CardResponse& card, const WaveStrip& strip) {
    // The current pointer position is preferred and the card's own is the fallback. With neither,
    // nothing moves, but a stopped drag still lets go of the handle.
    const std::optional<ImVec2> pointer = pointer_pos() ? pointer_pos() : card.pointer;
    if (card.drag_started && pointer) drag = nearer_trim_end(strip, pointer->x, start, end_value(), duration());
    if (card.dragged && drag != TrimHandle::None && pointer)
        drag_end_to(drag, x_to_time(strip, pointer->x, duration()));
    if (card.drag_stopped) drag = TrimHandle::None;
}

// The button has only a hidden ID and its face is painted by hand, because the glyph and the text
// come from different fonts. The click is handled after painting, so the face shows the state the
// frame began with.
void TrimAudioEditor::play_row(const EditorContext& context) {
    const bool playing = preview.player && preview.segment == RANGE_SEGMENT;
    // ImGui takes a width of 0 as "fit the label" and a negative one as a distance from the right
    // edge, so the width is kept positive.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const bool clicked = ImGui::Button("##trim-audio-play", ImVec2(width, PLAY_ROW_HEIGHT));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();

    // The label: the play or pause glyph, 8 points, the text; centred on the button.
    const float size = ImGui::GetFontSize();
    const std::string_view glyph = ui::icon_text(playing ? ui::Icon::Pause : ui::Icon::Play);
    const std::string text = message(context.lang, MSG_PLAY_RANGE);
    ImFont* icons = ui::font_for(ui::FontFamily::Icons, size);
    // The glyph is a string_view, so its end is passed explicitly instead of relying on a closing
    // zero.
    const ImVec2 glyph_size = icons->CalcTextSizeA(size, FLT_MAX, 0.0F, glyph.data(), glyph.data() + glyph.size());
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    // On a button from x = 0 to 300, a glyph of 14 and a text of 100 take 122 points, so the glyph
    // starts at 89 and the text at 111.
    const float left = (min.x + max.x - (glyph_size.x + 8.0F + text_size.x)) * 0.5F;
    const float middle = (min.y + max.y) * 0.5F;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    painter.AddText(icons, size, ImVec2(left, middle - glyph_size.y * 0.5F), colour, glyph.data(),
                    glyph.data() + glyph.size());
    painter.AddText(ImVec2(left + glyph_size.x + 8.0F, middle - text_size.y * 0.5F), colour, text.c_str());

    if (!clicked) return;
    if (playing) {
        stop_playback();
    } else {
        (void)play_segment(preview, context.services.sound, RANGE_SEGMENT, true, unchanged_chunks(), start,
                           end_value());
    }
}

// Polling comes first, so that everything below sees the results and the play position of this
// frame. The range is then shown, dragged, typed or switched, and play_row comes last and plays
// whatever range results.
void TrimAudioEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    poll_audio_preview(preview, context.services);
    const double length = duration();

    // Header: what to do, and how much is selected at the right end.
    {
        const std::string selected = ui::catalogue_message_with(lang, MSG_SELECTED, format_time(end_value() - start));
        // Measured before the first item, while the cursor is still at the left end of the row.
        const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        coloured_text(palette.text_muted, message(lang, MSG_DRAG_ENDS));
        ImGui::SameLine();
        const float width = ImGui::CalcTextSize(selected.c_str()).x;
        // In a narrow window the selected length follows the hint instead of being drawn over it.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_right - width));
        coloured_text(palette.text_muted, selected);
    }

    // 200 points are kept for the rows below: 400 available give a strip of 200, while 250 give
    // the minimum of 120 and 600 the maximum of 260.
    const float strip_height = std::clamp(ImGui::GetContentRegionAvail().y - 200.0F, 120.0F, 260.0F);
    if (audio_status_message(preview, palette, lang, strip_height)) return;

    {
        auto [card, strip] = waveform_card(palette.card, strip_height);
        strip_ = strip;
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        paint_waveform(painter, strip, merged_peaks(preview), palette.accent);
        paint_trim_range(painter, strip, palette.accent, start, end_value(), length);
        // A drag that holds no handle must not show the handle cursor as it passes over an end.
        if (!(card.dragged && drag == TrimHandle::None))
            trim_handle_cursor(context.services, card, strip, start, end_value(), length);
        if (preview.player && preview.segment == RANGE_SEGMENT)
            paint_play_head(painter, strip, palette.text, preview.position, length);
        // The drag is applied after painting, so the strip shows the new range in the next frame,
        // while the time fields below already use it.
        drag_on_strip(card, strip);
    }

    // Typed times: the start on the left, the end at the right end of the row.
    {
        const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(message(lang, MSG_START).c_str());
        ImGui::SameLine();
        if (const TimeFieldResult typed = time_field("trim-audio-start", start, length); typed.changed)
            type_start(typed.value);
        ImGui::SameLine();
        const std::string end_label = message(lang, MSG_END);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Worked back from the right edge: with the edge at 500, a spacing of 8 and a label of 30,
        // the label starts at 376.
        const float label_left = row_right - TIME_FIELD_WIDTH - spacing - ImGui::CalcTextSize(end_label.c_str()).x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), label_left));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(end_label.c_str());
        ImGui::SameLine();
        if (const TimeFieldResult typed = time_field("trim-audio-end", end_value(), length); typed.changed)
            type_end(typed.value);
    }
    gap_after_item(6.0F);

    // toggle_switch gets no name of its own, so the pushed IDs keep the two switches apart.
    ImGui::PushID("trim-audio-auto");
    // The switch has already changed auto_trim when the click is reported, so the new value is
    // passed on.
    if (switch_row(auto_trim, message(lang, MSG_AUTO_TRIM), palette)) switch_auto_trim(auto_trim);
    ImGui::PopID();
    // Shortening pauses needs FFmpeg's silenceremove filter; without it the switch is not offered.
    if (tools::has_capability(converters, "filter:silenceremove")) {
        ImGui::PushID("trim-audio-pauses");
        (void)switch_row(shorten_pauses, message(lang, MSG_SHORTEN_PAUSES), palette);
        ImGui::PopID();
    }
    gap_after_item(6.0F);

    play_row(context);
}

std::unique_ptr<Editor> make_trim_audio_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<TrimAudioEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
