// The program's modes, run as processes without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_command.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << "status " << o.status << "\nout: " << o.out << "\nerr: " << o.err; }

// A home, runtime folder and environment of its own, without a display.
class Modes : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};

    void SetUp() override {
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "run");
    }

    Outcome run(std::vector<std::string> args) {
        core::Command command{QUINTAVEL_APP_BINARY, std::move(args), core::Stdio::Null, core::Stdio::Piped,
                              core::Stdio::Piped};
        auto ran = core::run_to_end(command);
        if (!ran) return {};
        return {ran->status.code().value_or(-1), ran->stdout_bytes, ran->stderr_bytes};
    }

    std::string log() { return quintavel::testing::read_file(dir / "home/Library/Logs/Quintavel/quintavel.log"); }
};

Outcome usage(std::string_view message) { return {2, "", "quintavel: " + std::string(message) + "\n\n" + std::string(USAGE) + "\n"}; }

TEST_F(Modes, HelpVersionAndUninstall) {
    EXPECT_EQ(run({"--help"}), (Outcome{0, std::string(USAGE) + "\n", ""}));
    EXPECT_EQ(run({"-h", "anything"}), (Outcome{0, std::string(USAGE) + "\n", ""}));
    EXPECT_EQ(run({"-V"}), (Outcome{0, "quintavel 1.0.1\n", ""}));
    EXPECT_EQ(run({"--version"}), (Outcome{0, "quintavel 1.0.1\n", ""}));
    EXPECT_EQ(run({"uninstall"}),
              (Outcome{1, "", "quintavel: uninstall is for Windows installs; remove the files you copied yourself\n"}));
}

TEST_F(Modes, UsageErrorsPrintTheMessageAndTheUsage) {
    EXPECT_EQ(run({"edit"}), usage("edit needs a tool name"));
    EXPECT_EQ(run({"ai-apps"}), usage("ai-apps needs connect, skills or remove"));
    EXPECT_EQ(run({"overlay", "--ring"}), usage("--ring needs a number"));
    EXPECT_EQ(run({"--at", "10", "x"}), usage("--at needs two integers"));
    EXPECT_EQ(run({"--foo"}), usage("unknown option `--foo`"));
    EXPECT_EQ(run({"overlay", "--"}), usage("unknown option `--`"));
}

TEST_F(Modes, StartLineKeepsEveryArgument) {
    run({"-psn_0_1234", "-V"});  // "-V" after a skipped argument is still the first: the version
    EXPECT_EQ(run({"-psn_0_1234", "-V"}).out, "quintavel 1.0.1\n");
    run({});
    const std::string text = log();
    EXPECT_NE(text.find("] start v1.0.1 -psn_0_1234 -V\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] start v1.0.1 \n"), std::string::npos) << text;
}

TEST_F(Modes, SecondSettingsProcessAsksTheFirstToComeForward) {
    auto held = platform::try_lock("settings");
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(run({"settings"}), (Outcome{0, "", ""}));
    EXPECT_TRUE(fs::exists(dir / "home/Library/Logs/Quintavel/settings.raise"));
    {
        ScopedEnv no_home("HOME", std::nullopt);
        fs::remove(dir / "home/Library/Logs/Quintavel/settings.raise");
        EXPECT_EQ(run({"settings"}), (Outcome{0, "", ""}));
        EXPECT_FALSE(fs::exists(dir / "home/Library/Logs/Quintavel/settings.raise"));
    }
    ::close(**held);
}

TEST_F(Modes, BareOverlayAndDaemonRunOnceEach) {
    auto overlay = platform::try_lock("overlay");
    ASSERT_TRUE(overlay && *overlay);
    EXPECT_EQ(run({"overlay"}), (Outcome{0, "", ""}));
    EXPECT_EQ(run({"--at", "10", "20", "--ring", "1"}), (Outcome{0, "", ""}));
    // An overlay with files runs beside the bare one (and fails here only for want of its window).
    EXPECT_NE(run({"overlay", "a.png"}).status, 0);
    ::close(**overlay);

    auto daemon = platform::try_lock("daemon");
    ASSERT_TRUE(daemon && *daemon);
    EXPECT_EQ(run({}), (Outcome{0, "", ""}));
    EXPECT_EQ(run({"daemon", "x"}), (Outcome{0, "", ""}));
    ::close(**daemon);
}

// A process of a selection that another one collects hands its files over as absolute paths
// (a relative one taken from the working folder) and ends quietly, without a window.
TEST_F(Modes, SelectionHandsItsFilesToTheCollector) {
    auto collector = platform::try_lock("selection");
    ASSERT_TRUE(collector && *collector);
    EXPECT_EQ(run({"overlay", "--selection", "/abs/a.png", "./--b.png"}), (Outcome{0, "", ""}));
    const std::string pool = quintavel::testing::read_file(dir / "home/Library/Logs/Quintavel/selection.txt");
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    EXPECT_EQ(pool, "/abs/a.png\n" + (here / "--b.png").string() + "\n");
    ::close(**collector);
}

TEST_F(Modes, LockFolderThatCannotBeMadeIsAnError) {
    ScopedEnv broken("XDG_RUNTIME_DIR", (dir / "file").string());
    std::ofstream(dir / "file") << "x";
    const Outcome settings = run({"settings"});
    EXPECT_EQ(settings.status, 1);
    EXPECT_TRUE(settings.err.starts_with("quintavel: cannot take instance lock: ")) << settings.err;
    const Outcome overlay = run({"overlay"});
    EXPECT_EQ(overlay.status, 1);
    EXPECT_TRUE(overlay.err.starts_with("quintavel: cannot take instance lock: ")) << overlay.err;
    const Outcome daemon = run({});
    EXPECT_EQ(daemon.status, 1);
    EXPECT_TRUE(daemon.err.starts_with("quintavel: ")) << daemon.err;
    EXPECT_EQ(daemon.err.find("instance lock"), std::string::npos) << daemon.err;
}

TEST_F(Modes, LoginItemIsLeftAloneWhenOffAndAbsent) {
    fs::create_directories(dir / "home/Library/Application Support/Quintavel");
    std::ofstream(dir / "home/Library/Application Support/Quintavel/settings.toml") << "launch_at_login = false\n";
    auto daemon = platform::try_lock("daemon");
    ASSERT_TRUE(daemon && *daemon);
    EXPECT_EQ(run({}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "home/.config/autostart/quintavel.desktop"));
    ::close(**daemon);
}

}  // namespace
}  // namespace quintavel::app

#endif
