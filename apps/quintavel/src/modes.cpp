#include "modes.hpp"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <system_error>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/log.hpp"
#include "overlay/overlay_window.hpp"
#include "windows.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

std::uint8_t usage_error(std::string_view message) {
    std::cerr << "quintavel: " << message << "\n\n" << USAGE << "\n";
    return 2;
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

// True when `path` lies inside `folder`, compared component by component.
bool is_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

void close_lock(int fd) {
    if (fd >= 0) ::close(fd);
}

std::uint8_t open_settings() {
    sync_login_item();
    // A first try only asks whether a settings window runs: then that window is asked to come to
    // the front through the "settings.raise" file.
    if (auto probe = platform::try_lock("settings"); probe) {
        if (!*probe) {
            if (auto logs = platform::logs_dir()) {
                std::error_code ec;
                fs::create_directories(*logs, ec);
                std::ofstream(*logs / "settings.raise", std::ios::binary | std::ios::trunc);
            }
            return 0;
        }
        close_lock(**probe);
    }
    auto lock = platform::try_lock("settings");
    if (!lock) {
        std::cerr << "quintavel: cannot take instance lock: " << lock.error().message() << "\n";
        return 1;
    }
    if (!*lock) return 0;
    const std::uint8_t status = window_exit_status(run_settings_window());
    close_lock(**lock);
    return status;
}

std::uint8_t run_overlay(OverlayOptions options) {
    // Every path the window hands on is absolute. An argument that begins with "--" is always an
    // option, so a file named that way comes as "./--NAME" or as its absolute path.
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    if (!ec) options.files = absolute_overlay_files(options.files, folder);
    if (options.selection && !options.files.empty()) return run_selection_overlay(options);
    if (!options.files.empty() || options.standby) return window_exit_status(run_overlay_window(options));
    return run_overlay_instance(options);
}

// BARE: started without any argument, as the desktop's launcher starts the app.
std::uint8_t start_daemon(bool bare) {
    sync_login_item();
    auto lock = platform::try_lock("daemon");
    if (!lock) {
        std::cerr << "quintavel: " << lock.error().message() << "\n";
        return 1;
    }
    // A daemon already runs. Starting the app again from the launcher is the user asking for it:
    // the settings window opens (the explicit `daemon` of the login item stays quiet).
    if (!*lock) return bare ? open_settings() : 0;
    const int fd = **lock;
    auto executable = executable_path();
    if (!executable) {
        close_lock(fd);
        return 1;
    }
    const std::uint8_t status = run_daemon(*executable);
    close_lock(fd);
    return status;
}

std::string start_line(const std::vector<std::string>& args) {
    std::string line = "start v" + std::string(platform::VERSION) + " ";
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) line += ' ';
        line += args[i];
    }
    return line;
}

}  // namespace

desktop::Settings read_settings_or_default() {
    const auto path = platform::settings_path();
    if (!path) return desktop::default_settings();
    auto settings = desktop::load_settings(*path);
    return settings ? std::move(*settings) : desktop::default_settings();
}

std::uint8_t window_exit_status(const std::expected<void, std::string>& result) {
    if (result) return 0;
    platform::log_problem(result.error());
    std::cerr << "quintavel: " << result.error() << "\n";
    return 1;
}

void sync_login_item() {
    const desktop::Settings settings = read_settings_or_default();
    const auto executable = executable_path();
    if (!executable) return;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec && is_inside(*executable, temp)) return;
    if (settings.launch_at_login || desktop::launch_at_login_enabled()) {
        if (auto done = desktop::set_launch_at_login(settings.launch_at_login, *executable); !done)
            platform::log_line("autostart: " + done.error());
    }
}

std::uint8_t run_overlay_instance(const OverlayOptions& options) {
    auto lock = platform::try_lock("overlay");
    if (!lock) {
        std::cerr << "quintavel: cannot take instance lock: " << lock.error().message() << "\n";
        return 1;
    }
    if (!*lock) return 0;
    const std::uint8_t status = window_exit_status(run_overlay_window(options));
    close_lock(**lock);
    return status;
}

std::uint8_t run_app_main(std::vector<std::string> args) {
    platform::install_log_panic_hook();
    // Before the first log line, which would make the new log folder.
    platform::move_old_folders();
    platform::log_line(start_line(args));
    const bool bare = !ArgReader(args).next_arg().has_value();
    auto command = parse_app_command(std::move(args));
    if (!command) return usage_error(command.error());
    return std::visit(
        [bare](auto& mode) -> std::uint8_t {
            using Mode = std::decay_t<decltype(mode)>;
            if constexpr (std::is_same_v<Mode, Help>) {
                std::cout << USAGE << "\n" << std::flush;
                return 0;
            } else if constexpr (std::is_same_v<Mode, Version>) {
                std::cout << "quintavel " << platform::VERSION << "\n" << std::flush;
                return 0;
            } else if constexpr (std::is_same_v<Mode, Uninstall>) {
                std::cerr << "quintavel: uninstall is for Windows installs; remove the files you copied yourself\n";
                return 1;
            } else if constexpr (std::is_same_v<Mode, AiApps>) {
                return run_ai_apps(mode);
            } else if constexpr (std::is_same_v<Mode, OpenEditor>) {
                return open_editor(mode);
            } else if constexpr (std::is_same_v<Mode, OpenSettings>) {
                return open_settings();
            } else if constexpr (std::is_same_v<Mode, Overlay>) {
                return run_overlay(mode.options);
            } else {
                return start_daemon(bare);
            }
        },
        *command);
}

}  // namespace quintavel::app
