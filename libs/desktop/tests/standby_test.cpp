/*
 * Runs a table of input lines through parse_standby_line and compares each result with the
 * expected command, or with no command for rejected input. The accepted rows hold two signed
 * 32-bit integers and an optional third number from 0 to 2, separated by blanks, and only the
 * first line counts.
 */
#include "quintavel/desktop/standby.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quintavel::desktop {
namespace {

TEST(StandbyLine, Table) {
    using std::nullopt;
    struct Case {
        std::string line;
        std::optional<StandbyCommand> command;
    };
    // The numeric limits are tested on both sides: 2147483647 passes and 2147483648 fails.
    // 18446744073709551617 is 2^64 + 1, which would wrap to a valid 1 in unsigned 64-bit
    // arithmetic. Adjacent literals are split where a digit follows a hex escape, since the escape
    // would otherwise absorb it. The row with a zero byte passes its length, or the string would
    // end there.
    const Case cases[] = {
        {"812 440\n", StandbyCommand{812, 440, nullopt}},
        {"10 20\n", StandbyCommand{10, 20, nullopt}},
        {" -20\t15 2\n", StandbyCommand{-20, 15, 2U}},
        {"-5 7 2\n", StandbyCommand{-5, 7, 2U}},
        {"1 2 +1\n", StandbyCommand{1, 2, 1U}},
        {"1 2 0\n", StandbyCommand{1, 2, 0U}},
        {"+5 +6\n", StandbyCommand{5, 6, nullopt}},
        {"\t 3   \t 4 \t  \n", StandbyCommand{3, 4, nullopt}},
        {"3 4   \r\n", StandbyCommand{3, 4, nullopt}},
        {"3\xC2\xA0" "4\xE2\x80\x83" "1\n", StandbyCommand{3, 4, 1U}},  // no-break and em spaces
        {"007 -0\n", StandbyCommand{7, 0, nullopt}},
        {"2147483647 -2147483648\n", StandbyCommand{2147483647, -2147483648, nullopt}},
        {"10 20", StandbyCommand{10, 20, nullopt}},  // input ended without a line feed
        {"10 20\nnonsense\n", StandbyCommand{10, 20, nullopt}},  // the second line is never looked at
        {"1 2 3\n", nullopt},
        {"1 2 -0\n", nullopt},
        {"1 2 1 1\n", nullopt},
        {"1 2 x\n", nullopt},
        {"1\n", nullopt},
        {"\n", nullopt},
        {"", nullopt},
        {"  \t\n", nullopt},
        {"a b\n", nullopt},
        {"1.5 2\n", nullopt},
        {"0x10 2\n", nullopt},
        {"1e3 2\n", nullopt},
        {"+ 2\n", nullopt},
        {"- 2\n", nullopt},
        {"--1 2\n", nullopt},
        {"1 2 ++1\n", nullopt},
        {"2147483648 0\n", nullopt},
        {"0 -2147483649\n", nullopt},
        {"99999999999999999999999 0\n", nullopt},
        {"1 2 18446744073709551617\n", nullopt},
        {"\xEF\xBC\x91 2\n", nullopt},  // a full-width digit one
        {"1 2\xFF\n", nullopt},         // ill-formed UTF-8
        {std::string("1\0 2\n", 5), nullopt},
        {"\n1 2\n", nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_standby_line(c.line), c.command) << '"' << c.line << '"';
    }
}

}  // namespace
}  // namespace quintavel::desktop
