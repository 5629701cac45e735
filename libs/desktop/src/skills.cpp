#include "quintavel/desktop/skills.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quintavel::desktop {

namespace fs = std::filesystem;

namespace {

// An owned descriptor of this file, closed at scope end.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string system_text(int err) { return std::system_category().message(err); }

std::unexpected<std::string> folder_error(const fs::path& folder, const std::string& message) {
    return std::unexpected(folder.string() + ": " + message);
}

// Opens a skill folder inside its root without following a link there.
int open_skill_folder(int root_fd, std::string_view name) {
    return ::openat(root_fd, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the SKILL.md in the open folder is a regular file holding exactly TEXT.
bool holds_text(int folder_fd, std::string_view text) {
    Fd fd(::openat(folder_fd, std::string(SKILL_FILE_NAME).c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::size_t>(st.st_size) != text.size()) return false;
    // One byte more than expected is asked for, so a file that grew meanwhile does not match.
    std::string bytes(text.size() + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == text.size() && std::string_view(bytes.data(), got) == text;
}

// Replaces SKILL.md in the open folder: the text goes into a new temporary file of that folder
// (never an existing one, never through a link), is flushed to the disk and renamed over the old
// entry, which is replaced itself whatever it was (a link included). The system error number on
// failure, with the temporary file gone.
int write_skill_file(int folder_fd, std::string_view text) {
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".quintavel-skill-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = 0;
    if (::fchmod(fd, 0644) != 0) err = errno;
    std::size_t done = 0;
    while (err == 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::renameat(folder_fd, temp.c_str(), folder_fd, std::string(SKILL_FILE_NAME).c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(folder_fd, temp.c_str(), 0);
        return err;
    }
    (void)::fsync(folder_fd);
    return 0;
}

std::expected<void, std::string> install_root(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    // The root itself may be a link the user made (a dotfiles folder, say); it is followed.
    Fd root_fd(ec ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid() && !ec) ec.assign(errno, std::system_category());
    for (const Skill& skill : SKILLS) {
        const fs::path folder = root / skill.name;
        if (ec) return folder_error(folder, ec.message());
        const std::string name(skill.name);
        if (::mkdirat(root_fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return folder_error(folder, system_text(errno));
        struct stat st {};
        if (::fstatat(root_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return folder_error(folder, system_text(errno));
        if (S_ISLNK(st.st_mode))
            return folder_error(folder, "this skill folder is a symbolic link, which is not followed");
        Fd folder_fd(open_skill_folder(root_fd.get(), skill.name));
        if (!folder_fd.valid()) {
            int err = errno;
            if (err == ELOOP) return folder_error(folder, "this skill folder is a symbolic link, which is not followed");
            return folder_error(folder, system_text(err));
        }
        if (int err = write_skill_file(folder_fd.get(), skill.text); err != 0)
            return folder_error(folder, system_text(err));
    }
    return {};
}

std::expected<void, std::string> remove_from_root(const fs::path& root) {
    Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return {};  // nothing there to remove
    for (const Skill& skill : SKILLS) {
        Fd folder_fd(open_skill_folder(root_fd.get(), skill.name));
        if (!folder_fd.valid() || !holds_text(folder_fd.get(), skill.text)) continue;
        if (::unlinkat(folder_fd.get(), std::string(SKILL_FILE_NAME).c_str(), 0) != 0 && errno != ENOENT)
            return folder_error(root / skill.name, system_text(errno));
        // Only an empty folder goes; one that holds anything else stays.
        (void)::unlinkat(root_fd.get(), std::string(skill.name).c_str(), AT_REMOVEDIR);
    }
    return {};
}

}  // namespace

fs::path claude_folder(const fs::path& home, const std::optional<fs::path>& claude_config) {
    if (claude_config && !claude_config->empty()) return *claude_config;
    return home / ".claude";
}

std::array<fs::path, 2> skill_roots(const fs::path& home, const std::optional<fs::path>& claude_config) {
    return {home / ".agents" / "skills", claude_folder(home, claude_config) / "skills"};
}

std::expected<std::vector<fs::path>, std::string> install_skills(const fs::path& home,
                                                                 const std::optional<fs::path>& claude_config) {
    std::vector<fs::path> written;
    for (const fs::path& root : skill_roots(home, claude_config)) {
        if (auto done = install_root(root); !done) return std::unexpected(done.error());
        written.push_back(root);
    }
    return written;
}

std::expected<void, std::string> remove_skills(const fs::path& home, const std::optional<fs::path>& claude_config) {
    for (const fs::path& root : skill_roots(home, claude_config))
        if (auto done = remove_from_root(root); !done) return done;
    return {};
}

bool skills_installed(const fs::path& home, const std::optional<fs::path>& claude_config) {
    const fs::path root = skill_roots(home, claude_config)[1];
    Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return false;
    for (const Skill& skill : SKILLS) {
        Fd folder_fd(open_skill_folder(root_fd.get(), skill.name));
        if (!folder_fd.valid() || !holds_text(folder_fd.get(), skill.text)) return false;
    }
    return true;
}

}  // namespace quintavel::desktop
