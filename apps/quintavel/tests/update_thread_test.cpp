// The daemon's update thread, pass by pass, against a stand-in world with a real log folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "daemon/update_thread.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::TempDir;

constexpr auto LANGUAGE = desktop::LanguageChoice::En;

// The expected notices come from the same text function as the program's own, so rewording a
// notice does not break these tests.
std::string available(std::string_view version) { return ui::update_notices(LANGUAGE, version).available; }
std::string updated(std::string_view version) { return ui::update_notices(LANGUAGE, version).updated; }

desktop::Release release_of(std::string version) {
    desktop::Release release;
    release.version = std::move(version);
    return release;
}

// Ends `UpdateThread::run` from inside the stand-in's sleep.
struct StopRunning {};

// The tests steer a pass through the plain values and read its effects from the counters and
// lists. The log folder is a real one, so the marker files that the update thread keeps there are
// really written, read and removed.
class FakeWorld : public UpdateWorld {
public:
    // The language is set here because the default settings need not be English.
    explicit FakeWorld(std::optional<fs::path> logs) : logs(std::move(logs)) { settings_value.language = LANGUAGE; }

    std::optional<fs::path> logs;
    desktop::Settings settings_value = desktop::default_settings();
    bool due = false;
    // Empty means that no newer version is pending.
    std::optional<desktop::Release> release;
    bool writable = true;
    bool busy = false;
    // Succeeds unless a test replaces it. The paths need not exist, since the install below does
    // not look at them.
    std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> download_result =
        desktop::DownloadedUpdate{"/tmp/quintavel-update-x", "/tmp/quintavel-update-x/Q.tar.gz", "ab"};
    // A default-made value means success; a test puts an error text here to make the install fail.
    std::expected<void, std::string> install_result;
    bool notifications_work = true;
    // The sleep is recorded before this is compared, so 3 lets two sleeps return and throws from
    // the third. Both 0 and 1 throw from the first.
    std::size_t sleeps_before_stop = 0;

    int clears = 0, checks = 0, pending_reads = 0, downloads = 0, installs = 0;
    std::vector<std::string> installing_noted, notices, log_lines;
    std::vector<std::chrono::seconds> sleeps;

    desktop::Settings settings() override { return settings_value; }
    std::optional<fs::path> logs_dir() override { return logs; }
    void log(std::string_view line) override { log_lines.emplace_back(line); }
    void sleep(std::chrono::seconds duration, const std::stop_token& stop) override {
        sleeps.push_back(duration);
        if (sleep_for_real) {
            // The latch is counted down once and then forgotten, because counting a latch below
            // zero is undefined.
            if (sleeping) sleeping->count_down();
            sleeping = nullptr;
            (void)platform::sleep_unless_stopped(duration, stop);
            return;
        }
        if (sleeps.size() >= sleeps_before_stop) throw StopRunning{};
    }
    // Sleeps as the daemon does (until the time is up or a stop comes), counting down `sleeping`
    // at the first sleep.
    bool sleep_for_real = false;
    // Belongs to the test, which must keep it alive until the first sleep has begun.
    std::latch* sleeping = nullptr;
    void clear_download() override { ++clears; }
    bool check_due() override { return due; }
    void check() override { ++checks; }
    std::optional<desktop::Release> pending() override {
        ++pending_reads;
        return release;
    }
    bool app_folder_writable() override { return writable; }
    bool anything_busy() override { return busy; }
    std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> download(const desktop::Release&) override {
        ++downloads;
        return download_result;
    }
    void note_installing(std::string_view version) override { installing_noted.emplace_back(version); }
    std::expected<void, std::string> install(const desktop::DownloadedUpdate&) override {
        ++installs;
        return install_result;
    }
    // The answer is given before this returns, so a test can look at the seen file right after a
    // pass. A failed notice is left out of the list and reported as false.
    void notify(std::string text, std::function<void(bool)> done) override {
        if (notifications_work) notices.push_back(text);
        if (done) done(notifications_work);
    }
};

// A missing file reads as an empty text, which lets callers compare or poll before the file
// exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The members are made in this order and destroyed in reverse, so the thread's reference to the
// world stays valid for as long as the thread object exists. "1.0.1" is the version that counts as
// running.
class UpdateThreadTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeWorld world{dir.path()};
    UpdateThread thread{world, "1.0.1"};
};

// Switching checks off outranks the rest: a due check, a pending release and automatic installing
// are all set, yet none of them has an effect.
TEST_F(UpdateThreadTest, ChecksOffMeansNoCheckNoReleaseAndNoNotice) {
    world.settings_value.check_updates = false;
    world.settings_value.auto_install_updates = true;
    world.due = true;
    world.release = release_of("1.2.0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.checks, 0);
    EXPECT_EQ(world.pending_reads, 0);
    EXPECT_EQ(world.downloads, 0);
    EXPECT_TRUE(world.notices.empty());
}

TEST_F(UpdateThreadTest, ChecksOnlyWhenDue) {
    EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.checks, 0);
    // The pending release is read even when no check is due, so a release found earlier is still
    // acted upon.
    EXPECT_EQ(world.pending_reads, 1);
    world.due = true;
    EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.checks, 1);
    EXPECT_TRUE(world.notices.empty());  // nothing pending
}

TEST_F(UpdateThreadTest, AvailableIsToldOncePerVersionAcrossPassesAndRestarts) {
    world.release = release_of("1.2.0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.notices, std::vector<std::string>{available("1.2.0")});
    EXPECT_EQ(read_file(dir.path() / ".update.seen"), "1.2.0");

    // A later daemon with the same log folder.
    UpdateThread restarted{world, "1.0.1"};
    // The new thread object has no memory of the first, so the seen file is what keeps the notice
    // from coming twice.
    restarted.start();
    EXPECT_EQ(restarted.pass(), 3600s);
    EXPECT_EQ(world.notices.size(), 1u);

    world.release = release_of("1.3.0");
    restarted.pass();
    restarted.pass();
    // The file holds a single version, and a newer one replaces it after its own notice.
    EXPECT_EQ(world.notices, (std::vector<std::string>{available("1.2.0"), available("1.3.0")}));
    EXPECT_EQ(read_file(dir.path() / ".update.seen"), "1.3.0");
    EXPECT_EQ(world.downloads, 0);
}

TEST_F(UpdateThreadTest, SeenVersionIsReadWithoutSurroundingWhiteSpace) {
    // The version must be trimmed before it is compared; otherwise " 1.2.0\n" would differ from
    // "1.2.0" and the notice would come again.
    write_file(dir.path() / ".update.seen", " 1.2.0\n");
    world.release = release_of("1.2.0");
    thread.pass();
    EXPECT_TRUE(world.notices.empty());
}

TEST_F(UpdateThreadTest, NotificationThatFailedComesAgainNextPass) {
    world.release = release_of("1.2.0");
    world.notifications_work = false;
    thread.pass();
    EXPECT_TRUE(world.notices.empty());
    // The version is recorded only after the notice was shown. Recording it earlier would silence
    // the second try below.
    EXPECT_NE(read_file(dir.path() / ".update.seen"), "1.2.0");

    world.notifications_work = true;
    thread.pass();
    thread.pass();
    EXPECT_EQ(world.notices, std::vector<std::string>{available("1.2.0")});
    EXPECT_EQ(read_file(dir.path() / ".update.seen"), "1.2.0");
}

// The daemon's own notifications report what the notification program did, so a notice it
// failed to show is not recorded as seen.
TEST(SystemUpdateWorldTest, NoticeCountsAsShownOnlyWhenTheProgramSucceeded) {
    TempDir dir;
    quintavel::testing::ScopedEnv home("HOME", (dir / "home").string());
    quintavel::testing::ScopedEnv path("PATH", (dir / "bin").string());
    fs::create_directories(dir / "bin");
    const fs::path status_file = dir / "status";
    quintavel::testing::stand_in(dir / "bin" / "notify-send", "read status < '" + status_file.string() + "'\nexit $status\n");
    SystemUpdateWorld world;
    const auto shown = [&world](const std::string& status, const fs::path& file) {
        quintavel::testing::write_file(file, status);
        // The answer may come from another thread once the program has ended, so the test waits
        // for it through a promise.
        std::promise<bool> result;
        world.notify("text", [&result](bool shown) { result.set_value(shown); });
        auto answer = result.get_future();
        EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
        return answer.get();
    };
    EXPECT_FALSE(shown("1", status_file));
    // This success comes last on purpose: the 0 stays in the status file, and the notice below is
    // shown with it.
    EXPECT_TRUE(shown("0", status_file));

    // The whole way: the version is recorded once the notice was shown.
    fs::create_directories(dir / "home/.local/state/quintavel");
    notice_update_available(world, LANGUAGE, "1.2.0");
    const fs::path seen = dir / "home/.local/state/quintavel/.update.seen";
    // The version is written some time after the call returns, so the file is polled for up to
    // 3000 × 10 ms = 30 s.
    for (int i = 0; i < 3000 && read_file(seen) != "1.2.0"; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(seen), "1.2.0");
}

TEST_F(UpdateThreadTest, NoNoticeWithoutALogFolderToRecordIt) {
    world.release = release_of("1.2.0");
    // One case has no log folder at all, the other names a folder that does not exist. Neither can
    // hold the seen file, so a notice would come back on each pass; none is given instead.
    for (const std::optional<fs::path>& logs : {std::optional<fs::path>(), std::optional(dir.path() / "missing")}) {
        world.logs = logs;
        thread.pass();
        thread.pass();
    }
    EXPECT_TRUE(world.notices.empty());
}

TEST_F(UpdateThreadTest, BusyWorkDelaysTheInstallInMinutePassesWithoutNotice) {
    world.settings_value.auto_install_updates = true;
    world.release = release_of("1.2.0");
    world.busy = true;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(thread.pass(), 60s);
    EXPECT_EQ(world.downloads, 0);
    EXPECT_TRUE(world.notices.empty());
    // Waiting does not use up the version's single attempt, so the install still happens once the
    // work is done.
    EXPECT_FALSE(thread.last_attempted());

    world.busy = false;
    EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.downloads, 1);
    EXPECT_EQ(world.installing_noted, std::vector<std::string>{"1.2.0"});
    EXPECT_EQ(world.installs, 1);
    // A successful install is not announced here. The next start tells of it, when the new version
    // finds its own number in the installing file.
    EXPECT_TRUE(world.notices.empty());
    EXPECT_TRUE(world.log_lines.empty());
}

TEST_F(UpdateThreadTest, RunSleepsWhatEachPassAsks) {
    world.settings_value.auto_install_updates = true;
    world.release = release_of("1.2.0");
    world.busy = true;
    world.sleeps_before_stop = 3;
    EXPECT_THROW(thread.run({}), StopRunning);
    EXPECT_EQ(world.clears, 1);
    EXPECT_EQ(world.sleeps, (std::vector<std::chrono::seconds>{60s, 60s, 60s}));
}

// Quitting the daemon stops its update thread: a stop ends the hour's sleep between passes at
// once, and the loop ends instead of starting another pass.
TEST_F(UpdateThreadTest, StopEndsTheLoopDuringItsSleep) {
    std::latch sleeping(1);
    world.sleep_for_real = true;
    world.sleeping = &sleeping;
    // Resetting the optional destroys the thread object, which asks for a stop and then joins.
    // After that the world can be read here without a race.
    std::optional<std::jthread> running(std::in_place, [this](const std::stop_token& stop) { thread.run(stop); });
    // This makes sure that the first pass is over. A stop that arrives just before the real sleep
    // begins is not lost, because the token stays set.
    sleeping.wait();
    const auto quit_at = std::chrono::steady_clock::now();
    running.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 2s);
    EXPECT_EQ(world.sleeps, std::vector<std::chrono::seconds>{3600s});
    EXPECT_EQ(world.pending_reads, 1) << "no pass after the stop";
}

struct FailedInstall {
    const char* name;
    std::expected<desktop::DownloadedUpdate, desktop::DownloadFailure> download;
    std::expected<void, std::string> install;
    const char* logged;
    // How many installs are expected: 0 when the download already failed, 1 when the install
    // itself did.
    int installs;
};

TEST_F(UpdateThreadTest, FailedInstallIsLoggedToldAndNotTriedAgain) {
    const desktop::DownloadedUpdate image{"/tmp/quintavel-update-x", "/tmp/quintavel-update-x/Q.tar.gz", "ab"};
    const FailedInstall cases[] = {
        {"checksum", std::unexpected(desktop::DownloadFailure{.checksum_mismatch = true}), {}, "update: BadFile", 0},
        {"unreachable", std::unexpected(desktop::DownloadFailure{}), {}, "update: Unreachable", 0},
        {"install", image, std::unexpected(std::string("no app in the update archive")),
         "update: no app in the update archive", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir logs;
        FakeWorld w{logs.path()};
        w.settings_value.auto_install_updates = true;
        w.release = release_of("1.2.0");
        w.download_result = c.download;
        w.install_result = c.install;
        UpdateThread t{w, "1.0.1"};
        // Three passes with one download show that the failed version is remembered. Each pass
        // asks for the usual hour, not the minute used while work is going on.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.pass(), 3600s);
        EXPECT_EQ(w.downloads, 1);
        EXPECT_EQ(w.installs, c.installs);
        EXPECT_EQ(w.log_lines, std::vector<std::string>{c.logged});
        // After the failure the user is told that the version is available, just as without
        // automatic installing.
        EXPECT_EQ(w.notices, std::vector<std::string>{available("1.2.0")});
        EXPECT_EQ(t.last_attempted(), "1.2.0");

        // The next version is tried once more.
        w.release = release_of("1.3.0");
        t.pass();
        EXPECT_EQ(w.downloads, 2);
    }
}

TEST_F(UpdateThreadTest, AppFolderNotWritableOnlyTellsTheVersionIsAvailable) {
    world.settings_value.auto_install_updates = true;
    world.release = release_of("1.2.0");
    world.writable = false;
    // Busy work would shorten the wait to 60 s if an install were still considered. The full hour
    // shows that the unwritable folder rules it out first.
    world.busy = true;
    EXPECT_EQ(thread.pass(), 3600s);
    EXPECT_EQ(world.downloads, 0);
    EXPECT_EQ(world.notices, std::vector<std::string>{available("1.2.0")});
}

struct StartCase {
    const char* name;
    // No value means that the file is not made at all, which differs from an empty file.
    std::optional<std::string> installing;
    bool told;
};

TEST_F(UpdateThreadTest, StartTellsOfAFinishedInstallOnce) {
    const StartCase cases[] = {
        {"this version", "1.0.1", true},
        {"this version with white space", " 1.0.1\n", true},
        {"another version", "1.0.2", false},
        {"empty", "", false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir logs;
        const fs::path file = logs.path() / ".update.installing";
        if (c.installing) write_file(file, *c.installing);
        FakeWorld w{logs.path()};
        // Two starts over the same folder stand for two runs of the daemon. The first removes the
        // file, so the second finds nothing to tell; each clears the old download, hence 2.
        for (int run = 0; run < 2; ++run) {
            UpdateThread t{w, "1.0.1"};
            t.start();
        }
        EXPECT_EQ(w.clears, 2);
        // The file goes away even when it names another version, so an install that did not take
        // effect leaves no notice for later.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(w.notices, c.told ? std::vector<std::string>{updated("1.0.1")} : std::vector<std::string>{});
    }
}

TEST_F(UpdateThreadTest, StartLeavesAnUnreadableInstallingFileAlone) {
    const fs::path file = dir.path() / ".update.installing";
    // A folder in the file's place cannot be read as a file, even by a user whom file permissions
    // do not stop. Being empty, it could be removed, so finding it afterwards shows that the start
    // left it alone.
    fs::create_directory(file);
    thread.start();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(world.notices.empty());
}

}  // namespace
}  // namespace quintavel::app
