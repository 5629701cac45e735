// The end of a batch: warnings, the results and the summary.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "batch_jobs.hpp"
#include "json_out.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

// Writes in a fixed order: warnings to `err` while walking the results, then the JSON or the paths
// to `out`, then the summary line through the console. `results` is moved into the report after
// the first walk, so everything below that point has to read `report.results`.
std::uint8_t report_batch(const CliArgs& args, const BatchWork& work, std::vector<FileResult> results,
                          std::size_t inputs, const platform::CancelFlag& interrupted, BatchConsole& console, std::ostream& out,
                          std::ostream& err) {
    RunReport report;
    report.command = std::string(command_name(args.command));
    if (args.command == CliCommand::run) report.operation = args.word.value_or("");
    report.to = args.to;
    // Stays empty for conversions, zips, extractions and catalogue operations, which therefore get
    // no size check against a target.
    std::optional<ops::Edit> checked_edit;
    if (work.kind == BatchWork::Kind::Compress) checked_edit = compress_edit(work.compress);
    if (work.kind == BatchWork::Kind::Edit) checked_edit = work.edit;
    for (const FileResult& result : results) {
        ResultNotes notes;
        if (result.outcome) {
            const fs::path& made = result.outcome->path;
            notes.warnings = result.outcome->warnings;
            if (checked_edit) notes.over_target = ops::compress_over_target(*checked_edit, result.input, made);
            if (notes.over_target) {
                print_warning(err, display_path_value(made) + " is " +
                                       ops::over_target_text(*notes.over_target) + "; the file was kept");
            }
            for (const std::string& warning : notes.warnings) print_warning(err, display_path_value(made) + ": " + warning);
        }
        // Added for a result without an outcome too, so that the note at index i belongs to the
        // result at index i.
        report.notes.push_back(std::move(notes));
    }
    report.results = std::move(results);

    if (args.json) {
        print_json(out, run_report_json(report));
    } else {
        // One path a line, as made; on a terminal, escaped like the lines on standard error.
        const bool terminal = out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
        std::string paths;
        for (const FileResult& result : report.results) {
            if (!result.outcome) continue;
            const std::string path = display_path_value(result.outcome->path);
            paths += (terminal ? terminal_text(path) : path) + "\n";
        }
        write_text(out, paths);
    }

    // With 5 inputs and 4 results, 3 of them with an outcome, the summary gets 5, 3 and 1. An
    // input that has no result adds to neither of the last two counts.
    std::size_t made = 0;
    for (const FileResult& result : report.results)
        if (result.outcome) ++made;
    if (auto summary = summary_line(inputs, made, report.results.size() - made)) console.print_status_line(*summary);

    return batch_exit_status(interrupted.is_cancelled(), report.results);
}

}  // namespace quintavel::cli
