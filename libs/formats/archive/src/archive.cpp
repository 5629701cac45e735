// Unpacking: extract_archive and the clean-up of an unpacked tree, plus copying into a folder.
//
// Every entry is checked before anything is written: only regular files and folders are made
// (links, hard links, devices and FIFOs are skipped), set-id and sticky bits are cleared, and a
// name that is absolute or holds ".." is refused (a ZIP fails, a TAR skips the entry). Owners,
// ACLs, extended attributes and file flags are never restored. Every write is checked, and the
// data written is weighed against the free room of the disk as it is written.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/archive/archive_entry_io.hpp"
#include "archive_names.hpp"

namespace quintavel::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BLOCK = 8192;
constexpr int TEMP_TRIES = 16;
// The room unpacking leaves free: 5% of the disk, at most 1 GiB.
constexpr std::uint64_t RESERVE_CAP = std::uint64_t{1} << 30;
constexpr std::uint64_t RESERVE_PERCENT = 5;
// What an entry costs beyond its data (its inode and folder slot), and how much data is written
// between two looks at the disk's real free room.
constexpr std::uint64_t ENTRY_COST = 4096;
constexpr std::uint64_t RECHECK_EVERY = std::uint64_t{16} << 20;

std::optional<DiskSpace> statvfs_space(const fs::path& folder) {
    struct statvfs st{};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return DiskSpace{static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                     static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize};
}

std::atomic<DiskSpaceProbe> disk_space_probe{&statvfs_space};

bool ends_with_ascii_nocase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && platform::ascii_iequal(text.substr(text.size() - ending.size()), ending);
}

// A fresh hidden folder FOLDER/.quintavel-extract-PID-N, created exclusively.
platform::CoreResult<fs::path> create_extract_folder(const fs::path& folder) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
        fs::path path = platform::named_temp_path(folder, "extract");
        if (::mkdir(path.c_str(), 0777) == 0) return path;
        if (errno != EEXIST) return std::unexpected(platform::CoreError::io_errno(errno));
    }
    return std::unexpected(platform::CoreError::io_errno(EEXIST));
}

struct ReadArchive {
    ::archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};
struct DiskWriter {
    ::archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

platform::CoreError library_error(::archive* a, std::string_view fallback) {
    const int err = archive_errno(a);
    if (archive_io::is_disk_error(err)) return platform::CoreError::io_errno(err);
    const char* text = archive_error_string(a);
    if (text != nullptr && *text != '\0') return platform::CoreError::io(text);
    if (err > 0) return platform::CoreError::io_errno(err);
    return platform::CoreError::io(std::string(fallback));
}

// True when NAME is absolute or has a ".." component.
bool leads_outside(std::string_view name) {
    if (name.starts_with('/')) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// True when the name has no part that makes a file (only "." parts and slashes).
bool names_nothing(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") return false;
        start = end + 1;
    }
    return true;
}

bool cancelled(const ArchiveJob& job) { return job.cancel != nullptr && job.cancel->is_cancelled(); }

// Copies the entry's data into the file being written. The disk writer reports a failed or short
// write as a warning, so anything but a clean result is a failure. A stop asked for is acted on
// between two blocks, however large the entry.
platform::CoreResult<void> copy_data(::archive* in, ::archive* out, UnpackSpaceGuard& guard, const ArchiveJob& job) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        if (cancelled(job)) return std::unexpected(platform::CoreError::cancelled());
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN) return std::unexpected(library_error(in, "the archive is damaged"));
        if (auto room = guard.charge(size); !room) return room;
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
            return std::unexpected(library_error(out, "could not write a file"));
    }
}

std::uint64_t little_endian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The number of entries the ZIP's end record (or its ZIP64 end record) counts; none when the file
// has no end record.
std::optional<std::uint64_t> zip_directory_count(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
    // The end record is 22 bytes followed by a comment of up to 65535 bytes.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 65535 + 20);
    std::vector<unsigned char> tail(tail_size);
    if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail_size)) != static_cast<ssize_t>(tail.size()))
        return std::nullopt;
    for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
        const unsigned char* end = tail.data() + at;
        if (end[0] != 'P' || end[1] != 'K' || end[2] != 5 || end[3] != 6) continue;
        const std::uint64_t count = little_endian(end + 10, 2);
        if (count != 0xFFFF || at < 20) return count;
        // A ZIP64 archive: the locator just before the end record gives the ZIP64 end record.
        const unsigned char* locator = end - 20;
        if (locator[0] != 'P' || locator[1] != 'K' || locator[2] != 6 || locator[3] != 7) return count;
        unsigned char record[40];
        const auto record_at = static_cast<off_t>(little_endian(locator + 8, 8));
        if (::pread(fd, record, sizeof record, record_at) != static_cast<ssize_t>(sizeof record) || record[0] != 'P' ||
            record[1] != 'K' || record[2] != 6 || record[3] != 6)
            return count;
        return little_endian(record + 32, 8);
    }
    return std::nullopt;
}

platform::CoreResult<void> unpack(ArchiveKind kind, const fs::path& archive_path, const std::string& base,
                        const fs::path& into, const ArchiveJob& job) {
    const archive_io::Utf8Names utf8_names;
    ReadArchive reader;
    DiskWriter writer;
    if (reader.a == nullptr || writer.a == nullptr) return std::unexpected(platform::CoreError::io_errno(ENOMEM));
    switch (kind) {
        case ArchiveKind::TarGzip:
            archive_read_support_filter_gzip(reader.a);
            archive_read_support_format_tar(reader.a);
            break;
        case ArchiveKind::Tar: archive_read_support_format_tar(reader.a); break;
        case ArchiveKind::Zip: archive_read_support_format_zip_seekable(reader.a); break;
        case ArchiveKind::Gzip:
            archive_read_support_filter_gzip(reader.a);
            archive_read_support_format_raw(reader.a);
            break;
    }
    // Owners, ACLs, extended attributes and flags are never restored; the absolute-name check is
    // done on the entry's own name (the temporary folder in front of it may be absolute).
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME |
                                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // A ZIP with nothing in it is not recognised by the reader at all.
    std::uint64_t listed = 0;
    if (kind == ArchiveKind::Zip) {
        const auto count = zip_directory_count(archive_path);
        if (count == 0U) return {};
        listed = count.value_or(0);
    }
    if (archive_read_open_filename(reader.a, archive_path.c_str(), READ_BLOCK) != ARCHIVE_OK)
        return std::unexpected(library_error(reader.a, "the archive cannot be opened"));

    // The raw reader takes any bytes; a .gz file must really be gzip-compressed.
    if (kind == ArchiveKind::Gzip && archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_GZIP)
        return std::unexpected(platform::CoreError::io("the file is not gzip-compressed"));
    // The link check covers every component of the path written, so the temporary folder is
    // named without links (a result folder reached through a link is fine).
    const fs::path folder = canonical_path(into).value_or(into);
    const bool refuse = kind == ArchiveKind::Zip;
    UnpackSpaceGuard guard(folder);
    archive_names::EntryNames names;
    std::uint64_t met = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return std::unexpected(library_error(reader.a, "the archive is damaged"));
        ++met;
        if (cancelled(job)) return std::unexpected(platform::CoreError::cancelled());

        std::string name;
        if (kind == ArchiveKind::Gzip) {
            name = base;
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
        } else {
            // An entry is never dropped for want of a name: that would lose it without a word.
            auto read = archive_io::entry_name(entry);
            if (!read) return std::unexpected(platform::CoreError::io("the archive holds a name that cannot be read"));
            name = std::move(*read);
            // A ZIP name not marked as UTF-8 is in the format's own character set.
            if (kind == ArchiveKind::Zip) name = archive_names::zip_name_text(std::move(name));
        }
        const auto type = archive_entry_filetype(entry);
        const bool link = archive_io::is_link(entry);
        if (leads_outside(name)) {
            if (refuse) return std::unexpected(platform::CoreError::io("the archive holds a name that leads outside its folder: " + platform::utf8_lossy(name)));
            continue;
        }
        // Only files and folders are made; links, devices, FIFOs and sockets are skipped.
        if (link || (type != AE_IFREG && type != AE_IFDIR) || names_nothing(name)) continue;

        // A name met again (also with its accents written another way) is not written over the
        // first: the entry gets the next free form, and the caller hears of it.
        const auto placed = names.place(name, type == AE_IFDIR);
        if (placed.renamed && job.warnings != nullptr)
            job.warnings->push_back("the archive holds " + platform::utf8_lossy(placed.renamed_from) +
                                    " twice; the second was saved as " + platform::utf8_lossy(placed.renamed_to));
        const fs::path target = folder / placed.name;
        archive_entry_set_pathname(entry, target.c_str());
        // Set-id and sticky bits are cleared; an entry without permission bits (a ZIP made on
        // another system) gets the usual ones; the umask applies.
        mode_t perm = archive_entry_perm(entry) & 0777;
        if (perm == 0) perm = type == AE_IFDIR ? 0755 : 0644;
        perm |= type == AE_IFDIR ? 0700 : 0600;
        archive_entry_set_perm(entry, perm);
        archive_entry_set_uid(entry, ::geteuid());
        archive_entry_set_gid(entry, ::getegid());
        archive_entry_xattr_clear(entry);
        archive_entry_acl_clear(entry);
        archive_entry_set_fflags(entry, 0, 0);

        if (auto room = guard.charge_entry(); !room) return room;
        const int written = archive_write_header(writer.a, entry);
        if (written != ARCHIVE_OK) {
            const int err = archive_errno(writer.a);
            if (archive_io::is_disk_error(err)) return std::unexpected(library_error(writer.a, "could not write a file"));
            if (err == EEXIST) continue;  // a duplicate name: the first one is kept
            if (written < ARCHIVE_WARN) {
                if (refuse) return std::unexpected(library_error(writer.a, "could not write a file"));
                continue;  // a TAR entry that cannot be placed (a bad name) is not written
            }
        }
        if (type == AE_IFREG)
            if (auto ok = copy_data(reader.a, writer.a, guard, job); !ok) return ok;
        if (archive_io::write_failed(archive_write_finish_entry(writer.a), writer.a))
            return std::unexpected(library_error(writer.a, "could not write a file"));
    }
    if (archive_io::write_failed(archive_write_close(writer.a), writer.a))
        return std::unexpected(library_error(writer.a, "could not write a file"));
    // The reader walks the central directory; entries it lists but never handed over (two
    // entries sharing one body, a count that does not match) mean the archive is not what it says.
    if (met < listed)
        return std::unexpected(platform::CoreError::io("the archive lists more entries than it holds"));
    return {};
}

// Moves ENTRY (in the temporary folder) to its final name in RESULT_FOLDER.
platform::CoreResult<fs::path> publish_entry(const fs::path& entry, const fs::path& temp_folder, bool only_entry,
                                   const fs::path& result_folder, const std::string& base) {
    struct stat st{};
    if (only_entry) {
        if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
        const std::string name = entry.filename().native();
        if (S_ISREG(st.st_mode)) {
            std::string stem = entry.stem().native();
            std::string ext = entry.extension().native();
            if (!ext.empty()) ext.erase(0, 1);
            if (stem.empty() || !platform::is_valid_utf8(stem)) stem = base;
            if (!platform::is_valid_utf8(ext)) ext.clear();
            return platform::publish_unique_file(entry, result_folder, stem, "", ext);
        }
        return platform::publish_unique_dir(entry, result_folder, platform::is_valid_utf8(name) ? name : base);
    }
    return platform::publish_unique_dir(temp_folder, result_folder, base);
}

}  // namespace

UnpackSpaceGuard::UnpackSpaceGuard(fs::path folder) : folder_(std::move(folder)) {
    const auto space = disk_space_probe.load()(folder_);
    if (!space) return;  // a disk that tells nothing is not guarded
    reserve_ = std::min(space->total / 100 * RESERVE_PERCENT, RESERVE_CAP);
    allowance_ = space->available > reserve_ ? space->available - reserve_ : 0;
    guarded_ = true;
}

platform::CoreResult<void> UnpackSpaceGuard::charge(std::uint64_t bytes) {
    const auto full = [] { return std::unexpected(platform::CoreError::io("the archive would fill the disk")); };
    if (!guarded_) return {};
    if (bytes > allowance_ - written_) return full();  // written_ never passes allowance_
    written_ += bytes;
    since_check_ += bytes;
    if (since_check_ >= RECHECK_EVERY) {
        since_check_ = 0;
        const auto space = disk_space_probe.load()(folder_);
        if (space && space->available < reserve_ + bytes) return full();
    }
    return {};
}

platform::CoreResult<void> UnpackSpaceGuard::charge_entry() { return charge(ENTRY_COST); }

void set_disk_space_probe(DiskSpaceProbe probe) { disk_space_probe.store(probe != nullptr ? probe : &statvfs_space); }

std::optional<std::pair<ArchiveKind, std::string>> archive_kind_of(std::string_view file_name) {
    static constexpr std::pair<std::string_view, ArchiveKind> ENDINGS[] = {
        {".tar.gz", ArchiveKind::TarGzip}, {".tgz", ArchiveKind::TarGzip}, {".tar", ArchiveKind::Tar},
        {".zip", ArchiveKind::Zip},        {".gz", ArchiveKind::Gzip},
    };
    for (const auto& [ending, kind] : ENDINGS)
        if (ends_with_ascii_nocase(file_name, ending))
            return std::pair{kind, std::string(file_name.substr(0, file_name.size() - ending.size()))};
    return std::nullopt;
}

platform::CoreResult<void> sanitize_extracted_tree(const fs::path& folder) {
    auto entries = list_dir_entries(folder);
    if (!entries) return std::unexpected(entries.error());
    for (const fs::path& entry : *entries) {
        struct stat st{};
        if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(entry.c_str()) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
        } else if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & 0700) != 0700 && ::chmod(entry.c_str(), (st.st_mode & 07777) | 0700) != 0)
                return std::unexpected(platform::CoreError::io_errno(errno));
            if (auto ok = sanitize_extracted_tree(entry); !ok) return ok;
        }
    }
    return {};
}

platform::CoreResult<fs::path> move_entries_into(const fs::path& source, const fs::path& destination) {
    auto fail = [&](platform::CoreError error) -> platform::CoreResult<fs::path> {
        std::error_code ec;
        fs::remove_all(destination, ec);
        return std::unexpected(std::move(error));
    };
    auto entries = list_dir_entries(source);
    if (!entries) return fail(entries.error());
    for (const fs::path& entry : *entries)
        if (auto ok = platform::rename_with_retry(entry, destination / entry.filename()); !ok) return fail(ok.error());
    return destination;
}

platform::CoreResult<fs::path> extract_archive(const fs::path& archive_path, const fs::path& result_folder,
                                     const ArchiveJob& job) {
    // 1. and 2. The name and the kind.
    const std::string file_name = archive_path.filename().native();
    if (file_name.empty() || !platform::is_valid_utf8(file_name)) return std::unexpected(invalid_input_error("bad name"));
    const auto kind = archive_kind_of(file_name);
    if (!kind) return std::unexpected(invalid_input_error("not an archive Quintavel can open"));
    const std::string base = kind->second;
    if (base.empty() || base == "." || base == "..") return std::unexpected(invalid_input_error("bad name"));

    // 3. The fresh temporary folder, removed on every way out unless it becomes the result.
    auto temp = create_extract_folder(result_folder);
    if (!temp) return std::unexpected(temp.error());
    platform::TempPaths temps;
    temps.push(*temp);

    // 4. and 5. Unpack, 6. clean.
    std::vector<std::string> warnings;
    ArchiveJob own = job;
    own.warnings = &warnings;
    if (auto ok = unpack(kind->first, archive_path, base, *temp, own); !ok) return std::unexpected(ok.error());
    if (auto ok = sanitize_extracted_tree(*temp); !ok) return std::unexpected(ok.error());

    // 7. What it holds.
    auto entries = list_dir_entries(*temp);
    if (!entries) return std::unexpected(entries.error());
    if (entries->empty()) return std::unexpected(invalid_input_error("the archive is empty"));
    const bool only = entries->size() == 1;
    auto made = publish_entry(only ? entries->front() : fs::path(), *temp, only, result_folder, base);
    if (!made) return std::unexpected(made.error());
    if (!only) temps.release(*temp);
    if (job.warnings != nullptr) job.warnings->insert(job.warnings->end(), warnings.begin(), warnings.end());
    return *made;
}

platform::CoreResult<void> copy_tree(const fs::path& source, const fs::path& destination) {
    auto entries = list_dir_entries(source);
    if (!entries) return std::unexpected(entries.error());
    sort_dir_entries(*entries);
    for (const fs::path& entry : *entries) {
        struct stat own{};
        if (::lstat(entry.c_str(), &own) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
        const fs::path to = destination / entry.filename();
        if (S_ISDIR(own.st_mode)) {
            if (::mkdir(to.c_str(), 0777) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
            if (auto ok = copy_tree(entry, to); !ok) return ok;
            continue;
        }
        struct stat target{};
        if (::stat(entry.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        std::error_code ec;
        if (!fs::copy_file(entry, to, fs::copy_options::none, ec)) return std::unexpected(platform::CoreError::io(ec));
    }
    return {};
}

platform::CoreResult<fs::path> copy_into_folder(const fs::path& item, const fs::path& destination) {
    std::error_code ec;
    if (fs::is_directory(item, ec)) {
        auto name = file_name_text(item);
        if (!name) return std::unexpected(name.error());
        auto temp = platform::create_temp_dir_in(destination, 0777);
        if (!temp) return std::unexpected(temp.error());
        platform::TempPaths temps;
        temps.push(*temp);
        if (auto ok = copy_tree(item, *temp); !ok) return std::unexpected(ok.error());
        auto made = platform::publish_unique_dir(*temp, destination, *name);
        if (!made) return std::unexpected(made.error());
        temps.release(*temp);
        return *made;
    }
    auto parts = stem_and_extension(item);
    if (!parts) return std::unexpected(parts.error());
    // The part file is a new hidden file (never a user's file truncated), published at the end.
    auto temp = platform::create_temp_file_in(destination, "part");
    if (!temp) return std::unexpected(temp.error());
    platform::TempPaths temps;
    temps.push(*temp);
    if (!fs::copy_file(item, *temp, fs::copy_options::overwrite_existing, ec)) return std::unexpected(platform::CoreError::io(ec));
    auto made = platform::publish_unique_file(*temp, destination, parts->first, "", parts->second);
    if (!made) return std::unexpected(made.error());
    temps.release(*temp);
    return *made;
}

}  // namespace quintavel::archive
