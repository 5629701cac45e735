// Page lists, turns, split ranges, rotate items and colour texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/ops/pages.hpp"

namespace quintavel::ops {
namespace {

using Pages = std::vector<PageTurn>;

// Page numbers as written (from 1), all with the same turn.
Pages pages(std::initializer_list<std::uint64_t> numbers, std::int64_t turn = 0) {
    Pages out;
    // PageTurn holds the page from 0, so pages({3}) gives {2, 0}. A written 0 must not be passed:
    // the unsigned subtraction would wrap.
    for (auto n : numbers) out.push_back({n - 1, turn});
    return out;
}

// Lets one expected list mix turns, since pages() gives the same turn to all its numbers.
Pages concat(std::initializer_list<Pages> parts) {
    Pages out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The case with non-ASCII spaces splits its literal after \xA0 because a hex escape takes as many
// hex digits as follow; joined up, the page number 2 would become part of the escape.
TEST(PageList, ReadsPagesRangesAndTurns) {
    struct Case {
        std::string text;
        Pages want;
    };
    // Read against a PDF of 6 pages. An open end runs to the last page and an open start begins at
    // page 1, so "5-" is 5, 6 and "-2" is 1, 2, not a negative number. Order and repeats are kept,
    // and blank items vanish. A turn covers its whole item: "1-3@-90" gives all three pages 270.
    const std::vector<Case> cases = {
        {"3,1-2,5-", pages({3, 1, 2, 5, 6})},
        {"5-3", pages({5, 4, 3})},
        {"-2", pages({1, 2})},
        {"4-", pages({4, 5, 6})},
        {"-", pages({1, 2, 3, 4, 5, 6})},
        {"6-1", pages({6, 5, 4, 3, 2, 1})},
        {" 2 - 4 ", pages({2, 3, 4})},
        {"2,2", pages({2, 2})},
        {"1 , , 2", pages({1, 2})},
        {"", {}},
        {",,", {}},
        {" , ", {}},
        {"1,2@90,2", concat({pages({1}), pages({2}, 90), pages({2})})},
        {" 2 @ 90 ", pages({2}, 90)},
        {"1-3@-90", pages({1, 2, 3}, 270)},
        {"2@450", pages({2}, 90)},
        {"2@+180", pages({2}, 180)},
        {"2@0", pages({2})},
        {"+3", pages({3})},
        {"0006", pages({6})},
        {"\xC2\xA0" "2\xE3\x80\x80,\t4\n", pages({2, 4})},  // no-break and ideographic spaces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_page_list("pages", c.text, 6, true);
        ASSERT_TRUE(got.has_value()) << edit_error_text(got.error());
        EXPECT_EQ(*got, c.want);
    }
}

TEST(PageList, RefusesWithTheMessageOfTheFirstFault) {
    struct Case {
        std::string text;
        std::uint64_t count;
        bool turns;
        std::string message;
    };
    // These cases pin which fault wins. A bad turn is reported before a bad page, so "x@45"
    // complains about 45, and the text splits at the first @, so "2@90@90" quotes "90@90".
    // 18446744073709551615 is the largest 64-bit unsigned value and still reads as a page that
    // does not exist; one more overflows and is no number at all. With no pages, an open end fails
    // before its start is read, as "x-" shows, while "-3" names page 3.
    const std::vector<Case> cases = {
        {"0", 6, true, "page 0 does not exist (pages 1 to 6)"},
        {"7", 6, true, "page 7 does not exist (pages 1 to 6)"},
        {"+07", 6, true, "page 7 does not exist (pages 1 to 6)"},
        {"2-9", 6, true, "page 9 does not exist (pages 1 to 6)"},
        {"9-x", 6, true, "page 9 does not exist (pages 1 to 6)"},  // FROM before TO
        {"18446744073709551615", 6, true, "page 18446744073709551615 does not exist (pages 1 to 6)"},
        {"18446744073709551616", 6, true, "`18446744073709551616` is not a page or a range"},
        {"x", 6, true, "`x` is not a page or a range"},
        {"1-2-3", 6, true, "`1-2-3` is not a page or a range"},
        {"x@90", 6, true, "`x@90` is not a page or a range"},
        {" x @ 90 ", 6, true, "`x @ 90` is not a page or a range"},
        {"@90", 6, true, "`@90` is not a page or a range"},
        {"++3", 6, true, "`++3` is not a page or a range"},
        {"+", 6, true, "`+` is not a page or a range"},
        {"--3", 6, true, "`--3` is not a page or a range"},
        {"1.5", 6, true, "`1.5` is not a page or a range"},
        {"1,x,9", 6, true, "`x` is not a page or a range"},
        {"\xEF\xBC\x93", 6, true, "`\xEF\xBC\x93` is not a page or a range"},  // full-width digit
        {"2@45", 6, true, "`45` is not a turn: use 90, 180 or 270"},
        {"2@", 6, true, "`` is not a turn: use 90, 180 or 270"},
        {"x@45", 6, true, "`45` is not a turn: use 90, 180 or 270"},
        {"2@90@90", 6, true, "`90@90` is not a turn: use 90, 180 or 270"},
        {"2@90", 6, false, "`2@90`: no turn here"},
        {"1, 2 @ 90", 6, false, "`2 @ 90`: no turn here"},
        {"3-", 0, true, "the PDF has no pages"},
        {"-", 0, true, "the PDF has no pages"},
        {"x-", 0, true, "the PDF has no pages"},
        {"3", 0, true, "page 3 does not exist (pages 1 to 0)"},
        {"-3", 0, true, "page 3 does not exist (pages 1 to 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_page_list("remove", c.text, c.count, c.turns);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), param_error("remove", c.message));
    }
}

// With no pages an open range is an error, but a list of blanks asks for no page and so has
// nothing to refuse.
TEST(PageList, AnEmptyListIsFineWithoutPages) {
    const auto got = parse_page_list("pages", " , ", 0, true);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->empty());
}

TEST(Turn, ReadsMultiplesOfNinety) {
    // Results are brought into 0, 90, 180 or 270: -450 plus two full circles is 270.
    // 9223372036854775800 is a multiple of 360 that just fits a signed 64-bit integer, so it gives
    // 0.
    const std::vector<std::pair<std::string, std::int64_t>> good = {
        {"90", 90},    {"-90", 270},  {"450", 90},   {"360", 0},    {"0", 0},
        {"+180", 180}, {"-0", 0},     {"-360", 0},   {"-450", 270}, {"270", 270},
        {"9223372036854775800", 0},  {"-9223372036854775800", 0},   {"00090", 90},
    };
    for (const auto& [text, want] : good) {
        SCOPED_TRACE(text);
        const auto got = parse_turn("rotate", text);
        ASSERT_TRUE(got.has_value()) << edit_error_text(got.error());
        EXPECT_EQ(*got, want);
    }
    // 9223372036854775890 is a multiple of 90 as well, but it exceeds the signed 64-bit range and
    // must be refused, not wrapped. A leading blank is refused here too, although the page list
    // accepts " 2 @ 90 ".
    const std::vector<std::string> bad = {
        "45", "", "+", "-", "+-90", "9 0", "1.5", "abc", "90deg", " 90", "9223372036854775890",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        const auto got = parse_turn("rotate", text);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), param_error("rotate", "`" + text + "` is not a turn: use 90, 180 or 270"));
    }
}

TEST(SplitRanges, OnePartPerItem) {
    using Parts = std::vector<std::vector<std::uint64_t>>;
    struct Case {
        std::string text;
        Parts want;
    };
    // Parts hold page indexes from 0, so "3-1" becomes 2, 1, 0. A blank item makes no empty part,
    // and a page may sit in two parts, as page 2 does in "-2,2".
    const std::vector<Case> cases = {
        {"1-3,4-", {{0, 1, 2}, {3, 4, 5}}},
        {"3-1", {{2, 1, 0}}},
        {"2, ,6-5", {{1}, {5, 4}}},
        {"-2,2", {{0, 1}, {1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = split_ranges(c.text, 6);
        ASSERT_TRUE(got.has_value()) << edit_error_text(got.error());
        EXPECT_EQ(*got, c.want);
    }
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"1@90", "`1@90`: no turn here"},
        {"1,9", "page 9 does not exist (pages 1 to 6)"},
        {"1-2-3,x", "`1-2-3` is not a page or a range"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        const auto got = split_ranges(text, 6);
        ASSERT_FALSE(got.has_value());
        // split_ranges takes no parameter name, so its errors must carry the fixed name "ranges".
        EXPECT_EQ(got.error(), param_error("ranges", message));
    }
}

TEST(RotateItems, ReadPagesThenTurn) {
    const auto got = parse_rotate_items(" 2:90 , 4-6:180,, 3 : -90 ", 6);
    ASSERT_TRUE(got.has_value()) << edit_error_text(got.error());
    // Pages are stored from 0 and turns already normalised: "4-6:180" is {3, 4, 5} with 180, and
    // "3 : -90" is {2} with 270. The empty item between the two commas leaves no entry.
    const std::vector<RotateItem> want = {{{1}, 90}, {{3, 4, 5}, 180}, {{2}, 270}};
    EXPECT_EQ(*got, want);

    // One bad item refuses the whole text, even after a good one, and is quoted without its outer
    // blanks. Unlike the page list, where "x@45" blames the turn, "x:45" blames the page.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"2", "`2`: write page:turn, e.g. 2:90"},
        {"2:90, 5 ", "`5`: write page:turn, e.g. 2:90"},
        {"2:45", "`45` is not a turn: use 90, 180 or 270"},
        {"2:", "`` is not a turn: use 90, 180 or 270"},
        {"2@90:90", "`2@90`: no turn here"},
        {"9:90", "page 9 does not exist (pages 1 to 6)"},
        {"x:45", "`x` is not a page or a range"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        const auto read = parse_rotate_items(text, 6);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), param_error("rotate", message));
    }
}

TEST(RotateItems, TurnsAddUpPerItemOncePerPage) {
    Pages list = pages({2, 2, 2, 1});
    // An item turns its page wherever the list holds it, so all three copies of page 2 go to 90
    // and page 1 stays as it was.
    apply_rotate_items(list, *parse_rotate_items("2:90", 6));
    EXPECT_EQ(list, concat({pages({2, 2, 2}, 90), pages({1})}));

    list = pages({2});
    // Separate items do add up, even when they are identical: 90 + 90 = 180.
    apply_rotate_items(list, *parse_rotate_items("2:90,2:90", 6));
    EXPECT_EQ(list, pages({2}, 180));

    list = pages({2});
    apply_rotate_items(list, *parse_rotate_items("2:-90", 6));
    EXPECT_EQ(list, pages({2}, 270));

    // A page named twice by one item is turned once; turns wrap at 360.
    list = concat({pages({2}, 270), pages({3})});
    // 270 + 180 = 450, which wraps to 90. Applying the turn once for each mention would give 270 +
    // 360 = 630, which wraps to 270.
    apply_rotate_items(list, {RotateItem{{1, 1}, 180}});
    EXPECT_EQ(list, concat({pages({2}, 90), pages({3})}));
}

TEST(Color, ReadsSixAndEightDigitForms) {
    // 0xf9, 0x73 and 0x16 are 249, 115 and 22; six digits leave alpha at 255, fully opaque. The
    // loop's forms show that the # may be missing or doubled, that letter case is ignored and that
    // outer white space is dropped.
    const Color orange{249, 115, 22, 255};
    for (const std::string text : {"#f97316", "f97316", "##f97316", " #F97316 ", "\t#f97316\n"}) {
        SCOPED_TRACE(text);
        const auto got = parse_color("color", text);
        ASSERT_TRUE(got.has_value()) << edit_error_text(got.error());
        EXPECT_EQ(*got, orange);
    }
    // With eight digits the last pair is alpha: 0x80 is 128.
    EXPECT_EQ(*parse_color("color", "#00000080"), (Color{0, 0, 0, 128}));
    EXPECT_EQ(*parse_color("color", "#FFffFF00"), (Color{255, 255, 255, 0}));
}

TEST(Color, RefusesOtherFormsQuotingTheTextUnchanged) {
    // The two texts ending in \xC3\xA9, one accented letter in UTF-8, guard the length check from
    // both sides: after the #, the first has six characters but seven bytes, the second six bytes
    // but five characters. Neither may pass as six hex digits.
    for (const std::string text :
         {"#fff", "#ggg000", "", " #fff ", "#f9731", "#f973166", "# f97316", "#f9731\xC3\xA9", "#f973\xC3\xA9",
          "rgb(1,2,3)", "#f97316 80"}) {
        SCOPED_TRACE(text);
        const auto got = parse_color("background", text);
        ASSERT_FALSE(got.has_value());
        // The quoted text keeps its blanks, as in " #fff ", whereas page list errors quote the
        // trimmed item.
        EXPECT_EQ(got.error(), param_error("background", "`" + text + "` is not a colour: write #rrggbb"));
    }
}

}  // namespace
}  // namespace quintavel::ops
