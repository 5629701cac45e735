// The resident daemon: its menu against a stand-in status item, the first run in a log folder,
// and the real program under a virtual display with a session bus of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/daemon.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// A status item that only records the texts it was given.
struct FakeItem final : StatusItem {
    std::vector<std::pair<std::string, std::string>>* labels;
    explicit FakeItem(std::vector<std::pair<std::string, std::string>>* out) : labels(out) {}
    void set_labels(const ui::MenuLabels& l) override { labels->emplace_back(l.settings, l.quit); }
};

class DaemonStart : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    desktop::Settings settings = desktop::default_settings();
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> lines;
    int quits = 0;
    // What the stand-in item was made with and has been given since.
    std::vector<std::pair<std::string, std::string>> labels;
    StatusItemHandlers handlers;
    std::optional<std::string> refuse;

    DaemonServices services() {
        DaemonServices s;
        s.settings = [this] { return settings; };
        s.logs_dir = [] { return platform::logs_dir(); };
        s.log_line = [this](std::string_view line) { lines.emplace_back(line); };
        s.log_problem = [this](std::string_view text) { lines.push_back("problem: " + std::string(text)); };
        s.start_detached = [this](const std::vector<std::string>& fixed, const std::vector<std::string>& extra) {
            std::vector<std::string> all = fixed;
            all.insert(all.end(), extra.begin(), extra.end());
            started.push_back(all);
        };
        s.quit = [this] { ++quits; };
        return s;
    }

    StatusItemFactory factory() {
        return [this](const ui::MenuLabels& l,
                      StatusItemHandlers h) -> std::expected<std::unique_ptr<StatusItem>, std::string> {
            if (refuse) return std::unexpected(*refuse);
            handlers = std::move(h);
            auto item = std::make_unique<FakeItem>(&labels);
            item->set_labels(l);
            return item;
        };
    }
};

TEST_F(DaemonStart, MenuFollowsTheLanguageAndItsClicksStartSettingsOrQuit) {
    settings.language = desktop::LanguageChoice::En;
    ResidentDaemon daemon(services());
    daemon.start(factory());
    ASSERT_TRUE(daemon.has_status_item());
    started.clear();  // the first run's settings window

    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], (std::pair<std::string, std::string>{"Settings…", "Quit Quintavel"}));
    // The language changed in the settings window shows the next time the menu opens.
    settings.language = desktop::LanguageChoice::De;
    handlers.menu_shown();
    ASSERT_EQ(labels.size(), 2u);
    const ui::MenuLabels german = ui::menu_labels(desktop::LanguageChoice::De);
    EXPECT_EQ(labels[1], (std::pair<std::string, std::string>{std::string(german.settings), std::string(german.quit)}));
    EXPECT_NE(labels[1], labels[0]);

    handlers.clicked(MenuItem::Settings);
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"settings"}}));
    EXPECT_EQ(quits, 0);
    handlers.clicked(MenuItem::Quit);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(DaemonStart, FirstStartInAHomeOpensTheSettingsOnce) {
    const fs::path marker = dir / "home/.local/state/quintavel/.welcomed";
    {
        ResidentDaemon first(services());
        first.start(factory());
    }
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"settings"}}));
    {
        ResidentDaemon second(services());
        second.start(factory());
    }
    EXPECT_EQ(started.size(), 1u);
    // Without a home folder there is no marker to go by: nothing opens.
    ScopedEnv no_home("HOME", std::nullopt);
    ResidentDaemon third(services());
    third.start(factory());
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(DaemonStart, RefusedStatusItemIsLoggedAndTheStartGoesOn) {
    refuse = "no status area host";
    ResidentDaemon daemon(services());
    daemon.start(factory());
    EXPECT_FALSE(daemon.has_status_item());
    EXPECT_EQ(lines, (std::vector<std::string>{"problem: menu-bar item failed: no status area host",
                                               "daemon ready: menu-bar item and drag sensor installed"}));
    EXPECT_EQ(started.size(), 1u);
    // Menu events without an item still do their work; a press changes nothing.
    daemon.refresh_menu_labels();
    daemon.on_menu_event(MenuItem::Quit);
    EXPECT_EQ(quits, 1);
}

// A status area host that appears after the daemon started (a panel that starts later at login)
// gets the item then; a host that appears again while the item is shown makes no second one.
TEST_F(DaemonStart, StatusItemIsMadeWhenAHostAppearsLater) {
    refuse = "no status area host";
    std::function<void()> host_appeared;
    DaemonServices with_watch = services();
    with_watch.watch_status_host = [&](std::function<void()> appeared) { host_appeared = std::move(appeared); };
    ResidentDaemon daemon(std::move(with_watch));
    daemon.start(factory());
    EXPECT_FALSE(daemon.has_status_item());
    ASSERT_TRUE(host_appeared);

    // Still refused (the host went again at once): logged, and the next appearance tries again.
    host_appeared();
    EXPECT_FALSE(daemon.has_status_item());
    refuse.reset();
    host_appeared();
    ASSERT_TRUE(daemon.has_status_item());
    EXPECT_EQ(lines.back(), "menu-bar item: shown, a status area host appeared");
    ASSERT_EQ(labels.size(), 1u);
    handlers.clicked(MenuItem::Quit);
    EXPECT_EQ(quits, 1);
    host_appeared();
    EXPECT_EQ(labels.size(), 1u);

    // With the item made at once, no watch is set up.
    std::function<void()> unused;
    DaemonServices shown = services();
    shown.watch_status_host = [&](std::function<void()> appeared) { unused = std::move(appeared); };
    ResidentDaemon at_once(std::move(shown));
    at_once.start(factory());
    EXPECT_TRUE(at_once.has_status_item());
    EXPECT_FALSE(unused);
}

TEST(StartDetached, ProgramThatCannotStartIsLoggedWithItsFixedArguments) {
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    platform::OwnedThreads waiters;
    start_detached(dir / "missing", {"overlay", "--at"}, {"812", "440", "/a/b"}, waiters);
    EXPECT_EQ(waiters.count(), 0U) << "no program, nothing to wait for";
    const std::string log = quintavel::testing::read_file(dir / "home/.local/state/quintavel/quintavel.log");
    EXPECT_NE(log.find("problem: cannot start `overlay --at`: "), std::string::npos) << log;
    EXPECT_EQ(log.find("812"), std::string::npos) << log;
}

TEST(StartDetached, StartedProgramGetsTheArgumentsInOrder) {
    TempDir dir;
    const fs::path out = dir / "out";
    const fs::path script = dir / "prog";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".part'\nmv '" << out.string()
                          << ".part' '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    platform::OwnedThreads waiters;
    start_detached(script, {"overlay", "--at", "1", "2"}, {"/x y"}, waiters);
    // The program runs by itself; its end is waited for here through its output.
    for (int i = 0; i < 2000 && !fs::exists(out); ++i) ::usleep(5000);
    EXPECT_EQ(quintavel::testing::read_file(out), "overlay|--at|1|2|/x y|");
}

// Quitting the daemon while a program it started still runs: the thread that would reap it ends
// at once and the program runs on by itself.
TEST(StartDetached, ProgramRunsOnWhenTheDaemonsThreadsStop) {
    TempDir dir;
    const fs::path go = dir / "go";
    const fs::path out = dir / "out";
    const fs::path script = dir / "prog";
    std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e '" << go.string() << "' ]; do sleep 0.02; done\necho ran > '"
                          << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    {
        platform::OwnedThreads waiters;
        start_detached(script, {"settings"}, {}, waiters);
        EXPECT_EQ(waiters.count(), 1U);
        const auto quit_at = std::chrono::steady_clock::now();
        waiters.stop_and_join();
        EXPECT_LT(std::chrono::steady_clock::now() - quit_at, std::chrono::seconds(2));
    }
    std::ofstream(go) << "";
    for (int i = 0; i < 2000 && !fs::exists(out); ++i) ::usleep(5000);
    EXPECT_EQ(quintavel::testing::read_file(out), "ran\n");
}

#ifdef QUINTAVEL_APP_BINARY

// The real daemon in a home of its own, under a virtual display and a session bus without a status
// area host: the item is refused, the daemon stays up, opens the settings once (the first run)
// and ends with status 0 on SIGTERM.
TEST(DaemonProcess, RunsWithoutAStatusHostAndEndsCleanlyOnTerm) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    const auto dbus_run = desktop::find_program("dbus-run-session");
    if (!xvfb_run || !dbus_run) GTEST_SKIP() << "xvfb-run or dbus-run-session is not installed";
    TempDir dir;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    const fs::path log_file = dir / "home/.local/state/quintavel/quintavel.log";

    // xvfb-run passes SIGTERM on to its program only through its own end, so the daemon is run
    // from a shell that reports its id.
    const fs::path pid_file = dir / "pid";
    std::vector<std::string> args = quintavel::testing::xvfb_run_options("640x480");
    args.insert(args.end(), {dbus_run->string(), "--", "/bin/sh", "-c", "echo $$ > \"$1\"; exec \"$2\"", "sh",
                             pid_file.string(), QUINTAVEL_APP_BINARY});
    platform::Command command{*xvfb_run,
                          std::move(args),
                          platform::Stdio::Null,
                          platform::Stdio::Null,
                          platform::Stdio::Null};
    command.own_process_group = true;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child) << child.error().message();

    const std::string ready = "daemon ready: menu-bar item and drag sensor installed";
    std::string log;
    for (int i = 0; i < 6000; ++i) {
        log = fs::exists(log_file) ? quintavel::testing::read_file(log_file) : "";
        if (log.find(ready) != std::string::npos) break;
        auto ended = child->peek_exit();
        if (ended && ended->has_value()) break;
        ::usleep(10000);
    }
    ASSERT_NE(log.find(ready), std::string::npos) << log;
    EXPECT_NE(log.find("] problem: menu-bar item failed: "), std::string::npos) << log;
    // The first-run marker is written just after the ready line.
    const fs::path welcomed = dir / "home/.local/state/quintavel/.welcomed";
    for (int i = 0; i < 500 && !fs::exists(welcomed); ++i) ::usleep(10000);
    EXPECT_TRUE(fs::exists(welcomed));
    auto ended = child->peek_exit();
    ASSERT_TRUE(ended && !ended->has_value()) << "the daemon ended by itself";

    const pid_t daemon_pid = std::stoi(quintavel::testing::read_file(pid_file));
    ASSERT_EQ(::kill(daemon_pid, SIGTERM), 0);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->raw;
}

#endif

#ifdef QUINTAVEL_DAEMON_X11_TESTS

// The real daemon with a status area host on its session bus: a file drag with Shift opens the
// standby wheel, the menu relabels itself when it is about to show, and its Quit ends the daemon
// with status 0 and nothing of it left running; checked by a test program of its own.
TEST(DaemonProcess, DragOpensTheWheelAndTheMenusQuitEndsEverything) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    const auto dbus_run = desktop::find_program("dbus-run-session");
    if (!xvfb_run || !dbus_run) GTEST_SKIP() << "xvfb-run or dbus-run-session is not installed";
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    const auto ran =
        quintavel::testing::run_under_xvfb(*xvfb_run, dbus_run->string(), {"--", QUINTAVEL_DAEMON_X11_TESTS},
                                           platform::Stdio::Null, {}, std::chrono::seconds(240));
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
    // The drag and menu test, and the item that registers with a status area host started later.
    EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 2 tests"), std::string::npos) << ran->stdout_bytes;
}

#endif

}  // namespace
}  // namespace quintavel::app
