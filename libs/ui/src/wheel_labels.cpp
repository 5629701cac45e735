// Sector labels: upper-casing, line breaking with a table of syllables, font sizes.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {

namespace {

// Words whose syllables are known, "·" between syllables.
constexpr std::array<std::string_view, 91> SYLLABLES = {
    // German
    "BE·AR·BEI·TEN", "BE·SCHRIF·TEN", "EIN-/AUS·BLEN·DEN", "ENT·FER·NEN", "ENT·RAU·SCHEN", "GRAU·STU·FEN",
    "HIN·TER·GRUND", "KOM·PRI·MIE·REN", "ME·TA·DA·TEN", "NOR·MA·LI·SIE·REN", "OR·GA·NI·SIE·REN", "SCHWÄR·ZEN",
    "STAND·BIL·DER", "UN·TER·TI·TEL", "VER·BIN·DEN", "VER·SCHIE·BEN", "VI·SU·A·LI·SIE·RUNG", "ZU·SCHNEI·DEN",
    // English
    "AN·NO·TATE", "BACK·GROUND", "CHAN·NELS", "COM·PRESS", "GRAY·SCALE", "META·DATA", "NOR·MAL·IZE", "OR·GA·NIZE",
    "SUB·TI·TLES", "VI·SU·AL·IZ·ER",
    // Spanish
    "COM·PRI·MIR", "FO·TO·GRA·MAS", "ME·TA·DA·TOS", "NOR·MA·LI·ZAR", "OR·GA·NI·ZAR", "RE·COR·TAR", "SUB·TÍ·TU·LOS",
    "VE·LO·CI·DAD", "VI·SUA·LI·ZA·DOR",
    // French
    "ARRIÈRE-·PLAN", "AS·SEM·BLER", "CAP·TU·RES", "COM·PRES·SER", "FU·SION·NER", "MÉ·TA·DON·NÉES", "NOR·MA·LI·SER",
    "OR·GA·NI·SER", "RE·CA·DRER", "RE·DI·MEN·SION·NER", "RE·TOU·CHER", "SOUS-·TI·TRES", "VI·SUA·LI·SEUR",
    // Italian
    "COM·PRI·MI", "DIS·SOL·VEN·ZA", "FO·TO·GRAM·MI", "ME·TA·DA·TI", "MO·DI·FI·CA", "NOR·MA·LIZ·ZA", "OR·GA·NIZ·ZA",
    "RI·DI·MEN·SIO·NA", "SOT·TO·TI·TO·LI", "VE·LO·CI·TÀ", "VI·SUA·LIZ·ZA·TO·RE",
    // Portuguese
    "LE·GEN·DAS", "ME·TA·DA·DOS", "RE·DI·MEN·SIO·NAR", "VE·LO·CI·DA·DE", "VI·SU·A·LI·ZA·DOR",
    // Russian
    "ВИЗУ·АЛИ·ЗА·ЦИЯ", "ГРОМ·КОСТЬ", "ЗА·ПИ·КАТЬ", "ЗА·ТУ·ХА·НИЕ", "МЕ·ТА·ДАН·НЫЕ", "ОБ·РЕ·ЗАТЬ", "ОБЪ·ЕДИ·НИТЬ",
    "ПЕ·РЕ·МЕС·ТИТЬ", "ПО·ВЕР·НУТЬ", "РАЗ·ДЕ·ЛИТЬ", "РАС·ПА·КО·ВАТЬ", "СКО·РОСТЬ", "СТРА·НИ·ЦАМ", "СТРА·НИ·ЦЫ",
    "СУБ·ТИТ·РЫ", "ФОТО·РЕДАКТОР",
    // Turkish
    "BİR·LEŞ·TİR", "BO·YUT·LAN·DIR", "FO·TOĞ·RA·FI", "GÖR·SEL·LEŞ·TİR", "GÜ·RÜL·TÜ·YÜ", "İŞA·RET·LE", "KA·NAL·LAR",
    "NOR·MAL·LEŞ·TİR", "SAY·FA·LA·RA",
};

// Two bytes in UTF-8, which is why table_cut compares substrings and not single chars.
constexpr std::string_view SYLLABLE_MARK = "·";

// The case tables of the C library's UTF-8 locale, independent of the process's locale.
locale_t utf8_locale() {
    // Made on first use and kept for the life of the process. newlocale returns null when the
    // system lacks this locale, so the callers check for it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// The code points of UTF-8 text; a byte that starts no well-formed sequence stands for itself.
std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = platform::decode_utf8_at(text, i);
        if (length == 0) {
            // The cast keeps a byte of 0x80 or more from being sign-extended into a huge code
            // point. Advancing by one byte keeps the loop moving.
            out.push_back(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

void encode(std::string& out, char32_t cp) { platform::append_utf8(out, cp); }

std::string encode(std::u32string_view text) {
    std::string out;
    for (const char32_t cp : text) encode(out, cp);
    return out;
}

char32_t to_upper(char32_t cp) {
    // ASCII needs no locale. If the locale is missing, other letters stay as they are.
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    const locale_t locale = utf8_locale();
    if (locale == static_cast<locale_t>(nullptr)) return cp;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
}

// A letter for the hyphen rule: Latin A to Z, or alphabetic above U+00A9 and below U+2E80.
bool is_letter(char32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return true;
    // Scripts from U+2E80 up, such as Chinese and Japanese, are broken without a hyphen.
    if (cp <= 0xA9 || cp >= 0x2E80) return false;
    const locale_t locale = utf8_locale();
    return locale != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(cp), locale) != 0;
}

// The two lines of a word cut into syllables, or none when the word is not in the table.
std::optional<std::pair<std::string, std::string>> table_cut(std::string_view word) {
    for (const std::string_view entry : SYLLABLES) {
        std::string bare;
        std::vector<std::size_t> marks;  // byte positions in `bare`
        for (std::size_t i = 0; i < entry.size();) {
            if (entry.substr(i, SYLLABLE_MARK.size()) == SYLLABLE_MARK) {
                marks.push_back(bare.size());
                i += SYLLABLE_MARK.size();
            } else {
                bare.push_back(entry[i++]);
            }
        }
        // The table is in upper case, so the word must have gone through upper_label first.
        if (bare != word) continue;
        const auto total = static_cast<long>(decode(bare).size());
        // Relies on at least one mark in each table entry; front() of an empty vector is
        // undefined.
        std::size_t best = marks.front();
        long best_score = -1;
        for (const std::size_t mark : marks) {
            const long before = static_cast<long>(decode(std::string_view(bare).substr(0, mark)).size());
            // Twice the distance from the word's middle, in letters and whole numbers. BEARBEITEN
            // has 10 letters and marks after 2, 4 and 7, which score 6, 2 and 4, so it becomes
            // BEAR- and BEITEN. A tie keeps the earlier mark.
            const long score = std::labs(2 * before - total);
            if (best_score < 0 || score < best_score) best = mark, best_score = score;
        }
        std::string first = bare.substr(0, best);
        // Entries with a hyphen of their own, such as ARRIÈRE-·PLAN, do not get a second one.
        if (first.empty() || first.back() != '-') first += "-";
        return std::pair{first, bare.substr(best)};
    }
    return std::nullopt;
}

}  // namespace

float ImGuiTextMeasurer::text_width(FontFamily family, float size, std::string_view text) const {
    ImFont* font = font_for(family, size);
    if (font == nullptr) return 0;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size()).x;
}

float ImGuiTextMeasurer::pixels_per_point() const {
    // Lets label layout run without an ImGui context, at one pixel per point.
    if (ImGui::GetCurrentContext() == nullptr) return 1.0F;
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    return scale > 0 ? scale : 1.0F;
}

std::string upper_label(std::string_view label, desktop::UiLanguage language) {
    std::string out;
    for (const char32_t cp : decode(label)) {
        // Turkish pairs i with the dotted capital U+0130, while to_upper would give a plain I.
        if (language == desktop::UiLanguage::Turkish && cp == U'i') encode(out, U'\u0130');
        else encode(out, to_upper(cp));
    }
    return out;
}

float round_font_size(float size, float pixels_per_point) {
    if (!(pixels_per_point > 0)) pixels_per_point = 1.0F;
    // Rounds to whole framebuffer pixels and converts back: 10.5 becomes 11 at one pixel per point
    // but stays 10.5 at two. The result is at least one pixel.
    return std::max(1.0F, std::round(size * pixels_per_point)) / pixels_per_point;
}

LabelLayout label_layout(std::string_view label, desktop::UiLanguage language, float room_one_line,
                         float room_two_lines, float scale, const TextMeasurer& measurer) {
    const std::string text = upper_label(label, language);
    const float ppp = measurer.pixels_per_point();
    auto width = [&](float size, std::string_view line) {
        // Measured at the rounded size, the one that is returned, so the width checked is the
        // width drawn.
        return measurer.text_width(FontFamily::Bold, round_font_size(size, ppp), line);
    };

    const float regular = 10.5F * scale;
    if (width(regular, text) <= room_one_line) return {{text}, round_font_size(regular, ppp)};

    std::vector<std::string> lines;
    if (const auto first_blank = text.find(' '); first_blank != std::string::npos) {
        const double half = static_cast<double>(text.size()) / 2.0;
        std::size_t best = first_blank;
        for (std::size_t i = first_blank; i < text.size(); ++i) {
            if (text[i] != ' ') continue;
            // Distances are counted in bytes. In a text of 10 bytes with blanks at 3 and 6, the
            // one at 6 is nearer to 5. A tie keeps the earlier blank, and the chosen blank is
            // dropped.
            if (std::fabs(static_cast<double>(i) - half) < std::fabs(static_cast<double>(best) - half)) best = i;
        }
        lines = {text.substr(0, best), text.substr(best + 1)};
    } else if (width(8.0F * scale, text) <= room_one_line + 4.0F) {
        // A single word is broken only if it would not fit at the smallest size, 8, even with 4
        // units of tolerance.
        lines = {text};
    } else if (auto cut = table_cut(text)) {
        lines = {cut->first, cut->second};
    } else {
        const std::u32string chars = decode(text);
        if (chars.size() <= 1) {
            lines = {text};
        } else {
            // Half of the code points, rounded up, so 7 split into 4 and 3. With at least two of
            // them, both neighbours of the cut exist for the hyphen test.
            const std::size_t at = (chars.size() + 1) / 2;
            std::string first = encode(std::u32string_view(chars).substr(0, at));
            if (is_letter(chars[at - 1]) && is_letter(chars[at])) first += "-";
            lines = {first, encode(std::u32string_view(chars).substr(at))};
        }
    }

    const float room = lines.size() == 1 ? room_one_line : room_two_lines;
    for (const float step : {10.5F, 10.0F, 9.5F, 9.0F, 8.5F}) {
        const float size = step * scale;
        // Sizes go from large to small, and the lines share the first one at which the widest
        // fits.
        if (std::all_of(lines.begin(), lines.end(), [&](const std::string& line) { return width(size, line) <= room; }))
            return {lines, round_font_size(size, ppp)};
    }
    // The last resort is taken unmeasured, so a line may be wider than the room.
    return {lines, round_font_size(8.0F * scale, ppp)};
}

}  // namespace quintavel::ui
