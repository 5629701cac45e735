// Small controls the settings pages and the editors share: the on/off switch, the label of a
// setting row, the line between rows, a check-marked label, a radio row and centred text.
#pragma once

#include <functional>
#include <string_view>

#include <imgui.h>

#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

// The on/off switch of the windows.
using ui::toggle_switch;
// The left-hand label of a setting row: 14 points in the text colour, wrapping.
void setting_row_label(const ui::Palette& palette, std::string_view text);
// Starts a card's rows: the next `row_separator` draws nothing.
void reset_row_separators();
// A 1-point line across the available width, except for the first call after the card began.
void row_separator(ui::Color color);
// The check mark in a square as large as the size, then the text, both in the colour.
void check_label(std::string_view text, float size, ui::Color color);
// One choice of a radio group filling the available width; true when it was clicked while not
// chosen.
bool radio_row(const ui::Palette& palette, std::string_view label, bool chosen);
// Lays the text out on one line and paints it centred on the point (nothing for an empty text);
// its rectangle in every case.
struct TextRect {
    ImVec2 min;
    ImVec2 max;
};
TextRect paint_centered_text(ImDrawList* painter, std::string_view text, ui::FontFamily family, float size,
                           ui::Color color, ImVec2 centre);

// Vertical space of the given points in the current layout (the toolkit's item spacing included).
void add_space(float points);

// A row of the card's full width, at least 46 points high, laid out from the right: the control
// (drawn by `control`, `control_width` points wide) at the right end, 12 points, the label in the
// remaining width; the control's and label's vertical centre is the row's.
void setting_row(const ui::Palette& palette, std::string_view label, float control_width,
                 const std::function<void()>& control);

}  // namespace quintavel::settings_window
