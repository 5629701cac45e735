#include "quintavel/platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <mutex>
#include <condition_variable>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#ifdef QV_THREAD_SANITIZER
#include <sys/mman.h>
#endif

extern char** environ;

namespace quintavel::platform {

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

// What the child of a start does before it becomes the program; it shares this process's memory
// until then, so it only reads this and writes `error`.
struct DirectStart {
    // The paths to try in order: the program itself, or every candidate of a PATH lookup.
    const char* const* paths = nullptr;
    std::size_t path_count = 0;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    Stdio modes[3] = {Stdio::Inherit, Stdio::Inherit, Stdio::Inherit};
    int pipe_ends[3] = {-1, -1, -1};
    const char* working_dir = nullptr;
    bool own_group = false;
    // The process that starts it; the child ends itself when that one is gone (or goes).
    pid_t dies_with = 0;
    // Descriptors to close one by one where the system cannot close a range; 0 where it can.
    int close_below = 0;
    int error = 0;
    // Where the child leaves `error` when it runs on a copy of this memory (else none).
    int* shared_error = nullptr;
};

// Whether the system closes a range of descriptors in one call (Linux 5.9 and later): asked once.
bool can_close_range() {
    static const bool supported = [] {
        // An empty range far above any open descriptor: nothing is closed either way.
        return ::syscall(SYS_close_range, 0x7ffffff0U, 0x7ffffff0U, 0U) == 0;
    }();
    return supported;
}

// Whether a failed execve of one PATH candidate lets the lookup go on to the next one (as the C
// library's own lookup does).
bool try_next_candidate(int err) {
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == ENODEV || err == ETIMEDOUT || err == ESTALE;
}

// The child side of a start: runs on its own small stack in this process's memory, with every
// signal blocked, until it replaces itself with the program (or ends with status 127, leaving the
// reason in `error`). Only system calls from here on.
int become_program(void* arg) {
    auto& start = *static_cast<DirectStart*>(arg);
    auto fail = [&](int err) {
        start.error = err;
        if (start.shared_error != nullptr) *start.shared_error = err;
        ::_exit(127);
    };
    // A group of its own first: from here on no signal sent to this process's group reaches it.
    if (start.own_group && ::setpgid(0, 0) != 0) fail(errno);
    if (start.dies_with != 0) {
        // Killed when the thread that started it ends, which is why only threads that last as long
        // as the process start programs. A parent that died before this line is seen here: the
        // child then belongs to another process already.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        if (::getppid() != start.dies_with) ::_exit(127);
    }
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
    // Nothing but the three standard streams reaches the program, whatever other threads opened
    // without close-on-exec.
    if (start.close_below == 0) {
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) fail(errno);
    } else {
        for (int fd = 3; fd < start.close_below; ++fd) ::close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i < start.path_count; ++i) {
        ::execve(start.paths[i], start.argv, start.envp);
        err = errno;
        if (err == EACCES) denied = true;
        if (!try_next_candidate(err)) break;
    }
    if (try_next_candidate(err) && denied) err = EACCES;
    fail(err);
    return 127;
}

// Starts the program with clone(CLONE_VM | CLONE_VFORK) on a stack in this frame: no stack to map
// and unmap, and only the standard signals looked at. Gives the pid, or the errno of the failure
// (the child that failed is reaped).
std::expected<pid_t, int> start_directly(DirectStart& start) {
    alignas(64) char stack[32 * 1024];
    int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
#ifdef QV_THREAD_SANITIZER
    // ThreadSanitizer treats every clone as a fork and resets its own state in the child, which
    // in shared memory is this process's state: there the child gets a copy of this memory and
    // leaves its error on a page shared with this process.
    void* page = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return std::unexpected(errno);
    start.shared_error = static_cast<int*>(page);
    *start.shared_error = 0;
    flags &= ~CLONE_VM;
#endif
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::clone(become_program, stack + sizeof stack, flags, &start);
    const int clone_error = errno;
#ifdef QV_ADDRESS_SANITIZER
    // The child's instrumented frames marked parts of `stack` as their red zones and never
    // returned to clear them: the buffer is this frame's plain memory again.
    __asan_unpoison_memory_region(stack, sizeof stack);
#endif
#ifdef QV_THREAD_SANITIZER
    start.error = *start.shared_error;
    start.shared_error = nullptr;
    ::munmap(page, sizeof(int));
#endif
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return std::unexpected(clone_error);
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(start.error);
    }
    return pid;
}

// A thread that lasts as long as the process and starts the programs that other threads ask
// for. The system kills a child that dies with its parent when the *thread* that started it ends,
// so a program started straight from a short-lived thread (a batch worker, a probe) would be
// killed with that thread; started from here it is killed only when the process ends.
class Starter {
public:
    // The starter of this process, started on first use; none when no thread can be started.
    static Starter* get() {
        static std::mutex creating;
        static Starter* current = nullptr;
        static pid_t owner = 0;
        std::lock_guard lock(creating);
        // A forked copy of this process has no such thread: it starts one of its own (the old
        // object is left alone, its lock may be held by a thread that does not exist here).
        if (current != nullptr && owner == ::getpid()) return current;
        auto* starter = new (std::nothrow) Starter();
        if (starter == nullptr) return nullptr;
        // The thread takes no signal: a handler of this process never runs on it.
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool started = true;
        try {
            // Detached on purpose: it must last as long as the process (see above), and it touches
            // only its own starter, which is never freed.
            std::thread([starter] { starter->serve(); }).detach();
        } catch (...) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!started) {
            delete starter;
            return nullptr;
        }
        current = starter;
        owner = ::getpid();
        return current;
    }

    std::expected<pid_t, int> start(DirectStart& start) {
        Request request{&start};
        std::unique_lock lock(mutex_);
        queue_.push_back(&request);
        wake_.notify_one();
        done_.wait(lock, [&] { return request.done; });
        return request.result;
    }

private:
    struct Request {
        DirectStart* start;
        std::expected<pid_t, int> result = std::unexpected(EAGAIN);
        bool done = false;
    };

    [[noreturn]] void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Request* request = queue_.front();
            queue_.pop_front();
            lock.unlock();
            const auto result = start_directly(*request->start);
            lock.lock();
            request->result = result;
            request->done = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Request*> queue_;
};

// Starts the program: on this thread when it is the process's main thread (which ends only with
// the process) or when the child need not die with this process, else from the starter thread.
// Without a starter thread the start happens here and the child then dies with this thread.
std::expected<pid_t, int> start_program(DirectStart& start) {
    if (start.dies_with == 0 || ::gettid() == ::getpid()) return start_directly(start);
    Starter* starter = Starter::get();
    if (starter == nullptr) return start_directly(start);
    return starter->start(start);
}

// The candidates of a PATH lookup of NAME, in order: as the C library's lookup forms them (an
// empty entry is the current folder; no PATH: the system's default folders).
std::vector<std::string> path_candidates(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::string_view entries = path != nullptr ? std::string_view(path) : std::string_view("/bin:/usr/bin");
    std::vector<std::string> candidates;
    for (;;) {
        const std::size_t colon = entries.find(':');
        const std::string_view entry = entries.substr(0, colon);
        if (entry.empty()) candidates.push_back(name);
        else candidates.push_back(std::string(entry) + "/" + name);
        if (colon == std::string_view::npos) break;
        entries.remove_prefix(colon + 1);
    }
    return candidates;
}

// The first descriptor number above every one that can be open, for closing them one by one.
int descriptor_limit() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20)
        return 1 << 16;
    return static_cast<int>(limit.rlim_cur);
}

}  // namespace

bool write_all_quietly(int fd, std::string_view bytes) {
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
    return bytes.empty();
}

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

void Child::end_leftovers() {
    // The program has ended but is not reaped: its id still holds its group's, so the signal
    // reaches only what it left running there.
    if (own_group_ && pid_ > 0 && !status_) (void)::kill(-pid_, SIGKILL);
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
    if (own_group_) {
        // Its end first, without reaping it, so that what it left in its group can be ended.
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
            if (errno == EINTR) continue;
            return std::unexpected(errno_code(errno));
        }
        end_leftovers();
    }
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
    std::vector<std::string> candidates;
    if (search_path) candidates = path_candidates(program);
    std::vector<const char*> paths;
    if (search_path) {
        for (const std::string& candidate : candidates) paths.push_back(candidate.c_str());
    } else {
        paths.push_back(program.c_str());
    }

    Child child;
    // The child's ends of the pipes, closed in this process once the program has started.
    UniqueFd child_ends[3];
    DirectStart start;
    start.paths = paths.data();
    start.path_count = paths.size();
    start.argv = argv.data();
    start.envp = environ;
    start.own_group = command.own_process_group;
    if (command.dies_with_parent) start.dies_with = ::getpid();
    if (!can_close_range()) start.close_below = descriptor_limit();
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
    auto pid = start_program(start);
    if (!pid) return std::unexpected(errno_code(pid.error()));
    child.pid_ = *pid;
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
        // Something the program left behind, out of reach of the kill, still holds a pipe open:
        // waiting would last as long as it does. The reader owns its end of the pipe and the
        // shared run state, and ends when the pipe closes.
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

Command tool_command(const std::filesystem::path& program, std::vector<std::string> args) {
    Command command;
    command.program = program;
    command.args = std::move(args);
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Piped;
    command.stderr_mode = Stdio::Piped;
    command.own_process_group = true;
    return command;
}

std::optional<std::filesystem::path> current_exe_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace quintavel::platform
