// The batch runner of the file-making commands: one unit of work run over the expanded inputs on
// worker threads, with result lines, a live progress line on a terminal, Ctrl+C handling, the
// results on standard output and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/platform/workers.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/platform/fonts.hpp"

#include "args.hpp"
#include "batch_console.hpp"
#include "batch_interrupt.hpp"
#include "exit.hpp"
#include "jobs.hpp"

namespace quintavel::cli {

// The options of `compress`.
inline constexpr std::uint8_t TARGET_MEGABYTES = 0;
inline constexpr std::uint8_t TARGET_PERCENT = 1;
inline constexpr std::uint8_t TARGET_NONE = 2;

struct CompressRequest {
    std::uint8_t target_kind = TARGET_NONE;
    double target_value = 0;
    std::uint32_t size_rule = 0;     // 0 none, 1 half, 2 or more the longest side in pixels
    std::uint32_t video_height = 0;  // 0 none
    bool strong = false;
};

// The `compress` edit a request stands for.
ops::Compress compress_edit(const CompressRequest& request);

// The one unit of work of a batch, copied into every job.
struct BatchWork {
    enum class Kind : std::uint8_t { Edit, Convert, Operation, Compress, Extract, Zip };

    Kind kind = Kind::Convert;
    ops::Edit edit{};                            // Edit
    const engine::Operation* operation = nullptr;  // Operation: a job row
    CompressRequest compress{};                  // Compress
};

// The work of a command line, or the usage error that refuses it ("no edit given", the `run`
// refusals). `--params` is not looked at here.
std::expected<BatchWork, CliError> batch_work_for(const CliArgs& args);

// What every job of a batch reads.
struct JobContext {
    const CliArgs& args;
    const BatchWork& work;
    std::string to;  // `--to`, empty when absent
    const tools::Converters& converters;
    std::vector<platform::FontFace> fonts;  // the text-mark fonts of `image annotate`, else empty
};

// The folder for an input's result: `-o` when given, else the input's folder ("." for a bare
// name).
std::filesystem::path batch_output_folder(const CliArgs& args, const std::filesystem::path& input);

// Runs the batch's work on one input. Never ends the batch: every failure is the input's.
JobResult<engine::MadeFile> run_file_job(const JobContext& context, const std::filesystem::path& input,
                                              const platform::CancelFlag& cancel, const platform::ProgressFn& progress);

// The external program the work starts (none for in-process work), judged by the first input
// (and for `compress` by the kinds of all inputs).
std::optional<platform::ToolKind> work_program(const BatchWork& work, std::span<const std::filesystem::path> inputs,
                                           std::string_view to, const tools::Converters& converters);

// How many workers run at once, and the processors they may use: the rule the wheel shares.
using platform::available_cores;
using platform::worker_count;

// Runs a file-making command. Gives the exit status, or the error that stopped it before any
// input was touched. Results go to `out`; result lines, the live line, warnings and the summary
// to `err` (the live line only when `err` is the standard error of a terminal).
std::expected<std::uint8_t, CliError> run_batch(const CliArgs& args, std::ostream& out, std::ostream& err);

}  // namespace quintavel::cli
