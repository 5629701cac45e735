#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quintavel/platform/utf8.hpp"

namespace {

using namespace quintavel::platform;
using namespace std::string_view_literals;

TEST(Utf8, OneStrictnessForDecodingAndChecking) {
    struct Case {
        std::string_view bytes;
        bool valid;
        std::string_view lossy;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},             // U+1F600
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong '/'
        {"\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, 3 bytes
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // above U+10FFFF
        {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                        // cut short: one replacement
        {"\xE2\x82(", false, "\xEF\xBF\xBD("},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(decode_utf8_at(c.bytes, 0).second != 0, c.valid || c.bytes[0] == 'a') << c.bytes;
    }
    EXPECT_EQ(decode_utf8_at("\xE2\x82\xAC", 0), (std::pair<char32_t, std::size_t>{0x20AC, 3}));
}

// Every decoder of the program reads through these two functions, so each kind of sequence is
// checked here once: what decode_utf8_at sees at the start, and how far next_code_point moves.
TEST(Utf8, DecodesEachKindOfSequence) {
    constexpr char32_t BAD = 0xFFFFFFFF;  // no well-formed sequence starts here
    struct Case {
        std::string_view bytes;
        char32_t code_point;  // BAD when ill-formed
        std::size_t advance;  // how many bytes next_code_point takes
    };
    const Case cases[] = {
        {"\x00"sv, 0x00, 1},
        {"\x7F"sv, 0x7F, 1},
        {"\xC2\x80"sv, 0x80, 2},                    // the smallest two-byte form
        {"\xDF\xBF"sv, 0x7FF, 2},
        {"\xE0\xA0\x80"sv, 0x800, 3},               // the smallest three-byte form
        {"\xED\x9F\xBF"sv, 0xD7FF, 3},              // just below the surrogates
        {"\xEE\x80\x80"sv, 0xE000, 3},              // just above them
        {"\xEF\xBF\xBF"sv, 0xFFFF, 3},
        {"\xF0\x90\x80\x80"sv, 0x10000, 4},         // the smallest four-byte form
        {"\xF4\x8F\xBF\xBF"sv, 0x10FFFF, 4},        // the last code point
        {"\xC0\x80"sv, BAD, 1},                     // overlong NUL
        {"\xC1\xBF"sv, BAD, 1},                     // overlong U+007F
        {"\xE0\x9F\xBF"sv, BAD, 1},                 // overlong U+07FF
        {"\xF0\x8F\xBF\xBF"sv, BAD, 1},             // overlong U+FFFF
        {"\xED\xA0\x80"sv, BAD, 1},                 // the first surrogate
        {"\xED\xBF\xBF"sv, BAD, 1},                 // the last surrogate
        {"\xF4\x90\x80\x80"sv, BAD, 1},             // U+110000
        {"\xF5\x80\x80\x80"sv, BAD, 1},             // no lead byte at all
        {"\xFF"sv, BAD, 1},
        {"\x80"sv, BAD, 1},                         // a continuation byte alone
        {"\xC3"sv, BAD, 1},                         // cut short after the lead byte
        {"\xE2\x82"sv, BAD, 2},                     // cut short: one replacement for both bytes
        {"\xF0\x9F\x98"sv, BAD, 3},
        {"\xE2\x82" "A"sv, BAD, 2},                 // ended by a byte that is not a continuation
        {"\xC3" "A"sv, BAD, 1},
    };
    for (const Case& c : cases) {
        const auto [cp, length] = decode_utf8_at(c.bytes, 0);
        if (c.code_point == BAD) {
            EXPECT_EQ(length, 0u) << testing::PrintToString(c.bytes);
        } else {
            EXPECT_EQ(cp, c.code_point) << testing::PrintToString(c.bytes);
            EXPECT_EQ(length, c.bytes.size()) << testing::PrintToString(c.bytes);
        }
        std::size_t at = 0;
        EXPECT_EQ(next_code_point(c.bytes, at), c.code_point == BAD ? U'\uFFFD' : c.code_point)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(at, c.advance) << testing::PrintToString(c.bytes);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.code_point != BAD) << testing::PrintToString(c.bytes);
        // Encoding gives back the same bytes.
        if (c.code_point != BAD) {
            std::string encoded;
            append_utf8(encoded, c.code_point);
            EXPECT_EQ(encoded, c.bytes) << testing::PrintToString(c.bytes);
        }
    }
    // A sequence in the middle of a text, and past its end.
    EXPECT_EQ(decode_utf8_at("a\xC3\xA9", 1), (std::pair<char32_t, std::size_t>{0xE9, 2}));
    EXPECT_EQ(decode_utf8_at("a", 1).second, 0u);
}

TEST(Utf8, EncodesCountsAndCuts) {
    std::string out;
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(code_point_count(out), 4u);
    EXPECT_EQ(prefix_bytes(out, 2), 3u);
    EXPECT_EQ(prefix_bytes(out, 9), out.size());
    EXPECT_EQ(last_char_size(out, out.size()), 4u);
    std::size_t i = 0;
    std::u32string decoded;
    while (i < out.size()) decoded += next_code_point(out, i);
    EXPECT_EQ(decoded, U"A\u00E9\u20AC\U0001F600");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\xC2\xA0\t"), "a b");  // ideographic and no-break spaces
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // a zero-width space is not white space
    EXPECT_EQ(trim_start_unicode("  x  "), "x  ");
    EXPECT_EQ(trim_end_unicode("  x  "), "  x");
    EXPECT_EQ(trim_unicode(" \xFF "), "\xFF");  // trimming stops at a broken byte
    EXPECT_EQ(trim_unicode(""), "");
}

}  // namespace
