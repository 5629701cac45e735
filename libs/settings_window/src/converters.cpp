// The Converters card, the notices card and the window-arrangement card.
#include "quintavel/settings_window/converters.hpp"

namespace quintavel::settings_window {

void converters_card(const ui::Palette&, const std::optional<core::Converters>&, UiLanguage) {}
void notices_card(SettingsWindow&, const ui::Palette&, UiLanguage) {}
std::expected<std::filesystem::path, std::string> write_notices_file(const std::filesystem::path& folder) {
    return folder / "THIRD-PARTY-NOTICES.txt";
}
std::string_view notices_text() { return {}; }
void stage_manager_card(const ui::Palette&, UiLanguage, bool&, bool) {}
void check_stage_manager(SettingsWindow&) {}

}  // namespace quintavel::settings_window
