// Running an editor's edit through the app's edit runner.
#include "quintavel/editors/prepared_edit.hpp"

#include <utility>

namespace quintavel::editors {

namespace fs = std::filesystem;

// Reduces an edit's result to the single path a conversion reports. When several files were made
// only the first path is returned, and a success that lists no files becomes an error naming the
// edit.
std::expected<std::string, core::CoreError> prepared_edit_outcome(const ops::Edit& edit,
                                                                  ops::EditResult<std::vector<fs::path>> result) {
    if (result) {
        if (result->empty()) return std::unexpected(core::CoreError::not_a_conversion_job(std::string(ops::edit_name(edit))));
        return result->front().string();
    }
    const ops::EditError& error = result.error();
    // A missing program and a cancellation keep their own error kinds, so callers can tell them
    // from a real failure. Every other kind becomes a tool failure carrying the edit's error text.
    switch (error.kind) {
        case ops::EditError::Kind::MissingProgram:
            return std::unexpected(core::CoreError::tool_not_found(error.program));
        case ops::EditError::Kind::Cancelled:
            return std::unexpected(core::CoreError::cancelled());
        default:
            return std::unexpected(core::CoreError::tool_failed("Quintavel", ops::edit_error_text(error)));
    }
}

std::expected<std::string, core::CoreError> run_prepared_edit(const ops::Edit& edit, std::span<const fs::path> inputs,
                                                              const fs::path& output_dir, const ops::EditEnv& env,
                                                              const core::CancelFlag& cancel,
                                                              const core::ProgressFn& progress,
                                                              const EditRunner& runner) {
    // An empty runner means the edit goes straight to ops::run_edit. A supplied one receives
    // exactly the same arguments, and its result passes through the same mapping.
    auto result = runner ? runner(edit, inputs, output_dir, env, cancel, progress)
                         : ops::run_edit(edit, inputs, output_dir, env, cancel, progress);
    return prepared_edit_outcome(edit, std::move(result));
}

}  // namespace quintavel::editors
