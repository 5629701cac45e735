// Runs part of a test in a forked child whose folder lies on a small disk, so that writes there
// really fail the way they fail on a full disk. Where the system allows it the folder becomes a
// tmpfs of the given size in a private mount namespace (a user namespace when not run as root):
// writes fail with ENOSPC. Otherwise the child's file size limit stands in (SIGXFSZ ignored):
// writes past the size fail with EFBIG.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace quintavel::testing {

enum class SmallDisk { Tmpfs, FileSizeLimit };

inline bool write_proc_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In a child only: mounts a tmpfs of SIZE bytes over FOLDER, seen by this process alone.
inline bool mount_small_disk(const std::filesystem::path& folder, std::uint64_t size) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        (void)write_proc_file("/proc/self/setgroups", "deny");
        if (!write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(size);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Forks; the child puts FOLDER (which must exist) on a disk of SIZE bytes, runs BODY(kind) and
// exits with what it returns. The child's exit status, or -1 when it did not exit normally.
template <class Body>
int with_small_disk(const std::filesystem::path& folder, std::uint64_t size, Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        SmallDisk kind = SmallDisk::Tmpfs;
        if (!mount_small_disk(folder, size)) {
            kind = SmallDisk::FileSizeLimit;
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{size, size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int code = body(kind);
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The system's text of a full disk for that kind of small disk.
inline std::string full_disk_text(SmallDisk kind) {
    return std::error_code(kind == SmallDisk::Tmpfs ? ENOSPC : EFBIG, std::system_category()).message();
}

}  // namespace quintavel::testing
