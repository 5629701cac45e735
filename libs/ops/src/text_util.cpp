#include "text_util.hpp"

#include <cstdint>

namespace quintavel::ops::detail {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at `pos`; returns its length, 0 when it is not one.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        return 0;
    }
    out = c;
    return len;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t c = 0;
        const std::size_t len = decode_at(text, start, c);
        if (len == 0 || !is_white_space(c)) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last sequence (at most four bytes back).
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        char32_t c = 0;
        const std::size_t len = decode_at(text, lead, c);
        if (len == 0 || lead + len != end || !is_white_space(c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> comma_items(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view piece =
            trim_white(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (!piece.empty()) items.push_back(piece);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return items;
}

}  // namespace quintavel::ops::detail
