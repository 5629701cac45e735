// How many files of a batch are worked on at once, for the command line's batches and the wheel's
// conversions alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quintavel/platform/kinds.hpp"

namespace quintavel::platform {

// How many workers run at once, by the external program of the job: FFmpeg 2, Ghostscript
// min(cores, 4), LibreOffice 1 (whatever `jobs` says), anything else (no program, or the
// in-process one) min(cores, 6); `jobs` N gives min(N, 2 x cores); never more than the inputs,
// never fewer than 1. Cores of 0 count as 2.
std::size_t worker_count(std::optional<ToolKind> program, std::size_t cores, std::optional<std::uint64_t> jobs,
                         std::size_t inputs);

// The processors this process may run on (its affinity mask), else the machine's count; 2 when
// neither can be told.
std::size_t available_cores();

}  // namespace quintavel::platform
