// Runs the command of a parsed command line.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>

#include "args.hpp"
#include "exit.hpp"

namespace quintavel::cli {

// Kind of the error of a command that this build cannot run yet (code 1).
inline constexpr std::string_view KIND_UNAVAILABLE = "unavailable";

// Runs the command of `args` (already checked) and gives its exit status or its error. Results go
// to `out`, progress and messages to `err`.
std::expected<std::uint8_t, CliError> run_command(const CliArgs& args, std::ostream& out, std::ostream& err);

}  // namespace quintavel::cli
