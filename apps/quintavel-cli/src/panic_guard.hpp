// What happens when an exception reaches a place no exception may leave: the main function of
// the command line and the body of every thread it starts. The panic line goes to the log, the
// emergency clean-up runs (child programs killed, the hidden temporaries of running jobs
// removed), and the user reads one line on standard error.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "quintavel/platform/log.hpp"

namespace quintavel::cli {

// The status of a run that ended in an internal error.
inline constexpr std::uint8_t EXIT_INTERNAL_ERROR = 1;

// Writes the text to standard error with write(2), retrying after EINTR; safe where no stream may
// be used (a signal's watcher, a dying process).
void write_stderr(std::string_view text);

// "internal error: TEXT" for the exception, as valid UTF-8.
std::string internal_error_text(std::exception_ptr error);

// Runs the body of the command line. An exception escaping it is logged as a panic, the
// emergency clean-up runs, and the error is reported as the command's error (kind "internal",
// status 1; as JSON too with `json_requested`).
std::uint8_t run_guarded_main(const std::function<std::uint8_t()>& body, bool json_requested, std::ostream& out,
                              std::ostream& err);

// After the panic line: the emergency clean-up, "quintavel-cli: internal error: TEXT" on standard
// error, and the end of the process with status 1.
[[noreturn]] void end_process_after_panic(std::exception_ptr error) noexcept;

// Runs a thread's body. An exception escaping it is logged as a panic and ends the process
// (end_process_after_panic).
template <class F>
void run_guarded_thread(F&& body) noexcept {
    try {
        platform::guard_thread_entry(std::forward<F>(body));
    } catch (...) {
        end_process_after_panic(std::current_exception());
    }
}

}  // namespace quintavel::cli
