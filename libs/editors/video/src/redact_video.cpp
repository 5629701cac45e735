// The video redact editor.
#include "quintavel/editors/redact_video.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/crop.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// The spacing in span_rows and the height from span_list_height both rest on this value; if they
// differed, the list would cut off rows or leave a gap.
constexpr float ROW_HEIGHT = 30.0F;
// Up to four rows take their full height; with more, the list stays at 120 points and scrolls.
constexpr std::size_t ROWS_SHOWN = 4;
constexpr float BAR_HEIGHT = 22.0F;
constexpr float NUMBER_WIDTH = 24.0F;
// Room under the frame for the options, the time line and the transport row.
constexpr float CONTROLS_HEIGHT = 250.0F;
// How many of the shared swatches the editor offers: black, white and red.
constexpr std::size_t REDACT_SWATCHES = 3;

// Rounds and clamps before the cast, because converting a double outside the byte's range is
// undefined. 255 at 0.55 is 140.25, which becomes 140.
std::uint8_t scaled_channel(std::uint8_t value, double factor) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value * factor), 0.0, 255.0));
}

}  // namespace

// Turns a press on a span's bar into a drag: near an end it moves that end, elsewhere it moves the
// whole span. The grabbed time and the span at the press are kept so that dragged_span can work
// from them for the whole drag.
SpanDrag start_span_drag(std::size_t box, const BoxSpan& span, float left, float right, float x, double duration) {
    SpanDrag drag;
    switch (hit_trim_handle(left, right, x, span.from, span.to, duration)) {
        case TrimHandle::Start: drag.kind = SpanDrag::Kind::Start; break;
        case TrimHandle::End: drag.kind = SpanDrag::Kind::End; break;
        case TrimHandle::None: drag.kind = SpanDrag::Kind::Move; break;
    }
    drag.box = box;
    drag.grab = x_to_time(WaveStrip{left, 0.0F, right, 0.0F}, x, duration);
    drag.from = span.from;
    drag.to = span.to;
    return drag;
}

// Gives the span for pointer time t. A move works from the span recorded at the press, so errors
// don't add up from frame to frame. With 2 to 5 grabbed at 3 in a video of 10 seconds, t = 6 gives
// 5 to 8, and t = 9 stops at 7 to 10.
BoxSpan dragged_span(const SpanDrag& drag, const BoxSpan& span, double t, double duration, double gap) {
    BoxSpan moved = span;
    switch (drag.kind) {
        // The end that isn't dragged holds still, and the dragged one stops at gap from it, so the
        // span can't turn inside out.
        case SpanDrag::Kind::End: moved.to = std::max(t, span.from + gap); break;
        case SpanDrag::Kind::Start: moved.from = std::min(t, span.to - gap); break;
        case SpanDrag::Kind::Move: {
            const double length = drag.to - drag.from;
            // The outer limit keeps the end within the video and the inner one keeps the start at
            // 0 or later. A span as long as the video can therefore only sit at 0.
            moved.from = std::min(std::max(duration - length, 0.0), std::max(t + drag.from - drag.grab, 0.0));
            moved.to = moved.from + length;
            break;
        }
    }
    return moved;
}

// The preview doesn't blur the picture; blurred boxes are drawn in a half-transparent grey, so the
// picture stays visible beneath.
ui::Color box_fill(bool blur, ui::Color colour) {
    if (blur) return ui::Color{170, 170, 170, 170};
    return colour;
}

ui::Color unselected_span_colour(ui::Color accent) {
    return {scaled_channel(accent.r, 0.55), scaled_channel(accent.g, 0.55), scaled_channel(accent.b, 0.55),
            scaled_channel(accent.a, 0.55)};
}

// Gives 0 for no boxes, 60 for two and 120 for four or more. ui() adds this to the room kept under
// the frame, so the picture shrinks as the first four boxes are added.
float span_list_height(std::size_t boxes) { return ROW_HEIGHT * static_cast<float>(std::min(boxes, ROWS_SHOWN)); }

RedactVideoEditor::RedactVideoEditor(fs::path input, const tools::Converters& converters, FrameGrabStart start_grab,
                    JobMode jobs)
    : preview_(new_video_preview(std::move(input), converters, std::move(start_grab), jobs)), converters_(converters) {}

bool RedactVideoEditor::probed_video() const {
    const tools::MediaInfo* info = probed_info(preview_);
    return info != nullptr && info->has_video;
}

// Needs at least one box as well as a probed picture, since an edit without boxes would cover
// nothing.
bool RedactVideoEditor::is_ready() const { return !areas_.empty() && probed_video(); }

bool RedactVideoEditor::offers_blur() const { return tools::has_capability(converters_, "filter:gblur"); }

// The areas and spans are paired by index, so they are cleared together. The selection and the
// drag hold such an index too and must not outlive the boxes.
void RedactVideoEditor::reset() {
    areas_.clear();
    spans_.clear();
    selected_.reset();
    span_drag_.reset();
    blur_ = false;
    color_ = ui::Color::rgb(0, 0, 0);
}

// Grows the three lists together, so that one index names the same box in each. The new span
// covers the whole video as its length is known now.
void RedactVideoEditor::add_box(const AreaRect& box) {
    areas_.push_back(box);
    outlines_.resize(areas_.size());
    spans_.push_back({0.0, video_duration(preview_)});
}

// An index past the end is ignored. The span is stored as given, without a check of its order or
// limits.
void RedactVideoEditor::set_span(std::size_t box, const BoxSpan& span) {
    if (box < spans_.size()) spans_[box] = span;
}

// Waits for the probe because the new box takes its span from the video's length, and leaves boxes
// that are already there alone.
void RedactVideoEditor::fill_demo_input() {
    if (!areas_.empty() || probed_info(preview_) == nullptr) return;
    add_box({10.0F, 10.0F, 90.0F, 70.0F});
}

// Both ends count as inside, so where one span ends at 4 and another starts at 4, both boxes show
// at exactly 4.
std::vector<std::size_t> RedactVideoEditor::boxes_shown() const {
    std::vector<std::size_t> shown;
    const double position = preview_.position;
    for (std::size_t i = 0; i < std::min(areas_.size(), spans_.size()); ++i)
        if (spans_[i].from <= position && position <= spans_[i].to) shown.push_back(i);
    return shown;
}

// The boxes are held in the picture's coordinates; rect_to_area turns them into areas using the
// display size. The span times are passed on unchanged.
ops::VideoRedact RedactVideoEditor::redact_params() const {
    const auto [width, height] = display_size(preview_);
    ops::VideoRedact params;
    for (std::size_t i = 0; i < std::min(areas_.size(), spans_.size()); ++i) {
        const ops::Area area = rect_to_area(areas_[i], width, height);
        params.areas.push_back(ops::TimedArea{area.x, area.y, area.w, area.h, spans_[i].from, spans_[i].to});
    }
    params.blur = blur_;
    params.color = ui::color_to_hex(color_);
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> RedactVideoEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(redact_params()), {preview_.path}, converters_, {});
}

void RedactVideoEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    poll_video_preview(preview_, context.services);
    const float frame_height = video_frame_height(CONTROLS_HEIGHT + span_list_height(areas_.size()));
    const std::optional<PictureView> shown = frame_or_status(preview_, palette, lang, frame_height);
    if (!shown) return;
    // Stored in the member so that the picture's position and scale stay available after this
    // call.
    view_ = *shown;
    const PictureView& view = view_;
    const auto [width, height] = display_size(preview_);

    // The boxes shown at this time, filled over the picture.
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImU32 fill = ui::to_imgui(box_fill(blur_, color_));
    // Uses the boxes as they were before edit_areas runs, so a box drawn or moved in this pass
    // gets its new fill in the next one.
    for (const std::size_t i : boxes_shown()) {
        const AreaRect& box = areas_[i];
        // From picture to screen: scale, then add the picture's corner. With a corner at 100 and a
        // scale of 0.5, an edge at 10 lands at 105.
        painter->AddRectFilled(ImVec2(view.min.x + box.x0 * view.scale, view.min.y + box.y0 * view.scale),
                               ImVec2(view.min.x + box.x1 * view.scale, view.min.y + box.y1 * view.scale), fill);
    }

    // The spans follow the boxes: a new box spans the whole video, a deleted one takes its span
    // along (the one deleted is the one selected before).
    const std::size_t count_before = areas_.size();
    // Copied first because edit_areas can change the selection, and the index of a deleted box is
    // needed to find its span.
    const std::optional<std::size_t> selected_before = selected_;
    edit_areas(context.services, view, areas_, outlines_, ops::Outline::Rect, width, height, selected_, palette.accent);
    if (areas_.size() > count_before) {
        // Cutting back to the old count first makes sure the new boxes get a full-length span and
        // not one left over beyond that count.
        spans_.resize(count_before);
        spans_.resize(areas_.size(), BoxSpan{0.0, video_duration(preview_)});
    } else if (areas_.size() < count_before) {
        // The middle span is taken out only when exactly one box went and the old selection names
        // it. Boxes 0, 1, 2 with 1 selected keep spans 0 and 2. In other cases the list is just
        // cut to length.
        if (selected_before && *selected_before < spans_.size() && areas_.size() + 1 == count_before)
            spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(*selected_before));
        spans_.resize(areas_.size());
        // The drag remembers a box by index, which may now name a different box.
        span_drag_.reset();
    }

    labelled_row(message(lang, MessageId::Style), palette, [&] {
        if (ui::chip_button(message(lang, MessageId::Solid), !blur_, palette).clicked) blur_ = false;
        if (offers_blur()) {
            ImGui::SameLine();
            if (ui::chip_button(message(lang, MessageId::Blur), blur_, palette).clicked) blur_ = true;
        }
        // The colour matters only for solid boxes, so the swatches are hidden while blur is on.
        if (!blur_) {
            ImGui::SameLine(0.0F, 12.0F);
            color_row(color_, std::span(SWATCH_COLOURS).first(REDACT_SWATCHES), palette.text);
        }
    });

    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    ImGui::TextUnformatted(message(lang, MessageId::Redactions).c_str());
    ImGui::PopStyleColor();
    span_rows(palette, lang);
    if (areas_.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ui::wrapped_text(message(lang, MessageId::DragPhotoAddArea));
        ImGui::PopStyleColor();
    }

    const auto [response, strip] = timeline_strip(preview_, palette.card);
    seek_on_timeline(preview_, response, strip);
    transport_row(preview_, context, true);
}

// The height never falls below 24 points, because ImGui reads a child height of 0 as all the space
// that is left.
void RedactVideoEditor::span_rows(const ui::Palette& palette, UiLanguage lang) {
    const float height = std::max(span_list_height(areas_.size()), 24.0F);
    ImGui::BeginChild("redactions", ImVec2(0.0F, height), false);
    // Rows exactly 30 points apart, whatever the item spacing.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::size_t rows = std::min(areas_.size(), spans_.size());
    // Rebuilt on each pass so that span_row has a slot to write and no bar of a deleted row
    // remains.
    bars_.assign(rows, WaveStrip{});
    for (std::size_t i = 0; i < rows; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + ROW_HEIGHT * static_cast<float>(i)));
        span_row(i, palette, lang);
    }
    if (rows > 0) {
        // Moving the cursor alone doesn't extend the content. The empty item at the bottom of the
        // last row makes ImGui count the full height when it works out the scroll range.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + ROW_HEIGHT * static_cast<float>(rows)));
        ImGui::Dummy(ImVec2(1.0F, 0.0F));
    }
    // ImGui needs this call whatever BeginChild returned, which is why that result isn't tested.
    ImGui::EndChild();
}

void RedactVideoEditor::span_row(std::size_t i, const ui::Palette& palette, UiLanguage lang) {
    // The rows share the card name "span"; the index keeps their IDs apart, so a drag stays with
    // its own row.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const double duration = video_duration(preview_);
    ImDrawList* painter = ImGui::GetWindowDrawList();

    {
        ui::ScopedFont mono(ui::FontFamily::Monospace, 13.0F);
        const std::string number = std::to_string(i + 1);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (ROW_HEIGHT - ImGui::GetTextLineHeight()) * 0.5F));
        ImGui::TextUnformatted(number.c_str());
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x + NUMBER_WIDTH, origin.y + (ROW_HEIGHT - BAR_HEIGHT) * 0.5F));
    const float bar_width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const CardResponse card = sense_card("span", ImVec2(bar_width, BAR_HEIGHT));
    const WaveStrip bar{card.min.x, card.min.y, card.max.x, card.max.y};
    bars_[i] = bar;

    if (card.drag_started) {
        // A drag is reported only after the pointer has moved a little, so the grip is looked up
        // where the button went down, not where the pointer is now.
        const float x = card.press_origin.x;
        selected_ = i;
        span_drag_ = start_span_drag(i, spans_[i], bar.left, bar.right, x, duration);
    }
    // One drag state serves all the rows, so the box index must match before this row's span
    // changes.
    if (card.dragged && span_drag_ && span_drag_->box == i) {
        std::optional<ImVec2> pointer = pointer_pos();
        // Falls back to the card's own pointer; with neither, the span stays as it was.
        if (!pointer) pointer = card.pointer;
        if (pointer) {
            const double t = x_to_time(bar, pointer->x, duration);
            spans_[i] = dragged_span(*span_drag_, spans_[i], t, duration, min_trim_gap(preview_));
        }
    }
    // Comes after the move above, so the drag state is still there if the last pass reports both.
    if (card.drag_stopped) span_drag_.reset();
    if (card.clicked) selected_ = i;

    // The bar, the span with its grips and name, the play head.
    painter->AddRectFilled(card.min, card.max, ui::to_imgui(palette.card), 4.0F);
    const BoxSpan& span = spans_[i];
    const float x0 = time_to_x(bar, span.from, duration);
    const float x1 = time_to_x(bar, span.to, duration);
    const float top = bar.top + 2.0F;
    const float bottom = bar.bottom - 2.0F;
    // An empty selection equals no index, so with nothing selected the bars are all drawn in the
    // dimmer colour.
    const ui::Color colour = selected_ == i ? palette.accent : unselected_span_colour(palette.accent);
    painter->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), ui::to_imgui(colour), 4.0F);
    for (const float x : {x0 + 3.0F, x1 - 3.0F})
        painter->AddLine(ImVec2(x, top + 4.0F), ImVec2(x, bottom - 4.0F), IM_COL32(255, 255, 255, 255), 2.0F);
    {
        ui::ScopedFont small(ui::FontFamily::Proportional, 11.0F);
        const std::string name = ui::catalogue_message_n(lang, MessageId::BoxN, i + 1);
        const ImVec2 size = ImGui::CalcTextSize(name.c_str());
        // On a short span the name can be wider than the span itself; it may run past the span but
        // not past the bar.
        painter->PushClipRect(card.min, card.max, true);
        painter->AddText(ImVec2((x0 + x1 - size.x) * 0.5F, (top + bottom - size.y) * 0.5F),
                         ui::to_imgui(palette.on_accent), name.c_str());
        painter->PopClipRect();
    }
    const float head = time_to_x(bar, preview_.position, duration);
    painter->AddLine(ImVec2(head, bar.top), ImVec2(head, bar.bottom), ui::to_imgui(palette.text), 1.0F);

    ImGui::PopID();
}

std::unique_ptr<Editor> make_redact_video_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<RedactVideoEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
