// Font files of the desktop, found with fontconfig and kept once per process.
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "quintavel/platform/whole_file.hpp"
#include "quintavel/ui/fonts.hpp"

namespace quintavel::ui {

namespace {

struct FontCache {
    std::mutex mutex;
    std::map<std::string, platform::FontBytes> files;
};

FontCache& font_cache() {
    static auto* cache = new FontCache;
    return *cache;
}

struct Match {
    std::string path;
    int index = 0;
    // The characters of `check` the font lacks.
    std::vector<char32_t> lacking;
};

// The file fontconfig picks for the pattern; with `lang`, only a font that covers that language.
// With `require`, the pattern asks for a font that has the characters of `check`.
std::optional<Match> match_font(const char* pattern_text, const char* lang, std::span<const char32_t> check = {},
                                bool require = false) {
    static std::mutex fontconfig_mutex;  // fontconfig's configuration is not safe across threads
    std::lock_guard lock(fontconfig_mutex);
    if (FcInit() == FcFalse) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) return std::nullopt;
    if (require && !check.empty()) {
        FcCharSet* wanted = FcCharSetCreate();
        for (char32_t c : check) FcCharSetAddChar(wanted, c);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return std::nullopt;
    std::optional<Match> match;
    FcChar8* file = nullptr;
    int index = 0;
    bool covers = true;
    if (lang != nullptr) {
        FcLangSet* langs = nullptr;
        covers = FcPatternGetLangSet(found, FC_LANG, 0, &langs) == FcResultMatch &&
                 FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
    }
    if (covers && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        match = Match{reinterpret_cast<const char*>(file), index, {}};
        FcCharSet* has = nullptr;
        const bool known = FcPatternGetCharSet(found, FC_CHARSET, 0, &has) == FcResultMatch;
        for (char32_t c : check)
            if (!known || FcCharSetHasChar(has, c) == FcFalse) match->lacking.push_back(c);
    }
    FcPatternDestroy(found);
    return match;
}

std::optional<platform::FontFace> load_match(const std::optional<Match>& match) {
    if (!match) return std::nullopt;
    auto bytes = font_bytes(match->path);
    if (!bytes) return std::nullopt;
    return platform::FontFace{std::move(bytes), static_cast<std::uint32_t>(match->index)};
}

}  // namespace

platform::FontBytes font_bytes(const std::string& path) {
    auto& cache = font_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.files.find(path); found != cache.files.end()) return found->second;
    }
    auto read = platform::detail::whole_file_bytes(path);
    if (!read || read->empty()) return nullptr;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    std::lock_guard lock(cache.mutex);
    // Another thread may have read the same file meanwhile: keep the first.
    auto [slot, added] = cache.files.emplace(path, std::move(bytes));
    return slot->second;
}

namespace {

// The signs the windows draw besides letters: key signs (⇧ ⌘ ⌃ ⌥), arrows, triangles, the minus
// and multiplication signs, check marks and the ellipsis. The sign face is the one that has most
// of what the body face lacks.
constexpr char32_t SIGNS[] = {0x2026, 0x2190, 0x2191, 0x2192, 0x2193, 0x21E7, 0x2212, 0x2303, 0x2318, 0x2325,
                              0x23CE, 0x25B2, 0x25B6, 0x25BC, 0x25C0, 0x2713, 0x2715, 0x00D7};

// A face that covers the language (fontconfig's best sans-serif face for it).
std::optional<platform::FontFace> face_for_language(const char* lang) {
    const std::string pattern = std::string("sans-serif:lang=") + lang;
    return load_match(match_font(pattern.c_str(), lang));
}

// True when fontconfig says the file's face covers the language.
bool covers(const char* pattern_text, const char* lang) {
    const auto match = match_font(pattern_text, lang);
    return match.has_value();
}

}  // namespace

const std::optional<SystemFonts>& load_system_fonts() {
    static const std::optional<SystemFonts> fonts = []() -> std::optional<SystemFonts> {
        const auto regular_match = match_font("sans-serif:style=Regular", nullptr, SIGNS);
        auto regular = load_match(regular_match);
        if (!regular) return std::nullopt;
        auto bold = load_match(match_font("sans-serif:weight=bold", nullptr));
        SystemFonts fonts{*regular, bold ? *bold : *regular, std::nullopt, std::nullopt, {}};
        // Monospace: a face with whole Latin, Greek and Cyrillic alphabets.
        for (const char* pattern : {"monospace", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"}) {
            if (!covers(pattern, "el") || !covers(pattern, "ru")) continue;
            if ((fonts.monospace = load_match(match_font(pattern, "ru")))) break;
        }
        // What the sans-serif face lacks of the signs comes from the face that has most of them.
        if (!regular_match->lacking.empty()) {
            const auto symbol_match = match_font("sans-serif", nullptr, regular_match->lacking, true);
            if (symbol_match && symbol_match->lacking.size() < regular_match->lacking.size())
                fonts.symbols = load_match(symbol_match);
        }
        // The faces of the scripts the body face may lack: Japanese, Chinese (simplified and
        // traditional), Korean and Hebrew.
        auto add = [&](std::optional<platform::FontFace> face, FallbackScript script) {
            if (face) fonts.fallbacks.push_back({std::move(*face), script});
        };
        add(face_for_language("ja"), FallbackScript::Japanese);
        add(face_for_language("zh-cn"), FallbackScript::Chinese);
        add(face_for_language("zh-tw"), FallbackScript::Chinese);
        add(face_for_language("ko"), FallbackScript::Korean);
        add(face_for_language("he"), FallbackScript::Other);
        return fonts;
    }();
    return fonts;
}

std::optional<platform::FontFace> load_cjk_font(bool chinese_first) {
    if (chinese_first) {
        if (auto face = load_match(match_font("sans-serif:lang=zh-cn", "zh-cn"))) return face;
        return load_match(match_font("sans-serif:lang=ja", "ja"));
    }
    if (auto face = load_match(match_font("sans-serif:lang=ja", "ja"))) return face;
    return load_match(match_font("sans-serif:lang=zh-cn", "zh-cn"));
}

}  // namespace quintavel::ui
