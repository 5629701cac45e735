#include "quintavel/ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>
#include <map>
#include <mutex>
#include <vector>

#include "messages/tables.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/wheel.hpp"
#include "quintavel/ui/wheel_frame.hpp"

namespace quintavel::ui {

namespace {

// Each family is baked at two pixel sizes; text is drawn from the nearer one.
constexpr std::array<float, 2> BAKED_SIZES = {15.0F, 26.0F};
constexpr float SMALL_LIMIT = 18.0F;

// Latin, Greek, Cyrillic and the punctuation, arrows and signs of file names and typed text; the
// characters of the texts are added to these.
constexpr std::uint32_t TEXT_BLOCKS[][2] = {
    {0x0020, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x1E00, 0x1EFF}, {0x2000, 0x206F}, {0x20A0, 0x20CF},
    {0x2100, 0x214F}, {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2300, 0x23FF}, {0x25A0, 0x25FF},
};
constexpr ImWchar ICON_RANGES[] = {0xE000, 0xF8FF, 0};
// The key signs the painters draw next to the texts (⇧, ⌘, ⌃, ⌥).
constexpr char32_t KEY_SIGNS[] = {0x21E7, 0x2318, 0x2303, 0x2325};
// The signs the editors draw in their lists and tips (→, ▲, ▼).
constexpr char32_t EDITOR_SIGNS[] = {0x2192, 0x25B2, 0x25BC};

// The ranges (inclusive pairs, zero-terminated) that cover the spans, merged and sorted; what the
// GUI's character type cannot hold is left out.
std::vector<ImWchar> glyph_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<ImWchar> ranges;
    std::uint32_t first = 0, last = 0;
    bool open = false;
    auto close = [&] {
        if (open && first <= IM_UNICODE_CODEPOINT_MAX) {
            ranges.push_back(static_cast<ImWchar>(first));
            ranges.push_back(static_cast<ImWchar>(std::min<std::uint32_t>(last, IM_UNICODE_CODEPOINT_MAX)));
        }
    };
    for (const auto& [from, to] : spans) {
        if (from == 0 || to < from) continue;
        if (open && from <= last + 1) {
            last = std::max(last, to);
            continue;
        }
        close();
        first = from;
        last = to;
        open = true;
    }
    close();
    ranges.push_back(0);
    return ranges;
}

// The text blocks and every character of the texts outside the CJK blocks.
const ImWchar* text_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        for (const auto& block : TEXT_BLOCKS) spans.emplace_back(block[0], block[1]);
        for (char32_t c : text_characters())
            if (!is_cjk_character(c)) spans.emplace_back(c, c);
        return glyph_ranges(std::move(spans));
    }();
    return ranges.data();
}

// The GUI's common ranges of the language (for file names and typed text) and every character of
// the texts: whatever the faces before it lack, a CJK face may draw.
const ImWchar* cjk_ranges(const ImWchar* common) {
    static std::mutex mutex;
    static std::map<const ImWchar*, std::vector<ImWchar>> built;
    std::lock_guard lock(mutex);
    auto& ranges = built[common];
    if (ranges.empty()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        for (const ImWchar* r = common; r[0] != 0 && r[1] != 0; r += 2) spans.emplace_back(r[0], r[1]);
        for (char32_t c : text_characters()) spans.emplace_back(c, c);
        ranges = glyph_ranges(std::move(spans));
    }
    return ranges.data();
}

// One character of UTF-8 at `at`, moving past it; a broken sequence gives U+FFFD for one byte.
char32_t next_character(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        c = (c << 6) | (next & 0x3F);
    }
    at += length;
    return c;
}

enum class CjkKind : std::uint8_t { Japanese, Chinese };

struct CjkFont {
    platform::FontFace face;
    CjkKind kind;
};

struct FontSet {
    std::array<std::array<ImFont*, BAKED_SIZES.size()>, 4> fonts{};
};

// Process-wide: the CJK faces added so far (preference order), whether a CJK language was wanted
// at the last call, and the installed set of every GUI context.
struct FontRegistry {
    std::mutex mutex;
    std::vector<CjkFont> cjk;
    bool cjk_wanted = false;
    // Kinds whose face could not be loaded: not asked for again (fonts installed later are not
    // seen before the next start anyway).
    std::array<bool, 2> missing{};
    std::map<ImGuiContext*, FontSet> sets;
};

FontRegistry& registry() {
    static auto* r = new FontRegistry;
    return *r;
}

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return at + 2 <= b.size() ? (std::uint32_t{b[at]} << 8) | b[at + 1] : 0;
}
std::int32_t s16(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }

// The offset of table `tag` in the font (the first face of a collection); none when missing.
std::optional<std::size_t> find_table(std::span<const std::uint8_t> font, std::string_view tag, std::size_t min_size) {
    std::size_t directory = 0;
    if (font.size() >= 16 && std::string_view(reinterpret_cast<const char*>(font.data()), 4) == "ttcf") {
        if (u32(font, 8) == 0) return std::nullopt;
        directory = u32(font, 12);
    }
    if (directory + 12 > font.size()) return std::nullopt;
    const std::size_t tables = u16(font, directory + 4);
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = directory + 12 + 16 * i;
        if (record + 16 > font.size()) return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(font.data() + record), 4) != tag) continue;
        const std::size_t offset = u32(font, record + 8);
        const std::size_t length = u32(font, record + 12);
        if (length < min_size || offset + min_size > font.size()) return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

ImFont* add_font(ImFontAtlas& atlas, const platform::FontFace& face, float size, float offset, bool merge,
                 const ImWchar* ranges, bool embolden = false) {
    ImFontConfig config;
    // A desktop without a bold face: the regular one drawn heavier.
    if (embolden) config.FontBuilderFlags |= ImGuiFreeTypeBuilderFlags_Bold;
    config.FontDataOwnedByAtlas = false;  // the bytes are shared and live as long as the process
    config.FontNo = static_cast<int>(face.index);
    config.MergeMode = merge;
    config.GlyphOffset.y = offset * size;
    config.OversampleH = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes->data()),
                                      static_cast<int>(face.bytes->size()), size, &config, ranges);
}

void merge_cjk(ImFontAtlas& atlas, const std::vector<CjkFont>& cjk, float size) {
    for (const auto& font : cjk) {
        const ImWchar* common = font.kind == CjkKind::Chinese ? atlas.GetGlyphRangesChineseSimplifiedCommon()
                                                              : atlas.GetGlyphRangesJapanese();
        add_font(atlas, font.face, size, 0.0F, true, cjk_ranges(common));
    }
}

// Builds the whole set into the atlas of `io`.
FontSet build_fonts(ImGuiIO& io, const std::vector<CjkFont>& cjk) {
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const auto& system = load_system_fonts();
    static const float regular_offset = system ? text_centering_offset(*system->regular.bytes) : 0.0F;
    static const float bold_offset = system ? text_centering_offset(*system->bold.bytes) : 0.0F;
    static const platform::FontFace icons{
        std::make_shared<const std::vector<std::uint8_t>>(icon_font_bytes().begin(), icon_font_bytes().end()), 0};

    FontSet set;
    for (std::size_t s = 0; s < BAKED_SIZES.size(); ++s) {
        const float size = BAKED_SIZES[s];
        ImFont* proportional = nullptr;
        if (system) {
            proportional = add_font(atlas, system->regular, size, regular_offset, false, text_ranges());
            if (system->symbols) add_font(atlas, *system->symbols, size, regular_offset, true, text_ranges());
        } else {
            ImFontConfig config;
            config.SizePixels = size;
            proportional = atlas.AddFontDefault(&config);
        }
        merge_cjk(atlas, cjk, size);
        ImFont* bold = proportional;
        if (system) {
            const bool same_bytes = system->bold.bytes == system->regular.bytes && system->bold.index == system->regular.index;
            bold = add_font(atlas, system->bold, size, bold_offset, false, text_ranges(), same_bytes);
            if (system->symbols) add_font(atlas, *system->symbols, size, bold_offset, true, text_ranges());
            merge_cjk(atlas, cjk, size);
        }
        ImFont* icon = add_font(atlas, icons, size, 0.0F, false, ICON_RANGES);
        ImFontConfig mono_config;
        mono_config.SizePixels = size;
        ImFont* mono = atlas.AddFontDefault(&mono_config);
        merge_cjk(atlas, cjk, size);
        set.fonts[static_cast<std::size_t>(FontFamily::Proportional)][s] = proportional;
        set.fonts[static_cast<std::size_t>(FontFamily::Bold)][s] = bold;
        set.fonts[static_cast<std::size_t>(FontFamily::Icons)][s] = icon;
        set.fonts[static_cast<std::size_t>(FontFamily::Monospace)][s] = mono;
    }
    io.FontDefault = set.fonts[static_cast<std::size_t>(FontFamily::Proportional)][0];
    atlas.Build();
    return set;
}

std::optional<CjkKind> wanted_kind(core::UiLanguage language) {
    if (language == core::UiLanguage::Japanese) return CjkKind::Japanese;
    if (language == core::UiLanguage::Chinese) return CjkKind::Chinese;
    return std::nullopt;
}

// The CJK faces in the order the set is built with: the wanted kind first while one is wanted.
void prefer_kind(std::vector<CjkFont>& cjk, CjkKind kind) {
    std::stable_partition(cjk.begin(), cjk.end(), [kind](const CjkFont& f) { return f.kind == kind; });
}

std::atomic<std::uint8_t> cjk_state{0};

// Adds a face of the kind unless one is there or none can be found.
void add_cjk_face(FontRegistry& r, CjkKind kind) {
    if (std::any_of(r.cjk.begin(), r.cjk.end(), [&](const CjkFont& f) { return f.kind == kind; })) return;
    auto& missing = r.missing[static_cast<std::size_t>(kind)];
    if (missing) return;
    if (auto face = load_cjk_font(kind == CjkKind::Chinese)) r.cjk.push_back({*face, kind});
    else missing = true;
}

}  // namespace

bool is_cjk_character(char32_t c) {
    constexpr std::uint32_t BLOCKS[][2] = {
        {0x3000, 0x30FF}, {0x31F0, 0x31FF}, {0x3200, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
    };
    return std::any_of(std::begin(BLOCKS), std::end(BLOCKS), [c](const auto& b) { return c >= b[0] && c <= b[1]; });
}

namespace {

struct ExtraTexts {
    std::mutex mutex;
    std::vector<std::string> texts;
};

ExtraTexts& extra_texts() {
    static ExtraTexts* texts = new ExtraTexts();
    return *texts;
}

}  // namespace

void add_text_characters(std::string_view text) {
    ExtraTexts& extra = extra_texts();
    std::lock_guard lock(extra.mutex);
    extra.texts.emplace_back(text);
}

const std::vector<char32_t>& text_characters() {
    static const std::vector<char32_t> characters = [] {
        std::vector<char32_t> found(std::begin(KEY_SIGNS), std::end(KEY_SIGNS));
        found.insert(found.end(), std::begin(EDITOR_SIGNS), std::end(EDITOR_SIGNS));
        auto add = [&](std::string_view text) {
            for (std::size_t at = 0; at < text.size();) found.push_back(next_character(text, at));
        };
        {
            ExtraTexts& extra = extra_texts();
            std::lock_guard lock(extra.mutex);
            for (const std::string& text : extra.texts) add(text);
        }
        for (std::size_t l = 0; l < core::UI_LANGUAGE_COUNT; ++l) {
            const auto language = static_cast<core::UiLanguage>(l);
            for (MessageId id = 0; id < MESSAGE_COUNT; ++id) add(mac_key_names(catalogue_message(language, id)));
            for (const auto id : detail::EDITOR_IDS) {
                if (const auto texts = editor_texts(language, id)) {
                    add(texts->name);
                    add(texts->description);
                }
            }
            const auto choice = static_cast<core::LanguageChoice>(l + 1);
            const auto notices = update_notices(choice, "0123456789.");
            add(notices.available);
            add(notices.updated);
            add(notices.button);
            const auto labels = menu_labels(choice);
            add(labels.settings);
            add(labels.quit);
            // The wheel's own texts, and the sector titles as the wheel upper-cases them.
            add(failure_title_text(language));
            add(dismiss_hint_text(language));
            add(no_files_text(language));
            for (std::size_t ring = 0; ring < 3; ++ring) add(tab_title(language, ring));
            for (const auto& row : core::OPERATIONS)
                add(upper_label(op_title(language, row.id, row.label), language));
        }
        for (const auto key : {core::ModifierKey::Shift, core::ModifierKey::Ctrl, core::ModifierKey::Alt,
                               core::ModifierKey::Cmd})
            add(modifier_key_name(key));
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }();
    return characters;
}

std::uint8_t cjk_font_state() { return cjk_state.load(); }

bool start_cjk_font_warmup(std::shared_ptr<platform::RepaintSignal> repaint) {
    std::uint8_t expected = 0;
    if (!cjk_state.compare_exchange_strong(expected, 1)) return false;
    try {
        std::thread([repaint = std::move(repaint)] {
            platform::guard_thread_entry([&] {
                (void)load_cjk_font(true);  // leaves the bytes in the shared font cache
                cjk_state.store(2);
                if (repaint) repaint->request_repaint();
            });
        }).detach();
    } catch (const std::system_error&) {
        cjk_state.store(0);
        return false;
    }
    return true;
}

float text_centering_offset(std::span<const std::uint8_t> font) {
    const auto head = find_table(font, "head", 54);
    const auto hhea = find_table(font, "hhea", 36);
    const auto os2 = find_table(font, "OS/2", 96);
    if (!head || !hhea || !os2) return 0.0F;
    const std::uint32_t units = u16(font, *head + 18);
    if (units == 0 || u16(font, *os2) < 2) return 0.0F;
    double ascender = s16(font, *hhea + 4);
    double descender = s16(font, *hhea + 6);
    double line_gap = s16(font, *hhea + 8);
    if (u16(font, *os2 + 62) & (1U << 7)) {  // fsSelection: use the typographic metrics
        ascender = s16(font, *os2 + 68);
        descender = s16(font, *os2 + 70);
        line_gap = s16(font, *os2 + 72);
    }
    const double x_height = s16(font, *os2 + 86);
    const double cap_height = s16(font, *os2 + 88);
    if (x_height <= 0 || cap_height <= 0) return 0.0F;
    line_gap = std::max(line_gap, 0.0);
    const double offset =
        ((ascender + line_gap - descender) * 0.5 - (ascender - (x_height + cap_height) * 0.25)) / units;
    return static_cast<float>(std::clamp(offset, -0.12, 0.12));
}

void font_definitions(ImGuiIO& io) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A window opened in Japanese or Chinese starts with its face already in place.
    if (auto kind = wanted_kind(core::current_ui_language())) {
        add_cjk_face(r, *kind);
        prefer_kind(r.cjk, *kind);
        r.cjk_wanted = true;
    } else {
        r.cjk_wanted = false;
    }
    r.sets[ImGui::GetCurrentContext()] = build_fonts(io, r.cjk_wanted ? r.cjk : std::vector<CjkFont>{});
}

void install_cjk_font(platform::WindowFrame& frame, core::UiLanguage language) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    const auto kind = wanted_kind(language);
    const bool changed = r.cjk_wanted != kind.has_value();
    bool rebuild = changed;
    if (kind) {
        const bool first_fits = !r.cjk.empty() && r.cjk.front().kind == *kind;
        if (!first_fits) {
            const auto before = r.cjk.size();
            const bool front_was = !r.cjk.empty() && r.cjk.front().kind == *kind;
            add_cjk_face(r, *kind);
            prefer_kind(r.cjk, *kind);
            const bool front_is = !r.cjk.empty() && r.cjk.front().kind == *kind;
            rebuild = rebuild || r.cjk.size() != before || front_is != front_was;
        }
    }
    r.cjk_wanted = kind.has_value();
    if (!rebuild) return;
    ImGuiContext* context = frame.gui();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    // CJK faces stay in the set only while a CJK language is wanted (the atlas is baked ahead).
    r.sets[context] = build_fonts(ImGui::GetIO(), r.cjk_wanted ? r.cjk : std::vector<CjkFont>{});
    ImGui::SetCurrentContext(previous);
    lock.unlock();
    frame.fonts_changed();
    frame.request_repaint();
}

ImFont* font_for(FontFamily family, float size) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.sets.find(ImGui::GetCurrentContext());
    if (found == r.sets.end()) return ImGui::GetFont();
    return found->second.fonts[static_cast<std::size_t>(family)][size <= SMALL_LIMIT ? 0 : 1];
}

}  // namespace quintavel::ui
