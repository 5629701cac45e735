/*
 * Picks the catalogue row that can convert a file here, explains a refusal, and runs the chosen
 * row through the engine. operation_applies is the shared test: the listing of possible rows, the
 * choice of a convert target and plan_job all rest on it. For a conversion, check_convert_target
 * finds the row, plan_job tests it again and runs it, and job_error_from_core turns an engine
 * error into the job's error.
 */
#include "planning.hpp"

#include <array>
#include <string>

#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/runner.hpp"

#include "args.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

std::string id_text(const engine::Operation& row) { return std::string(row.id); }

JobError cannot_run_here(const engine::Operation& row) {
    return job_error(FailureReason::unsupported,
                     id_text(row) + " cannot run on this file here (same format, or a converter lacks a feature)");
}

}  // namespace

bool has_target_extension(const engine::Operation& row, const fs::path& input) {
    const engine::JobSpec* spec = row.kind.job();
    // A row with a suffix is exempt: it may write the input's own format, as its output is marked
    // by that suffix.
    if (spec == nullptr || !spec->extension || !spec->suffix.empty()) return false;
    const std::string_view target = *spec->extension;
    const std::string own = platform::extension_lowercase(input);
    if (own == target) return true;
    // These pairs are compared by hand because the row's target and the file's own spelling may
    // differ: a row that makes "jpg" also counts "photo.jpeg" as already in its format.
    return (target == "tiff" && own == "tif") || (target == "aiff" && own == "aif") ||
           (target == "jpg" && own == "jpeg");
}

bool same_extension(std::string_view a, std::string_view b) { return canonical_extension(a) == canonical_extension(b); }

bool operation_applies(const engine::Operation& row, std::span<const fs::path> files,
                       const tools::Converters& converters) {
    const std::size_t n = files.size();
    // This holds for an empty list too, so a joining row is turned down before the shortcut for no
    // files below.
    if (const engine::JobSpec* spec = row.kind.job(); spec != nullptr && spec->joins_inputs && n < 2) return false;
    if (const engine::EditorSpec* editor = row.kind.editor()) {
        switch (editor->files) {
            case engine::FileCountRule::One:
                if (n != 1) return false;
                break;
            case engine::FileCountRule::TwoOrMore:
                if (n < 2) return false;
                break;
            case engine::FileCountRule::Any: break;
        }
    }
    // With no files only the count rules decide; neither file kinds nor installed programs are
    // asked about.
    if (n == 0) return true;
    // The file checks first: they turn most rows down without asking about the programs.
    for (const fs::path& file : files) {
        if (!row.accepts_kind(platform::file_kind(file))) return false;
        if (has_target_extension(row, file)) return false;
    }
    // When the row's program cannot run, the row still applies if the engine has an in-process
    // route for each of the files. One file without such a route turns the row down for the whole
    // set.
    if (engine::tools_can_run(row, converters)) return true;
    for (const fs::path& file : files)
        if (!engine::in_process(engine::builtin_route(row, file, converters))) return false;
    return true;
}

std::vector<const engine::Operation*> applicable_operations(engine::Ring ring, const fs::path& file,
                                                          const tools::Converters& converters) {
    std::vector<const engine::Operation*> rows;
    const std::array<fs::path, 1> files{file};
    for (const engine::Operation& row : engine::OPERATIONS)
        if (row.ring == ring && operation_applies(row, files, converters)) rows.push_back(&row);
    return rows;
}

JobResult<const engine::Operation*> check_convert_target(const fs::path& input, std::string_view target,
                                                       const tools::Converters& converters) {
    // These rows have already passed the kind, format and program tests, so the first one with the
    // wanted extension can be returned as it is. Catalogue order decides between several.
    const auto rows = applicable_operations(engine::Ring::Convert, input, converters);
    for (const engine::Operation* row : rows) {
        const engine::JobSpec* spec = row->kind.job();
        if (spec != nullptr && spec->extension && same_extension(*spec->extension, target)) return row;
    }

    // Comes after the search, so a row that applies wins over this refusal. An input "photo.jpeg"
    // with target "jpg" ends here, because both have the same canonical spelling.
    if (same_extension(platform::extension_lowercase(input), target))
        return std::unexpected(job_error(FailureReason::unsupported, "it is already " + std::string(target)));

    const platform::FileKind kind = platform::file_kind(input);
    const std::string kind_name(platform::file_kind_name(kind));
    // Searches the whole catalogue again, this time without asking whether the row can run. A
    // match accepts this kind and makes this target but was not among the applicable rows, so the
    // refusal names the program that the first such row resolves to.
    for (const engine::Operation& row : engine::OPERATIONS) {
        const engine::JobSpec* spec = row.kind.job();
        if (row.ring != engine::Ring::Convert || spec == nullptr || !row.accepts_kind(kind) || !spec->extension ||
            !same_extension(*spec->extension, target))
            continue;
        const platform::ToolKind tool = engine::resolve_job_spec(*spec, converters.capabilities).tool;
        return std::unexpected(job_error(FailureReason::missing_converter,
                                         kind_name + " to " + std::string(target) + " needs " +
                                             std::string(platform::tool_display_name(tool)) + ", which was not found"));
    }

    // No row makes this target from this kind, so the message lists what the applicable rows can
    // make, such as "png, pdf", or "nothing" when there are none.
    std::string targets;
    for (const engine::Operation* row : rows) {
        const engine::JobSpec* spec = row->kind.job();
        if (spec == nullptr || !spec->extension) continue;
        if (!targets.empty()) targets += ", ";
        targets += *spec->extension;
    }
    if (targets.empty()) targets = "nothing";
    return std::unexpected(job_error(FailureReason::unsupported, kind_name + " files cannot be converted to " +
                                                                     std::string(target) +
                                                                     " (this one can go to: " + targets + ")"));
}

JobError job_error_from_core(const platform::CoreError& error) {
    // The failure reason chosen here matters beyond the text: batch_exit_status gives a status of
    // its own to a batch whose failures are all missing_converter.
    switch (error.kind) {
        case platform::CoreError::Kind::ToolNotFound:
            return job_error(FailureReason::missing_converter,
                             "this needs " + error.text + ", which was not found (see `quintavel-cli tools`)");
        case platform::CoreError::Kind::ToolFailed:
            // A program's own last line stands alone; in-process work keeps "Quintavel failed: ".
            if (error.text == platform::tool_display_name(platform::ToolKind::Builtin))
                return job_error(FailureReason::failed, platform::core_error_text(error));
            return job_error(FailureReason::failed, error.message);
        // A cancelled job counts as not started, which keeps it apart from work that ran and
        // failed.
        case platform::CoreError::Kind::Cancelled: return job_error(FailureReason::not_started, "cancelled");
        default: return job_error(FailureReason::failed, platform::core_error_text(error));
    }
}

JobResult<engine::MadeFile> plan_job(const engine::Operation& row, const fs::path& input, const fs::path& output_folder,
                                   const tools::Converters& converters, const platform::CancelFlag& cancel,
                                   const platform::ProgressFn& progress) {
    const std::array<fs::path, 1> inputs{input};
    // The row is tested here even when check_convert_target chose it, so a caller may pass a row
    // from anywhere. The branches below only find the reason for the refusal, from the most
    // specific to the general: wrong kind, no job to run, missing program, then anything else.
    if (!operation_applies(row, inputs, converters)) {
        if (!row.accepts_kind(platform::file_kind(input))) {
            std::string kinds;
            for (platform::FileKind kind : row.accepts) {
                if (!kinds.empty()) kinds += ", ";
                kinds += platform::file_kind_name(kind);
            }
            return std::unexpected(
                job_error(FailureReason::unsupported, id_text(row) + " takes " + kinds + " files, not this one"));
        }
        const engine::JobSpec* spec = row.kind.job();
        if (spec == nullptr) return std::unexpected(cannot_run_here(row));
        const platform::ToolKind tool = engine::resolve_job_spec(*spec, converters.capabilities).tool;
        // Built-in work has no program path to look up, so a refused built-in row gets the general
        // message instead of "was not found".
        if (tool != platform::ToolKind::Builtin && !tools::tool_path(converters, tool))
            return std::unexpected(job_error(FailureReason::missing_converter,
                                             id_text(row) + " needs " + std::string(platform::tool_display_name(tool)) +
                                                 ", which was not found"));
        return std::unexpected(cannot_run_here(row));
    }

    auto made = engine::run_conversion(row, inputs, output_folder, converters, cancel, progress);
    if (!made) return std::unexpected(job_error_from_core(made.error()));
    return std::move(*made);
}

JobResult<engine::MadeFile> convert_file_job(const fs::path& input, std::string_view target,
                                           const fs::path& output_folder, const tools::Converters& converters,
                                           const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    auto row = check_convert_target(input, target, converters);
    if (!row) return std::unexpected(std::move(row.error()));
    // The first star opens the result and the second follows the row pointer, which is not null on
    // success.
    return plan_job(**row, input, output_folder, converters, cancel, progress);
}

}  // namespace quintavel::cli
