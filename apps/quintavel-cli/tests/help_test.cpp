// The help texts, compared byte for byte with the wording users see.
#include <gtest/gtest.h>
#include "quintavel/version.hpp"

#include <string>
#include <vector>

#include "cli_run.hpp"
#include "quintavel/golden.hpp"
#include "edits.hpp"
#include "help.hpp"

namespace quintavel::cli {
namespace {

// The texts users see, one golden file per topic (tests/golden/help/TOPIC.txt), so that a wording
// change is made in one place.
std::string golden(const char* topic) {
    return testing_support::read_golden(std::string("help/") + topic + ".txt");
}

const std::string EXPECTED_GENERAL = golden("general");
const std::string EXPECTED_CONVERT = golden("convert");
const std::string EXPECTED_COMPRESS = golden("compress");
const std::string EXPECTED_STRIP = golden("strip");
const std::string EXPECTED_MERGE = golden("merge");
const std::string EXPECTED_ZIP = golden("zip");
const std::string EXPECTED_EXTRACT = golden("extract");
const std::string EXPECTED_RUN = golden("run");
const std::string EXPECTED_PDF = golden("pdf");
const std::string EXPECTED_VIDEO = golden("video");
const std::string EXPECTED_AUDIO = golden("audio");
const std::string EXPECTED_IMAGE = golden("image");
const std::string EXPECTED_METADATA = golden("metadata");
const std::string EXPECTED_OPS = golden("ops");
const std::string EXPECTED_INSPECT = golden("inspect");
const std::string EXPECTED_MCP = golden("mcp");

using test::Outcome;
using test::run;

Outcome printed(const std::string& text) { return Outcome{0, text, ""}; }

TEST(Help, GeneralTextForHelpAndForNoCommand) {
    EXPECT_EQ(run({}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"help"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"--help"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"-h"}), printed(EXPECTED_GENERAL));
    // Options alone still mean "no command".
    EXPECT_EQ(run({"--json"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"-q", "--json"}), printed(EXPECTED_GENERAL));
    // Help runs skip the option checks.
    EXPECT_EQ(run({"help", "--to", "png", "-o", "x"}), printed(EXPECTED_GENERAL));
}

struct CommandHelp {
    const char* word;
    const std::string* text;
};

const std::vector<CommandHelp> COMMAND_HELP{
    {"convert", &EXPECTED_CONVERT}, {"compress", &EXPECTED_COMPRESS}, {"strip", &EXPECTED_STRIP},
    {"merge", &EXPECTED_MERGE},     {"zip", &EXPECTED_ZIP},           {"extract", &EXPECTED_EXTRACT},
    {"run", &EXPECTED_RUN},         {"pdf", &EXPECTED_PDF},           {"video", &EXPECTED_VIDEO},
    {"audio", &EXPECTED_AUDIO},     {"image", &EXPECTED_IMAGE},       {"metadata", &EXPECTED_METADATA},
    {"ops", &EXPECTED_OPS},         {"inspect", &EXPECTED_INSPECT},   {"mcp", &EXPECTED_MCP},
    // No text of their own: the general one.
    {"tools", &EXPECTED_GENERAL},   {"notices", &EXPECTED_GENERAL},   {"help", &EXPECTED_GENERAL},
    {"version", &EXPECTED_GENERAL},
};

TEST(Help, EveryCommandByHelpTopicAndByHelpOption) {
    for (const auto& c : COMMAND_HELP) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(run({"help", c.word}), printed(*c.text));
        // Further positional arguments of `help` are ignored.
        EXPECT_EQ(run({"help", c.word, "more", "words"}), printed(*c.text));
        if (std::string(c.word) == "help") continue;
        EXPECT_EQ(run({c.word, "--help"}), printed(*c.text));
        EXPECT_EQ(run({"-h", c.word}), printed(*c.text));
    }
}

// The help of each edit group names every sub-command word and every option the parameter
// tables give its sub-commands.
TEST(Help, EveryEditOptionIsInItsGroupsHelp) {
    for (const char* group : {"pdf", "video", "audio", "image", "metadata"}) {
        const std::string_view text = command_help_text(*parse_command_word(group));
        for (const EditSubcommand& row : edit_subcommand_table(group)) {
            EXPECT_NE(text.find(row.word), std::string_view::npos) << group << " " << row.word;
            for (const EditOption& option : row.options)
                EXPECT_NE(text.find(option.flag), std::string_view::npos) << group << " " << row.word << " " << option.flag;
        }
    }
}

TEST(Help, HelpOptionSkipsTheChecksOfTheCommand) {
    // No edit word, no file: the video help all the same.
    EXPECT_EQ(run({"video", "--help"}), printed(EXPECTED_VIDEO));
    // An option that would be refused for `strip` does not matter either.
    EXPECT_EQ(run({"strip", "--to", "png", "-h"}), printed(EXPECTED_STRIP));
    // Aliases give the help of their command.
    EXPECT_EQ(run({"help", "picture"}), printed(EXPECTED_IMAGE));
    EXPECT_EQ(run({"unzip", "--help"}), printed(EXPECTED_EXTRACT));
    EXPECT_EQ(run({"help", "licences"}), printed(EXPECTED_GENERAL));
}

TEST(Help, EveryTextEndsWithExactlyOneLineBreak) {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(CliCommand::version); ++i) {
        std::string_view text = command_help_text(static_cast<CliCommand>(i));
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n');
    }
}

TEST(Help, UnknownTopicIsAUsageError) {
    EXPECT_EQ(run({"help", "nothing"}),
              test::usage_outcome("no command `nothing`; see `quintavel-cli --help`"));
    EXPECT_EQ(run({"help", "Convert"}),
              test::usage_outcome("no command `Convert`; see `quintavel-cli --help`"));
}

TEST(Version, PrintsTheVersionLineOnly) {
    const Outcome version{0, "quintavel-cli " QUINTAVEL_VERSION_TEXT "\n", ""};
    EXPECT_EQ(run({"--version"}), version);
    EXPECT_EQ(run({"-V"}), version);
    EXPECT_EQ(run({"version"}), version);
    EXPECT_EQ(run({"-q", "-V"}), version);
    // The words after -V are its positional arguments, not a command.
    EXPECT_EQ(run({"-V", "convert"}), version);
}

TEST(Version, AfterACommandWordTheOptionIsIgnored) {
    // The command runs: here it stops at its missing input.
    Outcome o = run({"convert", "no-such-input.png", "--to", "jpg", "-V"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quintavel-cli: no-such-input.png: no such file\n");
}

TEST(Version, VersionIsCheckedLikeAnyCommand) {
    EXPECT_EQ(run({"version", "--to", "png"}), test::usage_outcome("`--to` does not apply to `version`"));
    EXPECT_EQ(run({"-V", "-o", "x"}), test::usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `version`"));
}

}  // namespace
}  // namespace quintavel::cli
