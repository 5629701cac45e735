// Small controls the editors draw inside their content: the square icon button of the tool rows,
// rows of choice chips (sizes, languages, files) and the rows of the photo editor's slider grid.
// Each draws into the caller's current layout and reports what the user changed; none keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include <imgui.h>

#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;

// A square button showing the icon's glyph, at least 40 x 36 points, filled with the accent while
// selected; the hover text is its tooltip. The caller acts on the click.
ui::Response icon_button(ui::Icon icon, std::string_view hover_text, bool selected, const ui::Palette& palette);
// The width `icon_button` gives the icon's button in the current style.
float icon_button_width(ui::Icon icon);

// A whole-number field `width` points wide showing `value`, dragged or typed and kept within
// low..high ("%u", or a format such as "%u px"); the new value when the person changed it.
std::optional<std::uint32_t> count_field(const char* id, std::uint32_t value, std::uint32_t low, std::uint32_t high,
                                         float width, const char* format = "%u");

// The fixed texts of the chip rows and the reset button, in the language (through `mac_key_names`).
std::string_view keep_size_text(UiLanguage language);
std::string_view half_size_text(UiLanguage language);
std::string_view system_language_text(UiLanguage language);
std::string_view reset_text(UiLanguage language);
// The language names of the language row, each in its own language, in `UiLanguage` order.
std::string_view language_name(UiLanguage language);

// The texts of the chips: "2048 px"; the keep-size text or "720p"; the keep-size text, the
// half-size text or "2560 px"; the system text or the language name of value k + 1.
std::string size_chip_label(std::uint32_t width);
std::string video_size_label(UiLanguage language, std::uint32_t height);
std::string image_size_label(UiLanguage language, std::uint32_t size);
std::string_view language_chip_label(UiLanguage language, std::uint8_t value);

// The values of the chip rows, in their order.
inline constexpr std::uint32_t SIZE_CHIP_VALUES[] = {1080, 1600, 2048, 3000, 4096};
inline constexpr std::uint32_t VIDEO_SIZE_VALUES[] = {0, 1080, 720, 480};
inline constexpr std::uint32_t IMAGE_SIZE_VALUES[] = {0, 1, 2560, 1920, 1280};

// Chip rows: a chip shows its value selected while the value equals it; clicking an unselected
// chip stores its value. `size_chips` sets `changed` (never clears it) when a chip changed the value.
void size_chips(std::uint32_t& width, bool& changed);
void video_size_chips(std::uint32_t& height, UiLanguage language);
void image_size_chips(std::uint32_t& size, UiLanguage language);
void language_chips(std::uint8_t& choice, UiLanguage language);
void file_chips(std::span<const std::string> labels, std::size_t& current);

// One row of the photo editor's slider grid: the accessor is a member of the editor's adjustment
// record.
template <class Record>
struct AdjustmentRow {
    std::string_view unit;
    float Record::*value;
    float min;
    float max;
    ui::MessageId label;
};

// The value text of a grid row: with a sign and two decimals when the maximum is at most 3, with a
// sign and no decimals otherwise, then the unit ("+0.25", "-12%").
std::string adjustment_value_text(float value, float max, std::string_view unit);
// The slider's step: 0.05 when the maximum is at most 3, else 1.
float adjustment_step(float max);

// Draws one grid row (label, slider, value text, reset) of a four-column grid the caller opened.
void adjustment_row(float& value, std::string_view unit, float min, float max, ui::MessageId label, bool& changed,
                    UiLanguage language, const ui::Palette& palette);

template <class Record>
void adjustment_rows(std::span<const AdjustmentRow<Record>> rows, Record& record, bool& changed, UiLanguage language,
                     const ui::Palette& palette) {
    for (const AdjustmentRow<Record>& row : rows) {
        adjustment_row(record.*(row.value), row.unit, row.min, row.max, row.label, changed, language, palette);
    }
}

// The swatches of the colour rows, in order: black, white, red, orange, yellow, green, blue,
// purple (all opaque). The redact editors offer the first three.
inline constexpr std::array<ui::Color, 8> SWATCH_COLOURS = {
    ui::Color::rgb(0x00, 0x00, 0x00), ui::Color::rgb(0xFF, 0xFF, 0xFF), ui::Color::rgb(0xEF, 0x44, 0x44),
    ui::Color::rgb(0xF9, 0x73, 0x16), ui::Color::rgb(0xFA, 0xCC, 0x15), ui::Color::rgb(0x22, 0xC5, 0x5E),
    ui::Color::rgb(0x3B, 0x82, 0xF6), ui::Color::rgb(0xA8, 0x55, 0xF7),
};

// One round swatch per colour (selected while it equals `colour`, ringed in `ring`), then the
// GUI's colour picker for any other colour. `colour` holds straight (not premultiplied) RGBA, as
// the picker edits it. True when a swatch was clicked or the picker changed the colour.
bool color_row(ui::Color& colour, std::span<const ui::Color> colours, ui::Color ring);

// Two or more segments side by side, the chosen one on the accent-coloured thumb (the first while the
// value matches none). True when a click changed the value.
template <class T>
bool segmented_control(const char* id, T& value, std::span<const std::pair<T, std::string>> segments,
                       const ui::Palette& palette) {
    ImGui::PushID(id);
    std::vector<float> widths;
    {
        ui::ScopedFont bold(ui::FontFamily::Bold, 13.0F);
        for (const auto& segment : segments) widths.push_back(ImGui::CalcTextSize(segment.second.c_str()).x + 28.0F);
    }
    float total = 6.0F;
    for (const float width : widths) total += width;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(origin, ImVec2(origin.x + total, origin.y + 36.0F), ui::to_imgui(palette.control), 10.0F);
    painter->AddRect(origin, ImVec2(origin.x + total, origin.y + 36.0F), ui::to_imgui(palette.line), 10.0F, 0, 1.0F);

    std::size_t selected = 0;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].first == value) selected = i;
    const T before = value;
    bool changed = false;
    float left = origin.x + 3.0F;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ImVec2 min(left, origin.y + 3.0F);
        const ImVec2 max(left + widths[i], origin.y + 33.0F);
        if (i == selected) painter->AddRectFilled(min, max, ui::to_imgui(palette.accent), 7.0F);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("segment", ImVec2(widths[i], 30.0F)) && !(segments[i].first == value)) {
            value = segments[i].first;
            changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        {
            ui::ScopedFont bold(ui::FontFamily::Bold, 13.0F);
            const std::string& label = segments[i].second;
            const ImVec2 size = ImGui::CalcTextSize(label.c_str());
            const bool on = segments[i].first == before;
            painter->AddText(ImVec2(min.x + (widths[i] - size.x) * 0.5F, min.y + (30.0F - size.y) * 0.5F),
                             ui::to_imgui(on ? palette.on_accent : palette.text), label.c_str());
        }
        left += widths[i];
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(total, 36.0F));
    ImGui::PopID();
    return changed;
}

}  // namespace quintavel::editors
