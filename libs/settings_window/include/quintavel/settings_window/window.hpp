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
#include <thread>
#include <utility>
#include <vector>

#include "quintavel/desktop/ai_apps.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/settings_window/updates.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/wheel.hpp"

namespace quintavel::platform {
class WindowFrame;
}

namespace quintavel::settings_window {

using desktop::UiLanguage;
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

// What the AI apps page does to the computer (the AI apps' configurations, the skills, the command
// link, the marker of the one-time question); each is replaced in the tests. An empty function
// means the service is not available (no folders, no command, nothing connected or installed).
struct AiEnvironment {
    using Dirs = desktop::AiConfigDirs;
    using Command = desktop::McpCommand;
    using Paths = std::expected<std::vector<std::filesystem::path>, std::string>;
    std::function<std::optional<Dirs>()> dirs;
    std::function<std::expected<Command, desktop::McpCommandProblem>()> find_command;
    std::function<bool(desktop::AiApp, const Dirs&, const Command&)> app_is_installed;
    std::function<bool(desktop::AiApp, const Dirs&, const Command&)> is_connected;
    std::function<std::expected<desktop::ConnectOutcome, std::string>(desktop::AiApp, const Dirs&, const Command&)>
        connect_app;
    std::function<Paths(desktop::AiApp, const Dirs&, const Command&)> remove_from_app;
    std::function<Paths(const Dirs&)> install_skills;
    std::function<std::expected<void, std::string>(const Dirs&)> remove_skills;
    std::function<bool(const Dirs&)> skills_installed;
    // Where the command link lives, and making it point to the target.
    std::filesystem::path cli_link_path;
    std::function<std::expected<void, std::string>(const std::filesystem::path& target)> install_cli_link;
    // The marker file of the answered question; none without a log folder.
    std::function<std::optional<std::filesystem::path>()> asked_marker_path;
    std::function<void(const std::filesystem::path& marker)> write_asked_marker;
    // One line of the log.
    std::function<void(std::string_view line)> log;
};
// The AI apps services of this computer.
AiEnvironment system_ai_environment();

// What the window does to the computer beyond drawing: each is replaced in the tests.
struct SettingsServices {
    // Hands a link or a path to the desktop's opener; why nothing opened, in words, when it failed.
    std::function<std::expected<void, std::string>(std::string_view target)> open_external;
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
    std::function<tools::Converters()> detect_converters;
    // The AI apps page.
    AiEnvironment ai;
};
// The services of this computer.
SettingsServices system_services();
// Whether the window hands TARGET to the desktop's opener: web pages, mail links, the install
// links of Cursor, VS Code and LM Studio, and existing files by their absolute path.
bool openable(std::string_view target);

// The state of the AI apps page.
struct AiPageState {
    // A notice of the page: text, success flag and target (an app row 0 to 9, 10 the page, 11 the
    // skills card, 12 the command-link card). One at a time for the whole page.
    struct Notice {
        std::string text;
        bool success = false;
        std::uint8_t target = 10;
    };
    struct AppStatus {
        bool connected = false;
        bool found = false;
    };
    // Per app in list order; none until the page computes them (again after every action).
    std::optional<std::array<AppStatus, desktop::AI_APPS.size()>> statuses;
    // The app whose "By hand" section is open; 255 for none.
    std::uint8_t expanded = 255;
    std::optional<Notice> notice;
    // The one-time question: while pending 1 (connect ticked) or 0 (not ticked); 2 when answered
    // or not to be asked.
    std::uint8_t question = 2;
    // The question's "Install skills" box.
    bool skills_choice = true;
    // The row action picked in this frame: the app and the action (255 for none).
    std::pair<std::uint8_t, std::uint8_t> clicked{0, 255};
    // The result of a connection made by hand (the snapshot state "by-hand" fills it in).
    std::optional<std::string> by_hand_result;
};

struct ReportData;

// The state of the settings window, owned by its UI thread.
struct SettingsWindow {
    SettingsServices services;

    desktop::Settings edited;                   // every page writes straight into it
    desktop::Settings saved;                    // as last loaded or written
    std::optional<desktop::Settings> rejected;  // the copy whose last save failed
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
    desktop::Theme palette_theme = desktop::Theme::System;
    std::string palette_accent;
    bool palette_focused = false;
    bool look_applied = false;

    bool help_panel_open = false;
    // The sector shapes of the help's wheel illustration.
    ui::WheelCache help_wheel;
    // The problem report the help shows: made the first time it is drawn, kept until the help
    // button is pressed again.
    std::shared_ptr<const ReportData> report;
    bool first_run = false;
    bool scroll_to_end = false;
    bool open_language_list = false;  // opens the General page's language list once (snapshots)
    std::optional<ui::SnapshotRequest> snapshot;
    SteadyTime started{};

    // General page: whether the file manager's quick action is installed.
    bool services_installed = false;
    // Updates section.
    UpdateState update;
    // Converters page: the discovery thread's result arrives here; none once it arrived.
    std::optional<platform::Receiver<tools::Converters>> converter_probe;
    std::optional<tools::Converters> converters;
    // Wheel page: 0 Stage Manager off, 1 on, 2 not read yet.
    std::uint8_t stage_manager = 2;
    // Editors page: the filter chip (an `EditorGroup`, none for "All") and the search text.
    std::optional<std::uint8_t> editor_group;
    std::string editor_search;
    // AI apps page.
    AiPageState ai_page;
    // The converter discovery thread; last, so that the window waits for it before anything
    // else of it goes.
    std::jthread converter_thread;
};

// True when every field is equal (texts by content, `wheel_scale` as a float).
bool settings_equal(const desktop::Settings& a, const desktop::Settings& b);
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

// Hands TARGET to the window's opener; when nothing opened, `error_text` (shown at the top of
// every page) says so and why.
void open_or_say_why(SettingsWindow& window, std::string_view target);

}  // namespace quintavel::settings_window
