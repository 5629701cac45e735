// The command words of quintavel-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quintavel::cli {

// The commands, in their fixed order. The first twelve (convert to metadata) make files and
// run through the batch runner.
enum class CliCommand : std::uint8_t {
    convert,
    compress,
    strip,
    merge,
    zip,
    extract,
    run,
    pdf,
    video,
    audio,
    image,
    metadata,
    ops,
    inspect,
    mcp,
    tools,
    notices,
    help,
    version,
};

inline constexpr std::size_t COMMAND_COUNT = 19;

// The command an accepted word names (canonical words and aliases, compared byte for byte).
std::optional<CliCommand> parse_command_word(std::string_view word);

// The canonical word of a command, as messages name it.
std::string_view command_name(CliCommand command);

// True for the twelve commands that make files.
bool is_file_making(CliCommand command);

// True for the commands whose first positional argument is an edit word: pdf, video, audio,
// image.
bool takes_edit_word(CliCommand command);

}  // namespace quintavel::cli
