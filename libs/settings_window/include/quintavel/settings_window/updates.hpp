// The Updates section of the General page: the version, the two update settings, "Check now" and
// the state of a check or an installation started from the window, each run on a short-lived
// thread that sends one message back.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/desktop/update.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::settings_window {

struct UpdateState;

// The section's states, in the order of their tags.
struct UpdateIdle {};
struct UpdateChecking {
    platform::Receiver<desktop::UpdateCheck> receiver;
    // The check thread; a state that goes (the window closing) waits for its end.
    std::jthread thread;
};
struct UpdateUpToDate {};
struct UpdateCheckFailedState {};
struct UpdateAvailable {
    desktop::Release release;
};
struct UpdateInstalling {
    platform::Receiver<UpdateState> receiver;
    // The install thread; a state that goes waits for its end, so no install is cut off.
    std::jthread thread;
};
struct UpdateDownloadRejected {
    desktop::Release release;
};
struct UpdateDownloadFailed {
    desktop::Release release;
};
struct UpdateInstallerOpened {};
struct UpdateRestarting {};

struct UpdateState {
    std::variant<UpdateIdle, UpdateChecking, UpdateUpToDate, UpdateCheckFailedState, UpdateAvailable,
                 UpdateInstalling, UpdateDownloadRejected, UpdateDownloadFailed, UpdateInstallerOpened,
                 UpdateRestarting>
        value;
};

// What the section needs of the updater; the tests hand in fakes.
struct Updater {
    std::function<desktop::UpdateCheck()> check;
    std::function<std::optional<desktop::Release>()> pending;
    std::function<bool()> check_due;
    // The whole installation of a release (download, checks, install or opening the image); gives
    // the section's final state. Filled in by the install thread's real steps by default.
    std::function<UpdateState(const desktop::Release&)> install;
};

// Checking or Installing.
bool update_busy(const UpdateState& state);
// Starts the check thread and gives the Checking state.
UpdateState start_update_check(const Updater& updater);
// Starts the install thread for the release and gives the Installing state.
UpdateState start_update_install(const Updater& updater, const desktop::Release& release);
// Takes at most one waiting message without blocking; true when the state changed.
bool poll_update(UpdateState& state);
// The first state of a window: Available with a pending release, else Checking when checks are on
// and due, else Idle.
UpdateState initial_update_state(const Updater& updater, const desktop::Settings& settings);

// The card's content (inside the card under the heading "Updates").
void updates_card(desktop::UiLanguage language, const ui::Palette& palette, desktop::Settings& settings,
                  UpdateState& state, const Updater& updater, const std::function<void(std::string_view)>& open);

// The file of the release this build can install: its entry for this system with an https
// address and a SHA-256; none means the card offers the download page instead of "Update".
std::optional<desktop::UpdateAsset> installable_asset(const desktop::Release& release);

// The steps of an installation, so that the order and the outcomes can be checked with fakes.
struct InstallSteps {
    std::function<std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure>(const desktop::Release&)> download;
    std::function<bool()> app_folder_writable;
    std::function<void(std::string_view version)> note_installing;
    std::function<std::expected<void, std::string>(const desktop::DownloadedUpdate&)> install;
    // Hands the downloaded file to the desktop's opener; false when the opener cannot start.
    std::function<bool(const std::filesystem::path& file)> open;
};
// Downloads the release and installs it in place when the app's folder is writable, else opens
// the download: DownloadRejected (wrong checksum), DownloadFailed, Restarting or InstallerOpened.
UpdateState install_release(const desktop::Release& release, const InstallSteps& steps);
InstallSteps system_install_steps();

// The real updater of this build.
Updater system_updater();

}  // namespace quintavel::settings_window
