// The General page's first card: the UI language, starting the resident app at login and the file
// managers' menu entries "Convert with Quintavel".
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
// Writes (on) or removes (off) the file managers' menu entries "Convert with Quintavel" for the
// executable (see desktop::file_manager_entries); the error text on failure. Writing for an empty
// path fails and writes nothing; removing entries that are not there succeeds.
std::expected<void, std::string> change_quick_action(bool on, const std::filesystem::path& executable);
// The row's change: the same for the running executable, the error in `error_text` (cleared on
// success), then `services_installed` read again.
void change_quick_action(SettingsWindow& window, bool on);

// The entries' texts. The Nautilus and Caja script starts `EXECUTABLE overlay` with the selected
// files as absolute paths, taken from its arguments or else from the file manager's list of
// selected paths; Nemo's action and Dolphin's service menu hand over their path lists (%F).
std::string file_manager_script(const std::filesystem::path& executable);
std::string nemo_action(const std::filesystem::path& executable);
std::string dolphin_service_menu(const std::filesystem::path& executable);

}  // namespace quintavel::settings_window
