/*
 * Exercises the code that puts a `quintavel` MCP server entry into the settings files of AI apps
 * and takes it out again. Except for the shell quoting test, the tests share a fixture with a home
 * folder of its own. They lay out files there as an app would, rebuild the folder set from the
 * environment, and pass it with one fixed command to the detection, connect, check and remove
 * calls. Results are judged by the returned values and by reading the files and the log back.
 * Within a test the steps build on each other, since files and folders left by one step decide
 * what the next one finds.
 */
#include "quintavel/desktop/ai_apps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <toml++/toml.h>

#include "quintavel/platform/folders.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using quintavel::desktop::AiApp;
using quintavel::desktop::AiConfigDirs;
using quintavel::desktop::ConnectOutcome;
using quintavel::desktop::JsonTarget;
using quintavel::desktop::McpCommand;
using quintavel::desktop::TomlTarget;
using quintavel::testing::OwnHome;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::read_file;
using quintavel::testing::write_file;

// A fixed absolute path lets the expected JSON below be written out as literals. Another path
// under the same entry name stands for a different copy of the program.
const McpCommand COMMAND{"/opt/quintavel/quintavel-cli", {"mcp"}};

// A missing log path gives an empty string, so a search for an expected message fails as a normal
// check instead of stopping the test.
std::string log_text() {
    const auto log = quintavel::platform::log_path();
    return log ? read_file(*log) : std::string();
}

// The three variables are cleared because each would move an app's folder out of the test's home;
// `CODEX_HOME` set on the developer's machine, for example, would replace `.codex`. A test that
// needs one of them set declares its own ScopedEnv on top.
class AiApps : public ::testing::Test {
protected:
    OwnHome home;
    ScopedEnv codex{"CODEX_HOME", std::nullopt};
    ScopedEnv copilot{"COPILOT_HOME", std::nullopt};
    ScopedEnv claude{"CLAUDE_CONFIG_DIR", std::nullopt};

    fs::path at(const fs::path& relative) const { return home.dir / relative; }
    // Reads the environment anew on each call, so a ScopedEnv declared inside a test takes effect
    // at once. `value()` throws when there is no home folder, which is why the cases without
    // `HOME` call `ai_config_dirs` directly.
    AiConfigDirs dirs() const { return quintavel::desktop::ai_config_dirs().value(); }
    // Creates the parent folders first, so a test can name a deep path in one step. The default
    // text is deliberately neither JSON nor TOML: it stands for a file the app itself wrote.
    void make_file(const fs::path& relative, std::string_view text = "app data") const {
        fs::create_directories(at(relative).parent_path());
        write_file(at(relative), text);
    }
};

TEST_F(AiApps, FoldersFollowTheEnvironment) {
    {
        const AiConfigDirs d = dirs();
        EXPECT_EQ(d.home, home.dir.path());
        EXPECT_EQ(d.config, at(".config"));
        EXPECT_EQ(d.app_support, at(".config"));
        EXPECT_EQ(d.codex_home, at(".codex"));
        EXPECT_EQ(d.copilot_home, at(".copilot"));
        EXPECT_FALSE(d.claude_config_dir.has_value());
        EXPECT_EQ(quintavel::desktop::claude_dir(d), at(".claude"));
    }
    {
        // A relative XDG folder and an empty `CODEX_HOME` both count as unset, so the defaults
        // under home come back. Otherwise settings would land relative to whatever folder the
        // program was started in.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
        ScopedEnv codex_empty("CODEX_HOME", "");
        EXPECT_EQ(dirs().config, at(".config"));
        EXPECT_EQ(dirs().codex_home, at(".codex"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        ScopedEnv codex_set("CODEX_HOME", "/codex");
        ScopedEnv copilot_set("COPILOT_HOME", "/copilot");
        ScopedEnv claude_set("CLAUDE_CONFIG_DIR", "/claude-config");
        const AiConfigDirs d = dirs();
        EXPECT_EQ(d.config, "/xdg");
        EXPECT_EQ(d.app_support, "/xdg");
        EXPECT_EQ(d.codex_home, "/codex");
        EXPECT_EQ(d.copilot_home, "/copilot");
        EXPECT_EQ(d.claude_config_dir, fs::path("/claude-config"));
        EXPECT_EQ(quintavel::desktop::claude_dir(d), "/claude-config");
    }
    {
        // With `HOME` unset or empty there is no base for the defaults, so the whole result is
        // absent rather than partly filled.
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_FALSE(quintavel::desktop::ai_config_dirs().has_value());
        ScopedEnv empty_home("HOME", "");
        EXPECT_FALSE(quintavel::desktop::ai_config_dirs().has_value());
    }
}

// The names appear in log lines and results, and the order is the one in which
// `connect_found_apps` reports, so later tests that index into its results depend on both.
TEST_F(AiApps, NamesAndOrder) {
    std::vector<std::string_view> names;
    for (const AiApp app : quintavel::desktop::AI_APPS) names.push_back(quintavel::desktop::ai_app_name(app));
    EXPECT_EQ(names, (std::vector<std::string_view>{"Claude", "Claude Code", "ChatGPT · Codex", "Cursor",
                                                    "VS Code · Copilot", "Windsurf", "Zed", "Gemini CLI",
                                                    "Antigravity", "LM Studio"}));
    // The text comparison also fixes the key order, `command` before `args`; ordered_json keeps
    // keys in the order they were inserted.
    EXPECT_EQ(quintavel::desktop::server_entry(COMMAND).dump(), R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"]})");
}

// Every app's main file after connect_app, read back by the format's own parser.
TEST_F(AiApps, EachAppGetsItsFileInItsShape) {
    // Three folders are moved off their defaults to show that the paths follow the folder set.
    // `COPILOT_HOME` stays cleared, so the VS Code case still expects `.copilot` under home.
    ScopedEnv claude_set("CLAUDE_CONFIG_DIR", at("claude-config").string());
    ScopedEnv codex_set("CODEX_HOME", at("codex-home").string());
    ScopedEnv xdg("XDG_CONFIG_HOME", at("xdg").string());
    // `key` is the top-level JSON object that holds the server entries, and `entry` is the exact
    // text expected under `quintavel` within it.
    struct Case {
        AiApp app;
        std::string file;
        std::string key;
        std::string entry;  // JSON; empty for TOML
    };
    const std::string plain = R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"]})";
    const Case cases[] = {
        {AiApp::Claude, "xdg/Claude/claude_desktop_config.json", "mcpServers", plain},
        {AiApp::ClaudeCode, "claude-config/.claude.json", "mcpServers",
         R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"],"type":"stdio"})"},
        {AiApp::Codex, "codex-home/config.toml", "", ""},
        {AiApp::Cursor, ".cursor/mcp.json", "mcpServers", plain},
        {AiApp::VsCode, ".copilot/mcp-config.json", "mcpServers",
         R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"],"type":"stdio","tools":["*"]})"},
        {AiApp::Windsurf, "xdg/devin/mcp_config.json", "mcpServers", plain},
        {AiApp::Zed, "xdg/zed/settings.json", "context_servers",
         R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"],"source":"custom"})"},
        {AiApp::GeminiCli, ".gemini/settings.json", "mcpServers", plain},
        {AiApp::Antigravity, ".gemini/config/mcp_config.json", "mcpServers", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(quintavel::desktop::ai_app_name(c.app)));
        const auto target = quintavel::desktop::config_target(c.app, dirs(), COMMAND);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(quintavel::desktop::target_path(*target), at(c.file));
        // Has to run before `connect_app`: it shows that a settings file that does not exist yet
        // means not connected, and is not an error.
        EXPECT_FALSE(quintavel::desktop::is_connected(c.app, dirs(), COMMAND));
        auto outcome = quintavel::desktop::connect_app(c.app, dirs(), COMMAND);
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
        EXPECT_EQ(outcome->path, at(c.file));
        // An empty `entry` selects the TOML branch, where the values are looked up by path,
        // because there is no JSON text to compare.
        if (c.entry.empty()) {
            ASSERT_TRUE(std::holds_alternative<TomlTarget>(*target));
            const toml::table root = toml::parse_file(at(c.file).string());
            EXPECT_EQ(root.at_path("mcp_servers.quintavel.command").value<std::string>(), COMMAND.command);
            EXPECT_EQ(root.at_path("mcp_servers.quintavel.args[0]").value<std::string>(), "mcp");
        } else {
            const ordered_json root = ordered_json::parse(read_file(at(c.file)));
            // A newly created file holds nothing but the app's own top-level key.
            ASSERT_EQ(root.size(), 1u);
            EXPECT_EQ(root[c.key]["quintavel"].dump(), c.entry);
        }
        EXPECT_TRUE(quintavel::desktop::is_connected(c.app, dirs(), COMMAND));
        // The entry is there but names another program, so finding the name `quintavel` is not
        // enough: the command has to match too.
        EXPECT_FALSE(quintavel::desktop::is_connected(c.app, dirs(), McpCommand{"/other/quintavel-cli", {"mcp"}}));
    }
    // LM Studio has no settings file to write. It therefore has no target, connecting returns an
    // error that points to the install link, and the check answers false.
    EXPECT_FALSE(quintavel::desktop::config_target(AiApp::LmStudio, dirs(), COMMAND).has_value());
    auto lm = quintavel::desktop::connect_app(AiApp::LmStudio, dirs(), COMMAND);
    ASSERT_FALSE(lm.has_value());
    EXPECT_EQ(lm.error(), "LM Studio is connected with its install link");
    EXPECT_FALSE(quintavel::desktop::is_connected(AiApp::LmStudio, dirs(), COMMAND));
}

// Which folders exist decides where the entry goes. With neither folder, the main file is the one
// under `devin`; with only `windsurf`, it is that one; with both, `devin` is the main file and
// `windsurf` a further one.
TEST_F(AiApps, WindsurfAndFurtherFiles) {
    const fs::path devin = at(".config/devin/mcp_config.json");
    const fs::path windsurf = at(".codeium/windsurf/mcp_config.json");
    auto main_path = [&] { return quintavel::desktop::target_path(quintavel::desktop::config_target(AiApp::Windsurf, dirs(), COMMAND).value()); };
    EXPECT_EQ(main_path(), devin);
    EXPECT_TRUE(quintavel::desktop::extra_config_targets(AiApp::Windsurf, dirs(), COMMAND).empty());

    fs::create_directories(windsurf.parent_path());
    EXPECT_EQ(main_path(), windsurf);
    EXPECT_TRUE(quintavel::desktop::extra_config_targets(AiApp::Windsurf, dirs(), COMMAND).empty());
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Windsurf, dirs(), COMMAND).has_value());
    EXPECT_TRUE(fs::exists(windsurf));
    // Connecting must not create the `devin` folder, because its mere presence would turn it into
    // the main target on the next call.
    EXPECT_FALSE(fs::exists(devin.parent_path()));

    // Only the file is removed. Its folder stays, and that is enough to make it a further target
    // once the `devin` folder exists as well.
    fs::remove(windsurf);
    fs::create_directories(devin.parent_path());
    EXPECT_EQ(main_path(), devin);
    const auto extras = quintavel::desktop::extra_config_targets(AiApp::Windsurf, dirs(), COMMAND);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0].path, windsurf);
    auto outcome = quintavel::desktop::connect_app(AiApp::Windsurf, dirs(), COMMAND);
    ASSERT_TRUE(outcome.has_value());
    // The outcome names the main file only, although the loop below finds the entry in both files.
    EXPECT_EQ(outcome->path, devin);
    for (const fs::path& file : {devin, windsurf})
        EXPECT_EQ(ordered_json::parse(read_file(file))["mcpServers"]["quintavel"], quintavel::desktop::server_entry(COMMAND)) << file;

    // Antigravity's second folder, VS Code's "User" file.
    fs::create_directories(at(".gemini/antigravity"));
    ASSERT_EQ(quintavel::desktop::extra_config_targets(AiApp::Antigravity, dirs(), COMMAND).size(), 1u);
    // The second VS Code file becomes a target only once its `User` folder exists, so it is not
    // created for an editor that never made that folder.
    EXPECT_TRUE(quintavel::desktop::extra_config_targets(AiApp::VsCode, dirs(), COMMAND).empty());
    fs::create_directories(at(".config/Code/User"));
    const auto vscode = quintavel::desktop::extra_config_targets(AiApp::VsCode, dirs(), COMMAND);
    ASSERT_EQ(vscode.size(), 1u);
    EXPECT_EQ(vscode[0].path, at(".config/Code/User/mcp.json"));
    // The same app needs two shapes: this file keeps its servers under `servers` and without
    // `tools`, while `.copilot/mcp-config.json` uses `mcpServers` and has `tools`.
    EXPECT_EQ(vscode[0].key_path, std::vector<std::string>{"servers"});
    EXPECT_EQ(vscode[0].entry.dump(), R"({"command":"/opt/quintavel/quintavel-cli","args":["mcp"],"type":"stdio"})");
}

TEST_F(AiApps, AFurtherFilesErrorIsLoggedAndTheMainOutcomeStays) {
    // Creating this path also creates the `User` folder, which is what makes the file a further
    // target in the first place.
    fs::create_directories(at(".config/Code/User/mcp.json"));  // a folder: cannot be read
    auto outcome = quintavel::desktop::connect_app(AiApp::VsCode, dirs(), COMMAND);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
    EXPECT_EQ(outcome->path, at(".copilot/mcp-config.json"));
    // The search text ends after the path and a colon, so the test does not depend on the wording
    // of the reason.
    EXPECT_NE(log_text().find("ai apps: VS Code · Copilot: " + at(".config/Code/User/mcp.json").string() + ": "),
              std::string::npos)
        << log_text();
}

TEST_F(AiApps, ABrokenFurtherFileIsLoggedByPositionWithoutItsBytes) {
    const fs::path user = at(".config/Code/User/mcp.json");
    fs::create_directories(user.parent_path());
    // The second string stands where a comma or closing brace belongs. It takes up columns 46 to
    // 48, and the parser reports the last character it read, hence column 48 in the message below.
    write_file(user, "{\"servers\": {\"gh\": {\"token\": \"ghp_SECRET123\" \"x\"}}}");
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::VsCode, dirs(), COMMAND).has_value());
    const std::string log = log_text();
    EXPECT_NE(log.find("ai apps: VS Code · Copilot: " + user.string() +
                       " is not valid JSON (syntax error at line 1, column 48); fix or remove it"),
              std::string::npos)
        << log;
    // An empty log would pass this check as well; it carries weight only because the message was
    // found just above. Settings files can hold tokens, so the log gives a position and no
    // excerpt.
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

// Detection must not be fooled by what this program leaves behind. Otherwise, connecting an app
// once would make it look installed from then on, and removal would treat its folder as belonging
// to a real installation.
TEST_F(AiApps, OnlyFilesTheAppWroteMakeItFound) {
    const auto installed = [&](AiApp app) { return quintavel::desktop::app_is_installed(app, dirs(), COMMAND); };
    for (const AiApp app : quintavel::desktop::AI_APPS) EXPECT_FALSE(installed(app)) << quintavel::desktop::ai_app_name(app);

    // Our own traces: a file with only our entry, its backups, a temporary, .DS_Store, our skills.
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Cursor, dirs(), COMMAND).has_value());
    make_file(".cursor/mcp.json.quintavel-backup-1700000000");
    make_file(".cursor/mcp.json.quintavel-backup-1700000000-1");
    make_file(".cursor/.mcp.json.quintavel-new");
    make_file(".cursor/.DS_Store");
    make_file(".claude/skills/quintavel-pdf/SKILL.md", "skill");
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Codex, dirs(), COMMAND).has_value());
    for (const AiApp app : quintavel::desktop::AI_APPS) EXPECT_FALSE(installed(app)) << quintavel::desktop::ai_app_name(app);

    struct Case {
        std::string file;
        AiApp app;
    };
    // Each path is one foreign file. The Zed one is that app's own settings target filled with
    // text that is not JSON, so a target counts as the app's when it is not simply our entry. The
    // Cursor one lies two folders down, so subfolders are searched as well.
    const Case cases[] = {
        {".cursor/extensions/deep/x.json", AiApp::Cursor},
        {".claude/settings.json", AiApp::ClaudeCode},
        {".codex/auth.json", AiApp::Codex},
        {".config/Claude/config.json", AiApp::Claude},
        {".copilot/config.json", AiApp::VsCode},
        {".codeium/windsurf/x", AiApp::Windsurf},
        {".config/zed/settings.json", AiApp::Zed},
        {".gemini/oauth_creds.json", AiApp::GeminiCli},
        {".gemini/antigravity/brain", AiApp::Antigravity},
    };
    for (const Case& c : cases) {
        make_file(c.file);
        EXPECT_TRUE(installed(c.app)) << c.file;
        // The folders made for the file stay behind, so the check that follows also shows that
        // empty folders do not count as an installation.
        fs::remove(at(c.file));
        EXPECT_FALSE(installed(c.app)) << c.file;
    }
    // A ".claude.json" with other settings means Claude Code, whatever ".claude" holds.
    make_file(".claude.json", R"({"numStartups": 3})");
    EXPECT_TRUE(installed(AiApp::ClaudeCode));
    EXPECT_FALSE(installed(AiApp::LmStudio));
}

TEST_F(AiApps, TheDetectionWalkNeitherFollowsLinksNorRunsForever) {
    const auto installed = [&] { return quintavel::desktop::app_is_installed(AiApp::Cursor, dirs(), COMMAND); };
    // A link to a folder full of foreign files counts as one entry, which is not ours, and the walk
    // does not go into it; a link loop does not hang it.
    fs::create_directories(at(".cursor"));
    // The link points to the folder that contains it, so a walk that followed links would come
    // back to its own start again and again.
    fs::create_directory_symlink(at(".cursor"), at(".cursor/loop"));
    EXPECT_TRUE(installed());
    // Removes the link itself, not the folder it points to; the folder is then empty and no longer
    // counts.
    fs::remove(at(".cursor/loop"));
    EXPECT_FALSE(installed());
    // Many folders and nothing else: the walk stops and counts the folder as the app's.
    for (std::size_t i = 0; i <= quintavel::desktop::DETECTION_WALK_LIMIT; ++i) fs::create_directory(at(".cursor/d" + std::to_string(i)));
    EXPECT_TRUE(installed());
}

TEST_F(AiApps, ConnectingFoundAppsAndRemovingAgain) {
    EXPECT_TRUE(quintavel::desktop::connect_found_apps(dirs(), COMMAND).empty());
    make_file(".config/zed/themes/dark.json");
    make_file(".cursor/argv.json");
    make_file(".lmstudio/settings.json");
    // The comment and the trailing comma are not strict JSON. Such a file yields the `HasComments`
    // outcome, which is a value and not an error, yet Zed is left out of the connected names
    // below.
    make_file(".config/zed/settings.json", "// Zed settings\n{\n  \"theme\": \"One Dark\",\n}\n");
    const auto results = quintavel::desktop::connect_found_apps(dirs(), COMMAND);
    // `.lmstudio/settings.json` gives no third result, as LM Studio is not connected through a
    // file.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, AiApp::Cursor);
    EXPECT_EQ(results[1].first, AiApp::Zed);
    ASSERT_TRUE(results[1].second.has_value());
    EXPECT_EQ(results[1].second->kind, ConnectOutcome::Kind::HasComments);
    EXPECT_EQ(quintavel::desktop::connected_app_names(results), std::vector<std::string>{"Cursor"});

    // Installed: the file is rewritten with the rest kept.
    write_file(at(".cursor/mcp.json"), R"({"mcpServers": {"other": {"command": "x"}, "quintavel": {"command": "/opt/quintavel/quintavel-cli"}}})");
    // The entry written above has no `args`, unlike `COMMAND`, and is still removed: the command
    // path is what marks it as ours. `.cursor/argv.json` keeps Cursor counted as installed, so the
    // file is rewritten and not deleted.
    auto removed = quintavel::desktop::remove_from_app(AiApp::Cursor, dirs(), COMMAND);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, std::vector<fs::path>{at(".cursor/mcp.json")});
    EXPECT_EQ(ordered_json::parse(read_file(at(".cursor/mcp.json"))), ordered_json::parse(R"({"mcpServers": {"other": {"command": "x"}}})"));
    EXPECT_EQ(quintavel::desktop::describe_removal(removed), "removed from 1 settings files");

    // Not installed: files holding only our entry go, with the folders they leave empty.
    fs::remove_all(at(".cursor"));
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Cursor, dirs(), COMMAND).has_value());
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Claude, dirs(), COMMAND).has_value());
    for (const AiApp app : {AiApp::Cursor, AiApp::Claude}) {
        auto gone = quintavel::desktop::remove_from_app(app, dirs(), COMMAND);
        ASSERT_TRUE(gone.has_value()) << gone.error();
        EXPECT_EQ(gone->size(), 1u);
    }
    EXPECT_FALSE(fs::exists(at(".cursor")));
    EXPECT_FALSE(fs::exists(at(".config/Claude")));
    // The clean-up going upwards stops here, since `.config` still holds the Zed files made
    // earlier in this test.
    EXPECT_TRUE(fs::is_directory(at(".config")));
    EXPECT_TRUE(fs::is_directory(home.dir.path()));
    EXPECT_EQ(quintavel::desktop::describe_removal(std::vector<fs::path>{"a", "b", "c"}), "removed from 3 settings files");
    EXPECT_EQ(quintavel::desktop::describe_removal(std::unexpected(std::string("x: denied"))), "x: denied");

    // Another copy's entry stays.
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::GeminiCli, dirs(), McpCommand{"/other/quintavel-cli", {"mcp"}}).has_value());
    auto untouched = quintavel::desktop::remove_from_app(AiApp::GeminiCli, dirs(), COMMAND);
    ASSERT_TRUE(untouched.has_value());
    // Finding nothing of ours is a success with an empty list, not an error.
    EXPECT_TRUE(untouched->empty());
    EXPECT_TRUE(fs::exists(at(".gemini/settings.json")));
}

TEST_F(AiApps, AFileThatCannotBeReadIsReportedAndTheOtherAppsAreStillHandled) {
    // Claude's file comes first in the order, Cursor's later.
    const fs::path claude = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::Claude, dirs(), COMMAND));
    const fs::path cursor = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::Cursor, dirs(), COMMAND));
    const fs::path codex = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::Codex, dirs(), COMMAND));
    // `1e400` fits the JSON grammar but is too large for a double, and nlohmann's parser rejects
    // it with an out-of-range error instead of a syntax error. Both kinds have to end up as the
    // same sort of message.
    const std::string broken = R"({"mcpServers": {"quintavel": {"command": "/opt/quintavel/quintavel-cli"}}, "x": 1e400})";
    // Opens 40000 arrays and closes none, so the parser has to cope with the depth before it meets
    // the wrong bracket at the end.
    const std::string deep = "{\"quintavel\": " + std::string(40000, '[') + "}";
    for (const std::string& text : {broken, deep}) {
        // Cut to 40 characters, because the second text is over 40000 long.
        SCOPED_TRACE(text.substr(0, 40));
        fs::create_directories(claude.parent_path());
        write_file(claude, text);
        make_file(".cursor/argv.json");
        // The first round leaves Cursor connected; without this the second would not start from
        // the same state. When the file is absent, `fs::remove` just returns false.
        fs::remove(cursor);
        // `make_file` expects a path relative to home, hence the conversion. The call also creates
        // the folder that the next line writes into, and gives Codex a foreign file so that it is
        // found.
        make_file(fs::relative(codex.parent_path() / "history.jsonl", home.dir.path()));
        // TOML allows only ASCII in unquoted keys, so the two-byte letter makes the header
        // invalid. The literal is split because `ce` are hex digits and would otherwise be read as
        // part of the `\x84` escape.
        write_file(codex, "[appear\xC3\x84" "ce]\n");

        const auto results = quintavel::desktop::connect_found_apps(dirs(), COMMAND);
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0].first, AiApp::Claude);
        ASSERT_FALSE(results[0].second.has_value());
        EXPECT_TRUE(results[0].second.error().starts_with(claude.string() + " is not valid JSON (")) << results[0].second.error();
        EXPECT_EQ(results[1].first, AiApp::Codex);
        ASSERT_FALSE(results[1].second.has_value());
        EXPECT_TRUE(results[1].second.error().starts_with(codex.string() + " is not valid TOML (")) << results[1].second.error();
        EXPECT_EQ(results[2].first, AiApp::Cursor);
        ASSERT_TRUE(results[2].second.has_value()) << results[2].second.error();
        EXPECT_EQ(quintavel::desktop::connected_app_names(results), std::vector<std::string>{"Cursor"});
        EXPECT_EQ(read_file(claude), text);

        // The answers are dropped: the point is that the check returns for every app, even with
        // unreadable files in place.
        for (const AiApp app : quintavel::desktop::AI_APPS) (void)quintavel::desktop::is_connected(app, dirs(), COMMAND);
        EXPECT_FALSE(quintavel::desktop::is_connected(AiApp::Claude, dirs(), COMMAND));
        EXPECT_TRUE(quintavel::desktop::is_connected(AiApp::Cursor, dirs(), COMMAND));
        // The file may hold our entry: removal names it.
        auto removed = quintavel::desktop::remove_from_app(AiApp::Claude, dirs(), COMMAND);
        ASSERT_FALSE(removed.has_value());
        EXPECT_TRUE(removed.error().starts_with(claude.string() + " is not valid JSON (")) << removed.error();
        EXPECT_TRUE(removed.error().ends_with("); take `quintavel` out by hand")) << removed.error();
        EXPECT_EQ(read_file(claude), text);
        // Codex's file is just as unparsable but does not contain the word `quintavel`, so there
        // is nothing to take out by hand and removal succeeds with an empty list.
        auto codex_removed = quintavel::desktop::remove_from_app(AiApp::Codex, dirs(), COMMAND);
        ASSERT_TRUE(codex_removed.has_value()) << codex_removed.error();
        EXPECT_TRUE(codex_removed->empty());
    }
}

TEST_F(AiApps, RemovingThroughALinkKeepsTheLinkAndEmptiesTheLinkedFile) {
    // Cursor is not on this computer: only the link and the entry are there.
    const fs::path link = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::Cursor, dirs(), COMMAND));
    const fs::path real = at("dotfiles/mcp.json");
    fs::create_directories(real.parent_path());
    fs::create_directories(link.parent_path());
    // A relative link is resolved from the folder it lies in, so the target is worked out from
    // there: `../dotfiles/mcp.json` for `.cursor/mcp.json`. The target does not exist yet;
    // connecting creates it through the link.
    fs::create_symlink(fs::relative(real, link.parent_path()), link);
    ASSERT_TRUE(quintavel::desktop::connect_app(AiApp::Cursor, dirs(), COMMAND).has_value());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(quintavel::desktop::is_connected(AiApp::Cursor, dirs(), COMMAND));

    auto removed = quintavel::desktop::remove_from_app(AiApp::Cursor, dirs(), COMMAND);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(removed->size(), 1u);
    EXPECT_TRUE(fs::is_symlink(link));
    // For an app that is not installed, a plain file with only our entry would be deleted. Behind
    // a link the file stays and only the entry goes, which leaves an empty `mcpServers` object.
    EXPECT_EQ(ordered_json::parse(read_file(real)), ordered_json::parse(R"({"mcpServers": {}})"));
    EXPECT_FALSE(quintavel::desktop::is_connected(AiApp::Cursor, dirs(), COMMAND));
}

// Opening a pipe for reading waits until someone writes to it, and `/dev/zero` never ends, so a
// missing file type check would show up here as a hang rather than as a failed expectation.
TEST_F(AiApps, PipesAndDevicesInTheAppsFoldersAreNeverRead) {
    const fs::path cursor = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::Cursor, dirs(), COMMAND));
    fs::create_directories(cursor.parent_path());
    ASSERT_EQ(::mkfifo(cursor.c_str(), 0600), 0);
    const fs::path gemini = quintavel::desktop::target_path(*quintavel::desktop::config_target(AiApp::GeminiCli, dirs(), COMMAND));
    fs::create_directories(gemini.parent_path());
    fs::create_symlink("/dev/zero", gemini);
    for (const AiApp app : {AiApp::Cursor, AiApp::GeminiCli}) {
        const fs::path file = quintavel::desktop::target_path(*quintavel::desktop::config_target(app, dirs(), COMMAND));
        // A pipe or device cannot be something this program wrote, so it counts as the app's own,
        // while connecting and removing both refuse it.
        EXPECT_TRUE(quintavel::desktop::app_is_installed(app, dirs(), COMMAND));
        EXPECT_FALSE(quintavel::desktop::is_connected(app, dirs(), COMMAND));
        auto connected = quintavel::desktop::connect_app(app, dirs(), COMMAND);
        ASSERT_FALSE(connected.has_value());
        EXPECT_EQ(connected.error(), file.string() + ": not a regular file");
        auto removed = quintavel::desktop::remove_from_app(app, dirs(), COMMAND);
        ASSERT_FALSE(removed.has_value());
        EXPECT_EQ(removed.error(), file.string() + ": not a regular file");
    }
}

TEST_F(AiApps, TheCommandIsFoundBesideTheProgramOrOnAbsolutePathFolders) {
    TempDir place;
    const fs::path exe = place / "app/quintavel";
    const fs::path beside = place / "app/quintavel-cli";
    const fs::path on_path = place / "bin/quintavel-cli";
    fs::create_directories(place / "app");
    fs::create_directories(place / "bin");
    fs::create_directories(place / "dir-first/quintavel-cli");  // a folder of that name is skipped
    write_file(on_path, "#!/bin/sh\n");
    // A relative folder is never consulted, even when it has the program.
    fs::create_directories(place / "rel");
    write_file(place / "rel/quintavel-cli", "#!/bin/sh\n");
    const fs::path old_cwd = fs::current_path();
    // Makes `rel` a folder that really can be reached and holds the program. Without this, the
    // relative entry would be passed over simply because it does not exist.
    fs::current_path(place.path());
    // Restores the working folder in a destructor, since a failed ASSERT returns from the test
    // early. It is declared after `place` and so runs before that object is destroyed.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{old_cwd};
    // The search has to pass two entries before it succeeds: `rel` has the program but is
    // relative, and `dir-first` has only a folder of that name.
    ScopedEnv path("PATH", "rel:" + (place / "dir-first").string() + ":" + (place / "bin").string());

    auto found = quintavel::desktop::find_mcp_command_beside(exe);
    ASSERT_TRUE(found.has_value()) << found.error().text;
    // The expected side is made canonical as well, because the temporary folder may itself lie
    // behind a link.
    EXPECT_EQ(found->command, fs::canonical(on_path).string());
    EXPECT_EQ(found->args, std::vector<std::string>{"mcp"});

    // A link beside the program wins, and its canonical target is written.
    fs::create_symlink(on_path, beside);
    found = quintavel::desktop::find_mcp_command_beside(exe);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->command, fs::canonical(on_path).string());

    // Both entries hold the program when seen from the current folder, so a not-found result shows
    // that relative entries are ignored.
    ScopedEnv no_path("PATH", "rel:bin");
    fs::remove(beside);
    auto missing = quintavel::desktop::find_mcp_command_beside(exe);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_EQ(missing.error().text, "quintavel-cli is not next to quintavel");

    // A lone `0xE9` byte starts a three-byte UTF-8 sequence that never follows, so this path
    // cannot be written into a JSON or TOML file.
    const fs::path odd = place / "caf\xE9";
    fs::create_directories(odd);
    write_file(odd / "quintavel-cli", "#!/bin/sh\n");
    auto refused = quintavel::desktop::find_mcp_command_beside(odd / "quintavel");
    ASSERT_FALSE(refused.has_value());
    // Tells a program that is there but unusable from one that is missing, where the flag is true.
    EXPECT_FALSE(refused.error().not_found);
    EXPECT_TRUE(refused.error().text.starts_with("the path of quintavel-cli is not UTF-8 text")) << refused.error().text;
    // The bad byte appears as U+FFFD, encoded as EF BF BD, so the message itself is valid UTF-8.
    EXPECT_NE(refused.error().text.find("caf\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(AiApps, AskedMarker) {
    const auto marker = quintavel::desktop::asked_marker_path();
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, at(".local/state/quintavel/ai-apps.asked"));
    ASSERT_TRUE(quintavel::desktop::write_asked_marker(*marker).has_value());
    EXPECT_EQ(fs::file_size(*marker), 0u);
    // Earlier content must be cut off on the next write; the marker always ends up empty.
    write_file(*marker, "something");
    ASSERT_TRUE(quintavel::desktop::write_asked_marker(*marker).has_value());
    EXPECT_EQ(fs::file_size(*marker), 0u);

    write_file(at("victim"), "keep");
    fs::create_symlink(at("victim"), at("link"));
    // A link in the marker's place is refused. Writing through it would empty the file it points
    // to.
    EXPECT_FALSE(quintavel::desktop::write_asked_marker(at("link")).has_value());
    EXPECT_EQ(read_file(at("victim")), "keep");
}

// Words made only of plain path characters stay as they are; others go in single quotes, where the
// shell expands nothing. A quote inside closes the string, adds an escaped quote and opens it
// again, so `it's` becomes `'it'\''s'`. An empty word becomes `''`, or it would vanish from the
// command line.
TEST(AiAppsText, ShellQuoting) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/local/bin/quintavel-cli", "/usr/local/bin/quintavel-cli"},
        {"C:/x_y.z-1", "C:/x_y.z-1"},
        {"/Applications/My Apps/quintavel-cli", "'/Applications/My Apps/quintavel-cli'"},
        {"/tmp/it's", "'/tmp/it'\\''s'"},
        {"/tmp/$(rm -rf ~)", "'/tmp/$(rm -rf ~)'"},
        {"", "''"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(quintavel::desktop::shell_quoted(word), quoted) << word;
}

}  // namespace
