/*
 * Splits text at commas in one pass, trimming each piece with the helper that callers can also use
 * alone; the pieces are views, so the text must outlive them.
 */
#include "text_util.hpp"

#include "quintavel/platform/utf8.hpp"

namespace quintavel::ops::detail {

std::string_view trim_white(std::string_view text) { return platform::trim_unicode(text); }

std::vector<std::string_view> comma_items(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view piece =
            trim_white(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (!piece.empty()) items.push_back(piece);
        // The piece after the last comma is handled before leaving: "a,,b," gives a and b.
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return items;
}

}  // namespace quintavel::ops::detail
