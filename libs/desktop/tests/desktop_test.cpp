// Desktop services and the login item, with fake desktop programs on PATH that record what they got.
#include "quintavel/desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::desktop;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// A folder of fake programs, put first on PATH. Each records its arguments (one a line) in
// NAME.args, its standard input in NAME.stdin and its current folder in NAME.cwd, then exits with
// the status in NAME.status (0 when that file is missing).
class FakePrograms {
public:
    // Only the path text goes into PATH here, so it does not matter that the bin folder is created
    // a moment later. The system folders stay behind the fakes because the scripts need cat from
    // there. A test that must not find a real program narrows PATH further with its own ScopedEnv.
    FakePrograms() : path_env_("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin") {
        fs::create_directory(dir_ / "bin");
    }
    void add(const std::string& name) {
        const fs::path script = dir_ / "bin" / name;
        const std::string log = (dir_ / name).string();
        // The order inside the script matters: arguments, input and folder are recorded first, the
        // status is looked up, and the .done file comes last, so whoever sees .done can read all
        // the others. With no arguments printf still applies its format once, which is why a bare
        // line break in NAME.args means an empty argument list. The log path sits in single
        // quotes, so it must not contain an apostrophe.
        quintavel::testing::stand_in(script, "printf '%s\\n' \"$@\" > '" + log + ".args'\ncat > '" + log +
                                                 ".stdin'\npwd > '" + log + ".cwd'\nstatus=0\n[ -f '" + log +
                                                 ".status' ] && status=$(cat '" + log + ".status')\n: > '" + log +
                                                 ".done'\nexit $status\n");
    }
    // The script reads the status file on each run, so this changes the exit of later runs and
    // stays in force until it is called again. The run is still recorded in full before the script
    // exits.
    void fail_with(const std::string& name, int status) { write_file(dir_ / (name + ".status"), std::to_string(status)); }
    std::string args(const std::string& name) const { return read_file(dir_ / (name + ".args")); }
    std::string input(const std::string& name) const { return read_file(dir_ / (name + ".stdin")); }
    std::string cwd(const std::string& name) const { return read_file(dir_ / (name + ".cwd")); }
    // Programs started without waiting: wait until they have recorded everything.
    bool wait_done(const std::string& name) const {
        // 500 looks 10 ms apart give a program about five seconds before the wait counts as
        // failed.
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(dir_ / (name + ".done"))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The shell creates NAME.args as the first thing the script does, so this turns true as soon
    // as a run begins, perhaps before its records are complete. Use wait_done before reading what
    // a background program recorded.
    bool ran(const std::string& name) const { return fs::exists(dir_ / (name + ".args")); }
    const TempDir& dir() const { return dir_; }

private:
    // dir_ has to be declared before path_env_: the constructor builds the PATH value from dir_,
    // and members are initialised in declaration order. Destruction runs the other way round, so
    // the PATH guard goes before the folder it names.
    TempDir dir_;
    ScopedEnv path_env_;
};

}  // namespace

TEST(DesktopServices, ClipboardGetsTheTextOnItsInputAndReportsAFailedExit) {
    FakePrograms fake;
    fake.add("xclip");
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // The text has a space and two UTF-8 letters of two bytes each. It must arrive byte for byte,
    // with no line break added at the end.
    ASSERT_TRUE(copy_to_clipboard("/tmp/a b/\xc3\xa9t\xc3\xa9.png").has_value());
    EXPECT_EQ(fake.args("xclip"), "-selection\nclipboard\n");
    EXPECT_EQ(fake.input("xclip"), "/tmp/a b/\xc3\xa9t\xc3\xa9.png");

    // An empty text is still handed over. The previous run left a path in xclip.stdin, so reading
    // nothing there proves that the program ran again.
    ASSERT_TRUE(copy_to_clipboard("").has_value());
    EXPECT_EQ(fake.input("xclip"), "");

    fake.fail_with("xclip", 3);
    auto failed = copy_to_clipboard("x");
    ASSERT_FALSE(failed.has_value());
    // The error names the program by the full path found through PATH, followed by its status,
    // here 3.
    EXPECT_EQ(failed.error(), (fake.dir() / "bin" / "xclip").string() + ": exit status: 3");
}

TEST(DesktopServices, ClipboardUnderWaylandAndWithoutAProgram) {
    FakePrograms fake;
    fake.add("wl-copy");
    {
        // The inner block ends the Wayland setting, and the checks for wl-copy, before the second
        // half of the test goes on without a display name.
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        ASSERT_TRUE(copy_to_clipboard("text").has_value());
        EXPECT_EQ(fake.args("wl-copy"), "\n");  // no arguments
        EXPECT_EQ(fake.input("wl-copy"), "text");
    }
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // PATH shrinks to the fake folder alone so that an xclip installed on the machine cannot be
    // found. wl-copy is still there, but without WAYLAND_DISPLAY it is not tried, and the error
    // starts with the bare name because there is no full path to give.
    ScopedEnv path("PATH", (fake.dir() / "bin").string());
    auto missing = copy_to_clipboard("text");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("xclip: ")) << missing.error();
}

TEST(DesktopServices, NotificationTextIsOneArgumentNeverAScript) {
    FakePrograms fake;
    fake.add("notify-send");
    // The leading -x would be taken for an option if "--" did not come before it, and the
    // backquotes and $( ) would be run if the text passed through a shell. The record shows the
    // whole text as one argument, unchanged.
    EXPECT_TRUE(notify("-x \"quoted\" \\ back`slash` $(rm -rf ~)"));
    EXPECT_EQ(fake.args("notify-send"), "--app-name=Quintavel\n--\nQuintavel\n-x \"quoted\" \\ back`slash` $(rm -rf ~)\n");
    // The body is markup: its special characters are shown as themselves.
    EXPECT_TRUE(notify("Tom & Jerry <b>1.2</b> &amp;"));
    // Each ampersand of the input is escaped once, even one that already begins an entity: &amp;
    // arrives as &amp;amp; and is therefore displayed as typed. The < and > become &lt; and &gt;
    // without their own ampersands being escaped again.
    EXPECT_EQ(fake.args("notify-send"),
              "--app-name=Quintavel\n--\nQuintavel\nTom &amp; Jerry &lt;b&gt;1.2&lt;/b&gt; &amp;amp;\n");
    // A failing or missing program is reported, so the notice can be shown again later.
    fake.fail_with("notify-send", 1);
    EXPECT_FALSE(notify("again"));
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(notify("nobody"));
}

TEST(DesktopServices, TerminalStartsInTheFolderOfTheItem) {
    FakePrograms fake;
    fake.add("x-terminal-emulator");
    TempDir work;
    // The space and the apostrophe would split or end a quoted word if the folder were pasted into
    // a shell command, so this name checks that it is passed on as a plain working folder.
    fs::create_directory(work / "it's here");
    write_file(work / "it's here" / "a.txt", "x");
    ASSERT_TRUE(open_in_terminal(work / "it's here" / "a.txt").has_value());
    // open_in_terminal returns while the terminal may still be starting, so the records can be
    // read only after this wait.
    ASSERT_TRUE(fake.wait_done("x-terminal-emulator"));
    EXPECT_EQ(fake.cwd("x-terminal-emulator"), (work / "it's here").string() + "\n");
    EXPECT_EQ(fake.args("x-terminal-emulator"), "\n");  // no arguments

    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(open_in_terminal(work.path()).has_value());
}

TEST(DesktopServices, RevealAsksTheFileManagerElseOpensTheFolder) {
    FakePrograms fake;
    fake.add("gdbus");
    fake.add("xdg-open");
    // In the expected URI % becomes %25, the space %20, the apostrophe %27 and the double quote
    // %22, while the slashes stay. Encoding the apostrophe matters because the URI stands inside a
    // single-quoted string in the argument for gdbus, which it would otherwise end.
    ASSERT_TRUE(reveal_in_finder("/tmp/100% sure/it's \"x\".png").has_value());
    ASSERT_TRUE(fake.wait_done("gdbus"));
    // The two line breaks at the end are not a slip: the last argument is an empty string, which
    // the script records as an empty line.
    EXPECT_EQ(fake.args("gdbus"),
              "call\n--session\n--timeout\n5\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
              "/org/freedesktop/FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n"
              "['file:///tmp/100%25%20sure/it%27s%20%22x%22.png']\n\n");
    // Nothing signals that a program was not started, so the test gives a wrongly started fallback
    // 200 ms to leave its record before checking that there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fake.ran("xdg-open"));

    fake.fail_with("gdbus", 1);
    fs::remove(fake.dir() / "gdbus.done");
    // The call still succeeds although gdbus exits with 1, because the fallback takes over. That
    // runs in the background too, hence the wait for xdg-open.
    ASSERT_TRUE(reveal_in_finder("/tmp/folder/a.png").has_value());
    ASSERT_TRUE(fake.wait_done("xdg-open"));
    // The fallback gets the folder that holds the item, /tmp/folder, and not a.png itself, which
    // would open the picture.
    EXPECT_EQ(fake.args("xdg-open"), "file:///tmp/folder\n");
}

TEST(DesktopServices, GlobalDefaultsFromTheDesktopSettings) {
    struct Case {
        std::string key, output;
        GlobalDefault::Kind kind;
        std::string text;
    };
    // The keys and the expected texts are those of macOS, while the outputs are what gsettings
    // prints: a value in single quotes and a line break. Only prefer-dark gives a text for the
    // style; the default and the light scheme read as Failed, as on macOS, where the key is absent
    // in light mode. Accent colours turn into numbers, so purple gives 5 and slate gives -1, and
    // an unknown name such as mauve is Failed.
    const std::vector<Case> cases{
        {"AppleInterfaceStyle", "'prefer-dark'\n", GlobalDefault::Kind::Text, "Dark"},
        {"AppleInterfaceStyle", "'default'\n", GlobalDefault::Kind::Failed, ""},
        {"AppleInterfaceStyle", "'prefer-light'\n", GlobalDefault::Kind::Failed, ""},
        {"AppleAccentColor", "'purple'\n", GlobalDefault::Kind::Text, "5"},
        {"AppleAccentColor", "'slate'\n", GlobalDefault::Kind::Text, "-1"},
        {"AppleAccentColor", "'mauve'\n", GlobalDefault::Kind::Failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.output);
        const GlobalDefault got = global_default_from_gsettings(c.key, c.output);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.text);
    }
    FakePrograms fake;
    fake.add("gsettings");
    fake.fail_with("gsettings", 1);
    // Failed means that the program ran and exited with an error. NotRun, checked below with a
    // PATH that leads nowhere, means that it could not be started, and callers can tell the two
    // apart.
    EXPECT_EQ(read_global_default("AppleInterfaceStyle").kind, GlobalDefault::Kind::Failed);
    EXPECT_EQ(fake.args("gsettings"), "get\norg.gnome.desktop.interface\ncolor-scheme\n");
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_EQ(read_global_default("AppleInterfaceStyle").kind, GlobalDefault::Kind::NotRun);
}

TEST(DesktopServices, FileManagerEntriesFollowTheDataAndConfigFolders) {
    TempDir home;
    {
        // With neither a home folder nor the two XDG folders there is no place to build the paths
        // from. The path query then gives nullopt, and the installed check says no instead of
        // failing.
        ScopedEnv no_home("HOME", std::nullopt);
        ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(file_manager_entries(), std::nullopt);
        EXPECT_FALSE(file_manager_entries_installed());
    }
    ScopedEnv set_home("HOME", home.path().string());
    struct Case {
        std::optional<std::string> data, config;
        fs::path data_root, config_root;
    };
    // An unset variable falls back to the usual folder under HOME, and an absolute one replaces
    // it. In the third case both a relative value and an empty one are ignored, so the paths never
    // depend on the current folder.
    const Case cases[] = {
        {std::nullopt, std::nullopt, home / ".local/share", home / ".config"},
        {(home / "d").string(), (home / "c").string(), home / "d", home / "c"},
        {"relative", "", home / ".local/share", home / ".config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_root.string());
        ScopedEnv data("XDG_DATA_HOME", c.data);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        const auto entries = file_manager_entries();
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entries->nautilus, c.data_root / "nautilus/scripts/Convert with Quintavel");
        EXPECT_EQ(entries->nemo, c.data_root / "nemo/actions/quintavel.nemo_action");
        EXPECT_EQ(entries->dolphin, c.data_root / "kio/servicemenus/quintavel.desktop");
        EXPECT_EQ(entries->caja, c.config_root / "caja/scripts/Convert with Quintavel");
    }
    // Any one entry that is a file makes the menu read as installed; a folder in its place does not.
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const auto entries = file_manager_entries();
    EXPECT_FALSE(file_manager_entries_installed());
    // This makes a folder at the very path where the Nemo action file would be, so a check for
    // mere existence would wrongly say yes.
    fs::create_directories(entries->nemo);
    EXPECT_FALSE(file_manager_entries_installed());
    fs::create_directories(entries->caja.parent_path());
    write_file(entries->caja, "#!/bin/sh\n");
    EXPECT_TRUE(file_manager_entries_installed());
}

TEST(DesktopServices, TheOpenerReportsWhatBecameOfTheLink) {
    FakePrograms fake;
    fake.add("xdg-open");
    // Unlike the reveal and terminal calls, this one waits for the opener, so the record can be
    // read at once and the exit status can be reported.
    EXPECT_TRUE(open_with_desktop("cursor://anysphere.cursor-deeplink/mcp/install?name=quintavel").has_value());
    EXPECT_EQ(fake.args("xdg-open"), "cursor://anysphere.cursor-deeplink/mcp/install?name=quintavel\n");
    fake.fail_with("xdg-open", 4);
    EXPECT_EQ(open_with_desktop("vscode:mcp/install?x"),
              std::unexpected(std::string("nothing on this computer opened it (xdg-open: exit status: 4)")));
    // An opener still busy after the wait counts as done.
    quintavel::testing::stand_in(fake.dir() / "bin" / "xdg-open", "exec /bin/sleep 5\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_with_desktop("https://example.org", std::chrono::milliseconds(200)).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_EQ(open_with_desktop("https://example.org"), std::unexpected(std::string("xdg-open is not installed")));
}

TEST(DesktopServices, TheTerminalIsDebiansElseTheDesktopsElseACommonOne) {
    struct Case {
        std::vector<std::string> programs;  // on PATH
        std::string gnome;                  // gsettings' answer
        std::string kde;                    // kdeglobals
        std::optional<std::string> terminal_env;
        std::optional<std::string> chosen;
    };
    // Each case lets one source win over the later ones. Debian's x-terminal-emulator beats
    // everything, then tilix from gsettings beats kdeglobals and TERMINAL. In the third, the key
    // under [Other] is skipped, and "konsole --separate" under [General] is trimmed to its
    // program. "kitty -1" likewise loses its argument. A TERMINAL that is not on PATH is passed
    // over, and mate-terminal comes before xterm among the common ones.
    const Case cases[] = {
        {{"x-terminal-emulator", "gnome-terminal", "konsole"}, "", "", "kitty", "x-terminal-emulator"},
        {{"gsettings", "tilix", "konsole"}, "'tilix'\n", "[General]\nTerminalApplication=konsole\n", "kitty", "tilix"},
        {{"konsole", "xterm"}, "", "[Other]\nTerminalApplication=xterm\n[General]\nTerminalApplication = konsole --separate\n",
         std::nullopt, "konsole"},
        {{"kitty", "xterm"}, "", "", "kitty -1", "kitty"},
        {{"xterm", "mate-terminal"}, "", "", "not-there", "mate-terminal"},
        {{}, "", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("<none>"));
        FakePrograms fake;
        for (const std::string& program : c.programs) fake.add(program);
        // This replaces the recording fake with one that prints the case's answer. The answer has
        // single quotes of its own, so the script wraps it in double quotes.
        if (!c.gnome.empty())
            quintavel::testing::stand_in(fake.dir() / "bin" / "gsettings", "printf \"%s\" \"" + c.gnome + "\"\n");
        ScopedEnv config("XDG_CONFIG_HOME", (fake.dir() / "config").string());
        fs::create_directories(fake.dir() / "config");
        write_file(fake.dir() / "config" / "kdeglobals", c.kde);
        ScopedEnv terminal("TERMINAL", c.terminal_env);
        // From here on only the fakes can be found; a terminal installed on the machine would
        // otherwise spoil the last case, which expects none.
        ScopedEnv path("PATH", (fake.dir() / "bin").string());
        const auto found = find_terminal();
        if (!c.chosen) {
            EXPECT_FALSE(found.has_value());
            EXPECT_EQ(open_in_terminal(fake.dir().path()), std::unexpected(std::string("no terminal program was found")));
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, fake.dir() / "bin" / *c.chosen);
    }
}

TEST(LoginItem, ExecArgumentsFollowTheDesktopEntryQuoting) {
    struct Case {
        std::string argument, exec;
    };
    const std::vector<Case> cases{
        {"/opt/quintavel/bin/quintavel", "/opt/quintavel/bin/quintavel"},
        {"/home/u/My Apps/quintavel", "\"/home/u/My Apps/quintavel\""},
        {"/a/100%/q", "/a/100%%/q"},
        {"/a/$HOME/q", "\"/a/\\\\$HOME/q\""},
        {"/a/\"x\"/q", "\"/a/\\\\\"x\\\\\"/q\""},
        {"/a/it's/q", "\"/a/it's/q\""},
        {"/a/b\\c", "\"/a/b\\\\\\\\c\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
}

TEST(LoginItem, OnAndOffTwiceInATemporaryHome) {
    TempDir home;
    ScopedEnv set_home("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const fs::path entry = home / ".config/autostart/quintavel.desktop";
    // The path combines a space, an apostrophe, double quotes, a percent sign and a dollar sign,
    // so the written entry goes through every kind of quoting the validator could object to.
    // Nothing has to exist there.
    const fs::path exe = "/home/u/Apps/it's \"100%\" $cool/bin/quintavel";
    // The second round switches the item on again after it was removed, when the autostart folder
    // already exists.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(set_launch_at_login(true, exe).has_value());
        EXPECT_TRUE(launch_at_login_enabled());
        EXPECT_EQ(read_file(entry), autostart_entry_text(exe));
        // The launcher's own name and icon.
        EXPECT_NE(read_file(entry).find("\nName=Quintavel\n"), std::string::npos);
        EXPECT_NE(read_file(entry).find("\nIcon=quintavel\n"), std::string::npos);
        // The validator is an extra check, made only where it is installed; elsewhere the test
        // relies on the comparisons above.
        if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
            const std::string check = "desktop-file-validate '" + entry.string() + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(check.c_str()), 0) << read_file(entry);
        }
        ASSERT_TRUE(set_launch_at_login(false, exe).has_value());
        EXPECT_FALSE(launch_at_login_enabled());
        EXPECT_TRUE(set_launch_at_login(false, exe).has_value());  // twice: no error
    }
    // Nothing but the entry was ever in the folder.
    EXPECT_TRUE(fs::is_empty(home / ".config/autostart"));

    // HOME is still set, so this also shows that XDG_CONFIG_HOME takes precedence over it.
    ScopedEnv xdg("XDG_CONFIG_HOME", (home / "cfg").string());
    EXPECT_EQ(autostart_entry_path(), home / "cfg/autostart/quintavel.desktop");
    // A desktop entry holds one key per line, so a line break in the program path would cut the
    // Exec line in two. Such a path is refused.
    EXPECT_FALSE(set_launch_at_login(true, "/a/new\nline/quintavel").has_value());
    // Both variables have to go, since either one alone is enough to place the entry.
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    auto refused = set_launch_at_login(true, exe);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "no home directory");
}

TEST(LoginItem, LaunchAgentPropertyListText) {
    const std::string plist = launch_agent_plist("/Users/x/Tom & Jerry <1>/quintavel");
    // The path is escaped for XML and stands directly before the argument "daemon", so the order
    // of the two strings is checked together with the escaping.
    EXPECT_NE(plist.find("\t\t<string>/Users/x/Tom &amp; Jerry &lt;1&gt;/quintavel</string>\n\t\t<string>daemon</string>\n"),
              std::string::npos);
    EXPECT_TRUE(plist.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC"));
    EXPECT_NE(plist.find("\t<key>RunAtLoad</key>\n\t<true/>\n"), std::string::npos);
    EXPECT_EQ(login_item_status_text(LoginItemStatus::NeedsApproval), "NeedsApproval");
}
