// Reading the short texts of edit parameters: page lists ("3,1-2,5-"), page lists with turns
// ("1,2@90,2"), page-and-turn items ("2:90,5-7:180") and colours ("#f97316").
//
// Every reader fails with a parameter error naming the parameter that the caller passes in.
// Page numbers in texts count from 1; the lists that come out hold 0-based page indices.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// One entry of a page list: a 0-based page index and a clockwise turn (0, 90, 180 or 270).
struct PageTurn {
    std::uint64_t page = 0;
    std::int64_t turn = 0;
    bool operator==(const PageTurn&) const = default;
};

// The pages of the text in its order (repeats kept, reversed ranges listed backwards). An empty
// text, or one of only commas and blanks, gives an empty list. Turns ("2@90") only when
// `turns_allowed`.
EditResult<std::vector<PageTurn>> parse_page_list(std::string_view name, std::string_view text,
                                                  std::uint64_t page_count, bool turns_allowed);

// One page number of the list item `item` (quoted in the error) as a 0-based index.
EditResult<std::uint64_t> parse_page_number(std::string_view name, std::string_view item, std::string_view number,
                                            std::uint64_t page_count);

// A turn text (already trimmed) as clockwise degrees 0, 90, 180 or 270: "-90" gives 270.
EditResult<std::int64_t> parse_turn(std::string_view name, std::string_view text);

// The parts of `ranges` of pdf_split: one list of page indices per comma-separated item.
EditResult<std::vector<std::vector<std::uint64_t>>> split_ranges(std::string_view ranges, std::uint64_t page_count);

// One item of `rotate` of pdf_pages: the pages it names and the turn they get.
struct RotateItem {
    std::vector<std::uint64_t> pages;
    std::int64_t turn = 0;
    bool operator==(const RotateItem&) const = default;
};

// The items of `rotate` ("2:90,5-7:180") in their order; the first bad item ends the reading.
EditResult<std::vector<RotateItem>> parse_rotate_items(std::string_view rotate, std::uint64_t page_count);

// Turns the entries of `list` by the items in their order: every entry whose page an item names
// gets the item's turn added, modulo 360 (once per item, however often the item names the page).
void apply_rotate_items(std::vector<PageTurn>& list, const std::vector<RotateItem>& items);

// A colour: red, green, blue and alpha (255 opaque).
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

// "#rrggbb" or "#rrggbbaa" (blanks around it and any number of leading "#" allowed, hex digits
// in either case).
EditResult<Color> parse_color(std::string_view name, std::string_view text);

}  // namespace quintavel::ops
