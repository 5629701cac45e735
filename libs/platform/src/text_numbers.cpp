// Words and numbers in the listings of external programs.
#include "quintavel/platform/text_numbers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::platform {

namespace detail {

std::string_view trim_white_space(std::string_view s) { return detail::trim_unicode(s); }

// The result is a view into `text`, valid only as long as its bytes, and empty when there is
// nothing but white space.
std::string_view first_word(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto [cp, n] = detail::decode_utf8_at(text, i);
        // Bytes that do not decode (n == 0) start a word here and stay part of it below, where
        // stepping one byte keeps the loop moving.
        if (n == 0 || !is_unicode_white_space(cp)) break;
        i += n;
    }
    std::size_t start = i;
    while (i < text.size()) {
        auto [cp, n] = detail::decode_utf8_at(text, i);
        if (n != 0 && is_unicode_white_space(cp)) break;
        i += n == 0 ? 1 : n;
    }
    return text.substr(start, i - start);
}

std::optional<double> read_f64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view word = text;
    bool negative = false;
    if (word.front() == '+' || word.front() == '-') {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (platform::ascii_iequal(word, "inf") || platform::ascii_iequal(word, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (platform::ascii_iequal(word, "nan")) return std::nan("");
    // strtod alone would also take leading white space and hexadecimal, so " 1" and "0x10" are
    // refused here.
    for (char c : word) {
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed) return std::nullopt;
    }
    // strtod needs a terminating zero, which a view does not promise. The sign is still in the
    // copy, so "+-5" fails there.
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(copy.c_str(), &end);
    // The whole text must be used: "1-2" passes the character check but stops after "1", giving
    // none.
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value never wraps: "4294967295" is read,
        // "4294967296" is refused at its last digit.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace detail

}  // namespace quintavel::platform
