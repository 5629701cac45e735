// The Editors page.
#include "quintavel/settings_window/editors_page.hpp"

namespace quintavel::settings_window {

EditorGrid editor_grid(float) { return {}; }
bool editor_matches_search(std::string_view, UiLanguage, const core::Operation&) { return false; }
std::vector<const core::Operation*> editor_group_rows(std::uint8_t, std::string_view, UiLanguage) { return {}; }
void editors_page(SettingsWindow&, const ui::Palette&, UiLanguage) {}

}  // namespace quintavel::settings_window
