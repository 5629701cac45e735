// Packing: the shared name helpers, zip_add_path and zip_files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/ascii.hpp"
#include "archive_names.hpp"

namespace quintavel::archive {

namespace fs = std::filesystem;

namespace {

// Also the distance between two looks at the cancel flag while a file is streamed.
constexpr std::size_t STREAM_BLOCK = 8 * 1024;
constexpr std::size_t WRITE_BUFFER = 64 * 1024;
// 4 GiB, the first size that no longer fits the 32-bit size fields of a plain ZIP entry.
constexpr std::uint64_t LARGE_FILE = std::uint64_t{1} << 32;
constexpr int TEMP_TRIES = 16;

// The extension is compared in lower case and without its dot, so "b.JPG" is looked up as "jpg".
bool is_stored_extension(const fs::path& name) {
    std::string ext = name.extension().native();
    if (ext.empty()) return false;
    ext = platform::ascii_lowercase(ext.substr(1));
    return std::ranges::find(STORED_EXTENSIONS, std::string_view(ext)) != STORED_EXTENSIONS.end();
}

// A buffered writer on a file descriptor that keeps the system error of a failed write.
struct FileSink {
    // The sink does not close the descriptor itself; zip_files does, and -1 there means nothing is
    // left to close.
    int fd = -1;
    std::string buffer;
    // Once set it stays set, and take refuses everything after it.
    int error = 0;

    // write may accept only a part, so the loop goes on from what was done. After a failure the
    // buffer is kept and error holds the reason.
    bool flush() {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer.clear();
        return true;
    }
    bool take(std::string_view bytes) {
        // Accepting more after a failed write would put later bytes where the lost ones belong.
        if (error != 0) return false;
        // Held bytes go out first to keep the order. With 60 KiB held and 8 KiB coming, the 60 are
        // written and the 8 are buffered. A block of 64 KiB or more therefore finds the buffer
        // empty and can replace it below.
        if (buffer.size() + bytes.size() > WRITE_BUFFER && !flush()) return false;
        if (bytes.size() >= WRITE_BUFFER) {
            buffer.assign(bytes);
            return flush();
        }
        buffer.append(bytes);
        return true;
    }
};

// The first free hidden name of the given kind, created exclusively (a name left by a crashed
// process with the same process id makes it try the next counter).
platform::CoreResult<std::pair<fs::path, int>> create_named_temp_file(const fs::path& folder, std::string_view kind) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
        fs::path path = platform::named_temp_path(folder, kind);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{std::move(path), fd};
        // A name already in use is the one failure worth another try; a missing folder or a lack
        // of rights would fail the same way each time.
        if (errno != EEXIST) return std::unexpected(platform::CoreError::io_errno(errno));
    }
    return std::unexpected(platform::CoreError::io_errno(EEXIST));
}

// The writer knows only that its output callback returned false. The sink kept the system error,
// which tells the user more, so it goes first.
platform::CoreError writer_error(const std::string& text, const FileSink* sink) {
    if (sink != nullptr && sink->error != 0) return platform::CoreError::io_errno(sink->error);
    return platform::CoreError::io(text);
}

// What one packing run shares through the whole recursion of add_path. It refers to the writer and
// the leave_out paths without owning them, so both must outlive it. The pointers may be null:
// zip_add_path gives no sink, names, warnings or cancel flag.
struct PackState {
    package::ZipWriter& writer;
    // Must hold canonical paths, as add_path compares them with the canonical form of each item.
    std::span<const fs::path> leave_out;
    // Device and inode identify a folder however its path is spelled.
    std::set<std::pair<dev_t, ino_t>> visited;
    const FileSink* sink = nullptr;
    // The result's folder as it was before the archive was started in it: writing there changes
    // the folder's time, and the archive keeps the time the user's folder had.
    std::optional<struct stat> result_folder;
    // The names given so far, when items of one name are to be told apart, and where the
    // warnings about renamed items go.
    archive_names::EntryNames* names = nullptr;
    std::vector<std::string>* warnings = nullptr;
    const platform::CancelFlag* cancel = nullptr;
};

// The entry name of an item called OWN inside the entry folder PARENT (empty at the top): its
// own name, or the next free form when an earlier item holds it.
std::string entry_name_for(PackState& state, const std::string& parent, const std::string& own, bool folder) {
    // Without a name register the names are joined as they are and equal ones are not told apart.
    if (state.names == nullptr) return parent.empty() ? own : parent + "/" + own;
    auto placed = state.names->claim(parent, own, folder);
    if (placed.renamed && state.warnings != nullptr)
        state.warnings->push_back("two items are named " + placed.renamed_from + "; the second was packed as " +
                                  placed.renamed_to);
    return std::move(placed.name);
}

// Packs one item and, for a folder, everything below it. An item that is left out counts as
// success, so the caller cannot tell it from a packed one. Names are claimed only after the
// checks, so that an item left out does not push a later one to "name 2".
platform::CoreResult<void> add_path(PackState& state, const fs::path& path, const std::string& parent, const std::string& own_name) {
    // 1. Hidden temporaries of this system.
    const std::string file_name = path.filename().native();
    if (file_name.starts_with(platform::TEMP_NAME_PREFIX) && platform::is_valid_utf8(file_name)) return {};
    // 2. The archive being written.
    if (auto canonical = canonical_path(path);
        canonical && std::ranges::find(state.leave_out, *canonical) != state.leave_out.end())
        return {};
    // 3. The entry's own metadata, then what it points to.
    struct stat own{};
    // lstat describes the link itself and stat its target; the pair tells a dangling link from a
    // missing item, which is an error.
    if (::lstat(path.c_str(), &own) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
    struct stat target{};
    if (::stat(path.c_str(), &target) != 0) {
        if (S_ISLNK(own.st_mode) && (errno == ENOENT || errno == ELOOP)) return {};  // dangling link
        return std::unexpected(platform::CoreError::io_errno(errno));
    }
    // 4. Links to folders are never followed.
    if (S_ISDIR(target.st_mode) && S_ISLNK(own.st_mode)) return {};
    if (S_ISDIR(target.st_mode)) {
        // 5. A folder, visited once.
        if (!state.visited.insert({target.st_dev, target.st_ino}).second) return {};
        const std::string name = entry_name_for(state, parent, own_name, true);
        // The match is by device and inode, so the result folder is recognised at any depth and
        // under any spelling of its path.
        const bool result_folder = state.result_folder && state.result_folder->st_dev == target.st_dev &&
                                   state.result_folder->st_ino == target.st_ino;
        const time_t folder_time = result_folder ? state.result_folder->st_mtime : target.st_mtime;
        if (auto ok = state.writer.add_folder(name, package::dos_time_from_unix(folder_time)); !ok)
            return std::unexpected(writer_error(ok.error(), state.sink));
        // A folder that cannot be listed fails the whole run, rather than giving an archive that
        // silently lacks its contents.
        auto entries = list_dir_entries(path);
        if (!entries) return std::unexpected(entries.error());
        // The system lists a folder in no fixed order; sorting makes repeated runs over the same
        // files give the same bytes.
        sort_dir_entries(*entries);
        std::string folder_name = name;
        while (folder_name.ends_with('/')) folder_name.pop_back();
        for (const fs::path& entry : *entries) {
            const std::string child = entry.filename().native();
            if (!platform::is_valid_utf8(child)) return std::unexpected(invalid_input_error("bad name"));
            // Children go below the name the folder was given, so those of a second "docs" land in
            // "docs 2/".
            if (auto ok = add_path(state, entry, folder_name, child); !ok) return ok;
        }
        return {};
    }
    // FIFOs, sockets and devices are not files to pack (reading a FIFO would wait for ever).
    if (!S_ISREG(target.st_mode)) return {};
    // 6. A file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(platform::CoreError::io_errno(errno));
    // The path may name something else by now than at the stat above, so the opened file is
    // checked again. Its size and time then belong to the very file that is read. O_NONBLOCK keeps
    // the open from waiting if a FIFO took the place.
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return {};
    }
    const std::string name = entry_name_for(state, parent, own_name, false);
    const package::ZipMethod method = is_stored_extension(fs::path(name)) ? package::ZipMethod::Stored : package::ZipMethod::Deflate;
    // The choice comes before the data, when the final size is not known. The margin is 4 GiB / 64
    // = 64 MiB, so files from 4032 MiB up count as large; a file may grow while it is read, and
    // data that does not compress can come out slightly longer.
    const bool large = static_cast<std::uint64_t>(opened.st_size) >= LARGE_FILE - (LARGE_FILE >> 6);
    if (auto ok = state.writer.begin_entry(name, method, package::dos_time_from_unix(opened.st_mtime), large); !ok) {
        ::close(fd);
        return std::unexpected(writer_error(ok.error(), state.sink));
    }
    auto copied = stream_into_entry(fd, state.writer, state.cancel);
    ::close(fd);
    if (!copied) {
        // stream_into_entry passes on only the writer's text, so the system error is taken from
        // the sink.
        if (state.sink != nullptr && state.sink->error != 0) return std::unexpected(platform::CoreError::io_errno(state.sink->error));
        return std::unexpected(copied.error());
    }
    if (auto ok = state.writer.end_entry(); !ok) return std::unexpected(writer_error(ok.error(), state.sink));
    return {};
}

// The item's own name: a trailing separator or a "." or ".." ending is resolved first.
fs::path named_form(const fs::path& path) {
    fs::path p = path;
    // "photos/" has an empty last component; its parent path is "photos".
    if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path();
    const auto name = p.filename().native();
    if (name == "." || name == "..") {
        // "." becomes the folder's real name. If it cannot be resolved the path stays as it is.
        if (auto canonical = canonical_path(p)) return *canonical;
    }
    return p;
}

}  // namespace

platform::CoreError invalid_input_error(std::string_view text) {
    platform::CoreError error = platform::CoreError::io(std::string(text));
    error.code = std::make_error_code(std::errc::invalid_argument);
    return error;
}

std::optional<fs::path> canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

platform::CoreResult<std::string> file_name_text(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || !platform::is_valid_utf8(name)) return std::unexpected(invalid_input_error("path has no name"));
    return name;
}

platform::CoreResult<std::pair<std::string, std::string>> stem_and_extension(const fs::path& path) {
    const std::string stem = path.stem().native();
    if (stem.empty() || !platform::is_valid_utf8(stem)) return std::unexpected(invalid_input_error("path has no file name"));
    std::string ext = path.extension().native();
    if (!ext.empty()) ext.erase(0, 1);
    // An unreadable extension is dropped, while an unreadable stem is an error, because the result
    // needs a name.
    if (!platform::is_valid_utf8(ext)) ext.clear();
    return std::pair{stem, ext};
}

platform::CoreResult<std::vector<fs::path>> list_dir_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(platform::CoreError::io(ec));
        out.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it; without this one a partial list would pass as complete.
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    return out;
}

void sort_dir_entries(std::vector<fs::path>& entries) {
    std::ranges::stable_sort(entries, [](const fs::path& a, const fs::path& b) {
        // Plain byte order, the same under any locale; upper case sorts before lower case.
        return a.filename().native() < b.filename().native();
    });
}

platform::CoreResult<std::uint64_t> stream_into_entry(int fd, package::ZipWriter& writer, const platform::CancelFlag* cancel) {
    char buffer[STREAM_BLOCK];
    std::uint64_t total = 0;
    for (;;) {
        // Checked before each read, also after an interrupted one. The entry is left unfinished,
        // so the caller has to give up the archive.
        if (cancel != nullptr && cancel->is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::CoreError::io_errno(errno));
        }
        if (n == 0) return total;
        if (auto ok = writer.write_entry(std::string_view(buffer, static_cast<std::size_t>(n))); !ok)
            return std::unexpected(platform::CoreError::io(ok.error()));
        total += static_cast<std::uint64_t>(n);
    }
}

platform::CoreResult<void> zip_add_path(package::ZipWriter& writer, const fs::path& path, std::string_view name,
                              std::span<const fs::path> leave_out) {
    PackState state{writer, leave_out, {}, nullptr, std::nullopt};
    return add_path(state, path, {}, std::string(name));
}

platform::CoreResult<fs::path> zip_files(std::span<const fs::path> paths, const fs::path& result_folder, const ArchiveJob& job) {
    // 1. and 2. The archive's name.
    if (paths.empty()) return std::unexpected(invalid_input_error("nothing to compress"));
    const fs::path first = named_form(paths.front());
    std::error_code ec;
    const bool folder_first = fs::is_directory(first, ec);
    // A folder keeps its full name, so "my.docs" gives "my.docs.zip"; a file gives its stem, so
    // "photo.jpg" gives "photo.zip".
    const std::string name = folder_first ? first.filename().native() : first.stem().native();
    if (name.empty() || !platform::is_valid_utf8(name)) return std::unexpected(invalid_input_error("path has no name"));

    // 3. and 4. The hidden temporary file; nothing is reserved under the final name.
    struct stat folder_before{};
    // Has to come before the temporary file is created, since that changes the folder's time.
    const bool folder_known = ::stat(result_folder.c_str(), &folder_before) == 0;
    auto created = create_named_temp_file(result_folder, "zip");
    if (!created) return std::unexpected(created.error());
    platform::TempPaths temps;
    temps.push(created->first);
    FileSink sink{created->second, {}, 0};
    // Holds a reference to sink.fd, so setting that to -1 disarms it. Being declared after temps,
    // it closes the file before temps is destroyed.
    struct Closer {
        int& fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{sink.fd};
    sink.buffer.reserve(WRITE_BUFFER);

    // 5. The archive never holds itself.
    std::vector<fs::path> leave_out;
    if (auto canonical = canonical_path(created->first)) leave_out.push_back(*canonical);

    // 6. Each path under its own name.
    package::ZipWriter writer([&sink](std::string_view bytes) { return sink.take(bytes); });
    archive_names::EntryNames names;
    std::vector<std::string> warnings;
    // One state for all paths: a folder given twice is packed once, while a file given twice gets
    // a second name.
    PackState state{writer, leave_out, {}, &sink, std::nullopt, &names, &warnings, job.cancel};
    if (folder_known) state.result_folder = folder_before;
    for (const fs::path& path : paths) {
        const fs::path item = named_form(path);
        const std::string item_name = item.filename().native();
        if (item_name.empty() || !platform::is_valid_utf8(item_name)) return std::unexpected(invalid_input_error("bad name"));
        if (auto ok = add_path(state, item, {}, item_name); !ok) return std::unexpected(ok.error());
    }

    // 7. The central directory, then the bytes onto the disk.
    if (auto ok = writer.finish(); !ok) return std::unexpected(writer_error(ok.error(), &sink));
    // The end of the archive may still sit in the buffer, so it is written out before fsync.
    if (!sink.flush()) return std::unexpected(platform::CoreError::io_errno(sink.error));
    if (::fsync(sink.fd) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
    const int fd = sink.fd;
    // Cleared before the close, so that Closer does not close the same number again when close
    // reports an error.
    sink.fd = -1;
    if (::close(fd) != 0) return std::unexpected(platform::CoreError::io_errno(errno));

    // 8. The first free final name.
    auto published = platform::publish_unique_file(created->first, result_folder, name, "", "zip");
    if (!published) return std::unexpected(published.error());
    // Only after publishing; until then each early return leaves the temporary file to temps.
    temps.release(created->first);
    // The caller hears of renamed items only when there is an archive that holds them.
    if (job.warnings != nullptr) job.warnings->insert(job.warnings->end(), warnings.begin(), warnings.end());
    return *published;
}

}  // namespace quintavel::archive
