// Font files found on the computer, shared between the windows, editors and edits that draw text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quintavel::platform {

// The bytes of one font file, shared and never copied when handed out.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One loaded font: the shared bytes of its file and the index of the face inside it (a
// collection file holds several faces).
struct FontFace {
    FontBytes bytes;
    std::uint32_t index = 0;

    bool empty() const { return !bytes || bytes->empty(); }
    bool operator==(const FontFace&) const = default;
};

// The process-wide font cache: every file read so far, by path. Entries are added, never removed.
struct FontCacheEntry {
    std::filesystem::path path;
    FontBytes bytes;
};
struct FontCacheAccess {
    std::unique_lock<std::mutex> lock;
    std::vector<FontCacheEntry>& entries;
};
// Takes the cache's mutex for as long as the access lives.
FontCacheAccess lock_font_cache();

// The bytes of the font file, read at most once per process and path (two threads may read it at
// the same moment; the second to finish gets the first one's bytes). None when it cannot be read.
std::optional<FontBytes> font_bytes(const std::filesystem::path& path);

// A CJK font file and the face to use in it.
struct CjkFontCandidate {
    std::filesystem::path path;
    std::uint32_t index = 0;
    bool operator==(const CjkFontCandidate&) const = default;
};

// The CJK fonts of this computer in the order of the flag (Chinese faces first when set, else
// Japanese first), kept to those that exist as regular files when the list is first asked for;
// each order is built once per process.
const std::vector<CjkFontCandidate>& cjk_font_candidates(bool chinese_first);

struct LoadedFont {
    std::filesystem::path path;
    std::uint32_t index = 0;
    FontBytes bytes;
};
// The first candidate of that order whose bytes load; none when none loads.
std::optional<LoadedFont> load_cjk_font(bool chinese_first);

// The system interface font for the regular and the bold face (the same file twice): the first
// of the fixed candidates that is a regular file, else what fontconfig gives for "sans-serif";
// none when there is none.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> system_font_paths();

// The regular and bold bytes of the system interface font, read once per process; the bold face
// is the regular bytes when its own read fails. None when the regular face cannot be read.
const std::optional<std::pair<FontBytes, FontBytes>>& load_system_fonts();

// The fonts for the text of annotation marks, in order: the system interface font (face 0), then
// the first loadable font of the Chinese-first and of the Japanese-first CJK order (a face
// already in the list is not repeated). Fonts that cannot be read are left out, so the list may
// be empty.
std::vector<FontFace> annotation_fonts();

}  // namespace quintavel::platform
