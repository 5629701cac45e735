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
        platform::Command command{QUINTAVEL_APP_BINARY, std::move(args), platform::Stdio::Null, platform::Stdio::Piped,
                              platform::Stdio::Piped};
        auto ran = platform::run_to_end(command);
        if (!ran) return {};
        return {ran->status.code().value_or(-1), ran->stdout_bytes, ran->stderr_bytes};
    }

    std::string log() { return quintavel::testing::read_file(dir / "home/.local/state/quintavel/quintavel.log"); }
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
    EXPECT_TRUE(fs::exists(dir / "home/.local/state/quintavel/settings.raise"));
    {
        ScopedEnv no_home("HOME", std::nullopt);
        fs::remove(dir / "home/.local/state/quintavel/settings.raise");
        EXPECT_EQ(run({"settings"}), (Outcome{0, "", ""}));
        EXPECT_FALSE(fs::exists(dir / "home/.local/state/quintavel/settings.raise"));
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
    EXPECT_EQ(run({"daemon", "x"}), (Outcome{0, "", ""}));
    ::close(**daemon);
}

// Starting the app again while its daemon runs (as the launcher does, without arguments) opens the
// settings window; the login item's explicit `daemon` stays quiet.
TEST_F(Modes, SecondStartWhileTheDaemonRunsOpensTheSettings) {
    const fs::path raise = dir / "home/.local/state/quintavel/settings.raise";
    auto daemon = platform::try_lock("daemon");
    ASSERT_TRUE(daemon && *daemon);
    EXPECT_EQ(run({"daemon"}), (Outcome{0, "", ""}));
    EXPECT_FALSE(fs::exists(raise));
    {
        // A settings window is open already: it is asked to come to the front.
        auto settings = platform::try_lock("settings");
        ASSERT_TRUE(settings && *settings);
        EXPECT_EQ(run({}), (Outcome{0, "", ""}));
        EXPECT_TRUE(fs::exists(raise));
        ::close(**settings);
    }
    // None is open: this process becomes the settings window (which, without a display, fails).
    const Outcome opened = run({});
    EXPECT_EQ(opened.status, 1) << opened.err;
    EXPECT_TRUE(opened.err.starts_with("quintavel: ")) << opened.err;
    ::close(**daemon);
}

// Every start moves what an earlier version kept under ~/Library into the XDG folders, before its
// first log line, and leaves nothing under ~/Library; the folders follow the XDG variables.
TEST_F(Modes, FirstStartMovesTheOldFoldersIntoTheXdgOnes) {
    ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    const fs::path old_support = dir / "home/Library/Application Support/Quintavel";
    const fs::path old_logs = dir / "home/Library/Logs/Quintavel";
    fs::create_directories(old_support);
    fs::create_directories(old_logs);
    std::ofstream(old_support / "settings.toml") << "language = \"de\"\n";
    std::ofstream(old_logs / "quintavel.log") << "[1.000] before\n";
    std::ofstream(old_logs / "tools.cache") << "cache\n";
    EXPECT_EQ(run({"-V"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "home/Library"));
    EXPECT_EQ(quintavel::testing::read_file(dir / "home/.config/quintavel/settings.toml"), "language = \"de\"\n");
    EXPECT_EQ(quintavel::testing::read_file(dir / "home/.cache/quintavel/tools.cache"), "cache\n");
    const std::string moved = quintavel::testing::read_file(dir / "state/quintavel/quintavel.log");
    EXPECT_TRUE(moved.starts_with("[1.000] before\n")) << moved;
    const auto line = moved.find("folders: moved the files of " + old_logs.string());
    const auto start = moved.find("] start v1.0.1 -V");
    ASSERT_NE(line, std::string::npos) << moved;
    EXPECT_LT(line, start) << moved;
}

// A process of a selection that another one collects hands its files over as absolute paths
// (a relative one taken from the working folder) and ends quietly, without a window.
TEST_F(Modes, SelectionHandsItsFilesToTheCollector) {
    auto collector = platform::try_lock("selection");
    ASSERT_TRUE(collector && *collector);
    EXPECT_EQ(run({"overlay", "--selection", "/abs/a.png", "./--b.png"}), (Outcome{0, "", ""}));
    const std::string pool = quintavel::testing::read_file(dir / "home/.local/state/quintavel/selection.txt");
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
    fs::create_directories(dir / "home/.config/quintavel");
    std::ofstream(dir / "home/.config/quintavel/settings.toml") << "launch_at_login = false\n";
    auto daemon = platform::try_lock("daemon");
    ASSERT_TRUE(daemon && *daemon);
    EXPECT_EQ(run({"daemon"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "home/.config/autostart/quintavel.desktop"));
    ::close(**daemon);
}

#ifdef QUINTAVEL_APP_LAZY_LIBRARIES_EXPECTED
// A window opens with the window system, OpenGL and the fonts: the libraries of the status item,
// the editors, the documents and the pictures wait for their first call. (GLib and HarfBuzz are
// not listed: some systems' FreeType loads them.)
TEST_F(Modes, LargeLibrariesAreNotLoadedAtStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' checks refer to the libraries' data (type information, globals), which
    // keeps them plain dependencies of the program: loaded at start, still correct.
    GTEST_SKIP() << "a sanitizer build loads its libraries at start";
#endif
    ScopedEnv trace{"LD_TRACE_LOADED_OBJECTS", "1"};
    const Outcome listed = run({});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_NE(listed.out.find("libglfw"), std::string::npos) << listed.out;
    for (const char* library : {"libgtk-3", "libgdk-3", "libayatana-appindicator3", "libcairo", "libpango", "libSDL2",
                                "libqpdf", "libexiv2", "libicuuc", "libarchive", "libzip", "libtiff", "liblcms2",
                                "libjpeg", "libwebp", "libsodium"}) {
        EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " loads at start:\n" << listed.out;
    }
}
#endif

}  // namespace
}  // namespace quintavel::app

#endif
