// The whole life of one quintavel-cli process.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace quintavel::cli {

// Runs the command line `args` (the raw arguments after the program name, as bytes) with results
// on `out` and messages on `err`; gives the exit status.
std::uint8_t run_cli_main(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The process entry: ignores SIGPIPE, reads the process arguments and runs them with the standard
// streams.
std::uint8_t run_cli_main(int argc, char** argv);

}  // namespace quintavel::cli
