// The jobs of a batch: the work run on one input, or once over all of them.
#include "batch_jobs.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/output.hpp"

#include "batch_pool.hpp"
#include "dispatch.hpp"
#include "ops_views.hpp"
#include "panic_guard.hpp"
#include "planning.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

// A job that ends in an error after Ctrl+C counts as cancelled, whatever its program said while
// it was stopped (a program in the terminal's process group receives the Ctrl+C itself). A job
// that was still running when the stop came and made its result anyway (work that does not look
// at the flag) is cancelled too: its result is removed, so that what the run reports and what is
// left on disk agree. Results of jobs that ended before the stop are kept.
JobResult<engine::MadeFile> settle_after_interrupt(JobResult<engine::MadeFile> result, const platform::CancelFlag& cancel) {
    // The flag is read after the job has returned, so a result is kept only if no interrupt has
    // arrived by this point.
    if (!cancel.is_cancelled()) return result;
    if (result) {
        const std::array<fs::path, 1> made{std::move(result->path)};
        platform::remove_paths_quietly(made);
        return std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    }
    // An error that already says not_started passes through with its own text; any other reason is
    // replaced by "cancelled".
    if (result.error().reason != FailureReason::not_started)
        return std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    return result;
}

// run_file_job; an exception escaping the job is logged as a panic and becomes the input's
// failure, so that the batch goes on with the other inputs.
JobResult<engine::MadeFile> run_job_guarded(const JobContext& context, const fs::path& input,
                                          const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    try {
        return run_file_job(context, input, cancel, progress);
    } catch (...) {
        // The exception is captured once and used twice, for the log entry and for the failure
        // text that the input reports.
        const std::exception_ptr error = std::current_exception();
        platform::log_panic_at(platform::describe_exception(error));
        return std::unexpected(job_error(FailureReason::failed, internal_error_text(error)));
    }
}

}  // namespace

fs::path batch_output_folder(const CliArgs& args, const fs::path& input) {
    // A given output folder wins for every input. Otherwise the result goes beside its input:
    // "pics/a.png" gives "pics", and a bare "a.png" has no parent, so it gives ".".
    if (args.out) return fs::path(*args.out);
    fs::path parent = input.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

JobResult<engine::MadeFile> run_file_job(const JobContext& context, const fs::path& input, const platform::CancelFlag& cancel,
                                 const platform::ProgressFn& progress) {
    const fs::path folder = batch_output_folder(context.args, input);
    const BatchWork& work = context.work;
    const std::array<fs::path, 1> inputs{input};
    // JobResult needs some value before the switch. Each case below either replaces this one or
    // returns, so a new case must do the same or its inputs will be reported as "nothing was
    // made".
    JobResult<engine::MadeFile> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
    switch (work.kind) {
        case BatchWork::Kind::Convert:
            result = convert_file_job(input, context.to, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Operation:
            // The operation is dereferenced without a check, so work of this kind must carry a
            // non-null pointer by the time a job runs.
            result = plan_job(*work.operation, input, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Compress: {
            const ops::EditEnv env{context.converters, {}};
            std::vector<std::string> warnings;
            auto made = ops::run_edit(compress_edit(work.compress), inputs, folder, env, cancel, progress, &warnings);
            // The warnings are filled through the pointer given to run_edit, so they may be moved
            // out only after that call has returned, which is why this is a statement of its own.
            result = first_made_path(job_error_from_edit(std::move(made)), std::move(warnings));
            break;
        }
        case BatchWork::Kind::Edit: {
            // The fonts come from the context, which run_each_input fills once before any worker
            // starts, so jobs do not load them again. The list is empty unless the edit is an
            // ImageAnnotate.
            const ops::EditEnv env{context.converters, context.fonts};
            std::vector<std::string> warnings;
            auto made = ops::run_edit(work.edit, inputs, folder, env, cancel, progress, &warnings);
            result = first_made_path(job_error_from_edit(std::move(made)), std::move(warnings));
            break;
        }
        case BatchWork::Kind::Extract:
            if (platform::file_kind(input) != platform::FileKind::Archive)
                return std::unexpected(job_error(FailureReason::unsupported, "not an archive Quintavel unpacks"));
            // Declaring the warnings in the if statement keeps them alive for the whole branch,
            // where they are moved into the result beside the path. On failure they are dropped
            // and only the error is reported.
            if (std::vector<std::string> warnings; auto made = archive::extract_archive(input, folder, {&cancel, &warnings}))
                result = engine::MadeFile{std::move(*made), std::move(warnings)};
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
        case BatchWork::Kind::Zip:
            // The span holds just this one path, so each input gets a zip call of its own;
            // run_joined_job is the place where the whole list goes into one call.
            if (std::vector<std::string> warnings; auto made = archive::zip_files(inputs, folder, {&cancel, &warnings}))
                result = engine::MadeFile{std::move(*made), std::move(warnings)};
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
    }
    // The cases that reach the end of the switch share this check, so a result made while the
    // interrupt arrived is withdrawn in the same way for each kind of work.
    return settle_after_interrupt(std::move(result), cancel);
}

// Names the outside program the work depends on, which run_each_input passes to worker_count to
// choose the number of threads. Convert and Operation are judged by the first input alone,
// Compress by the kinds of all inputs, and Edit by its catalogue entry. No value means that no
// such program was determined, not that the work is impossible.
std::optional<platform::ToolKind> work_program(const BatchWork& work, std::span<const fs::path> inputs,
                                           std::string_view to, const tools::Converters& converters) {
    switch (work.kind) {
        case BatchWork::Kind::Convert: {
            if (inputs.empty()) return std::nullopt;
            auto row = check_convert_target(inputs.front(), to, converters);
            // A target that cannot be used is not reported as an error from here; it only leaves
            // the program unnamed.
            if (!row) return std::nullopt;
            return job_program(**row, inputs.front(), converters);
        }
        case BatchWork::Kind::Operation:
            if (inputs.empty() || work.operation == nullptr) return std::nullopt;
            return job_program(*work.operation, inputs.front(), converters);
        case BatchWork::Kind::Compress: {
            const auto kinds = input_kinds(inputs);
            auto any = [&](std::initializer_list<platform::FileKind> wanted) {
                return std::ranges::any_of(kinds, [&](platform::FileKind k) { return std::ranges::find(wanted, k) != wanted.end(); });
            };
            // The order matters for mixed inputs: a PDF together with a video answers Ffmpeg,
            // because audio and video are tested before PDF.
            if (any({platform::FileKind::Video, platform::FileKind::Audio})) return platform::ToolKind::Ffmpeg;
            if (any({platform::FileKind::Pdf})) return platform::ToolKind::Ghostscript;
            return std::nullopt;
        }
        case BatchWork::Kind::Edit: {
            auto needs = ops::catalogue_entry(work.edit).needs;
            // Builtin is turned into no value, so callers have a single way to see that no outside
            // program is involved.
            if (needs == platform::ToolKind::Builtin) return std::nullopt;
            return needs;
        }
        case BatchWork::Kind::Extract:
        case BatchWork::Kind::Zip:
            return std::nullopt;
    }
    return std::nullopt;
}

FileResult run_joined_job(const CliArgs& args, const BatchWork& work, std::span<const fs::path> inputs,
                          const tools::Converters& converters, const platform::CancelFlag& interrupted) {
    // The catalogue is asked only for Edit work, so joins is false for Zip and at most one of the
    // two branches that do work below can run.
    const bool joins = work.kind == BatchWork::Kind::Edit && ops::catalogue_entry(work.edit).joins_files;
    const fs::path folder = batch_output_folder(args, inputs.front());
    // Registered before any work starts, so that the emergency clean-up already knows the folder
    // when the first hidden temporary appears in it.
    emergency::job_started(folder);
    JobResult<engine::MadeFile> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
    if (interrupted.is_cancelled()) {
        result = std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    } else if (work.kind == BatchWork::Kind::Zip) {
        std::vector<std::string> warnings;
        if (auto made = archive::zip_files(inputs, folder, {&interrupted, &warnings}))
            result = engine::MadeFile{std::move(*made), std::move(warnings)};
        else result = std::unexpected(job_error_from_core(made.error()));
        result = settle_after_interrupt(std::move(result), interrupted);
    }
    if (joins && !interrupted.is_cancelled()) {
        const ops::EditEnv env{converters, {}};
        std::vector<std::string> warnings;
        // This function has no console to keep up to date, so the progress callback discards every
        // fraction.
        auto made = ops::run_edit(work.edit, inputs, folder, env, interrupted, [](std::optional<float>) {}, &warnings);
        result = settle_after_interrupt(first_made_path(job_error_from_edit(std::move(made)), std::move(warnings)),
                                        interrupted);
    }
    emergency::job_finished(folder);
    return FileResult{inputs.front(), std::move(result)};
}

std::vector<FileResult> run_each_input(const CliArgs& args, const BatchWork& work, std::span<const fs::path> inputs,
                                       const tools::Converters& converters, const platform::CancelFlag& interrupted,
                                       BatchConsole& console) {
    const std::size_t n = inputs.size();
    // Text marks of `image annotate` need fonts; no other work draws text.
    std::vector<platform::FontFace> fonts;
    if (work.kind == BatchWork::Kind::Edit && std::holds_alternative<ops::ImageAnnotate>(work.edit))
        fonts = platform::annotation_fonts();
    JobContext context{args, work, args.to.value_or(""), converters, std::move(fonts)};
    // The program is worked out once for the whole batch, before the pool starts, so all workers
    // share one thread limit even when the inputs are of different kinds.
    const auto program = work_program(work, inputs, context.to, converters);
    const std::size_t workers = worker_count(program, available_cores(), args.jobs, n);
    // The lambda captures local variables by reference and runs on several threads at once. That
    // holds because run_worker_pool joins its threads before it returns, while context and inputs
    // are still alive; a pool that outlived this call would break it.
    const IndexedJob job = [&](std::size_t i, const platform::ProgressFn& progress) {
        const fs::path folder = batch_output_folder(args, inputs[i]);
        // The registry counts jobs per folder: with two jobs writing to one folder the count is 2,
        // and the first to finish lowers it to 1, so the folder stays covered by the clean-up.
        emergency::job_started(folder);
        // An exception from the job comes back as a failed result, so job_finished below still
        // runs and the count does not stay raised.
        JobResult<engine::MadeFile> result = run_job_guarded(context, inputs[i], interrupted, progress);
        emergency::job_finished(folder);
        return result;
    };
    std::vector<std::optional<JobResult<engine::MadeFile>>> slots =
        run_worker_pool(inputs, workers, job, interrupted, args.fail_fast, console);

    std::vector<FileResult> results;
    for (std::size_t i = 0; i < n; ++i) {
        // The pool leaves a slot empty when no worker took the input. With five inputs, one worker
        // and fail_fast, a failure of the second leaves the last three slots empty, and they
        // become "not started" here.
        if (!slots[i]) {
            slots[i] = std::unexpected(job_error(FailureReason::not_started,
                                                 interrupted.is_cancelled() ? "cancelled" : "not started"));
        }
        // Every slot holds a result by now, so the dereference is valid. Walking by index gives
        // the results in input order, whatever order the jobs ended in.
        results.push_back(FileResult{inputs[i], std::move(*slots[i])});
    }
    return results;
}

}  // namespace quintavel::cli
