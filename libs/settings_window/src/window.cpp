// The settings window's state, frame and automatic saving.
#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

std::string_view page_title(SettingsPage, UiLanguage) { return {}; }
std::optional<SettingsPage> snapshot_page(std::string_view) { return std::nullopt; }
SettingsServices system_services() { return {}; }
bool settings_equal(const core::Settings& a, const core::Settings& b) { return a == b; }
bool has_unsaved_changes(const SettingsWindow&) { return false; }
void save_window_settings(SettingsWindow&, SteadyTime) {}
std::optional<std::chrono::milliseconds> autosave(SettingsWindow&, SteadyTime, bool) { return std::nullopt; }
SettingsWindow create_settings_window(SettingsServices services) {
    SettingsWindow window;
    window.services = std::move(services);
    return window;
}
void update_settings_window(SettingsWindow&, platform::WindowFrame&) {}
void on_exit(SettingsWindow&) {}
std::array<float, 4> clear_color(const SettingsWindow&) { return {0, 0, 0, 1}; }
std::expected<void, std::string> run_settings_window() {
    return std::unexpected("the settings window is not available yet");
}

}  // namespace quintavel::settings_window
