#include "quintavel/desktop/selection.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Waits (up to half a minute) until `done` says yes.
template <class Done>
bool wait_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The clock of a process of the test: its time stands still until the test opens the gate, so the
// process that leads waits for the others however slowly the machine starts them. Only the leader
// looks at the time, which it notes.
SelectionClock gated_clock(const fs::path& gate, const fs::path& leading) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    SelectionClock c;
    c.now = [now, leading] {
        if (!fs::exists(leading)) write_file(leading, "");
        return *now;
    };
    c.sleep = [now, gate](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
        if (fs::exists(gate)) *now += d;
    };
    return c;
}

// Three processes, one file each, as a file manager starts them: the first leads and shows all
// three files in order, the others leave theirs to it.
TEST_F(SelectionTest, ThreeProcessesHandOverToOne) {
    const Paths files{"/sel/1.png", "/sel/2.png", "/sel/3.png"};
    const fs::path gate = home.dir / "gate";
    const fs::path leading = home.dir / "leading";
    std::vector<pid_t> children;
    const auto start = [&](std::size_t i) {
        const fs::path report = home.dir / ("report-" + std::to_string(i));
        const pid_t pid = ::fork();
        if (pid == 0) {
            const auto outcome = collect_selection_paths(Paths{files[i]}, logs, gated_clock(gate, leading));
            std::ofstream out(report);
            out << (outcome.show ? "show" : "leave") << '\n';
            for (const fs::path& path : outcome.paths) out << path.string() << '\n';
            out.close();
            ::_exit(0);
        }
        if (pid > 0) children.push_back(pid);
        return pid;
    };
    // Whether the process ended well (waiting up to half a minute); one that has not is left in
    // `children`, to end once the gate opens.
    const auto ended = [&](pid_t pid) {
        int status = 0;
        if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return false;
        std::erase(children, pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // The first one holds the lock and waits; each later one hands its file over and ends.
    ASSERT_GT(start(0), 0);
    const bool first_leads = wait_until([&] { return fs::exists(leading); });
    if (first_leads) {
        for (std::size_t i = 1; i < files.size(); ++i) {
            const pid_t pid = start(i);
            if (pid <= 0) {
                ADD_FAILURE() << "no process could be started";
                break;
            }
            EXPECT_TRUE(ended(pid)) << "a later process did not hand its file over";
        }
    }
    write_file(gate, "");
    for (const pid_t pid : std::vector<pid_t>(children)) EXPECT_TRUE(ended(pid));
    ASSERT_TRUE(first_leads) << "the first process never took the lead";
    EXPECT_EQ(read_file(home.dir / "report-0"), "show\n/sel/1.png\n/sel/2.png\n/sel/3.png\n");
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(read_file(home.dir / ("report-" + std::to_string(i))), "leave\n");
    EXPECT_TRUE(fs::is_empty(logs));
}

}  // namespace
}  // namespace quintavel::desktop
