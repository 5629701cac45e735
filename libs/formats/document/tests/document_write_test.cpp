// The RTF, plain-text, HTML and Markdown writers.
#include <gtest/gtest.h>

#include "quintavel/document/document.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::document;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// Braces fill a Run in the order text, bold, italic; the expected markup below depends on that
// order.
Run b(std::string t) { return Run{std::move(t), true, false}; }
Run i(std::string t) { return Run{std::move(t), false, true}; }
Run bi(std::string t) { return Run{std::move(t), true, true}; }
Run p(std::string t) { return plain_run(std::move(t)); }

// The four writer tests share this document, so a change here alters each of their long
// expectations. It holds characters that one format or another must escape, line feeds in a
// paragraph and in a cell, numbered items parted by a paragraph, rows of two and three cells, and
// a character beyond 16 bits.
const Document SAMPLE = {{
    Block::heading(2, {p("Head")}),
    Block::paragraph({p("a <&> {x}\\ "), b("bold"), i("it"), bi("both")}),
    Block::list_item(false, {p("dot")}),
    Block::list_item(true, {p("two")}),
    Block::paragraph({p("x\ny\tz_*")}),
    Block::list_item(true, {p("one")}),
    Block::table({{{p("c|1")}, {p("c\n2")}}, {{p("d1")}, {p("d2")}, {b("d3")}}}),
    Block::paragraph({p("\xE2\x82\xAC\xF0\x9F\x98\x80")}),
}};

TEST(TextWriters, Rtf) {
    // An empty document still gets the complete header and the closing brace, so the result is
    // valid RTF.
    EXPECT_EQ(write_rtf({}), "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\uc1\\f0\\fs22\n}");
    EXPECT_EQ(write_rtf(SAMPLE),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\uc1\\f0\\fs22\n"
              "\\pard\\sb240\\sa120{\\b\\fs30 {Head}}\\par\n"
              "\\pard\\sa120 {a <&> \\{x\\}\\\\ }{\\b bold}{\\i it}{\\b \\i both}\\par\n"
              "\\pard\\li360\\fi-240\\sa60 \\u8226?\\tab {dot}\\par\n"
              "\\pard\\li360\\fi-240\\sa60 \\u8226?\\tab {two}\\par\n"
              "\\pard\\sa120 {x\\line y\\tab z_*}\\par\n"
              "\\pard\\li360\\fi-240\\sa60 \\u8226?\\tab {one}\\par\n"
              "\\trowd\\trgaph80\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx3000"
              "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx6000\n"
              "\\pard\\intbl {c|1}\\cell \\pard\\intbl {c\\line 2}\\cell \\row\n"
              "\\trowd\\trgaph80\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx3000"
              "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx6000"
              "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx9000\n"
              "\\pard\\intbl {d1}\\cell \\pard\\intbl {d2}\\cell \\pard\\intbl {\\b d3}\\cell \\row\n"
              "\\pard\\par\n"
              "\\pard\\sa120 {\\u8364?\\u-10179?\\u-8704?}\\par\n"
              "}");
    // What the reader makes of it: the text comes back, lists as bullet paragraphs.
    const Document back = read_rtf(write_rtf(SAMPLE));
    ASSERT_GE(back.blocks.size(), 9u);
    EXPECT_EQ(back.blocks[1].runs, SAMPLE.blocks[1].runs);
    // The bullet and the tab come back as ordinary text, so the list kind does not survive the
    // trip.
    EXPECT_EQ(back.blocks[2].runs, (Runs{p("\xE2\x80\xA2\tdot")}));
    // The table moves from place 6 to 7 because \trowd ends the paragraph opened after the last
    // \par, which leaves an empty one before it.
    EXPECT_EQ(back.blocks[7], SAMPLE.blocks[6]);
    EXPECT_EQ(back.blocks.back(), SAMPLE.blocks.back());
}

TEST(TextWriters, PlainText) {
    EXPECT_EQ(write_plain_text({}), "");
    // Blocks end in CR LF, while a line feed inside a paragraph stays a bare one. In a cell it
    // becomes a blank, because a row must stay on one line with tabs between its cells.
    EXPECT_EQ(write_plain_text(SAMPLE),
              "Head\r\na <&> {x}\\ bolditboth\r\n\xE2\x80\xA2 dot\r\n\xE2\x80\xA2 two\r\nx\ny\tz_*\r\n\xE2\x80\xA2 one\r\n"
              "c|1\tc 2\r\nd1\td2\td3\r\n\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
}

TEST(TextWriters, Html) {
    const std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>a&amp;b</title>\n<style>" +
        std::string(CONTENT_CSS) + "</style>\n</head>\n<body>\n";
    // The expected head is built from CONTENT_CSS itself, so it would follow a changed stylesheet
    // unnoticed; the fixed length makes such a change show up when the size differs.
    EXPECT_EQ(CONTENT_CSS.size(), 192u);
    EXPECT_EQ(write_html({}, "a&b"), head + "</body>\n</html>\n");
    // Neighbouring items share a list only when they are of one kind: the bullet list closes
    // before the numbered one opens. The title and the text are both escaped, and a line feed
    // becomes <br/> in paragraphs and cells alike.
    EXPECT_EQ(write_html(SAMPLE, "a&b"),
              head +
                  "<h2>Head</h2>\n"
                  "<p>a &lt;&amp;&gt; {x}\\ <strong>bold</strong><em>it</em><strong><em>both</em></strong></p>\n"
                  "<ul>\n<li>dot</li>\n</ul>\n<ol>\n<li>two</li>\n</ol>\n"
                  "<p>x<br/>y\tz_*</p>\n"
                  "<ol>\n<li>one</li>\n</ol>\n"
                  "<table>\n<tr><td>c|1</td><td>c<br/>2</td></tr>\n<tr><td>d1</td><td>d2</td><td><strong>d3</strong>"
                  "</td></tr>\n</table>\n"
                  "<p>\xE2\x82\xAC\xF0\x9F\x98\x80</p>\n</body>\n</html>\n");
}

TEST(TextWriters, Markdown) {
    EXPECT_EQ(write_markdown({}), "");
    // Each run closes its own markers before the next opens, hence the four stars between it and
    // both. The first row serves as the header, and the separator follows its two columns even
    // though the next row has three. A line feed is written as two blanks and a line end in a
    // paragraph, but as one blank in a cell.
    EXPECT_EQ(write_markdown(SAMPLE),
              "## Head\n\n"
              "a \\<&\\> {x}\\\\ **bold***it****both***\n\n"
              "- dot\n\n1. two\n\n"
              "x  \ny\tz\\_\\*\n\n"
              "1. one\n\n"
              "| c\\|1 | c 2 |\n| --- | --- |\n| d1 | d2 | **d3** |\n\n"
              "\xE2\x82\xAC\xF0\x9F\x98\x80\n\n");
    struct Case {
        Runs runs;
        std::string_view markdown;
    };
    // Blanks at the edges move outside the markers, since emphasis does not open before a blank or
    // close after one. The no-break space (C2 A0) and the tab count as blanks. A run with nothing
    // else in it gets no markers.
    const Case cases[] = {
        {{b(" ")}, " "},
        {{b(" word ")}, " **word** "},
        {{i("\xC2\xA0x\t")}, "\xC2\xA0*x*\t"},
        {{b("")}, ""},
        {{p("a"), bi("b")}, "a***b***"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_markdown_runs(c.runs), c.markdown);
    // Markdown read back gives the same model where the dialect can say it.
    const Document simple = {{Block::heading(1, {p("T")}), Block::paragraph({p("a "), b("b"), p(" "), i("c")}),
                              Block::list_item(false, {p("x")}), Block::list_item(true, {p("y")}),
                              Block::table({{{p("h")}, {p("k")}}, {{p("1")}, {p("2")}}})}};
    // The sample is kept to what Markdown can express here: equal row lengths, heading level 1 and
    // no line feeds inside text.
    EXPECT_EQ(read_markdown(write_markdown(simple)), simple);
}

// Text that reads as Markdown markup is written escaped, and reads back as the same text.
TEST(TextWriters, MarkdownEscapesTextThatWouldBeMarkup) {
    struct Case {
        std::string_view text;
        std::string_view markdown;
    };
    // Some marks are escaped only where they could act. "1." at a line start followed by a blank
    // becomes "1\.", but 1.5 stays. An ampersand is escaped before a letter or #, not before a
    // blank. For "---" a backslash before the first dash is enough, and each line of a run is
    // checked as a line start of its own.
    const Case cases[] = {
        {"<img src=x onerror=alert(1)>", "\\<img src=x onerror=alert(1)\\>"},
        {"# not a heading", "\\# not a heading"},
        {"1. not a list", "1\\. not a list"},
        {"12) nor this", "12\\) nor this"},
        {"(a) nor this", "\\(a) nor this"},
        {"iv. nor this", "iv\\. nor this"},
        {"- nor", "\\- nor"},
        {"+ nor", "\\+ nor"},
        {"  > no quote", "  \\> no quote"},
        {"| a | b |", "\\| a \\| b \\|"},
        {"[link](x) ![i](y) `code` ~s~ ^s^ $m$", "\\[link\\](x) !\\[i\\](y) \\`code\\` \\~s\\~ \\^s\\^ \\$m\\$"},
        {"&amp; &#38; & a&b", "\\&amp; \\&\\#38; & a\\&b"},
        {"a\\b *c* _d_", "a\\\\b \\*c\\* \\_d\\_"},
        {"line\n---\n1. x", "line  \n\\---  \n1\\. x"},
        {"% title", "\\% title"},
        {"1.5 and 3.x stay", "1.5 and 3.x stay"},
    };
    for (const Case& c : cases) {
        // The runs are written alone first, so that the expected text has no blank line from the
        // block around it.
        EXPECT_EQ(write_markdown_runs(Runs{p(std::string(c.text))}), c.markdown) << c.text;
        const Document one = {{Block::paragraph({p(std::string(c.text))})}};
        const std::string markdown = write_markdown(one);
        // (The reader trims lines and joins them with blanks.)
        if (c.text.find('\n') == std::string_view::npos && !c.text.starts_with(' ')) {
            const Document back = read_markdown(markdown);
            EXPECT_EQ(back, one) << markdown;
        }
    }
    // A block mark inside a list item and a bar in a table cell come back as text.
    const Document lists = {{Block::list_item(false, {p("- x")}), Block::list_item(true, {p("1. y")}),
                             Block::table({{{p("a|b")}, {p("c\\|d")}}, {{p("|")}, {p("e")}}})}};
    const std::string markdown = write_markdown(lists);
    // A backslash and a bar in a cell are escaped separately, so the text c\|d is written with
    // three backslashes before its bar.
    EXPECT_EQ(markdown, "- \\- x\n\n1. 1\\. y\n\n| a\\|b | c\\\\\\|d |\n| --- | --- |\n| \\| | e |\n\n");
    EXPECT_EQ(read_markdown(markdown), lists);
    // An escaped bar does not end the cell, so the row has two cells, not three. The separator row
    // is dropped, leaving a table of one row.
    EXPECT_EQ(read_markdown("| x \\| y | z |\n| --- | --- |\n"),
              (Document{{Block::table({{{p("x | y")}, {p("z")}}})}}));
}

}  // namespace
