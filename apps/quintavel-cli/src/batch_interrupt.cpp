#include "batch_interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "quintavel/platform/output.hpp"

#include "exit.hpp"
#include "expand.hpp"
#include "panic_guard.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace emergency {

namespace {

// The result folders of the running jobs, each with the number of jobs writing there.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::size_t> running;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: the signal watcher may use it
    return *instance;
}

std::string folder_key(const fs::path& folder) {
    auto absolute = platform::absolute_path(folder.empty() ? fs::path(".") : folder);
    return (absolute ? *absolute : folder).lexically_normal().native();
}

// True for the hidden temporary names this process makes: ".quintavel-PID-N..." and
// ".quintavel-KIND-PID-N...", with this process's start time when they carry one.
bool own_temporary_name(std::string_view name, pid_t pid, std::optional<std::uint64_t> started) {
    const auto owner = platform::temp_name_owner(name);
    if (!owner || owner->pid != pid) return false;
    return !owner->start_time || !started || *owner->start_time == *started;
}

// The parent process id in /proc/PID/stat; none when it cannot be read.
std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    return static_cast<pid_t>(parent);
}

}  // namespace

void job_started(const fs::path& folder) {
    const std::string key = folder_key(folder);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.running[key];
}

void job_finished(const fs::path& folder) {
    const std::string key = folder_key(folder);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.running.find(key); it != r.running.end() && --it->second == 0) r.running.erase(it);
}

std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return children;
    while (auto entry = next_folder_entry(it)) {
        const std::string name = entry->filename().native();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (parent_of(pid) == self) children.push_back(pid);
    }
    return children;
}

void kill_children() {
    const pid_t self = ::getpid();
    for (pid_t pid : child_processes()) {
        // The descriptor pins the process; checking the parent again after opening it makes sure
        // the id was not handed to another process in between. An unreaped child keeps its id, so
        // its group id is still its own when the group is signalled.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue;
        if (parent_of(pid) == self) {
            if (::getpgid(pid) == pid) (void)::kill(-pid, SIGKILL);
            (void)::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        }
        ::close(fd);
    }
}

void remove_leftovers() {
    const pid_t pid = ::getpid();
    const std::optional<std::uint64_t> started = platform::process_start_time(pid);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [folder, count] : r.running) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        std::vector<fs::path> doomed;
        while (auto entry = next_folder_entry(it))
            if (own_temporary_name(entry->filename().native(), pid, started)) doomed.push_back(*entry);
        platform::remove_paths_quietly(doomed);
    }
}

void clean_up() {
    kill_children();
    remove_leftovers();
}

void forget_all() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.running.clear();
}

}  // namespace emergency

namespace {

constexpr std::string_view STOPPING_NOTICE = "\nstopping... (Ctrl+C again to quit at once)\n";

std::atomic<int> signal_count{0};
int signal_pipe_write = -1;

// The handler itself only counts and wakes the watcher thread; everything else happens there.
// A third signal ends the process even when the watcher is stuck in its clean-up.
extern "C" void on_signal(int) {
    const int saved = errno;
    if (signal_count.fetch_add(1) + 1 >= 3) ::_exit(EXIT_INTERRUPTED);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_pipe_write, &byte, 1);
    errno = saved;
}

struct InterruptState {
    std::mutex mutex;
    std::optional<platform::CancelFlag> flag;  // the interrupt flag of the current (or last) batch
};

InterruptState& interrupt_state() {
    static InterruptState* state = new InterruptState();
    return *state;
}

[[noreturn]] void quit_at_once() {
    emergency::clean_up();
    std::fflush(stdout);
    ::_exit(EXIT_INTERRUPTED);
}

// Every interrupt: the first sets the batch's interrupt flag (running jobs are cancelled, no new
// input is taken) and says so; the next one ends the process with 130.
void on_interrupt() {
    std::optional<platform::CancelFlag> flag;
    {
        InterruptState& state = interrupt_state();
        std::lock_guard lock(state.mutex);
        flag = state.flag;
    }
    if (!flag || flag->is_cancelled()) quit_at_once();
    // Two interrupts that came together (the second already counted): the second is the one that
    // counts, before any job can end in order.
    if (signal_count.load() >= 2) {
        write_stderr(STOPPING_NOTICE);
        quit_at_once();
    }
    flag->cancel();
    write_stderr(STOPPING_NOTICE);
}

}  // namespace

bool install_interrupt_handler() {
    static const bool installed = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        signal_pipe_write = fds[1];
        try {
            // The signal watcher: detached on purpose, it lasts as long as the process (installed
            // once, it serves every later batch) and touches only its pipe and the process-wide
            // interrupt state, which is never freed.
            std::thread([read_fd = fds[0]] {
                run_guarded_thread([read_fd] {
                    for (;;) {
                        char byte = 0;
                        ssize_t n = ::read(read_fd, &byte, 1);
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) return;
                        on_interrupt();
                    }
                });
            }).detach();
        } catch (...) {
            return false;
        }
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        bool all = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) all = ::sigaction(sig, &action, nullptr) == 0 && all;
        return all;
    }();
    return installed;
}

void set_interrupt_flag(const platform::CancelFlag& flag) {
    InterruptState& state = interrupt_state();
    std::lock_guard lock(state.mutex);
    state.flag = flag;
}

}  // namespace quintavel::cli
