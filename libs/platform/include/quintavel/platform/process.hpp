// Starting external programs: an argument vector (never a shell), each standard stream either
// connected to the null device, piped or inherited, every other descriptor closed in the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quintavel/platform/progress.hpp"

namespace quintavel::platform {

// An owned file descriptor, closed when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// How one standard stream of a started program is connected.
enum class Stdio : std::uint8_t {
    Inherit,  // the caller's own stream
    Null,     // the null device
    Piped,    // a pipe whose other end the caller reads or writes
};

// A program to start: its path (a name without a slash is looked up in PATH unless
// `search_path` is off), its arguments (without the program itself) and its three standard
// streams. The environment and the current folder are inherited. Signal dispositions are reset
// to the defaults for SIGPIPE and the signal mask is emptied in the child.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    // Off: the program is the file at that path as it stands, so a bare name is a file in the
    // current folder (as a tool search that found it through an empty PATH entry returns it).
    bool search_path = true;
    // The child's current folder; none: the caller's.
    std::optional<std::filesystem::path> working_dir;
    // On: the program starts a process group of its own (its id is the program's), and `kill`
    // ends the whole group, so nothing the program started outlives a cancel; once the program
    // has ended, whatever is left in its group is killed before it is reaped (`wait`).
    bool own_process_group = false;
    // On: the program is killed (SIGKILL) when this process ends, however it ends. Off only for
    // programs meant to outlive it (an app it opens for the user, a relaunch).
    bool dies_with_parent = true;
};

// How a program ended (the raw status of waitpid).
struct ExitStatus {
    int raw = 0;

    // A normal exit with code 0.
    bool success() const;
    // The exit code of a normal exit; none when a signal ended the program.
    std::optional<int> code() const;
    // The signal that ended the program; none for a normal exit.
    std::optional<int> signal() const;
};

// A started program. Dropping a Child that has not been waited for kills it (SIGKILL) and
// reaps it, unless `disown` was called.
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t id() const { return pid_; }

    // The caller's ends of the pipes (invalid when that stream was not piped or was taken).
    UniqueFd take_stdin() { return std::move(stdin_); }
    UniqueFd take_stdout() { return std::move(stdout_); }
    UniqueFd take_stderr() { return std::move(stderr_); }

    // Whether the program has ended, without blocking and without reaping it: until `wait`, its id (and its group's) stays reserved, so `kill` still reaches whatever it left
    // running in its group.
    std::expected<std::optional<ExitStatus>, std::error_code> peek_exit();
    // Waits for the program to end and reaps it; with a group of its own, what the program left
    // running there is killed first.
    std::expected<ExitStatus, std::error_code> wait();
    // Sends SIGKILL, to the whole process group when the program has one of its own, unless the
    // program was already reaped (an ended, unreaped one is harmless).
    std::expected<void, std::error_code> kill();
    // Lets the program run on by itself: this Child no longer kills or waits for it.
    void disown();

private:
    friend std::expected<Child, std::error_code> spawn(const Command& command);
    void finish();
    // SIGKILL to what is left of the program's own group once the program has ended.
    void end_leftovers();

    pid_t pid_ = -1;
    bool own_group_ = false;
    std::optional<ExitStatus> status_;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// Starts the program. A program that cannot be found or executed is an error here (ENOENT,
// EACCES ...), never a child that fails later. A program that dies with this process is started
// from a thread that lasts as long as the process (this one when it is the main thread), so the
// end of the calling thread never ends it.
std::expected<Child, std::error_code> spawn(const Command& command);

// Reads the descriptor to its end (EINTR retried; any other read error ends the reading) and
// returns all bytes read.
std::string read_to_end(int fd);

// Writes all bytes to a pipe whose reader may have gone: SIGPIPE is blocked on this thread
// meanwhile and the one the write raised is taken back, unless one was already pending. False
// when not every byte was written.
bool write_all_quietly(int fd, std::string_view bytes);

// How long the output readers of a program that has ended are waited for: a program's pipes
// close when it ends, unless something it started in the background still holds them.
inline constexpr std::chrono::milliseconds EXIT_PIPE_GRACE{1000};

// Counts the reader threads of one run as they finish, so the run can wait for them with a
// limit instead of joining threads that might never end.
class ReaderLatch {
public:
    explicit ReaderLatch(int readers) : left_(readers) {}
    void arrive();
    // True when every reader has arrived within the limit.
    bool wait_for(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int left_;
};

// After the program has ended (seen with peek_exit, not yet reaped): waits up to EXIT_PIPE_GRACE
// for its readers; when something the program started still holds the pipes, ends the program's
// group and waits once more; then reaps the program. True when every reader has finished (they
// may be joined); false when they must be left to end by themselves.
bool settle_after_exit(Child& child, ReaderLatch& readers);

// The whole output of a finished program.
struct ProcessOutput {
    ExitStatus status;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Starts the program, reads each of its piped output streams to the end on its own thread and
// waits for it; a stream that is not piped gives the empty text. A piped standard input gets
// `input`, written on its own thread, and is then closed (at once when `input` is empty); a
// program that ends without reading it all only ends the writing (no SIGPIPE reaches this
// process).
std::expected<ProcessOutput, std::error_code> run_to_end(const Command& command, std::string_view input = {});

// Bounds of run_bounded.
struct RunLimits {
    // Bytes kept of each output stream (the first ones); the rest is read and dropped.
    std::size_t keep_bytes = 64 * 1024;
    // Longer runs are ended (the whole process group) and fail with "timed out".
    std::optional<std::chrono::milliseconds> time_limit;
    // A set flag ends the run (the whole process group): "operation cancelled".
    std::optional<CancelFlag> cancel;
};

// run_to_end for programs that must never hold the caller: the program runs in a process group of
// its own, only the first `keep_bytes` of each output stream are kept, the time limit and the
// cancel flag end it (std::errc::timed_out, std::errc::operation_canceled), and once it has ended
// its pipes are waited for only for a short grace (what it left running is ended).
std::expected<ProcessOutput, std::error_code> run_bounded(Command command, const RunLimits& limits,
                                                          std::string_view input = {});

// The command to start: standard input the null device, standard output and standard error
// piped, a process group of its own (a cancel ends everything the program started); the
// environment and the current folder inherited.
Command tool_command(const std::filesystem::path& program, std::vector<std::string> args);

// The running executable's path as the system reports it; none when it cannot be had.
std::optional<std::filesystem::path> current_exe_path();

}  // namespace quintavel::platform
