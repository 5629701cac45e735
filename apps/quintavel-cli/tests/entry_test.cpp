// The entry: command words, usage errors and their JSON form, text checks, the busy lock and the
// built program's exit statuses.
#include <gtest/gtest.h>
#include "quintavel/version.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.hpp"
#include "quintavel/golden.hpp"
#include "commands.hpp"
#include "exit.hpp"

namespace quintavel::cli {
namespace {

using test::Outcome;
using test::run;
using test::usage_outcome;

struct Word {
    std::string word;
    std::string canonical;
};

// tests/golden/command-words.txt: "WORD COMMAND" a line.
std::vector<Word> command_words() {
    std::vector<Word> words;
    for (const std::string& line : testing_support::read_golden_lines("command-words.txt")) {
        const std::size_t blank = line.find(' ');
        words.push_back({line.substr(0, blank), line.substr(blank + 1)});
    }
    return words;
}

const std::vector<Word> WORDS = command_words();

TEST(CommandWords, EveryWordAndAlias) {
    for (const auto& w : WORDS) {
        SCOPED_TRACE(w.word);
        auto command = parse_command_word(w.word);
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command_name(*command), w.canonical);
        // An alias names the same command as its canonical word.
        EXPECT_EQ(command, parse_command_word(w.canonical));
    }
    for (const char* word : {"Convert", "CONVERT", "conv", "strip_metadata", "licence", "", "-", "images"}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(parse_command_word(word).has_value());
    }
}

TEST(CommandWords, FileMakingCommandsAreTheFirstTwelve) {
    for (const auto& w : WORDS) {
        const CliCommand command = *parse_command_word(w.word);
        const bool expected = static_cast<int>(command) < 12;
        EXPECT_EQ(is_file_making(command), expected) << w.word;
    }
}

TEST(CommandWords, AliasesRunTheirCommand) {
    // Messages name the command by its canonical word, whatever word was typed.
    EXPECT_EQ(run({"strip-metadata"}), usage_outcome("`strip` needs at least one file"));
    EXPECT_EQ(run({"unzip", "--to", "png"}), usage_outcome("`--to` does not apply to `extract`"));
    EXPECT_EQ(run({"picture"}), usage_outcome("`image` needs an edit: crop, adjust, frame, collage, redact, annotate or resize"));
    EXPECT_EQ(run({"list", "-r"}), usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `ops`"));
    EXPECT_EQ(run({"info", "-j", "2"}), usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `inspect`"));
    EXPECT_EQ(run({"licenses", "--fail-fast"}), usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `notices`"));
}

TEST(Usage, UnknownCommandOptionAndMissingValue) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"photo.png"}, "unknown command `photo.png`; see `quintavel-cli --help`"},
        {{"Convert", "a.png"}, "unknown command `Convert`; see `quintavel-cli --help`"},
        {{"-"}, "unknown command `-`; see `quintavel-cli --help`"},
        {{"--frobnicate"}, "unknown option `--frobnicate`; see `quintavel-cli --help`"},
        {{"convert", "--frobnicate=3"}, "unknown option `--frobnicate`; see `quintavel-cli --help`"},
        // A single-dash option written with "=" is looked up whole.
        {{"convert", "-o=out"}, "unknown option `-o=out`; see `quintavel-cli --help`"},
        {{"convert", "-ofolder"}, "unknown option `-ofolder`; see `quintavel-cli --help`"},
        {{"--=x"}, "unknown option `--`; see `quintavel-cli --help`"},
        // Options of an edit are unknown before its word and to other edits.
        {{"video", "--from", "3", "trim", "a.mp4"}, "unknown option `--from`; see `quintavel-cli --help`"},
        {{"video", "blur", "a.mp4", "--from", "3"}, "unknown option `--from`; see `quintavel-cli --help`"},
        {{"convert", "a.png", "-o"}, "`-o` needs a value"},
        {{"convert", "a.png", "--to"}, "`--to` needs a value"},
        {{"video", "trim", "a.mp4", "--from"}, "`--from` needs a value"},
        {{"metadata", "a.jpg", "--set"}, "`--set` needs a value"},
        {{"help", "nothing"}, "no command `nothing`; see `quintavel-cli --help`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(c.args), usage_outcome(c.message));
    }
}

TEST(Usage, TheFirstProblemStopsTheWalk) {
    // A bad value ends the walk at its option, before a later unknown option.
    EXPECT_EQ(run({"convert", "--jobs", "0", "--frobnicate"}), usage_outcome("`--jobs` takes a number, not `0`"));
    EXPECT_EQ(run({"--frobnicate", "photo.png"}), usage_outcome("unknown option `--frobnicate`; see `quintavel-cli --help`"));
    EXPECT_EQ(run({"photo.png", "--frobnicate"}), usage_outcome("unknown command `photo.png`; see `quintavel-cli --help`"));
}

TEST(Usage, ValueIsTheNextArgumentWhateverItLooksLike) {
    // "--json" is taken as the folder of -o; the JSON decision still sees it among the raw args.
    Outcome o = run({"strip", "-o", "--json"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quintavel-cli: `strip` needs at least one file\n");
    EXPECT_NE(o.out.find("\"kind\": \"usage\""), std::string::npos);
}

TEST(Usage, DoubleDashMakesEverythingPositional) {
    EXPECT_EQ(run({"convert", "--", "-odd-name.png", "--to", "jpg"}),
              usage_outcome("`convert` needs `--to EXT`, for example `--to png`"));
    // Before the command word, the double dash leaves no command at all: `help`, whose topic is
    // the first positional argument.
    Outcome o = run({"--", "convert"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.starts_with("quintavel-cli convert FILES... --to EXT")) << o.out;
    EXPECT_EQ(run({"--", "photo.png"}), usage_outcome("no command `photo.png`; see `quintavel-cli --help`"));
}

TEST(JsonError, ObjectOnStandardOutputThenMessageOnStandardError) {
    const std::string expected_json =
        "{\n"
        "  \"error\": {\n"
        "    \"code\": 2,\n"
        "    \"kind\": \"usage\",\n"
        "    \"message\": \"unknown option `--frobnicate`; see `quintavel-cli --help`\"\n"
        "  }\n"
        "}\n";
    const std::string expected_err = "quintavel-cli: unknown option `--frobnicate`; see `quintavel-cli --help`\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--frobnicate", "--json"},
             {"--json", "--frobnicate"},
             // After the double dash --json is no option, but the raw scan still finds it.
             {"--frobnicate", "--", "--json"},
         }) {
        EXPECT_EQ(run(args), (Outcome{2, expected_json, expected_err}));
    }
    // Without --json nothing goes to standard output.
    EXPECT_EQ(run({"--frobnicate"}), usage_outcome("unknown option `--frobnicate`; see `quintavel-cli --help`"));
    // --json=1 is the option, but not the exact raw word: no JSON error object.
    EXPECT_EQ(run({"--json=1", "--frobnicate"}), usage_outcome("unknown option `--frobnicate`; see `quintavel-cli --help`"));
}

TEST(JsonError, ExtraMembersJoinTheInnerObject) {
    CliError error{"cannot make out: Permission denied", nlohmann::json{{"path", "out"}, {"code", 9}},
                   std::string(KIND_OUTPUT), EXIT_FAILED};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(report_cli_error(error, true, out, err), EXIT_FAILED);
    EXPECT_EQ(out.str(),
              "{\n"
              "  \"error\": {\n"
              "    \"code\": 9,\n"
              "    \"kind\": \"output\",\n"
              "    \"message\": \"cannot make out: Permission denied\",\n"
              "    \"path\": \"out\"\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(err.str(), "quintavel-cli: cannot make out: Permission denied\n");
}

TEST(JsonError, ReportCommandsAnswerWithStatusZero) {
    for (const char* command : {"tools", "notices"}) {
        Outcome o = run({"--json", command});
        EXPECT_EQ(o.status, 0) << command;
        EXPECT_EQ(o.err, "") << command;
        EXPECT_FALSE(o.out.empty()) << command;
    }
}

TEST(TextCheck, InvalidUtf8IsAUsageErrorWithReplacementCharacters) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const std::vector<Case> cases{
        {{"convert", "caf\xE9.png"}, "caf\xEF\xBF\xBD.png"},
        // Even after the double dash, and before anything else is looked at.
        {{"--frobnicate", "--", "a\xFF\xFE"}, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A truncated sequence is one replacement; a stray continuation byte is one each.
        {{"\xE2\x82"}, "\xEF\xBF\xBD"},
        {{"x\x80\x80y"}, "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
        // Overlong form and an encoded surrogate are not valid text either.
        {{"\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{"\xED\xA0\x80"}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), usage_outcome("an argument is not valid text: " + c.shown));
    }
    // Valid multi-byte text passes the check.
    EXPECT_EQ(run({"h\xC3\xA9lp"}), usage_outcome("unknown command `h\xC3\xA9lp`; see `quintavel-cli --help`"));
}

TEST(TextCheck, JsonErrorHoldsTheReplacementCharacter) {
    Outcome o = run({"--json", "\xFF"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out,
              "{\n"
              "  \"error\": {\n"
              "    \"code\": 2,\n"
              "    \"kind\": \"usage\",\n"
              "    \"message\": \"an argument is not valid text: \xEF\xBF\xBD\"\n"
              "  }\n"
              "}\n");
}

TEST(OfficeWorker, RecognisedOnlyAsTheFirstArgument) {
    EXPECT_EQ(run({"--office-worker"}), (Outcome{2, "", "usage: --office-worker <input> <output> [characters]\n"}));
    EXPECT_EQ(run({"--office-worker", "a.docx"}), (Outcome{2, "", "usage: --office-worker <input> <output> [characters]\n"}));
    // No text check in that mode: the paths are bytes.
    Outcome o = run({"--office-worker", "\xFF.docx", "out.pdf"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find("usage"), std::string::npos);
    // Anywhere else it is an unknown option.
    EXPECT_EQ(run({"convert", "--office-worker"}), usage_outcome("unknown option `--office-worker`; see `quintavel-cli --help`"));
}

TEST(BusyLock, TakenAroundCommandsAndNeverForUsageErrors) {
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    const std::filesystem::path lock_dir = dir / "Quintavel";

    EXPECT_EQ(run({"--frobnicate"}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(lock_dir)) << "a usage error must not take the busy lock";

    EXPECT_EQ(run({"version"}).status, 0);
    ASSERT_TRUE(std::filesystem::is_directory(lock_dir)) << "the command ran without marking the process busy";
    EXPECT_TRUE(std::filesystem::is_empty(lock_dir)) << "the busy lock was not released";

    // Released whatever the outcome.
    EXPECT_NE(run({"convert", (dir / "missing.png").string(), "--to", "jpg"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(lock_dir));
}

TEST(BusyLock, NotTakenByMcp) {
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    // The MCP server needs standard input; only its refusals are run here.
    EXPECT_EQ(run({"mcp", "-o", "x"}), usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `mcp`"));
    EXPECT_EQ(run({"mcp", "--to", "png"}), usage_outcome("`--to` does not apply to `mcp`"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Quintavel"));
}

#ifdef QUINTAVEL_CLI_BINARY
TEST(Binary, ExitStatusesAndStreams) {
    EXPECT_EQ(test::run_binary({"--version"}), (Outcome{0, "quintavel-cli " QUINTAVEL_VERSION_TEXT "\n", ""}));
    EXPECT_EQ(test::run_binary({"photo.png"}), usage_outcome("unknown command `photo.png`; see `quintavel-cli --help`"));
    EXPECT_EQ(test::run_binary({"strip", "a\xFF"}), usage_outcome("an argument is not valid text: a\xEF\xBF\xBD"));
    Outcome o = test::run_binary({"--json", "convert", "a.png"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(nlohmann::json::parse(o.out)["error"]["message"], "`convert` needs `--to EXT`, for example `--to png`");
    EXPECT_EQ(test::run_binary({"--office-worker"}).status, 2);
}

TEST(Binary, BusyLockForCommandsButNotForMcp) {
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    quintavel::testing::ScopedEnv home("HOME", (dir / "home").string());
    // Standard input is empty: the server ends at once, without a tool call.
    Outcome mcp = test::run_binary({"mcp"});
    EXPECT_TRUE(mcp.status == 0 || mcp.status == 1) << mcp;
    EXPECT_FALSE(std::filesystem::exists(dir / "run" / "Quintavel")) << "mcp must not take the busy lock";
    EXPECT_EQ(test::run_binary({"version"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "run" / "Quintavel"));
}

TEST(Binary, WriteToClosedPipeDoesNotKillTheProgram) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    Outcome o = test::run_binary({"--help"}, fds[1]);
    ::close(fds[1]);
    EXPECT_EQ(o.status, 0) << "ended by signal " << -o.status;
}
#endif

}  // namespace
}  // namespace quintavel::cli
