// Running one edit of the app's edit runner for an editor's Apply, with the runner's errors put
// in the terms the apply thread shows.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::editors {

// The runner's signature (`ops::run_edit` without the warnings); tests hand in their own.
using EditRunner = std::function<ops::EditResult<std::vector<std::filesystem::path>>(
    const ops::Edit&, std::span<const std::filesystem::path>, const std::filesystem::path&, const ops::EditEnv&,
    const core::CancelFlag&, const core::ProgressFn&)>;

// The runner's outcome as the apply thread wants it: the first made path; success without a path
// is NotAConversionJob naming the edit; MissingProgram -> ToolNotFound, Cancelled -> Cancelled,
// any other edit error -> ToolFailed "Quintavel" with the edit error's text.
std::expected<std::string, core::CoreError> prepared_edit_outcome(
    const ops::Edit& edit, ops::EditResult<std::vector<std::filesystem::path>> result);

// Runs the edit on the inputs into `output_dir` and maps the outcome as above.
std::expected<std::string, core::CoreError> run_prepared_edit(const ops::Edit& edit,
                                                              std::span<const std::filesystem::path> inputs,
                                                              const std::filesystem::path& output_dir,
                                                              const ops::EditEnv& env, const core::CancelFlag& cancel,
                                                              const core::ProgressFn& progress,
                                                              const EditRunner& runner = {});

}  // namespace quintavel::editors
