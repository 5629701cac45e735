// The Updates section's state machine against a fake updater, and the steps of an installation.
#include "quintavel/settings_window/updates.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace fs = std::filesystem;
using namespace quintavel::settings_window;
using quintavel::desktop::DownloadedUpdate;
using quintavel::desktop::DownloadFailure;
using quintavel::desktop::Release;
using quintavel::desktop::UpdateAsset;

namespace {

// Exercises the update states with callbacks that answer at once, so nothing is downloaded or
// installed. Starting a check or an installation gives a busy state, and settle polls it until the
// outcome has replaced it. The first four tests look at states alone; the last two draw the card
// in a headless GUI, where CardScene finds buttons by their id and clicks them. Several
// expectations compare the index of the state variant, so reordering its alternatives means
// changing the numbers in the tables here.
const std::string SHA(64, 'a');

Release release_with(std::map<std::string, UpdateAsset> files) {
    return Release{"9.0.0", "https://quintavel.app/download", std::move(files)};
}

// The baseline for an acceptable release: an https address, a 64-character digest and a file under
// the key linux-x86_64. Tests that expect it to be accepted presuppose that this is the system
// they run on.
Release installable_release() { return release_with({{"linux-x86_64", {"https://quintavel.app/q.tar.gz", SHA}}}); }

// Polls until the busy state settles (the fake threads answer at once; the bound only keeps a
// broken thread from hanging the test run).
void settle(UpdateState& state) {
    // Sleeps only when a poll brought nothing new, so the bound amounts to ten seconds or somewhat
    // more. If it runs out, the state is still busy and the caller's next expectation fails.
    for (int i = 0; i < 10'000 && update_busy(state); ++i) {
        if (!poll_update(state)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(UpdatesSection, CheckResultsBecomeStates) {
    Updater updater;
    quintavel::desktop::UpdateCheck answer = quintavel::desktop::NoNewerRelease{};
    // The answer is captured by reference, so each later assignment changes what the next check
    // returns. It is reassigned only after settle, when no check is running that could read it at
    // the same time.
    updater.check = [&answer] { return answer; };

    UpdateState state = start_update_check(updater);
    EXPECT_EQ(state.value.index(), 1U);  // Checking
    EXPECT_TRUE(update_busy(state));
    settle(state);
    EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(state.value));
    // Once settled there is nothing left to pick up, so a further poll reports no change.
    EXPECT_FALSE(poll_update(state));

    // A second check from "up to date" shows Checking again, then a failure offers "Try again",
    // whose click is another check.
    answer = quintavel::desktop::UpdateCheckFailed{};
    state = start_update_check(updater);
    EXPECT_TRUE(std::holds_alternative<UpdateChecking>(state.value));
    settle(state);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckFailedState>(state.value));

    answer = installable_release();
    state = start_update_check(updater);
    settle(state);
    // Stops the test here on a wrong state, since std::get would throw on it.
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(state.value));
    EXPECT_EQ(std::get<UpdateAvailable>(state.value).release, installable_release());

    // A check that throws still ends.
    updater.check = []() -> quintavel::desktop::UpdateCheck { throw std::runtime_error("broken"); };
    state = start_update_check(updater);
    settle(state);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckFailedState>(state.value));
}

TEST(UpdatesSection, InstallOutcomes) {
    struct Case {
        const char* name;
        // Empty means the download succeeds. A failure built with true ends in the rejected state,
        // index 6; one built with false ends in the failed state, index 7.
        std::optional<DownloadFailure> download_failure;
        bool writable;
        bool install_ok;
        bool open_ok;
        std::size_t expected_index;
        bool noted;
        // Whether opening was attempted, not whether it worked: the fake records the path before
        // it returns open_ok, so the "opener missing" row expects true here.
        bool opened;
    };
    // Two rows traced: with a writable folder and a failing install, the version is noted first,
    // the install fails, and the downloaded file is opened, giving index 8. With a folder that is
    // not writable, nothing is noted and the file is opened directly; if that fails too, the
    // result is index 7.
    const std::vector<Case> cases{
        {"checksum mismatch", DownloadFailure{true}, true, true, true, 6, false, false},
        {"download failed", DownloadFailure{false}, true, true, true, 7, false, false},
        {"installed in place", std::nullopt, true, true, true, 9, true, false},
        {"install failed, image opened", std::nullopt, true, false, true, 8, true, true},
        {"folder not writable", std::nullopt, false, true, true, 8, false, true},
        {"opener missing", std::nullopt, false, true, false, 7, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> noted;
        std::vector<fs::path> opened;
        InstallSteps steps;
        // The fakes refer to the row and to the two vectors of this iteration, so the installation
        // has to end before the iteration does; settle below waits for it.
        steps.download = [&](const Release&) -> std::expected<DownloadedUpdate, DownloadFailure> {
            if (c.download_failure) return std::unexpected(*c.download_failure);
            return DownloadedUpdate{"/tmp/x", "/tmp/x/q.tar.gz", SHA};
        };
        steps.app_folder_writable = [&] { return c.writable; };
        steps.note_installing = [&](std::string_view version) { noted.emplace_back(version); };
        steps.install = [&](const DownloadedUpdate&) -> std::expected<void, std::string> {
            // For an expected without a value, empty braces mean success.
            if (c.install_ok) return {};
            return std::unexpected("no folder");
        };
        steps.open = [&](const fs::path& file) {
            opened.push_back(file);
            return c.open_ok;
        };

        // Through the section, as the "Update" button starts it.
        Updater updater;
        updater.install = [&steps](const Release& release) { return install_release(release, steps); };
        UpdateState state = start_update_install(updater, installable_release());
        EXPECT_TRUE(std::holds_alternative<UpdateInstalling>(state.value));
        settle(state);
        EXPECT_EQ(state.value.index(), c.expected_index);
        if (c.expected_index == 6) {
            // The state keeps the release, which is what lets the card offer the same installation
            // again.
            EXPECT_EQ(std::get<UpdateDownloadRejected>(state.value).release, installable_release());
        }
        if (c.expected_index == 7) {
            EXPECT_EQ(std::get<UpdateDownloadFailed>(state.value).release, installable_release());
        }
        // Comparing whole vectors also catches a version noted twice or noted when it should not
        // be.
        EXPECT_EQ(noted, c.noted ? std::vector<std::string>{"9.0.0"} : std::vector<std::string>{});
        // The path is the file inside the download folder, not the folder itself.
        EXPECT_EQ(opened, c.opened ? std::vector<fs::path>{"/tmp/x/q.tar.gz"} : std::vector<fs::path>{});
    }
}

TEST(UpdatesSection, OnlyAnHttpsFileOfThisSystemIsOffered) {
    // Without an acceptable file the card offers the download page instead of "Update".
    EXPECT_TRUE(installable_asset(installable_release()).has_value());
    // Each of these departs from the acceptable release in one respect: a plain http address, a
    // digest of 3 characters instead of 64, a file for another system only, and no files at all.
    EXPECT_FALSE(installable_asset(release_with({{"linux-x86_64", {"http://quintavel.app/q.tar.gz", SHA}}})));
    EXPECT_FALSE(installable_asset(release_with({{"linux-x86_64", {"https://quintavel.app/q.tar.gz", "abc"}}})));
    EXPECT_FALSE(installable_asset(release_with({{"macos", {"https://quintavel.app/q.dmg", SHA}}})));
    EXPECT_FALSE(installable_asset(release_with({})));
}

TEST(UpdatesSection, FirstState) {
    struct Case {
        bool pending, check_updates, due;
        std::size_t expected_index;
    };
    // A pending release wins even with checks switched off and none due. A check starts only when
    // it is both switched on and due, as in the second row; either one alone leaves the state
    // idle, index 0.
    const std::vector<Case> cases{
        {true, false, false, 4}, {false, true, true, 1}, {false, false, true, 0}, {false, true, false, 0}};
    for (const auto& c : cases) {
        Updater updater;
        updater.pending = [&]() -> std::optional<Release> {
            if (c.pending) return installable_release();
            return std::nullopt;
        };
        updater.check_due = [&] { return c.due; };
        updater.check = [] { return quintavel::desktop::UpdateCheck{quintavel::desktop::NoNewerRelease{}}; };
        quintavel::desktop::Settings settings;
        settings.check_updates = c.check_updates;
        UpdateState state = initial_update_state(updater, settings);
        EXPECT_EQ(state.value.index(), c.expected_index);
        // Lets a started check finish while the updater and its callbacks still exist; for a state
        // that is not busy it returns at once.
        settle(state);
    }
}

TEST(UpdatesSection, CardDrawsEveryState) {
    quintavel::testing::HeadlessGui gui(800, 600);
    // No callbacks are set: drawing without a click is not expected to start a check or an
    // installation.
    Updater updater;
    std::vector<UpdateState> states;
    // The states are built directly, without running a check or an installation to reach them.
    states.push_back({UpdateIdle{}});
    states.push_back({UpdateUpToDate{}});
    states.push_back({UpdateCheckFailedState{}});
    states.push_back({UpdateAvailable{installable_release()}});
    // The plain http address makes the file unacceptable, so the card takes its other path for an
    // available release.
    states.push_back({UpdateAvailable{release_with({{"linux-x86_64", {"http://x/q.tar.gz", SHA}}})}});
    states.push_back({UpdateDownloadRejected{installable_release()}});
    states.push_back({UpdateDownloadFailed{installable_release()}});
    states.push_back({UpdateInstallerOpened{}});
    states.push_back({UpdateRestarting{}});
    quintavel::desktop::Settings settings;
    settings.check_updates = false;
    settings.auto_install_updates = false;
    std::vector<std::string> opened;
    for (auto& state : states) {
        const std::size_t before = state.value.index();
        ImGui::NewFrame();
        ImGui::Begin("settings");
        updates_card(quintavel::desktop::UiLanguage::Japanese, {}, settings, state, updater,
                     [&](std::string_view target) { opened.emplace_back(target); });
        ImGui::End();
        ImGui::Render();
        // Nothing was clicked: the state and the settings stay.
        EXPECT_EQ(state.value.index(), before);
    }
    EXPECT_FALSE(settings.auto_install_updates);
    EXPECT_TRUE(opened.empty());
}

namespace {

// The card alone in a window filling an 800 x 600 display, driven by the mouse.
struct CardScene {
    // Declared first, so the GUI context exists before the other members and outlives them.
    quintavel::testing::HeadlessGui gui{800, 600};
    UpdateState state;
    quintavel::desktop::Settings settings;
    Updater updater;
    std::vector<std::string> opened;

    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        // The mouse has to be set before NewFrame, which works out presses and releases from the
        // change since the last frame.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
        updates_card(quintavel::desktop::UiLanguage::English, {}, settings, state, updater,
                     [this](std::string_view target) { opened.emplace_back(target); });
        ImGui::End();
        ImGui::Render();
    }
    // The id of a button of the card with the message as its label.
    static ImGuiID button_id(quintavel::ui::MessageId id) {
        // An item's id is a hash over its window, the pushed ids and its label, so this repeats
        // the same path as the card: window "settings", then "updates", then the English label. If
        // one of them differs from what the card uses, find never meets the id and returns
        // nothing.
        ImGuiID result = 0;
        ImGui::NewFrame();
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushID("updates");
        const std::string label(quintavel::ui::catalogue_message(quintavel::desktop::UiLanguage::English, id));
        result = ImGui::GetID(label.c_str());
        ImGui::PopID();
        ImGui::End();
        ImGui::Render();
        return result;
    }
    // A point over the item, found by moving the mouse across the window.
    std::optional<ImVec2> find(ImGuiID id) {
        // The steps of 12 by 6 points can miss an item smaller than that. A search without a hit
        // draws 67 x 100 = 6700 frames, all with the button up, so searching clicks nothing.
        for (float y = 2; y < 600; y += 6)
            for (float x = 2; x < 800; x += 12) {
                frame(ImVec2(x, y), false);
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    void click(ImVec2 at) {
        // No hover frame comes first: find has just drawn one with the mouse at this point.
        frame(at, true);
        frame(at, false);
    }
};

}  // namespace

TEST(UpdatesSection, UpdateButtonOnlyForAnAcceptableFile) {
    CardScene scene;
    // The scene has to exist already, since computing an id draws a frame in the current GUI
    // context.
    const ImGuiID update = CardScene::button_id(quintavel::ui::MessageId::Update);
    const ImGuiID page = CardScene::button_id(quintavel::ui::MessageId::OpenTheDownloadPage);

    // A release whose only file has a plain-http address: the download page, no "Update".
    Release plain = release_with({{"linux-x86_64", {"http://quintavel.app/q.tar.gz", SHA}}});
    // Differs from the page release_with fills in, so the opened address shows that the card uses
    // this release's own page.
    plain.page = "https://quintavel.app/download/9";
    scene.state = {UpdateAvailable{plain}};
    EXPECT_FALSE(scene.find(update).has_value());
    auto page_button = scene.find(page);
    ASSERT_TRUE(page_button.has_value());
    scene.click(*page_button);
    EXPECT_EQ(scene.opened, std::vector<std::string>{"https://quintavel.app/download/9"});
    // Opening the page is not an installation, so the release stays on offer.
    EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(scene.state.value));

    // An acceptable file: "Update" starts the installation; a rejected download offers it again.
    scene.updater.install = [](const Release& release) { return UpdateState{UpdateDownloadRejected{release}}; };
    scene.state = {UpdateAvailable{installable_release()}};
    // The same id was found above for the other release, so a miss here means the button is absent
    // and not that the id is wrong.
    EXPECT_FALSE(scene.find(page).has_value());
    auto update_button = scene.find(update);
    ASSERT_TRUE(update_button.has_value());
    scene.click(*update_button);
    // The release of the button has started the installation, but its result is taken over only by
    // the polling in settle.
    EXPECT_TRUE(update_busy(scene.state));
    settle(scene.state);
    ASSERT_TRUE(std::holds_alternative<UpdateDownloadRejected>(scene.state.value));
    EXPECT_TRUE(scene.find(update).has_value());
}
