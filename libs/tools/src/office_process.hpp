// One run of an office program (LibreOffice or the office worker) with both output streams read
// to their end on threads of their own, keeping the last bytes of each; polled until it ends, the
// cancel flag is set or its time is up.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "quintavel/platform/process.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::tools::detail {

struct TailRun {
    platform::ExitStatus status;
    std::string stdout_tail;  // the last 2048 bytes, as text (invalid UTF-8 replaced)
    std::string stderr_tail;
};

struct TailRunStop {
    enum class Kind { StartFailed, Cancelled, TimedOut, PollFailed };
    Kind kind = Kind::StartFailed;
    std::error_code code;  // StartFailed, PollFailed
};

// Starts the command (its streams as tool_command sets them: no input, both outputs piped, a
// process group of its own) and polls it every `poll`. A set flag or a reached `time_limit` kills
// the whole group and reaps it before returning.
std::expected<TailRun, TailRunStop> run_with_tails(const platform::Command& command, std::chrono::milliseconds poll,
                                                   const platform::CancelFlag& cancel,
                                                   std::optional<std::chrono::milliseconds> time_limit);

}  // namespace quintavel::tools::detail
