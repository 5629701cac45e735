// The split editor.
#include "quintavel/editors/split.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <string_view>

#include "quintavel/editors/controls.hpp"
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

// Counts one line for the note at the bottom; ui() corrects it when the note wraps.
constexpr float ROWS_HEIGHT = 210.0F;
constexpr float ROW_SPACING = 4.0F;
constexpr double DEFAULT_SPLIT_MARGIN = 0.08;
constexpr float POINT_LINE_WIDTH = 3.0F;
// How far from a point's line a right click still removes it.
constexpr float REMOVE_REACH = 8.0F;
// These limits hold both for the field and for set_equal_parts, which clamps again since
// equal_parts can also be set without the field.
constexpr int MIN_PARTS = 2;
constexpr int MAX_PARTS = 50;
constexpr float PARTS_FIELD_WIDTH = 70.0F;

// The width of a plain button with the label.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2.0F * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

// Two frames' time: 0.04 seconds at 50 frames a second. Without a usable frame rate it is 0.08,
// the same as at 25. The test for a rate above zero guards the division.
double split_margin(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    if (info != nullptr && info->frame_rate && *info->frame_rate > 0.0) return 2.0 / *info->frame_rate;
    return DEFAULT_SPLIT_MARGIN;
}

// Gives one point fewer than there are parts: 4 parts of 60 seconds give 15, 30 and 45. With 0 or
// 1 parts the list is empty.
std::vector<double> equal_split_points(std::uint32_t parts, double duration) {
    std::vector<double> points;
    for (std::uint32_t k = 1; k < parts; ++k)
        points.push_back(duration * static_cast<double>(k) / static_cast<double>(parts));
    return points;
}

// Measures the distance on screen, so the reach is the same for short and long videos. Every point
// within 8 points of x goes, not just the nearest.
void remove_points_near(std::vector<double>& points, const WaveStrip& strip, float x, double duration) {
    std::erase_if(points, [&](double p) { return std::fabs(time_to_x(strip, p, duration) - x) <= REMOVE_REACH; });
}

SplitEditor::SplitEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : SplitEditor(new_video_preview(std::move(input), converters, {}, jobs), converters) {}

SplitEditor::SplitEditor(VideoPreview preview_in, const tools::Converters& converters)
    : preview(std::move(preview_in)), converters_(converters) {}

double SplitEditor::duration() const { return video_duration(preview); }

// Adds a point only if it lies more than the margin from both ends and from the other points;
// otherwise the list stays as it was. At 25 frames a second in 10 seconds, 5.0 is taken, and after
// that 5.05 is refused but 5.2 is taken.
bool SplitEditor::add_split_point(double t) {
    const double margin = split_margin(preview);
    // Written as a negated test so that a time that isn't a number is refused too, as each
    // comparison with it is false.
    if (!(t > margin && t < duration() - margin)) return false;
    if (std::ranges::any_of(points, [&](double p) { return std::fabs(p - t) <= margin; })) return false;
    points.push_back(t);
    // strong_order also gives a full order for special floating-point values, which the sort
    // needs.
    std::ranges::sort(points, [](double a, double b) { return std::strong_order(a, b) < 0; });
    return true;
}

// Replaces the points placed by hand; nothing is merged.
void SplitEditor::set_equal_parts() {
    points = equal_split_points(static_cast<std::uint32_t>(std::clamp(equal_parts, MIN_PARTS, MAX_PARTS)), duration());
}

void SplitEditor::reset() {
    points.clear();
    equal_parts = MIN_PARTS;
}

// On a video too short for a point in the middle, add_split_point refuses and the list stays
// empty.
void SplitEditor::fill_demo_input() {
    if (points.empty()) (void)add_split_point(duration() / 2.0);
}

ops::VideoSplit SplitEditor::split_params() const {
    ops::VideoSplit split;
    split.at = points;
    return split;
}

std::expected<std::unique_ptr<EditJob>, std::string> SplitEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(split_params()), {preview.path}, converters_, {});
}

void SplitEditor::ui(const EditorContext& context) {
    poll_video_preview(preview, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    const ScopedRowSpacing rows(ROW_SPACING);

    // The rows under the frame hold a one-line note; a note that wraps takes its lines from the frame.
    const std::string note = message(lang, MessageId::RightClickSplitPoint);
    // The note is measured here, long before it is drawn, because the frame above it has to be
    // sized first.
    const float note_height = ui::wrapped_text_height(note, ImGui::GetContentRegionAvail().x);
    // Swaps the one line already counted for the real height: with 14-point text on two lines, 210
    // − 14 + 28 = 224.
    const float below = ROWS_HEIGHT - ImGui::GetFontSize() + note_height;
    if (!frame_or_status(preview, palette, lang, video_frame_height(below))) return;

    // Header: the count on the left; the add button and, with points, "Clear" at the right end.
    const std::string count = ui::catalogue_message_n(lang, MessageId::NSplitPoints, points.size());
    const std::string clear = message(lang, MessageId::Clear);
    const ImVec2 row_start = ImGui::GetCursorPos();
    const float row_height = 36.0F;
    ImGui::SetCursorPosY(row_start.y + (row_height - ImGui::GetTextLineHeight()) * 0.5F);
    muted_text(palette, count);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float add_width = 0.0F;
    {
        // The icon button's width: its glyph with the frame padding, at least 40 points.
        ui::ScopedFont icons(ui::FontFamily::Icons, 18.0F);
        // Measured with the icon font. The scope ends right after, so that the width of "Clear" is
        // measured with the normal font.
        add_width = std::max(40.0F, ImGui::CalcTextSize(std::string(ui::icon_text(ui::Icon::Cut)).c_str()).x +
                                        2.0F * ImGui::GetStyle().FramePadding.x);
    }
    const float right = ImGui::GetWindowContentRegionMax().x;
    float x = right - add_width;
    if (!points.empty()) x -= button_width(clear) + spacing;
    // In a narrow window the buttons start at the left edge of the row instead of leaving it.
    ImGui::SetCursorPos(ImVec2(std::max(x, row_start.x), row_start.y));
    if (icon_button(ui::Icon::Cut, message(lang, MessageId::AddSplitPlayhead), false, palette).clicked) (void)add_split_point(preview.position);
    if (!points.empty()) {
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_start.y + (row_height - ImGui::GetFrameHeight()) * 0.5F);
        if (ImGui::Button(clear.c_str())) points.clear();
    }
    // Continues below the taller of the buttons and the row, so the timeline can't overlap the
    // header.
    ImGui::SetCursorPos(ImVec2(row_start.x, std::max(ImGui::GetCursorPosY(), row_start.y + row_height + 4.0F)));

    const double length = duration();
    const auto [response, strip] = timeline_strip(preview, palette.card);
    timeline = strip;
    // IsItemHovered asks about the last item submitted, so this has to follow timeline_strip
    // before any other item is added.
    const bool right_clicked = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    for (const double p : points) {
        const float px = time_to_x(strip, p, length);
        painter.AddLine(ImVec2(px, strip.top), ImVec2(px, strip.bottom), ui::to_imgui(palette.accent), POINT_LINE_WIDTH);
    }
    // A right click removes points and doesn't seek, so the play head stays where it is.
    if (right_clicked && response.pointer) {
        remove_points_near(points, strip, response.pointer->x, length);
    } else {
        seek_on_timeline(preview, response, strip);
    }

    transport_row(preview, context, true);
    ImGui::Separator();

    const std::string set = message(lang, MessageId::Set);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(message(lang, MessageId::EqualClips).c_str());
    ImGui::SameLine();
    // Lines the field and the button up with the right edge, but never moves back over the label.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_width(set) - spacing - PARTS_FIELD_WIDTH));
    ImGui::SetNextItemWidth(PARTS_FIELD_WIDTH);
    // AlwaysClamp also holds numbers typed into the field to the limits, not just dragged ones.
    ImGui::DragInt("##equal-parts", &equal_parts, 0.25F, MIN_PARTS, MAX_PARTS, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    // Changing the number alone leaves the points untouched until the button is pressed.
    if (ImGui::Button(set.c_str())) set_equal_parts();

    muted_text(palette, note, true);
}

std::unique_ptr<Editor> make_split_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<SplitEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
