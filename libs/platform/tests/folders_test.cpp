/*
 * Tests where the settings, log and cache go, and how files from the old Library folders are moved
 * there. The path test runs a table of environment values through the three path functions. The
 * move tests build old folders inside a home of their own, call move_old_folders and then inspect
 * the files and the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace qp = quintavel::platform;
namespace fs = std::filesystem;
using quintavel::testing::OwnHome;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::write_file;

using Value = std::optional<std::string>;

TEST(Folders, FollowTheBaseDirectoryVariablesElseHome) {
    struct Case {
        // An empty optional stands for an unset variable, which the table keeps apart from one set
        // to an empty string.
        Value home, config, state, cache;
        // An empty optional here means that no path may be returned.
        Value settings, log, cache_folder;
    };
    const Case cases[] = {
        // Unset: the defaults under the home folder.
        {"/home/ann", {}, {}, {}, "/home/ann/.config/quintavel/settings.toml", "/home/ann/.local/state/quintavel/quintavel.log",
         "/home/ann/.cache/quintavel"},
        // Absolute values are taken as they are.
        {"/home/ann", "/c", "/s", "/k", "/c/quintavel/settings.toml", "/s/quintavel/quintavel.log", "/k/quintavel"},
        // Relative and empty values are ignored.
        {"/home/ann", "rel/c", "", "k", "/home/ann/.config/quintavel/settings.toml",
         "/home/ann/.local/state/quintavel/quintavel.log", "/home/ann/.cache/quintavel"},
        // Without a home only absolute values give a folder.
        {{}, "/c", {}, {}, "/c/quintavel/settings.toml", {}, {}},
        {"", {}, "/s", "rel", {}, "/s/quintavel/quintavel.log", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("<unset>") + " " + c.config.value_or("-") + " " + c.state.value_or("-") + " " +
                     c.cache.value_or("-"));
        // Each case gives all four variables, so values from the environment the tests run in
        // cannot decide a result.
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        // Compares as strings, since path equality goes by components and would let a doubled
        // slash pass.
        const auto text = [](const std::optional<fs::path>& path) -> Value {
            if (!path) return std::nullopt;
            return path->string();
        };
        EXPECT_EQ(text(qp::settings_path()), c.settings);
        EXPECT_EQ(text(qp::log_path()), c.log);
        EXPECT_EQ(text(qp::cache_dir()), c.cache_folder);
        if (!c.log) qp::log_line("nowhere to go");  // must not crash or write anywhere
    }
}

// The home folder is the temporary folder inherited from OwnHome, so the moves work on files made
// by the test.
class OldFolders : public ::testing::Test, protected OwnHome {
protected:
    fs::path home() const { return dir.path(); }
    fs::path old_support() const { return home() / "Library/Application Support/Quintavel"; }
    fs::path old_logs() const { return home() / "Library/Logs/Quintavel"; }
    // Reads the default log place, so it fits only tests that leave XDG_STATE_HOME alone.
    std::string log() const { return read_file(home() / ".local/state/quintavel/quintavel.log"); }
};

TEST_F(OldFolders, AreMovedOnceIntoTheNewFoldersAndRemovedWhenEmpty) {
    fs::create_directories(old_support());
    fs::create_directories(old_logs());
    write_file(old_support() / "settings.toml", "language = \"de\"\n");
    write_file(old_logs() / "quintavel.log", "[1.000] an old line\n");
    write_file(old_logs() / ".welcomed", "");
    // This file lies in the old log folder but belongs in the new cache folder, so one old folder
    // feeds two new ones.
    write_file(old_logs() / "tools.cache", "cache\n");

    qp::move_old_folders();

    EXPECT_EQ(read_file(home() / ".config/quintavel/settings.toml"), "language = \"de\"\n");
    EXPECT_TRUE(fs::exists(home() / ".local/state/quintavel/.welcomed"));
    EXPECT_EQ(read_file(home() / ".cache/quintavel/tools.cache"), "cache\n");
    EXPECT_FALSE(fs::exists(home() / ".local/state/quintavel/tools.cache"));
    const std::string text = log();
    // The old log must be in place before the move writes its own messages; otherwise the old line
    // would not come first.
    EXPECT_TRUE(text.starts_with("[1.000] an old line\n")) << text;
    EXPECT_NE(text.find("folders: moved the files of " + old_support().string() + " to " +
                        (home() / ".config/quintavel").string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("folders: moved the files of " + old_logs().string() + " to " +
                        (home() / ".local/state/quintavel").string()),
              std::string::npos)
        << text;
    // Nothing is left under ~/Library, which was only ours.
    EXPECT_FALSE(fs::exists(home() / "Library"));

    // A second start finds nothing to move and logs nothing more.
    qp::move_old_folders();
    // The log is compared whole, so even one added line from the second call fails.
    EXPECT_EQ(log(), text);
}

// A taken name must hold back only that one file: settings.toml stays behind while notes.txt,
// whose name is free, still moves.
TEST_F(OldFolders, NothingIsLostWhenANameIsTakenOrTheLibraryHoldsMore) {
    fs::create_directories(old_support());
    write_file(old_support() / "settings.toml", "old\n");
    write_file(old_support() / "notes.txt", "mine\n");
    fs::create_directories(home() / ".config/quintavel");
    write_file(home() / ".config/quintavel/settings.toml", "new\n");
    // A folder that the move has no part in, so Library may not be removed.
    fs::create_directories(home() / "Library/Preferences");

    qp::move_old_folders();

    EXPECT_EQ(read_file(home() / ".config/quintavel/settings.toml"), "new\n");
    EXPECT_EQ(read_file(home() / ".config/quintavel/notes.txt"), "mine\n");
    // The old file whose name was taken stays, so its folder and the library stay too.
    EXPECT_EQ(read_file(old_support() / "settings.toml"), "old\n");
    EXPECT_TRUE(fs::is_directory(home() / "Library/Preferences"));
}

TEST_F(OldFolders, FollowTheVariablesAndWriteNothingWithoutOldFolders) {
    ScopedEnv state("XDG_STATE_HOME", (home() / "st").string());
    qp::move_old_folders();
    // A new folder made by the call would show up as a second name beside "run".
    EXPECT_TRUE(quintavel::testing::names_in(home()) == std::vector<std::string>{"run"});

    fs::create_directories(old_logs());
    write_file(old_logs() / "last-folder", "/x\n");
    qp::move_old_folders();
    // The file follows XDG_STATE_HOME to st instead of .local/state, and the emptied Library
    // folder goes as before.
    EXPECT_EQ(read_file(home() / "st/quintavel/last-folder"), "/x\n");
    EXPECT_FALSE(fs::exists(home() / "Library"));
}

}  // namespace
