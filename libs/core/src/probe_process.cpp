/*
 * Runs another program to its end through posix_spawn, optionally feeding its standard input and
 * gathering its standard output in memory. run_probe makes the pipes, sets up the child's
 * descriptors and signal state, spawns it, drops the child's pipe ends here, moves the data and
 * then reaps the child. That order matters because a pipe reports its end only once every copy of
 * its write end is closed. Failures show in the flags of the returned ProbeRun, which exited_ok
 * combines.
 */
#include "probe_process.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quintavel::core::detail {

namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice; reset can be repeated.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    // Close-on-exec keeps these numbers out of the program, which gets only the dup2 copies.
    // Otherwise it would hold the write end of its own input and never see that input end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

// Writes all bytes; a closed reader ends the write quietly (no SIGPIPE reaches the process).
void write_all_quietly(int fd, std::string_view bytes) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not ours to consume, so it is remembered
    // here.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    bool broken = false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        // A write may take only part: 65536 of 100000 bytes leaves 34464 for the next turn.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (broken && !was_pending) {
        timespec zero{0, 0};
        // The zero timeout takes the signal without waiting. This must come before the old mask
        // returns, or the signal would be delivered then.
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// A read error ends the loop as end of file does, keeping what was already appended.
void read_all(int fd, std::string& out) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) return;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool ProbeRun::exited_ok() const {
    // The flags come first because the default wait_status of 0 would otherwise read as a
    // successful exit.
    return started && waited && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

ProbeRun run_probe(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const ProbeOptions& options) {
    ProbeRun run;
    Fd in_read, in_write, out_read, out_write;
    if (options.input && !make_pipe(in_read, in_write)) return run;
    if (options.collect_output && !make_pipe(out_read, out_write)) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) posix_spawn_file_actions_adddup2(&actions, in_read.fd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.collect_output) posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child starts with no blocked signals and the default SIGPIPE action, whatever this
    // process uses.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &pipe_set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program_text.data());
    std::vector<std::string> arg_copies(args);
    for (std::string& a : arg_copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return run;
    run.started = true;

    // With this copy open, writing to a child that has gone would block on a full pipe instead of
    // failing with EPIPE.
    in_read.reset();
    // With this copy open, read_all would never see the end of the output.
    out_write.reset();

    {
        std::jthread writer;
        if (options.input) {
            std::string_view bytes = *options.input;
            int fd = in_write.fd;
            if (options.collect_output) {
                // Writing on a second thread avoids a deadlock when the child fills its output
                // pipe before reading all its input. The jthread joins at the end of this block,
                // before waitpid.
                writer = std::jthread([fd, bytes, &in_write] {
                    write_all_quietly(fd, bytes);
                    in_write.reset();
                });
            } else {
                write_all_quietly(fd, bytes);
                in_write.reset();
            }
        }
        if (options.collect_output) {
            read_all(out_read.fd, run.output);
            out_read.reset();
        }
    }

    int status = 0;
    for (;;) {
        pid_t got = ::waitpid(pid, &status, 0);
        if (got == pid) {
            run.waited = true;
            run.wait_status = status;
            break;
        }
        if (got < 0 && errno == EINTR) continue;
        // Any other failure leaves waited false, so exited_ok reports false.
        break;
    }
    return run;
}

}  // namespace quintavel::core::detail
