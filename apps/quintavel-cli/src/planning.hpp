// Job planning: which row of the operation catalogue does the work for one input, the refusals
// with their exact messages, and running the chosen row through the conversion engine.
//
// Every function here is safe to call from several threads at once: it reads the static
// catalogue and the caller's Converters and keeps no state.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"

#include "jobs.hpp"

namespace quintavel::cli {

// The first row of OPERATIONS whose id equals `id` byte for byte; none otherwise.
using engine::find_operation;

// True when running the row on the input would only rewrite the file in its own format: the
// row is a job with an extension and no suffix, and the input's lower-cased extension equals it
// (also tiff for tif, aiff for aif, jpg for jpeg).
bool has_target_extension(const engine::Operation& row, const std::filesystem::path& input);

// True when the two extensions agree in their canonical spelling (jpe/jpeg = jpg, tif = tiff,
// aif = aiff, htm = html, markdown = md). Letter case counts.
bool same_extension(std::string_view a, std::string_view b);

// True when the row can run on these files here: the number of files suits a joining job or an
// editor, and for every file its kind is accepted, it is not already in the row's format, and
// the row's program can run or the row has an in-process route for the file.
bool operation_applies(const engine::Operation& row, std::span<const std::filesystem::path> files,
                       const tools::Converters& converters);

// The rows of the ring, in catalogue order, that apply to the one file.
std::vector<const engine::Operation*> applicable_operations(engine::Ring ring, const std::filesystem::path& file,
                                                          const tools::Converters& converters);

// The Convert-ring row that converts the input to `target` (an extension without a dot, lower
// case), or the refusal: "it is already {}", "{} to {} needs {}, which was not found" or
// "{} files cannot be converted to {} (this one can go to: {})". The row is never null.
JobResult<const engine::Operation*> check_convert_target(const std::filesystem::path& input, std::string_view target,
                                                       const tools::Converters& converters);

// Runs the row on the input into `output_folder` when the row applies (run_conversion), else
// refuses without running anything. Gives the made path (a file, or the folder of a row that
// writes one file per page) with its warnings.
JobResult<engine::MadeFile> plan_job(const engine::Operation& row, const std::filesystem::path& input,
                                   const std::filesystem::path& output_folder, const tools::Converters& converters,
                                   const platform::CancelFlag& cancel, const platform::ProgressFn& progress);

// The engine's error of a run as a JobError: tool not found -> "this needs {}, which was not
// found (see `quintavel-cli tools`)" (missing_converter); a program that failed -> its message
// alone (failed), in-process work that failed -> "Quintavel failed: " and the message (failed); cancelled -> "cancelled" (not_started); anything else -> its text (failed).
JobError job_error_from_core(const platform::CoreError& error);

// The job of one input of `convert`: check_convert_target, then plan_job with the row it gives.
JobResult<engine::MadeFile> convert_file_job(const std::filesystem::path& input, std::string_view target,
                                           const std::filesystem::path& output_folder,
                                           const tools::Converters& converters, const platform::CancelFlag& cancel,
                                           const platform::ProgressFn& progress);

}  // namespace quintavel::cli
