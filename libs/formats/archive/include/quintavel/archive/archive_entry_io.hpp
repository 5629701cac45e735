// Small pieces shared by the two unpackers (extract_archive and the updater): reading entry names
// the same way whatever locale the process runs in, and telling a failed write from a harmless
// warning.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cerrno>
#include <optional>
#include <string>

namespace quintavel::archive::archive_io {

// While alive, this thread converts archive names as UTF-8 (a ZIP marks its names as UTF-8, a pax
// header always holds UTF-8); without it a name that is not plain ASCII cannot be converted in
// the "C" locale and the library hands back no name at all. Names stored as raw bytes (ustar,
// GNU tar, old ZIPs) stay raw. Create it before the reader first reads a header.
class Utf8Names {
public:
    Utf8Names() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_ != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(utf8_);
    }
    ~Utf8Names() {
        if (utf8_ == static_cast<locale_t>(nullptr)) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

// The entry's name as bytes for the file system: the name as read (raw bytes where the archive
// stores raw bytes), else its UTF-8 form; none when the archive gives no usable name.
inline std::optional<std::string> entry_name(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry); name != nullptr && *name != '\0') return std::string(name);
    if (const char* name = archive_entry_pathname_utf8(entry); name != nullptr && *name != '\0')
        return std::string(name);
    return std::nullopt;
}

// True when the entry is a hard or symbolic link, whichever form of the target the library kept.
inline bool is_link(archive_entry* entry) {
    return archive_entry_hardlink(entry) != nullptr || archive_entry_hardlink_utf8(entry) != nullptr ||
           archive_entry_symlink(entry) != nullptr || archive_entry_symlink_utf8(entry) != nullptr ||
           archive_entry_filetype(entry) == AE_IFLNK;
}

// True when the writer's error is the disk's doing (full, over a size limit, out of quota, broken).
inline bool is_disk_error(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EIO || err == EROFS || err == ENOMEM;
}

// True when a header, finish or close result of the disk writer means the entry was not written:
// a failure, or a warning that carries a disk error (the disk writer reports some failed writes
// as warnings).
inline bool write_failed(int status, ::archive* writer) {
    if (status == ARCHIVE_OK) return false;
    if (status < ARCHIVE_WARN) return true;
    return is_disk_error(archive_errno(writer));
}

}  // namespace quintavel::archive::archive_io
