#include "quintavel/platform/locks.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quintavel/platform/folders.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

// The user's login runtime folder (/run/user/UID), when it is there as the login manager makes
// it. A process started without XDG_RUNTIME_DIR (from cron, su or a bare script) still finds the
// locks of the user's session there, so a second settings window raises the first instead of
// opening beside it.
std::optional<fs::path> login_runtime_folder() {
    return private_runtime_folder(fs::path("/run/user") / std::to_string(::getuid()));
}

std::optional<fs::path> private_runtime_base() {
    if (auto xdg = env_path("XDG_RUNTIME_DIR")) return xdg;
    return login_runtime_folder();
}

bool runtime_from_xdg() { return private_runtime_base().has_value(); }

fs::path temp_folder() {
    if (auto tmp = env_path("TMPDIR")) return *tmp;
    return "/tmp";
}

std::error_code last_error() { return {errno, std::system_category()}; }

// Opens a lock file for writing (FLAGS may add O_CREAT): never through a link, never blocking
// (a FIFO planted under the name fails at once instead of waiting for a reader), and only a
// regular file. -1 with errno set on failure.
int open_lock_file(const fs::path& file, int flags) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// An exclusive lock over the whole file. Open-file-description locks belong to the open file, as
// flock's do (so a second descriptor of this process conflicts too), and can be tested without
// being taken.
struct flock whole_file_write_lock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

// The fallback folder in the shared temporary folder counts only when it is ours: a real folder
// (not a link), owned by this user, that nobody else can write into.
bool private_folder(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

}  // namespace

std::optional<fs::path> private_runtime_folder(const fs::path& folder) {
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return std::nullopt;
    return folder;
}

fs::path runtime_dir() {
    if (auto base = private_runtime_base()) return *base / "Quintavel";
    return temp_folder() / ("Quintavel-" + std::to_string(::getuid()));
}

std::expected<fs::path, std::error_code> ensure_runtime_dir() {
    fs::path dir = runtime_dir();
    if (runtime_from_xdg()) {
        // XDG_RUNTIME_DIR and the login runtime folder are private to the user already.
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected(ec);
        return dir;
    }
    // The shared temporary folder: our folder must be ours, private, and not a link.
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(last_error());
    return dir;
}

std::expected<std::optional<int>, std::error_code> try_lock(std::string_view name) {
    auto dir = ensure_runtime_dir();
    if (!dir) return std::unexpected(dir.error());
    fs::path file = *dir / (std::string(name) + ".lock");
    int fd = open_lock_file(file, O_CREAT);
    if (fd < 0) return std::unexpected(last_error());
    struct flock lock = whole_file_write_lock();
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return std::optional<int>{};
        return std::unexpected(std::error_code(err, std::system_category()));
    }
    return std::optional<int>{fd};
}

NamedLock::NamedLock(NamedLock&& other) noexcept
    : name(std::move(other.name)), fd(other.fd), armed_(other.armed_) {
    other.fd = -1;
    other.armed_ = false;
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        if (armed_) release_lock(*this);
        name = std::move(other.name);
        fd = other.fd;
        armed_ = other.armed_;
        other.fd = -1;
        other.armed_ = false;
    }
    return *this;
}

NamedLock::~NamedLock() {
    if (armed_) release_lock(*this);
}

std::string busy_lock_name() { return "wheel-busy-" + std::to_string(::getpid()); }

NamedLock mark_busy() {
    std::string name = busy_lock_name();
    auto taken = try_lock(name);
    int fd = (taken && *taken) ? **taken : -1;
    return NamedLock(std::move(name), fd);
}

void release_lock(NamedLock& lock) {
    lock.armed_ = false;
    if (lock.fd == -1) return;  // never held: the file, if any, is someone else's
    // Deleted while still held, so nobody who takes the name after us loses their file.
    if (!lock.name.empty()) {
        fs::path file = runtime_dir() / (lock.name + ".lock");
        ::unlink(file.c_str());
    }
    ::close(lock.fd);
    lock.fd = -1;
}

bool anything_busy() {
    const fs::path dir = runtime_dir();
    if (!runtime_from_xdg() && !private_folder(dir)) return false;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() <= 10) continue;
        if (!(name.starts_with("wheel-busy-") || name == "settings.lock" || name == "overlay.lock")) continue;
        if (!name.ends_with(".lock")) continue;
        int fd = open_lock_file(it->path(), 0);
        if (fd < 0) continue;
        // Asks whether a lock is held without taking one, so a taker never meets the probe.
        struct flock probe = whole_file_write_lock();
        int rc;
        do {
            rc = ::fcntl(fd, F_OFD_GETLK, &probe);
        } while (rc != 0 && errno == EINTR);
        ::close(fd);
        if (rc == 0 && probe.l_type != F_UNLCK) return true;
    }
    return false;
}

}  // namespace quintavel::platform
