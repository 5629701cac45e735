// The AI apps page: the one-time question, the rows' buttons, the skills and command-link cards
// and the texts for copying, against a temporary home and the real configuration writers (the
// command line and the command link are faked).
#include "quintavel/settings_window/ai_page.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_gui.hpp"
#include "quintavel/desktop/skills.hpp"
#include "quintavel/settings_window/body.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/palette.hpp"

namespace fs = std::filesystem;
using namespace quintavel;
using namespace quintavel::settings_window;
using desktop::AiApp;
using quintavel::testing::OwnHome;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::write_file;

namespace {

// The expected notices below are English sentences, so the language is passed to each call by
// hand; only the last two fixture tests draw or read German.
constexpr auto EN = UiLanguage::English;

// Starts from the real AI environment and replaces only the command lookup, the log and the
// command link, so the settings files, skills and the marker are written by the real functions
// inside the temporary home. The OwnHome base is built before the members, which is why their
// initialisers can already use its directory.
class AiPageTest : public ::testing::Test, public OwnHome {
protected:
    // Must stay declared before `command`, whose initialiser reads it; members are initialised in
    // the order of their declaration.
    fs::path home = dir.path();
    // Nothing in the fixture creates a file at this path. The tests only compare it, write it into
    // settings files or link to it.
    desktop::McpCommand command{(home / "opt" / "quintavel-cli").string(), {"mcp"}};
    std::vector<std::string> log_lines;
    std::vector<fs::path> link_targets;
    SettingsWindow window;

    void SetUp() override {
        AiEnvironment ai = system_ai_environment();
        // Reads the member at the time of each call instead of keeping a copy, so a test can
        // change `command` after SetUp and the page sees the new value.
        ai.find_command = [this] { return std::expected<desktop::McpCommand, desktop::McpCommandProblem>(command); };
        ai.log = [this](std::string_view line) { log_lines.emplace_back(line); };
        ai.cli_link_path = home / "bin" / "quintavel-cli";
        // Only records the target and reports success; no link is made. A test can therefore check
        // what would be linked without anything appearing at `cli_link_path`.
        ai.install_cli_link = [this](const fs::path& target) -> std::expected<void, std::string> {
            link_targets.push_back(target);
            return {};
        };
        window.services.ai = std::move(ai);
    }

    // An app's folder holding a file of the app's own, so the app counts as installed.
    void install_app(const fs::path& folder) {
        fs::create_directories(folder);
        write_file(folder / "state.db", "x");
    }
    fs::path cursor_file() const { return home / ".cursor" / "mcp.json"; }
    fs::path marker() const { return home / ".local" / "state" / "quintavel" / "ai-apps.asked"; }
    std::string notice_text() const { return window.ai_page.notice ? window.ai_page.notice->text : "<none>"; }
};

// Answers false for a missing file, for text that is not valid JSON and for a file without the
// servers object. Comments count as invalid JSON here too, because the parser is not told to skip
// them.
bool has_our_entry(const fs::path& file, const std::string& key = "mcpServers") {
    if (!fs::exists(file)) return false;
    // With exceptions switched off, a parse error yields a discarded value, which is not an
    // object, so the next line returns false. The key is checked before `json[key]` because
    // indexing a const object with a missing key is undefined.
    const auto json = nlohmann::ordered_json::parse(read_file(file), nullptr, false);
    return json.is_object() && json.contains(key) && json[key].contains("quintavel");
}

// "Apply" connects the apps found (and only those) when connecting is ticked, installs the skills
// when that is ticked, and writes the marker in every case; "Not now" only writes the marker.
TEST_F(AiPageTest, OneTimeQuestionDecidesWhatItDoes) {
    struct Case {
        bool apply;
        // Goes straight into `ai_page.question`: 0 is the open question with connecting unticked,
        // 1 the open question with it ticked. 2 means there is no question to answer, the value
        // expected after every case.
        std::uint8_t connect;
        bool skills;
        std::string notice;
    };
    // Each ticked step that did something adds its own line, joined by a newline: the first case
    // connects Cursor and installs the skills, so it has two lines. The fourth ticks nothing and
    // gets an empty text. The last has both boxes ticked but is not applied, so the ticks must
    // have no effect.
    const Case cases[] = {
        {true, 1, true, "Done. Restart Cursor so it picks up Quintavel.\nInstalled"},
        {true, 1, false, "Done. Restart Cursor so it picks up Quintavel."},
        {true, 0, true, "Installed"},
        {true, 0, false, ""},
        {false, 1, true, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        // Each case has to start from an untouched home. Without this, the entry written by the
        // second case would still be in Cursor's file when the third expects none, and the skills
        // from the first would fail the second. `.cursor` is then made again so that Cursor still
        // counts as found.
        fs::remove_all(home / ".cursor");
        fs::remove_all(home / ".claude");
        fs::remove_all(home / ".agents");
        fs::remove_all(home / ".local");
        install_app(home / ".cursor");
        window.ai_page = AiPageState{};
        window.ai_page.question = c.connect;
        window.ai_page.skills_choice = c.skills;
        // Filled with a default value so that the check below can tell that the cached statuses
        // were dropped; starting empty, it would pass whatever the answer did.
        window.ai_page.statuses.emplace();

        answer_question(window, c.apply, EN);

        EXPECT_EQ(window.ai_page.question, 2);
        EXPECT_TRUE(fs::exists(marker()));
        EXPECT_EQ(notice_text(), c.notice);
        if (window.ai_page.notice) {
            EXPECT_TRUE(window.ai_page.notice->success);
            EXPECT_EQ(window.ai_page.notice->target, PAGE_NOTICE);
            EXPECT_FALSE(window.ai_page.statuses);
        }
        EXPECT_EQ(has_our_entry(cursor_file()), c.apply && c.connect == 1);
        EXPECT_FALSE(fs::exists(home / ".claude.json"));  // Claude Code is not on this computer
        EXPECT_EQ(fs::exists(home / ".claude" / "skills" / "quintavel" / "SKILL.md"), c.apply && c.skills);
    }
}

// A found app whose file has comments is named with the comments text, and makes the notice a
// problem; the other apps are still connected.
TEST_F(AiPageTest, QuestionReportsFilesWithComments) {
    install_app(home / ".cursor");
    install_app(home / ".gemini");
    // The `//` line is what keeps this file from being rewritten. Gemini's folder exists, so the
    // app counts as found and has to be named rather than passed over.
    write_file(home / ".gemini" / "settings.json", "{\n  // mine\n  \"theme\": \"dark\"\n}\n");
    window.ai_page.question = 1;
    window.ai_page.skills_choice = false;
    answer_question(window, true, EN);
    ASSERT_TRUE(window.ai_page.notice);
    EXPECT_FALSE(window.ai_page.notice->success);
    // The line about Cursor comes first and the problem is added after it: one app that could not
    // be written turns `success` to false but does not hide the connection that worked.
    EXPECT_EQ(notice_text(), "Done. Restart Cursor so it picks up Quintavel.\nGemini CLI: `" +
                                 (home / ".gemini" / "settings.json").string() +
                                 "` has comments, so Quintavel does not rewrite it and they are kept. Add Quintavel "
                                 "by hand: the text is under “By hand”.");
    EXPECT_EQ(read_file(home / ".gemini" / "settings.json"), "{\n  // mine\n  \"theme\": \"dark\"\n}\n");
}

// A row's Connect calls the writer for that app and shows its outcome under the row; failures
// open the row's "By hand" section and go to the log.
TEST_F(AiPageTest, ConnectShowsTheOutcome) {
    using Kind = desktop::ConnectOutcome::Kind;
    // `result` is what the faked writer returns and `found` what the faked installation check
    // says; together they choose the sentence. The same Written outcome gives "Restart Cursor"
    // when the app is found and "written in advance" when it is not.
    struct Case {
        std::expected<desktop::ConnectOutcome, std::string> result;
        bool found;
        std::string notice;
        bool success;
    };
    // Only appears in texts. The writer is faked in this test, so nothing is read or written at
    // this path.
    const fs::path file = "/h/.cursor/mcp.json";
    // HasComments arrives as a normal outcome, not as an error, and must still count as a failure.
    // A real error has no sentence of its own: its text is shown after the app's name.
    const Case cases[] = {
        {desktop::ConnectOutcome{Kind::Written, file, fs::path("/h/.cursor/mcp.json.quintavel-backup-1")}, true,
         "Done. Restart Cursor so it picks up Quintavel. The previous settings file is kept as "
         "`/h/.cursor/mcp.json.quintavel-backup-1`.",
         true},
        {desktop::ConnectOutcome{Kind::Written, file, std::nullopt}, false,
         "Cursor was not found on this computer. The setting is written in advance: when you install Cursor, "
         "Quintavel will already be there.",
         true},
        {desktop::ConnectOutcome{Kind::Unchanged, file, std::nullopt}, true, "Cursor already has Quintavel.", true},
        {desktop::ConnectOutcome{Kind::HasComments, file, std::nullopt}, true,
         "Cursor: `/h/.cursor/mcp.json` has comments, so Quintavel does not rewrite it and they are kept. Add "
         "Quintavel by hand: the text is under “By hand”.",
         false},
        {std::unexpected(std::string("/h/.cursor/mcp.json: Permission denied")), true,
         "Cursor: /h/.cursor/mcp.json: Permission denied", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        std::vector<AiApp> called;
        // Captures `called` and `c`, which live for one round only, so both fakes have to be set
        // again in every round before the row's action runs.
        window.services.ai.connect_app = [&](AiApp app, const desktop::AiConfigDirs&, const desktop::McpCommand& cmd) {
            called.push_back(app);
            EXPECT_EQ(cmd, command);
            return c.result;
        };
        window.services.ai.app_is_installed = [&](AiApp, const desktop::AiConfigDirs&, const desktop::McpCommand&) {
            return c.found;
        };
        window.ai_page = AiPageState{};
        // Another row is open beforehand, so both results can be told apart: success leaves Zed
        // open, failure moves the open section to Cursor, where the text for adding the entry by
        // hand is.
        window.ai_page.expanded = static_cast<std::uint8_t>(AiApp::Zed);
        window.ai_page.statuses.emplace();
        log_lines.clear();

        carry_out_row_action(window, AiApp::Cursor, RowAction::Connect, EN);

        EXPECT_EQ(called, std::vector<AiApp>{AiApp::Cursor});
        ASSERT_TRUE(window.ai_page.notice);
        EXPECT_EQ(notice_text(), c.notice);
        EXPECT_EQ(window.ai_page.notice->success, c.success);
        EXPECT_EQ(window.ai_page.notice->target, static_cast<std::uint8_t>(AiApp::Cursor));
        EXPECT_FALSE(window.ai_page.statuses);
        EXPECT_EQ(window.ai_page.expanded, c.success ? static_cast<std::uint8_t>(AiApp::Zed)
                                                     : static_cast<std::uint8_t>(AiApp::Cursor));
        ASSERT_FALSE(log_lines.empty());
        // A failure is logged with the same words as the notice, behind "ai apps: ". Only the last
        // line is compared, so earlier lines would not fail the test.
        EXPECT_EQ(log_lines.back(), c.success ? "ai apps: Cursor connected"
                                              : "ai apps: " + c.notice);
        // Skills come with every connection that worked.
        EXPECT_EQ(fs::exists(home / ".claude" / "skills" / "quintavel" / "SKILL.md"), c.success);
        // A case that worked leaves the skills behind. Unless they are removed, the HasComments
        // case, which follows a successful one and expects no skills, would find the old SKILL.md.
        fs::remove_all(home / ".claude");
    }
}

// The real writer: a file with another server gets our entry and a backup, which the notice names;
// Disconnect takes the entry out again.
TEST_F(AiPageTest, ConnectAndDisconnectARealFile) {
    install_app(home / ".cursor");
    write_file(cursor_file(), "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"/bin/true\"\n    }\n  }\n}\n");
    carry_out_row_action(window, AiApp::Cursor, RowAction::Connect, EN);
    EXPECT_TRUE(has_our_entry(cursor_file()));
    const std::string prefix = "Done. Restart Cursor so it picks up Quintavel. The previous settings file is kept as `";
    // Stops the test on a mismatch, because the next line cuts the text by the length of the
    // prefix and would throw or count below zero on a shorter notice.
    ASSERT_EQ(notice_text().substr(0, prefix.size()), prefix);
    // The notice is the prefix, the backup's path and then a closing backtick and a full stop.
    // Taking off the prefix and those 2 characters leaves the bare path, which can be looked up on
    // disk.
    const std::string backup = notice_text().substr(prefix.size(), notice_text().size() - prefix.size() - 2);
    EXPECT_TRUE(fs::exists(backup)) << backup;

    // Connecting drops the cached statuses and no page is drawn here to fill them again, so they
    // are computed by hand.
    compute_statuses(window, *ai_context(window.services.ai));
    // Statuses are indexed by the app's position: 3 is Cursor and 9 is LM Studio. A change in the
    // order of the apps has to be followed here and in the drawing test at the end.
    EXPECT_TRUE((*window.ai_page.statuses)[3].connected);
    EXPECT_TRUE((*window.ai_page.statuses)[3].found);
    EXPECT_TRUE((*window.ai_page.statuses)[9].found);  // LM Studio is always listed as found

    carry_out_row_action(window, AiApp::Cursor, RowAction::Disconnect, EN);
    EXPECT_EQ(notice_text(), "Quintavel was removed from Cursor. Restart Cursor.");
    EXPECT_TRUE(window.ai_page.notice->success);
    EXPECT_FALSE(has_our_entry(cursor_file()));
    // Only our own entry may go; the user's other server has to survive both the connecting and
    // the disconnecting.
    EXPECT_TRUE(read_file(cursor_file()).find("\"other\"") != std::string::npos);
    EXPECT_EQ(log_lines.back(), "ai apps: Cursor disconnected");

    // The entry is already gone, which does not matter: the fake fails without looking at the
    // file. What counts is that the error gets the app's name in the notice and in the log.
    window.services.ai.remove_from_app = [](AiApp, const desktop::AiConfigDirs&, const desktop::McpCommand&) {
        return AiEnvironment::Paths(std::unexpected(std::string("disk full")));
    };
    carry_out_row_action(window, AiApp::Cursor, RowAction::Disconnect, EN);
    EXPECT_EQ(notice_text(), "Cursor: disk full");
    EXPECT_FALSE(window.ai_page.notice->success);
    EXPECT_EQ(log_lines.back(), "ai apps: Cursor: disk full");
}

// A command in a temporary copy of the app connects nothing; Disconnect still works.
TEST_F(AiPageTest, TranslocatedCommandConnectsNothing) {
    // macOS can run a downloaded app from a temporary, randomly named path containing
    // "AppTranslocation". That path does not last, so a settings file pointing at it would soon
    // start nothing.
    command.command = "/private/var/folders/x/AppTranslocation/1/Quintavel.app/quintavel-cli";
    carry_out_row_action(window, AiApp::Cursor, RowAction::Connect, EN);
    // The problem lies with the command, not with Cursor, so the notice belongs to the whole page
    // instead of the row.
    EXPECT_EQ(window.ai_page.notice->target, PAGE_NOTICE);
    EXPECT_FALSE(window.ai_page.notice->success);
    EXPECT_FALSE(fs::exists(cursor_file()));
    window.ai_page.question = 1;
    answer_question(window, true, EN);
    // A refused Apply must leave the question open and write no marker. Otherwise the question
    // would count as answered although nothing had been connected, and would not come back at the
    // next start.
    EXPECT_EQ(window.ai_page.question, 1);
    EXPECT_FALSE(fs::exists(marker()));
    // There is no entry to take out, and Cursor's file was not even there after the refused
    // connection. Removing still reports success, so it can be repeated without harm.
    carry_out_row_action(window, AiApp::Cursor, RowAction::Disconnect, EN);
    EXPECT_EQ(notice_text(), "Quintavel was removed from Cursor. Restart Cursor.");
}

// "Open in app" hands the app's install link to the opener and says so under the row.
TEST_F(AiPageTest, OpenInAppOpensTheInstallLink) {
    std::vector<std::string> opened;
    window.services.open_external = [&](std::string_view target) -> std::expected<void, std::string> {
        opened.emplace_back(target);
        return {};
    };
    carry_out_row_action(window, AiApp::LmStudio, RowAction::OpenInApp, EN);
    ASSERT_EQ(opened.size(), 1U);
    // `rfind` with position 0 can only match at the start, so this is a test for the prefix. The
    // encoded entry after `config=` is left to the text tests below.
    EXPECT_EQ(opened[0].rfind("lmstudio://add_mcp?name=quintavel&config=", 0), 0U);
    EXPECT_EQ(notice_text(), "Opened in LM Studio: confirm there to add Quintavel.");
    EXPECT_EQ(window.ai_page.notice->target, static_cast<std::uint8_t>(AiApp::LmStudio));
}

// When nothing opened the link (no app takes it, no opener), the row says why, nothing counts as
// connected, and the window's own opener lets these app links through.
TEST_F(AiPageTest, OpenInAppThatOpenedNothingSaysWhy) {
    std::vector<std::string> logged;
    window.services.ai.log = [&](std::string_view line) { logged.emplace_back(line); };
    window.services.open_external = [](std::string_view) -> std::expected<void, std::string> {
        return std::unexpected(std::string("nothing on this computer opened it (xdg-open: exit status: 4)"));
    };
    for (const AiApp app : {AiApp::Cursor, AiApp::VsCode, AiApp::LmStudio}) {
        SCOPED_TRACE(static_cast<int>(app));
        logged.clear();
        carry_out_row_action(window, app, RowAction::OpenInApp, EN);
        const std::string name(desktop::ai_app_name(app));
        EXPECT_EQ(notice_text(), name + ": nothing on this computer opened it (xdg-open: exit status: 4)");
        EXPECT_FALSE(window.ai_page.notice->success);
        // Compares the whole list, so exactly one line may be logged: a "connected" line next to
        // the failure would fail this. It depends on `logged` being cleared in each round.
        EXPECT_EQ(logged, std::vector<std::string>{"ai apps: " + name +
                                                   ": nothing on this computer opened it (xdg-open: exit status: 4)"});
        // Each of the three apps has its own link scheme (`cursor:`, `vscode:`, `lmstudio:`), so a
        // scheme that `openable` does not accept shows up here for its own app.
        const auto link = app_install_link(app, desktop::McpCommand{"/opt/quintavel/quintavel-cli", {"mcp"}});
        ASSERT_TRUE(link.has_value());
        EXPECT_TRUE(openable(*link)) << *link;
    }
}

// The skills card installs into both roots and removes again; errors show under the card.
TEST_F(AiPageTest, SkillsCardInstallsAndRemoves) {
    const auto& ai = window.services.ai;
    const auto dirs = *ai.dirs();
    EXPECT_FALSE(ai.skills_installed(dirs));
    skills_card_action(window, true, EN);
    EXPECT_EQ(notice_text(), "Installed");
    EXPECT_EQ(window.ai_page.notice->target, SKILLS_NOTICE);
    EXPECT_TRUE(ai.skills_installed(dirs));
    EXPECT_TRUE(fs::exists(home / ".agents" / "skills" / "quintavel-pdf" / "SKILL.md"));
    skills_card_action(window, false, EN);
    EXPECT_EQ(notice_text(), "Skills removed");
    EXPECT_FALSE(ai.skills_installed(dirs));
    // The skill's whole folder has to be gone, not just its SKILL.md.
    EXPECT_FALSE(fs::exists(home / ".agents" / "skills" / "quintavel-pdf"));

    // No app is involved in this card, so the error text is expected exactly as returned, without
    // a name in front of it.
    window.services.ai.install_skills = [](const desktop::AiConfigDirs&) {
        return AiEnvironment::Paths(std::unexpected(std::string("/h/.agents/skills/quintavel: Permission denied")));
    };
    skills_card_action(window, true, EN);
    EXPECT_EQ(notice_text(), "/h/.agents/skills/quintavel: Permission denied");
    EXPECT_FALSE(window.ai_page.notice->success);
}

// "Installed" on the command-link card only for a link to this command; the button makes the link
// to the command and reports under the card.
TEST_F(AiPageTest, CommandLinkCard) {
    const fs::path link = window.services.ai.cli_link_path;
    fs::create_directories(link.parent_path());
    EXPECT_FALSE(command_link_installed(window.services.ai, command));
    // The targets of this link and of the next do not exist, so the answer cannot depend on the
    // link leading to a real file; only where it points makes the difference.
    fs::create_symlink(home / "older" / "quintavel-cli", link);
    EXPECT_FALSE(command_link_installed(window.services.ai, command));
    fs::remove(link);
    fs::create_symlink(command.command, link);
    EXPECT_TRUE(command_link_installed(window.services.ai, command));
    // Removes the link itself, not its target. It has to go before the write, which would
    // otherwise follow the link instead of putting a plain file in its place.
    fs::remove(link);
    write_file(link, "not a link");
    EXPECT_FALSE(command_link_installed(window.services.ai, command));

    install_command_link(window, EN);
    // The installer gets the command's path as the link's target; where the link is placed is not
    // part of the call.
    EXPECT_EQ(link_targets, std::vector<fs::path>{command.command});
    EXPECT_EQ(notice_text(), "Installed");
    EXPECT_EQ(window.ai_page.notice->target, LINK_NOTICE);
    window.services.ai.install_cli_link = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("/usr/local/bin/quintavel-cli already exists and is not a link"));
    };
    install_command_link(window, EN);
    EXPECT_EQ(notice_text(), "/usr/local/bin/quintavel-cli already exists and is not a link");
    EXPECT_FALSE(window.ai_page.notice->success);
}

// The texts for copying quote a path with a blank for a POSIX shell; the entries keep it as it is.
TEST(AiPageTexts, CopyTextsQuotePaths) {
    const desktop::McpCommand plain{"/usr/lib/quintavel/quintavel-cli", {"mcp"}};
    // Has both a blank and an apostrophe: the blank makes quoting necessary, and the apostrophe is
    // the one character that cannot stand inside single quotes.
    const desktop::McpCommand blank{"/home/u/Library/Application Support/it's/quintavel-cli", {"mcp"}};
    EXPECT_EQ(command_line_text(plain), "/usr/lib/quintavel/quintavel-cli mcp");
    // Inside single quotes a POSIX shell knows no escapes, so the quote is closed, an escaped
    // apostrophe added and a new quote opened: `it's` becomes `it'\''s`. The backslash is doubled
    // only for the C++ literal.
    EXPECT_EQ(command_line_text(blank), "'/home/u/Library/Application Support/it'\\''s/quintavel-cli' mcp");
    EXPECT_EQ(terminal_command(AiApp::ClaudeCode, plain),
              "claude mcp add --transport stdio --scope user quintavel -- /usr/lib/quintavel/quintavel-cli mcp");
    EXPECT_EQ(terminal_command(AiApp::Codex, blank),
              "codex mcp add quintavel -- '/home/u/Library/Application Support/it'\\''s/quintavel-cli' mcp");
    EXPECT_EQ(terminal_command(AiApp::GeminiCli, plain),
              "gemini mcp add -s user quintavel /usr/lib/quintavel/quintavel-cli mcp");
    // Two layers: the entry is first written as JSON and the whole JSON is then quoted for the
    // shell. The blank needs nothing more inside the quotes; the apostrophe gets the same
    // treatment as above.
    EXPECT_EQ(terminal_command(AiApp::VsCode, blank),
              "code --add-mcp '{\"command\":\"/home/u/Library/Application Support/it'\\''s/quintavel-cli\","
              "\"args\":[\"mcp\"],\"name\":\"quintavel\",\"type\":\"stdio\"}'");
    for (const AiApp app : {AiApp::Claude, AiApp::Cursor, AiApp::Windsurf, AiApp::Zed, AiApp::Antigravity,
                            AiApp::LmStudio})
        EXPECT_FALSE(terminal_command(app, plain));

    EXPECT_EQ(app_install_link(AiApp::VsCode, plain),
              "vscode:mcp/install?%7B%22command%22%3A%22%2Fusr%2Flib%2Fquintavel%2Fquintavel-cli%22%2C%22args%22%3A%5B"
              "%22mcp%22%5D%2C%22name%22%3A%22quintavel%22%2C%22type%22%3A%22stdio%22%7D");
    const std::string config = link_config_param(desktop::server_entry(plain));
    EXPECT_EQ(app_install_link(AiApp::Cursor, plain),
              "cursor://anysphere.cursor-deeplink/mcp/install?name=quintavel&config=" + config);
    // Fixes the order of the steps: JSON without blanks, then base64, then percent encoding. The
    // last is needed because base64 can contain `+`, `/` and `=`, which have meanings of their own
    // in a link's query.
    EXPECT_EQ(config, percent_encode(base64_encode(R"({"command":"/usr/lib/quintavel/quintavel-cli","args":["mcp"]})")));
    EXPECT_FALSE(app_install_link(AiApp::Claude, plain));

    // The lengths cover each kind of padding: one byte left over gives `==`, two give `=`, and a
    // full group of three gives none.
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    // The bits of FB FF split into 62, 63 and 60, which are `+`, `/` and `8` in the standard
    // alphabet. Bytes above 7F also show that a signed `char` does not spill its sign into the
    // neighbouring bits.
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    // Letters and `-._~` stay, a blank becomes `%20` and not `+`, and `ü` is encoded byte by byte
    // from its UTF-8 form, C3 BC.
    EXPECT_EQ(percent_encode("a-._~ /+=ü"), "a-._~%20%2F%2B%3D%C3%BC");
}

// The snippets: the servers object as indented JSON, the TOML table without its parent's header.
TEST(AiPageTexts, ConfigurationSnippets) {
    const desktop::McpCommand blank{"/opt/my apps/quintavel-cli", {"mcp"}};
    desktop::AiConfigDirs dirs;
    dirs.home = "/h";
    dirs.config = "/h/.config";
    dirs.app_support = "/h/Library/Application Support";
    dirs.codex_home = "/h/.codex";
    dirs.copilot_home = "/h/.copilot";
    EXPECT_EQ(config_snippet(*desktop::config_target(AiApp::Zed, dirs, blank), blank),
              "{\n  \"context_servers\": {\n    \"quintavel\": {\n      \"command\": \"/opt/my apps/quintavel-cli\",\n"
              "      \"args\": [\n        \"mcp\"\n      ],\n      \"source\": \"custom\"\n    }\n  }\n}");
    // A quote and a backslash both need escaping in a TOML basic string: `a"b\c` has to come out
    // as `a\"b\\c`. The expected text below doubles this once more for C++.
    const desktop::McpCommand odd{"/opt/a\"b\\c/quintavel-cli", {"mcp"}};
    EXPECT_EQ(config_snippet(*desktop::config_target(AiApp::Codex, dirs, odd), odd),
              "[mcp_servers.quintavel]\ncommand = \"/opt/a\\\"b\\\\c/quintavel-cli\"\nargs = [\"mcp\"]");
}

// The window's first run outside snapshots: only without the marker and with a command.
TEST_F(AiPageTest, FirstRunNeedsNoMarkerAndACommand) {
    ScopedEnv no_snapshot("QUINTAVEL_SNAPSHOT", std::nullopt);
    ScopedEnv no_page("QUINTAVEL_SNAPSHOT_PAGE", std::nullopt);
    struct Case {
        bool marker_path;
        bool marker_there;
        bool command_found;
        bool first_run;
    };
    // Only the first row has everything needed for a first run. In the last there is no path for
    // the marker, so an answer could not be remembered and the question is not asked.
    const Case cases[] = {{true, false, true, true},
                          {true, true, true, false},
                          {true, false, false, false},
                          {false, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.marker_path << c.marker_there << c.command_found);
        fs::remove_all(home / ".local");
        if (c.marker_there) {
            fs::create_directories(marker().parent_path());
            // An empty file is enough: the marker counts by being there, not by what it says.
            write_file(marker(), "");
        }
        SettingsServices services;
        services.updater.check_due = [] { return false; };
        services.updater.pending = [] { return std::optional<desktop::Release>(); };
        // A copy, so the replacements below affect this case only and the next one starts again
        // from the fixture's environment.
        services.ai = window.services.ai;
        if (!c.marker_path) services.ai.asked_marker_path = [] { return std::optional<fs::path>(); };
        if (!c.command_found)
            services.ai.find_command = [] {
                return std::expected<desktop::McpCommand, desktop::McpCommandProblem>(
                    std::unexpected(desktop::McpCommandProblem{true, "not found"}));
            };
        const SettingsWindow opened = create_settings_window(std::move(services));
        EXPECT_EQ(opened.first_run, c.first_run);
        // A first run opens the question with connecting already ticked, which is the value 1.
        EXPECT_EQ(opened.ai_page.question, c.first_run ? 1 : 2);
        EXPECT_EQ(opened.page, c.first_run ? SettingsPage::AiApps : SettingsPage::General);
    }
}

// The snapshot state "by-hand": Cursor's row shows the result of a connection, its "By hand" open.
TEST_F(AiPageTest, ByHandStateShowsCursorsResult) {
    ScopedEnv snapshot("QUINTAVEL_SNAPSHOT", (home / "s.png").string());
    ScopedEnv state("QUINTAVEL_SNAPSHOT_STATE", "by-hand");
    fs::create_directories(home / ".config" / "quintavel");
    // Has to be written before the window is created, which takes its language from here; the
    // German notice below shows that it did.
    write_file(home / ".config" / "quintavel" / "settings.toml", "language = \"de\"\n");
    SettingsServices services;
    services.updater.check_due = [] { return false; };
    services.updater.pending = [] { return std::optional<desktop::Release>(); };
    const SettingsWindow opened = create_settings_window(std::move(services));
    ASSERT_TRUE(opened.ai_page.notice);
    // The path is a fixed example and not the temporary home, so the text is the same wherever the
    // test runs.
    EXPECT_EQ(opened.ai_page.notice->text,
              "Fertig. Starten Sie Cursor neu, damit es Quintavel erkennt. Die vorherige Einstellungsdatei wurde als "
              "`/home/user/.cursor/mcp.json.quintavel-backup` gesichert.");
    EXPECT_TRUE(opened.ai_page.notice->success);
    EXPECT_EQ(opened.ai_page.notice->target, static_cast<std::uint8_t>(AiApp::Cursor));
    EXPECT_EQ(opened.ai_page.expanded, static_cast<std::uint8_t>(AiApp::Cursor));
}

// The page draws in every state without a window: no command, the question, connected rows with
// every "By hand" section, at a narrow width, and in German; a multi-line notice keeps its lines.
TEST_F(AiPageTest, PageDrawsInEveryState) {
    install_app(home / ".cursor");
    carry_out_row_action(window, AiApp::Cursor, RowAction::Connect, EN);
    const ui::Palette palette = ui::resolve_palette(desktop::default_settings().appearance);
    for (const float width : {560.0F, 300.0F}) {
        quintavel::testing::HeadlessGui gui(width, 4000);
        for (const auto language : {UiLanguage::English, UiLanguage::German}) {
            // Runs one round more than there are apps; the last uses NO_APP to draw the page with
            // every section closed. The question's connect tick alternates between rounds.
            for (std::uint8_t expanded = 0; expanded <= desktop::AI_APPS.size(); ++expanded) {
                window.ai_page.expanded = expanded == desktop::AI_APPS.size() ? NO_APP : expanded;
                window.ai_page.question = expanded % 2;
                window.ai_page.notice = AiPageState::Notice{"one\ntwo `/a b/c`", false, expanded};
                ImGui::NewFrame();
                // Position and size apply to the next window begun, so they must be set before
                // `Begin`, and all of it between `NewFrame` and `Render`.
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(width, 4000));
                ImGui::Begin("page");
                ai_apps_page(window, palette, language);
                ImGui::End();
                ImGui::Render();
            }
        }
    }
    // Connecting cleared the statuses and this test does not compute them itself, so the page must
    // have done it while drawing.
    ASSERT_TRUE(window.ai_page.statuses);
    EXPECT_TRUE((*window.ai_page.statuses)[3].connected);

    window.services.ai.find_command = [] {
        return std::expected<desktop::McpCommand, desktop::McpCommandProblem>(
            std::unexpected(desktop::McpCommandProblem{true, "not found"}));
    };
    quintavel::testing::HeadlessGui gui(560, 800);
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(560, 800));
    ImGui::Begin("page");
    ai_apps_page(window, palette, EN);
    // Read after the page and before `End`, while "page" is still the current window: the cursor
    // then stands below the last thing drawn, which gives the height of the content.
    const float height = ImGui::GetCursorPosY();
    ImGui::End();
    ImGui::Render();
    EXPECT_LT(height, 200.0F);  // only the notice
}

}  // namespace
