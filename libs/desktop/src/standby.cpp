/*
 * Turns one line of text into a StandbyCommand: two signed 32-bit whole numbers and an optional
 * third number from 0 to 2. parse_standby_line cuts the input after its first line feed and checks
 * the UTF-8, pieces_of splits it at white space, and whole_number converts each piece. Bad input
 * gives nullopt, not a partly filled command.
 */
#include "quintavel/desktop/standby.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::desktop {

namespace {

// The pieces of TEXT between runs of white space. TEXT is well-formed UTF-8.
std::vector<std::string_view> pieces_of(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool in_piece = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // next_code_point moves i past the whole character, so the loop header has no step of its
        // own and "at" keeps the character's first byte.
        const bool blank = platform::is_unicode_white_space(platform::next_code_point(text, i));
        if (blank && in_piece) {
            pieces.push_back(text.substr(start, at - start));
            in_piece = false;
        } else if (!blank && !in_piece) {
            start = at;
            in_piece = true;
        }
    }
    // Text that ends without white space leaves its last piece open, so it is added here.
    if (in_piece) pieces.push_back(text.substr(start));
    return pieces;
}

// A decimal whole number with an optional sign (a "-" only when ALLOW_MINUS) inside [LOW, HIGH].
std::optional<std::int64_t> whole_number(std::string_view piece, bool allow_minus, std::int64_t low,
                                         std::int64_t high) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || (allow_minus && piece.front() == '-'))) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is high + 1 so that -2147483648 gets through: its digits reach 2147483648
        // before the sign is applied. A plain 2147483648 passes here too and fails the range check
        // below.
        if (value > high + 1) return std::nullopt;  // out of range already; stops any overflow
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::optional<StandbyCommand> parse_standby_line(std::string_view line) {
    // Whatever follows the first line feed is ignored, even bytes that are not UTF-8.
    if (std::size_t end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end + 1);
    if (line.empty() || !platform::is_valid_utf8(line)) return std::nullopt;
    const std::vector<std::string_view> pieces = pieces_of(line);
    if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    auto x = whole_number(pieces[0], true, low, high);
    auto y = whole_number(pieces[1], true, low, high);
    if (!x || !y) return std::nullopt;
    StandbyCommand command{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y), std::nullopt};
    if (pieces.size() == 3) {
        // No minus is allowed here, so "-0" is refused while "+1" is taken as 1.
        auto ring = whole_number(pieces[2], false, 0, 2);
        if (!ring) return std::nullopt;
        command.ring = static_cast<unsigned>(*ring);
    }
    return command;
}

}  // namespace quintavel::desktop
