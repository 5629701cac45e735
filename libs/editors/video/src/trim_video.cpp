// The trim video editor.
#include "quintavel/editors/trim_video.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// What the frame gives up to the rows under it.
constexpr float ROWS_HEIGHT = 230.0F;
constexpr float ROW_SPACING = 2.0F;
// The width of a time field.
constexpr float TIME_FIELD_WIDTH = 86.0F;
// Added to the normal item spacing between the Fast chip and the audio switch.
constexpr float SWITCH_GAP = 12.0F;

}  // namespace

TrimVideoEditor::TrimVideoEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : TrimVideoEditor(new_video_preview(std::move(input), converters, {}, jobs), converters) {}

TrimVideoEditor::TrimVideoEditor(VideoPreview preview_in, const tools::Converters& converters)
    : preview(std::move(preview_in)), converters_(converters) {}

double TrimVideoEditor::duration() const { return video_duration(preview); }

// An unset end means the end of the video, so it follows the duration once the probe has found it.
double TrimVideoEditor::effective_end() const { return end.value_or(duration()); }

// The comparison is strict, so an empty range is not ready. Neither is an unset end with a NaN
// duration, since comparing NaN gives false.
bool TrimVideoEditor::is_ready() const {
    const tools::MediaInfo* info = probed_info(preview);
    return info != nullptr && info->has_video && effective_end() > start;
}

void TrimVideoEditor::reset() {
    start = 0.0;
    // Cleared rather than set to the duration, so that the end follows the video's length again.
    end.reset();
    exact = true;
    keep_audio = true;
    (void)show_frame_at(preview, 0.0);
}

// Keeps the start at least the minimum gap before the end and not below zero. With the end at 10 s
// and a gap of 0.1 s, 12 becomes 9.9 and -1 becomes 0. The zero limit is applied last, so it wins
// when the end is closer to zero than the gap.
void TrimVideoEditor::move_start(double v) {
    const double latest = effective_end() - min_trim_gap(preview);
    // When the end or the gap is not a number there is no upper limit to apply, and only the zero
    // limit holds.
    start = std::isnan(latest) ? std::max(v, 0.0) : std::max(std::min(v, latest), 0.0);
    (void)show_frame_at(preview, start);
}

void TrimVideoEditor::move_end(double v) {
    const double earliest = start + min_trim_gap(preview);
    end = std::isnan(earliest) ? v : std::max(v, earliest);
    (void)show_frame_at(preview, *end);
}

ops::VideoTrim TrimVideoEditor::trim_params() const {
    ops::VideoTrim trim;
    trim.from = start;
    // The end is written out as a time even if it was never moved.
    trim.to = effective_end();
    trim.exact = exact;
    trim.keep_audio = keep_audio;
    return trim;
}

std::expected<std::unique_ptr<EditJob>, std::string> TrimVideoEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(trim_params()), {preview.path}, converters_, {});
}

void TrimVideoEditor::ui(const EditorContext& context) {
    poll_video_preview(preview, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    // Holds for the whole function, because the spacing lasts as long as this object.
    const ScopedRowSpacing rows(ROW_SPACING);

    if (!frame_or_status(preview, palette, lang, video_frame_height(ROWS_HEIGHT))) return;

    // Read after the poll above, so a probe that finished in this frame already counts.
    const double length = duration();

    muted_text(palette, message(lang, MessageId::DragEndsToTrim));
    const std::string selected = ui::catalogue_message_with(lang, MessageId::NSelected, format_time(effective_end() - start));
    // Measured first, because the text has to end at the right edge.
    to_right_end(ImGui::CalcTextSize(selected.c_str()).x);
    muted_text(palette, selected);

    const auto [response, strip] = timeline_strip(preview, palette.card);
    timeline = strip;
    paint_trim_range(*ImGui::GetWindowDrawList(), strip, palette.accent, start, effective_end(), length);
    // A drag that began away from both handles is a seek, so the handle cursor stays out of it
    // even when the pointer crosses a handle.
    if (!(response.dragged && drag == TrimHandle::None))
        trim_handle_cursor(context.services, response, strip, start, effective_end(), length);
    if (response.drag_started) {
        // The handle under the press, not where the pointer got to once the move counted as a drag.
        drag = hit_trim_handle(strip.left, strip.right, response.press_origin.x, start, effective_end(), length);
    }
    // Presses and drags that hold no handle move the playhead. A handle once grabbed stays grabbed
    // until the release, even if the pointer passes the other one.
    if (drag == TrimHandle::None || !response.pointer || !response.dragged) {
        seek_on_timeline(preview, response, strip);
    } else {
        // The pointer may be outside the strip or past the other handle; move_start and move_end
        // apply the limits and show the frame at the new edge.
        const double t = x_to_time(strip, response.pointer->x, length);
        if (drag == TrimHandle::End) {
            move_end(t);
        } else {
            move_start(t);
        }
    }
    // Cleared after the move, so the frame in which the button is released can still use the
    // handle.
    if (response.drag_stopped) drag = TrimHandle::None;

    const std::string start_label = message(lang, MessageId::Start);
    const std::string end_label = message(lang, MessageId::End);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(start_label.c_str());
    ImGui::SameLine();
    // Typed times go through the same limits as dragged ones. The end field below reads
    // effective_end() after this change.
    if (const TimeFieldResult typed = time_field("trim-start", start, length); typed.changed) move_start(typed.value);
    // Leaves room for the label, one item spacing and the field, so that the field ends at the
    // right edge.
    to_right_end(ImGui::CalcTextSize(end_label.c_str()).x + ImGui::GetStyle().ItemSpacing.x + TIME_FIELD_WIDTH);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(end_label.c_str());
    ImGui::SameLine();
    if (const TimeFieldResult typed = time_field("trim-end", effective_end(), length); typed.changed)
        move_end(typed.value);

    transport_row(preview, context, true);

    const tools::MediaInfo* info = probed_info(preview);
    // Until the probe has answered, the video counts as having no sound.
    const bool has_audio = info != nullptr && info->has_audio;
    labelled_row(message(lang, MessageId::Cut), palette, [&] {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0F, (OPTION_ROW_HEIGHT - 30.0F) * 0.5F));
        // The two chips are a pair over one flag. Each sets its own value instead of toggling, so
        // pressing the chosen one changes nothing.
        if (ui::chip_button(message(lang, MessageId::Exact), exact, palette).clicked) exact = true;
        ImGui::SameLine();
        if (ui::chip_button(message(lang, MessageId::Fast), !exact, palette).clicked) exact = false;
        ImGui::SameLine(0.0F, ImGui::GetStyle().ItemSpacing.x + SWITCH_GAP);
        (void)keep_audio_switch(keep_audio, has_audio, lang, palette);
    });
    muted_text(palette, message(lang, exact ? MessageId::CutsExactFrameVideo : MessageId::InstantLosslessButCuts), true);
}

std::unique_ptr<Editor> make_trim_video_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<TrimVideoEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
