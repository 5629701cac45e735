// The process layer's input feeding and its choice between a PATH lookup and a file run as is.
#include "quintavel/platform/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::platform;

namespace {

// Restores the current folder when dropped.
struct CurrentFolder {
    explicit CurrentFolder(const fs::path& folder) : old(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(old); }
    fs::path old;
};

// Restores the SIGPIPE action when dropped, after setting the default one (which ends the
// process on a broken pipe).
struct DefaultSigpipe {
    DefaultSigpipe() {
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dflt, &old);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &old, nullptr); }
    struct sigaction old {};
};

TEST(RunToEnd, FeedsTheInputAndClosesIt) {
    // More than a pipe holds, with the output read at the same time.
    const std::string input(300'000, 'x');
    Command count{"/bin/sh", {"-c", "wc -c; printf done >&2"}, Stdio::Piped, Stdio::Piped, Stdio::Piped};
    auto ran = run_to_end(count, input);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(std::stoul(ran->stdout_bytes), input.size());
    EXPECT_EQ(ran->stderr_bytes, "done");
    EXPECT_TRUE(ran->status.success());

    // No input: the program sees the end at once.
    auto empty = run_to_end(count);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(std::stoul(empty->stdout_bytes), 0u);

    // Input for a program whose standard input is not piped is not written anywhere.
    Command null_in{"/bin/sh", {"-c", "wc -c"}, Stdio::Null, Stdio::Piped, Stdio::Null};
    auto ignored = run_to_end(null_in, input);
    ASSERT_TRUE(ignored.has_value());
    EXPECT_EQ(std::stoul(ignored->stdout_bytes), 0u);
}

TEST(RunToEnd, AProgramThatDoesNotReadItsInputEndsOnlyTheWriting) {
    DefaultSigpipe sigpipe;
    const std::string input(1'000'000, 'x');
    for (Stdio out : {Stdio::Null, Stdio::Piped}) {
        auto ran = run_to_end(Command{"/bin/sh", {"-c", "exit 7"}, Stdio::Piped, out, Stdio::Null}, input);
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->status.code(), 7);
    }
    // Still here: the broken pipe did not end this process.
}

TEST(Spawn, ABareNameIsLookedUpInPathUnlessRunAsIs) {
    TempDir dir;
    stand_in(dir / "bin/prog", "printf path\n");
    stand_in(dir / "here/prog", "printf here\n");
    ScopedEnv path("PATH", (dir / "bin").string());
    CurrentFolder cwd(dir / "here");

    Command command{"prog", {}, Stdio::Null, Stdio::Piped, Stdio::Null};
    auto looked_up = run_to_end(command);
    ASSERT_TRUE(looked_up.has_value());
    EXPECT_EQ(looked_up->stdout_bytes, "path");

    command.search_path = false;
    auto as_is = run_to_end(command);
    ASSERT_TRUE(as_is.has_value());
    EXPECT_EQ(as_is->stdout_bytes, "here");

    // A path with a slash is never looked up, whatever the setting.
    for (bool search : {true, false}) {
        Command relative{"../bin/prog", {}, Stdio::Null, Stdio::Piped, Stdio::Null, search};
        auto ran = run_to_end(relative);
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->stdout_bytes, "path");
    }

    command.program = "missing";
    auto missing = spawn(command);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory) << missing.error().message();
}

TEST(Spawn, AProgramInAGroupOfItsOwnStartsClean) {
    // This process as the command-line program has it, and worse: SIGPIPE and SIGUSR2 ignored, a
    // handler for SIGTERM, SIGUSR1 blocked, a descriptor open without close-on-exec.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handle {};
    handle.sa_handler = [](int) {};
    struct sigaction old_pipe {};
    struct sigaction old_usr2 {};
    struct sigaction old_term {};
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGUSR2, &ignore, &old_usr2);
    sigaction(SIGTERM, &handle, &old_term);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    TempDir dir;
    Command command{"/bin/sh",
                    {"-c", "pwd; cut -d' ' -f5 /proc/$$/stat; echo $$; test -e /proc/$$/fd/" + std::to_string(leaked) +
                               " && echo leaked; exec grep -E '^Sig(Blk|Ign)' /proc/self/status"},
                    Stdio::Null,
                    Stdio::Piped,
                    Stdio::Null};
    command.own_process_group = true;
    command.working_dir = dir.path();
    auto ran = run_to_end(command);

    ::close(leaked);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGUSR2, &old_usr2, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);

    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    std::istringstream lines(ran->stdout_bytes);
    std::string folder, group, pid, blocked, ignored;
    std::getline(lines, folder);
    std::getline(lines, group);
    std::getline(lines, pid);
    std::getline(lines, blocked);
    std::getline(lines, ignored);
    EXPECT_EQ(fs::path(folder), fs::canonical(dir.path()));
    EXPECT_EQ(group, pid) << "a process group of its own";
    ASSERT_TRUE(blocked.starts_with("SigBlk:")) << ran->stdout_bytes;  // nothing leaked before it
    ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ran->stdout_bytes;
    EXPECT_EQ(std::stoull(blocked.substr(7), nullptr, 16), 0u) << "no signal blocked";
    const unsigned long long ignored_set = std::stoull(ignored.substr(7), nullptr, 16);
    EXPECT_EQ(ignored_set & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE back to its default";
    EXPECT_NE(ignored_set & (1ULL << (SIGUSR2 - 1)), 0u) << "an ignored signal stays ignored";

    // A program that cannot be started is an error of the start.
    command.program = dir / "missing";
    auto missing = spawn(command);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory) << missing.error().message();
    command.program = "/bin/sh";
    command.working_dir = dir / "no such folder";
    auto no_folder = spawn(command);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_TRUE(no_folder.error() == std::errc::no_such_file_or_directory) << no_folder.error().message();
}

// Whether a process of that id runs: it exists and has not ended (a zombie has).
bool runs(pid_t pid) {
    const std::string text = quintavel::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (runs(pid) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !runs(pid);
}

TEST(Spawn, ProgramsDieWithThisProcessButNotWithTheThreadThatStartedThem) {
    // A process of its own starts two programs, on its main thread or on a thread that ends at
    // once: a short one, which must be allowed to finish after that thread has ended, and a long
    // one, which must end when that process is killed.
    for (const bool from_thread : {false, true}) {
        SCOPED_TRACE(from_thread ? "started on a thread that has ended" : "started on the main thread");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t middle = ::fork();
        ASSERT_GE(middle, 0);
        if (middle == 0) {
            ::close(report[0]);
            std::optional<Child> quick;
            std::optional<Child> slow;
            auto start_both = [&] {
                auto a = spawn(Command{"/bin/sh", {"-c", "sleep 0.5; exit 3"}, Stdio::Null, Stdio::Null, Stdio::Null});
                auto b = spawn(Command{"/bin/sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null});
                if (a) quick = std::move(*a);
                if (b) slow = std::move(*b);
            };
            if (from_thread) std::thread(start_both).join();
            else start_both();
            int facts[2] = {-1, -1};
            if (quick) {
                auto status = quick->wait();
                if (status) facts[0] = status->code().value_or(-1);
            }
            if (slow) {
                facts[1] = slow->id();
                slow->disown();
            }
            [[maybe_unused]] ssize_t n = ::write(report[1], facts, sizeof facts);
            for (;;) ::pause();
        }
        ::close(report[1]);
        int facts[2] = {-1, -1};
        const ssize_t got = ::read(report[0], facts, sizeof facts);
        ::close(report[0]);
        ::kill(middle, SIGKILL);
        ::waitpid(middle, nullptr, 0);
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof facts));
        EXPECT_EQ(facts[0], 3) << "the program ended as it meant to";
        ASSERT_GT(facts[1], 0);
        EXPECT_TRUE(ends_within(facts[1], std::chrono::seconds(10))) << "still running after its parent was killed";
        if (runs(facts[1])) ::kill(facts[1], SIGKILL);
    }
}

TEST(Spawn, AProgramCanBeLeftToOutliveThisProcess) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        ::close(report[0]);
        Command command{"/bin/sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null};
        command.dies_with_parent = false;
        pid_t pid = -1;
        if (auto child = spawn(command)) {
            pid = child->id();
            child->disown();
        }
        [[maybe_unused]] ssize_t n = ::write(report[1], &pid, sizeof pid);
        for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t pid = -1;
    const ssize_t got = ::read(report[0], &pid, sizeof pid);
    ::close(report[0]);
    ::kill(middle, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof pid));
    ASSERT_GT(pid, 0);
    // Its parent is gone for good (a kill on its end would have landed by now); the program is
    // still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(runs(pid));
    ::kill(pid, SIGKILL);
}

}  // namespace
