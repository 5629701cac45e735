// System fonts: fixed candidate files of the usual Linux font packages, fontconfig as the last
// resort for the interface font, and one process-wide cache of the bytes read.
#include "quintavel/platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "quintavel/platform/whole_file.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

// Japanese first; Chinese first. Noto Sans CJK collections hold the Japanese face at 0 and the
// Simplified Chinese one at 2. Kept as plain text so that starting the program builds no paths.
struct CjkFontPlace {
    std::string_view path;
    // Which face to use inside a .ttc collection; a file with a single font uses 0.
    std::uint32_t index;
};
constexpr CjkFontPlace NOTO_CJK_JP{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0};
constexpr CjkFontPlace NOTO_CJK_SC{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2};
constexpr CjkFontPlace WQY_MICROHEI{"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0};
constexpr CjkFontPlace DROID_FALLBACK{"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0};

// The interface font candidates, in order.
constexpr std::string_view SYSTEM_FONT_CANDIDATES[] = {
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Keeps the order of the list, so the first entry left is the most preferred one installed. An
// empty result means none of the files is there.
std::vector<CjkFontCandidate> existing(std::initializer_list<CjkFontPlace> list) {
    std::vector<CjkFontCandidate> out;
    for (const CjkFontPlace& place : list) {
        CjkFontCandidate c{fs::path(place.path), place.index};
        if (regular_file(c.path)) out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    auto bytes = platform::detail::whole_file_bytes(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Compares paths as written, so two spellings of one file get separate entries. The result shares
// the cached buffer instead of copying the font.
std::optional<FontBytes> find_cached(const std::vector<FontCacheEntry>& entries, const fs::path& path) {
    for (const FontCacheEntry& e : entries)
        if (e.path == path) return e.bytes;
    return std::nullopt;
}

// What fontconfig matches for "sans-serif" (a scalable file), when it matches a file at all.
std::optional<fs::path> fontconfig_sans() {
    // This configuration belongs to the function, so every path below has to reach
    // FcConfigDestroy.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<fs::path> found;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"))) {
        // Both substitutions have to run before FcFontMatch: they apply the configured rules and
        // fill in defaults that the matching relies on.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                // The string belongs to the match, so it is copied into a path before the pattern
                // is destroyed.
                fs::path path(reinterpret_cast<const char*>(file));
                if (regular_file(path)) found = path;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

}  // namespace

// Hands out the entries together with the held lock, so they may be used just as long as the
// returned object lives. The mutex is not recursive: a thread that holds the access must not call
// this or font_bytes again.
FontCacheAccess lock_font_cache() {
    static std::mutex mutex;
    static std::vector<FontCacheEntry> entries;
    return FontCacheAccess{std::unique_lock<std::mutex>(mutex), entries};
}

// Looks in the cache, reads the file with the lock released so that a slow disk does not hold up
// other threads, then looks again before storing. A failed read is not remembered, so a later call
// tries the file again.
std::optional<FontBytes> font_bytes(const fs::path& path) {
    {
        FontCacheAccess cache = lock_font_cache();
        if (auto found = find_cached(cache.entries, path)) return found;
    }
    auto read = read_file(path);
    if (!read) return std::nullopt;
    FontCacheAccess cache = lock_font_cache();
    // Another thread may have stored the same file during the read. Its buffer wins and ours is
    // dropped, so all users of a path share one copy.
    if (auto found = find_cached(cache.entries, path)) return found;
    FontBytes bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    cache.entries.push_back(FontCacheEntry{path, bytes});
    return bytes;
}

// Each order is checked against the disk once, on its first use; fonts installed later are not
// noticed until a restart. With just the Noto collection present, Chinese first gives faces 2 and
// 0 of that file, and Japanese first gives 0 and 2.
const std::vector<CjkFontCandidate>& cjk_font_candidates(bool chinese_first) {
    if (chinese_first) {
        static const std::vector<CjkFontCandidate> list = existing({NOTO_CJK_SC, WQY_MICROHEI, NOTO_CJK_JP, DROID_FALLBACK});
        return list;
    }
    static const std::vector<CjkFontCandidate> list = existing({NOTO_CJK_JP, NOTO_CJK_SC, WQY_MICROHEI, DROID_FALLBACK});
    return list;
}

std::optional<LoadedFont> load_cjk_font(bool chinese_first) {
    for (const CjkFontCandidate& c : cjk_font_candidates(chinese_first)) {
        // An unreadable file is passed over for the next candidate. Both Noto faces share a path,
        // so asking for the other language reuses the cached bytes with another index.
        if (auto bytes = font_bytes(c.path)) return LoadedFont{c.path, c.index, *bytes};
    }
    return std::nullopt;
}

// The pair is regular and bold, but both halves name the same file here. Fontconfig is loaded only
// when no fixed candidate exists, since that costs far more than a file check.
std::optional<std::pair<fs::path, fs::path>> system_font_paths() {
    for (std::string_view candidate : SYSTEM_FONT_CANDIDATES)
        if (fs::path path(candidate); regular_file(path)) return std::pair{path, path};
    if (auto path = fontconfig_sans()) return std::pair{*path, *path};
    return std::nullopt;
}

const std::optional<std::pair<FontBytes, FontBytes>>& load_system_fonts() {
    // Runs once, and its result is kept for the life of the process, even when no font was found.
    static const std::optional<std::pair<FontBytes, FontBytes>> fonts = []() -> std::optional<std::pair<FontBytes, FontBytes>> {
        auto paths = system_font_paths();
        if (!paths) return std::nullopt;
        auto regular = font_bytes(paths->first);
        if (!regular) return std::nullopt;
        auto bold = font_bytes(paths->second);
        // A bold file that cannot be read does not fail the load; the regular face stands in for
        // it.
        return std::pair{*regular, bold ? *bold : *regular};
    }();
    return fonts;
}

std::vector<FontFace> annotation_fonts() {
    std::vector<FontFace> fonts;
    auto add = [&](FontFace face) {
        if (face.empty()) return;
        // With only the Droid fallback installed, both language orders yield the same cached bytes
        // at index 0, and the second is dropped here.
        for (const FontFace& f : fonts)
            if (f == face) return;
        fonts.push_back(std::move(face));
    };
    if (const auto& system = load_system_fonts()) add(FontFace{system->first, 0});
    // The interface font comes first, then the Chinese choice, then the Japanese one.
    for (bool chinese_first : {true, false}) {
        if (auto cjk = load_cjk_font(chinese_first)) add(FontFace{cjk->bytes, cjk->index});
    }
    return fonts;
}

}  // namespace quintavel::platform
