// The error that ends quintavel-cli early, and the exit statuses of the program.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quintavel::cli {

// Exit statuses of the process.
inline constexpr std::uint8_t EXIT_DONE = 0;               // everything done
inline constexpr std::uint8_t EXIT_FAILED = 1;             // some files failed, output folder, MCP
inline constexpr std::uint8_t EXIT_USAGE = 2;              // wrong command, option or value
inline constexpr std::uint8_t EXIT_NO_INPUT = 3;           // no such file, or no match
inline constexpr std::uint8_t EXIT_MISSING_CONVERTER = 4;  // a converter is missing
inline constexpr std::uint8_t EXIT_INTERRUPTED = 130;      // Ctrl+C

// Kinds of CliError.
inline constexpr std::string_view KIND_USAGE = "usage";        // code 2
inline constexpr std::string_view KIND_NO_INPUT = "no_input";  // code 3
inline constexpr std::string_view KIND_OUTPUT = "output";      // code 1

// An error that ends the program before or instead of a command's normal result.
struct CliError {
    std::string message;  // one line, lower case, no final full stop
    nlohmann::json extra;  // null, or an object whose members join the JSON error object
    std::string kind;
    std::uint8_t code = EXIT_USAGE;
};

// A usage error (kind "usage", code 2) with the message as given.
CliError usage(std::string message);

// A usage error whose message is "SUBJECT: TEXT".
CliError usage_error(std::string_view subject, std::string_view text);

// The JSON error object: {"error": {"code", "kind", "message"}} with the members of an object
// `extra` put into the inner object (replacing members of the same name).
nlohmann::json cli_error_json(const CliError& error);

// Prints the error: with `json_requested` the JSON error object on `out` first, then always
// "quintavel-cli: MESSAGE" on `err`. Gives the error's code. Write failures are ignored.
std::uint8_t report_cli_error(const CliError& error, bool json_requested, std::ostream& out, std::ostream& err);

}  // namespace quintavel::cli
