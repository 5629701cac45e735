#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto fd = qp::try_lock(name);
            char ok = (fd && *fd) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        took_ = ok == '1';
    }
    ~LockHolder() { end(); }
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

}  // namespace

TEST(RuntimeDir, XdgOrPerUserTemporaryFolder) {
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ(qp::runtime_dir(), fs::path("/run/user/7/Quintavel"));
    }
    TempDir tmp;
    ScopedEnv xdg("XDG_RUNTIME_DIR", "");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    fs::path expected = tmp / ("Quintavel-" + std::to_string(::getuid()));
    EXPECT_EQ(qp::runtime_dir(), expected);
    ASSERT_TRUE(qp::ensure_runtime_dir());
    struct stat st{};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDir, RefusesAPlantedLink) {
    TempDir tmp;
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", qp::runtime_dir());
    EXPECT_FALSE(qp::ensure_runtime_dir());
    EXPECT_FALSE(qp::try_lock("settings"));
    auto marker = qp::mark_busy();
    EXPECT_EQ(marker.fd, -1);
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

class Locks : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", dir.path().string()};
};

TEST_F(Locks, HeldByAnotherProcessUntilItEnds) {
    LockHolder holder("settings");
    ASSERT_TRUE(holder.took());
    auto second = qp::try_lock("settings");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    holder.end();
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
        LockHolder holder(name);
        ASSERT_TRUE(holder.took()) << name;
        EXPECT_FALSE(qp::anything_busy()) << name;
    }
    // A held marker without the extension does not count either.
    {
        int fd = ::open((qp::runtime_dir() / "wheel-busy-77").c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(qp::anything_busy());
        ::close(fd);
    }
    // Counted names held by another process.
    for (const char* name : {"settings", "overlay", "wheel-busy-4242"}) {
        LockHolder holder(name);
        ASSERT_TRUE(holder.took()) << name;
        EXPECT_TRUE(qp::anything_busy()) << name;
    }
    EXPECT_FALSE(qp::anything_busy());
}
