// run_batch: a file-making command from its arguments to its exit status. It puts the parts in
// order: the work (batch_work.cpp), the inputs, the jobs (batch_jobs.cpp, batch_pool.cpp), Ctrl+C
// (batch_interrupt.cpp) and the report (batch_results.cpp).
#include "batch.hpp"

#include <system_error>
#include <utility>
#include <variant>

#include "quintavel/platform/exit_memory.hpp"

#include "batch_jobs.hpp"
#include "dispatch.hpp"
#include "expand.hpp"
#include "params_file.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

std::expected<std::uint8_t, CliError> run_batch(const CliArgs& args, std::ostream& out, std::ostream& err) {
    // The Ctrl+C handler first, before anything that takes time (converter discovery may run
    // FFmpeg for seconds), so that an interrupt at any moment before the jobs start cancels them.
    // It also replaces an ignored SIGINT (a program started in the background by a script).
    const platform::CancelFlag interrupted;
    set_interrupt_flag(interrupted);
    install_interrupt_handler();
    emergency::forget_all();
    // The process ends with the batch: what the work builds is left to the end of the process.
    platform::leave_memory_to_exit();

    // The work, with its parameters file.
    auto chosen = batch_work_for(args);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    BatchWork prepared = std::move(*chosen);
    if (args.params && prepared.kind == BatchWork::Kind::Edit && args.command != CliCommand::run &&
        args.command != CliCommand::strip) {
        auto from_file = edit_from_params_file(*args.params, prepared.edit);
        if (!from_file) return std::unexpected(std::move(from_file.error()));
        prepared.edit = std::move(*from_file);
    }
    const BatchWork work = std::move(prepared);
    const bool joins = work.kind == BatchWork::Kind::Edit && ops::catalogue_entry(work.edit).joins_files;
    if (joins) platform::grow_heap_in_huge_pages();

    // The inputs.
    const ExpandRule rule = work.kind == BatchWork::Kind::Zip ? ExpandRule::KeepFolders
                            : args.recursive                  ? ExpandRule::Recursive
                                                              : ExpandRule::Files;
    // Joining a PDF with itself is a real request (a duplex scan, a form filled twice).
    const Repeats repeats = work.kind == BatchWork::Kind::Edit && std::holds_alternative<ops::PdfMerge>(work.edit)
                                ? Repeats::Keep
                                : Repeats::Drop;
    auto expanded = expand_inputs(args.files, rule, repeats);
    if (!expanded) return std::unexpected(input_cli_error(expanded.error()));
    const std::vector<fs::path> inputs = std::move(*expanded);

    // The output folder.
    if (args.out) {
        std::error_code ec;
        fs::create_directories(fs::path(*args.out), ec);
        if (ec) {
            return std::unexpected(CliError{"cannot make " + *args.out + ": " + ec.message(), nullptr,
                                            std::string(KIND_OUTPUT), EXIT_FAILED});
        }
    }

    // Converters and the console.
    const tools::Converters converters = discover_converters();

    BatchConsole console{err};
    console.show_lines = !args.quiet;
    console.live = stderr_is_terminal(err);
    console.total = inputs.size();

    std::vector<FileResult> results;
    if (work.kind == BatchWork::Kind::Zip || joins) {
        // One job over all inputs, on this thread.
        if (!inputs.empty()) {
            FileResult file = run_joined_job(args, work, inputs, converters, interrupted);
            console.print_status_line(result_line_text(file));
            results.push_back(std::move(file));
        }
    } else {
        results = run_each_input(args, work, inputs, converters, interrupted, console);
    }

    if (console.show_lines) console.clear_live_line();
    return report_batch(args, work, std::move(results), inputs.size(), interrupted, console, out, err);
}

}  // namespace quintavel::cli
