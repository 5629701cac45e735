// The worker threads of a batch: each takes the next input, runs its job and reports to the
// console, which the calling thread keeps up to date.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quintavel/platform/progress.hpp"

#include "batch_console.hpp"
#include "jobs.hpp"

namespace quintavel::cli {

// The job of the input with the given index; reports its progress through the callback.
using IndexedJob = std::function<JobResult<engine::MadeFile>(std::size_t, const platform::ProgressFn&)>;

// Runs the job of every input on `workers` threads, the inputs taken in order. No input starts
// once `interrupted` is cancelled, nor, with `fail_fast`, after a failure. The calling thread
// keeps the console's running inputs, result lines and live line. Gives each input's result,
// or none for an input that never started.
std::vector<std::optional<JobResult<engine::MadeFile>>> run_worker_pool(
    std::span<const std::filesystem::path> inputs, std::size_t workers, const IndexedJob& job,
    const platform::CancelFlag& interrupted, bool fail_fast, BatchConsole& console);

}  // namespace quintavel::cli
