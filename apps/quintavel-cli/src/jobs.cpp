/*
 * Turns the outcomes of edits and conversions into the job results of a batch. An edit result
 * passes through job_error_from_edit, which maps its error kind to a reason, and first_made_path
 * can then narrow the list to one file. Separately, job_program works out which external tool a
 * conversion row needs, if it needs one.
 */
#include "jobs.hpp"

#include <utility>

#include "quintavel/engine/engine.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

std::string_view failure_reason_text(FailureReason reason) {
    switch (reason) {
        case FailureReason::failed: return "failed";
        case FailureReason::missing_converter: return "missing_converter";
        case FailureReason::unsupported: return "unsupported";
        case FailureReason::not_started: return "not_started";
    }
    // Reached only by a value outside the named enumerators; without a default case, compilers can
    // warn when a new reason is not handled above.
    return "failed";
}

JobError job_error(FailureReason reason, std::string_view message) { return JobError{std::string(message), reason}; }

FailureReason failure_reason_of(const ops::EditError& error) {
    switch (error.kind) {
        case ops::EditError::Kind::Invalid: return FailureReason::unsupported;
        case ops::EditError::Kind::MissingProgram: return FailureReason::missing_converter;
        case ops::EditError::Kind::Param: return FailureReason::unsupported;
        case ops::EditError::Kind::Failed: return FailureReason::failed;
        case ops::EditError::Kind::Cancelled: return FailureReason::not_started;
    }
    return FailureReason::failed;
}

JobResult<MadePaths> job_error_from_edit(ops::EditResult<MadePaths> result) {
    if (result) return std::move(*result);
    return std::unexpected(job_error(failure_reason_of(result.error()), ops::edit_error_text(result.error())));
}

JobResult<engine::MadeFile> first_made_path(JobResult<MadePaths> result, std::vector<std::string> warnings) {
    if (!result) return std::unexpected(std::move(result.error()));
    // Must come before front(), which is undefined on an empty vector. When the list holds several
    // paths, those after the first are dropped.
    if (result->empty()) return std::unexpected(job_error(FailureReason::failed, "nothing was made"));
    return engine::MadeFile{std::move(result->front()), std::move(warnings)};
}

std::vector<platform::FileKind> input_kinds(std::span<const fs::path> paths) {
    std::vector<platform::FileKind> kinds;
    kinds.reserve(paths.size());
    for (const fs::path& path : paths) kinds.push_back(platform::file_kind(path));
    return kinds;
}

std::optional<platform::ToolKind> job_program(const engine::Operation& row, const fs::path& input,
                                          const tools::Converters& converters) {
    const engine::JobSpec* spec = row.kind.job();
    if (spec == nullptr) return std::nullopt;
    // Asked before the job description is resolved, because a row that has one may still be
    // handled in-process for this input, and then no tool is reported.
    if (engine::in_process(engine::builtin_route(row, input, converters))) return std::nullopt;
    return engine::resolve_job_spec(*spec, converters.capabilities).tool;
}

}  // namespace quintavel::cli
