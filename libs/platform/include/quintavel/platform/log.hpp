// The shared append-only log `quintavel.log`. Nothing here ever fails visibly: a line that
// cannot be written is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace quintavel::platform {

// Largest log kept; a log past this size is deleted before the next line is written.
inline constexpr std::uintmax_t LOG_SIZE_LIMIT = 262'144;

// Appends "[SECONDS.MMM] MESSAGE\n" to the log.
void log_line(std::string_view message);
// log_line("problem: " + text)
void log_problem(std::string_view text);

// "[SECONDS.MMM] " for the given wall-clock time (a time before 1970 gives "[0.000] ").
std::string log_stamp(std::chrono::system_clock::time_point now);

// The report of a fatal internal error: "panicked at FILE:LINE:COLUMN:" + "\n" + message.
std::string panic_report(std::string_view file, std::uint_least32_t line, std::uint_least32_t column,
                         std::string_view message);
// Logs "panic: " + the report with every line feed replaced by a blank.
void log_panic(std::string_view report);
// Logs a fatal internal error raised at `where`.
void log_panic_at(std::string_view message, std::source_location where = std::source_location::current());
// Installs the process-wide terminate handler that logs "panic: ..." and then runs the handler
// that was installed before it. Safe to call more than once.
void install_log_panic_hook();
// Runs a thread's body; an exception escaping it is logged as a panic and then rethrown.
template <class F>
decltype(auto) guard_thread_entry(F&& body);
// Text of an exception for a panic report.
std::string describe_exception(std::exception_ptr e);

// True when `line` is a problem or panic line stamped at or after `since` (unix seconds).
bool is_recent_problem_line(std::string_view line, std::uint64_t since);

// The monotonic instant this process started (recorded on the first call).
std::chrono::steady_clock::time_point process_start();
// Logs "+N ms: LABEL" (milliseconds since process_start); with QUINTAVEL_TIMING set, also to stderr.
void log_timing(std::string_view label);

template <class F>
decltype(auto) guard_thread_entry(F&& body) {
    try {
        return body();
    } catch (...) {
        log_panic_at(describe_exception(std::current_exception()));
        throw;
    }
}

}  // namespace quintavel::platform
