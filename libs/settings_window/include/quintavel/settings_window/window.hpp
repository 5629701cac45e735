// The settings window: its pages, its state, the frame around the pages and the automatic saving
// of the settings it edits. One window per process (the app's `settings` mode).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/settings_window/updates.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"

namespace quintavel::platform {
class WindowFrame;
}

namespace quintavel::settings_window {

using core::UiLanguage;
using SteadyTime = std::chrono::steady_clock::time_point;

// The pages in their fixed order; the numbers are also what QUINTAVEL_SNAPSHOT_PAGE names (5 names
// no page).
enum class SettingsPage : std::uint8_t {
    General = 0,
    Editors = 1,
    Wheel = 2,
    Appearance = 3,
    Saving = 4,
    Converters = 6,
    Help = 7,
    AiApps = 8,
};
inline constexpr std::array<SettingsPage, 8> SETTINGS_PAGES = {
    SettingsPage::General, SettingsPage::Editors,    SettingsPage::Wheel, SettingsPage::Appearance,
    SettingsPage::Saving,  SettingsPage::Converters, SettingsPage::Help,  SettingsPage::AiApps};

// The page's title in the language (through `mac_key_names`).
std::string_view page_title(SettingsPage page, UiLanguage language);
// The page named by a QUINTAVEL_SNAPSHOT_PAGE value (digits with an optional leading "+", taken
// mod 9); none for a number that names no page or any other text.
std::optional<SettingsPage> snapshot_page(std::string_view text);

// The inner width of the window: the value of QUINTAVEL_SNAPSHOT_WIDTH when it is a decimal
// number above zero, else 800.
float window_width_from(const char* snapshot_width);

// What the window does to the computer beyond drawing: each is replaced in the tests.
struct SettingsServices {
    // Hands a link or a path to the desktop's opener; a failure is ignored.
    std::function<void(std::string_view target)> open_external;
    // Starts the program with the arguments without waiting for it; false when it cannot start.
    std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& args)> start_process;
    // The running executable; none when it cannot be found.
    std::function<std::optional<std::filesystem::path>()> executable;
    // The folder picker (blocks until it closes); none when cancelled or not available.
    std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>& start)>
        pick_folder;
    // The login item.
    std::function<std::expected<void, std::string>(bool enable, const std::filesystem::path& executable)>
        set_launch_at_login;
    std::function<bool()> launch_at_login_enabled;
    // The standard output of the Stage Manager query; none when it cannot run.
    std::function<std::optional<std::string>()> stage_manager_output;
    // Puts the text on the clipboard.
    std::function<void(std::string_view text)> copy_to_clipboard;
    // Shows a path in the file manager; a failure is ignored.
    std::function<void(const std::filesystem::path& path)> reveal;
    // The updater of the Updates section.
    Updater updater;
    // Finds the converters (runs on the discovery thread the window starts when it opens).
    std::function<core::Converters()> detect_converters;
};
// The services of this computer.
SettingsServices system_services();

// The state of the AI apps page (filled in by the AI apps work; kept apart so the page can grow).
struct AiPageState {
    // A notice of the page: text, success flag and target (an app row 0 to 9, 10 the page, 11 the
    // skills card, 12 the command-link card).
    struct Notice {
        std::string text;
        bool success = false;
        std::uint8_t target = 10;
    };
    std::optional<Notice> notice;
    // The one-time question whether to connect the AI apps is pending.
    bool first_run = false;
    // The result of a connection made by hand (the snapshot state "by-hand" fills it in).
    std::optional<std::string> by_hand_result;
};

// The state of the settings window, owned by its UI thread.
struct SettingsWindow {
    SettingsServices services;

    core::Settings edited;                   // every page writes straight into it
    core::Settings saved;                    // as last loaded or written
    std::optional<core::Settings> rejected;  // the copy whose last save failed
    std::optional<std::filesystem::path> settings_path;
    std::optional<std::string> load_error;  // while set nothing is ever saved
    std::optional<std::string> save_error;  // the last failed save
    // The last failure of an action of the General page or the Converters page (shown as a notice
    // at the top of every page, cleared by the next successful save or action).
    std::optional<std::string> error_text;
    std::optional<SteadyTime> saved_at;
    std::optional<SteadyTime> change_seen_at;

    SettingsPage page = SettingsPage::General;

    // The palette cache.
    ui::Palette palette;
    core::Theme palette_theme = core::Theme::System;
    std::string palette_accent;
    bool palette_focused = false;
    bool look_applied = false;

    bool help_panel_open = false;
    bool first_run = false;
    bool scroll_to_end = false;
    std::optional<ui::SnapshotRequest> snapshot;
    SteadyTime started{};

    // General page: whether the file manager's quick action is installed.
    bool services_installed = false;
    // Updates section.
    UpdateState update;
    // Converters page: the discovery thread's result arrives here; none once it arrived.
    std::optional<core::Receiver<core::Converters>> converter_probe;
    std::optional<core::Converters> converters;
    // Wheel page: 0 Stage Manager off, 1 on, 2 not read yet.
    std::uint8_t stage_manager = 2;
    // Editors page: the filter chip (an `EditorGroup`, none for "All") and the search text.
    std::optional<std::uint8_t> editor_group;
    std::string editor_search;
    // AI apps page.
    AiPageState ai_page;
};

// True when every field is equal (texts by content, `wheel_scale` as a float).
bool settings_equal(const core::Settings& a, const core::Settings& b);
// False while a load error is set or nothing changed; a copy whose save failed is not tried again
// until it changes.
bool has_unsaved_changes(const SettingsWindow& window);
// Validates and writes the edited settings (temporary file, flush, rename, folder flushed); on
// success `saved` becomes a copy, `rejected` and `save_error` are cleared and `saved_at` set; on
// failure `save_error` is set, `rejected` becomes a copy and a problem line is logged. Clears
// `change_seen_at` either way; does nothing while `load_error` is set.
void save_window_settings(SettingsWindow& window, SteadyTime now);
// The automatic saving of one frame: at once when `closing`, otherwise 0.3 s after the first
// noticed change. Returns the delay after which the window should look again, if any.
std::optional<std::chrono::milliseconds> autosave(SettingsWindow& window, SteadyTime now, bool closing);

// The window's state as it opens: settings loaded (a load error noted and logged), the Updates
// section's first state, the snapshot states, the start page, the converter discovery started.
SettingsWindow create_settings_window(SettingsServices services);
// Deletes the file `settings.raise` in the log folder, which a second start leaves there; true
// when there was one (the window then comes to the front).
bool take_raise_request();
// One frame of the window (inside the GUI frame).
void update_settings_window(SettingsWindow& window, platform::WindowFrame& frame);
// When the window closes: saves unsaved changes.
void on_exit(SettingsWindow& window);
// The colour the window is cleared to (the palette's window colour, fractions of 255).
std::array<float, 4> clear_color(const SettingsWindow& window);

// Opens the window and runs it until it closes; the shell's error when it cannot be created.
std::expected<void, std::string> run_settings_window();

}  // namespace quintavel::settings_window
