// The help content and the help panel.
#include "quintavel/settings_window/help.hpp"

namespace quintavel::settings_window {

void help_content(SettingsWindow&, const ui::Palette&, UiLanguage) {}
bool help_panel_content(SettingsWindow&, const ui::Palette&, UiLanguage, ImVec2) { return false; }
float help_panel_width(float panel_width) { return panel_width - 48; }

}  // namespace quintavel::settings_window
