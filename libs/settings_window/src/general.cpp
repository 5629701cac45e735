// The General page's card: language, login item and the file manager's quick action.
#include "quintavel/settings_window/general.hpp"

namespace quintavel::settings_window {

void general_card(SettingsWindow&, const ui::Palette&, UiLanguage) {}
void apply_launch_at_login(SettingsWindow&) {}
std::expected<void, std::string> change_quick_action(bool, const std::filesystem::path&) { return {}; }

}  // namespace quintavel::settings_window
