// The Wheel page's and the Saving page's cards.
#include "quintavel/settings_window/wheel_pages.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>
#include <string>

#include <imgui.h>

#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/wheel_frame.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

// Draws the cards for how the wheel opens, which key belongs to each ring, the wheel's size and
// where results are written. The cards follow ImGui's immediate mode: each call draws from the
// setting passed by reference and writes a click or drag straight back into it, so saving is left
// to the caller. Key choices go through assign_ring_key, which swaps keys between rings instead of
// letting two rings share one. What the code keeps between frames is the motion of the key row's
// thumb, stored in ImGui's window storage.
std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// The opening modes offered here, in their order.
constexpr std::array<std::pair<desktop::TriggerMode, ui::MessageId>, 3> OFFERED_MODES = {{
    {desktop::TriggerMode::Modifier, ui::MessageId::KeyWhileDragging},
    {desktop::TriggerMode::DragStart, ui::MessageId::OnDragStart},
    {desktop::TriggerMode::Manual, ui::MessageId::Manual},
}};

// The radio rows of the Saving card from top to bottom, each pairing the value that is stored with
// the text that is shown.
constexpr std::array<std::pair<desktop::OutputLocation, ui::MessageId>, 2> LOCATIONS = {{
    {desktop::OutputLocation::NextToSource, ui::MessageId::NextToTheOriginal},
    {desktop::OutputLocation::Folder, ui::MessageId::AlwaysInAFolder},
}};

// A value moving linearly to its target over the time; the first call takes the target at once.
// The motion is kept in the current window's storage, so it lives and ends with its GUI context.
float animate_value(ImGuiID id, float target, float seconds) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The four storage keys are derived under the caller's id, so two motions in one window, such
    // as a thumb's position and its width, do not overwrite each other.
    ImGui::PushID(static_cast<int>(id));
    const ImGuiID seen_id = ImGui::GetID("seen");
    const ImGuiID from_id = ImGui::GetID("from");
    const ImGuiID to_id = ImGui::GetID("to");
    const ImGuiID elapsed_id = ImGui::GetID("elapsed");
    ImGui::PopID();
    float from = storage->GetFloat(from_id, target);
    float to = storage->GetFloat(to_id, target);
    float elapsed = storage->GetFloat(elapsed_id, seconds);
    if (!storage->GetBool(seen_id, false)) {
        storage->SetBool(seen_id, true);
        from = to = target;
        elapsed = seconds;
    } else {
        // A new target in mid-motion starts from where the value is now, so it does not jump.
        // Moving from 0 to 100 in 0.14 s, the value is 50 after 0.07 s; a new target of 20 then
        // runs from 50 to 20 over a fresh 0.14 s.
        const float current = elapsed >= seconds ? to : from + (to - from) * (elapsed / seconds);
        if (target != to) {
            from = current;
            to = target;
            elapsed = 0.0F;
        }
        elapsed = std::min(seconds, elapsed + ImGui::GetIO().DeltaTime);
        // Until the motion ends another frame is asked for at once; otherwise it would stand still
        // until the next input or timed repaint.
        if (elapsed < seconds) ui::request_repaint_after(0.0);
    }
    storage->SetFloat(from_id, from);
    storage->SetFloat(to_id, to);
    storage->SetFloat(elapsed_id, elapsed);
    // The time must be above zero, since it is the divisor. At the end the quotient is 1, which
    // gives the target.
    return from + (to - from) * (elapsed / seconds);
}

// Measures text on one line: a wrap width of 0 turns wrapping off. The end pointer is passed
// because a string_view need not end in a null byte.
ImVec2 bold_13(std::string_view text) {
    return ui::font_for(ui::FontFamily::Bold, 13.0F)
        ->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
}

void muted_note(const ui::Palette& palette, std::string_view text) {
    ui::wrapped_text(ui::FontFamily::Proportional, 12.5F, palette.text_muted, text);
}

}  // namespace

void wheel_opening_card(const ui::Palette& palette, UiLanguage language, desktop::TriggerMode& mode) {
    add_space(10.0F);
    // Only the modes offered here can be shown as chosen.
    if (mode == desktop::TriggerMode::ScreenEdge) mode = desktop::TriggerMode::Modifier;
    for (const auto& [value, label] : OFFERED_MODES)
        if (radio_row(palette, message(language, label), mode == value)) mode = value;
    // Tested after the radio rows, so the note appears or goes in the same frame as the click.
    if (mode == desktop::TriggerMode::Modifier) {
        add_space(2.0F);
        muted_note(palette, message(language, ui::MessageId::DragFileThenTap));
    }
    add_space(10.0F);
}

// Any ring other than 0 and 1 reads as the third one, so a caller with an unchecked number gets
// the actions key and no error.
desktop::ModifierKey ring_key_of(const desktop::Modifiers& modifiers, int ring) {
    switch (ring) {
    case 0: return modifiers.convert;
    case 1: return modifiers.tools;
    default: return modifiers.actions;
    }
}

namespace {

// The writable twin of ring_key_of. Both must map the numbers alike, or a row would show one
// ring's key and change another's.
desktop::ModifierKey& ring_slot(desktop::Modifiers& modifiers, int ring) {
    switch (ring) {
    case 0: return modifiers.convert;
    case 1: return modifiers.tools;
    default: return modifiers.actions;
    }
}

}  // namespace

// Gives the ring the key and hands its old key to the ring that held the new one. With keys A, B,
// C on rings 0, 1, 2, giving C to ring 0 leaves C, B, A, so keys that were distinct stay distinct.
// The range check is needed because ring_slot would treat any other number as ring 2.
void assign_ring_key(desktop::Modifiers& modifiers, int ring, desktop::ModifierKey key) {
    if (ring < 0 || ring > 2) return;
    desktop::ModifierKey& own = ring_slot(modifiers, ring);
    if (own == key) return;
    // This runs before the assignment below, because own refers to the live slot and the old key
    // is lost once it is overwritten.
    for (int other = 0; other < 3; ++other)
        if (other != ring && ring_slot(modifiers, other) == key) ring_slot(modifiers, other) = own;
    own = key;
}

// 3 points of margin at each end, plus each label with 14 points on either side. Labels 30, 40 and
// 50 wide give 6 + 58 + 68 + 78 = 210. ring_key_row lays out its segments with the same 28, so the
// two must change together.
float ring_key_row_width(std::span<const desktop::ModifierKey> keys) {
    float width = 6.0F;
    for (const auto key : keys) width += bold_13(ui::modifier_key_name(key)).x + 28.0F;
    return width;
}

void ring_key_row(const ui::Palette& palette, int ring, std::span<const desktop::ModifierKey> keys,
                  desktop::Modifiers& modifiers) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ring_key_row_width(keys);
    const ImVec2 max(min.x + width, min.y + 36.0F);
    // The selection is read once and a click is applied at the end, so the thumb and the labels of
    // one frame agree.
    const desktop::ModifierKey current = ring_key_of(modifiers, ring);

    const std::string ring_id = "mod" + std::to_string(ring);
    // Keeps this ring's thumb motion and segment buttons apart from those of the other rings,
    // which use the same names.
    ImGui::PushID(ring_id.c_str());
    const ImGuiID thumb_id = ImGui::GetID("thumb");
    const ImGuiID thumb_width_id = ImGui::GetID("thumbw");

    // The segments: their left edges and widths, and the clicks on them.
    float selected_x = min.x + 3.0F;
    // Stays 0 when the ring's key is not among those offered; the thumb then shrinks away and no
    // segment is marked.
    float selected_width = 0.0F;
    float x = min.x + 3.0F;
    std::optional<desktop::ModifierKey> clicked;
    struct Segment {
        float x;
        float width;
        desktop::ModifierKey key;
    };
    // The segments are laid out first and drawn in a second pass, since the draw list paints in
    // call order and the thumb has to lie under the labels but needs its position beforehand.
    std::vector<Segment> segments;
    for (const auto key : keys) {
        const float segment_width = bold_13(ui::modifier_key_name(key)).x + 28.0F;
        segments.push_back({x, segment_width, key});
        if (key == current) {
            selected_x = x;
            selected_width = segment_width;
        }
        x += segment_width;
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(min, max, ui::to_imgui(palette.control), 10.0F);
    painter->AddRect(min, max, ui::to_imgui(palette.line), 10.0F, 0, 1.0F);

    const float thumb_x = animate_value(thumb_id, selected_x, 0.14F);
    const float thumb_width = animate_value(thumb_width_id, selected_width, 0.14F);
    if (thumb_width > 0.0F) {
        const ImVec2 thumb_min(thumb_x, min.y + 3.0F);
        const ImVec2 thumb_max(thumb_x + thumb_width, min.y + 33.0F);
        // A soft shadow: the accent at 30 % spread over a few widening rings, 1 point lower.
        for (int ring_step = 3; ring_step >= 1; --ring_step) {
            // The largest ring comes first, with spreads of 3, 2 and 1. Each adds a tenth of the
            // accent, so three layers overlap next to the thumb and one is left at the rim.
            const float spread = static_cast<float>(ring_step);
            const ui::Color shade = ui::lerp_color(ui::Color{}, palette.accent, 0.3F / 3.0F);
            painter->AddRectFilled(ImVec2(thumb_min.x - spread, thumb_min.y - spread + 1.0F),
                                   ImVec2(thumb_max.x + spread, thumb_max.y + spread + 1.0F), ui::to_imgui(shade),
                                   7.0F + spread);
        }
        painter->AddRectFilled(thumb_min, thumb_max, ui::to_imgui(palette.accent), 7.0F);
    }

    for (const Segment& segment : segments) {
        ImGui::SetCursorScreenPos(ImVec2(segment.x, min.y));
        // The buttons share one label, so the key's number makes their IDs differ; a key listed
        // twice would give two buttons the same ID.
        ImGui::PushID(static_cast<int>(segment.key));
        if (ImGui::InvisibleButton("segment", ImVec2(segment.width, 36.0F))) clicked = segment.key;
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        const bool selected = segment.key == current;
        paint_centered_text(painter, ui::modifier_key_name(segment.key), ui::FontFamily::Bold, 13.0F,
                            selected ? palette.on_accent : palette.text,
                            ImVec2(segment.x + segment.width * 0.5F, min.y + 18.0F));
    }
    ImGui::PopID();
    // Placing the buttons moved the cursor. Going back and reserving the whole row as one item
    // makes the layout continue below it.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, 36.0F));
    if (clicked && *clicked != current) assign_ring_key(modifiers, ring, *clicked);
}

void ring_keys_card(const ui::Palette& palette, UiLanguage language, desktop::Modifiers& modifiers) {
    reset_row_separators();
    // The rows offer the same keys, so one width serves them all.
    const float control_width = ring_key_row_width(RING_KEY_ORDER);
    for (int ring = 0; ring < 3; ++ring) {
        row_separator(palette.line);
        setting_row(palette, message(language, ui::RING_TITLES[ring]), control_width, [&] {
            ring_key_row(palette, ring, RING_KEY_ORDER, modifiers);
        });
    }
}

// Turns a percentage into a scale in steps of 5 %: 112 gives 22.4 steps, rounded to 22, so 1.10,
// while 113 gives 1.15. Values that are not finite are replaced first, because NaN would pass
// through the clamp; positive infinity becomes 150, negative infinity and NaN become 75.
float wheel_scale_from_percent(float percent) {
    if (!std::isfinite(percent)) percent = percent > 0 ? 150.0F : 75.0F;
    const float stepped = std::round(std::clamp(percent, 75.0F, 150.0F) / 5.0F) * 5.0F;
    return stepped / 100.0F;
}

void wheel_size_card(const ui::Palette& palette, UiLanguage language, float& wheel_scale, bool& reduce_motion) {
    reset_row_separators();
    row_separator(palette.line);
    constexpr float SLIDER_WIDTH = 200.0F;
    setting_row(palette, message(language, ui::MessageId::WheelSize), SLIDER_WIDTH, [&] {
        // The slider's number is derived anew from the scale each frame, so a drag snaps to the
        // steps: moving to 84 stores 0.85, and the next frame shows 85.
        int percent = static_cast<int>(std::lround(std::clamp(wheel_scale, 0.75F, 1.5F) * 100.0F));
        ImGui::SetNextItemWidth(SLIDER_WIDTH);
        const bool changed = ImGui::SliderInt("##wheel-size", &percent, 75, 150, "%d%%", ImGuiSliderFlags_AlwaysClamp);
        // A stored value is rewritten only when it is moved or out of range, so a value saved by
        // hand between the steps stays until the user drags.
        if (changed || wheel_scale < 0.75F || wheel_scale > 1.5F || !std::isfinite(wheel_scale))
            wheel_scale = wheel_scale_from_percent(static_cast<float>(percent));
    });
    row_separator(palette.line);
    setting_row(palette, message(language, ui::MessageId::ReduceMotion), 46.0F, [&] { toggle_switch(reduce_motion, palette); });
}

void output_folder_row(const ui::Palette& palette, UiLanguage language, std::optional<std::filesystem::path>& folder,
                       const FolderPicker& pick_folder) {
    ImGui::Indent(30.0F);
    if (ui::plain_button(message(language, ui::MessageId::Browse)).clicked && pick_folder) {
        // A cancelled picker returns nothing, and the folder stays as it was.
        if (auto picked = pick_folder(folder)) folder = std::move(*picked);
    }
    ImGui::SameLine();
    {
        const std::string shown = folder ? folder->string() : std::string();
        ui::ScopedFont font(ui::FontFamily::Proportional, 12.5F);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ui::wrapped_text(shown);
        ImGui::PopStyleColor();
    }
    ImGui::Unindent(30.0F);
}

void output_location_card(const ui::Palette& palette, UiLanguage language, desktop::Output& output,
                          const FolderPicker& pick_folder) {
    add_space(10.0F);
    for (const auto& [value, label] : LOCATIONS) {
        if (!radio_row(palette, message(language, label), output.location == value)) continue;
        if (value == desktop::OutputLocation::Folder && !output.folder) {
            // Without a folder the picker opens at once; cancelling keeps the old location.
            auto picked = pick_folder ? pick_folder(std::nullopt) : std::nullopt;
            if (!picked) continue;
            // The folder is stored before the location, so a choice made here does not leave the
            // Folder location without a folder. Going back to the other location keeps the folder,
            // and choosing Folder again then needs no picker.
            output.folder = std::move(*picked);
        }
        output.location = value;
    }
    if (output.location == desktop::OutputLocation::Folder) {
        add_space(4.0F);
        output_folder_row(palette, language, output.folder, pick_folder);
    }
    add_space(10.0F);
}

}  // namespace quintavel::settings_window
