// Page lists, turns, rotate items and colour texts of edit parameters.
#include "quintavel/ops/pages.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "text_util.hpp"

namespace quintavel::ops {

namespace {

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at least one; none on overflow.
std::optional<std::uint64_t> read_digits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit of 5 gives exactly the largest value and
        // passes, while 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Returns -1 for anything but a hex digit, which `parse_color` tests for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends FROM..TO (or backwards when FROM is after TO), each with `turn`.
void append_range(std::vector<PageTurn>& out, std::uint64_t from, std::uint64_t to, std::int64_t turn) {
    if (from <= to) {
        // The end test sits after the append so that `to` itself is included. In the backward loop
        // a `p >= to` condition would never fail for page 0, because the unsigned counter wraps.
        for (std::uint64_t p = from;; ++p) {
            out.push_back({p, turn});
            if (p == to) break;
        }
    } else {
        for (std::uint64_t p = from;; --p) {
            out.push_back({p, turn});
            if (p == to) break;
        }
    }
}

}  // namespace

// Turns a page number as people write it, from 1, into an index from 0. `item` is the whole piece
// the number came from and serves only the error text. One leading plus sign is accepted.
EditResult<std::uint64_t> parse_page_number(std::string_view name, std::string_view item, std::string_view number,
                                            std::uint64_t page_count) {
    std::string_view digits = detail::trim_white(number);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const std::optional<std::uint64_t> value = read_digits(digits);
    if (!value) return std::unexpected(param_error(name, quoted(item) + " is not a page or a range"));
    // Zero must be refused before the subtraction below, which would wrap. With a `page_count` of
    // 0 every number is refused.
    if (*value == 0 || *value > page_count) {
        return std::unexpected(param_error(name, "page " + std::to_string(*value) + " does not exist (pages 1 to " +
                                                     std::to_string(page_count) + ")"));
    }
    return *value - 1;
}

// Accepts any multiple of 90 with an optional sign and brings it into 0, 90, 180 or 270: "450"
// gives 90 and "-90" gives 270.
EditResult<std::int64_t> parse_turn(std::string_view name, std::string_view text) {
    auto refuse = [&] {
        return std::unexpected(param_error(name, quoted(text) + " is not a turn: use 90, 180 or 270"));
    };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    const std::optional<std::uint64_t> magnitude = read_digits(digits);
    if (!magnitude) return refuse();
    // The value must fit in a signed 64-bit number.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (*magnitude > limit) return refuse();
    if (*magnitude % 90 != 0) return refuse();
    // Work on the magnitude so that the smallest signed value needs no negation.
    const auto rest = static_cast<std::int64_t>(*magnitude % 360);
    // The outer remainder matters for negative full turns: "-360" leaves a rest of 0, and 360 - 0
    // must become 0 again.
    return negative ? (360 - rest) % 360 : rest;
}

// Each piece is a page or a range, optionally followed by `@turn`. With five pages, "3-1@90" gives
// the indexes 2, 1, 0, each with a turn of 90. Order and repeats are kept, so a page may appear
// more than once in the result.
EditResult<std::vector<PageTurn>> parse_page_list(std::string_view name, std::string_view text,
                                                  std::uint64_t page_count, bool turns_allowed) {
    std::vector<PageTurn> pages;
    for (const std::string_view piece : detail::comma_items(text)) {
        std::string_view page_part = piece;
        std::int64_t turn = 0;
        // The turn is split off before the dash is looked for; otherwise the minus sign in "2@-90"
        // would be read as a range.
        if (const std::size_t at = piece.find('@'); at != std::string_view::npos) {
            if (!turns_allowed) return std::unexpected(param_error(name, quoted(piece) + ": no turn here"));
            page_part = detail::trim_white(piece.substr(0, at));
            auto read = parse_turn(name, detail::trim_white(piece.substr(at + 1)));
            if (!read) return std::unexpected(std::move(read.error()));
            turn = *read;
        }

        std::uint64_t from = 0;
        std::uint64_t to = 0;
        // Either end may be left out: "-3" starts at the first page, "4-" runs to the last, and a
        // lone dash means the whole document.
        if (const std::size_t dash = page_part.find('-'); dash != std::string_view::npos) {
            const std::string_view from_text = detail::trim_white(page_part.substr(0, dash));
            const std::string_view to_text = detail::trim_white(page_part.substr(dash + 1));
            // An open end becomes `page_count - 1`, which would wrap for an empty PDF. A written
            // end needs no such test, since `parse_page_number` refuses it.
            if (to_text.empty() && page_count == 0) {
                return std::unexpected(param_error(name, "the PDF has no pages"));
            }
            if (!from_text.empty()) {
                auto read = parse_page_number(name, piece, from_text, page_count);
                if (!read) return std::unexpected(std::move(read.error()));
                from = *read;
            }
            if (to_text.empty()) {
                to = page_count - 1;
            } else {
                auto read = parse_page_number(name, piece, to_text, page_count);
                if (!read) return std::unexpected(std::move(read.error()));
                to = *read;
            }
        } else {
            auto read = parse_page_number(name, piece, page_part, page_count);
            if (!read) return std::unexpected(std::move(read.error()));
            from = to = *read;
        }
        append_range(pages, from, to, turn);
    }
    return pages;
}

// Each comma piece becomes a part of its own, where `parse_page_list` on the whole text would run
// them together. "1-3,5" gives {0, 1, 2} and {4}.
EditResult<std::vector<std::vector<std::uint64_t>>> split_ranges(std::string_view ranges, std::uint64_t page_count) {
    std::vector<std::vector<std::uint64_t>> parts;
    for (const std::string_view piece : detail::comma_items(ranges)) {
        auto list = parse_page_list("ranges", piece, page_count, false);
        if (!list) return std::unexpected(std::move(list.error()));
        std::vector<std::uint64_t> part;
        part.reserve(list->size());
        for (const PageTurn& entry : *list) part.push_back(entry.page);
        parts.push_back(std::move(part));
    }
    return parts;
}

// Each item is a page or range, a colon and a turn: "2-4:90" gives the pages 1, 2, 3 and the turn
// 90. The page part is read with turns disallowed, so an `@` in it is refused.
EditResult<std::vector<RotateItem>> parse_rotate_items(std::string_view rotate, std::uint64_t page_count) {
    std::vector<RotateItem> items;
    for (const std::string_view item : detail::comma_items(rotate)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            return std::unexpected(param_error("rotate", quoted(item) + ": write page:turn, e.g. 2:90"));
        }
        auto list = parse_page_list("rotate", item.substr(0, colon), page_count, false);
        if (!list) return std::unexpected(std::move(list.error()));
        auto turn = parse_turn("rotate", detail::trim_white(item.substr(colon + 1)));
        if (!turn) return std::unexpected(std::move(turn.error()));
        RotateItem read;
        read.turn = *turn;
        read.pages.reserve(list->size());
        for (const PageTurn& entry : *list) read.pages.push_back(entry.page);
        items.push_back(std::move(read));
    }
    return items;
}

// Entries are matched by page index, not by position in the list, so every copy of a page is
// turned. Separate items that name the same page add up.
void apply_rotate_items(std::vector<PageTurn>& list, const std::vector<RotateItem>& items) {
    for (const RotateItem& item : items) {
        std::vector<std::uint64_t> named = item.pages;
        // `binary_search` needs sorted input, and a backward range such as "4-2" arrives in
        // descending order.
        std::sort(named.begin(), named.end());
        for (PageTurn& entry : list) {
            if (std::binary_search(named.begin(), named.end(), entry.page)) {
                // Turns add to what the entry already has: 270 plus 180 is 450, stored as 90.
                entry.turn = (entry.turn + item.turn) % 360;
            }
        }
    }
}

// Reads six or eight hex digits after optional `#` signs. "#ff8000" gives 255, 128, 0 and the
// default 255.
EditResult<Color> parse_color(std::string_view name, std::string_view text) {
    std::string_view hex = detail::trim_white(text);
    while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    auto refuse = [&] {
        return std::unexpected(param_error(name, quoted(text) + " is not a colour: write #rrggbb"));
    };
    // Also what makes the pairwise reads below stay inside the text.
    if (hex.size() != 6 && hex.size() != 8) return refuse();
    // The fourth channel starts at 255 and is overwritten only when eight digits are given.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return refuse();
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace quintavel::ops
