#include "quintavel/core/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace quintavel::core {

namespace {

std::error_code errno_code(int err) { return std::error_code(err, std::system_category()); }

// A pipe whose two ends are close-on-exec and numbered above the standard streams, so that
// the child's dup2 of one end never lands on the other.
std::expected<std::pair<UniqueFd, UniqueFd>, std::error_code> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
    UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (UniqueFd& end : ends) {
        if (end.get() > 2) continue;
        int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return std::unexpected(errno_code(errno));
        end.reset(moved);
    }
    return std::pair<UniqueFd, UniqueFd>(std::move(ends[0]), std::move(ends[1]));
}

// Writes all bytes; a reader that has gone ends the writing quietly: SIGPIPE is blocked on this
// thread meanwhile and the one the write raised is taken back, unless one was already pending.
void write_all_quietly(int fd, std::string_view bytes) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    bool broken = false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (broken && !was_pending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// posix_spawn's attribute and file-action objects, destroyed at scope end.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ok = false;
    bool attr_ok = false;

    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }
};

// What the child of a direct start does before it becomes the program; it shares this process's
// memory until then, so it only reads this and writes `error`.
struct DirectStart {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    Stdio modes[3] = {Stdio::Inherit, Stdio::Inherit, Stdio::Inherit};
    int pipe_ends[3] = {-1, -1, -1};
    const char* working_dir = nullptr;
    int error = 0;
};

// Whether the system closes a range of descriptors in one call (Linux 5.9 and later): asked once.
bool can_close_range() {
    static const bool supported = [] {
        // An empty range far above any open descriptor: nothing is closed either way.
        return ::syscall(SYS_close_range, 0x7ffffff0U, 0x7ffffff0U, 0U) == 0;
    }();
    return supported;
}

// The child side of a direct start: runs on its own small stack in this process's memory, with
// every signal blocked, until it replaces itself with the program (or ends with status 127,
// leaving the reason in `error`). Only system calls from here on.
int become_program(void* arg) {
    auto& start = *static_cast<DirectStart*>(arg);
    auto fail = [&](int err) {
        start.error = err;
        ::_exit(127);
    };
    // A group of its own first: from here on no signal sent to this process's group reaches it.
    if (::setpgid(0, 0) != 0) fail(errno);
    // This process's handlers must never run here (the memory is still this process's): every
    // standard signal that has one goes back to its default, and so does SIGPIPE. One already
    // pending (sent before the new group) then takes its default course. Real-time signals are
    // left alone: nothing here handles one, and none is sent to a process that has no id anyone
    // knows yet.
    struct sigaction to_default {};
    to_default.sa_handler = SIG_DFL;
    for (int sig = 1; sig < 32; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        if (sig != SIGPIPE) {
            struct sigaction now {};
            if (::sigaction(sig, nullptr, &now) != 0) continue;
            if ((now.sa_flags & SA_SIGINFO) == 0 && (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)) continue;
        }
        ::sigaction(sig, &to_default, nullptr);
    }
    for (int target = 0; target < 3; ++target) {
        int fd = -1;
        if (start.modes[target] == Stdio::Null) {
            fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
            if (fd < 0) fail(errno);
        } else if (start.modes[target] == Stdio::Piped) {
            fd = start.pipe_ends[target];
        } else {
            continue;
        }
        if (fd == target) continue;
        if (::dup2(fd, target) < 0) fail(errno);
        if (start.modes[target] == Stdio::Null) ::close(fd);
    }
    if (start.working_dir != nullptr && ::chdir(start.working_dir) != 0) fail(errno);
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) fail(errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.path, start.argv, start.envp);
    fail(errno);
    return 127;
}

// Starts the program with clone(CLONE_VM | CLONE_VFORK) on a stack in this frame: no stack to map
// and unmap, and only the standard signals looked at. Gives the pid, or the errno of the failure
// (the child that failed is reaped).
std::expected<pid_t, int> start_directly(DirectStart& start) {
    alignas(64) char stack[32 * 1024];
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::clone(become_program, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return std::unexpected(clone_error);
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(start.error);
    }
    return pid;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::optional<int> ExitStatus::code() const {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return std::nullopt;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(std::exchange(other.own_group_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        finish();
        pid_ = std::exchange(other.pid_, -1);
        own_group_ = std::exchange(other.own_group_, false);
        status_ = std::exchange(other.status_, std::nullopt);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

Child::~Child() { finish(); }

void Child::finish() {
    // Our pipe ends first, so a program blocked on one of them sees it closed.
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0 && !status_) {
        (void)kill();
        (void)wait();
    }
    pid_ = -1;
    status_.reset();
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = ExitStatus{raw};
            return status_;
        }
        if (r == 0) return std::optional<ExitStatus>();
        if (errno == EINTR) continue;
        return std::unexpected(errno_code(errno));
    }
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::peek_exit() {
    if (status_) return status_;
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_code(errno));
        }
        if (info.si_pid == 0) return std::optional<ExitStatus>();
        // The raw status waitpid would give.
        switch (info.si_code) {
            case CLD_EXITED: return ExitStatus{(info.si_status & 0xff) << 8};
            case CLD_KILLED: return ExitStatus{info.si_status & 0x7f};
            case CLD_DUMPED: return ExitStatus{(info.si_status & 0x7f) | 0x80};
            default: return std::optional<ExitStatus>();
        }
    }
}

std::expected<ExitStatus, std::error_code> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &raw, 0);
        if (r == pid_) {
            status_ = ExitStatus{raw};
            return *status_;
        }
        if (r < 0 && errno == EINTR) continue;
        return std::unexpected(errno_code(r < 0 ? errno : ECHILD));
    }
}

std::expected<void, std::error_code> Child::kill() {
    // Once reaped, the id may belong to another process: never signal it then.
    if (status_ || pid_ <= 0) return {};
    // An unreaped program keeps its id, and so its group's, from being reused.
    const pid_t target = own_group_ ? -pid_ : pid_;
    if (::kill(target, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(errno_code(errno));
    return {};
}

void Child::disown() { pid_ = -1; }

std::expected<Child, std::error_code> spawn(const Command& command) {
    const std::string program = command.program.native();
    if (program.empty()) return std::unexpected(errno_code(ENOENT));
    const bool search_path = command.search_path && program.find('/') == std::string::npos;
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // A program given by its path that runs in a group of its own starts directly; anything else
    // (a PATH lookup, a program in this process's group) through posix_spawn.
    if (!search_path && command.own_process_group && can_close_range()) {
        Child child;
        UniqueFd child_ends[3];
        DirectStart start;
        start.path = program.c_str();
        start.argv = argv.data();
        start.envp = environ;
        const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
        for (int target = 0; target < 3; ++target) {
            start.modes[target] = modes[target];
            if (modes[target] != Stdio::Piped) continue;
            auto pipe = make_pipe();
            if (!pipe) return std::unexpected(pipe.error());
            auto& [read_end, write_end] = *pipe;
            UniqueFd& ours = target == 0 ? write_end : read_end;
            UniqueFd& theirs = target == 0 ? read_end : write_end;
            start.pipe_ends[target] = theirs.get();
            child_ends[target] = std::move(theirs);
            (target == 0 ? child.stdin_ : target == 1 ? child.stdout_ : child.stderr_) = std::move(ours);
        }
        if (command.working_dir) start.working_dir = command.working_dir->c_str();
        auto pid = start_directly(start);
        if (!pid) return std::unexpected(errno_code(pid.error()));
        child.pid_ = *pid;
        child.own_group_ = true;
        return child;
    }

    SpawnSetup setup;
    if (int e = posix_spawn_file_actions_init(&setup.actions); e != 0) return std::unexpected(errno_code(e));
    setup.actions_ok = true;
    if (int e = posix_spawnattr_init(&setup.attr); e != 0) return std::unexpected(errno_code(e));
    setup.attr_ok = true;

    Child child;
    // The child's ends of the pipes, closed in this process once the program has started.
    UniqueFd child_ends[3];
    const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
    for (int target = 0; target < 3; ++target) {
        switch (modes[target]) {
            case Stdio::Inherit:
                break;
            case Stdio::Null: {
                int flags = target == 0 ? O_RDONLY : O_WRONLY;
                if (int e = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0); e != 0)
                    return std::unexpected(errno_code(e));
                break;
            }
            case Stdio::Piped: {
                auto pipe = make_pipe();
                if (!pipe) return std::unexpected(pipe.error());
                auto& [read_end, write_end] = *pipe;
                UniqueFd& ours = target == 0 ? write_end : read_end;
                UniqueFd& theirs = target == 0 ? read_end : write_end;
                if (int e = posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), target); e != 0)
                    return std::unexpected(errno_code(e));
                child_ends[target] = std::move(theirs);
                (target == 0 ? child.stdin_ : target == 1 ? child.stdout_ : child.stderr_) = std::move(ours);
                break;
            }
        }
    }
    if (command.working_dir) {
        if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str()); e != 0)
            return std::unexpected(errno_code(e));
    }
    // Nothing but the three standard streams reaches the program, whatever other threads opened
    // without close-on-exec.
    if (int e = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3); e != 0)
        return std::unexpected(errno_code(e));

    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (command.own_process_group) {
        if (int e = posix_spawnattr_setpgroup(&setup.attr, 0); e != 0) return std::unexpected(errno_code(e));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (int e = posix_spawnattr_setflags(&setup.attr, flags); e != 0) return std::unexpected(errno_code(e));

    pid_t pid = -1;
    int e = search_path ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (e != 0) return std::unexpected(errno_code(e));
    child.pid_ = pid;
    child.own_group_ = command.own_process_group;
    return child;
}

void ReaderLatch::arrive() {
    {
        std::lock_guard lock(mutex_);
        --left_;
    }
    done_.notify_all();
}

bool ReaderLatch::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return left_ <= 0; });
}

bool settle_after_exit(Child& child, ReaderLatch& readers) {
    bool done = readers.wait_for(EXIT_PIPE_GRACE);
    if (!done) {
        // Something the program started still holds its pipes: end it with the program's group.
        (void)child.kill();
        done = readers.wait_for(EXIT_PIPE_GRACE);
    }
    (void)child.wait();
    return done;
}

std::string read_to_end(int fd) {
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

std::expected<ProcessOutput, std::error_code> run_to_end(const Command& command, std::string_view input) {
    auto child = spawn(command);
    if (!child) return std::unexpected(child.error());
    UniqueFd in = child->take_stdin();
    UniqueFd out = child->take_stdout();
    UniqueFd err = child->take_stderr();
    ProcessOutput result;
    // Each stream on its own thread, so a program that fills one pipe while we wait on the other
    // never blocks.
    std::thread err_reader;
    if (err) {
        err_reader = std::thread([&result, fd = err.get()] {
            try {
                result.stderr_bytes = read_to_end(fd);
            } catch (...) {
                // Out of memory: what was read is lost, the program's end still counts.
            }
        });
    }
    // The input too, so a program that writes before it has read everything never blocks.
    std::thread writer;
    std::optional<std::error_code> no_writer;
    if (in && !input.empty()) {
        try {
            writer = std::thread([input, fd = std::move(in)]() mutable {
                write_all_quietly(fd.get(), input);
                fd.reset();
            });
        } catch (const std::system_error& e) {
            // Without its input the run means nothing: end the program, collect the readers.
            no_writer = e.code();
            (void)child->kill();
        }
    }
    in.reset();
    try {
        if (out) result.stdout_bytes = read_to_end(out.get());
    } catch (...) {
        out.reset();  // the program then sees a closed pipe instead of blocking on a full one
    }
    if (err_reader.joinable()) err_reader.join();
    if (writer.joinable()) writer.join();
    auto status = child->wait();
    if (no_writer) return std::unexpected(*no_writer);
    if (!status) return std::unexpected(status.error());
    result.status = *status;
    return result;
}

namespace {

constexpr auto BOUNDED_POLL_INTERVAL = std::chrono::milliseconds(10);

// What the threads of one bounded run share; they may outlive the run.
struct BoundedRun {
    explicit BoundedRun(int threads, std::string input) : latch(threads), input(std::move(input)) {}
    ReaderLatch latch;
    const std::string input;
    std::mutex mutex;
    std::string out;
    std::string err;
};

// Reads FD to its end and keeps its first LIMIT bytes.
std::string read_keeping(int fd, std::size_t limit) {
    std::string kept;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (kept.size() < limit) kept.append(buffer, std::min(static_cast<std::size_t>(n), limit - kept.size()));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return kept;
    }
}

}  // namespace

std::expected<ProcessOutput, std::error_code> run_bounded(Command command, const RunLimits& limits,
                                                          std::string_view input) {
    command.own_process_group = true;
    auto child = spawn(command);
    if (!child) return std::unexpected(child.error());
    UniqueFd in = child->take_stdin();
    UniqueFd out = child->take_stdout();
    UniqueFd err = child->take_stderr();
    if (input.empty()) in.reset();
    const int threads = (in ? 1 : 0) + (out ? 1 : 0) + (err ? 1 : 0);
    std::shared_ptr<BoundedRun> run;
    try {
        run = std::make_shared<BoundedRun>(threads, std::string(input));
    } catch (...) {
        return std::unexpected(errno_code(ENOMEM));  // the Child's destructor ends the program
    }

    std::vector<std::thread> started;
    bool all_started = true;
    auto start = [&](UniqueFd fd, std::string BoundedRun::*field) {
        if (!fd) return;
        const std::size_t keep = limits.keep_bytes;
        auto body = [run, fd = std::move(fd), field, keep]() mutable {
            try {
                if (field == nullptr) {
                    write_all_quietly(fd.get(), run->input);
                } else {
                    std::string kept = read_keeping(fd.get(), keep);
                    std::lock_guard lock(run->mutex);
                    (*run).*field = std::move(kept);
                }
            } catch (...) {
                // Out of memory: what was read is lost, the program's end still counts.
            }
            fd.reset();
            run->latch.arrive();
        };
        try {
            started.emplace_back(std::move(body));
        } catch (const std::system_error&) {
            all_started = false;
            run->latch.arrive();
        }
    };
    start(std::move(in), nullptr);
    start(std::move(out), &BoundedRun::out);
    start(std::move(err), &BoundedRun::err);

    std::optional<std::error_code> stopped;
    if (!all_started) stopped = std::make_error_code(std::errc::resource_unavailable_try_again);
    const auto begun = std::chrono::steady_clock::now();
    while (!stopped) {
        auto ended = child->peek_exit();
        if (!ended) stopped = ended.error();
        else if (*ended) break;
        else if (limits.cancel && limits.cancel->is_cancelled())
            stopped = std::make_error_code(std::errc::operation_canceled);
        else if (limits.time_limit && std::chrono::steady_clock::now() - begun >= *limits.time_limit)
            stopped = std::make_error_code(std::errc::timed_out);
        else
            std::this_thread::sleep_for(BOUNDED_POLL_INTERVAL);
    }
    if (stopped) (void)child->kill();
    const bool settled = settle_after_exit(*child, run->latch);
    for (std::thread& thread : started) {
        if (settled) thread.join();
        else thread.detach();
    }
    if (stopped) return std::unexpected(*stopped);
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    ProcessOutput result;
    result.status = *status;
    std::lock_guard lock(run->mutex);
    result.stdout_bytes = std::move(run->out);
    result.stderr_bytes = std::move(run->err);
    return result;
}

}  // namespace quintavel::core
