#include "quintavel/ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/wheel.hpp"
#include "quintavel/ui/wheel_frame.hpp"
#include "headless_gui.hpp"

namespace quintavel::ui {
namespace {

// The glyph of the character at the size, made on demand; none when no face of the chain has it.
const ImFontGlyph* glyph_of(FontFamily family, float size, char32_t c) {
    if (c > IM_UNICODE_CODEPOINT_MAX) return nullptr;
    return font_for(family, size)->GetFontBaked(size)->FindGlyphNoFallback(static_cast<ImWchar>(c));
}

// The bytes of the face that drew the glyph.
const void* source_of(FontFamily family, const ImFontGlyph* glyph) {
    return font_for(family, 14)->Sources[glyph->SourceIdx]->FontData;
}

// A font file of just the tables the centering reads.
struct Metrics {
    std::uint16_t units = 1000;
    std::int16_t ascender = 800, descender = -200, line_gap = 0;
    std::uint16_t os2_version = 4;
    bool typographic = false;
    std::int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
    std::int16_t x_height = 500, cap_height = 700;
};

std::vector<std::uint8_t> font_of(const Metrics& m) {
    auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    };
    auto put32 = [&](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        put16(b, at, static_cast<std::uint16_t>(v >> 16));
        put16(b, at + 2, static_cast<std::uint16_t>(v));
    };
    const std::size_t head = 12 + 3 * 16, hhea = head + 56, os2 = hhea + 36;
    std::vector<std::uint8_t> b(os2 + 96, 0);
    put32(b, 0, 0x00010000);
    put16(b, 4, 3);
    const std::pair<const char*, std::pair<std::size_t, std::size_t>> tables[] = {
        {"head", {head, 54}}, {"hhea", {hhea, 36}}, {"OS/2", {os2, 96}}};
    for (std::size_t i = 0; i < 3; ++i) {
        std::copy(tables[i].first, tables[i].first + 4, b.begin() + static_cast<std::ptrdiff_t>(12 + 16 * i));
        put32(b, 12 + 16 * i + 8, static_cast<std::uint32_t>(tables[i].second.first));
        put32(b, 12 + 16 * i + 12, static_cast<std::uint32_t>(tables[i].second.second));
    }
    put16(b, head + 18, m.units);
    put16(b, hhea + 4, static_cast<std::uint16_t>(m.ascender));
    put16(b, hhea + 6, static_cast<std::uint16_t>(m.descender));
    put16(b, hhea + 8, static_cast<std::uint16_t>(m.line_gap));
    put16(b, os2, m.os2_version);
    put16(b, os2 + 62, m.typographic ? 0x80 : 0);
    put16(b, os2 + 68, static_cast<std::uint16_t>(m.typo_ascender));
    put16(b, os2 + 70, static_cast<std::uint16_t>(m.typo_descender));
    put16(b, os2 + 72, static_cast<std::uint16_t>(m.typo_line_gap));
    put16(b, os2 + 86, static_cast<std::uint16_t>(m.x_height));
    put16(b, os2 + 88, static_cast<std::uint16_t>(m.cap_height));
    return b;
}

TEST(Fonts, TextCenteringOffset) {
    // ((800 + 0 + 200) / 2 - (800 - 1200 / 4)) / 1000 = 0
    EXPECT_FLOAT_EQ(text_centering_offset(font_of({})), 0.0F);
    // ((900 + 100 + 200) / 2 - (900 - 300)) / 1000 = 0
    EXPECT_FLOAT_EQ(text_centering_offset(font_of({.ascender = 900, .line_gap = 100})), 0.0F);
    // A negative line gap counts as 0: ((1000 + 200) / 2 - (1000 - 300)) / 1000 = -0.1
    EXPECT_NEAR(text_centering_offset(font_of({.ascender = 1000, .line_gap = -50})), -0.1F, 1e-6F);
    // Clamped.
    EXPECT_FLOAT_EQ(text_centering_offset(font_of({.ascender = 1500})), -0.12F);
    EXPECT_FLOAT_EQ(text_centering_offset(font_of({.ascender = 100, .descender = -900})), 0.12F);
    // Typographic metrics when the font asks for them: ((700 + 300) / 2 - (700 - 300)) / 1000 = 0.1
    EXPECT_NEAR(text_centering_offset(font_of({.typographic = true, .typo_ascender = 700, .typo_descender = -300})),
                0.1F, 1e-6F);
    // Version 1 of OS/2, no x or cap height, no units, short data: no offset.
    EXPECT_EQ(text_centering_offset(font_of({.ascender = 1000, .os2_version = 1})), 0.0F);
    EXPECT_EQ(text_centering_offset(font_of({.ascender = 1000, .x_height = 0})), 0.0F);
    EXPECT_EQ(text_centering_offset(font_of({.units = 0})), 0.0F);
    auto cut = font_of({.ascender = 1000});
    cut.resize(cut.size() - 20);
    EXPECT_EQ(text_centering_offset(cut), 0.0F);
    EXPECT_EQ(text_centering_offset({}), 0.0F);
}

TEST(Fonts, SystemFontsAreFoundAndShared) {
    const auto& fonts = load_system_fonts();
    if (!fonts) GTEST_SKIP() << "no sans-serif font installed";
    EXPECT_FALSE(fonts->regular.empty());
    EXPECT_FALSE(fonts->bold.empty());
    const float offset = text_centering_offset(*fonts->regular.bytes);
    EXPECT_GE(offset, -0.12F);
    EXPECT_LE(offset, 0.12F);
    EXPECT_EQ(&load_system_fonts(), &fonts);
    EXPECT_FALSE(font_bytes("/nonexistent/font.ttf"));
}

// The fonts installed in a GUI context end with it: a context made later at the same address has
// none of them (they were freed with the first context's atlas).
TEST(Fonts, TheFontsOfAnEndedContextAreNotFoundByTheNext) {
    ImGuiContext* const before = ImGui::GetCurrentContext();
    ImGuiContext* const first = ImGui::CreateContext();
    ImGui::SetCurrentContext(first);
    font_definitions(ImGui::GetIO());
    const ImFont* installed = font_for(FontFamily::Bold, 14.0F);
    ASSERT_NE(installed, nullptr);
    ImGui::DestroyContext(first);
    ImGuiContext* const second = ImGui::CreateContext();
    ImGui::SetCurrentContext(second);
    const ImFont* found = font_for(FontFamily::Bold, 14.0F);
    ImGui::DestroyContext(second);
    ImGui::SetCurrentContext(before);
    if (second != first) GTEST_SKIP() << "the second context was made elsewhere";
    EXPECT_NE(found, installed);
}

// Every language draws CJK characters; the language decides which face draws the shared
// ideographs: the Chinese face while Chinese is shown, the Japanese face otherwise.
TEST(Fonts, CjkOrderFollowsTheLanguage) {
    const auto japanese = load_cjk_font(false);
    const auto chinese = load_cjk_font(true);
    if (!japanese || !chinese || *japanese == *chinese) GTEST_SKIP() << "no separate Japanese and Chinese fonts";
    desktop::resolve_ui_language(desktop::LanguageChoice::En);
    testing::HeadlessGui gui(400, 300);
    platform::WindowFrame frame(nullptr, ImGui::GetCurrentContext(), std::make_shared<platform::RepaintSignal>());
    auto drawn_by = [](FontFamily family, char32_t c) -> const void* {
        const ImFontGlyph* glyph = glyph_of(family, 14, c);
        return glyph != nullptr ? source_of(family, glyph) : nullptr;
    };
    EXPECT_NE(glyph_of(FontFamily::Proportional, 14, 'A'), nullptr);
    EXPECT_NE(glyph_of(FontFamily::Icons, 14, icon_codepoint(Icon::Check)), nullptr);
    EXPECT_EQ(drawn_by(FontFamily::Proportional, 0x65E5), japanese->bytes->data());  // 日, which both faces have

    install_cjk_font(frame, desktop::UiLanguage::Chinese);
    EXPECT_EQ(drawn_by(FontFamily::Proportional, 0x65E5), chinese->bytes->data());
    EXPECT_EQ(drawn_by(FontFamily::Bold, 0x65E5), chinese->bytes->data());
    EXPECT_NE(glyph_of(FontFamily::Proportional, 14, 'A'), nullptr);
    ImFont* before = font_for(FontFamily::Proportional, 14);
    install_cjk_font(frame, desktop::UiLanguage::Chinese);  // nothing changed: nothing rebuilt
    EXPECT_EQ(font_for(FontFamily::Proportional, 14), before);

    install_cjk_font(frame, desktop::UiLanguage::English);
    EXPECT_EQ(drawn_by(FontFamily::Proportional, 0x65E5), japanese->bytes->data());
}

// File names in any script are drawn in every interface language when the computer has a font
// for them: Chinese, Japanese, Korean, Hebrew, Greek and Cyrillic, in every text family.
TEST(Fonts, FileNamesInOtherScriptsHaveGlyphs) {
    if (!load_system_fonts()) GTEST_SKIP() << "no sans-serif font installed";
    const std::u32string names[] = {U"会议记录.pdf", U"사진.png", U"日本語", U"简体中文", U"שלום.txt",
                                    U"Ελληνικά", U"Привет", U"my-files/2024-05-01"};
    for (const auto language : {desktop::LanguageChoice::En, desktop::LanguageChoice::De, desktop::LanguageChoice::Ja,
                                desktop::LanguageChoice::Zh}) {
        desktop::resolve_ui_language(language);
        testing::HeadlessGui gui(400, 300);
        for (const auto family : {FontFamily::Proportional, FontFamily::Bold, FontFamily::Monospace})
            for (const auto& name : names)
                for (const char32_t c : name)
                    EXPECT_NE(glyph_of(family, 13, c), nullptr)
                        << "U+" << std::hex << static_cast<unsigned>(c) << " family " << int(family);
    }
    desktop::resolve_ui_language(desktop::LanguageChoice::En);
}

// Text is made at the size it is drawn at (the whole pixel nearest to it), never a 15-pixel face
// scaled down: a 12.5-point hyphen is a glyph of its own, with ink.
TEST(Fonts, GlyphsAreMadeAtTheSizeAsked) {
    if (!load_system_fonts()) GTEST_SKIP() << "no sans-serif font installed";
    testing::HeadlessGui gui(400, 300);
    for (const float size : {10.5F, 12.5F, 13.0F, 16.5F, 24.0F}) {
        ImFontBaked* baked = font_for(FontFamily::Proportional, size)->GetFontBaked(size);
        EXPECT_FLOAT_EQ(baked->Size, std::round(size));
        const ImFontGlyph* hyphen = baked->FindGlyphNoFallback('-');
        ASSERT_NE(hyphen, nullptr);
        EXPECT_TRUE(hyphen->Visible) << size;
        EXPECT_GE(hyphen->X1 - hyphen->X0, 2.0F) << size;
        EXPECT_GE(hyphen->Y1 - hyphen->Y0, 1.0F) << size;
    }
}

// The monospace face has whole Latin, Greek and Cyrillic alphabets of its own, each letter as
// wide as the others.
TEST(Fonts, MonospaceCoversLatinGreekAndCyrillic) {
    const auto& system = load_system_fonts();
    if (!system || !system->monospace) GTEST_SKIP() << "no monospace font installed";
    testing::HeadlessGui gui(400, 300);
    const ImFontGlyph* zero = glyph_of(FontFamily::Monospace, 13, '0');
    ASSERT_NE(zero, nullptr);
    // Taken now: making the next glyphs may move the face's glyphs to a larger array.
    const float zero_advance = zero->AdvanceX;
    const std::u32string letters = U"AZaz09ÄéßŁ ΑΩαωЖЯжяЁё";
    for (const char32_t c : letters) {
        const ImFontGlyph* glyph = glyph_of(FontFamily::Monospace, 13, c);
        ASSERT_NE(glyph, nullptr) << static_cast<unsigned>(c);
        EXPECT_EQ(glyph->SourceIdx, 0U) << static_cast<unsigned>(c);
        EXPECT_FLOAT_EQ(glyph->AdvanceX, zero_advance) << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace quintavel::ui

namespace quintavel::ui {
namespace {

TEST(Fonts, CjkWarmupRunsOncePerProcess) {
    auto signal = std::make_shared<platform::RepaintSignal>();
    bool started = false;
    {
        platform::OwnedThreads owner;
        started = start_cjk_font_warmup(signal, owner);
        EXPECT_FALSE(start_cjk_font_warmup(signal, owner));
        // The owner's end waits for the warm-up: the font is ready and the repaint asked for.
    }
    EXPECT_EQ(cjk_font_state(), 2);
    if (started) {
        EXPECT_TRUE(signal->time_to_next().has_value());
    }
}

}  // namespace
}  // namespace quintavel::ui

#include <fontconfig/fontconfig.h>

#include "messages/tables.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::ui {
namespace {

// Every character of the language's texts, as the windows show them.
std::vector<char32_t> characters_of(UiLanguage language) {
    std::vector<char32_t> found;
    auto add = [&](std::string_view text) {
        for (std::size_t at = 0; at < text.size();) found.push_back(platform::next_code_point(text, at));
    };
    for (std::uint16_t row = 0; row < MESSAGE_COUNT; ++row) add(mac_key_names(catalogue_message(language, MessageId{row})));
    for (const auto id : detail::EDITOR_IDS) {
        const auto texts = editor_texts(language, id);
        if (!texts) continue;
        add(texts->name);
        add(texts->description);
    }
    const auto choice = static_cast<desktop::LanguageChoice>(static_cast<int>(language) + 1);
    const auto notices = update_notices(choice, "1.2.3");
    add(notices.available);
    add(notices.updated);
    add(notices.button);
    add(menu_labels(choice).settings);
    add(menu_labels(choice).quit);
    add(failure_title_text(language));
    add(dismiss_hint_text(language));
    add(no_files_text(language));
    for (std::size_t ring = 0; ring < 3; ++ring) add(tab_title(language, ring));
    for (const auto& row : engine::OPERATIONS) add(upper_label(op_title(language, row.id, row.label), language));
    for (const auto key : {desktop::ModifierKey::Shift, desktop::ModifierKey::Ctrl, desktop::ModifierKey::Alt,
                           desktop::ModifierKey::Cmd})
        add(modifier_key_name(key));
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// In every interface language, every character of every text has a glyph in the body and the
// title fonts at small and large sizes: no placeholder boxes or question marks.
TEST(Fonts, EveryCharacterOfTheTextsHasAGlyph) {
    if (!load_system_fonts()) GTEST_SKIP() << "no sans-serif font installed";
    for (int l = 0; l < static_cast<int>(desktop::UI_LANGUAGE_COUNT); ++l) {
        const auto language = static_cast<UiLanguage>(l);
        const bool cjk = language == UiLanguage::Japanese || language == UiLanguage::Chinese;
        if (cjk && !load_cjk_font(language == UiLanguage::Chinese)) continue;
        desktop::resolve_ui_language(static_cast<desktop::LanguageChoice>(l + 1));
        testing::HeadlessGui gui(400, 300);
        const auto characters = characters_of(language);
        EXPECT_GT(characters.size(), 40U);
        for (const auto family : {FontFamily::Proportional, FontFamily::Bold}) {
            for (const float size : {14.0F, 24.0F}) {
                std::string missing;
                for (char32_t c : characters) {
                    if (c < 0x20) continue;
                    if (glyph_of(family, size, c) != nullptr) continue;
                    char name[16];
                    std::snprintf(name, sizeof name, " U+%04X", static_cast<unsigned>(c));
                    missing += name;
                }
                EXPECT_EQ(missing, "") << "language " << l << ", family " << int(family) << ", size " << size;
            }
        }
    }
    desktop::resolve_ui_language(desktop::LanguageChoice::En);
}

// The signs the editors draw in their lists and tips besides the texts (→, ▲, ▼) and the key
// signs have glyphs in the body and title fonts.
TEST(Fonts, TheEditorsSignsHaveGlyphs) {
    constexpr char32_t SIGNS[] = {0x2192, 0x25B2, 0x25BC, 0x21E7, 0x2318, 0x2303, 0x2325};
    if (!load_system_fonts()) GTEST_SKIP() << "no sans-serif font installed";
    testing::HeadlessGui gui(400, 300);
    for (const auto family : {FontFamily::Proportional, FontFamily::Bold})
        for (const float size : {14.0F, 24.0F})
            for (const char32_t c : SIGNS)
                EXPECT_NE(glyph_of(family, size, c), nullptr)
                    << static_cast<unsigned>(c) << " family " << int(family) << " size " << size;
}

// The file and face fontconfig gives for the family; none when it picks another family.
std::optional<std::pair<std::string, int>> installed_family(const char* family) {
    if (FcInit() == FcFalse) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return std::nullopt;
    std::optional<std::pair<std::string, int>> match;
    FcChar8* name = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch &&
        std::string_view(reinterpret_cast<const char*>(name)) == family &&
        FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        match = std::pair{std::string(reinterpret_cast<const char*>(file)), index};
    }
    FcPatternDestroy(found);
    return match;
}

// Japanese is drawn with a Japanese face and Chinese with a Chinese one (the Debian fonts the
// setup installs: IPAGothic and WenQuanYi Micro Hei).
TEST(Fonts, CjkFaceOfEachLanguage) {
    struct Case {
        bool chinese_first;
        const char* family;
    };
    for (const Case c : {Case{false, "IPAGothic"}, Case{true, "WenQuanYi Micro Hei"}}) {
        const auto installed = installed_family(c.family);
        if (!installed) {
            ADD_FAILURE() << c.family << " is not installed (scripts/setup installs it)";
            continue;
        }
        const auto face = load_cjk_font(c.chinese_first);
        ASSERT_TRUE(face) << c.family;
        const auto bytes = font_bytes(installed->first);
        ASSERT_TRUE(bytes) << installed->first;
        EXPECT_TRUE(*face->bytes == *bytes) << c.family;
        EXPECT_EQ(face->index, static_cast<std::uint32_t>(installed->second)) << c.family;
    }
}

}  // namespace
}  // namespace quintavel::ui

