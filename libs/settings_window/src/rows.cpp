// The small controls of the setting rows.
#include "quintavel/settings_window/rows.hpp"

#include "quintavel/ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace quintavel::settings_window {

namespace {

// Rows drawn since the current card began, kept in the window's own storage; the first draws no
// line above itself.
ImGuiID rows_in_card_id() { return ImHashStr("rows in card", 0, ImGui::GetCurrentWindow()->ID); }

ImVec2 text_size(ui::FontFamily family, float size, std::string_view text, float wrap = 0.0F) {
    return ui::wrapped_text_size(family, size, text, wrap);
}


}  // namespace

void setting_row_label(const ui::Palette& palette, std::string_view text) {
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, text);
}

// Call this at the start of a card, in the same ImGui window as its rows. The count lives in that
// window's storage and outlasts the frame, so without the reset the first row would get a line as
// well.
void reset_row_separators() { ImGui::GetStateStorage()->SetInt(rows_in_card_id(), 0); }

// Call this before each row. The first call after a reset just counts, so three rows get two
// lines.
void row_separator(ui::Color color) {
    int& rows_in_card = *ImGui::GetStateStorage()->GetIntRef(rows_in_card_id(), 0);
    if (rows_in_card++ == 0) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5F), ImVec2(at.x + width, at.y + 0.5F),
                                        ui::to_imgui(color), 1.0F);
    // Drawing into the draw list does not move the cursor, so this item claims the room for the
    // line.
    ImGui::Dummy(ImVec2(width, 1.0F));
}

// Paints icon and text directly and then reserves their room with one item. Both are centred in
// the greater of the icon size and the text height.
void check_label(std::string_view text, float size, ui::Color color) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 label = text_size(ui::FontFamily::Proportional, size, text);
    const float height = std::max(size, label.y);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ui::paint_icon(painter, ui::Icon::Check, color, at.x + size * 0.5F, at.y + height * 0.5F, size);
    // The toolkit's gap between items, narrowed by half of it.
    const float gap = std::round(ImGui::GetStyle().ItemSpacing.x * 0.5F * 32.0F) / 32.0F;
    const float text_x = at.x + size + gap;
    painter->AddText(ui::font_for(ui::FontFamily::Proportional, size), size,
                     ImVec2(text_x, at.y + (height - label.y) * 0.5F), ui::to_imgui(color), text.data(),
                     text.data() + text.size());
    // An icon of 14, a gap of 4 and a label 50 wide reserve a width of 68.
    ImGui::Dummy(ImVec2(text_x - at.x + label.x, height));
}

// Returns true for a click on a row that is not chosen yet, so the caller can take true as a
// change and has to store it. The full width, label included, takes the click.
bool radio_row(const ui::Palette& palette, std::string_view label, bool chosen) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // InvisibleButton does not accept a width of zero, so a window without room still gives 1.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    // The 30 points for the circle match the label's offset below. Measuring and painting must use
    // the same wrap width, or the row height would not fit the text.
    const float wrap = std::max(width - 30.0F, 1.0F);
    const ImVec2 label_size = text_size(ui::FontFamily::Proportional, 14.0F, label, wrap);
    const float height = std::max(label_size.y, 20.0F) + 12.0F;

    // The label is the ID, so two rows with equal labels in one scope would share their click and
    // hover state.
    ImGui::PushID(label.data(), label.data() + label.size());
    const ImGuiID hover_id = ImGui::GetID("radio-hover");
    const bool clicked = ImGui::InvisibleButton("radio", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float h = ui::hover_animation(hover_id, hovered, 0.1F);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 circle(min.x + 10.0F, min.y + height * 0.5F);
    if (chosen) {
        painter->AddCircleFilled(circle, 9.0F, ui::to_imgui(palette.accent), 32);
        painter->AddCircleFilled(circle, 3.5F, ui::to_imgui(palette.on_accent), 16);
    } else {
        painter->AddCircleFilled(circle, 9.0F, ui::to_imgui(palette.control), 32);
        // At h = 0 the ring has half the muted colour and at h = 1 all of it: a channel of 200
        // goes from 100 to 200. Alpha is scaled along with the rest.
        const float scale = 0.5F + 0.5F * h;
        const ui::Color muted = palette.text_muted;
        const ui::Color ring{static_cast<std::uint8_t>(std::lround(muted.r * scale)),
                             static_cast<std::uint8_t>(std::lround(muted.g * scale)),
                             static_cast<std::uint8_t>(std::lround(muted.b * scale)),
                             static_cast<std::uint8_t>(std::lround(muted.a * scale))};
        painter->AddCircle(circle, 8.5F, ui::to_imgui(ring), 32, 1.0F);
    }
    ui::paint_wrapped_text(painter, ui::FontFamily::Proportional, 14.0F,
                           ImVec2(min.x + 30.0F, min.y + (height - label_size.y) * 0.5F), ui::to_imgui(palette.text),
                           label, wrap);
    return clicked && !chosen;
}

// Returns the rectangle even for a null painter, so a caller can measure without drawing. Text 40
// by 16 around (100, 50) covers (80, 42) to (120, 58).
TextRect paint_centered_text(ImDrawList* painter, std::string_view text, ui::FontFamily family, float size,
                             ui::Color color, ImVec2 centre) {
    ImFont* font = ui::font_for(family, size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
    const ImVec2 min(centre.x - extent.x * 0.5F, centre.y - extent.y * 0.5F);
    const TextRect rect{min, ImVec2(min.x + extent.x, min.y + extent.y)};
    if (!text.empty() && painter != nullptr)
        painter->AddText(font, size, min, ui::to_imgui(color), text.data(), text.data() + text.size());
    return rect;
}

// An item moves the cursor by its height plus the item spacing, so the item takes just the
// remainder: 20 points with a spacing of 8 need a height of 12. Less than the spacing is not
// possible.
void add_space(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0F, std::max(points - spacing, 0.0F)));
}

void setting_row(const ui::Palette& palette, std::string_view label, float control_width,
                 const std::function<void()>& control) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, control_width);
    // Keeps 12 points between label and control: a row of 400 with a control of 120 leaves 268 for
    // the label.
    const float label_width = std::max(width - control_width - 12.0F, 1.0F);
    const ImVec2 label_size = text_size(ui::FontFamily::Proportional, 14.0F, label, label_width);

    // The control's height is known once it was drawn: the row centres it with the height of the
    // frame before (the frame height of the toolkit before the first).
    ImGui::PushID(label.data(), label.data() + label.size());
    // Taken under the label's ID, so rows with different labels remember different heights. The
    // control itself runs after PopID, so its widgets need IDs that are unique in the surrounding
    // scope.
    const ImGuiID height_id = ImGui::GetID("control-height");
    ImGui::PopID();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float guessed = storage->GetFloat(height_id, ImGui::GetFrameHeight());
    // A control that grows from 30 to 60 beside a short label still gets a row of 46 in this frame
    // and one of 60 in the next.
    const float height = std::max({46.0F, label_size.y, guessed});

    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (height - label_size.y) * 0.5F));
    {
        ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text));
        // The wrap limit is converted from a screen position to one within the window's scrolled
        // content.
        ui::wrapped_text(label, origin.x + label_width - ImGui::GetWindowPos().x + ImGui::GetScrollX());
        ImGui::PopStyleColor();
    }

    const float control_x = origin.x + width - control_width;
    ImGui::SetCursorScreenPos(ImVec2(control_x, std::floor(origin.y + (height - guessed) * 0.5F)));
    ImGui::BeginGroup();
    control();
    ImGui::EndGroup();
    const float drawn = ImGui::GetItemRectMax().y - ImGui::GetItemRectMin().y;
    // A control that drew nothing leaves the remembered height as it was.
    if (drawn > 0.0F) storage->SetFloat(height_id, std::round(drawn));

    // The parts were placed by absolute position, so the cursor returns to the origin and one item
    // claims the whole row for the layout.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

}  // namespace quintavel::settings_window
