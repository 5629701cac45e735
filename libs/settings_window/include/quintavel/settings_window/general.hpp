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
// Installing for an empty path fails and writes nothing; removing a missing action succeeds.
std::expected<void, std::string> change_quick_action(bool on, const std::filesystem::path& executable);
// The row's change: the same for the running executable, the error in `error_text` (cleared on
// success), then `services_installed` read again.
void change_quick_action(SettingsWindow& window, bool on);

// The quick action's files: "Contents/Info.plist" and "Contents/document.wflow" (property lists,
// a tab per level), and the shell command the workflow runs: exec 'EXECUTABLE' overlay "$@" with
// each ' of the path written as '\'' and the whole made safe for XML.
std::string quick_action_info_plist();
std::string quick_action_workflow(const std::filesystem::path& executable);
std::string quick_action_command(const std::filesystem::path& executable);

}  // namespace quintavel::settings_window
