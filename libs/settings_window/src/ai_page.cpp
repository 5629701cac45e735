// The AI apps page.
#include "quintavel/settings_window/ai_page.hpp"

namespace quintavel::settings_window {

void ai_apps_page(SettingsWindow&, const ui::Palette&, UiLanguage) {}

}  // namespace quintavel::settings_window
