// The settings window without a display: loading, the automatic saving and its failures, the
// snapshot variables and the raise request of a second start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/settings_window/window.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::settings_window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// Reads in binary so that comparisons of a file before and after a save are byte for byte. A file
// that cannot be opened reads as an empty string, so the tests check for existence where that
// difference matters.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces converter discovery with an empty result and answers that no update check is due and
// none is pending, so a window's start does not depend on what the test computer has installed.
SettingsServices fake_services() {
    SettingsServices services;
    services.detect_converters = [] { return tools::Converters{}; };
    services.updater.check_due = [] { return false; };
    services.updater.pending = [] { return std::optional<desktop::Release>(); };
    return services;
}

// The save of the window done by a child process running as the user "nobody"; its error text.
// (The child works on its own copy of the process's memory, so the window here is left as it was.)
std::optional<std::string> save_as_nobody(SettingsWindow& window) {
    // The child's changes to `window` are invisible to the parent, so the error text has to travel
    // back through a pipe.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group. `_exit` ends the child without running destructors, which would otherwise clean
        // up the temporary folder the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        save_window_settings(window, std::chrono::steady_clock::now());
        const std::string text = window.save_error.value_or("");
        // Exit status 0 means that the save failed and its text was written whole. A save that
        // succeeds gives 1, so the caller sees no error text and its assertion fails.
        const bool written = ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written && window.save_error ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    // The loop ends at end of file, which arrives only when no write end is open; without the
    // parent's own close above, it would block forever. Reading before `waitpid` also keeps a
    // child from hanging on a full pipe.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // No text when the child was killed by a signal, could not change its user (2), or had no
    // failed save to report (1).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// Gives the tests a temporary home and no snapshot variables, so neither the user's own settings
// nor the calling environment changes a result.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Must stay the first member: `home` reads its path while being built, and members are
    // destroyed in reverse, so the folder outlives the variable that points into it.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv snapshot{"QUINTAVEL_SNAPSHOT", std::nullopt};
    ScopedEnv state{"QUINTAVEL_SNAPSHOT_STATE", std::nullopt};
    ScopedEnv page{"QUINTAVEL_SNAPSHOT_PAGE", std::nullopt};
    ScopedEnv theme{"QUINTAVEL_SNAPSHOT_THEME", std::nullopt};

    // Needs a home folder, because the log path is dereferenced unchecked; do not call it while
    // HOME is removed.
    static std::string log_text() { return read_text(*platform::log_path()); }
};

// Changes are written 0.3 s after the first change was noticed, not after the last one; closing
// before that writes at once; a value equal to the saved one is never written.
// The window's opener takes web pages, mail links, the AI apps' own install links and existing
// files by their absolute path, and nothing else.
TEST(Opener, TakesOnlyTheLinksAndFilesTheWindowOffers) {
    TempDir dir;
    // This file exists and missing.txt does not, so the two absolute paths below differ only in
    // existence.
    quintavel::testing::write_file(dir / "a.txt", "x");
    struct Case {
        std::string target;
        bool taken;
    };
    // Near misses sit beside the accepted forms: http against https, "vscode-insiders:" against
    // "vscode:", and a file URL against a plain absolute path. They show that a scheme must match
    // whole and not just begin alike.
    const Case cases[] = {
        {"https://example.org/page", true},
        {"mailto:help@example.org?subject=x", true},
        {"cursor://anysphere.cursor-deeplink/mcp/install?name=quintavel&config=e30=", true},
        {"vscode:mcp/install?%7B%7D", true},
        {"lmstudio://add_mcp?name=quintavel&config=e30=", true},
        {(dir / "a.txt").string(), true},
        {(dir / "missing.txt").string(), false},
        {"a.txt", false},
        {"http://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vscode-insiders:x", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(openable(c.target), c.taken) << c.target;
}

// The time is an argument of `autosave`, so the test passes made-up moments instead of sleeping. A
// returned duration means a save is still waiting; none means nothing is left to wait for.
TEST_F(SettingsWindowTest, AutosaveCountsFromTheFirstChangeAndSavesWhenClosing) {
    SettingsWindow window = create_settings_window(fake_services());
    ASSERT_TRUE(window.settings_path);
    const fs::path path = *window.settings_path;
    const auto t0 = std::chrono::steady_clock::now();

    EXPECT_EQ(autosave(window, t0, false), std::nullopt);  // nothing changed
    window.edited.appearance.accent = "#00FF00";
    // The wait starts with the call that first sees the change, here at t0.
    EXPECT_EQ(autosave(window, t0, false), 300ms);
    window.edited.appearance.reduce_motion = true;
    // The full 300 ms comes back although only 50 ms remain, so the value is not the remaining
    // time.
    EXPECT_EQ(autosave(window, t0 + 250ms, false), 300ms);
    EXPECT_FALSE(fs::exists(path));
    // 301 ms after the first change but only 51 ms after the second call: the file is written.
    // Counting from the later change would have delayed it to 550 ms.
    EXPECT_EQ(autosave(window, t0 + 301ms, false), std::nullopt);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_NE(read_text(path).find("#00FF00"), std::string::npos);
    EXPECT_TRUE(window.saved_at);
    EXPECT_FALSE(has_unsaved_changes(window));

    // Undoing by hand after a change leaves nothing to save.
    window.edited.appearance.wheel_scale = 1.0F;
    EXPECT_TRUE(has_unsaved_changes(window));
    window.edited.appearance.wheel_scale = window.saved.appearance.wheel_scale;
    // Unsaved changes are found by comparing values, not by a flag set on editing.
    EXPECT_FALSE(has_unsaved_changes(window));

    // Closing 0.1 s after a change still saves it.
    window.edited.trigger.hotkey = "Ctrl+Alt+Q";
    // The earlier save ended the first wait, so this change starts its own 300 ms at t0 + 1 s.
    EXPECT_EQ(autosave(window, t0 + 1s, false), 300ms);
    EXPECT_EQ(autosave(window, t0 + 1100ms, true), std::nullopt);
    EXPECT_NE(read_text(path).find("Ctrl+Alt+Q"), std::string::npos);

    window.edited.trigger.hotkey = "Ctrl+Alt+W";
    // No `autosave` call has noticed this change yet; `on_exit` must write it all the same.
    on_exit(window);
    EXPECT_NE(read_text(path).find("Ctrl+Alt+W"), std::string::npos);
}

// The failures of a save: the text shown, whether it is logged, the old file kept, and no second
// try of the same value.
TEST_F(SettingsWindowTest, FailedSavesAreShownOnceAndKeepTheOldFile) {
    {
        // Limited to this block, so that HOME points to the temporary folder again for the rest of
        // the test.
        ScopedEnv no_home("HOME", std::nullopt);
        SettingsWindow window = create_settings_window(fake_services());
        ASSERT_FALSE(window.settings_path);
        window.edited.check_updates = false;
        save_window_settings(window, std::chrono::steady_clock::now());
        EXPECT_EQ(window.save_error, "no configuration directory");
        // The failed value is remembered here. `has_unsaved_changes` is then false although
        // `edited` still differs from what was saved.
        EXPECT_TRUE(window.rejected);
        EXPECT_FALSE(has_unsaved_changes(window));
    }

    SettingsWindow window = create_settings_window(fake_services());
    const fs::path path = *window.settings_path;
    // Two rings now share one modifier key, which the validation before writing refuses.
    window.edited.modifiers.tools = window.edited.modifiers.convert;
    EXPECT_TRUE(has_unsaved_changes(window));
    save_window_settings(window, std::chrono::steady_clock::now());
    EXPECT_EQ(window.save_error, "settings are invalid: each ring needs a different modifier key");
    EXPECT_FALSE(window.saved_at);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(has_unsaved_changes(window));  // not tried again on every frame
    // Even closing does not try the refused value again.
    EXPECT_EQ(autosave(window, std::chrono::steady_clock::now(), true), std::nullopt);
    const std::string line = "settings: cannot save " + path.string() + ": settings are invalid";
    const std::string log = log_text();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are the same, so the line occurs once. Two failed searches
    // would be equal as well, which is why the line's presence is checked first.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged twice: " << log;
    window.edited.modifiers.tools = desktop::ModifierKey::Alt;
    window.edited.modifiers.actions = desktop::ModifierKey::Ctrl;
    EXPECT_TRUE(has_unsaved_changes(window));  // a change tries again
    save_window_settings(window, std::chrono::steady_clock::now());
    EXPECT_EQ(window.save_error, std::nullopt);
    EXPECT_EQ(window.rejected, std::nullopt);
    ASSERT_TRUE(fs::exists(path));

    const std::string before = read_text(path);
    // A valid change, so that only the folder's permissions can make this save fail.
    window.edited.appearance.accent = "#123456";
    if (::geteuid() == 0) {
        // A read-only folder does not stop the superuser: the save runs in a child process as the
        // user "nobody", who owns the home.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        // The iterator above visits the contents but not the folder itself, which therefore
        // changes owner separately.
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        // Without write permission on the folder the save must fail, while the old file can still
        // be reached and read.
        fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        // Carries the child's error into this window, so the checks below serve both branches.
        window.save_error = save_as_nobody(window);
    } else {
        fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        save_window_settings(window, std::chrono::steady_clock::now());
    }
    // Restored before the assertions, since a failed `ASSERT` leaves the test at once and the
    // folder must still be removable.
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    ASSERT_TRUE(window.save_error);
    // The first letter is left out so that either capitalisation matches.
    EXPECT_NE(window.save_error->find("ermission denied"), std::string::npos) << *window.save_error;
    EXPECT_EQ(read_text(path), before);
    EXPECT_NE(log_text().find("problem: settings: cannot save " + path.string() + ": " + *window.save_error),
              std::string::npos)
        << log_text();
}

// An unreadable settings file: the notice text, the log line, defaults in use, and nothing ever
// written over the file.
TEST_F(SettingsWindowTest, ALoadErrorIsShownAndTheFileIsNeverWritten) {
    const fs::path path = *platform::settings_path();
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read back.
    std::ofstream(path) << "language = [broken\n";
    const std::string before = read_text(path);
    SettingsWindow window = create_settings_window(fake_services());
    ASSERT_TRUE(window.load_error);
    EXPECT_TRUE(window.load_error->starts_with(path.string() + ": could not parse settings: ")) << *window.load_error;
    EXPECT_TRUE(window.load_error->ends_with(". Changes are not saved until it is fixed.")) << *window.load_error;
    EXPECT_EQ(window.edited, desktop::default_settings());
    EXPECT_NE(log_text().find("settings: cannot load " + path.string() + ": "), std::string::npos);

    window.edited.check_updates = false;
    // With a load error, an edit does not count as unsaved. The three calls below then try the
    // other ways to a write: closing, a direct save and the exit.
    EXPECT_FALSE(has_unsaved_changes(window));
    EXPECT_EQ(autosave(window, std::chrono::steady_clock::now(), true), std::nullopt);
    save_window_settings(window, std::chrono::steady_clock::now());
    on_exit(window);
    EXPECT_EQ(read_text(path), before);
}

// The notice of a damaged file ends its own last line with the advice (no line of its own), and a
// very long line of the file is quoted cut to one line.
TEST_F(SettingsWindowTest, ALoadErrorNoticeKeepsToShortLines) {
    const fs::path path = *platform::settings_path();
    fs::create_directories(path.parent_path());
    struct Case {
        const char* name;
        std::string text;
    };
    // Covers short damage and lines of 200,000 characters, with and without a closing line feed.
    const Case cases[] = {
        {"a broken value", "language = [broken\n"},
        {"a broken table name", "[appear\ntheme = \"dark\"\n"},
        {"a 200 KB line", "language = \"en\"\nx = " + std::string(200000, 'y') + "\n"},
        {"a 200 KB line without its end", "language = \"" + std::string(200000, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::trunc) << c.text;
        const SettingsWindow window = create_settings_window(fake_services());
        ASSERT_TRUE(window.load_error);
        const std::string& notice = *window.load_error;
        EXPECT_TRUE(notice.starts_with(path.string() + ": ")) << notice;
        EXPECT_TRUE(notice.ends_with(". Changes are not saved until it is fixed.")) << notice;
        // Would match if the parser's message kept its final line feed and pushed the advice onto
        // a new line.
        EXPECT_EQ(notice.find("\n. Changes"), std::string::npos) << notice;
        EXPECT_LT(notice.size(), 2000u) << "the quoted line is cut";
        std::size_t start = 0;
        while (start < notice.size()) {
            // The last line has no line feed, so `find` gives `npos` and the size takes its place.
            // For "ab\nc" the ends are 2 and 4, and `start` goes 0, 3, 5, which ends the loop.
            const std::size_t end = std::min(notice.find('\n', start), notice.size());
            const std::string line = notice.substr(start, end - start);
            // Counted in code points, not bytes; the path gets its own allowance because its
            // length depends on the temporary folder.
            EXPECT_LE(platform::code_point_count(line), path.string().size() + 160) << line.substr(0, 200);
            EXPECT_FALSE(line.starts_with(". ")) << notice;
            start = end + 1;
        }
    }
}

TEST_F(SettingsWindowTest, SnapshotVariables) {
    struct PageCase {
        std::string_view text;
        std::optional<SettingsPage> page;
    };
    // A leading plus is accepted, a minus or a lone plus is not. 5 gives no page although higher
    // numbers do, and a number too large for an integer gives General instead of none.
    const PageCase pages[] = {{"3", SettingsPage::Appearance}, {"+12", SettingsPage::Appearance},
                              {"5", std::nullopt},             {"x", std::nullopt},
                              {"+7", SettingsPage::Help},      {"10", SettingsPage::Editors},
                              {"-1", std::nullopt},            {"", std::nullopt},
                              {"+", std::nullopt},             {"0", SettingsPage::General},
                              {"8", SettingsPage::AiApps},     {"99999999999999999999", SettingsPage::General}};
    for (const auto& c : pages) EXPECT_EQ(snapshot_page(c.text), c.page) << c.text;

    EXPECT_EQ(window_width_from(nullptr), 800.0F);
    EXPECT_EQ(window_width_from("1200"), 1200.0F);
    EXPECT_EQ(window_width_from("wide"), 800.0F);
    EXPECT_EQ(window_width_from("1000.5"), 1000.5F);
    // The whole text must be a number; a valid beginning is not enough, and the default of 800 is
    // used.
    EXPECT_EQ(window_width_from("12x"), 800.0F);

    // The states need QUINTAVEL_SNAPSHOT.
    {
        ScopedEnv help("QUINTAVEL_SNAPSHOT_STATE", "help");
        EXPECT_FALSE(create_settings_window(fake_services()).help_panel_open);
    }
    // Stays set to the end of the test, so the windows created below run in snapshot mode.
    ScopedEnv shot("QUINTAVEL_SNAPSHOT", (dir.path() / "s.png").string());
    struct StateCase {
        std::string state;
        bool help;
        bool bottom;
        bool failed;
        SettingsPage page;
    };
    // The unknown state "other" changes nothing and keeps the General page.
    const StateCase states[] = {{"help", true, false, false, SettingsPage::General},
                                {"bottom", false, true, false, SettingsPage::General},
                                {"update-failed", false, false, true, SettingsPage::General},
                                {"first-run", false, false, false, SettingsPage::AiApps},
                                {"other", false, false, false, SettingsPage::General}};
    for (const auto& c : states) {
        ScopedEnv state_value("QUINTAVEL_SNAPSHOT_STATE", c.state);
        const SettingsWindow window = create_settings_window(fake_services());
        EXPECT_EQ(window.help_panel_open, c.help) << c.state;
        EXPECT_EQ(window.scroll_to_end, c.bottom) << c.state;
        EXPECT_EQ(std::holds_alternative<UpdateCheckFailedState>(window.update.value), c.failed) << c.state;
        EXPECT_EQ(window.page, c.page) << c.state;
        EXPECT_TRUE(window.snapshot);
    }
    {
        ScopedEnv by_hand("QUINTAVEL_SNAPSHOT_STATE", "by-hand");
        const SettingsWindow window = create_settings_window(fake_services());
        EXPECT_EQ(window.ai_page.by_hand_result,
                  "Done. Restart Cursor so it picks up Quintavel. The previous settings file is kept as "
                  "`/home/user/.cursor/mcp.json.quintavel-backup`.");
    }
    ScopedEnv page_value("QUINTAVEL_SNAPSHOT_PAGE", "+12");
    ScopedEnv first_run("QUINTAVEL_SNAPSHOT_STATE", "first-run");
    // An explicit page wins over the one "first-run" would open, which is AiApps.
    EXPECT_EQ(create_settings_window(fake_services()).page, SettingsPage::Appearance);
}

// The converters found by the discovery thread arrive on the window's channel.
TEST_F(SettingsWindowTest, ConverterDiscoveryRunsOnItsThread) {
    SettingsServices services = fake_services();
    services.detect_converters = [] {
        tools::Converters found;
        found.ffmpeg = fs::path("/usr/bin/ffmpeg");
        return found;
    };
    SettingsWindow window = create_settings_window(std::move(services));
    ASSERT_TRUE(window.converter_probe);
    // The 10 s are only an upper bound for a slow machine; the call returns when the result
    // arrives.
    const auto found = window.converter_probe->receive_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ffmpeg, fs::path("/usr/bin/ffmpeg"));
}

// Compares exact texts in several languages and scripts, including a title that differs from the
// page's name in code: `Saving` is "Saída" in Portuguese.
TEST_F(SettingsWindowTest, PageTitles) {
    EXPECT_EQ(page_title(SettingsPage::General, UiLanguage::English), "General");
    EXPECT_EQ(page_title(SettingsPage::Converters, UiLanguage::English), "Converters");
    EXPECT_EQ(page_title(SettingsPage::AiApps, UiLanguage::German), "KI-Apps");
    EXPECT_EQ(page_title(SettingsPage::Help, UiLanguage::Japanese), "ヘルプ");
    EXPECT_EQ(page_title(SettingsPage::Saving, UiLanguage::Portuguese), "Saída");
    EXPECT_EQ(page_title(SettingsPage::AiApps, UiLanguage::Turkish), "Yapay zekâ uygulamaları");
    EXPECT_EQ(page_title(SettingsPage::Editors, UiLanguage::Tajik), "Асбобҳои таҳрир");
}

// A second start leaves settings.raise in the log folder; the running window takes it away.
TEST_F(SettingsWindowTest, RaiseRequestIsTakenOnce) {
    // The log folder has not been created by the test yet; a missing folder or file means no
    // request, not an error.
    EXPECT_FALSE(take_raise_request());
    const fs::path logs = *platform::logs_dir();
    fs::create_directories(logs);
    // Left empty, because the file's existence alone is the request.
    std::ofstream(logs / "settings.raise").close();
    EXPECT_TRUE(take_raise_request());
    // Taking the request deletes the file, which is why the next call returns false.
    EXPECT_FALSE(fs::exists(logs / "settings.raise"));
    EXPECT_FALSE(take_raise_request());
}

}  // namespace
}  // namespace quintavel::settings_window
