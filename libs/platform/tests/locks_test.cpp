/*
 * Tests the runtime folder and the named file locks in it, which tell processes about each other.
 * Most tests point XDG_RUNTIME_DIR or TMPDIR at a temporary folder, then take locks here or in a
 * forked child and ask try_lock or anything_busy what they see. A lock counts while a process
 * holds it, not because its file exists. Other tests put links, FIFOs and folders with open
 * permissions in the way and expect a refusal without a hang.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "quintavel/platform/locks.hpp"
#include "quintavel/testing.hpp"

namespace qp = quintavel::platform;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A child process that takes the lock NAME, tells us, and holds it until we close its pipe.
class LockHolder {
public:
    explicit LockHolder(const std::string& name) {
        // One pipe for each direction: the child reports on ready, and the parent ends it through
        // release.
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The outer result is empty on an error, the inner one when someone else holds the
            // lock; only both together mean it was taken.
            auto fd = qp::try_lock(name);
            char ok = (fd && *fd) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            // No byte is ever sent: the read returns when the parent closes its end. The child
            // closed its own copy of that end above, or it would keep itself waiting.
            char c;
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        // Stays '0' if the child ends before it reports, so a failed start reads as not taken.
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        took_ = ok == '1';
    }
    ~LockHolder() { end(); }
    // Waits for the child to exit, so the lock is free once this returns. A second call, such as
    // the one from the destructor, does nothing.
    void end() {
        if (pid_ <= 0) return;
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool took() const { return took_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool took_ = false;
};

// Whether this user has a login runtime folder that the locks use without XDG_RUNTIME_DIR.
bool login_runtime_folder_is_private() {
    const fs::path login = fs::path("/run/user") / std::to_string(::getuid());
    struct stat st{};
    // lstat does not follow links, so a link to a private folder does not count.
    return ::lstat(login.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

TEST(RuntimeDir, XdgOrPerUserTemporaryFolder) {
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/7");
        // The folder is only named here, so it need not exist.
        EXPECT_EQ(qp::runtime_dir(), fs::path("/run/user/7/Quintavel"));
    }
    TempDir tmp;
    // An empty value must act like an unset one and lead to the fallback.
    ScopedEnv xdg("XDG_RUNTIME_DIR", "");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    if (login_runtime_folder_is_private()) GTEST_SKIP() << "this user's login runtime folder is used";
    fs::path expected = tmp / ("Quintavel-" + std::to_string(::getuid()));
    EXPECT_EQ(qp::runtime_dir(), expected);
    ASSERT_TRUE(qp::ensure_runtime_dir());
    struct stat st{};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    // The folder must be closed to group and others, since the temporary folder around it may be
    // shared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Without XDG_RUNTIME_DIR (cron, su, a bare script) the login runtime folder is taken only when
// it is a folder of the user's own that no one else may enter.
TEST(RuntimeDir, OnlyAPrivateFolderOfTheUsersIsTakenForTheLoginFolder) {
    TempDir tmp;
    const fs::path mine = tmp / "mine";
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    EXPECT_EQ(qp::private_runtime_folder(mine), mine);
    const fs::path open = tmp / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, so chmod sets the open bits for certain.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_EQ(qp::private_runtime_folder(open), std::nullopt);
    // The target would be accepted by itself; the link alone is the reason to refuse.
    fs::create_directory_symlink(mine, tmp / "link");
    EXPECT_EQ(qp::private_runtime_folder(tmp / "link"), std::nullopt);
    quintavel::testing::write_file(tmp / "file", "");
    EXPECT_EQ(qp::private_runtime_folder(tmp / "file"), std::nullopt);
    EXPECT_EQ(qp::private_runtime_folder(tmp / "missing"), std::nullopt);
    if (login_runtime_folder_is_private()) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(qp::runtime_dir(), fs::path("/run/user") / std::to_string(::getuid()) / "Quintavel");
    }
}

TEST(RuntimeDir, RefusesAPlantedLink) {
    TempDir tmp;
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    if (login_runtime_folder_is_private()) GTEST_SKIP() << "this user's login runtime folder is used";
    fs::create_directory(tmp / "elsewhere");
    // runtime_dir only computes the name, so the link can be put there before anything creates the
    // folder.
    fs::create_directory_symlink(tmp / "elsewhere", qp::runtime_dir());
    EXPECT_FALSE(qp::ensure_runtime_dir());
    EXPECT_FALSE(qp::try_lock("settings"));
    auto marker = qp::mark_busy();
    // Marking busy does not report an error; a descriptor of -1 shows that nothing is held.
    EXPECT_EQ(marker.fd, -1);
    // Nothing may have been written through the link.
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

class Locks : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir because its value comes from dir, and members are built in that order.
    ScopedEnv xdg{"XDG_RUNTIME_DIR", dir.path().string()};
};

TEST_F(Locks, HeldByAnotherProcessUntilItEnds) {
    LockHolder holder("settings");
    ASSERT_TRUE(holder.took());
    auto second = qp::try_lock("settings");
    ASSERT_TRUE(second);
    // A lock held elsewhere is a normal answer, not an error.
    EXPECT_FALSE(second->has_value());
    holder.end();
    // The file stays after its holder has ended and must not block the next taker.
    EXPECT_TRUE(fs::exists(qp::runtime_dir() / "settings.lock"));
    auto third = qp::try_lock("settings");
    ASSERT_TRUE(third && third->has_value());
    ::close(**third);
}

TEST_F(Locks, BusyMarkerOfThisProcess) {
    EXPECT_FALSE(qp::anything_busy());
    {
        auto marker = qp::mark_busy();
        EXPECT_EQ(marker.name, "wheel-busy-" + std::to_string(::getpid()));
        EXPECT_NE(marker.fd, -1);
        EXPECT_TRUE(qp::anything_busy());
        // Releasing removes the marker's file and resets the descriptor, unlike a plain lock,
        // whose file stays.
        qp::release_lock(marker);
        EXPECT_EQ(marker.fd, -1);
        EXPECT_FALSE(fs::exists(qp::runtime_dir() / (marker.name + ".lock")));
        EXPECT_FALSE(qp::anything_busy());
    }
    // Dropping a marker releases it too.
    fs::path file;
    {
        auto marker = qp::mark_busy();
        file = qp::runtime_dir() / (marker.name + ".lock");
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Locks, ReleaseWithoutDescriptorLeavesTheFileAlone) {
    // A marker that could not be taken holds nothing: the file belongs to whoever holds it.
    ASSERT_TRUE(qp::ensure_runtime_dir());
    // Stands in for a marker file that another process owns.
    quintavel::testing::write_file(qp::runtime_dir() / "wheel-busy-99999999.lock", "");
    qp::NamedLock lock("wheel-busy-99999999", -1);
    qp::release_lock(lock);
    EXPECT_TRUE(fs::exists(qp::runtime_dir() / "wheel-busy-99999999.lock"));
}

TEST_F(Locks, BusyScanCountsOnlyHeldMarkersSettingsAndOverlay) {
    // Stale files of ended processes never count.
    ASSERT_TRUE(qp::ensure_runtime_dir());
    quintavel::testing::write_file(qp::runtime_dir() / "wheel-busy-1.lock", "");
    quintavel::testing::write_file(qp::runtime_dir() / "overlay.lock", "");
    EXPECT_FALSE(qp::anything_busy());

    // Held, but not names the scan looks at.
    for (const char* name : {"daemon", "selection", "settings.lock.old", "a"}) {
        // The holder is a new child for each name and ends with the loop body, so only one lock is
        // held at a time.
        LockHolder holder(name);
        ASSERT_TRUE(holder.took()) << name;
        EXPECT_FALSE(qp::anything_busy()) << name;
    }
    // A held marker without the extension does not count either.
    {
        int fd = ::open((qp::runtime_dir() / "wheel-busy-77").c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        // Zeroed start and length cover the whole file, and this kind of lock requires a zero
        // process id.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        // An open file description lock conflicts even with another open in the same process, so a
        // scan that did look at this file would find it held.
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        EXPECT_FALSE(qp::anything_busy());
        ::close(fd);
    }
    // Counted names held by another process.
    for (const char* name : {"settings", "overlay", "wheel-busy-4242"}) {
        LockHolder holder(name);
        ASSERT_TRUE(holder.took()) << name;
        EXPECT_TRUE(qp::anything_busy()) << name;
    }
    // The last holder is gone, though its files may remain.
    EXPECT_FALSE(qp::anything_busy());
}

// A scan that took each lock to test it would make try_lock fail now and then, so the scan must
// look without taking.
TEST_F(Locks, BusyScanNeverMakesAFreeLockLookTaken) {
    ASSERT_TRUE(qp::ensure_runtime_dir());
    quintavel::testing::write_file(qp::runtime_dir() / "settings.lock", "");
    // Another process scans without pause while this one takes and drops the free lock.
    pid_t scanner = ::fork();
    if (scanner == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) (void)qp::anything_busy();
        ::_exit(0);
    }
    ASSERT_GT(scanner, 0);
    int refused = 0, taken = 0;
    // Returns 0 while the child runs; the call that ends the loop also reaps it.
    while (::waitpid(scanner, nullptr, WNOHANG) == 0) {
        auto fd = qp::try_lock("settings");
        ASSERT_TRUE(fd.has_value());
        // Nobody else takes this lock, so a refusal can only come from the scan.
        if (!fd->has_value()) {
            ++refused;
            continue;
        }
        ++taken;
        ::close(**fd);
    }
    // Without enough successful rounds, zero refusals would prove nothing.
    EXPECT_GT(taken, 100);
    EXPECT_EQ(refused, 0);
}

TEST_F(Locks, PlantedFifoNeverHangsALockCall) {
    ASSERT_TRUE(qp::ensure_runtime_dir());
    for (const char* name : {"settings.lock", "wheel-busy-4242.lock"})
        ASSERT_EQ(::mkfifo((qp::runtime_dir() / name).c_str(), 0666), 0);
    // In a child that the alarm ends when a call blocks.
    pid_t child = ::fork();
    // Opening a FIFO can block until the other end is opened. The alarm's signal then kills the
    // child, so the test fails instead of hanging.
    if (child == 0) {
        ::alarm(5);
        auto fd = qp::try_lock("settings");
        // A FIFO must give an error, not the answer that someone holds the lock, and the scan must
        // not count it as busy.
        const bool refused = !fd.has_value();
        const bool busy = qp::anything_busy();
        ::_exit(refused && !busy ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, which is how the alarm shows.
    ASSERT_TRUE(WIFEXITED(status)) << "a lock call blocked on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RuntimeDir, BusyScanSkipsAFallbackFolderThatIsNotPrivate) {
    TempDir tmp;
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    ASSERT_TRUE(qp::ensure_runtime_dir());
    const fs::path dir = qp::runtime_dir();
    LockHolder holder("settings");
    // The lock is taken while the folder is still private and stays held to the end, so the later
    // answers change only with the folder's mode and owner.
    ASSERT_TRUE(holder.took());
    EXPECT_TRUE(qp::anything_busy());

    // Writable by others: anyone could have planted what it holds.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    EXPECT_FALSE(qp::anything_busy());
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    // The same lock counts again once the mode is back, so the scan judges the folder anew on each
    // call.
    EXPECT_TRUE(qp::anything_busy());

    // Another user's folder (only root can hand one over to test this).
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(qp::anything_busy());
        ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    }
}
