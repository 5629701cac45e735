/*
 * Routes a checked command line to the code that carries it out and passes back an exit status or
 * an error. Text commands write straight to `out`, the file-making commands all share the batch
 * runner, and `mcp` starts the server with an argument list built here. Commands without a runner
 * end in an error of kind KIND_UNAVAILABLE.
 */
#include "dispatch.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "batch.hpp"
#include "help.hpp"
#include "mcp.hpp"
#include "ops_views.hpp"

namespace quintavel::cli {

namespace {

CliError not_available(CliCommand command) {
    std::string message = "`";
    message += command_name(command);
    message += "` is not available yet";
    return CliError{std::move(message), nullptr, std::string(KIND_UNAVAILABLE), EXIT_FAILED};
}

}  // namespace

std::expected<std::uint8_t, CliError> run_command(const CliArgs& args, std::ostream& out, std::ostream& err) {
    switch (args.command) {
        case CliCommand::help:
            write_text(out, args.help_topic ? command_help_text(*args.help_topic) : general_help_text());
            return EXIT_DONE;
        case CliCommand::version:
            write_text(out, version_line());
            return EXIT_DONE;
        case CliCommand::mcp: {
            // The server reads only `--open-editor`; the rest of the line is checked already.
            std::vector<std::string> mcp_args;
            // The flag is turned back into text because the server's entry point takes a list of
            // arguments.
            if (args.open_editor) mcp_args.emplace_back("--open-editor");
            // Any nonzero status of the server becomes EXIT_FAILED, so its own numbers never reach
            // the caller.
            return run_mcp_command(mcp_args) == 0 ? EXIT_DONE : EXIT_FAILED;
        }
        case CliCommand::convert:
        case CliCommand::run:
        case CliCommand::compress:
        case CliCommand::strip:
        case CliCommand::merge:
        case CliCommand::zip:
        case CliCommand::extract:
        case CliCommand::pdf:
        case CliCommand::video:
        case CliCommand::audio:
        case CliCommand::image:
        case CliCommand::metadata:
            return run_batch(args, out, err);
        case CliCommand::ops:
            return run_ops_command(args, out);
        case CliCommand::inspect:
        case CliCommand::tools:
        case CliCommand::notices:
            return std::unexpected(not_available(args.command));
    }
    // Each case above returns, so this line serves only a value outside the enum.
    return std::unexpected(not_available(args.command));
}

}  // namespace quintavel::cli
