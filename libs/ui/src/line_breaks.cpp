/*
 * Wraps text into lines that fit a width, as views into the caller's text, which must therefore
 * outlive the result. Each paragraph is first scanned for the places where may_break_between
 * allows a break, then filled greedily, line by line, with a width function. The second
 * break_lines supplies that function from a font of the current GUI context.
 */
#include "quintavel/ui/line_breaks.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::ui {

namespace {

// A line must not end with one of these characters, nor start with one of CLOSING.
constexpr std::u32string_view OPENING = U"（「『【〔《〈｛［(<[{“‘";
constexpr std::u32string_view CLOSING = U"。、，．）」』】〕》〉！？：；ー・…ゃゅょっぁぃぅぇぉャュョッァィゥェォ｝］)]}>,.!?:;”’%％";

bool is_blank(char32_t c) { return c == U' ' || c == U'\u3000'; }

}  // namespace

// `before` is 0 at the start of a paragraph. A blank stays on the line it ends, so the break comes
// after it. Between 日 and 本 a break is allowed, between 本 and 。 or between two Latin letters it is
// not.
bool may_break_between(char32_t before, char32_t c) {
    if (before == 0 || is_blank(c)) return false;
    if (is_blank(before)) return true;
    if (!is_cjk_character(before) && !is_cjk_character(c)) return false;
    return OPENING.find(before) == std::u32string_view::npos && CLOSING.find(c) == std::u32string_view::npos;
}

std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure) {
    std::vector<std::string_view> lines;
    auto trimmed = [](std::string_view line) {
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        // The ideographic space takes three bytes in UTF-8.
        if (line.size() >= 3 && line.substr(line.size() - 3) == "\u3000") line.remove_suffix(3);
        return line;
    };
    // Empty text gives one empty line, and "a\n" gives "a" and an empty line.
    std::size_t paragraph_start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', paragraph_start);
        const std::string_view paragraph =
            text.substr(paragraph_start, feed == std::string_view::npos ? std::string_view::npos : feed - paragraph_start);
        // Break opportunities of the paragraph, as byte offsets.
        std::vector<std::size_t> breaks;
        char32_t before = 0;
        for (std::size_t at = 0; at < paragraph.size();) {
            const auto [c, length] = platform::decode_utf8_at(paragraph, at);
            if (may_break_between(before, c)) breaks.push_back(at);
            before = c;
            at += std::max<std::size_t>(length, 1);
        }
        // The end counts as a break, so the rest of the paragraph is a candidate too.
        breaks.push_back(paragraph.size());

        std::size_t line_start = 0;
        std::size_t next_break = 0;
        while (true) {
            // The furthest break whose line still fits.
            std::size_t end = line_start;
            std::size_t i = next_break;
            while (i < breaks.size() && breaks[i] <= line_start) ++i;
            for (; i < breaks.size(); ++i) {
                // Measured without trailing blanks, so a space at the line's end never pushes a
                // word to the next line.
                const std::string_view candidate = trimmed(paragraph.substr(line_start, breaks[i] - line_start));
                if (measure(candidate) > width) break;
                end = breaks[i];
            }
            // The break that did not fit is looked at again for the next line.
            next_break = i;
            if (end == line_start && line_start < paragraph.size()) {
                // A word wider than the line: as many characters as fit, at least one.
                std::size_t at = line_start;
                while (at < paragraph.size()) {
                    const std::size_t next =
                        at + std::max<std::size_t>(platform::decode_utf8_at(paragraph, at).second, 1);
                    // The first character is taken even when it is too wide, or the loop would
                    // never advance.
                    if (at > line_start && measure(paragraph.substr(line_start, next - line_start)) > width) break;
                    at = next;
                }
                end = at;
            }
            lines.push_back(trimmed(paragraph.substr(line_start, end - line_start)));
            line_start = end;
            while (line_start < paragraph.size() && paragraph[line_start] == ' ') ++line_start;
            if (line_start >= paragraph.size()) break;
        }
        if (feed == std::string_view::npos) break;
        paragraph_start = feed + 1;
    }
    return lines;
}

std::vector<std::string_view> break_lines(std::string_view text, float width, FontFamily family, float size) {
    ImFont* font = font_for(family, size);
    return break_lines(text, width, [&](std::string_view line) {
        // FLT_MAX and 0 switch off ImGui's own limit and wrapping, so this is the full width.
        return font->CalcTextSizeA(size, FLT_MAX, 0.0F, line.data(), line.data() + line.size()).x;
    });
}

}  // namespace quintavel::ui
