#include "entry.hpp"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>
#include <vector>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/log.hpp"

#include "args.hpp"
#include "dispatch.hpp"
#include "exit.hpp"
#include "office_worker.hpp"
#include "panic_guard.hpp"
#include "text.hpp"

namespace quintavel::cli {

namespace {

std::uint8_t run_unguarded(std::span<const std::string> args, bool json_requested, std::ostream& out,
                           std::ostream& err) {
    if (!args.empty() && args.front() == OFFICE_WORKER_FLAG) return run_office_worker(args.subspan(1), out, err);

    for (const std::string& arg : args) {
        if (!is_valid_utf8(arg)) {
            return report_cli_error(usage("an argument is not valid text: " + utf8_lossy(arg)), json_requested, out,
                                    err);
        }
    }

    auto parsed = parse_cli_args(args);
    if (!parsed) return report_cli_error(parsed.error(), json_requested, out, err);

    std::optional<platform::NamedLock> busy;
    if (parsed->command != CliCommand::mcp) busy.emplace(platform::mark_busy());
    auto outcome = run_command(*parsed, out, err);
    if (busy) platform::release_lock(*busy);

    if (!outcome) return report_cli_error(outcome.error(), json_requested, out, err);
    return *outcome;
}

}  // namespace

std::uint8_t run_cli_main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // Only the raw arguments decide whether an error is also printed as JSON, so that a command
    // line that does not parse still answers in the form the caller asked for.
    const bool json_requested = std::ranges::any_of(args, [](const std::string& a) { return a == "--json"; });
    return run_guarded_main([&] { return run_unguarded(args, json_requested, out, err); }, json_requested, out, err);
}

std::uint8_t run_cli_main(int argc, char** argv) {
    // Timing lines count from here.
    platform::process_start();
    // A write to a closed pipe must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The office worker touches no folder of the user; every other run finds its files in place.
    if (args.empty() || args.front() != OFFICE_WORKER_FLAG) platform::move_old_folders();
    return run_cli_main(args, std::cout, std::cerr);
}

}  // namespace quintavel::cli
