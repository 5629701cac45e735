// Named file locks in the per-user runtime folder: single-instance locks of the app's modes and
// the busy markers that keep the updater from replacing the program under running work.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quintavel::platform {

// $XDG_RUNTIME_DIR/Quintavel when that variable is set and not empty; otherwise the per-user
// folder "Quintavel-<uid>" in the temporary folder ($TMPDIR, else /tmp).
std::filesystem::path runtime_dir();
// The folder itself when it is a real folder (not a link) of this user's that no one else may
// enter; none otherwise. Without XDG_RUNTIME_DIR, the login runtime folder /run/user/UID is used
// for the locks when it passes this.
std::optional<std::filesystem::path> private_runtime_folder(const std::filesystem::path& folder);

// Creates the runtime folder when missing. The fallback folder in the shared temporary folder
// is refused when it is a link or belongs to another user.
std::expected<std::filesystem::path, std::error_code> ensure_runtime_dir();

// Takes the exclusive lock NAME (an open-file-description lock on the whole file NAME.lock):
// the open descriptor when taken, none when another holder has it, or the I/O error. The file is
// opened without following links and without blocking; anything but a regular file is an error.
std::expected<std::optional<int>, std::error_code> try_lock(std::string_view name);

// A busy marker held by this process. Owns its descriptor; dropping it releases it.
class NamedLock {
public:
    NamedLock() = default;
    NamedLock(std::string name, int fd) : name(std::move(name)), fd(fd), armed_(true) {}
    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock();

    std::string name;
    int fd = -1;

private:
    friend void release_lock(NamedLock& lock);
    bool armed_ = false;
};

// "wheel-busy-" + this process's id.
std::string busy_lock_name();
// Takes this process's busy marker; fd is -1 when it could not be taken (work goes on).
NamedLock mark_busy();
// Deletes the lock file of the name and closes the descriptor; a lock that was never taken
// (fd -1) leaves the file alone.
void release_lock(NamedLock& lock);
// True when another descriptor holds a busy marker, the settings lock or the overlay lock. The
// scan only asks (it never takes a lock, so a taker never finds one held by the scan), and looks
// into the fallback folder only when it is a real folder of this user that others cannot write.
bool anything_busy();

}  // namespace quintavel::platform
