#include "daemon/update_thread.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include "modes.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/platform/whole_file.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

// The file's text without surrounding white space; none when it cannot be read.
std::optional<std::string> read_trimmed(const fs::path& path) {
    auto text = platform::detail::whole_file(path);
    if (!text) return std::nullopt;
    return std::string(platform::trim_unicode(*text));
}

// Whether the file can be written, without changing what it holds (a missing one is made empty).
bool can_write(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Replaces the file's text as a whole: written beside it, then renamed over it.
bool replace_text(const fs::path& path, std::string_view text) {
    fs::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

}  // namespace

std::string_view download_failure_name(const desktop::DownloadFailure& failure) {
    return failure.checksum_mismatch ? "BadFile" : "Unreachable";
}

void notice_update_available(UpdateWorld& world, desktop::LanguageChoice language, std::string_view version) {
    auto dir = world.logs_dir();
    if (!dir) return;
    const fs::path seen = *dir / std::string(SEEN_FILE);
    if (auto told = read_trimmed(seen); told && *told == version) return;
    // A version that could not be recorded would be announced again every pass.
    if (!can_write(seen)) return;
    world.notify(ui::update_notices(language, version).available, [seen, version = std::string(version)](bool shown) {
        if (shown) (void)replace_text(seen, version);
    });
}

UpdateThread::UpdateThread(UpdateWorld& world, std::string running_version)
    : world_(world), running_version_(std::move(running_version)) {}

void UpdateThread::start() {
    world_.clear_download();
    auto dir = world_.logs_dir();
    if (!dir) return;
    const fs::path installing = *dir / std::string(INSTALLING_FILE);
    auto version = read_trimmed(installing);
    if (!version) return;
    std::error_code ec;
    fs::remove(installing, ec);
    // Any other version means the install did not bring this one: nothing to tell.
    if (*version != running_version_) return;
    world_.notify(ui::update_notices(world_.settings().language, running_version_).updated, {});
}

std::chrono::seconds UpdateThread::pass() {
    const desktop::Settings settings = world_.settings();
    if (!settings.check_updates) return UPDATE_PASS_INTERVAL;
    // A release found by the check is kept by the updater and read back just below.
    if (world_.check_due()) world_.check();
    const auto release = world_.pending();
    if (!release) return UPDATE_PASS_INTERVAL;
    const std::string& version = release->version;

    const bool install_due =
        settings.auto_install_updates && last_attempted_ != version && world_.app_folder_writable();
    if (install_due) {
        // Never replace the app under a wheel job, an editor, the settings window or an overlay.
        if (world_.anything_busy()) return UPDATE_BUSY_RETRY;
        last_attempted_ = version;
        std::string message;
        auto download = world_.download(*release);
        if (!download) {
            message = download_failure_name(download.error());
        } else {
            world_.note_installing(version);
            auto installed = world_.install(*download);
            // The new version is in place and the relaunch ends this process.
            if (installed) return UPDATE_PASS_INTERVAL;
            message = installed.error();
        }
        world_.log("update: " + message);
    }
    notice_update_available(world_, settings.language, version);
    return UPDATE_PASS_INTERVAL;
}

void UpdateThread::run(const std::stop_token& stop) {
    try {
        start();
    } catch (const std::exception& e) {
        world_.log(std::string("problem: update: ") + e.what());
    }
    while (!stop.stop_requested()) {
        std::chrono::seconds wait = UPDATE_PASS_INTERVAL;
        try {
            wait = pass();
        } catch (const std::exception& e) {
            world_.log(std::string("problem: update: ") + e.what());
        }
        world_.sleep(wait, stop);
    }
}

// --- the running daemon's world ----------------------------------------------------------------

desktop::Settings SystemUpdateWorld::settings() { return read_settings_or_default(); }
std::optional<fs::path> SystemUpdateWorld::logs_dir() { return platform::logs_dir(); }
void SystemUpdateWorld::log(std::string_view line) { platform::log_line(line); }
void SystemUpdateWorld::sleep(std::chrono::seconds duration, const std::stop_token& stop) {
    (void)platform::sleep_unless_stopped(duration, stop);
}
void SystemUpdateWorld::clear_download() { desktop::clear_update_download(); }
bool SystemUpdateWorld::check_due() { return desktop::update_check_due(); }
void SystemUpdateWorld::check() { (void)desktop::check_for_update(); }
std::optional<desktop::Release> SystemUpdateWorld::pending() { return desktop::pending_update(); }
bool SystemUpdateWorld::app_folder_writable() { return desktop::app_folder_writable(); }
bool SystemUpdateWorld::anything_busy() { return platform::anything_busy(); }

std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> SystemUpdateWorld::download(
    const desktop::Release& release) {
    return desktop::download_update(release);
}

void SystemUpdateWorld::note_installing(std::string_view version) { desktop::note_installing(version); }

std::expected<void, std::string> SystemUpdateWorld::install(const desktop::DownloadedUpdate& update) {
    desktop::InstallOptions options;
    options.bundle = desktop::app_bundle_path().value_or(fs::path());
    return desktop::install_update(update.file, update.sha256, options);
}

void SystemUpdateWorld::notify(std::string text, std::function<void(bool shown)> done) {
    // The notification command is waited for on a thread of its own, never by the update thread;
    // the world waits for it when it goes.
    try {
        notices_.start([text = std::move(text), done](const std::stop_token&) noexcept {
            try {
                const bool shown = desktop::notify(text);
                if (done) done(shown);
            } catch (...) {
                // Not recorded as shown, so it comes again at a later pass.
            }
        });
    } catch (const std::system_error&) {
        if (done) done(false);
    }
}

void run_update_thread(const std::stop_token& stop) {
    SystemUpdateWorld world;
    UpdateThread(world, std::string(platform::VERSION)).run(stop);
}

}  // namespace quintavel::app
