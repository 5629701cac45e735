#include "quintavel/platform/locks.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quintavel/platform/folders.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

bool runtime_from_xdg() { return env_path("XDG_RUNTIME_DIR").has_value(); }

fs::path temp_folder() {
    if (auto tmp = env_path("TMPDIR")) return *tmp;
    return "/tmp";
}

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

fs::path runtime_dir() {
    if (auto xdg = env_path("XDG_RUNTIME_DIR")) return *xdg / "Quintavel";
    return temp_folder() / ("Quintavel-" + std::to_string(::getuid()));
}

std::expected<fs::path, std::error_code> ensure_runtime_dir() {
    fs::path dir = runtime_dir();
    if (runtime_from_xdg()) {
        // XDG_RUNTIME_DIR is private to the user already.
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
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::optional<int>{};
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
    std::error_code ec;
    fs::directory_iterator it(runtime_dir(), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() <= 10) continue;
        if (!(name.starts_with("wheel-busy-") || name == "settings.lock" || name == "overlay.lock")) continue;
        if (!name.ends_with(".lock")) continue;
        int fd = ::open(it->path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        int rc = ::flock(fd, LOCK_EX | LOCK_NB);
        int err = errno;
        ::close(fd);
        if (rc != 0 && err == EWOULDBLOCK) return true;
    }
    return false;
}

}  // namespace quintavel::platform
