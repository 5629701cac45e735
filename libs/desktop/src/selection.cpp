#include "quintavel/desktop/selection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;

namespace {

SelectionOutcome own_files(std::span<const fs::path> files) { return {true, {files.begin(), files.end()}}; }

bool holds_line_break(const fs::path& path) {
    return path.native().find_first_of("\n\r") != std::string::npos;
}

// Deletes a pool that nobody has touched for longer than the cap (left from an earlier burst).
void drop_stale_pool(const fs::path& pool, const SelectionClock& clock) {
    std::error_code ec;
    const auto changed = fs::last_write_time(pool, ec);
    if (ec) return;
    if (clock.file_now() - changed > SELECTION_CAP) fs::remove(pool, ec);
}

// Appends TEXT to the pool in one write; false when it cannot be opened or written.
bool append_to_pool(const fs::path& pool, std::string_view text) {
    const int fd = ::open(pool.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    while (!text.empty()) {
        const ::ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::uintmax_t size_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

// Waits until the pool has not changed size for the quiet time, or the cap has passed.
void wait_for_quiet(const fs::path& pool, const SelectionClock& clock) {
    const auto start = clock.now();
    auto last_size = size_of(pool);
    auto last_change = start;
    for (;;) {
        const auto now = clock.now();
        if (now - last_change >= SELECTION_QUIET || now - start >= SELECTION_CAP) return;
        if (clock.sleep) clock.sleep(SELECTION_POLL);
        else std::this_thread::sleep_for(SELECTION_POLL);
        if (const auto size = size_of(pool); size != last_size) {
            last_size = size;
            last_change = clock.now();
        }
    }
}

// Moves the pool aside under this process's own name and reads it; the file read is deleted.
std::string take_over(const fs::path& folder, const fs::path& pool) {
    fs::path taken = folder / (std::to_string(::getpid()) + ".txt");
    if (::rename(pool.c_str(), taken.c_str()) != 0) taken = pool;
    std::string text;
    if (auto bytes = platform::detail::whole_file(taken)) text = std::move(*bytes);
    ::unlink(taken.c_str());
    return text;
}

// The lines of the text: a carriage return before the line feed dropped, empty lines and
// repeated lines left out (the first one keeps its place).
std::vector<fs::path> paths_of(std::string_view text) {
    std::vector<fs::path> paths;
    std::unordered_set<std::string_view> seen;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || !seen.insert(line).second) continue;
        paths.emplace_back(std::string(line));
    }
    return paths;
}

}  // namespace

SelectionOutcome collect_selection_paths(std::span<const fs::path> files, const std::optional<fs::path>& logs_folder,
                                         const SelectionClock& clock) {
    if (!logs_folder) return own_files(files);
    for (const fs::path& file : files) {
        if (holds_line_break(file)) return own_files(files);
    }
    std::error_code ec;
    fs::create_directories(*logs_folder, ec);  // a failure shows in the append
    const fs::path pool = *logs_folder / "selection.txt";
    drop_stale_pool(pool, clock);
    std::string text;
    for (const fs::path& file : files) {
        text += platform::utf8_lossy(file.native());
        text += '\n';
    }
    if (!append_to_pool(pool, text)) return own_files(files);

    auto lock = platform::try_lock("selection");
    if (!lock) return own_files(files);
    if (!*lock) return {false, {}};
    wait_for_quiet(pool, clock);
    std::vector<fs::path> collected = paths_of(take_over(*logs_folder, pool));
    ::close(**lock);
    if (collected.empty()) return own_files(files);
    return {true, std::move(collected)};
}

}  // namespace quintavel::desktop
