/*
 * Breaks short texts with break_lines and compares the lines with tables counted by eye, then asks
 * may_break_between about pairs of code points. The first test hands `characters` to break_lines
 * as its measure, so a width is a number of code points and neither a font nor a GUI context is
 * needed.
 */
#include "quintavel/ui/line_breaks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::ui {
namespace {

// Every character one unit wide, so that the widths of the cases can be counted by eye.
float characters(std::string_view text) {
    float n = 0;
    // The step is the byte length of the decoded character, and at least 1, so a length of 0
    // cannot hold the loop in place. "す。" is six bytes and counts as 2.
    for (std::size_t at = 0; at < text.size(); at += std::max<std::size_t>(platform::decode_utf8_at(text, at).second, 1))
        ++n;
    return n;
}

struct Case {
    const char* what;
    std::string text;
    float width;
    std::vector<std::string> lines;
};

TEST(LineBreaks, TableOfCases) {
    const Case cases[] = {
        {"Japanese: never before a full stop", "これはテストです。", 4, {"これはテ", "ストで", "す。"}},
        {"Chinese: brackets stay with their words", "我们的文件（重要）已保存。", 5,
         {"我们的文件", "（重要）已", "保存。"}},
        {"Japanese corner brackets", "保存先は「書類」です", 4, {"保存先は", "「書類」", "です"}},
        {"Japanese comma and long mark", "ファイル、サーバー", 4, {"ファイ", "ル、サー", "バー"}},
        {"mixed: a Latin word before CJK, a word longer than the line", "Open PDF文件 in Quintavel", 8,
         {"Open PDF", "文件 in", "Quintave", "l"}},
        {"Latin words are kept whole", "PowerPoint and PDF files", 12, {"PowerPoint", "and PDF", "files"}},
        {"Korean breaks at blanks", "사진 파일을 저장", 5, {"사진", "파일을", "저장"}},
        {"a path that fits stays whole", "my-files/2024-05-01", 40, {"my-files/2024-05-01"}},
        {"line feeds end lines", "one\ntwo three", 20, {"one", "two three"}},
        {"blanks at line ends are left out", "alpha   beta", 6, {"alpha", "beta"}},
        {"an empty text is one empty line", "", 10, {""}},
    };
    for (const Case& c : cases) {
        const auto lines = break_lines(c.text, c.width, characters);
        // Copied into strings, so that the result compares with the expected lines whatever
        // element type break_lines returns.
        std::vector<std::string> got(lines.begin(), lines.end());
        EXPECT_EQ(got, c.lines) << c.what;
        // A line may fill the width exactly: "Open PDF" is 8 wide at a width of 8.
        for (const auto& line : got) EXPECT_LE(characters(line), c.width) << c.what << ": " << line;
    }
}

TEST(LineBreaks, BreakOpportunities) {
    struct Pair {
        char32_t before, c;
        bool breaks;
    };
    // The order within a pair matters: a break is allowed after a blank but not before it, and
    // before an opening bracket but not after it.
    const Pair pairs[] = {
        {U'a', U'b', false},  {U' ', U'b', true},   {U'a', U' ', false},  {U'文', U'件', true},
        {U'F', U'文', true},   {U'文', U'F', true},   {U'す', U'。', false}, {U'「', U'書', false},
        {U'は', U'「', true},  {U'類', U'」', false}, {U'ル', U'、', false}, {U'サ', U'ー', false},
        {U'件', U'（', true},  {U'（', U'重', false}, {U'/', U'F', false},  {U'사', U'진', false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(may_break_between(p.before, p.c), p.breaks)
            << std::hex << static_cast<unsigned>(p.before) << " " << static_cast<unsigned>(p.c);
}

}  // namespace
}  // namespace quintavel::ui
