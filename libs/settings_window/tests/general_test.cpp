// The General page: the file managers' menu entries, their removal and the login item's failures.
#include "quintavel/settings_window/general.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::settings_window;
using quintavel::testing::OwnHome;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;

namespace {

// The entries, for the executable at PATH, under the test's home.
quintavel::desktop::FileManagerEntries entries() { return quintavel::desktop::file_manager_entries().value(); }

bool executable_file(const fs::path& path) {
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    return !ec && (perms & fs::perms::owner_exec) != fs::perms::none;
}

// A stand-in for the app that writes its arguments, each ended by a NUL byte, to RECORD.
fs::path recording_app(const fs::path& folder, const fs::path& record) {
    return quintavel::testing::stand_in(folder / "bin dir" / "quintavel",
                                        "printf '%s\\0' \"$@\" > '" + record.string() + "'\n");
}

std::vector<std::string> recorded(const fs::path& record) {
    std::vector<std::string> args;
    const std::string text = read_file(record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(text.substr(start, end - start));
    return args;
}

// A window whose services are fakes; the login item's calls are recorded.
struct FakeWindow {
    SettingsWindow window;
    std::optional<fs::path> executable = fs::path("/opt/quintavel/bin/quintavel");
    std::optional<std::string> login_error;
    bool system_login_state = false;
    std::vector<std::pair<bool, fs::path>> login_calls;

    FakeWindow() {
        window.services.executable = [this] { return executable; };
        window.services.set_launch_at_login = [this](bool on,
                                                     const fs::path& exe) -> std::expected<void, std::string> {
            login_calls.emplace_back(on, exe);
            if (login_error) return std::unexpected(*login_error);
            system_login_state = on;
            return {};
        };
        window.services.launch_at_login_enabled = [this] { return system_login_state; };
    }
};

class QuickAction : public ::testing::Test {
protected:
    OwnHome home;
};

}  // namespace

TEST_F(QuickAction, WritesTheFourFileManagerEntries) {
    struct Case {
        std::string executable;
        std::string script_exec;  // the script's last line
        std::string nemo_exec;
        std::string dolphin_exec;
    };
    const std::vector<Case> cases{
        {"/opt/quintavel/bin/quintavel", "exec '/opt/quintavel/bin/quintavel' overlay \"$@\"",
         "Exec='/opt/quintavel/bin/quintavel' overlay %F", "Exec=/opt/quintavel/bin/quintavel overlay %F"},
        // The shell sees one word: each ' closes, adds an escaped quote and opens again.
        {"/home/u/It's 100% Here/quintavel", "exec '/home/u/It'\\''s 100% Here/quintavel' overlay \"$@\"",
         "Exec='/home/u/It'\\\\''s 100%% Here/quintavel' overlay %F",
         "Exec=\"/home/u/It's 100%% Here/quintavel\" overlay %F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        ASSERT_TRUE(change_quick_action(true, c.executable).has_value());
        const auto e = entries();
        const std::string script = read_file(e.nautilus);
        EXPECT_TRUE(script.starts_with("#!/bin/sh\n"));
        EXPECT_TRUE(script.ends_with("\n" + c.script_exec + "\n")) << script;
        EXPECT_EQ(read_file(e.caja), script);
        EXPECT_NE(read_file(e.nemo).find("\n" + c.nemo_exec + "\n"), std::string::npos) << read_file(e.nemo);
        EXPECT_TRUE(read_file(e.nemo).starts_with("[Nemo Action]\nName=Convert with Quintavel\n"));
        EXPECT_NE(read_file(e.dolphin).find("\n" + c.dolphin_exec + "\n"), std::string::npos) << read_file(e.dolphin);
        EXPECT_NE(read_file(e.dolphin).find("\nName=Convert with Quintavel\n"), std::string::npos);
        // The scripts and the service menu must be executable to be offered; the action need not.
        EXPECT_TRUE(executable_file(e.nautilus));
        EXPECT_TRUE(executable_file(e.caja));
        EXPECT_TRUE(executable_file(e.dolphin));
        EXPECT_TRUE(quintavel::desktop::file_manager_entries_installed());
        // Nothing else is left beside them (no temporary files).
        for (const fs::path& entry : {e.nautilus, e.nemo, e.dolphin, e.caja})
            EXPECT_EQ(quintavel::testing::names_in(entry.parent_path()),
                      std::vector<std::string>{entry.filename().string()});
    }
}

// Two selected files with blanks, quotes and letters beyond ASCII reach the wheel as exactly these
// two paths, whether the file manager passes them as arguments (relative to the folder it starts
// the script in) or only in its list of selected paths.
TEST_F(QuickAction, TheScriptStartsTheWheelWithExactlyTheSelectedFiles) {
    const fs::path folder = home.dir / "my files";
    fs::create_directories(folder);
    const std::vector<std::string> names = {"a b.png", "it's \"ünï\" c.pdf"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        quintavel::testing::write_file(folder / name, "x");
        paths.push_back((folder / name).string());
    }
    const fs::path record = home.dir / "args";
    const fs::path app = recording_app(home.dir.path(), record);
    ASSERT_TRUE(change_quick_action(true, app).has_value());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> nautilus_list, caja_list;
        fs::path script;
    };
    const std::string list = paths[0] + "\n" + paths[1] + "\n";
    const Case cases[] = {
        {"names relative to the folder", names, std::nullopt, std::nullopt, entries().nautilus},
        {"absolute paths", paths, std::nullopt, std::nullopt, entries().nautilus},
        {"Nautilus' list only", {}, list, std::nullopt, entries().nautilus},
        {"Caja's list only", {}, std::nullopt, list, entries().caja},
        {"the arguments win over the list", names, std::string("/elsewhere/x\n"), std::nullopt, entries().caja},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(record);
        ScopedEnv nautilus("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", c.nautilus_list);
        ScopedEnv caja("CAJA_SCRIPT_SELECTED_FILE_PATHS", c.caja_list);
        ASSERT_EQ(quintavel::testing::spawn_status(c.script.string(), c.args, folder), 0);
        std::vector<std::string> expected = {"overlay"};
        expected.insert(expected.end(), paths.begin(), paths.end());
        EXPECT_EQ(recorded(record), expected);
    }
}

// Nemo escapes the shell's characters in each path, puts them into the command line and splits it
// as a shell does: the same two files arrive whole.
TEST_F(QuickAction, TheNemoActionHandsOverTheSelectedPaths) {
    const fs::path record = home.dir / "args";
    const fs::path app = recording_app(home.dir.path(), record);
    const std::string text = nemo_action(app);
    const auto at = text.find("\nExec=");
    ASSERT_NE(at, std::string::npos);
    std::string exec = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
    // The key file's escapes, then the path list in place of %F.
    std::string line;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\') ++i;
        line += exec[i];
    }
    const std::vector<std::string> paths = {(home.dir / "a b.png").string(), (home.dir / "it's \"ünï\" $c.pdf").string()};
    std::string list;
    for (const std::string& path : paths) {
        if (!list.empty()) list += ' ';
        for (const char c : path) {
            if (std::string_view(" \t\n\"'\\$`&;|<>(){}[]*?!#~=%").find(c) != std::string_view::npos) list += '\\';
            list += c;
        }
    }
    line.replace(line.find("%F"), 2, list);
    ASSERT_EQ(quintavel::testing::spawn_status("/bin/sh", {"-c", "exec " + line}), 0);
    std::vector<std::string> expected = {"overlay"};
    expected.insert(expected.end(), paths.begin(), paths.end());
    EXPECT_EQ(recorded(record), expected);
}

TEST_F(QuickAction, UnknownExecutableOrHomeWritesNothing) {
    for (const fs::path& bad : {fs::path(), fs::path("/opt/line\nbreak/quintavel"), fs::path("/opt/\xff/quintavel")}) {
        auto refused = change_quick_action(true, bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_FALSE(refused.error().empty());
        EXPECT_FALSE(fs::exists(home.dir / ".local"));
        EXPECT_FALSE(fs::exists(home.dir / ".config"));
    }

    // Through the row: the error is shown and the switch stays off.
    FakeWindow fake;
    fake.executable.reset();
    change_quick_action(fake.window, true);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_FALSE(fake.window.services_installed);
    EXPECT_FALSE(quintavel::desktop::file_manager_entries_installed());

    ScopedEnv no_home("HOME", std::nullopt);
    auto homeless = change_quick_action(true, "/opt/quintavel/bin/quintavel");
    ASSERT_FALSE(homeless.has_value());
    EXPECT_EQ(homeless.error(), "no home directory");
}

TEST_F(QuickAction, RemovalDeletesEveryEntryAndMissingOnesAreFine) {
    FakeWindow fake;
    change_quick_action(fake.window, true);
    EXPECT_EQ(fake.window.error_text, std::nullopt);
    EXPECT_TRUE(fake.window.services_installed);

    fake.window.error_text = "an earlier failure";
    change_quick_action(fake.window, false);
    const auto e = entries();
    for (const fs::path& entry : {e.nautilus, e.nemo, e.dolphin, e.caja}) EXPECT_FALSE(fs::exists(entry)) << entry;
    EXPECT_FALSE(fake.window.services_installed);
    EXPECT_EQ(fake.window.error_text, std::nullopt);

    // Already gone: still a success, and the earlier error is cleared.
    fake.window.error_text = "an earlier failure";
    change_quick_action(fake.window, false);
    EXPECT_EQ(fake.window.error_text, std::nullopt);
    // Removing needs no executable.
    fake.executable.reset();
    EXPECT_TRUE(change_quick_action(false, fs::path()).has_value());
}

TEST_F(QuickAction, UnwritableFolderReportsAndShowsTheRealState) {
    // A file where the scripts' folder should be: nothing can be written there.
    const fs::path scripts = entries().nautilus.parent_path();
    fs::create_directories(scripts.parent_path());
    quintavel::testing::write_file(scripts, "not a folder");
    FakeWindow fake;
    change_quick_action(fake.window, true);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_NE(fake.window.error_text->find(scripts.string()), std::string::npos) << *fake.window.error_text;
    EXPECT_FALSE(fake.window.services_installed);
}

TEST(LaunchAtLogin, FailureShowsTheErrorAndTheSystemsState) {
    FakeWindow fake;
    fake.window.edited.launch_at_login = true;
    fake.login_error = "autostart: permission denied";
    fake.system_login_state = false;
    apply_launch_at_login(fake.window);
    EXPECT_EQ(fake.window.error_text, "autostart: permission denied");
    EXPECT_FALSE(fake.window.edited.launch_at_login);
    ASSERT_EQ(fake.login_calls.size(), 1U);
    EXPECT_EQ(fake.login_calls[0], std::make_pair(true, fs::path("/opt/quintavel/bin/quintavel")));

    // A later success leaves the earlier error on screen (the next save clears it).
    fake.login_error.reset();
    fake.window.edited.launch_at_login = true;
    apply_launch_at_login(fake.window);
    EXPECT_EQ(fake.window.error_text, "autostart: permission denied");
    EXPECT_TRUE(fake.window.edited.launch_at_login);
    EXPECT_TRUE(fake.system_login_state);
}

TEST(LaunchAtLogin, UnknownExecutableNeverWritesAnEntry) {
    FakeWindow fake;
    fake.executable.reset();
    fake.system_login_state = false;
    fake.window.edited.launch_at_login = true;
    apply_launch_at_login(fake.window);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_TRUE(fake.login_calls.empty());
    EXPECT_FALSE(fake.window.edited.launch_at_login);

    // Turning it off needs no executable.
    fake.system_login_state = true;
    fake.window.edited.launch_at_login = false;
    apply_launch_at_login(fake.window);
    ASSERT_EQ(fake.login_calls.size(), 1U);
    EXPECT_FALSE(fake.login_calls[0].first);
    EXPECT_FALSE(fake.system_login_state);
}

TEST(GeneralCard, DrawsWithoutAWindowSystem) {
    quintavel::testing::HeadlessGui gui(800, 600);
    FakeWindow fake;
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("settings");
        general_card(fake.window, fake.window.palette, quintavel::desktop::UiLanguage::German);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_TRUE(fake.login_calls.empty());
}
