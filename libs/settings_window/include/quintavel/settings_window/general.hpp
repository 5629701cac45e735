// The General page's first card: the UI language, starting the resident app at login and the file
// manager's quick action "Convert with Quintavel".
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

void general_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// Applies `launch_at_login` to the system; on failure `error_text` is set and the switch shows
// what the system reports.
void apply_launch_at_login(SettingsWindow& window);
// Installs (on) or removes (off) the quick action for the executable; the error text on failure.
std::expected<void, std::string> change_quick_action(bool on, const std::filesystem::path& executable);

}  // namespace quintavel::settings_window
