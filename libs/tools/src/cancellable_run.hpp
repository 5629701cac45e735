// A program run that a cancel flag can end, for the runs of FFmpeg and Ghostscript behind the
// editors' previews.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <system_error>

#include "quintavel/platform/process.hpp"

namespace quintavel::tools {

// run_to_end without a cancel flag; with one, the whole output is kept as well, and a set flag
// ends the program (in a process group of its own, with everything it started) and the run
// (std::errc::operation_canceled).
inline std::expected<platform::ProcessOutput, std::error_code> run_cancellable(
    const platform::Command& command, const std::optional<platform::CancelFlag>& cancel) {
    if (!cancel) return platform::run_to_end(command);
    platform::RunLimits limits;
    limits.keep_bytes = std::numeric_limits<std::size_t>::max();
    limits.cancel = cancel;
    return platform::run_bounded(command, limits);
}

}  // namespace quintavel::tools
