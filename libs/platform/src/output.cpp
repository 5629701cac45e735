#include "quintavel/platform/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "quintavel/platform/kinds.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

// Removes (a folder with everything in it, a link as itself) every hidden temporary in FOLDER whose
// owner has ended: what a killed run left behind. Never one of a live process. Errors are ignored.
void remove_dead_temporaries(const std::filesystem::path& folder);

std::atomic<std::uint64_t> temp_counter{0};
std::atomic<std::uint64_t> named_temp_counter{0};
std::atomic<detail::RenameCall> rename_call{nullptr};

constexpr int RENAME_RETRIES = 6;
constexpr auto RENAME_RETRY_STEP = std::chrono::milliseconds(60);

CoreError already_exists(std::string text) {
    CoreError error = CoreError::io(std::move(text));
    error.code = std::error_code(EEXIST, std::system_category());
    return error;
}

// open(2) with O_CREAT|O_EXCL|O_NOFOLLOW: the errno, 0 on success.
int create_exclusive(const fs::path& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

std::string process_id_text() { return std::to_string(static_cast<long long>(::getpid())); }

// The part of a hidden temporary name after the counter that tells this process from an earlier
// one with the same id: "-" and its start time, or nothing where that cannot be read.
std::string start_time_text() {
    // Read once per process: a forked copy that names temporaries gets its own id anyway, and its
    // start time differs only from processes it never competes with for names.
    static const pid_t first_pid = ::getpid();
    static const std::optional<std::uint64_t> first_start = process_start_time(first_pid);
    const std::optional<std::uint64_t> start =
        ::getpid() == first_pid ? first_start : process_start_time(::getpid());
    return start ? "-" + std::to_string(*start) : std::string();
}

// The folders this process has already cleared of dead runs' temporaries.
struct SweptFolders {
    std::mutex mutex;
    std::set<std::string> folders;
};

SweptFolders& swept_folders() {
    static SweptFolders* swept = new SweptFolders();  // never destroyed: workers may still name temporaries
    return *swept;
}

// remove_dead_temporaries, the first time this process writes into FOLDER.
void sweep_once(const fs::path& folder) {
    const fs::path given = folder.empty() ? fs::path(".") : folder;
    auto absolute = absolute_path(given);
    std::string key = (absolute ? *absolute : given).lexically_normal().native();
    {
        SweptFolders& swept = swept_folders();
        std::lock_guard lock(swept.mutex);
        if (!swept.folders.insert(std::move(key)).second) return;
    }
    remove_dead_temporaries(given);
}

// Digits at the start of TEXT, taken off it; none when there are none (or too many).
std::optional<std::uint64_t> take_number(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    text.remove_prefix(digits);
    return value;
}

// Writes all bytes (EINTR retried): the errno of a failed write, 0 on success.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

fs::path output_dir_for(const std::optional<fs::path>& folder, const fs::path& input) {
    if (folder && !folder->empty()) return *folder;
    // A path without a parent: empty, or a root alone.
    if (input.empty() || (input.has_root_path() && !input.has_relative_path())) return ".";
    return input.parent_path();
}

std::string output_stem(const fs::path& path) {
    std::string name = path.filename().native();
    // "folder/" names the folder.
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename().native();
    if (name.empty() || name == "." || name == "..") return "file";
    // The last extension: text after the last dot, unless that dot starts the name.
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (!is_valid_utf8(name)) return "file";
    return name;
}

std::string unique_file_name(std::string_view stem, std::string_view suffix, std::string_view extension,
                             unsigned n) {
    std::string name;
    name.reserve(stem.size() + suffix.size() + extension.size() + 7);
    name.append(stem).append(suffix);
    if (n > 1) name.append(" ").append(std::to_string(n));
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

namespace {

// renameat2(RENAME_NOREPLACE): 0, or the errno.
int rename_noreplace(const fs::path& from, const fs::path& to) {
    for (;;) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Moves FROM to the first free candidate name; "taken" is the error text when all are taken.
CoreResult<fs::path> publish_unique(const fs::path& from, const fs::path& folder, std::string_view stem,
                                    std::string_view suffix, std::string_view extension, const char* taken) {
    for (unsigned n = 1; n <= UNIQUE_NAME_LIMIT; ++n) {
        fs::path candidate = folder / unique_file_name(stem, suffix, extension, n);
        int err = rename_noreplace(from, candidate);
        if (err == 0) return candidate;
        if (err != EEXIST) return std::unexpected(CoreError::io_errno(err));
    }
    return std::unexpected(already_exists(taken));
}

constexpr int TEMP_CREATE_ATTEMPTS = 16;

}  // namespace

CoreResult<fs::path> publish_unique_file(const fs::path& temp, const fs::path& folder, std::string_view stem,
                                         std::string_view suffix, std::string_view extension) {
    return publish_unique(temp, folder, stem, suffix, extension, "too many files with the same name");
}

CoreResult<fs::path> publish_unique_dir(const fs::path& temp_dir, const fs::path& folder, std::string_view name) {
    return publish_unique(temp_dir, folder, name, "", "", "too many items with that name");
}

CoreResult<fs::path> create_temp_file_in(const fs::path& folder, std::string_view extension) {
    for (int attempt = 1;; ++attempt) {
        fs::path path = temp_path_in(folder);
        if (!extension.empty()) path += "." + std::string(extension);
        int err = create_exclusive(path);
        if (err == 0) return path;
        if (err != EEXIST || attempt >= TEMP_CREATE_ATTEMPTS) return std::unexpected(CoreError::io_errno(err));
    }
}

CoreResult<fs::path> create_temp_dir_in(const fs::path& folder, unsigned mode) {
    for (int attempt = 1;; ++attempt) {
        fs::path path = temp_path_in(folder);
        if (::mkdir(path.c_str(), static_cast<::mode_t>(mode)) == 0) return path;
        int err = errno;
        if (err != EEXIST || attempt >= TEMP_CREATE_ATTEMPTS) return std::unexpected(CoreError::io_errno(err));
    }
}

bool file_is_empty(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

std::optional<fs::path> free_name_in(const fs::path& folder, std::string_view name, unsigned n) {
    fs::path candidate = folder / unique_file_name(name, "", "", n);
    struct stat st;
    if (::lstat(candidate.c_str(), &st) == 0) return std::nullopt;
    // Only "nothing there" makes a name free; a name that cannot be looked at is not offered.
    if (errno != ENOENT) return std::nullopt;
    return candidate;
}

fs::path temp_path_in(const fs::path& folder) {
    sweep_once(folder);
    std::uint64_t n = temp_counter.fetch_add(1, std::memory_order_relaxed);
    return folder / (std::string(TEMP_NAME_PREFIX) + process_id_text() + "-" + std::to_string(n) + start_time_text());
}

fs::path named_temp_path(const fs::path& folder, std::string_view kind) {
    sweep_once(folder);
    std::uint64_t n = named_temp_counter.fetch_add(1, std::memory_order_relaxed);
    return folder / (std::string(TEMP_NAME_PREFIX) + std::string(kind) + "-" + process_id_text() + "-" +
                     std::to_string(n) + start_time_text());
}

namespace {

// The state letter (field 3) and start time (field 22) of /proc/PID/stat.
struct ProcessStat {
    char state = 0;
    std::uint64_t start_time = 0;
};

std::optional<ProcessStat> read_process_stat(long long pid) {
    if (pid <= 0) return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (size == sizeof buffer) break;
    }
    ::close(fd);
    std::string_view text(buffer, size);
    // The name in parentheses may hold blanks and parentheses of its own: the fields follow the
    // last ")". The start time is field 22; the state (field 3) comes first after the name.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    text.remove_prefix(close + 1);
    ProcessStat stat;
    for (int field = 3; field <= 22; ++field) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (field == 3 && !text.empty()) stat.state = text.front();
        if (field == 22) {
            const auto start = take_number(text);
            if (!start) return std::nullopt;
            stat.start_time = *start;
            return stat;
        }
        const std::size_t blank = text.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        text.remove_prefix(blank);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(long long pid) {
    const auto stat = read_process_stat(pid);
    if (!stat) return std::nullopt;
    return stat->start_time;
}

std::optional<TempNameOwner> temp_name_owner(std::string_view name) {
    if (!name.starts_with(TEMP_NAME_PREFIX)) return std::nullopt;
    name.remove_prefix(TEMP_NAME_PREFIX.size());
    // A kind word first, for the names of named_temp_path.
    std::size_t letters = 0;
    while (letters < name.size() && name[letters] >= 'a' && name[letters] <= 'z') ++letters;
    if (letters > 0) {
        if (letters == name.size() || name[letters] != '-') return std::nullopt;
        name.remove_prefix(letters + 1);
    }
    TempNameOwner owner;
    const auto pid = take_number(name);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) ||
        !name.starts_with('-'))
        return std::nullopt;
    owner.pid = static_cast<long long>(*pid);
    name.remove_prefix(1);
    if (!take_number(name)) return std::nullopt;  // the counter
    if (name.starts_with('-')) {
        name.remove_prefix(1);
        owner.start_time = take_number(name);
        if (!owner.start_time) return std::nullopt;
    }
    // Nothing else but an extension.
    if (!name.empty() && !name.starts_with('.')) return std::nullopt;
    return owner;
}

bool temp_owner_gone(const TempNameOwner& owner) {
    if (owner.pid <= 0) return false;
    if (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH) return true;
    // A process of that id runs (or could not be asked): the same one only when it started when
    // the name says; a name without a start time is taken to be its.
    const auto stat = read_process_stat(owner.pid);
    // A process that has ended but not yet been waited for writes nothing more.
    if (stat && (stat->state == 'Z' || stat->state == 'X')) return true;
    if (!owner.start_time) return false;
    return stat && stat->start_time != *owner.start_time;
}

namespace {

void remove_dead_temporaries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return;
    std::vector<fs::path> dead;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const auto owner = temp_name_owner(path.filename().native());
        if (owner && temp_owner_gone(*owner)) dead.push_back(path);
    }
    remove_paths_quietly(dead);
}

}  // namespace

namespace {

constexpr std::string_view WORK_FOLDER_PREFIX = "quintavel-";
constexpr std::size_t MKDTEMP_LETTERS = 6;

// Removes the work folders in BASE whose maker has ended; errors are ignored.
void remove_dead_work_folders(const fs::path& base) {
    std::error_code ec;
    fs::directory_iterator it(base, ec);
    if (ec) return;
    std::vector<fs::path> dead;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const auto owner = work_folder_owner(path.filename().native());
        if (!owner) continue;
        // Only folders (never a link to one) of this user.
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (temp_owner_gone(*owner)) dead.push_back(path);
    }
    remove_paths_quietly(dead);
}

}  // namespace

std::optional<TempNameOwner> work_folder_owner(std::string_view name) {
    if (!name.starts_with(WORK_FOLDER_PREFIX)) return std::nullopt;
    name.remove_prefix(WORK_FOLDER_PREFIX.size());
    // From the end: the letters of mkdtemp, the start time, the process id; the kind before them.
    const auto take_last = [&name]() -> std::optional<std::string_view> {
        const std::size_t dash = name.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        std::string_view part = name.substr(dash + 1);
        name = name.substr(0, dash);
        return part;
    };
    const auto letters = take_last();
    if (!letters || letters->size() != MKDTEMP_LETTERS ||
        !std::ranges::all_of(*letters, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    const auto start = take_last();
    const auto pid = take_last();
    if (!start || !pid || name.empty()) return std::nullopt;
    if (!std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) return std::nullopt;
    TempNameOwner owner;
    std::string_view pid_text = *pid;
    const auto pid_value = take_number(pid_text);
    if (!pid_value || !pid_text.empty() || *pid_value == 0 ||
        *pid_value > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    owner.pid = static_cast<long long>(*pid_value);
    if (*start != "x") {
        std::string_view start_text = *start;
        owner.start_time = take_number(start_text);
        if (!owner.start_time || !start_text.empty()) return std::nullopt;
    }
    return owner;
}

CoreResult<fs::path> make_work_folder(const fs::path& base, std::string_view kind) {
    {
        auto absolute = absolute_path(base.empty() ? fs::path(".") : base);
        std::string key = "work:" + (absolute ? *absolute : base).lexically_normal().native();
        SweptFolders& swept = swept_folders();
        bool first = false;
        {
            std::lock_guard lock(swept.mutex);
            first = swept.folders.insert(std::move(key)).second;
        }
        if (first) remove_dead_work_folders(base);
    }
    const std::string start = start_time_text();
    std::string name = std::string(WORK_FOLDER_PREFIX) + std::string(kind) + "-" + process_id_text() + "-" +
                       (start.empty() ? std::string("x") : start.substr(1)) + "-" + std::string(MKDTEMP_LETTERS, 'X');
    std::string pattern = (base / name).native();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(CoreError::io_errno(errno));
    return fs::path(std::move(pattern));
}

TempPaths& TempPaths::operator=(TempPaths&& other) noexcept {
    if (this != &other) {
        drop();
        paths_ = std::move(other.paths_);
        other.paths_.clear();
    }
    return *this;
}

TempPaths::~TempPaths() { drop(); }

void TempPaths::release(const fs::path& path) { std::erase(paths_, path); }

void TempPaths::drop() {
    std::vector<fs::path> paths = std::move(paths_);
    paths_.clear();
    remove_paths_quietly(paths);
}

void release_temp_path(TempPaths& temps, const fs::path& path) { temps.release(path); }

void drop_temp_paths(TempPaths& temps) { temps.drop(); }

void remove_paths_quietly(std::span<const fs::path> paths) {
    for (const fs::path& path : paths) {
        std::error_code ec;
        // A link is removed as itself, never followed into the folder it names.
        fs::file_status status = fs::symlink_status(path, ec);
        if (ec) continue;
        if (fs::is_directory(status)) fs::remove_all(path, ec);
        else fs::remove(path, ec);
    }
}

CoreResult<void> rename_with_retry(const fs::path& from, const fs::path& to) {
    for (int retry = 0;; ++retry) {
        detail::RenameCall call = rename_call.load(std::memory_order_relaxed);
        int r = call ? call(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
        if (r == 0) return {};
        int err = errno;
        bool permission = err == EACCES || err == EPERM;
        if (!permission || retry >= RENAME_RETRIES) return std::unexpected(CoreError::io_errno(err));
        std::this_thread::sleep_for(RENAME_RETRY_STEP * (retry + 1));
    }
}

CoreResult<fs::path> absolute_path(const fs::path& path) {
    if (path.empty()) return std::unexpected(CoreError::io("cannot make an empty path absolute"));
    fs::path joined = path;
    if (!path.is_absolute()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec) return std::unexpected(CoreError::io(ec));
        joined = cwd / path;
    }
    fs::path result = joined.root_path();
    for (const fs::path& part : joined.relative_path()) {
        if (part.empty() || part == ".") continue;
        result /= part;
    }
    return result;
}

CoreResult<std::vector<fs::path>> absolute_paths(std::span<const fs::path> paths) {
    std::vector<fs::path> out;
    out.reserve(paths.size());
    for (const fs::path& path : paths) {
        auto absolute = absolute_path(path);
        if (!absolute) return std::unexpected(absolute.error());
        out.push_back(std::move(*absolute));
    }
    return out;
}

CoreResult<void> write_bytes_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(CoreError::io_errno(errno));
    if (int err = write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        err != 0) {
        ::close(fd);
        return std::unexpected(CoreError::io_errno(err));
    }
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(CoreError::io_errno(errno));
    return {};
}

CoreResult<void> write_text_file(const fs::path& path, std::string_view text) {
    return write_bytes_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

CoreResult<void> write_file_atomically(const fs::path& path, std::string_view bytes, const fs::path& temp_path) {
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(CoreError::io_errno(errno));
    // The rename replaces the entry itself: a link there is replaced, never followed.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    int err = write_all(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return std::unexpected(CoreError::io_errno(err));
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return std::unexpected(CoreError::io_errno(errno));
    // Make the rename itself durable; a failure here does not undo the replacement.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

namespace detail {
void set_rename_call(RenameCall call) { rename_call.store(call, std::memory_order_relaxed); }
}  // namespace detail

std::optional<fs::path> next_file_in_dir(fs::directory_iterator& it) {
    const fs::directory_iterator end;
    while (it != end) {
        fs::path path = it->path();
        std::error_code ec;
        bool regular = fs::is_regular_file(path, ec);
        it.increment(ec);
        if (ec) it = end;
        if (regular) return path;
    }
    return std::nullopt;
}

}  // namespace quintavel::platform
