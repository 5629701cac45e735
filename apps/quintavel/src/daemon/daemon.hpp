// The resident daemon's own side: the status item's menu, the first-run settings window, and the
// processes of its own program that it starts and forgets. The settings, the log folder, the log,
// the starting of processes and the end of the app loop come from outside, so the start and the
// menu can be driven with a stand-in status item and without processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/status_item.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/platform/threads.hpp"

namespace quintavel::app {

// The empty marker in the log folder that says the settings window was opened once for this user.
inline constexpr std::string_view WELCOMED_FILE = ".welcomed";

// What the daemon's start and menu need from the world.
struct DaemonServices {
    // The current settings (the defaults when they cannot be read).
    std::function<desktop::Settings()> settings;
    // The log folder; none without a home folder.
    std::function<std::optional<std::filesystem::path>()> logs_dir;
    std::function<void(std::string_view)> log_line;
    std::function<void(std::string_view)> log_problem;
    // Starts the program itself with the fixed arguments followed by the extra ones; never waits.
    std::function<void(const std::vector<std::string>& fixed, const std::vector<std::string>& extra)> start_detached;
    // Ends the app loop; the daemon then ends with status 0.
    std::function<void()> quit;
    // Calls `appeared` from the app loop whenever a status area host appears on the session bus
    // (also at once when one is there); empty when there is no bus to watch.
    std::function<void(std::function<void()> appeared)> watch_status_host;
};

// The daemon inside its app loop: the status item, its menu and the first run. Lives as long as the
// loop runs and is not moved (the item's handlers point at it).
class ResidentDaemon {
public:
    explicit ResidentDaemon(DaemonServices services) : services_(std::move(services)) {}
    ResidentDaemon(const ResidentDaemon&) = delete;
    ResidentDaemon& operator=(const ResidentDaemon&) = delete;

    // The start once the loop runs: the status item (a refused item is logged as a problem and the
    // daemon goes on without it, making it again once a status area host appears), the ready
    // line, and on the first run in this log folder the marker and one settings window.
    void start(const StatusItemFactory& make_item);

    // A click on a menu item: Settings starts `settings`, Quit ends the loop.
    void on_menu_event(MenuItem item);
    // The menu is about to be shown: its texts follow the language of the current settings.
    void refresh_menu_labels();

    bool has_status_item() const { return item_ != nullptr; }

private:
    void first_run();
    // Makes and keeps the status item; false (the error logged) when it is refused.
    bool make_status_item(const StatusItemFactory& make_item);

    DaemonServices services_;
    std::unique_ptr<StatusItem> item_;
};

// The world of the running daemon for `exe`: the settings file, the shared log, processes of `exe`
// each reaped by a thread of `threads`, and the end of the GTK main loop.
DaemonServices system_daemon_services(std::filesystem::path exe, platform::OwnedThreads& threads);

// How often the thread that reaps a started program looks whether it has ended.
inline constexpr std::chrono::milliseconds CHILD_POLL_INTERVAL{250};

// Starts `exe` with `fixed` then `extra` as its arguments, its standard streams the caller's, and a
// thread of `waiters` that reaps it once it ends; when the waiters are stopped first the program
// runs on by itself. A start that fails is logged as a problem with the fixed arguments.
void start_detached(const std::filesystem::path& exe, const std::vector<std::string>& fixed,
                    const std::vector<std::string>& extra, platform::OwnedThreads& waiters);

}  // namespace quintavel::app
