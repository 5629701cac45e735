// Reading a `--params` file: what can be read, what is refused and how, and whole runs of the
// program with files that cannot be read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.hpp"
#include "params_file.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

TEST(ParamsFile, ReadsFilesAndPipesAndRefusesTheRest) {
    TempDir dir;
    quintavel::testing::write_file(dir / "p.json", "{\"edit\":\"pdf_split\"}");
    quintavel::testing::write_file(dir / "empty.json", "");
    fs::create_directory(dir / "folder");
    {
        // Sparse: larger than the limit without taking the room.
        const int fd = ::open((dir / "huge.json").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(PARAMS_FILE_LIMIT) + 1), 0);
        ::close(fd);
    }
    struct Case {
        std::string path;
        std::expected<std::string, std::string> expected;
    };
    const std::vector<Case> cases{
        {(dir / "p.json").string(), "{\"edit\":\"pdf_split\"}"},
        {(dir / "empty.json").string(), ""},
        {(dir / "missing.json").string(), std::unexpected("No such file or directory")},
        {(dir / "folder").string(), std::unexpected("Is a directory")},
        {"/proc/self/mem", std::unexpected("Input/output error")},
        {"/dev/zero", std::unexpected("not a regular file")},
        {(dir / "huge.json").string(), std::unexpected("larger than 16 MB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_params_file(c.path), c.expected);
    }
}

TEST(ParamsFile, APipeIsReadToItsEndAndEndlessInputIsCut) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([fd = fds[1]] {
        const std::string text = "{\"a\":1}";
        for (char c : text) (void)::write(fd, &c, 1);
        ::close(fd);
    });
    EXPECT_EQ(read_params_file("/dev/fd/" + std::to_string(fds[0])), "{\"a\":1}");
    writer.join();
    ::close(fds[0]);

    // Like /proc/self/mem or /dev/urandom behind a pipe: more than the limit never arrives whole.
    ASSERT_EQ(::pipe(fds), 0);
    std::thread flood([fd = fds[1]] {
        // The reader closing its end gives EPIPE here, not the signal.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const std::string block(65536, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
    });
    EXPECT_EQ(read_params_file("/dev/fd/" + std::to_string(fds[0])), std::unexpected(std::string("larger than 16 MB")));
    ::close(fds[0]);
    flood.join();
    ::close(fds[1]);
}

#ifdef QUINTAVEL_CLI_BINARY
// Once an unreadable file ended the program with an uncaught exception (status 134, no JSON,
// the busy lock left behind).
TEST(ParamsFileRun, UnreadableFilesAreUsageErrorsWithTheFileFirst) {
    TempDir dir;
    quintavel::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    quintavel::testing::ScopedEnv home("HOME", (dir / "home").string());
    fs::create_directory(dir / "params");
    const std::string folder = (dir / "params").string();
    struct Case {
        std::string params;
        std::string message;
    };
    const std::vector<Case> cases{
        {folder, folder + ": Is a directory"},
        {"/proc/self/mem", "/proc/self/mem: Input/output error"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {(dir / "nope.json").string(), (dir / "nope.json").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(test::run_binary({"merge", "a.pdf", "b.pdf", "--params", c.params}), test::usage_outcome(c.message));
        const test::Outcome json = test::run_binary({"pdf", "split", "a.pdf", "--params", c.params, "--json"});
        EXPECT_EQ(json.status, 2);
        EXPECT_EQ(nlohmann::json::parse(json.out),
                  (nlohmann::json{{"error", {{"code", 2}, {"kind", "usage"}, {"message", c.message}}}}));
    }
    // No busy marker is left behind.
    EXPECT_TRUE(quintavel::testing::names_in(dir / "run" / "Quintavel").empty());
}
#endif

}  // namespace
}  // namespace quintavel::cli
