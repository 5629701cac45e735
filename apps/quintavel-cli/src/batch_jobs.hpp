// The parts of a batch that run_batch puts in order: the jobs (one over all inputs, or one per
// input on worker threads) and the report of their results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <vector>

#include "quintavel/platform/progress.hpp"
#include "quintavel/tools/converters.hpp"

#include "args.hpp"
#include "batch.hpp"
#include "batch_console.hpp"
#include "report.hpp"

namespace quintavel::cli {

// The work run once over all inputs (zipping them, or an edit that joins files), on this thread;
// cancelled without starting when the batch is interrupted already. `inputs` is not empty; the
// result stands under the first input.
FileResult run_joined_job(const CliArgs& args, const BatchWork& work, std::span<const std::filesystem::path> inputs,
                          const tools::Converters& converters, const platform::CancelFlag& interrupted);

// The work run on every input on worker threads (as many as `worker_count` allows), the console
// kept up to date. Gives one result per input, in order; an input that never started is
// "cancelled" after an interrupt, else "not started".
std::vector<FileResult> run_each_input(const CliArgs& args, const BatchWork& work,
                                       std::span<const std::filesystem::path> inputs,
                                       const tools::Converters& converters, const platform::CancelFlag& interrupted,
                                       BatchConsole& console);

// The end of a batch: the warnings of every result (and a compression over its target), the
// results on `out` (JSON with `--json`, else one path a line), the summary line, and the exit
// status. `inputs` counts the expanded inputs.
std::uint8_t report_batch(const CliArgs& args, const BatchWork& work, std::vector<FileResult> results,
                          std::size_t inputs, const platform::CancelFlag& interrupted, BatchConsole& console, std::ostream& out,
                          std::ostream& err);

}  // namespace quintavel::cli
