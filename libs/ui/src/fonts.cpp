/*
 * Builds the set of ImGui fonts for a GUI context, keeps it in a process-wide map and hands out
 * the font of a family on request. font_definitions makes the set of the current context,
 * install_cjk_font rebuilds it when the language changes to or from Chinese, and font_for reads
 * it; all three hold the registry's mutex, and a shutdown hook drops the entry with its context. A
 * text face is followed by fallback faces merged into it, so that a character it lacks comes from
 * the first fallback that has it. The warm-up loads the system fonts on a thread, outside that
 * mutex.
 */
#include "quintavel/ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "quintavel/platform/log.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::ui {

namespace {

// The size the faces are added at: the size the vertical offsets are given for. Text is drawn at
// whatever size it asks for; glyphs are made at that size when first drawn.
constexpr float REFERENCE_SIZE = 15.0F;

// Values of FontFamily are cast to indices into arrays of this length, so each must stay below it.
constexpr std::size_t FAMILY_COUNT = 4;

// The fonts installed in one GUI context, and the fallback order they were built with.
struct ContextFonts {
    std::array<ImFont*, FAMILY_COUNT> fonts{};
    bool chinese_first = false;
};

// Process-wide: the installed set of every live GUI context. A context's entry goes when the
// context ends, so that a later context made at the same address starts without one.
struct FontRegistry {
    std::mutex mutex;
    std::map<ImGuiContext*, ContextFonts> sets;
};

// Made on first use and never deleted, so a context that ends during process exit can still lock
// the mutex.
FontRegistry& registry() {
    static auto* r = new FontRegistry;
    return *r;
}

// ImGui copies the hook, so the local one may go out of scope. The callback locks the registry, so
// a context must not be destroyed by a thread that already holds the mutex.
void forget_fonts_at_shutdown(ImGuiContext* context) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* ending, ImGuiContextHook*) {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.sets.erase(ending);
    };
    ImGui::AddContextHook(context, &hook);
}

// Big-endian, as font files store their numbers: bytes 01 02 give 258. A read past the end gives 0
// instead of failing.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return at + 2 <= b.size() ? (std::uint32_t{b[at]} << 8) | b[at + 1] : 0;
}
// The cast restores the sign: bytes FF 38 are 65336 unsigned and -200 here.
std::int32_t s16(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }

// The offset of table `tag` in the font (the first face of a collection); none when missing.
std::optional<std::size_t> find_table(std::span<const std::uint8_t> font, std::string_view tag, std::size_t min_size) {
    // A plain font has its table directory at byte 0. A collection has a face count at byte 8 and
    // the offset of its first face at byte 12.
    std::size_t directory = 0;
    if (font.size() >= 16 && std::string_view(reinterpret_cast<const char*>(font.data()), 4) == "ttcf") {
        if (u32(font, 8) == 0) return std::nullopt;
        directory = u32(font, 12);
    }
    if (directory + 12 > font.size()) return std::nullopt;
    const std::size_t tables = u16(font, directory + 4);
    for (std::size_t i = 0; i < tables; ++i) {
        // The directory is a 12-byte header and then 16-byte records holding tag, checksum, offset
        // and length, so the second record starts at directory + 28.
        const std::size_t record = directory + 12 + 16 * i;
        if (record + 16 > font.size()) return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(font.data() + record), 4) != tag) continue;
        const std::size_t offset = u32(font, record + 8);
        const std::size_t length = u32(font, record + 12);
        // A table shorter than min_size counts as missing, so a caller may read any field below
        // min_size without a bounds check of its own.
        if (length < min_size || offset + min_size > font.size()) return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

// With `merge` the face goes into the font added last, so a base face and its fallbacks must be
// added one right after the other.
ImFont* add_font(ImFontAtlas& atlas, const platform::FontFace& face, float offset, bool merge, bool embolden = false) {
    ImFontConfig config;
    // A desktop without a bold face: the regular one drawn heavier.
    if (embolden) config.FontLoaderFlags |= ImGuiFreeTypeLoaderFlags_Bold;
    config.FontDataOwnedByAtlas = false;  // the bytes are shared and live as long as the process
    config.FontNo = face.index;
    config.MergeMode = merge;
    // The offset is a fraction of the font size: -0.05 becomes -0.75 at the reference size of 15.
    config.GlyphOffset.y = offset * REFERENCE_SIZE;
    return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes->data()),
                                      static_cast<int>(face.bytes->size()), REFERENCE_SIZE, &config);
}

bool chinese_first_for(desktop::UiLanguage language) { return language == desktop::UiLanguage::Chinese; }

// Builds the whole set into the atlas of `io`: each text face followed by the fallback chain.
ContextFonts build_fonts(ImGuiIO& io, bool chinese_first) {
    ImFontAtlas& atlas = *io.Fonts;
    // This destroys the fonts of an earlier build, so an ImFont pointer taken before a rebuild
    // must not be used after it.
    atlas.Clear();
    atlas.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_LightHinting;
    const auto& system = load_system_fonts();
    // The offsets and the icon face are made on the first build and kept for the process. The
    // atlas only borrows the icon bytes, so they have to outlive it.
    static const float regular_offset = system ? text_centering_offset(*system->regular.bytes) : 0.0F;
    static const float bold_offset = system ? text_centering_offset(*system->bold.bytes) : 0.0F;
    static const platform::FontFace icons{
        std::make_shared<const std::vector<std::uint8_t>>(icon_font_bytes().begin(), icon_font_bytes().end()), 0};
    const auto chain = fallback_chain(chinese_first ? desktop::UiLanguage::Chinese : desktop::UiLanguage::English);
    auto merge_chain = [&] {
        for (const auto& face : chain) add_font(atlas, face, 0.0F, true);
    };
    auto toolkit_default = [&] {
        ImFontConfig config;
        config.SizePixels = REFERENCE_SIZE;
        return atlas.AddFontDefault(&config);
    };

    ContextFonts set;
    set.chinese_first = chinese_first;
    ImFont* proportional = nullptr;
    ImFont* bold = nullptr;
    if (system) {
        proportional = add_font(atlas, system->regular, regular_offset, false);
        merge_chain();
        // Equal faces mean that there is no bold one, and the regular face is then emboldened.
        const bool same_face = system->bold == system->regular;
        bold = add_font(atlas, system->bold, bold_offset, false, same_face);
        merge_chain();
    } else {
        proportional = toolkit_default();
        merge_chain();
        bold = proportional;
    }
    ImFont* icon = add_font(atlas, icons, 0.0F, false);
    ImFont* mono = nullptr;
    if (system && system->monospace) mono = add_font(atlas, *system->monospace, 0.0F, false);
    else mono = toolkit_default();
    // This chain belongs to the monospace font alone; the icon font was added before it and gets
    // no fallbacks.
    merge_chain();
    set.fonts[static_cast<std::size_t>(FontFamily::Proportional)] = proportional;
    set.fonts[static_cast<std::size_t>(FontFamily::Bold)] = bold;
    set.fonts[static_cast<std::size_t>(FontFamily::Icons)] = icon;
    set.fonts[static_cast<std::size_t>(FontFamily::Monospace)] = mono;
    io.FontDefault = proportional;
    return set;
}

// 0 is not started, 1 is loading and 2 is loaded.
std::atomic<std::uint8_t> warmup_state{0};

}  // namespace

std::vector<platform::FontFace> fallback_chain(desktop::UiLanguage language) {
    std::vector<platform::FontFace> chain;
    const auto& system = load_system_fonts();
    if (!system) return chain;
    // Leaves out empty faces, the regular face and repeats, so that no face is merged twice.
    auto add = [&](const platform::FontFace& face) {
        if (face.empty()) return;
        if (face == system->regular || std::find(chain.begin(), chain.end(), face) != chain.end()) return;
        chain.push_back(face);
    };
    const bool chinese_first = chinese_first_for(language);
    // Chinese and Japanese share code points for many characters, and the first face with the
    // glyph wins, so this order decides in which national form they are drawn.
    const FallbackScript order[] = {chinese_first ? FallbackScript::Chinese : FallbackScript::Japanese,
                                    chinese_first ? FallbackScript::Japanese : FallbackScript::Chinese,
                                    FallbackScript::Korean, FallbackScript::Other};
    for (const FallbackScript script : order)
        for (const auto& fallback : system->fallbacks)
            if (fallback.script == script) add(fallback.face);
    if (system->symbols) add(*system->symbols);
    return chain;
}

// Hangul syllables are not in the list, so Korean text is wrapped at its spaces like Latin text.
bool is_cjk_character(char32_t c) {
    constexpr std::uint32_t BLOCKS[][2] = {
        {0x3000, 0x30FF}, {0x31F0, 0x31FF}, {0x3200, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
    };
    return std::any_of(std::begin(BLOCKS), std::end(BLOCKS), [c](const auto& b) { return c >= b[0] && c <= b[1]; });
}

std::uint8_t cjk_font_state() { return warmup_state.load(); }

bool start_cjk_font_warmup(std::shared_ptr<platform::RepaintSignal> repaint, platform::OwnedThreads& owner) {
    std::uint8_t expected = 0;
    // The exchange succeeds for one caller only; later ones return false while the state is 1 or
    // 2.
    if (!warmup_state.compare_exchange_strong(expected, 1)) return false;
    try {
        owner.start([repaint = std::move(repaint)] {
            platform::guard_thread_entry([&] {
                (void)load_system_fonts();  // leaves every face's bytes in the shared font cache
                // Stored before the repaint request, so that the frame it wakes already reads 2.
                warmup_state.store(2);
                if (repaint) repaint->request_repaint();
            });
        });
    } catch (const std::system_error&) {
        // No thread was started, so a later call may try again.
        warmup_state.store(0);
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
    // Versions of OS/2 below 2 have no x-height or cap height.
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
    // The middle of the line minus the middle of the letters, both measured down from the top, per
    // em. With 1000 units, ascender 900, descender -200, no gap, x-height 500 and cap height 700,
    // that is 550 - 600 = -50, or -0.05: the text moves up.
    const double offset =
        ((ascender + line_gap - descender) * 0.5 - (ascender - (x_height + cap_height) * 0.25)) / units;
    return static_cast<float>(std::clamp(offset, -0.12, 0.12));
}

void font_definitions(ImGuiIO& io) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ImGuiContext* context = ImGui::GetCurrentContext();
    // Asked before the entry is made below, so that a second call for the same context adds no
    // second hook.
    if (!r.sets.contains(context)) forget_fonts_at_shutdown(context);
    r.sets[context] = build_fonts(io, chinese_first_for(desktop::current_ui_language()));
}

void install_cjk_font(platform::WindowFrame& frame, desktop::UiLanguage language) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    ImGuiContext* context = frame.gui();
    const auto found = r.sets.find(context);
    const bool chinese_first = chinese_first_for(language);
    if (found == r.sets.end() || found->second.chinese_first == chinese_first) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // GetIO() answers for the current context, so the frame's own is made current for the build
    // and the former one put back.
    ImGui::SetCurrentContext(context);
    found->second = build_fonts(ImGui::GetIO(), chinese_first);
    ImGui::SetCurrentContext(previous);
    lock.unlock();
    frame.request_repaint();
}

ImFont* font_for(FontFamily family, float /*size*/) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.sets.find(ImGui::GetCurrentContext());
    // A context without a set draws with ImGui's current font.
    if (found == r.sets.end()) return ImGui::GetFont();
    return found->second.fonts[static_cast<std::size_t>(family)];
}

}  // namespace quintavel::ui
