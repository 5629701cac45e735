// Starting a short probe program (FFmpeg's listings, an encoder test) with an argument vector,
// never through a shell. Standard error always goes to the null device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::core::detail {

struct ProbeRun {
    bool started = false;        // the program could be started
    bool waited = false;         // waiting for its end worked
    int wait_status = 0;         // as waitpid reports it
    std::string output;          // standard output, when collected

    bool exited_ok() const;      // started, waited and exited with status 0
};

struct ProbeOptions {
    // Bytes written to the program's standard input, which is then closed; without them the
    // standard input is the null device.
    std::optional<std::string_view> input;
    // Collect standard output (else it goes to the null device).
    bool collect_output = false;
};

// Runs the program to its end (no time limit).
ProbeRun run_probe(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const ProbeOptions& options);

}  // namespace quintavel::core::detail
