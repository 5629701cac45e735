#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quintavel/platform/utf8.hpp"

namespace {

using namespace quintavel::platform;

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
