#include "batch.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/output.hpp"

#include "dispatch.hpp"
#include "expand.hpp"
#include "json_out.hpp"
#include "ops_views.hpp"
#include "panic_guard.hpp"
#include "params_file.hpp"
#include "planning.hpp"
#include "report.hpp"
#include "batch_pool.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Preparing the work
// ---------------------------------------------------------------------------------------------

std::string ticked(std::string_view text) { return "`" + std::string(text) + "`"; }

// run_file_job; an exception escaping the job is logged as a panic and becomes the input's
// failure, so that the batch goes on with the other inputs.
JobResult<core::MadeFile> run_job_guarded(const JobContext& context, const fs::path& input,
                                          const core::CancelFlag& cancel, const core::ProgressFn& progress) {
    try {
        return run_file_job(context, input, cancel, progress);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::log_panic_at(platform::describe_exception(error));
        return std::unexpected(job_error(FailureReason::failed, internal_error_text(error)));
    }
}

// A job that ends in an error after Ctrl+C counts as cancelled, whatever its program said while
// it was stopped (a program in the terminal's process group receives the Ctrl+C itself). A job
// that was still running when the stop came and made its result anyway (work that does not look
// at the flag) is cancelled too: its result is removed, so that what the run reports and what is
// left on disk agree. Results of jobs that ended before the stop are kept.
JobResult<core::MadeFile> settle_after_interrupt(JobResult<core::MadeFile> result, const core::CancelFlag& cancel) {
    if (!cancel.is_cancelled()) return result;
    if (result) {
        const std::array<fs::path, 1> made{std::move(result->path)};
        core::remove_paths_quietly(made);
        return std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    }
    if (result.error().reason != FailureReason::not_started)
        return std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The work and its jobs
// ---------------------------------------------------------------------------------------------

ops::Compress compress_edit(const CompressRequest& request) {
    ops::Compress edit;
    edit.strong = request.strong;
    if (request.target_kind == TARGET_MEGABYTES) edit.target_mb = request.target_value;
    if (request.target_kind == TARGET_PERCENT) edit.target_percent = request.target_value;
    if (request.size_rule >= 2) edit.max_side = request.size_rule;
    edit.half = request.size_rule == 1;
    if (request.video_height != 0) edit.video_height = request.video_height;
    return edit;
}

std::expected<BatchWork, CliError> batch_work_for(const CliArgs& args) {
    BatchWork work;
    switch (args.command) {
        case CliCommand::convert:
            work.kind = BatchWork::Kind::Convert;
            return work;
        case CliCommand::compress: {
            work.kind = BatchWork::Kind::Compress;
            switch (args.target.kind) {
                case Target::Kind::none: work.compress.target_kind = TARGET_NONE; break;
                case Target::Kind::share: work.compress.target_kind = TARGET_PERCENT; break;
                case Target::Kind::megabytes: work.compress.target_kind = TARGET_MEGABYTES; break;
            }
            work.compress.target_value = args.target.value;
            work.compress.size_rule = args.picture_size;
            work.compress.video_height = args.height;
            work.compress.strong = args.strong;
            return work;
        }
        case CliCommand::strip:
            work.kind = BatchWork::Kind::Edit;
            work.edit = ops::StripMetadata{};
            return work;
        case CliCommand::zip:
            work.kind = BatchWork::Kind::Zip;
            return work;
        case CliCommand::extract:
            work.kind = BatchWork::Kind::Extract;
            return work;
        case CliCommand::merge:
        case CliCommand::pdf:
        case CliCommand::video:
        case CliCommand::audio:
        case CliCommand::image:
        case CliCommand::metadata:
            if (!args.edit) return std::unexpected(usage("no edit given"));
            work.kind = BatchWork::Kind::Edit;
            work.edit = *args.edit;
            return work;
        case CliCommand::run: {
            const std::string id = args.word.value_or("");
            const core::Operation* row = core::find_operation(id);
            if (row == nullptr) return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
            const CommandForm form = operation_command_line(*row);
            switch (form.kind) {
                case CommandForm::Kind::Job:
                    work.kind = BatchWork::Kind::Operation;
                    work.operation = row;
                    return work;
                case CommandForm::Kind::Compress:
                    work.kind = BatchWork::Kind::Compress;
                    return work;
                case CommandForm::Kind::Strip:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::StripMetadata{};
                    return work;
                case CommandForm::Kind::Merge:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::PdfMerge{};
                    return work;
                case CommandForm::Kind::Edit: {
                    const std::string words(form.words);
                    const std::string topic = words.substr(0, words.find(' '));
                    return std::unexpected(usage(ticked(id) + " takes parameters: quintavel-cli " + words +
                                                 " FILE ... (see `quintavel-cli help " + topic + "`)"));
                }
                case CommandForm::Kind::Zip:
                    work.kind = BatchWork::Kind::Zip;
                    return work;
                case CommandForm::Kind::Extract:
                    work.kind = BatchWork::Kind::Extract;
                    return work;
                case CommandForm::Kind::AppOnly:
                    return std::unexpected(usage(ticked(id) +
                                                 " is an editor where you choose what to do; open it in the "
                                                 "Quintavel app: quintavel edit " +
                                                 std::string(row->kind.editor()->editor) + " FILE"));
                case CommandForm::Kind::NotOffered:
                    return std::unexpected(
                        usage(ticked(id) + " is for the wheel; a terminal does it with its own commands"));
            }
            return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
        }
        case CliCommand::ops:
        case CliCommand::inspect:
        case CliCommand::mcp:
        case CliCommand::tools:
        case CliCommand::notices:
        case CliCommand::help:
        case CliCommand::version:
            break;
    }
    return std::unexpected(usage(ticked(command_name(args.command)) + " makes no files"));
}

fs::path batch_output_folder(const CliArgs& args, const fs::path& input) {
    if (args.out) return fs::path(*args.out);
    fs::path parent = input.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

JobResult<core::MadeFile> run_file_job(const JobContext& context, const fs::path& input, const core::CancelFlag& cancel,
                                 const core::ProgressFn& progress) {
    const fs::path folder = batch_output_folder(context.args, input);
    const BatchWork& work = context.work;
    const std::array<fs::path, 1> inputs{input};
    JobResult<core::MadeFile> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
    switch (work.kind) {
        case BatchWork::Kind::Convert:
            result = convert_file_job(input, context.to, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Operation:
            result = plan_job(*work.operation, input, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Compress: {
            const ops::EditEnv env{context.converters, {}};
            std::vector<std::string> warnings;
            auto made = ops::run_edit(compress_edit(work.compress), inputs, folder, env, cancel, progress, &warnings);
            result = first_made_path(job_error_from_edit(std::move(made)), std::move(warnings));
            break;
        }
        case BatchWork::Kind::Edit: {
            const ops::EditEnv env{context.converters, context.fonts};
            std::vector<std::string> warnings;
            auto made = ops::run_edit(work.edit, inputs, folder, env, cancel, progress, &warnings);
            result = first_made_path(job_error_from_edit(std::move(made)), std::move(warnings));
            break;
        }
        case BatchWork::Kind::Extract:
            if (core::file_kind(input) != core::FileKind::Archive)
                return std::unexpected(job_error(FailureReason::unsupported, "not an archive Quintavel unpacks"));
            if (std::vector<std::string> warnings; auto made = core::extract_archive(input, folder, {&cancel, &warnings}))
                result = core::MadeFile{std::move(*made), std::move(warnings)};
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
        case BatchWork::Kind::Zip:
            if (std::vector<std::string> warnings; auto made = core::zip_files(inputs, folder, {&cancel, &warnings}))
                result = core::MadeFile{std::move(*made), std::move(warnings)};
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
    }
    return settle_after_interrupt(std::move(result), cancel);
}

std::optional<core::ToolKind> work_program(const BatchWork& work, std::span<const fs::path> inputs,
                                           std::string_view to, const core::Converters& converters) {
    switch (work.kind) {
        case BatchWork::Kind::Convert: {
            if (inputs.empty()) return std::nullopt;
            auto row = check_convert_target(inputs.front(), to, converters);
            if (!row) return std::nullopt;
            return job_program(**row, inputs.front(), converters);
        }
        case BatchWork::Kind::Operation:
            if (inputs.empty() || work.operation == nullptr) return std::nullopt;
            return job_program(*work.operation, inputs.front(), converters);
        case BatchWork::Kind::Compress: {
            const auto kinds = input_kinds(inputs);
            auto any = [&](std::initializer_list<core::FileKind> wanted) {
                return std::ranges::any_of(kinds, [&](core::FileKind k) { return std::ranges::find(wanted, k) != wanted.end(); });
            };
            if (any({core::FileKind::Video, core::FileKind::Audio})) return core::ToolKind::Ffmpeg;
            if (any({core::FileKind::Pdf})) return core::ToolKind::Ghostscript;
            return std::nullopt;
        }
        case BatchWork::Kind::Edit: {
            auto needs = ops::catalogue_entry(work.edit).needs;
            if (needs == core::ToolKind::Builtin) return std::nullopt;
            return needs;
        }
        case BatchWork::Kind::Extract:
        case BatchWork::Kind::Zip:
            return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The batch
// ---------------------------------------------------------------------------------------------

std::expected<std::uint8_t, CliError> run_batch(const CliArgs& args, std::ostream& out, std::ostream& err) {
    // The Ctrl+C handler first, before anything that takes time (converter discovery may run
    // FFmpeg for seconds), so that an interrupt at any moment before the jobs start cancels them.
    // It also replaces an ignored SIGINT (a program started in the background by a script).
    const core::CancelFlag interrupted;
    set_interrupt_flag(interrupted);
    install_interrupt_handler();
    emergency::forget_all();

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
    const core::Converters converters = discover_converters();

    BatchConsole console{err};
    console.show_lines = !args.quiet;
    console.live = stderr_is_terminal(err);
    console.total = inputs.size();

    const std::size_t n = inputs.size();
    std::vector<std::optional<JobResult<core::MadeFile>>> slots(n);
    std::vector<FileResult> results;

    const bool joins = work.kind == BatchWork::Kind::Edit && ops::catalogue_entry(work.edit).joins_files;
    if (work.kind == BatchWork::Kind::Zip || joins) {
        // Shapes A and B: one job over all inputs, on this thread, unless interrupted already.
        if (!inputs.empty()) {
            const fs::path folder = batch_output_folder(args, inputs.front());
            emergency::job_started(folder);
            JobResult<core::MadeFile> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
            if (interrupted.is_cancelled()) {
                result = std::unexpected(job_error(FailureReason::not_started, "cancelled"));
            } else if (work.kind == BatchWork::Kind::Zip) {
                std::vector<std::string> warnings;
                if (auto made = core::zip_files(inputs, folder, {&interrupted, &warnings}))
                    result = core::MadeFile{std::move(*made), std::move(warnings)};
                else result = std::unexpected(job_error_from_core(made.error()));
                result = settle_after_interrupt(std::move(result), interrupted);
            }
            if (joins && !interrupted.is_cancelled()) {
                const ops::EditEnv env{converters, {}};
                std::vector<std::string> warnings;
                auto made = ops::run_edit(work.edit, inputs, folder, env, interrupted, [](std::optional<float>) {},
                                          &warnings);
                result = settle_after_interrupt(
                    first_made_path(job_error_from_edit(std::move(made)), std::move(warnings)), interrupted);
            }
            emergency::job_finished(folder);
            FileResult file{inputs.front(), std::move(result)};
            console.print_status_line(result_line_text(file));
            results.push_back(std::move(file));
        }
    } else {
        // Shape C: worker threads.
        // Text marks of `image annotate` need fonts; no other work draws text.
        std::vector<platform::FontFace> fonts;
        if (work.kind == BatchWork::Kind::Edit && std::holds_alternative<ops::ImageAnnotate>(work.edit))
            fonts = platform::annotation_fonts();
        JobContext context{args, work, args.to.value_or(""), converters, std::move(fonts)};
        const auto program = work_program(work, inputs, context.to, converters);
        const std::size_t workers = worker_count(program, available_cores(), args.jobs, n);
        const IndexedJob job = [&](std::size_t i, const core::ProgressFn& progress) {
            const fs::path folder = batch_output_folder(args, inputs[i]);
            emergency::job_started(folder);
            JobResult<core::MadeFile> result = run_job_guarded(context, inputs[i], interrupted, progress);
            emergency::job_finished(folder);
            return result;
        };
        slots = run_worker_pool(inputs, workers, job, interrupted, args.fail_fast, console);

        for (std::size_t i = 0; i < n; ++i) {
            if (!slots[i]) {
                slots[i] = std::unexpected(job_error(FailureReason::not_started,
                                                     interrupted.is_cancelled() ? "cancelled" : "not started"));
            }
            results.push_back(FileResult{inputs[i], std::move(*slots[i])});
        }
    }

    // Finishing: warnings, the report, the results and the summary.
    if (console.show_lines) console.clear_live_line();

    RunReport report;
    report.command = std::string(command_name(args.command));
    if (args.command == CliCommand::run) report.operation = args.word.value_or("");
    report.to = args.to;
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

    std::size_t made = 0;
    for (const FileResult& result : report.results)
        if (result.outcome) ++made;
    if (auto summary = summary_line(n, made, report.results.size() - made)) console.print_status_line(*summary);

    return batch_exit_status(interrupted.is_cancelled(), report.results);
}

}  // namespace quintavel::cli
