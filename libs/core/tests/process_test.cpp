// The process layer's input feeding and its choice between a PATH lookup and a file run as is.
#include "quintavel/core/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::core;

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

}  // namespace
