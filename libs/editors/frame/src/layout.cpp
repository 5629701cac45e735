// Labelled option rows, the full-width slider row and the small shared buttons.
#include "quintavel/editors/layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "quintavel/editors/controls.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"

namespace quintavel::editors {

namespace {

// Draws the switch with its label to the right and reports a flip only while enabled. The label is
// plain text, so clicking it does not flip the switch.
bool labelled_switch(bool& value, bool enabled, std::string_view label, const ui::Palette& palette) {
    ImGui::BeginDisabled(!enabled);
    const bool flipped = ui::toggle_switch(value, palette, enabled).clicked;
    ImGui::SameLine();
    // SameLine adds no item, so the item rectangle is still the one left by the switch.
    const float switch_height = ImGui::GetItemRectSize().y;
    const float text_height = ImGui::GetTextLineHeight();
    // Lowers the label by half the height difference: a 24-point switch and a 14-point line give
    // 5. The max keeps a taller text from moving up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0F, (switch_height - text_height) * 0.5F));
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::EndDisabled();
    return enabled && flipped;
}

bool enabled_icon_button(bool enabled, ui::Icon icon, std::string_view hover, const ui::Palette& palette) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = icon_button(icon, hover, false, palette).clicked;
    ImGui::EndDisabled();
    return enabled && clicked;
}

}  // namespace

// Hashed without the window's ID stack, so the key is the same inside any PushID scope, and rows
// of one window share one entry.
ImGuiID label_column_id() { return ImHashStr("labelled-column"); }

// A missing entry is created with the start value. ImGui's reference stays valid only until
// another key is added to the storage, so use it at once and do not keep it.
float& label_column_width(ImGuiStorage& storage, ImGuiID id) {
    return *storage.GetFloatRef(id, LABEL_COLUMN_START);
}

// Returns the width shared by the window's labelled rows, which grows to the widest label seen and
// does not shrink. A text of 60.3 asks for 61 + 16 = 77; if 90 is remembered, the result stays 90.
// LABEL_COLUMN_MAX caps it.
float fit_label_column(std::string_view label) {
    const float text = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
    const float wanted = std::ceil(text) + 16.0F;
    float& remembered = label_column_width(ImGui::GetCurrentWindow()->StateStorage, label_column_id());
    // NaN counts as no width yet. It needs its own test because std::max(NaN, wanted) returns NaN,
    // which would then be remembered.
    const float widest = std::isnan(remembered) ? wanted : std::max(remembered, wanted);
    remembered = std::min(widest, LABEL_COLUMN_MAX);
    return remembered;
}

// A wide label further down widens the column only after the rows above it are drawn; these line
// up with it from the next frame, through the width kept in the window's storage.
void labelled_row(std::string_view label, const ui::Palette& palette, const std::function<void()>& controls) {
    const float column = fit_label_column(label);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(column, OPTION_ROW_HEIGHT));
    const float line = ImGui::GetTextLineHeight();
    ImGui::GetWindowDrawList()->AddText(ImVec2(start.x, start.y + (OPTION_ROW_HEIGHT - line) * 0.5F),
                                        ui::to_imgui(palette.text_muted), label.data(), label.data() + label.size());
    // No extra spacing here, as the column width already contains the 16-point gap.
    ImGui::SameLine(0.0F, 0.0F);
    // The group fixes the left edge, so controls that take several lines stay beside the label
    // instead of returning to the window's edge.
    ImGui::BeginGroup();
    controls();
    ImGui::EndGroup();
}

// What remains after the value cell and the spacing between the two. SLIDER_MIN_WIDTH wins in a
// narrow window, and the row may then be wider than `available`.
float slider_row_width(float available) {
    return std::max(SLIDER_MIN_WIDTH, available - SLIDER_VALUE_WIDTH - ImGui::GetStyle().ItemSpacing.x);
}

// `value_text` is made by the caller before the call, so in a frame where the slider moves it
// still shows the earlier value.
SliderResponse slider_row(const char* id, float& value, float min, float max, float step,
                          std::string_view value_text) {
    const float width = slider_row_width(ImGui::GetContentRegionAvail().x);
    const float height = 28.0F;
    SliderResponse response;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The slider's frame sits centred in its 28-point box.
    const float frame = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0F, (height - frame) * 0.5F)));
    ImGui::SetNextItemWidth(width);
    ImGui::PushID(id);
    // The empty format keeps ImGui from printing the number inside the slider; it is drawn in its
    // own cell instead.
    response.changed = ImGui::SliderFloat("##slider", &value, min, max, "");
    ImGui::PopID();
    // These queries describe the last item, so they must come before the Dummy below replaces it.
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    // Rounds to multiples of `step` counted from zero, not from `min`. With a step of 0.25, 0.4
    // becomes 0.5. With a step of 5 and a minimum of 2, 2 rounds to 0 and the clamp brings it back
    // to 2. A step of zero or less leaves the value continuous.
    if (response.changed && step > 0.0F) value = std::clamp(std::round(value / step) * step, min, max);
    // Goes back to the corner and reserves the full box, so the row is 28 points high whatever the
    // frame height, and the value cell starts at the same top.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));

    ImGui::SameLine();
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(SLIDER_VALUE_WIDTH, height));
    ImFont* font = ui::font_for(ui::FontFamily::Monospace, 13.0F);
    // The measured width sets the text's start, so values of different lengths end at the same
    // right edge.
    const ImVec2 size = font->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, value_text.data(), value_text.data() + value_text.size());
    ImGui::GetWindowDrawList()->AddText(font, 13.0F,
                                        ImVec2(cell.x + SLIDER_VALUE_WIDTH - size.x, cell.y + (height - size.y) * 0.5F),
                                        ImGui::GetColorU32(ImGuiCol_Text), value_text.data(),
                                        value_text.data() + value_text.size());
    return response;
}

bool remove_button(bool enabled, UiLanguage language, const ui::Palette& palette) {
    return enabled_icon_button(enabled, ui::Icon::Delete, message(language, MessageId::Remove), palette);
}

bool previous_page_button(bool enabled, UiLanguage language, const ui::Palette& palette) {
    return enabled_icon_button(enabled, ui::Icon::SkipBack, message(language, MessageId::Page), palette);
}

bool next_page_button(bool enabled, UiLanguage language, const ui::Palette& palette) {
    return enabled_icon_button(enabled, ui::Icon::SkipForward, message(language, MessageId::Page), palette);
}

bool keep_audio_switch(bool& keep_audio, bool enabled, UiLanguage language, const ui::Palette& palette) {
    ImGui::PushID("keep-audio");
    const bool flipped = labelled_switch(keep_audio, enabled, message(language, MessageId::KeepAudio), palette);
    ImGui::PopID();
    return flipped;
}

bool pitch_switch(bool& preserve_pitch, bool enabled, UiLanguage language, const ui::Palette& palette) {
    ImGui::PushID("pitch");
    const bool flipped = labelled_switch(preserve_pitch, enabled, message(language, MessageId::PreserveAudioPitch), palette);
    ImGui::PopID();
    return flipped;
}

// ImGui has already moved the cursor down by the item spacing, so that is taken back first. With a
// spacing of 8 and `points` of 3, the cursor moves up by 5 and the gap is exactly 3.
void gap_after_item(float points) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + points);
}

std::string message(UiLanguage language, MessageId id) {
    return std::string(ui::mac_key_names(ui::catalogue_message(language, id)));
}

void coloured_text(ui::Color color, std::string_view text, bool wrapped) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(color));
    if (wrapped)
        ui::wrapped_text(text);
    else
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void muted_text(const ui::Palette& palette, std::string_view text, bool wrapped) {
    coloured_text(palette.text_muted, text, wrapped);
}

// `width` is the width of what the caller draws next. With a right edge at 400, a width of 120
// starts at 280. If the line already reaches 300, the max keeps it there, so the new item does not
// cover the earlier ones.
void to_right_end(float width) {
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
}

// Changes only the vertical spacing until the object is destroyed. ImGui's style stack is last in,
// first out, so other style variables pushed meanwhile must be popped before then.
ScopedRowSpacing::ScopedRowSpacing(float spacing) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, spacing));
}

ScopedRowSpacing::~ScopedRowSpacing() { ImGui::PopStyleVar(); }

}  // namespace quintavel::editors
