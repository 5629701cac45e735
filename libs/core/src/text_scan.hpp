// Reading the text programs print: splitting it into lines and recognising Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <utility>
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

// The code point that starts at s[i] and its byte count; the count is 0 for an invalid sequence.
inline std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    return {cp, n};
}

// Appends the code point as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text without leading / trailing Unicode white space (decoding stops at invalid UTF-8).
inline std::string_view trim_start_unicode(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, n] = decode_utf8_at(s, i);
        if (n == 0 || !is_unicode_white_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

inline std::string_view trim_end_unicode(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        auto [cp, n] = decode_utf8_at(s, start);
        if (n != end - start || !is_unicode_white_space(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

inline std::string_view trim_unicode(std::string_view s) { return trim_end_unicode(trim_start_unicode(s)); }

}  // namespace quintavel::core::detail
