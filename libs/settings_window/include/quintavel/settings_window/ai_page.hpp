// The AI apps page.
#pragma once

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

void ai_apps_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);

}  // namespace quintavel::settings_window
