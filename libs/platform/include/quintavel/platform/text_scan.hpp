// Reading the text programs print: splitting it into lines and recognising Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::platform::detail {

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

using platform::append_utf8;
using platform::decode_utf8_at;
using platform::is_unicode_white_space;
using platform::trim_end_unicode;
using platform::trim_start_unicode;
using platform::trim_unicode;

}  // namespace quintavel::platform::detail
