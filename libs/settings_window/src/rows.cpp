// The small controls of the setting rows.
#include "quintavel/settings_window/rows.hpp"

namespace quintavel::settings_window {

ui::Response toggle_switch(bool&, const ui::Palette&, bool) { return {}; }
void setting_row_label(const ui::Palette&, std::string_view) {}
void reset_row_separators() {}
void row_separator(ui::Color) {}
void check_label(std::string_view, float, ui::Color) {}
bool radio_row(const ui::Palette&, std::string_view, bool) { return false; }
TextRect paint_centered_text(ImDrawList*, std::string_view, ui::FontFamily, float, ui::Color, ImVec2 centre) {
    return {centre, centre};
}
void setting_row(const ui::Palette&, std::string_view, float, const std::function<void()>& control) { control(); }

}  // namespace quintavel::settings_window
