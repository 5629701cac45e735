#include "quintavel/desktop/selection.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/platform/locks.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::name_set;
using testing::read_file;
using testing::write_file;

using Paths = std::vector<fs::path>;

// A clock that only moves when the collector sleeps.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;

    SelectionClock clock() {
        SelectionClock c;
        c.now = [this] { return now; };
        c.sleep = [this](std::chrono::milliseconds d) {
            now += d;
            ++sleeps;
        };
        return c;
    }
};

class SelectionTest : public ::testing::Test {
protected:
    testing::OwnHome home;  // its own runtime folder, so the lock is this test's
    fs::path logs = home.dir / "logs";
    fs::path pool = logs / "selection.txt";
    FakeClock fake;

    SelectionOutcome collect(const Paths& files) { return collect_selection_paths(files, logs, fake.clock()); }
};

TEST_F(SelectionTest, AloneShowsItsOwnFilesAndLeavesNothingBehind) {
    const auto outcome = collect({"/pics/a.png"});
    EXPECT_TRUE(outcome.show);
    EXPECT_EQ(outcome.paths, (Paths{"/pics/a.png"}));
    EXPECT_TRUE(fs::is_empty(logs));
    // It waited for the quiet time: 350 ms in 50 ms steps.
    EXPECT_EQ(fake.sleeps, 7);
}

TEST_F(SelectionTest, CollectedLinesAreReadOnceInOrder) {
    fs::create_directories(logs);
    write_file(pool, "/b.png\r\n\n/a.png\n/b.png\n\r\n/c.png\r\n");
    const auto outcome = collect({"/a.png", "/d.png"});
    EXPECT_TRUE(outcome.show);
    EXPECT_EQ(outcome.paths, (Paths{"/b.png", "/a.png", "/c.png", "/d.png"}));
    EXPECT_TRUE(fs::is_empty(logs));
}

TEST_F(SelectionTest, StalePoolIsDroppedFreshPoolIsKept) {
    fs::create_directories(logs);
    struct Case {
        std::chrono::seconds age;
        Paths shown;
    };
    for (const Case& c : {Case{10s, {"/new.png"}}, Case{3s, {"/new.png"}}, Case{0s, {"/old.png", "/new.png"}}}) {
        SCOPED_TRACE(c.age.count());
        write_file(pool, "/old.png\n");
        fs::last_write_time(pool, fs::file_time_type::clock::now() - c.age);
        EXPECT_EQ(collect({"/new.png"}).paths, c.shown);
    }
}

TEST_F(SelectionTest, PathWithLineBreakKeepsItsFilesToItself) {
    for (const std::string broken : {"/x/a\nb.png", "/x/a\rb.png"}) {
        const Paths files{"/x/ok.png", fs::path(broken)};
        const auto outcome = collect(files);
        EXPECT_TRUE(outcome.show);
        EXPECT_EQ(outcome.paths, files);
        EXPECT_FALSE(fs::exists(pool));
        EXPECT_EQ(fake.sleeps, 0);
    }
}

TEST_F(SelectionTest, WithoutLogsFolderShowsOwnFilesAtOnce) {
    const auto outcome = collect_selection_paths(Paths{"/a.png"}, std::nullopt, fake.clock());
    EXPECT_TRUE(outcome.show);
    EXPECT_EQ(outcome.paths, (Paths{"/a.png"}));
    EXPECT_EQ(fake.sleeps, 0);
}

TEST_F(SelectionTest, LockHeldElsewhereLeavesThePathsInThePool) {
    auto held = platform::try_lock("selection");
    ASSERT_TRUE(held && *held);
    const auto outcome = collect({"/a.png", "/b.png"});
    ::close(**held);
    EXPECT_FALSE(outcome.show);
    EXPECT_EQ(read_file(pool), "/a.png\n/b.png\n");
    EXPECT_EQ(fake.sleeps, 0);
}

TEST_F(SelectionTest, InvalidTextIsReplaced) {
    fs::create_directories(logs);
    auto held = platform::try_lock("selection");
    ASSERT_TRUE(held && *held);
    collect({fs::path(std::string("/caf\xE9.png"))});
    ::close(**held);
    EXPECT_EQ(read_file(pool), "/caf\xEF\xBF\xBD.png\n");
}

// Three processes started 100 ms apart, one file each, as a file manager starts them.
TEST_F(SelectionTest, ThreeProcessesHandOverToOne) {
    const Paths files{"/sel/1.png", "/sel/2.png", "/sel/3.png"};
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(100ms);
        const fs::path report = home.dir / ("report-" + std::to_string(i));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const auto outcome = collect_selection_paths(Paths{files[i]}, logs);
            std::ofstream out(report);
            out << (outcome.show ? "show" : "leave") << '\n';
            for (const fs::path& path : outcome.paths) out << path.string() << '\n';
            out.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    int shown = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string report = read_file(home.dir / ("report-" + std::to_string(i)));
        if (report.starts_with("show")) {
            ++shown;
            EXPECT_EQ(report, "show\n/sel/1.png\n/sel/2.png\n/sel/3.png\n");
        } else {
            EXPECT_EQ(report, "leave\n");
        }
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(fs::is_empty(logs));
}

}  // namespace
}  // namespace quintavel::desktop
