// Archives: packing files and folders into a new ZIP, unpacking a ZIP, TAR, TAR.GZ or gzip file
// into a new file or folder, and the name and folder helpers they share.
//
// Archives come from strangers: unpacking never creates links, devices or FIFOs, clears set-id
// bits, refuses absolute names and "..", and works in a fresh hidden folder that is removed on
// every failure. Packing never follows a link to a folder and never packs its own archive.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/package/zip_writer.hpp"

namespace quintavel::archive {

// Lower-cased extensions whose files are stored in a ZIP without compression (they are
// compressed already).
inline constexpr std::array<std::string_view, 37> STORED_EXTENSIONS{
    "jpg", "jpeg", "png", "gif", "webp", "avif", "heic", "mp4",  "m4v", "mov", "mkv", "webm", "avi",
    "mp3", "m4a",  "aac", "ogg", "oga",  "opus", "flac", "zip",  "gz",  "tgz", "7z",  "rar",  "xz",
    "bz2", "zst",  "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "jar", "apk"};

// The program's own refusals: an I/O error of kind "invalid input" with TEXT.
platform::CoreError invalid_input_error(std::string_view text);

// The absolute form with every link resolved; none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The file name as text; "path has no name" when there is none or it is not valid UTF-8.
platform::CoreResult<std::string> file_name_text(const std::filesystem::path& path);
// The stem and the extension (empty when none; an extension that is not valid UTF-8 counts as
// empty); "path has no file name" when the stem is missing or not valid UTF-8.
platform::CoreResult<std::pair<std::string, std::string>> stem_and_extension(const std::filesystem::path& path);

// The entries of a folder (FOLDER/NAME), unsorted, or the first listing error.
platform::CoreResult<std::vector<std::filesystem::path>> list_dir_entries(const std::filesystem::path& folder);
// Sorts entries stably by the bytes of their file names.
void sort_dir_entries(std::vector<std::filesystem::path>& entries);

// What a caller hands a zip or extract job beyond its paths: a flag that stops it between two
// blocks (the job then fails as cancelled and leaves nothing behind), and the list that takes its
// warnings (an entry given another name because an earlier one had its name).
struct ArchiveJob {
    const platform::CancelFlag* cancel = nullptr;
    std::vector<std::string>* warnings = nullptr;
};

// Copies everything the open file descriptor FD yields into the ZIP entry being written, through
// an 8 KiB buffer; interrupted reads are retried. Returns the number of bytes. A set CANCEL flag
// stops it between two blocks with a cancelled error.
platform::CoreResult<std::uint64_t> stream_into_entry(int fd, package::ZipWriter& writer, const platform::CancelFlag* cancel = nullptr);

// Adds a file, or a folder with everything in it, under NAME. Entries whose file name begins
// with ".quintavel-" and paths whose canonical form is in LEAVE_OUT are skipped; a link to a
// folder is skipped (never followed), a link to a file adds the file, a dangling link and
// anything that is neither a file nor a folder (FIFO, socket, device) are skipped. Folder
// entries come before their contents; the entries of a folder in byte order of their names;
// every entry carries its own modification time.
platform::CoreResult<void> zip_add_path(package::ZipWriter& writer, const std::filesystem::path& path, std::string_view name,
                              std::span<const std::filesystem::path> leave_out);

// Deletes every symbolic link under FOLDER and gives every folder owner read, write and search
// permission. The first error is returned.
platform::CoreResult<void> sanitize_extracted_tree(const std::filesystem::path& folder);
// Renames every entry of SOURCE into DESTINATION under the same name; on a failure DESTINATION
// is removed with everything in it and the error returned.
platform::CoreResult<std::filesystem::path> move_entries_into(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);

// Packs PATHS (files or folders, in order) into one new ZIP in RESULT_FOLDER, named after the
// first path (a folder's name, or a file's stem): NAME.zip, else "NAME 2.zip" and so on.
// Returns the new ZIP's path. Nothing is left behind on failure. Two items of one name (also two
// that differ only in how their accents are written) never share an entry name: the later one is
// stored under the next free form ("notes 2.txt") and a warning says so.
platform::CoreResult<std::filesystem::path> zip_files(std::span<const std::filesystem::path> paths,
                                            const std::filesystem::path& result_folder, const ArchiveJob& job = {});

// The kinds of archive extract_archive opens, by the ending of the file name.
enum class ArchiveKind : std::uint8_t { TarGzip, Tar, Zip, Gzip };
// The kind and the base name (the file name without its kind ending, capitals kept); none for
// every other name.
std::optional<std::pair<ArchiveKind, std::string>> archive_kind_of(std::string_view file_name);

// Unpacks ARCHIVE into a new item in RESULT_FOLDER: one file under its own free name, or a new
// folder under a free name. Returns the path made. Nothing is left behind on failure: a failed
// write, a full disk, an entry without a usable name or a ZIP whose directory lists entries that
// were never met fail the whole archive. Unpacking stops before the disk would be left with less
// free room than the smaller of 5% of its size and 1 GiB. An entry whose name an earlier entry
// holds (also written with other accent forms) gets the next free form ("notes 2.txt") and a
// warning; a ZIP name not written as UTF-8 is read as code page 437.
platform::CoreResult<std::filesystem::path> extract_archive(const std::filesystem::path& archive,
                                                  const std::filesystem::path& result_folder,
                                                  const ArchiveJob& job = {});

// The size and the free room (for this user) of a disk, in bytes.
struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
// How unpacking learns the room on the disk it writes to: statvfs of the folder by default. A
// test passes its own function to pretend the disk is small; null restores the default.
using DiskSpaceProbe = std::optional<DiskSpace> (*)(const std::filesystem::path& folder);
void set_disk_space_probe(DiskSpaceProbe probe);

// Keeps unpacking from filling the disk that FOLDER is on: the room left free is the smaller of
// 5% of the disk and 1 GiB. Declared sizes are not trusted: the bytes are counted as they are
// written, against the room there was at the start, and the disk's own free room is looked at
// again every few megabytes (other programs write too). A disk that tells nothing is not guarded.
class UnpackSpaceGuard {
public:
    explicit UnpackSpaceGuard(std::filesystem::path folder);
    // Called before BYTES are written; "the archive would fill the disk" when they do not fit.
    platform::CoreResult<void> charge(std::uint64_t bytes);
    // Called before an entry is made: what it costs beyond its data (its inode and folder slot).
    platform::CoreResult<void> charge_entry();

private:
    std::filesystem::path folder_;
    bool guarded_ = false;
    std::uint64_t reserve_ = 0;
    std::uint64_t allowance_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t since_check_ = 0;
};

// Copies a file or folder into DESTINATION under a free name; returns the copy's path.
platform::CoreResult<std::filesystem::path> copy_into_folder(const std::filesystem::path& item,
                                                   const std::filesystem::path& destination);
// Copies the contents of SOURCE into the existing folder DESTINATION.
platform::CoreResult<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace quintavel::archive
