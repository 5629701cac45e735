/*
 * Translates between command words and CliCommand values, and sorts the commands into groups.
 * Parsing goes through a table that holds aliases too, while naming uses a second table with one
 * word per command, so `unzip` parses to extract and is reported as `extract`. The second table
 * and the file-making test both depend on the order of the enum, so a new command has to be placed
 * with care and added to both tables.
 */
#include "commands.hpp"

#include <array>

namespace quintavel::cli {

namespace {

struct CommandWord {
    std::string_view word;
    CliCommand command;
};

// Canonical words first, each followed by its aliases.
constexpr std::array<CommandWord, 26> COMMAND_WORDS{{
    {"convert", CliCommand::convert},
    {"compress", CliCommand::compress},
    {"strip", CliCommand::strip},
    {"strip-metadata", CliCommand::strip},
    {"merge", CliCommand::merge},
    {"zip", CliCommand::zip},
    {"extract", CliCommand::extract},
    {"unzip", CliCommand::extract},
    {"run", CliCommand::run},
    {"pdf", CliCommand::pdf},
    {"video", CliCommand::video},
    {"audio", CliCommand::audio},
    {"image", CliCommand::image},
    {"picture", CliCommand::image},
    {"metadata", CliCommand::metadata},
    {"ops", CliCommand::ops},
    {"list", CliCommand::ops},
    {"inspect", CliCommand::inspect},
    {"info", CliCommand::inspect},
    {"mcp", CliCommand::mcp},
    {"tools", CliCommand::tools},
    {"notices", CliCommand::notices},
    {"licenses", CliCommand::notices},
    {"licences", CliCommand::notices},
    {"help", CliCommand::help},
    {"version", CliCommand::version},
}};

// Indexed by the enum value: strip is 2 and finds "strip". Any change in the order of CliCommand
// has to be repeated here, or messages name the wrong command.
constexpr std::array<std::string_view, COMMAND_COUNT> CANONICAL{
    "convert", "compress", "strip",   "merge",   "zip",     "extract", "run",
    "pdf",     "video",    "audio",   "image",   "metadata", "ops",    "inspect",
    "mcp",     "tools",    "notices", "help",    "version",
};

}  // namespace

std::optional<CliCommand> parse_command_word(std::string_view word) {
    for (const auto& entry : COMMAND_WORDS) {
        if (entry.word == word) return entry.command;
    }
    return std::nullopt;
}

std::string_view command_name(CliCommand command) {
    return CANONICAL[static_cast<std::size_t>(command)];
}

// Holds only while the file-making commands stand first in the enum and metadata is the last of
// them.
bool is_file_making(CliCommand command) {
    return static_cast<std::uint8_t>(command) <= static_cast<std::uint8_t>(CliCommand::metadata);
}

bool takes_edit_word(CliCommand command) {
    return command == CliCommand::pdf || command == CliCommand::video || command == CliCommand::audio ||
           command == CliCommand::image;
}

}  // namespace quintavel::cli
