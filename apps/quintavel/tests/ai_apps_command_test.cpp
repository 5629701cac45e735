// `quintavel ai-apps ACTION` run as a process with a home of its own: which apps it finds, the
// files it writes for them (read back with the JSON and TOML parsers and held against the shape
// each app reads), the skills, taking everything out again, and its failures. The connection it
// writes is then used as an AI app would: the written command is started and asked for its tools
// over MCP.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "quintavel/desktop/skills.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

#if defined(QUINTAVEL_APP_BINARY) && defined(QUINTAVEL_CLI_BINARY)

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Status -1 stands for a run that could not be made or that gave no exit code, so it never equals
// an expected result. The defaulted comparison covers both streams as well: a run with the right
// status but a stray line on standard error still fails.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of `Outcome`; without it the failure would show raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) { *os << "status " << o.status << "\nout: " << o.out << "\nerr: " << o.err; }

// The path the connections must hold: the built command-line program, as the system names it.
std::string cli_path() { return fs::canonical(QUINTAVEL_CLI_BINARY).string(); }

// A file an app itself wrote, which makes its folder count as the app's.
constexpr std::string_view APP_FILE_TEXT = "{\"numStartups\": 3}\n";

// Every file below ROOT (paths relative to it) with its content; the log folder left out.
std::map<std::string, std::string> files_under(const fs::path& root) {
    // Names and contents together: two of these maps are equal only when no file was added,
    // removed or changed in between, which is how the tests prove that a run wrote nothing.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // Runs may write a log there. The prefix is compared with a path relative to `root`, so it
        // only fits when `root` is the test's own folder.
        if (relative.starts_with("home/.local/state")) continue;
        // Folders are not recorded, so one left empty does not show here; a test that cares about
        // a folder has to ask for it with `fs::exists`.
        if (!it->is_directory()) files.emplace(relative, read_file(it->path()));
    }
    return files;
}

// For comparisons where a file's content is checked separately or cannot be written down
// beforehand.
std::set<std::string> names(const std::map<std::string, std::string>& files) {
    std::set<std::string> out;
    for (const auto& [name, content] : files) out.insert(name);
    return out;
}

// The process runs with exactly the environment given (nothing inherited from the test).
class AiAppsCommand : public ::testing::Test {
protected:
    TempDir dir;

    // Runs once per test: a test that empties the folder between its cases has to make `home`
    // again itself.
    void SetUp() override { fs::create_directories(dir / "home"); }

    // NAME=VALUE; a VALUE beginning with "/" is a folder below the test's own folder.
    std::string var(const std::string& name, const std::string& value) const {
        // `var("HOME", "/home")` gives HOME=DIR/home with DIR the test's folder, while
        // `var("XDG_CONFIG_HOME", "xdg")` stays XDG_CONFIG_HOME=xdg, the relative value one of the
        // cases needs.
        return name + "=" + (value.starts_with('/') ? dir.path().string() + value : value);
    }

    std::vector<std::string> usual_env() const {
        // The folder of the built command-line program has to be on PATH: without it every action
        // ends with "quintavel-cli is not next to quintavel".
        return {var("HOME", "/home"), "PATH=" + fs::path(QUINTAVEL_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin"};
    }

    // Builds the argument list of `env`: {"HOME=/h"} with {"connect"} becomes -i HOME=/h PROGRAM
    // ai-apps connect. The order matters, as `env` takes the first word that is neither an option
    // nor an assignment for the program to run.
    Outcome run_with(std::vector<std::string> env, const std::vector<std::string>& args) {
        env.insert(env.begin(), "-i");
        env.push_back(QUINTAVEL_APP_BINARY);
        env.push_back("ai-apps");
        env.insert(env.end(), args.begin(), args.end());
        platform::Command command{"/usr/bin/env", std::move(env), platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped};
        auto ran = platform::run_to_end(command);
        // A program that could not be run gives the default outcome with status -1, which fails
        // the comparison in the test instead of throwing here.
        if (!ran) return {};
        return {ran->status.code().value_or(-1), ran->stdout_bytes, ran->stderr_bytes};
    }

    // The values in `extra` go through `var`, so one beginning with "/" lands below the test's
    // folder; they are added to the usual environment and do not replace it.
    Outcome run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        std::vector<std::string> env = usual_env();
        for (const auto& [name, value] : extra) env.push_back(var(name, value));
        return run_with(std::move(env), args);
    }

    // Makes the parent folders first, so a test can name a file in the folder of an app that does
    // not exist yet.
    void put(const std::string& relative, std::string_view text) {
        fs::create_directories((dir / relative).parent_path());
        write_file(dir / relative, std::string(text));
    }

    std::string log() const { return read_file(dir / "home/.local/state/quintavel/quintavel.log"); }
};

// The ordered JSON type keeps members as they are inserted, command before args. That order
// counts, because `check_json_file` compares the text of the whole file.
ordered_json plain_entry() { return ordered_json{{"command", cli_path()}, {"args", {"mcp"}}}; }

// New members follow command and args in the order given: adding type "stdio" yields command,
// args, type. A key that is already there would have its value replaced in place.
ordered_json entry_with(std::vector<std::pair<std::string, ordered_json>> added) {
    ordered_json entry = plain_entry();
    for (auto& [key, value] : added) entry[key] = std::move(value);
    return entry;
}

// A written file: JSON with the entry under `key`, or (no key) the TOML table of ChatGPT · Codex.
struct Written {
    // Relative to the test's folder, like the paths in `app_files`, so the two can be compared and
    // merged.
    std::string path;
    std::string key;
    ordered_json entry;
};

// One situation on the computer and what `connect` must make of it. The `app_files` are laid out
// first, each holding `APP_FILE_TEXT`; a path that is also in `written` is therefore a file with
// content of its own that the entry is added to.
struct AppCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> app_files;
    // The expected lines without the last line feed, which the test adds.
    std::string report;
    // The test compares the whole set of files, so an empty list means that nothing at all may be
    // written.
    std::vector<Written> written;
};

Written json_file(std::string path, std::string key, ordered_json entry) { return {std::move(path), std::move(key), std::move(entry)}; }
// For the apps whose entry holds only the command and its arguments.
Written mcp_servers(std::string path) { return json_file(std::move(path), "mcpServers", plain_entry()); }

std::vector<AppCase> app_cases() {
    const std::string support = "home/.config/";
    // The type comes after command and args, as the written text must have it.
    const ordered_json stdio = entry_with({{"type", "stdio"}});
    // The lines of a report follow the program's own app order, not that of the files: the last
    // case lays out Zed, Cursor and Claude and expects Claude, Cursor, Zed. Cases that expect no
    // app matter as much as the others, since they show which folders must not count. One app can
    // own several files, as VS Code and Windsurf do.
    return {
        {"nothing", {}, {}, "no AI apps to connect", {}},
        {"LM Studio is never written", {}, {"home/.lmstudio/settings.json"}, "no AI apps to connect", {}},
        {"Claude", {}, {support + "Claude/window-state.json"}, "Claude: connected",
         {mcp_servers(support + "Claude/claude_desktop_config.json")}},
        {"Claude Code", {}, {"home/.claude/settings.json"}, "Claude Code: connected",
         {json_file("home/.claude.json", "mcpServers", stdio)}},
        {"Claude Code found by its own file, which keeps its content", {}, {"home/.claude.json"},
         "Claude Code: connected", {json_file("home/.claude.json", "mcpServers", stdio)}},
        {"Claude Code in CLAUDE_CONFIG_DIR", {{"CLAUDE_CONFIG_DIR", "/claude"}}, {"claude/settings.json"},
         "Claude Code: connected", {json_file("claude/.claude.json", "mcpServers", stdio)}},
        {"CLAUDE_CONFIG_DIR replaces ~/.claude", {{"CLAUDE_CONFIG_DIR", "/claude"}}, {"home/.claude/settings.json"},
         "no AI apps to connect", {}},
        {"ChatGPT · Codex", {}, {"home/.codex/auth.json"}, "ChatGPT · Codex: connected", {{"home/.codex/config.toml", "", {}}}},
        {"ChatGPT · Codex in CODEX_HOME", {{"CODEX_HOME", "/codex"}}, {"codex/auth.json"}, "ChatGPT · Codex: connected",
         {{"codex/config.toml", "", {}}}},
        {"Cursor", {}, {"home/.cursor/argv.json"}, "Cursor: connected", {mcp_servers("home/.cursor/mcp.json")}},
        {"VS Code with its user folder", {}, {support + "Code/User/settings.json"}, "VS Code · Copilot: connected",
         {json_file("home/.copilot/mcp-config.json", "mcpServers", entry_with({{"type", "stdio"}, {"tools", {"*"}}})),
          json_file(support + "Code/User/mcp.json", "servers", stdio)}},
        {"VS Code and Claude in XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/xdg"}},
         {"xdg/Code/User/settings.json", "xdg/Claude/window-state.json"}, "Claude: connected\nVS Code · Copilot: connected",
         {mcp_servers("xdg/Claude/claude_desktop_config.json"),
          json_file("home/.copilot/mcp-config.json", "mcpServers", entry_with({{"type", "stdio"}, {"tools", {"*"}}})),
          json_file("xdg/Code/User/mcp.json", "servers", stdio)}},
        {"VS Code · Copilot CLI only", {}, {"home/.copilot/config.json"}, "VS Code · Copilot: connected",
         {json_file("home/.copilot/mcp-config.json", "mcpServers", entry_with({{"type", "stdio"}, {"tools", {"*"}}}))}},
        {"Windsurf", {}, {"home/.codeium/windsurf/installation_id"}, "Windsurf: connected",
         {mcp_servers("home/.codeium/windsurf/mcp_config.json")}},
        {"Windsurf with the devin folder in XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/xdg"}},
         {"home/.codeium/windsurf/installation_id", "xdg/devin/settings.json"}, "Windsurf: connected",
         {mcp_servers("xdg/devin/mcp_config.json"), mcp_servers("home/.codeium/windsurf/mcp_config.json")}},
        {"Zed", {}, {"home/.config/zed/keymap.json"}, "Zed: connected",
         {json_file("home/.config/zed/settings.json", "context_servers", entry_with({{"source", "custom"}}))}},
        {"Zed in XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/xdg"}}, {"xdg/zed/keymap.json"}, "Zed: connected",
         {json_file("xdg/zed/settings.json", "context_servers", entry_with({{"source", "custom"}}))}},
        {"a relative XDG_CONFIG_HOME is not used", {{"XDG_CONFIG_HOME", "xdg"}}, {"home/.config/zed/keymap.json"},
         "Zed: connected",
         {json_file("home/.config/zed/settings.json", "context_servers", entry_with({{"source", "custom"}}))}},
        {"Gemini CLI", {}, {"home/.gemini/installation_id"}, "Gemini CLI: connected", {mcp_servers("home/.gemini/settings.json")}},
        {"Antigravity (inside Gemini's folder)", {}, {"home/.gemini/antigravity/user_settings.pb"},
         "Gemini CLI: connected\nAntigravity: connected",
         {mcp_servers("home/.gemini/settings.json"), mcp_servers("home/.gemini/config/mcp_config.json"),
          mcp_servers("home/.gemini/antigravity/mcp_config.json")}},
        {"several apps, in app order", {}, {"home/.config/zed/keymap.json", "home/.cursor/argv.json", support + "Claude/x.json"},
         "Claude: connected\nCursor: connected\nZed: connected",
         {mcp_servers(support + "Claude/claude_desktop_config.json"), mcp_servers("home/.cursor/mcp.json"),
          json_file("home/.config/zed/settings.json", "context_servers", entry_with({{"source", "custom"}}))}},
    };
}

// The JSON file as the app reads it: strictly valid JSON, two-space layout with a final line
// feed, what the app had before kept first, and the entry holding exactly the members its
// format knows, with the command an absolute path to an executable file.
void check_json_file(const fs::path& path, const Written& expected, bool had_content) {
    const std::string text = read_file(path);
    // Parsing without exceptions gives a discarded value for bad text. Comments are not skipped
    // either, so a file that holds one counts as invalid here.
    const ordered_json root = ordered_json::parse(text, nullptr, false);
    // A failed ASSERT leaves only this function; the test itself goes on with the next file.
    ASSERT_FALSE(root.is_discarded()) << text;
    // Starts from what the app had, so its members come first: {"numStartups": 3} with the key
    // mcpServers must become an object with numStartups, then mcpServers.
    ordered_json wanted = had_content ? ordered_json::parse(APP_FILE_TEXT) : ordered_json::object();
    wanted[expected.key]["quintavel"] = expected.entry;
    // Comparing text and not parsed values also fixes the order of the members, the indentation
    // and the final line feed.
    EXPECT_EQ(text, wanted.dump(2) + "\n");
    const ordered_json& entry = root.at(expected.key).at("quintavel");
    EXPECT_TRUE(entry.at("command").is_string());
    EXPECT_TRUE(fs::path(entry.at("command").get<std::string>()).is_absolute());
    // Asks the system whether the user running the test may execute the file, beyond it merely
    // being there.
    EXPECT_EQ(::access(entry.at("command").get<std::string>().c_str(), X_OK), 0);
    EXPECT_EQ(entry.at("args"), ordered_json::array({"mcp"}));
}

// Codex's table: [mcp_servers.quintavel] with a command text and a list of argument texts only.
void check_toml_file(const fs::path& path) {
    const std::string text = read_file(path);
    // Declared outside the `try` because the checks after it read from it.
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        FAIL() << error.description() << "\n" << text;
    }
    // A missing table or a value of another type gives a null pointer here, hence the ASSERT
    // before it is used.
    const toml::table* entry = root.at_path("mcp_servers.quintavel").as_table();
    ASSERT_NE(entry, nullptr) << text;
    // Together with the checks of command and args below, a size of two rules out further members.
    EXPECT_EQ(entry->size(), 2U) << text;
    EXPECT_EQ(entry->at_path("command").value<std::string>(), cli_path());
    const toml::array* args = entry->at_path("args").as_array();
    ASSERT_NE(args, nullptr) << text;
    ASSERT_EQ(args->size(), 1U);
    EXPECT_EQ((*args)[0].value<std::string>(), "mcp");
    // A table written inline or with dotted keys would parse to the same values, so the header
    // line itself is looked for in the text.
    EXPECT_NE(text.find("[mcp_servers.quintavel]\n"), std::string::npos) << text;
}

// Each case goes through connect, connect again and refresh in the same folder. The first run is
// checked file by file; the other two only have to leave everything as the first one did.
TEST_F(AiAppsCommand, ConnectWritesEachFoundAppsFiles) {
    for (const AppCase& c : app_cases()) {
        SCOPED_TRACE(c.what);
        // All cases share the folder of one test, so what the previous case left is removed;
        // otherwise its apps would be found again.
        fs::remove_all(dir.path());
        fs::create_directories(dir / "home");
        for (const std::string& file : c.app_files) put(file, APP_FILE_TEXT);

        const Outcome expected{0, c.report + "\n", ""};
        // An ASSERT in the test body ends the whole test, so the cases after a failed one are not
        // run.
        ASSERT_EQ(run({"connect"}, c.env), expected);
        // Being a set, it holds a path once even when the file was there before and is also
        // written, as with home/.claude.json.
        std::set<std::string> wanted(c.app_files.begin(), c.app_files.end());
        for (const Written& w : c.written) wanted.insert(w.path);
        const auto after = files_under(dir.path());
        // An app's own file that got the entry keeps its old content in a backup beside it.
        for (const auto& [name, content] : after) {
            // The end of a backup's name is not known beforehand, so it is matched by its
            // beginning and then added to the expected names. A backup of a file that did not
            // exist before matches none of `app_files` and fails the comparison of names below.
            for (const std::string& own : c.app_files) {
                if (!name.starts_with(own + ".quintavel-backup-")) continue;
                EXPECT_EQ(content, APP_FILE_TEXT) << name;
                wanted.insert(name);
            }
        }
        EXPECT_EQ(names(after), wanted);
        for (const Written& w : c.written) {
            SCOPED_TRACE(w.path);
            if (w.key.empty()) check_toml_file(dir / w.path);
            else check_json_file(dir / w.path, w, std::ranges::count(c.app_files, w.path) > 0);
        }

        // A second run finds everything in place: the same report, nothing written, no backup.
        EXPECT_EQ(run({"connect"}, c.env), expected);
        // The map holds names and contents, so this catches a rewritten file as well as a new
        // backup.
        EXPECT_EQ(files_under(dir.path()), after);
        // Refreshing rewrites exactly the apps that are connected.
        EXPECT_EQ(run({"refresh"}, c.env), expected);
        EXPECT_EQ(files_under(dir.path()), after);
    }
}

TEST_F(AiAppsCommand, ConnectReportsFilesWithCommentsAndFailures) {
    const std::string cursor = "home/.cursor/mcp.json";
    // The comment and the trailing comma make this invalid as strict JSON, though editors accept
    // such files.
    const std::string commented = "{\n  // mine\n  \"mcpServers\": {\"other\": {\"command\": \"/usr/bin/true\"}},\n}\n";
    put(cursor, commented);
    put("home/.config/zed/keymap.json", APP_FILE_TEXT);
    // A file with comments is left for the user; the other app connects; that is no failure.
    EXPECT_EQ(run({"connect"}), (Outcome{0, "Cursor: " + (dir / cursor).string() + " has comments; add Quintavel by hand\nZed: connected\n", ""}));
    // Byte for byte as it was, including the other server's entry.
    EXPECT_EQ(read_file(dir / cursor), commented);

    // An app whose file cannot take the entry fails the command; the others are still connected.
    put("home/.gemini/settings.json", "[1]\n");
    // Zed is reported as connected again, since its entry from the first run is in place, and
    // Gemini CLI follows in app order.
    const std::string report = "Cursor: " + (dir / cursor).string() + " has comments; add Quintavel by hand\nZed: connected\n" +
                               "Gemini CLI: " + (dir / "home/.gemini/settings.json").string() + " is not a JSON object";
    // When one app fails, the whole report moves to standard error behind the program's name and
    // standard output stays empty, even for the apps that were connected.
    EXPECT_EQ(run({"connect"}), (Outcome{1, "", "quintavel: " + report + "\n"}));
    // The search starts at the bracket that closes the front part of the log line, so what stands
    // before it does not matter.
    EXPECT_NE(log().find("] ai-apps connect: " + report + "\n"), std::string::npos) << log();
    EXPECT_EQ(read_file(dir / "home/.gemini/settings.json"), "[1]\n");
}

// Cursor is found here, and `connect` would write its file. Refreshing only touches apps that
// already hold the entry, so it reports none and creates nothing.
TEST_F(AiAppsCommand, RefreshWithNothingConnected) {
    put("home/.cursor/argv.json", APP_FILE_TEXT);
    EXPECT_EQ(run({"refresh"}), (Outcome{0, "no AI apps to connect\n", ""}));
    EXPECT_FALSE(fs::exists(dir / "home/.cursor/mcp.json"));
}

// No app is laid out in either case: the skills are installed whether or not one is found.
// CLAUDE_CONFIG_DIR moves only Claude's root; the one below home/.agents stays where it is.
TEST_F(AiAppsCommand, SkillsGoIntoBothRoots) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::string claude_root;
    };
    for (const Case& c : {Case{"home", {}, "home/.claude/skills"},
                          Case{"CLAUDE_CONFIG_DIR", {{"CLAUDE_CONFIG_DIR", "/claude"}}, "claude/skills"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir / "home");
        EXPECT_EQ(run({"skills"}, c.env), (Outcome{0, "skills installed\n", ""}));
        for (const desktop::Skill& skill : desktop::SKILLS) {
            for (const std::string& root : {std::string("home/.agents/skills"), c.claude_root}) {
                const fs::path file = dir / root / skill.name / desktop::SKILL_FILE_NAME;
                EXPECT_EQ(read_file(file), skill.text) << file;
            }
        }
        // The file name is spelled out here, while the loop above takes it from the constant, so a
        // change of the constant alone makes this comparison fail.
        std::set<std::string> expected;
        for (const desktop::Skill& skill : desktop::SKILLS)
            for (const std::string& root : {std::string("home/.agents/skills"), c.claude_root})
                expected.insert(root + "/" + std::string(skill.name) + "/SKILL.md");
        EXPECT_EQ(names(files_under(dir.path())), expected);
    }
}

// Lays out one file for each way an entry can stand: beside another server, pointing at another
// copy of the program, and alone in a file. Then it connects, installs the skills, changes two of
// them, and checks what `remove` leaves.
TEST_F(AiAppsCommand, RemoveTakesOutOnlyWhatIsOurs) {
    const std::string support = "home/.config/";
    const ordered_json other_server = {{"command", "/usr/bin/other"}, {"args", ordered_json::array()}};
    // Another server in the file: only our entry may go, and the file has to stay.
    put("home/.cursor/mcp.json", ordered_json{{"mcpServers", {{"other", other_server}}}}.dump(2) + "\n");
    // Another copy's entry (a different command) is not ours to remove.
    const std::string elsewhere =
        ordered_json{{"mcpServers", {{"quintavel", {{"command", "/opt/elsewhere/quintavel-cli"}, {"args", {"mcp"}}}}}}}.dump(2) + "\n";
    put(support + "Claude/claude_desktop_config.json", elsewhere);
    // The file written for an app that is not on this computer goes, with the folder made for it.
    put("home/.gemini/settings.json", ordered_json{{"mcpServers", {{"quintavel", plain_entry()}}}}.dump(2) + "\n");
    // Only Cursor counts as found. The folders of Claude and Gemini hold nothing but a settings
    // file whose single entry is quintavel, which does not make an app present.
    ASSERT_EQ(run({"connect"}), (Outcome{0, "Cursor: connected\n", ""}));
    ASSERT_EQ(run({"skills"}), (Outcome{0, "skills installed\n", ""}));
    const std::string changed_skill = "home/.agents/skills/quintavel-pdf/SKILL.md";
    // Replaced text and, below, shipped text with one line added: either way the file differs from
    // what was installed and has to survive the removal.
    put(changed_skill, "my own notes\n");
    const std::string changed_claude_skill = "home/.claude/skills/quintavel/SKILL.md";
    put(changed_claude_skill, std::string(desktop::SKILLS[0].text) + "one more line\n");

    // The two are Cursor's file, which is rewritten without the entry, and Gemini's, which is
    // deleted. Claude's is left alone and not counted.
    EXPECT_EQ(run({"remove"}), (Outcome{0, "removed from 2 settings files\n", ""}));
    const auto left = files_under(dir.path());
    std::set<std::string> expected{"home/.cursor/mcp.json", support + "Claude/claude_desktop_config.json", changed_skill,
                                   changed_claude_skill};
    // Backups of the rewritten file stay beside it.
    for (const auto& [name, content] : left)
        if (name.starts_with("home/.cursor/mcp.json.quintavel-backup-")) expected.insert(name);
    EXPECT_EQ(names(left), expected);
    // Compared as parsed values: what counts is that the other server's entry is still whole and
    // ours is gone.
    EXPECT_EQ(ordered_json::parse(left.at("home/.cursor/mcp.json")), (ordered_json{{"mcpServers", {{"other", other_server}}}}));
    EXPECT_EQ(left.at(support + "Claude/claude_desktop_config.json"), elsewhere);
    EXPECT_EQ(left.at(changed_skill), "my own notes\n");
    EXPECT_EQ(left.at(changed_claude_skill), std::string(desktop::SKILLS[0].text) + "one more line\n");
    EXPECT_FALSE(fs::exists(dir / "home/.gemini"));
    // An unchanged skill goes together with its folder, which the list of files alone would not
    // show.
    EXPECT_FALSE(fs::exists(dir / "home/.agents/skills/quintavel-image"));

    // Removing again is no error: it finds nothing of ours and reports zero.
    EXPECT_EQ(run({"remove"}), (Outcome{0, "removed from 0 settings files\n", ""}));
}

TEST_F(AiAppsCommand, RemoveStillTakesTheSkillsWhenAnAppsFileCannotBeChanged) {
    const std::string zed = "home/.config/zed/settings.json";
    // The command is our own path, so the entry is one that `remove` has to take out, but the
    // comment above it stops the file from being rewritten.
    const std::string text = "// mine\n{\"context_servers\": {\"quintavel\": {\"command\": \"" + cli_path() + "\", \"args\": [\"mcp\"]}}}\n";
    put(zed, text);
    ASSERT_EQ(run({"skills"}), (Outcome{0, "skills installed\n", ""}));
    const std::string message = "Zed: " + (dir / zed).string() + " has comments, which writing it would lose: take `quintavel` out by hand";
    EXPECT_EQ(run({"remove"}), (Outcome{1, "", "quintavel: " + message + "\n"}));
    EXPECT_NE(log().find("] ai-apps remove: " + message + "\n"), std::string::npos) << log();
    // The settings file is all that remains: the skills were removed although the command ended
    // with status 1.
    EXPECT_EQ(names(files_under(dir.path())), std::set<std::string>{zed});
    EXPECT_EQ(read_file(dir / zed), text);
}

TEST_F(AiAppsCommand, FailuresBeforeAndAfterTheActionWord) {
    const std::string path_only = "PATH=" + fs::path(QUINTAVEL_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin";
    // The unknown word is in the list on purpose: the home folder and the command-line program are
    // checked before the action is, so it gives the same messages as the real ones.
    for (const std::string action : {"connect", "refresh", "skills", "remove", "frobnicate"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(run_with({path_only}, {action}), (Outcome{1, "", "quintavel: no home folder\n"}));
        // An empty HOME counts as none.
        EXPECT_EQ(run_with({"HOME=", path_only}, {action}), (Outcome{1, "", "quintavel: no home folder\n"}));
        EXPECT_EQ(run_with({var("HOME", "/home"), "PATH=/usr/bin:/bin"}, {action}),
                  (Outcome{1, "", "quintavel: quintavel-cli is not next to quintavel\n"}));
    }
    // None of these runs may leave a file behind, apart from the log folder that `files_under`
    // passes over.
    EXPECT_EQ(names(files_under(dir.path())), std::set<std::string>{});

    const std::string unknown = "unknown action `frobnicate`; use connect, refresh, skills or remove";
    EXPECT_EQ(run({"frobnicate"}), (Outcome{1, "", "quintavel: " + unknown + "\n"}));
    EXPECT_NE(log().find("] ai-apps frobnicate: " + unknown + "\n"), std::string::npos) << log();
    // Action words are compared exactly, so a capital letter makes the word unknown.
    EXPECT_EQ(run({"Connect"}), (Outcome{1, "", "quintavel: unknown action `Connect`; use connect, refresh, skills or remove\n"}));
}

// Where `quintavel-cli` was found decides whether its path may go into the apps' files.
TEST_F(AiAppsCommand, CommandPathsThatCannotBeWritten) {
    put("home/.cursor/argv.json", APP_FILE_TEXT);
    // Puts an executable script named quintavel-cli into a folder of the test and returns an
    // environment whose PATH begins there. `var` puts the test's folder in front of the whole
    // value, which reaches only the first entry: "/bin-x:/usr/bin:/bin" becomes
    // DIR/bin-x:/usr/bin:/bin.
    const auto program_in = [&](const std::string& folder) {
        put(folder + "/quintavel-cli", "#!/bin/sh\n");
        fs::permissions(dir / folder / "quintavel-cli", fs::perms::owner_all);
        return std::vector<std::string>{var("HOME", "/home"), var("PATH", "/" + folder + ":/usr/bin:/bin")};
    };

    // A copy the system runs from a temporary place: no connections to a path that will vanish,
    // but the skills and the removal still run.
    const auto translocated = program_in("AppTranslocation/1234/d");
    for (const std::string action : {"connect", "refresh"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(run_with(translocated, {action}), (Outcome{1, "", "quintavel: move Quintavel to Applications first\n"}));
    }
    // Cursor is present, so it is the refusal and not a lack of apps that keeps the file from
    // being written.
    EXPECT_FALSE(fs::exists(dir / "home/.cursor/mcp.json"));
    EXPECT_EQ(run_with(translocated, {"skills"}), (Outcome{0, "skills installed\n", ""}));
    // Only settings files are counted: the message says zero although the skills installed just
    // before are removed, as the next check shows.
    EXPECT_EQ(run_with(translocated, {"remove"}), (Outcome{0, "removed from 0 settings files\n", ""}));
    EXPECT_FALSE(fs::exists(dir / "home/.agents/skills/quintavel"));

    // A path that is not UTF-8 would reach the apps changed: refused, nothing written.
    const auto mangled = program_in("bin-\xff");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the folder's name cannot be written into
    // JSON or TOML unchanged.
    const Outcome refused = run_with(mangled, {"connect"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("quintavel: the path of quintavel-cli is not UTF-8 text")) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "home/.cursor/mcp.json"));
}

// The two ends of a JSON-RPC conversation over the standard streams of a started program, one
// message a line.
class McpClient {
public:
    // A failed start leaves `child_` empty. `started` has to be asked first, because `finish` uses
    // the child without checking.
    explicit McpClient(platform::Command command) {
        auto started = platform::spawn(command);
        if (!started) return;
        child_ = std::move(*started);
        // The client takes over the child's input, so that `finish` can close it while the process
        // is still running.
        in_ = child_->take_stdin();
        out_ = child_->take_stdout();
    }

    bool started() const { return child_.has_value(); }

    // Dumped without indentation, a message has no line feed of its own (those inside texts are
    // escaped), so the one added here marks its end.
    bool send(const ordered_json& message) { return platform::write_all_quietly(in_.get(), message.dump() + "\n"); }

    // The answer to request ID (notifications and other messages in between are passed over);
    // none when the program closes its output. The wait is only a guard against a hang.
    std::optional<ordered_json> answer(int id) {
        // Messages with another id are dropped, not kept, so answers have to be asked for in the
        // order in which they arrive.
        while (true) {
            auto line = next_line();
            if (!line) return std::nullopt;
            ordered_json message = ordered_json::parse(*line, nullptr, false);
            // A line that is not JSON is a failure in itself, since the protocol allows nothing
            // else on standard output. It is recorded here, and the caller gets no answer.
            if (message.is_discarded()) {
                ADD_FAILURE() << "not JSON: " << *line;
                return std::nullopt;
            }
            if (message.contains("id") && message["id"] == id) return message;
        }
    }

    // Ends the input as a client does when it is done; the program's exit status.
    std::optional<int> finish() {
        // Closing comes before waiting: a program that reads until the end of its input would
        // otherwise never stop, and the wait would not return.
        in_.reset();
        auto status = child_->wait();
        if (!status) return std::nullopt;
        return status->code();
    }

private:
    std::optional<std::string> next_line() {
        std::size_t end;
        // One read can bring part of a line or several lines. With "a\nb" in the buffer this call
        // returns "a" and leaves "b" for the next, which reads on until its line feed comes.
        while ((end = buffer_.find('\n')) == std::string::npos) {
            pollfd p{out_.get(), POLLIN, 0};
            // Zero means that two minutes passed without output, a negative value that the call
            // failed; both end the conversation.
            if (::poll(&p, 1, 120'000) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
            // Zero is the end of the output. Text after the last line feed is not returned as a
            // line.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }

    std::optional<platform::Child> child_;
    platform::UniqueFd in_;
    platform::UniqueFd out_;
    std::string buffer_;
};

// Ties the two halves together: the entries that `connect` wrote are read back and started as they
// stand, so a wrong path or argument shows up as a server that does not answer.
TEST_F(AiAppsCommand, WrittenCommandServesTheToolsOverMcp) {
    const std::string support = "home/.config/";
    put("home/.cursor/argv.json", APP_FILE_TEXT);
    put(support + "Claude/window-state.json", APP_FILE_TEXT);
    ASSERT_EQ(run({"connect"}), (Outcome{0, "Claude: connected\nCursor: connected\n", ""}));

    for (const std::string& file : {support + "Claude/claude_desktop_config.json", std::string("home/.cursor/mcp.json")}) {
        SCOPED_TRACE(file);
        const ordered_json entry = ordered_json::parse(read_file(dir / file)).at("mcpServers").at("quintavel");
        // Exactly what the app starts: the command and its arguments, with a bare environment.
        std::vector<std::string> args{"-i", var("HOME", "/home"), "PATH=/usr/bin:/bin", entry.at("command").get<std::string>()};
        for (const auto& arg : entry.at("args")) args.push_back(arg.get<std::string>());
        // Standard error is discarded, so it cannot fill a pipe that nobody reads and block the
        // program.
        McpClient client(platform::Command{"/usr/bin/env", args, platform::Stdio::Piped, platform::Stdio::Piped, platform::Stdio::Null});
        // What starts here is `env`, which succeeds even when the written command does not exist;
        // that case shows as a missing answer to the first request.
        ASSERT_TRUE(client.started());

        // MCP begins with this request, and its answer has to arrive before the tools may be asked
        // for.
        ASSERT_TRUE(client.send({{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"protocolVersion", "2025-06-18"},
                                   {"capabilities", ordered_json::object()},
                                   {"clientInfo", {{"name", "test-client"}, {"version", "1.0"}}}}}}));
        const auto initialized = client.answer(1);
        ASSERT_TRUE(initialized);
        ASSERT_TRUE(initialized->contains("result")) << initialized->dump();
        EXPECT_TRUE((*initialized)["result"]["protocolVersion"].is_string());
        EXPECT_TRUE((*initialized)["result"]["capabilities"].contains("tools")) << initialized->dump();

        // A notification carries no id and gets no answer, so the next request follows at once.
        ASSERT_TRUE(client.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
        ASSERT_TRUE(client.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}));
        const auto listed = client.answer(2);
        ASSERT_TRUE(listed);
        ASSERT_TRUE(listed->contains("result")) << listed->dump();
        const ordered_json& tools = (*listed)["result"]["tools"];
        ASSERT_TRUE(tools.is_array());
        ASSERT_FALSE(tools.empty());
        std::vector<std::string> tool_names;
        for (const auto& tool : tools) {
            EXPECT_TRUE(tool["inputSchema"].is_object()) << tool.dump();
            tool_names.push_back(tool["name"].get<std::string>());
        }
        // One tool known by name is enough to show that the list is the program's own; the others
        // may change without touching this test.
        EXPECT_NE(std::ranges::find(tool_names, "convert"), tool_names.end());
        // The end of its input is the normal way for the server to stop, so it has to exit with
        // status 0.
        EXPECT_EQ(client.finish(), 0);
    }
}

}  // namespace
}  // namespace quintavel::app

#endif
