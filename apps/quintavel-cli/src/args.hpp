// The parsed command line of quintavel-cli, the option value parsers and the option checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/ops/edit.hpp"

#include "commands.hpp"
#include "exit.hpp"

namespace quintavel::cli {

// A `--target` value: nothing, a share of the input in percent (above 0, below 100) or a size in
// megabytes of 1,000,000 bytes (above 0).
struct Target {
    enum class Kind : std::uint8_t { none, share, megabytes };
    Kind kind = Kind::none;
    double value = 0;

    static Target share(double percent) { return {Kind::share, percent}; }
    static Target megabytes(double mb) { return {Kind::megabytes, mb}; }
    bool operator==(const Target&) const = default;
};

// An option of an edit sub-command as written: its flag and its value (none for switches).
struct EditOptionArg {
    std::string flag;
    std::optional<std::string> value;
    bool operator==(const EditOptionArg&) const = default;
};

// `picture_size` values besides a longest side in pixels.
inline constexpr std::uint32_t PICTURE_SIZE_NONE = 0;
inline constexpr std::uint32_t PICTURE_SIZE_HALF = 1;

// The parsed command line.
struct CliArgs {
    CliCommand command = CliCommand::help;
    std::optional<CliCommand> help_topic;  // help of one command
    std::optional<std::string> word;       // run: the operation id; pdf/video/audio/image: the edit word
    std::vector<std::string> files;        // the other positional arguments, in order
    std::optional<std::string> out;        // -o
    std::optional<std::string> to;         // --to, without leading dots, ASCII lower case
    bool recursive = false;
    bool fail_fast = false;
    bool json = false;
    bool quiet = false;
    bool open_editor = false;
    bool strong = false;
    bool same_width = false;
    std::optional<std::uint64_t> jobs;  // above 0
    Target target;
    std::uint32_t picture_size = PICTURE_SIZE_NONE;  // 0 none, 1 half, else the longest side (16+)
    std::uint32_t height = 0;                        // 0 none, else the video height (16+)
    std::optional<std::string> pages;
    std::optional<std::string> remove;
    std::optional<std::string> rotate;
    std::optional<std::string> ranges;
    std::optional<std::uint64_t> every;  // above 0
    std::optional<std::string> params;   // path of a JSON parameter file
    std::vector<EditOptionArg> edit_options;
    std::optional<ops::Edit> edit;
};

// The arguments still to be read, for options that take the next one as their value.
struct ArgCursor {
    std::span<const std::string> args;
    std::size_t next = 0;

    bool done() const { return next >= args.size(); }
    const std::string& take() { return args[next++]; }
};

// The inline value when there is one, else the next argument whatever it looks like; without
// either, the usage error "`NAME` needs a value".
std::expected<std::string, CliError> take_option_value(std::optional<std::string> inline_value, ArgCursor& args,
                                                       std::string_view option_name);

// An optional "+" and decimal digits only, fitting 64 bits, not 0.
std::optional<std::uint64_t> parse_whole_number(std::string_view value);

// A number of pixels of 16 or more, with an optional trailing "px".
std::expected<std::uint32_t, CliError> parse_pixel_size(std::string_view option_name, std::string_view value);

// A share such as "50%" or a size such as "2MB", "500KB", "1.5 GB".
std::expected<Target, CliError> parse_target(std::string_view value);

// One half of a WxH size: trimmed, an optional "+" and decimal digits fitting 32 bits.
std::expected<std::uint32_t, CliError> parse_size_part(std::string_view option_name, std::string_view part,
                                                       std::string_view whole_value);

// A decimal floating-point number: optional sign, digits with an optional fraction and exponent,
// or the words inf, infinity and nan (any case). Nothing else, not even blanks.
std::optional<double> parse_decimal(std::string_view text);

// The usual spelling of an extension: jpeg and jpe give jpg, tif tiff, htm html, aif aiff,
// markdown md; anything else comes back unchanged.
std::string canonical_extension(std::string_view extension);

// Reads the arguments (after the program name, all valid text): the walk over options and
// positional arguments, the `--half`/`--max-side` check, help resolution and, for every run that
// is not help, `check_cli_args`.
std::expected<CliArgs, CliError> parse_cli_args(std::span<const std::string> args);

// The option checks of a run that is not help, in their fixed order; fills `word` and `edit`.
// Gives the first problem found.
std::optional<CliError> check_cli_args(CliArgs& args);

}  // namespace quintavel::cli
