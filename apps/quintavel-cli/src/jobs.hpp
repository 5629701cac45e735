// The failure of one input of a batch (or of an MCP file tool) and the small helpers the batch
// runner is built from.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/made_file.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::cli {

// Why one input was not made. The codes are fixed; `failure_reason_text` gives the JSON text.
enum class FailureReason : std::uint8_t {
    failed = 0,             // the work itself failed
    missing_converter = 1,  // the external program the work needs is not installed
    unsupported = 2,        // the work does not apply to this file, or its parameters are wrong
    not_started = 3,        // never run because the batch stopped, or the job was cancelled
};

// "failed", "missing_converter", "unsupported", "not_started".
std::string_view failure_reason_text(FailureReason reason);

// The failure of one input: the message shown after the input's name (and stored under "error"
// in the run report) and its reason (stored under "reason").
struct JobError {
    std::string message;
    FailureReason reason = FailureReason::failed;

    bool operator==(const JobError&) const = default;
};

template <class T>
using JobResult = std::expected<T, JobError>;

using MadePaths = std::vector<std::filesystem::path>;

JobError job_error(FailureReason reason, std::string_view message);

// The result of run_edit as a job result: the list passes unchanged; an edit error becomes a
// JobError with edit_error_text as its message (Invalid and Param: unsupported; MissingProgram:
// missing_converter; Failed: failed; Cancelled: not_started).
JobResult<MadePaths> job_error_from_edit(ops::EditResult<MadePaths> result);
FailureReason failure_reason_of(const ops::EditError& error);

// The first made path of a list, with the warnings about it; an error passes unchanged. An empty
// list (an edit that reported success without a result) becomes the failure "nothing was made".
JobResult<engine::MadeFile> first_made_path(JobResult<MadePaths> result, std::vector<std::string> warnings = {});

// The FileKind of every path, by its extension alone, in the same order.
std::vector<platform::FileKind> input_kinds(std::span<const std::filesystem::path> paths);

// The external program that the conversion row would start for `input`: none for a row that is
// not a job, none when the row has an in-process route for this input, else the tool of the job
// description chosen for the capabilities found (the row's own or its encoder fallback).
std::optional<platform::ToolKind> job_program(const engine::Operation& row, const std::filesystem::path& input,
                                          const tools::Converters& converters);

}  // namespace quintavel::cli
