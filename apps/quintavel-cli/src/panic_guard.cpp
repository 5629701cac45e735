/*
 * Turns an exception that got out of the command line or a thread into a clean-up, one line on
 * standard error and exit status 1. The main path logs the panic itself and can still return a
 * status through its caller's streams, while the thread path expects the panic to be logged
 * already and ends the process.
 */
#include "panic_guard.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "batch_interrupt.hpp"
#include "exit.hpp"
#include "text.hpp"

namespace quintavel::cli {

void write_stderr(std::string_view text) {
    // write(2) may take only part of the text, so the written part is dropped and the rest is
    // tried again.
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string internal_error_text(std::exception_ptr error) {
    std::string text = "internal error: " + utf8_lossy(platform::describe_exception(error));
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::uint8_t run_guarded_main(const std::function<std::uint8_t()>& body, bool json_requested, std::ostream& out,
                              std::ostream& err) {
    try {
        return body();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::log_panic_at(platform::describe_exception(error));
        emergency::clean_up();
        const CliError reported{internal_error_text(error), nullptr, "internal", EXIT_INTERNAL_ERROR};
        // Reporting can throw too, for example when memory runs out, so the fallback bypasses the
        // streams.
        try {
            return report_cli_error(reported, json_requested, out, err);
        } catch (...) {
            write_stderr("quintavel-cli: " + reported.message + "\n");
            return EXIT_INTERNAL_ERROR;
        }
    }
}

void end_process_after_panic(std::exception_ptr error) noexcept {
    try {
        emergency::clean_up();
        write_stderr("quintavel-cli: " + internal_error_text(error) + "\n");
    } catch (...) {
        write_stderr("quintavel-cli: internal error\n");
    }
    // _exit does not flush stdio buffers, so what was already printed to stdout would be lost
    // without this.
    std::fflush(stdout);
    ::_exit(EXIT_INTERNAL_ERROR);
}

}  // namespace quintavel::cli
