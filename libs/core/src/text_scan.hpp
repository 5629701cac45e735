// Reading the text programs print: splitting it into lines and recognising Unicode white space.
#pragma once

#include <string_view>
#include <vector>

namespace quintavel::core::detail {

// Splits off the first line of `rest` (a carriage return before the line feed dropped; a last
// line without a line feed is taken whole).
inline std::string_view take_line(std::string_view& rest) {
    std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Every line of the text, as `take_line` splits them.
inline std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) lines.push_back(take_line(text));
    return lines;
}

// The characters with the Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace quintavel::core::detail
