// The daemon's update thread: when to look for a newer release, when to install it by itself and
// when to tell the user about it. The work itself (manifest, download, install, relaunch) belongs
// to the updater; everything the thread asks of the world goes through `UpdateWorld`, so a pass
// can be run on its own with a stand-in world.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/update.hpp"
#include "quintavel/platform/threads.hpp"

namespace quintavel::app {

// Time between passes, and between passes while an automatic install waits for busy work.
inline constexpr std::chrono::seconds UPDATE_PASS_INTERVAL{3600};
inline constexpr std::chrono::seconds UPDATE_BUSY_RETRY{60};

// State files in the log folder: the version being installed (written by the updater before an
// install, read and deleted by the relaunched daemon) and the version last announced as available.
inline constexpr std::string_view INSTALLING_FILE = ".update.installing";
inline constexpr std::string_view SEEN_FILE = ".update.seen";

// Everything the update thread reads, changes or waits for.
class UpdateWorld {
public:
    virtual ~UpdateWorld() = default;

    virtual desktop::Settings settings() = 0;
    // The log folder; none without a home folder.
    virtual std::optional<std::filesystem::path> logs_dir() = 0;
    virtual void log(std::string_view line) = 0;
    // Waits the time, or less when a stop is asked through `stop`.
    virtual void sleep(std::chrono::seconds duration, const std::stop_token& stop) = 0;

    virtual void clear_download() = 0;
    virtual bool check_due() = 0;
    virtual void check() = 0;
    virtual std::optional<desktop::Release> pending() = 0;
    virtual bool app_folder_writable() = 0;
    virtual bool anything_busy() = 0;
    virtual std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> download(const desktop::Release& release) = 0;
    virtual void note_installing(std::string_view version) = 0;
    virtual std::expected<void, std::string> install(const desktop::DownloadedUpdate& update) = 0;

    // Shows a notification without making the caller wait for it; `done` runs once the
    // notification was handed over (true) or could not be shown (false).
    virtual void notify(std::string text, std::function<void(bool shown)> done) = 0;
};

// The world of the running daemon: the updater, the busy scan, the desktop notification (each on
// a short-lived thread of its own, joined at the latest when the world goes), the shared log and
// real sleeps that a stop ends.
class SystemUpdateWorld final : public UpdateWorld {
public:
    desktop::Settings settings() override;
    std::optional<std::filesystem::path> logs_dir() override;
    void log(std::string_view line) override;
    void sleep(std::chrono::seconds duration, const std::stop_token& stop) override;
    void clear_download() override;
    bool check_due() override;
    void check() override;
    std::optional<desktop::Release> pending() override;
    bool app_folder_writable() override;
    bool anything_busy() override;
    std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> download(const desktop::Release& release) override;
    void note_installing(std::string_view version) override;
    std::expected<void, std::string> install(const desktop::DownloadedUpdate& update) override;
    void notify(std::string text, std::function<void(bool shown)> done) override;

private:
    platform::OwnedThreads notices_;
};

// The name of a download failure as the log gives it: "BadFile" or "Unreachable".
std::string_view download_failure_name(const desktop::DownloadFailure& failure);

// Shows that `version` is available, once per version: nothing when the log folder is missing or
// its ".update.seen" already names the version, or when that file cannot be written; the version
// is written to it after the notification was shown, so a notification that failed comes again.
void notice_update_available(UpdateWorld& world, desktop::LanguageChoice language, std::string_view version);

class UpdateThread {
public:
    explicit UpdateThread(UpdateWorld& world, std::string running_version);

    // Once at the start: clears an old download and, after an install that brought the running
    // version, says that the app was updated.
    void start();
    // One pass; how long to wait before the next.
    std::chrono::seconds pass();
    // `start`, then passes until a stop is asked through `stop` (looked at between passes and
    // ending the sleep between them).
    void run(const std::stop_token& stop);

    const std::optional<std::string>& last_attempted() const { return last_attempted_; }

private:
    UpdateWorld& world_;
    std::string running_version_;
    // The version of this process's automatic install attempt: each version is tried once.
    std::optional<std::string> last_attempted_;
};

// The thread body the daemon starts, on the running daemon's world; returns once a stop is asked
// (and the notifications it started have ended).
void run_update_thread(const std::stop_token& stop);

}  // namespace quintavel::app
