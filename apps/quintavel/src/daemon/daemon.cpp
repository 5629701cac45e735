/*
 * Runs the resident process: a status item with a menu, a drag sensor, and background threads
 * around one GTK main loop. run_daemon sets these up in order and stays in the loop until Quit or
 * a signal ends it. ResidentDaemon reaches the system only through the functions in
 * DaemonServices, which system_daemon_services fills in. Sensor events pass through a channel to a
 * thread of their own, and windows are opened as separate processes, each watched by a waiter
 * thread. All these threads belong to one OwnedThreads object, which has to outlive the services
 * that refer to it.
 */
#include "daemon/daemon.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <system_error>

#include "daemon/drag_watch.hpp"
#include "daemon/update_thread.hpp"
#include "modes.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/input.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/threads.hpp"
#include "quintavel/ui/texts.hpp"
#include "windows.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

// The handlers hold a pointer to this object, so it must stay in place for as long as the item can
// call them. On failure the problem is logged and item_ is left as it was.
bool ResidentDaemon::make_status_item(const StatusItemFactory& make_item) {
    const ui::MenuLabels labels = ui::menu_labels(services_.settings().language);
    StatusItemHandlers handlers;
    handlers.clicked = [this](MenuItem item) { on_menu_event(item); };
    handlers.menu_shown = [this] { refresh_menu_labels(); };
    auto item = make_item(labels, std::move(handlers));
    if (!item) {
        services_.log_problem("menu-bar item failed: " + item.error());
        return false;
    }
    item_ = std::move(*item);
    return true;
}

void ResidentDaemon::start(const StatusItemFactory& make_item) {
    // A panel that starts after the app (the usual order at login) gets the item when it comes.
    if (!make_status_item(make_item) && services_.watch_status_host) {
        // The callback keeps its own copy of make_item, since it may run after start has returned.
        // The check of item_ prevents a second item when it is called again.
        services_.watch_status_host([this, make_item] {
            if (item_) return;
            if (make_status_item(make_item)) services_.log_line("menu-bar item: shown, a status area host appeared");
        });
    }
    services_.log_line("daemon ready: menu-bar item and drag sensor installed");
    first_run();
}

// Opens the settings window on the first start only, remembered by a marker file in the logs
// folder. Without a logs folder nothing opens; if the marker cannot be written, the window opens
// at the next start too.
void ResidentDaemon::first_run() {
    const auto logs = services_.logs_dir();
    if (!logs) return;
    const fs::path marker = *logs / WELCOMED_FILE;
    struct stat info{};
    if (::stat(marker.c_str(), &info) == 0) return;
    std::error_code ec;
    fs::create_directories(*logs, ec);
    // The temporary stream creates an empty file and closes it at once; only the file's existence
    // matters.
    std::ofstream(marker, std::ios::binary | std::ios::trunc);
    services_.start_detached({"settings"}, {});
}

void ResidentDaemon::on_menu_event(MenuItem item) {
    switch (item) {
        case MenuItem::Settings: services_.start_detached({"settings"}, {}); break;
        case MenuItem::Quit: services_.quit(); break;
    }
}

// Reads the settings again each time the menu is shown, so a language changed by the separate
// settings process appears without a restart.
void ResidentDaemon::refresh_menu_labels() {
    if (item_) item_->set_labels(ui::menu_labels(services_.settings().language));
}

// Starts the program with the fixed arguments followed by the extra ones and returns without
// waiting. A failed start is only logged, and the message names the fixed arguments alone.
void start_detached(const fs::path& exe, const std::vector<std::string>& fixed, const std::vector<std::string>& extra,
                    platform::OwnedThreads& waiters) {
    platform::Command command;
    command.program = exe;
    command.args = fixed;
    command.args.insert(command.args.end(), extra.begin(), extra.end());
    command.search_path = false;
    // The windows it opens stay when the daemon quits.
    command.dies_with_parent = false;
    auto child = platform::spawn(command);
    if (!child) {
        std::string named;
        for (const auto& arg : fixed) {
            if (!named.empty()) named += ' ';
            named += arg;
        }
        platform::log_problem("cannot start `" + named + "`: " + child.error().message());
        return;
    }
    // Shared, so that the catch branch below still has the child when the thread cannot be
    // started.
    auto owned = std::make_shared<platform::Child>(std::move(*child));
    try {
        waiters.start([owned](const std::stop_token& stop) {
            // Reaped once it has ended; when the daemon quits first, it runs on by itself.
            while (!stop.stop_requested()) {
                // Peeks instead of blocking in wait, so the loop can notice a stop request; a
                // blocking wait would hold up the daemon's exit until the window closes. A failed
                // peek also ends the polling.
                const auto ended = owned->peek_exit();
                if (!ended || *ended) {
                    (void)owned->wait();
                    return;
                }
                (void)platform::sleep_unless_stopped(CHILD_POLL_INTERVAL, stop);
            }
            owned->disown();
        });
    } catch (const std::system_error&) {
        owned->disown();  // no thread to wait for it: let it run on rather than kill it
    }
}

// Keeps a reference to the threads object inside start_detached, so the services must not be used
// after it is gone.
DaemonServices system_daemon_services(fs::path exe, platform::OwnedThreads& threads) {
    DaemonServices services;
    services.settings = [] { return read_settings_or_default(); };
    services.logs_dir = [] { return platform::logs_dir(); };
    services.log_line = [](std::string_view line) { platform::log_line(line); };
    services.log_problem = [](std::string_view text) { platform::log_problem(text); };
    services.start_detached = [exe = std::move(exe), &threads](const std::vector<std::string>& fixed,
                                                               const std::vector<std::string>& extra) {
        start_detached(exe, fixed, extra, threads);
    };
    services.quit = [] { gtk_main_quit(); };
    services.watch_status_host = watch_status_host;
    return services;
}

namespace {

// GLib calls this from the main loop, not inside the signal handler, so calling GTK is allowed
// here. The source stays installed for later signals.
gboolean quit_on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

// A thread that cannot start is logged, and the daemon runs on without it.
void start_update_thread(platform::OwnedThreads& threads) {
    try {
        threads.start([](const std::stop_token& stop) { run_update_thread(stop); });
    } catch (const std::system_error& error) {
        platform::log_problem(std::string("cannot start a daemon thread: ") + error.what());
    }
}

}  // namespace

// Returns 1 when the display or the drag sensor is unavailable, and 0 once the loop has ended.
std::uint8_t run_daemon(const fs::path& executable) {
    // Every thread of the daemon: asked to stop and joined when the app loop has ended (or the
    // start failed), before what they use goes.
    platform::OwnedThreads threads;
    start_update_thread(threads);

    // The app loop: GTK on the display; SIGTERM and SIGINT end it like Quit.
    if (!gtk_init_check(nullptr, nullptr)) {
        platform::log_problem("cannot start AppKit: cannot open the display");
        return 1;
    }
    g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    g_unix_signal_add(SIGINT, quit_on_signal, nullptr);

    auto [sender, receiver] = platform::make_channel<platform::SensorEvent>(0);
    auto monitor = platform::install_drag_sensor(std::move(sender));
    if (!monitor) {
        platform::log_problem("cannot install the drag sensor: " + monitor.error());
        std::cerr << "quintavel: cannot install the drag sensor: " << monitor.error() << "\n";
        return 1;
    }
    try {
        // The receiver sits behind a shared pointer because the lambda's captures are const, yet
        // it has to be moved out when the thread runs.
        threads.start([events = std::make_shared<platform::Receiver<platform::SensorEvent>>(std::move(receiver)),
                       services = daemon_drag_watch_services(executable)](const std::stop_token& stop) {
            watch_drag_events(std::move(*events), services, stop);
        });
    } catch (const std::system_error& error) {
        platform::log_problem(std::string("cannot start a daemon thread: ") + error.what());
    }

    ResidentDaemon daemon(system_daemon_services(executable, threads));
    daemon.start(make_desktop_status_item);
    gtk_main();
    // Joined while the daemon, the sensor and the executable path still exist; at the return, the
    // locals declared after the threads object are destroyed before it.
    threads.stop_and_join();
    return 0;
}

}  // namespace quintavel::app
