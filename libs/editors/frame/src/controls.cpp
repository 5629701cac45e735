// The icon button, the chip rows and the slider grid rows of the editors.
#include "quintavel/editors/controls.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

namespace quintavel::editors {

namespace {

// Draws the small ImGui controls the editors share: count fields, icon buttons, rows of chips,
// adjustment slider rows and a colour row. Nothing is stored here between frames: the caller owns
// each value, and a change comes back through the reference, the return value or a `changed` flag
// that is raised but not cleared here. The chip rows over fixed values share one template, which
// compares every offered value with the current one. Translated texts come from the message
// catalogue, while the languages' own names are this table, in the order of the language codes.
constexpr std::array<std::string_view, desktop::UI_LANGUAGE_COUNT> LANGUAGE_NAMES = {
    "English", "Русский", "Тоҷикӣ", "Español", "Deutsch", "Français",
    "Italiano", "Português", "Türkçe", "日本語", "简体中文"};

// A selectable chip as wide as its label; true when a click made it the chosen one.
bool chip(std::string_view label, bool selected) {
    // The view need not end in a null byte, so it is measured by its two ends and copied for
    // Selectable. The size is passed on because a Selectable without a width takes all the room
    // left in the row.
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const std::string text(label);
    return ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None, size) && !selected;
}

// A current value that is not among the offered ones leaves every chip unselected and is kept
// until a click. Callers name Value outright, since a span parameter cannot be deduced from an
// array.
template <class Value>
bool chip_row(const char* id, Value& value, std::span<const Value> values, auto&& label_of) {
    bool changed = false;
    ImGui::PushID(id);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (chip(label_of(values[i]), value == values[i])) {
            value = values[i];
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    return changed;
}

}  // namespace

// Gives a number only in a frame that changed it. ImGui edits the local copy, so the caller has to
// store the result or the field falls back in the next frame. At a speed of 0.25, four points of
// dragging make one step. `low` must not be above `high`, as std::clamp requires.
std::optional<std::uint32_t> count_field(const char* id, std::uint32_t value, std::uint32_t low, std::uint32_t high,
                                         float width, const char* format) {
    ImGui::SetNextItemWidth(width);
    if (!ImGui::DragScalar(id, ImGuiDataType_U32, &value, 0.25F, &low, &high, format, ImGuiSliderFlags_AlwaysClamp))
        return std::nullopt;
    return std::clamp(value, low, high);
}

// Repeats the width sum of icon_button so that a row can reserve the room before it draws; font
// size, padding and the 40-point minimum must stay the same in both.
float icon_button_width(ui::Icon icon) {
    const std::string glyph(ui::icon_text(icon));
    const ui::ScopedFont font(ui::FontFamily::Icons, 18.0F);
    return std::max(40.0F, ImGui::CalcTextSize(glyph.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
}

ui::Response icon_button(ui::Icon icon, std::string_view hover_text, bool selected, const ui::Palette& palette) {
    const std::string glyph(ui::icon_text(icon));
    // Counts the pushed colours, one for a plain button and four for a selected one, so that the
    // pop below matches.
    int colours = 0;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(selected ? palette.on_accent : palette.text));
    ++colours;
    if (selected) {
        const ImVec4 accent = ui::to_imgui_vec(palette.accent);
        ImGui::PushStyleColor(ImGuiCol_Button, accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, accent);
        colours += 3;
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0F, ImGui::GetStyle().FrameBorderSize));
    }
    ui::Response response;
    {
        ui::ScopedFont font(ui::FontFamily::Icons, 18.0F);
        const ImVec2 glyph_size = ImGui::CalcTextSize(glyph.c_str());
        const ImVec2 padding = ImGui::GetStyle().FramePadding;
        // With 4 points of padding a glyph 18 wide needs 26 and gets the minimum of 40, while one
        // 36 wide gets 44.
        const ImVec2 size(std::max(40.0F, glyph_size.x + 2 * padding.x), std::max(36.0F, glyph_size.y + 2 * padding.y));
        // The icon is the button's ID, so two buttons with the same icon need different IDs pushed
        // around them, as the rows here do.
        ImGui::PushID(static_cast<int>(icon));
        response.clicked = ImGui::Button(glyph.c_str(), size);
        ImGui::PopID();
    }
    if (selected) ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    // False for a disabled button, unlike the tooltip check below, which lets a greyed button
    // still say what it does.
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !hover_text.empty()) {
        const std::string tip(hover_text);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    return response;
}

std::string_view keep_size_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::SizeChipKeepOriginal));
}
std::string_view half_size_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::SizeChipHalf));
}
std::string_view system_language_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::LanguageChipSystemDefault));
}
std::string_view reset_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::EditorReset));
}
std::string_view language_name(UiLanguage language) {
    return LANGUAGE_NAMES.at(static_cast<std::size_t>(language));
}

std::string size_chip_label(std::uint32_t width) { return std::to_string(width) + " px"; }

std::string video_size_label(UiLanguage language, std::uint32_t height) {
    if (height == 0) return std::string(keep_size_text(language));
    return std::to_string(height) + "p";
}

// 0 and 1 are codes, not pixel counts: 0 keeps the size, 1 halves it, and 1080 reads "1080 px".
std::string image_size_label(UiLanguage language, std::uint32_t size) {
    if (size == 0) return std::string(keep_size_text(language));
    if (size == 1) return std::string(half_size_text(language));
    return std::to_string(size) + " px";
}

std::string_view language_chip_label(UiLanguage language, std::uint8_t value) {
    // The choice is one above the table's index: 1 is the first name, "English", and 11 the last.
    // 0 and values past the table read as the system default.
    if (value == 0 || value > desktop::UI_LANGUAGE_COUNT) return system_language_text(language);
    return LANGUAGE_NAMES.at(value - 1U);
}

void size_chips(std::uint32_t& width, bool& changed) {
    if (chip_row<std::uint32_t>("size-chips", width, SIZE_CHIP_VALUES, size_chip_label)) changed = true;
}

void video_size_chips(std::uint32_t& height, UiLanguage language) {
    chip_row<std::uint32_t>("video-size-chips", height, VIDEO_SIZE_VALUES,
                            [&](std::uint32_t value) { return video_size_label(language, value); });
}

void image_size_chips(std::uint32_t& size, UiLanguage language) {
    chip_row<std::uint32_t>("image-size-chips", size, IMAGE_SIZE_VALUES,
                            [&](std::uint32_t value) { return image_size_label(language, value); });
}

void language_chips(std::uint8_t& choice, UiLanguage language) {
    // 0 for the system default, then one value per entry of LANGUAGE_NAMES; a new language has to
    // be added here too.
    static constexpr std::array<std::uint8_t, 12> VALUES = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    chip_row<std::uint8_t>("language-chips", choice, VALUES,
                           [&](std::uint8_t value) { return language_chip_label(language, value); });
}

void file_chips(std::span<const std::string> labels, std::size_t& current) {
    ImGui::PushID("file-chips");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        // The choice is kept by position, so two files with the same label stay apart.
        if (chip(labels[i], current == i)) current = i;
        ImGui::PopID();
    }
    ImGui::PopID();
}

float adjustment_step(float max) { return max <= 3.0F ? 0.05F : 1.0F; }

// The sign is part of the text: 0.25 with a maximum of 1 gives "+0.25", 12 with a maximum of 100
// gives "+12", and the unit follows without a blank.
std::string adjustment_value_text(float value, float max, std::string_view unit) {
    const bool fine = max <= 3.0F;
    // A value that rounds to zero shows as plus zero, never as "-0".
    const double shown = (fine ? std::round(value * 100.0F) : std::round(value)) == 0.0F ? 0.0 : value;
    // Even the largest float fits: a sign, 39 digits and two decimals take 42 characters and the
    // closing null.
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, fine ? "%+.2f" : "%+.0f", shown);
    std::string text(buffer, static_cast<std::size_t>(std::max(length, 0)));
    text += unit;
    return text;
}

// Fills one row of a table the caller has already begun, in four columns: label, slider, value and
// reset button.
void adjustment_row(float& value, std::string_view unit, float min, float max, ui::MessageId label, bool& changed,
                    UiLanguage language, const ui::Palette& palette) {
    ImGui::PushID(static_cast<int>(label));
    ImGui::TableNextRow();

    ImGui::TableNextColumn();
    {
        const std::string_view text = ui::mac_key_names(ui::catalogue_message(language, label));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float line = ImGui::GetTextLineHeight();
        ImGui::Dummy(ImVec2(112.0F, 20.0F));
        const ImVec2 end = ImGui::GetItemRectMax();
        // Drawn by hand over the 112 by 20 placeholder, so a long translation ends in an ellipsis
        // instead of widening the column.
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + (20.0F - line) * 0.5F),
                                  ImVec2(end.x, end.y), end.x, text.data(), text.data() + text.size(),
                                  nullptr);
    }

    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##value", &value, min, max, "")) {
        const float step = adjustment_step(max);
        // Snaps to the step: 0.37 at a step of 0.05 is 7.4 steps, rounded to 7, which is 0.35. The
        // clamp comes last because rounding can pass a limit that is not a multiple of the step.
        value = std::clamp(std::round(value / step) * step, min, max);
        changed = true;
    }

    ImGui::TableNextColumn();
    {
        const std::string text = adjustment_value_text(value, max, unit);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopStyleColor();
    }

    ImGui::TableNextColumn();
    if (icon_button(ui::Icon::Undo, reset_text(language), false, palette).clicked) {
        // Zero is the neutral value and is written without a clamp, so the slider's range has to
        // include it.
        value = 0.0F;
        changed = true;
    }
    ImGui::PopID();
}

namespace {

ImVec4 straight_vec(ui::Color colour) {
    return ImVec4(colour.r / 255.0F, colour.g / 255.0F, colour.b / 255.0F, colour.a / 255.0F);
}

// Rounds to the nearest byte, so 0.5 becomes 128, and undoes straight_vec exactly for every byte
// value.
std::uint8_t channel_byte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
}

}  // namespace

bool color_row(ui::Color& colour, std::span<const ui::Color> colours, ui::Color ring) {
    bool changed = false;
    ImGui::PushID("colours");
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (i > 0) ImGui::SameLine(0.0F, 2.0F);
        ImGui::PushID(static_cast<int>(i));
        // A click on the colour already in use is not reported as a change.
        if (ui::color_swatch(colours[i], colours[i] == colour, ring).clicked && colours[i] != colour) {
            colour = colours[i];
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    // The picker's button sits centred on the swatches' 36-point row.
    const float frame = ImGui::GetFrameHeight();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0F, (36.0F - frame) * 0.5F));
    const ImVec4 before = straight_vec(colour);
    float picked[4] = {before.x, before.y, before.z, before.w};
    if (ImGui::ColorEdit4("##picker", picked,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                              ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf)) {
        const ui::Color next{channel_byte(picked[0]), channel_byte(picked[1]), channel_byte(picked[2]),
                             channel_byte(picked[3])};
        // Picker moves too small to alter a byte end up equal here and are not reported.
        if (next != colour) {
            colour = next;
            changed = true;
        }
    }
    ImGui::PopID();
    return changed;
}

}  // namespace quintavel::editors
