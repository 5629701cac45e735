// Where results go, how result names are chosen, hidden temporary names, and the list of
// temporary paths that deletes itself.
//
// Every result-making job follows one pattern: write under a new hidden temporary name in the
// result folder, claim the first free final name only when the work is done (a rename that never
// replaces anything), and delete whatever is left on any failure (`TempPaths`). Nothing is ever
// reserved under a final name, so a killed process leaves only hidden temporaries behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/platform/error.hpp"

namespace quintavel::platform {

// Every hidden temporary name begins with this; the archive writer skips such entries.
inline constexpr std::string_view TEMP_NAME_PREFIX = ".quintavel-";
// Highest counter tried for a result name ("NAME 9999").
inline constexpr unsigned UNIQUE_NAME_LIMIT = 9999;

// The result folder of an input: `folder` when one is given (the settings' folder when their
// location is `folder`); otherwise the input's parent folder (the empty path for a bare file
// name); "." when the input has no parent.
std::filesystem::path output_dir_for(const std::optional<std::filesystem::path>& folder,
                                     const std::filesystem::path& input);

// The file name without its last extension; "file" when there is no file name or it is not
// valid UTF-8.
std::string output_stem(const std::filesystem::path& path);

// The result name STEM + SUFFIX + NUMBER + "." + EXTENSION for candidate n (NUMBER is empty for
// n = 1, else a blank and n; no dot for an empty extension): "photo.jpg", "photo 2.jpg".
std::string unique_file_name(std::string_view stem, std::string_view suffix, std::string_view extension, unsigned n);

// Moves the finished hidden temporary file TEMP to the first free name
// FOLDER/STEM+SUFFIX+NUMBER.EXT (n = 1 to 9999; NUMBER is empty for n = 1, else a blank and n; no dot
// for an empty extension) with an atomic rename that
// never replaces anything (renameat2 with RENAME_NOREPLACE). TEMP must be in FOLDER's file system.
// Nothing is reserved before the work ends, so a killed process leaves no file under a final name.
// All names taken: Io "too many files with the same name" (code: file exists); TEMP stays.
CoreResult<std::filesystem::path> publish_unique_file(const std::filesystem::path& temp, const std::filesystem::path& folder,
                                                      std::string_view stem, std::string_view suffix,
                                                      std::string_view extension);
// The same for a finished hidden temporary folder: FOLDER/NAME, else "NAME n" (n = 2 to 9999);
// all taken: Io "too many items with that name".
CoreResult<std::filesystem::path> publish_unique_dir(const std::filesystem::path& temp_dir,
                                                     const std::filesystem::path& folder, std::string_view name);
// Creates a new empty hidden temporary file (temp_path_in of FOLDER, ".EXT" added) exclusively; a name left
// by a crashed process with the same process id makes it try the next counter (16 tries).
CoreResult<std::filesystem::path> create_temp_file_in(const std::filesystem::path& folder,
                                                      std::string_view extension = {});
// Creates a new hidden temporary folder (temp_path_in of FOLDER) exclusively (mode 0700, or MODE,
// before the umask), with the same retry.
CoreResult<std::filesystem::path> create_temp_dir_in(const std::filesystem::path& folder, unsigned mode = 0700);
// True when the file at PATH exists and holds no byte (a program that "succeeded" without
// writing anything).
bool file_is_empty(const std::filesystem::path& path);

// FOLDER/NAME for n = 1, else FOLDER/"NAME n"; none when anything (a file, a folder, a link,
// even a dangling one) exists there.
std::optional<std::filesystem::path> free_name_in(const std::filesystem::path& folder, std::string_view name,
                                                  unsigned n);

// FOLDER/".quintavel-PID-COUNTER-START" (a per-process counter from 0; START the process's start
// time, left out with its dash where it cannot be read). Nothing is created. The first call for a
// folder in this process removes the temporaries of dead processes there.
std::filesystem::path temp_path_in(const std::filesystem::path& folder);
// FOLDER/".quintavel-KIND-PID-COUNTER-START" (its own counter), with the same first-call clean-up.
std::filesystem::path named_temp_path(const std::filesystem::path& folder, std::string_view kind);

// The process a hidden temporary name was made by.
struct TempNameOwner {
    long long pid = 0;
    // Its start time in clock ticks since the system started; none in names that do not carry it.
    std::optional<std::uint64_t> start_time;
};
// The owner in a name of temp_path_in or named_temp_path (".quintavel-[KIND-]PID-COUNTER[-START]"
// and any extension); none for any other name.
std::optional<TempNameOwner> temp_name_owner(std::string_view name);
// The start time of a running process (field 22 of /proc/PID/stat); none when it cannot be read.
std::optional<std::uint64_t> process_start_time(long long pid);
// True when the process that made the name has ended: no process has its id, or the one that has
// it started at another time (the id was reused). A process that cannot be told apart is alive.
bool temp_owner_gone(const TempNameOwner& owner);

// Work folders in the system's temporary folder (a program's profile, rendered pages, links for
// a program that cannot take a path as it is) carry their maker in their name, so that what a
// killed run left behind can be told from what a running one uses:
// "quintavel-KIND-PID-START-XXXXXX" (START the process's start time, "x" where it cannot be read;
// XXXXXX made unique by mkdtemp). KIND is small letters, with dashes between words.
//
// Makes a new work folder of KIND in BASE (mode 0700, under a name nobody could have prepared).
// The first call for a BASE in this process removes the work folders there whose maker has ended
// (folders of this user only; a live process's folders stay).
CoreResult<std::filesystem::path> make_work_folder(const std::filesystem::path& base, std::string_view kind);
// The maker in a work folder's name; none for any other name.
std::optional<TempNameOwner> work_folder_owner(std::string_view name);

// An ordered list of paths that are deleted when the list is dropped: a folder (not a link to
// one) is removed with everything in it, anything else as a file; errors are ignored. A path that
// holds a finished result is taken out of the list (released).
class TempPaths {
public:
    TempPaths() = default;
    TempPaths(TempPaths&& other) noexcept : paths_(std::move(other.paths_)) { other.paths_.clear(); }
    TempPaths& operator=(TempPaths&& other) noexcept;
    TempPaths(const TempPaths&) = delete;
    TempPaths& operator=(const TempPaths&) = delete;
    ~TempPaths();

    void push(std::filesystem::path path) { paths_.push_back(std::move(path)); }
    // Removes every entry equal to `path` (compared component by component); the others keep
    // their order.
    void release(const std::filesystem::path& path);
    // Deletes every entry now, in list order, and empties the list.
    void drop();
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

private:
    std::vector<std::filesystem::path> paths_;
};

void release_temp_path(TempPaths& temps, const std::filesystem::path& path);
void drop_temp_paths(TempPaths& temps);
// The deletion of TempPaths for a list of paths, in order; errors ignored.
void remove_paths_quietly(std::span<const std::filesystem::path> paths);

// Renames a file. "Permission denied" is retried up to six times after sleeping 60 ms times the
// retry's number; any other error, or the seventh failure, is returned as Io.
CoreResult<void> rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);

// Each relative path joined to the current folder; "." components dropped in every path, ".."
// and links left as they are. An empty path fails with "cannot make an empty path absolute".
CoreResult<std::vector<std::filesystem::path>> absolute_paths(std::span<const std::filesystem::path> paths);
CoreResult<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// Writes the whole content to the path (created or truncated).
CoreResult<void> write_bytes_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
CoreResult<void> write_text_file(const std::filesystem::path& path, std::string_view text);

// Replaces the file at `path` so that a reader in another process sees the old content or the
// new, never a part: writes `bytes` to `temp_path` (meant to be in the same folder; created, or
// emptied when it exists, mode 0666 before the umask; a link there is refused, not followed),
// gives it the permission bits of the regular file it replaces (a link at `path` is replaced
// itself), flushes it to the disk (fsync), renames it over `path` and flushes
// the folder. The failing step's system error is returned as Io (keeping the mode and flushing
// the folder are not steps that fail); the temporary file is then left where it is.
CoreResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                       const std::filesystem::path& temp_path);

namespace detail {
// The rename call behind rename_with_retry (::rename unless replaced); tests replace it to
// inject errors. Passing null restores ::rename.
using RenameCall = int (*)(const char* from, const char* to);
void set_rename_call(RenameCall call);
}  // namespace detail

// The next regular file (links followed) of a folder listing; unreadable entries and anything
// that is not a regular file are passed over. None at the end of the listing.
std::optional<std::filesystem::path> next_file_in_dir(std::filesystem::directory_iterator& it);

}  // namespace quintavel::platform
