/*
 * Appends time-stamped lines to a log file and recognises recent trouble among such lines.
 * Problems, panics and timings each build their own text and pass it to log_line, which opens and
 * closes the file for every line. The terminate hook sends uncaught exceptions down the same path.
 * The bracketed stamp and the words "problem: " and "panic: " are written here and parsed in
 * is_recent_problem_line, so both sides have to change together.
 */
#include "quintavel/platform/log.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <typeinfo>

#include "quintavel/platform/folders.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

// A short write leaves the rest for the next turn. An error other than EINTR drops what remains,
// and the caller is not told.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::terminate_handler previous_terminate = nullptr;
std::once_flag hook_once;

[[noreturn]] void panic_terminate() {
    std::string message = "terminate called";
    // The pointer is null when terminate was reached without an active exception; the general text
    // then stays.
    if (auto e = std::current_exception()) message = describe_exception(e);
    log_panic(panic_report("<unknown>", 0, 0, message));
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

}  // namespace

std::string log_stamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto since = now.time_since_epoch();
    std::uint64_t secs = 0;
    std::uint64_t millis = 0;
    // A clock before the epoch gives zero, since a negative count would turn into a huge unsigned
    // number.
    if (since.count() > 0) {
        auto ns = duration_cast<nanoseconds>(since).count();
        secs = static_cast<std::uint64_t>(ns / 1'000'000'000);
        millis = static_cast<std::uint64_t>((ns % 1'000'000'000) / 1'000'000);
    }
    char ms[4];
    // The padding keeps the fraction true: 45 ms becomes ".045", where ".45" would read as 450 ms.
    std::snprintf(ms, sizeof ms, "%03u", static_cast<unsigned>(millis));
    return "[" + std::to_string(secs) + "." + ms + "] ";
}

void log_line(std::string_view message) {
    auto path = log_path();
    if (!path) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    struct stat st{};
    // The size is checked before the append, so the last line may pass the limit; the next call
    // then deletes the whole log and starts anew.
    if (::stat(path->c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > LOG_SIZE_LIMIT) {
        ::unlink(path->c_str());
    }
    std::string line = log_stamp(std::chrono::system_clock::now());
    line.append(message);
    line.push_back('\n');
    // O_APPEND puts each write at the current end, and the line is complete beforehand, so lines
    // of several writers normally stay whole.
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    write_all(fd, line);
    ::close(fd);
}

void log_problem(std::string_view text) {
    std::string line = "problem: ";
    line.append(text);
    log_line(line);
}

std::string panic_report(std::string_view file, std::uint_least32_t line, std::uint_least32_t column,
                         std::string_view message) {
    std::string report = "panicked at ";
    report.append(file);
    report += ":" + std::to_string(line) + ":" + std::to_string(column) + ":\n";
    report.append(message);
    return report;
}

void log_panic(std::string_view report) {
    std::string line = "panic: ";
    // The report has a line break after its position; as a blank it keeps the panic on one line:
    // "panic: panicked at a.cpp:3:7: boom".
    for (char c : report) line.push_back(c == '\n' ? ' ' : c);
    log_line(line);
}

void log_panic_at(std::string_view message, std::source_location where) {
    log_panic(panic_report(where.file_name(), where.line(), where.column(), message));
}

void install_log_panic_hook() {
    // A second installation would store panic_terminate as its own predecessor, and it would then
    // call itself endlessly.
    std::call_once(hook_once, [] { previous_terminate = std::set_terminate(panic_terminate); });
}

std::string describe_exception(std::exception_ptr e) {
    if (!e) return "unknown error";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

bool is_recent_problem_line(std::string_view line, std::uint64_t since) {
    if (line.empty() || line.front() != '[') return false;
    std::string_view rest = line.substr(1);
    auto close = rest.find("] ");
    if (close == std::string_view::npos) return false;
    std::string_view stamp = rest.substr(0, close);
    // Whole seconds are compared, so "[1700000000.045] problem: x" counts as recent for a since of
    // 1700000000.
    if (auto dot = stamp.find('.'); dot != std::string_view::npos) stamp = stamp.substr(0, dot);
    if (!stamp.empty() && stamp.front() == '+') stamp.remove_prefix(1);
    if (stamp.empty()) return false;
    std::uint64_t value = 0;
    auto [end, err] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), value);
    if (err != std::errc() || end != stamp.data() + stamp.size()) return false;
    if (value < since) return false;
    std::string_view message = rest.substr(close + 2);
    return message.starts_with("problem: ") || message.starts_with("panic: ");
}

std::chrono::steady_clock::time_point process_start() {
    // Time counts from the first call, not from the launch of the process.
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

void log_timing(std::string_view label) {
    auto elapsed = std::chrono::steady_clock::now() - process_start();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // On the first call the start may be taken after now() was read, which makes the difference
    // negative.
    if (ms < 0) ms = 0;
    std::string text = "+" + std::to_string(ms) + " ms: ";
    text.append(label);
    log_line(text);
    if (std::getenv("QUINTAVEL_TIMING") != nullptr) {
        text.push_back('\n');
        write_all(STDERR_FILENO, text);
    }
}

}  // namespace quintavel::platform
