// The Updates section: its state machine and the check and install threads.
#include "quintavel/settings_window/updates.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/settings_window/body.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace fs = std::filesystem;

namespace {

// Runs update checks and installs on background threads and shows how they stand in the Updates
// card. An UpdateState holds one stage at a time, and the checking and installing stages own the
// thread and the receiving end of the channel that brings its result. initial_update_state picks
// the first stage, poll_update has to be called repeatedly to take over a finished result, and
// updates_card draws the stage and starts the next thread on a click. The work itself sits behind
// the function objects of Updater and InstallSteps, which the system functions at the end connect
// to the desktop library.
std::string_view message(desktop::UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// Replaces the first {v} and leaves text without one unchanged: "Version {v}" with "1.2" gives
// "Version 1.2".
std::string replace_v(std::string_view text, std::string_view value) {
    std::string out(text);
    if (auto at = out.find("{v}"); at != std::string::npos) out.replace(at, 3, value);
    return out;
}

// Takes the result by value so that the release can be moved out of it. Whatever is neither a
// release nor the absence of a newer one counts as a failed check.
UpdateState from_check(desktop::UpdateCheck check) {
    if (auto* release = std::get_if<desktop::Release>(&check)) return {UpdateAvailable{std::move(*release)}};
    if (std::holds_alternative<desktop::NoNewerRelease>(check)) return {UpdateUpToDate{}};
    return {UpdateCheckFailedState{}};
}

// The release a state offers to install, if any.
const desktop::Release* offered_release(const UpdateState& state) {
    // The pointer leads into the state and dangles once the state is replaced. A rejected or
    // failed download still carries its release, so the card can offer it again.
    if (const auto* s = std::get_if<UpdateAvailable>(&state.value)) return &s->release;
    if (const auto* s = std::get_if<UpdateDownloadRejected>(&state.value)) return &s->release;
    if (const auto* s = std::get_if<UpdateDownloadFailed>(&state.value)) return &s->release;
    return nullptr;
}

// A button in the theme's look, at least `min_height` high, with the pointing hand while hovered;
// disabled buttons do not react.
bool card_button(std::string_view label, float min_height, bool enabled = true) {
    // ImGui needs zero-terminated text here, which a string view does not promise.
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked =
        ImGui::Button(text.c_str(), ImVec2(size.x + padding.x * 2, std::max(min_height, size.y + padding.y * 2)));
    if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!enabled) ImGui::EndDisabled();
    return clicked && enabled;
}

// Must follow the height formula in card_button, because left_row centres the control by this
// number before the button is drawn.
float button_height(std::string_view label, float min_height) {
    const std::string text(label);
    return std::max(min_height, ImGui::CalcTextSize(text.c_str()).y + ImGui::GetStyle().FramePadding.y * 2);
}

// One row of the card laid out from the left, 46 points high: the control (`control_height`
// high), 12 points, the label in the remaining width; both centred vertically.
void left_row(const ui::Palette& palette, float control_height, const std::function<void()>& control,
              std::string_view label) {
    constexpr float ROW = 46.0F;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    // A control 36 high is moved down by 5 points; one higher than the row starts at its top.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(0.0F, (ROW - control_height) / 2)));
    ImGui::BeginGroup();
    control();
    ImGui::EndGroup();
    // Read from the group just closed, so the label follows the width the control really took.
    const float label_x = ImGui::GetItemRectMax().x + 12.0F;
    float label_height = 0;
    {
        label_height = ui::wrapped_text_size(ui::FontFamily::Proportional, 14.0F, label, std::max(1.0F, right - label_x)).y;
    }
    ImGui::SetCursorScreenPos(ImVec2(label_x, start.y + std::max(0.0F, (ROW - label_height) / 2)));
    ImGui::BeginGroup();
    setting_row_label(palette, label);
    ImGui::EndGroup();
    // A label that wraps beyond the 46 points pushes the bottom down, so the next row starts below
    // it.
    const float bottom = std::max(start.y + ROW, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // Moving the cursor alone does not extend the window's content in ImGui; an item placed there
    // does.
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Stays true after the thread has finished, until poll_update has taken its result.
bool update_busy(const UpdateState& state) {
    return std::holds_alternative<UpdateChecking>(state.value) || std::holds_alternative<UpdateInstalling>(state.value);
}

// Returns at once, either with the running check or with a failed state. The check function is
// copied into the thread, so the thread does not depend on the updater's lifetime. An empty
// function and one that throws are both reported as a failed check.
UpdateState start_update_check(const Updater& updater) {
    auto [sender, receiver] = platform::make_channel<desktop::UpdateCheck>(0);
    std::jthread thread;
    try {
        thread = std::jthread([sender = std::move(sender), check = updater.check]() mutable noexcept {
            desktop::UpdateCheck result = desktop::UpdateCheckFailed{};
            // An exception that left the thread function would end the program, so everything is
            // caught here and becomes a result.
            try {
                if (check) result = check();
            } catch (...) {
                result = desktop::UpdateCheckFailed{};
            }
            // A window that is gone no longer listens; that is no error.
            (void)sender.send(std::move(result));
        });
    } catch (const std::exception&) {
        // std::jthread throws when the system cannot start a thread, and the user sees that as a
        // failed check.
        return {UpdateCheckFailedState{}};
    }
    // The thread handle moves into the state. A std::jthread joins when it is destroyed, and this
    // one looks at no stop request, so destroying it early waits for the check to end.
    return {UpdateChecking{std::move(receiver), std::move(thread)}};
}

// Works like the check, but the thread sends a complete next state, because the install function
// decides between several outcomes. The release is copied into the thread and into the failure
// states, so a new attempt can start from there.
UpdateState start_update_install(const Updater& updater, const desktop::Release& release) {
    auto [sender, receiver] = platform::make_channel<UpdateState>(0);
    std::jthread thread;
    try {
        thread = std::jthread([sender = std::move(sender), install = updater.install, release]() mutable noexcept {
            // Set beforehand so that an empty install function also ends in a state that can be
            // retried.
            UpdateState result{UpdateDownloadFailed{release}};
            try {
                if (install) result = install(release);
            } catch (...) {
                result = UpdateState{UpdateDownloadFailed{release}};
            }
            (void)sender.send(std::move(result));
        });
    } catch (const std::exception&) {
        return {UpdateDownloadFailed{release}};
    }
    return {UpdateInstalling{std::move(receiver), std::move(thread)}};
}

// Does not wait for the thread. True means that the state was replaced, false that nothing is
// running or no result is there yet.
bool poll_update(UpdateState& state) {
    if (auto* checking = std::get_if<UpdateChecking>(&state.value)) {
        auto result = checking->receiver.try_receive();
        if (!result) return false;
        // The assignment destroys the checking stage with its receiver and thread; the result is a
        // local by now and does not depend on them.
        state = from_check(std::move(*result));
        return true;
    }
    if (auto* installing = std::get_if<UpdateInstalling>(&state.value)) {
        auto result = installing->receiver.try_receive();
        if (!result) return false;
        UpdateState next = std::move(*result);
        state = std::move(next);
        return true;
    }
    return false;
}

// A pending release comes first and is offered even when automatic checks are off. Otherwise a
// check starts if the setting is on and check_due agrees, which is not asked while the setting is
// off. Functions that are not set skip their step.
UpdateState initial_update_state(const Updater& updater, const desktop::Settings& settings) {
    if (updater.pending)
        if (auto release = updater.pending()) return {UpdateAvailable{std::move(*release)}};
    if (settings.check_updates && updater.check_due && updater.check_due()) return start_update_check(updater);
    return {};
}

// Empty when update_asset picks none of the release's files. The card then shows the download page
// button in place of the Update button.
std::optional<desktop::UpdateAsset> installable_asset(const desktop::Release& release) {
    return desktop::update_asset(release.files);
}

// Draws the switches, the check row, a notice and the offer for the present state. The switches
// change the settings in place, while clicks that lead to a new state are just noted and carried
// out after the last widget.
void updates_card(desktop::UiLanguage language, const ui::Palette& palette, desktop::Settings& settings,
                  UpdateState& state, const Updater& updater, const std::function<void(std::string_view)>& open) {
    ImGui::PushID("updates");
    left_row(palette, 36.0F, [&] { toggle_switch(settings.check_updates, palette); }, message(language, ui::MessageId::CheckForUpdatesAutomatically));
    // The third argument is read after the row above has run, so a change of that switch takes
    // effect here in the same frame.
    left_row(palette, 36.0F, [&] { toggle_switch(settings.auto_install_updates, palette, settings.check_updates); },
             message(language, ui::MessageId::InstallUpdatesAutomatically));

    const std::string_view check_now = message(language, ui::MessageId::CheckNow);
    // Disables the check button while a thread is at work. The retry and Update buttons belong to
    // other states, so the card does not start a second thread beside a running one.
    const bool busy = update_busy(state);
    bool start_check = false;
    left_row(
        palette, button_height(check_now, 30.0F), [&] { start_check = card_button(check_now, 30.0F, !busy); },
        replace_v(message(language, ui::MessageId::ThisVersionV), platform::VERSION));

    // The text is owned because replace_v builds new strings, while the button label stays a view
    // of the message.
    struct Notice {
        NoticeKind kind;
        std::string text;
        std::optional<std::string_view> button;
    };
    // The branches are chosen at compile time by state type. A new state type without its own
    // branch still compiles and shows no notice.
    std::optional<Notice> notice = std::visit(
        [&](const auto& s) -> std::optional<Notice> {
            using S = std::decay_t<decltype(s)>;
            (void)s;
            if constexpr (std::is_same_v<S, UpdateChecking>)
                return Notice{NoticeKind::Neutral, std::string(message(language, ui::MessageId::Checking)), {}};
            else if constexpr (std::is_same_v<S, UpdateUpToDate>)
                return Notice{NoticeKind::Success, std::string(message(language, ui::MessageId::YouHaveTheLatestVersion)), {}};
            else if constexpr (std::is_same_v<S, UpdateCheckFailedState>)
                return Notice{NoticeKind::Problem, std::string(message(language, ui::MessageId::CouldNotCheck)), message(language, ui::MessageId::TryAgain)};
            else if constexpr (std::is_same_v<S, UpdateAvailable>)
                return Notice{NoticeKind::Neutral, replace_v(message(language, ui::MessageId::UpdateAvailableV), s.release.version), {}};
            else if constexpr (std::is_same_v<S, UpdateInstalling>)
                return Notice{NoticeKind::Neutral, std::string(message(language, ui::MessageId::Downloading)), {}};
            else if constexpr (std::is_same_v<S, UpdateDownloadRejected>)
                return Notice{NoticeKind::Problem, std::string(message(language, ui::MessageId::DownloadFailedCheck)), {}};
            else if constexpr (std::is_same_v<S, UpdateDownloadFailed>)
                return Notice{NoticeKind::Problem, std::string(message(language, ui::MessageId::CouldNotCheck)), {}};
            else if constexpr (std::is_same_v<S, UpdateInstallerOpened>)
                return Notice{NoticeKind::Success, std::string(message(language, ui::MessageId::InstallerIsOpen)), {}};
            else if constexpr (std::is_same_v<S, UpdateRestarting>)
                return Notice{NoticeKind::Success, std::string(message(language, ui::MessageId::UpdatingQuintavelWillStart)), {}};
            else
                return std::nullopt;
        },
        state.value);
    // The retry button of a failed check goes the same way as the check button above.
    if (notice && notice_box(palette, notice->kind, notice->text, notice->button)) start_check = true;
    ImGui::Dummy(ImVec2(0, 12.0F));

    // A copy, because the offered release lies inside the state that is replaced at the end.
    std::optional<desktop::Release> install;
    if (const desktop::Release* release = offered_release(state)) {
        if (installable_asset(*release)) {
            if (card_button(message(language, ui::MessageId::Update), 32.0F)) install = *release;
        } else {
            {
                ui::ScopedFont font(ui::FontFamily::Proportional, 12.5F);
                ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
                ui::wrapped_text(message(language, ui::MessageId::DownloadNewVersionSite));
                ImGui::PopStyleColor();
            }
            ImGui::Dummy(ImVec2(0, 6.0F));
            if (card_button(message(language, ui::MessageId::OpenTheDownloadPage), 32.0F) && open) open(release->page);
        }
    }
    ImGui::PopID();

    // The state changes after drawing, so no part of this frame used a replaced state.
    if (start_check) state = start_update_check(updater);
    else if (install) state = start_update_install(updater, *install);
}

// Tries the ways in order: install in place, otherwise open the downloaded file, otherwise report
// failure. It blocks until done, so it belongs on the install thread. The steps are called without
// testing whether they are set.
UpdateState install_release(const desktop::Release& release, const InstallSteps& steps) {
    auto downloaded = steps.download(release);
    if (!downloaded) {
        // A checksum mismatch gets its own state and so its own text in the card; other download
        // errors share one.
        if (downloaded.error().checksum_mismatch) return {UpdateDownloadRejected{release}};
        return {UpdateDownloadFailed{release}};
    }
    if (steps.app_folder_writable()) {
        // The version is noted before the install starts, and the note is made even if the install
        // then fails and the file is opened instead.
        steps.note_installing(release.version);
        if (steps.install(*downloaded)) return {UpdateRestarting{}};
    }
    // Reached when the app folder is not writable or the install failed.
    if (steps.open(downloaded->file)) return {UpdateInstallerOpened{}};
    // This state also covers a file that was downloaded but could neither be installed nor opened.
    // It keeps the release, so the user can try again.
    return {UpdateDownloadFailed{release}};
}

InstallSteps system_install_steps() {
    InstallSteps steps;
    steps.download = [](const desktop::Release& release) { return desktop::download_update(release); };
    steps.app_folder_writable = [] { return desktop::app_folder_writable(); };
    steps.note_installing = [](std::string_view version) { desktop::note_installing(version); };
    // The return type is written out because the two returns have different types, from which a
    // lambda cannot deduce one.
    steps.install = [](const desktop::DownloadedUpdate& update) -> std::expected<void, std::string> {
        auto bundle = desktop::app_bundle_path();
        // Without a bundle this is an error, and install_release goes on to open the file.
        if (!bundle) return std::unexpected("not run from an app");
        desktop::InstallOptions options;
        options.bundle = *bundle;
        return desktop::install_update(update.file, update.sha256, options);
    };
    steps.open = [](const fs::path& file) {
        auto opener = desktop::find_program("xdg-open");
        // Without xdg-open the step gives false, which makes install_release end in the failed
        // state.
        if (!opener) return false;
        platform::Command command{*opener, {file.string()}, platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
        // The program was already located above, so the command needs no search of its own.
        command.search_path = false;
        return desktop::run_quietly(std::move(command)).has_value();
    };
    return steps;
}

// check and install are run on background threads, pending and check_due on the thread that calls
// initial_update_state. The lambdas capture nothing, so the copies handed to the threads share no
// data through them.
Updater system_updater() {
    Updater updater;
    updater.check = [] { return desktop::check_for_update(); };
    updater.pending = [] { return desktop::pending_update(); };
    updater.check_due = [] { return desktop::update_check_due(); };
    updater.install = [](const desktop::Release& release) { return install_release(release, system_install_steps()); };
    return updater;
}

}  // namespace quintavel::settings_window
