// The document model's helpers and the plain-text, Markdown and RTF readers.
#include <gtest/gtest.h>

#include "quintavel/document/document.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/testing.hpp"

using namespace quintavel::document;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// Braces fill a Run in the order text, bold, italic, so a new or reordered flag in Run changes
// what these helpers build and what the expectations below mean.
Run b(std::string t) { return Run{std::move(t), true, false}; }
Run i(std::string t) { return Run{std::move(t), false, true}; }
Run bi(std::string t) { return Run{std::move(t), true, true}; }
Run p(std::string t) { return plain_run(std::move(t)); }

// Only the last extension goes, so report.final.docx keeps report.final. A path ending in a slash
// has no file name and gives an empty title. The byte E9 alone is not valid UTF-8 and becomes
// U+FFFD here, whereas the same byte in a document's text is read as Windows-1252.
TEST(DocumentModel, TitleIsTheStemLossily) {
    EXPECT_EQ(document_title("/x/report.final.docx"), "report.final");
    EXPECT_EQ(document_title("notes.md"), "notes");
    EXPECT_EQ(document_title("/x/"), "");
    EXPECT_EQ(document_title(""), "");
    EXPECT_EQ(document_title(std::string("caf\xE9.md")), "caf\xEF\xBF\xBD");
}

TEST(DocumentModel, DecodingAndLines) {
    EXPECT_EQ(decode_document_text("\xEF\xBB\xBFok"), "ok");
    using Lines = std::vector<std::string_view>;
    // A line end closes a line and does not open another, so the text after the last one adds no
    // entry: "a\n\n" is two lines, "a" and an empty one, and empty input has none. The expected
    // views point into string literals, which outlive the comparison.
    EXPECT_EQ(split_document_lines("a\r\n\r\nb\r\n"), (Lines{"a", "", "b"}));
    EXPECT_EQ(split_document_lines("a\n\n"), (Lines{"a", ""}));
    EXPECT_EQ(split_document_lines(""), Lines{});
    // A carriage return counts as part of a line end only before a line feed; alone it stays in
    // the text.
    EXPECT_EQ(split_document_lines("x\ry"), Lines{"x\ry"});
}

TEST(DocumentModel, TextThatIsNotUtf8IsWindows1252) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
        bool windows1252;
    };
    // The whole text is judged at once: one byte that breaks UTF-8 makes it Windows-1252, where 80
    // is U+20AC and E9 is U+00E9. Literals such as "a\xFF" "b" are split because a hex escape
    // would otherwise take the b as another digit.
    const Case cases[] = {
        {"a\xFF" "b", "a\xC3\xBF" "b", true},
        {"caf\xE9 \x80 \x93q\x94 \x85", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA6", true},
        // The bytes the code page leaves undefined keep their numbers.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", true},
        {"caf\xC3\xA9", "caf\xC3\xA9", false},
        // A byte-order mark says UTF-8: what is not is replaced.
        {"\xEF\xBB\xBF" "caf\xE9", "caf\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        // Decoding and the yes-or-no question are checked on the same bytes, since both must reach
        // the same verdict on the encoding.
        EXPECT_EQ(decode_document_text(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(document_text_is_windows1252(c.bytes), c.windows1252) << c.bytes;
    }
}

TEST(DocumentModel, ListCounterRestartsAfterOtherBlocksAndAtAnotherKindOfList) {
    // The counter remembers the previous block, so it has to see the blocks in document order,
    // those outside lists included. Feeding it only the list items would let two separate lists
    // run on as one.
    ListCounter counter;
    const Block item = Block::list_item(true, {});
    const Block bullet = Block::list_item(false, {});
    EXPECT_EQ(counter.next(bullet), 1u);
    EXPECT_EQ(counter.next(bullet), 2u);
    EXPECT_EQ(counter.next(item), 1u);  // a numbered list right after a bullet list
    EXPECT_EQ(counter.next(item), 2u);
    EXPECT_EQ(counter.next(bullet), 1u);
    // A block that is not a list item gets 0 and ends the run, so the numbered item after it
    // starts at 1 again.
    EXPECT_EQ(counter.next(Block::paragraph({})), 0u);
    EXPECT_EQ(counter.next(item), 1u);
}

TEST(PlainTextReader, EachLineAParagraphTrailingEmptyOnesDropped) {
    // The input splits into "", " a ", "", "b" and "". Only the last is dropped, which leaves four
    // paragraphs: empty lines at the start and in the middle stay, and so do the blanks around a.
    const Document d = read_plain_text("\r\n a \r\n\r\nb\r\n\r\n");
    ASSERT_EQ(d.blocks.size(), 4u);
    EXPECT_TRUE(d.blocks[0].runs.empty());
    EXPECT_EQ(d.blocks[1].runs, Runs{p(" a ")});
    EXPECT_TRUE(d.blocks[2].runs.empty());
    EXPECT_EQ(d.blocks[3].runs, Runs{p("b")});
}

TEST(MarkdownInline, Tokens) {
    struct Case {
        std::string_view text;
        Runs runs;
    };
    // Markers switch a style on or off and need not match: "__" closes "**", and a style left open
    // lasts to the end of the text. An underscore works inside a word too, so snake_case_name
    // gives three runs. Backticks are dropped without a style. A backslash goes only when it
    // escapes a mark, so C:\dir and a backslash at the end keep theirs.
    const Case cases[] = {
        {"**bold** plain *it*", {b("bold"), p(" plain "), i("it")}},
        {"***both***", {bi("both")}},
        {"\\*not\\* C:\\dir", {p("*not* C:\\dir")}},
        {"a\\", {p("a\\")}},
        {"`code` *x", {p("code "), i("x")}},
        {"snake_case_name", {p("snake"), i("case"), p("name")}},
        {"**open__", {b("open")}},
        {"__a**", {b("a")}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenize_markdown_inline(c.text), c.runs) << c.text;
}

TEST(MarkdownReader, Blocks) {
    const Document d = read_markdown(
        "# Title\n"
        "#### deep\n"
        "####### seven\n"
        "#nospace\n"
        "\n"
        "one\n"
        "  two  \n"
        "- bullet\n"
        "10. ten\n"
        "a. letter\n"
        "\n"
        "| h1 | h2 |\n"
        "|:---|---:|\n"
        "| **c1** | c2 |\n"
        "after table\n");
    // Fifteen lines make nine blocks: blank lines and the |:---|---:| row leave none of their own,
    // the other two table rows share one block, and two pairs of text lines are joined.
    ASSERT_EQ(d.blocks.size(), 9u);
    EXPECT_EQ(d.blocks[0], Block::heading(1, {p("Title")}));
    // Heading levels stop at 3, so four number signs give level 3.
    EXPECT_EQ(d.blocks[1], Block::heading(3, {p("deep")}));
    // Seven number signs, or one with no blank after it, are ordinary text. As no blank line parts
    // these two lines, they join into one paragraph with a single blank between them.
    EXPECT_EQ(d.blocks[2], Block::paragraph({p("####### seven #nospace")}));
    EXPECT_EQ(d.blocks[3], Block::paragraph({p("one two")}));
    EXPECT_EQ(d.blocks[4], Block::list_item(false, {p("bullet")}));
    EXPECT_EQ(d.blocks[5], Block::list_item(true, {p("ten")}));
    // Only digits number a list item here. The letter line is a paragraph of its own and does not
    // continue the item above it.
    EXPECT_EQ(d.blocks[6], Block::paragraph({p("a. letter")}));
    // The alignment row is left out of the model, and cell text goes through the same inline
    // markup as a paragraph, hence the bold c1.
    EXPECT_EQ(d.blocks[7], Block::table({{{p("h1")}, {p("h2")}}, {{b("c1")}, {p("c2")}}}));
    EXPECT_EQ(d.blocks[8], Block::paragraph({p("after table")}));
}

TEST(MarkdownReader, TableAtTheEndAndEmptyCells) {
    const Document d = read_markdown("text\n| a || b |");
    // A row starting with a bar ends the open paragraph without a blank line. It is a table even
    // with no separator row and no line feed at the end of the input.
    ASSERT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.blocks[0], Block::paragraph({p("text")}));
    // Two bars side by side enclose a cell without runs. It is kept so that b stays in the third
    // column.
    EXPECT_EQ(d.blocks[1], Block::table({{{p("a")}, {}, {p("b")}}}));
}

TEST(RtfReader, TextEmphasisAndEscapes) {
    struct Case {
        std::string_view rtf;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"{\\rtf1{\\b bold}\\par plain}", {Block::paragraph({b("bold")}), Block::paragraph({p("plain")})}},
        {"{\\rtf1{\\*\\generator Writer 1.0;}x}", {Block::paragraph({p("x")})}},
        {"{\\rtf1\\u8364?\\'e9\\'80\\~\\{\\}\\\\}", {Block::paragraph({p("\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC\xC2\xA0{}\\")})}},
        {"{\\rtf1\\u-3?}", {Block::paragraph({p("\xEF\xBF\xBD")})}},
        {"{\\rtf1\\uc2\\u8364xyz}", {Block::paragraph({p("\xE2\x82\xACz")})}},
        // The fallback of \u written as a hex byte is skipped like a plain character.
        {"{\\rtf1 caf\\u233\\'e9 ok}", {Block::paragraph({p("caf\xC3\xA9 ok")})}},
        {"{\\rtf1 a\\line b\\tab c\\i0 d}", {Block::paragraph({p("a\nb\tcd")})}},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\info{\\title T}}{\\i x}\\b0 y}",
         {Block::paragraph({i("x"), p("y")})}},
        {"{\\rtf1\\b a\\plain b}", {Block::paragraph({b("a"), p("b")})}},
        {"{\\rtf1 \\par\\par x\\par\\par}", {Block::paragraph({p("x")})}},
        // Surrogate halves: a pair makes one character, a lone half U+FFFD.
        {"{\\rtf1 \\u-10179?\\u-8704?\\u-8704?.}", {Block::paragraph({p("\xF0\x9F\x98\x80\xEF\xBF\xBD.")})}},
        // A raw byte that is not UTF-8 is a Windows-1252 character.
        {"{\\rtf1 caf\xE9\x80}", {Block::paragraph({p("caf\xC3\xA9\xE2\x82\xAC")})}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_rtf(c.rtf).blocks, c.blocks) << c.rtf;
}

TEST(RtfReader, SurrogateHalvesAcrossControlWords) {
    const std::string_view emoji = "\xF0\x9F\x98\x80";
    const std::string_view lone = "\xEF\xBF\xBD";
    struct Case {
        std::string_view rtf;
        std::vector<Block> blocks;
    };
    // Wraps the text in the single plain paragraph that most of the cases expect.
    const auto one = [](std::string text) { return std::vector<Block>{Block::paragraph({p(std::move(text))})}; };
    const std::string e(emoji);
    const std::string l(lone);
    const Case cases[] = {
        // LibreOffice writes \uc between the halves, with or without a negative number.
        {"{\\rtf1 a \\uc0 \\u55357\\uc1 \\u56832\\'3f b}", one("a " + e + " b")},
        {"{\\rtf1 a \\uc1 \\u-10179 ?\\uc1 \\u-8704 ? b}", one("a " + e + " b")},
        {"{\\rtf1 a \\u-10179?{\\b0\\i0\\u-8704?}b}", one("a " + e + "b")},
        // A first half that no second half follows.
        {"{\\rtf1 a\\u-10179?b}", one("a" + l + "b")},
        {"{\\rtf1 a\\u-10179?}", one("a" + l)},
        {"{\\rtf1 a\\u-10179?\\u-10179?\\u-8704?}", one("a" + l + e)},
        {"{\\rtf1 a\\u-10179?\\u233?}", one("a" + l + "\xC3\xA9")},
        {"{\\rtf1 a\\u-10179?\\par b}", {Block::paragraph({p("a" + l)}), Block::paragraph({p("b")})}},
        {"{\\rtf1 \\u-8704?b}", one(l + "b")},
    };
    for (const Case& c : cases) EXPECT_EQ(read_rtf(c.rtf).blocks, c.blocks) << c.rtf;
}

TEST(RtfReader, Tables) {
    // Our own writer's shape: \pard\intbl before each cell, \pard\par after the table.
    const Document own = read_rtf(
        "{\\rtf1\\trowd\\cellx100\\cellx200\n\\pard\\intbl {a}\\cell \\pard\\intbl {b\\par c}\\cell \\row\n"
        "\\trowd\\cellx100\n\\pard\\intbl {d}\\cell \\row\n\\pard\\par\nafter\\par}");
    ASSERT_EQ(own.blocks.size(), 3u);
    // A \par inside a cell becomes a line feed in the cell's text instead of a new block, and rows
    // may differ in length: two cells, then one.
    EXPECT_EQ(own.blocks[0], Block::table({{{p("a")}, {p("b\nc")}}, {{p("d")}}}));
    // The \pard\par after the table yields this empty paragraph; being between two blocks, it is
    // kept.
    EXPECT_EQ(own.blocks[1], Block::paragraph({}));
    EXPECT_EQ(own.blocks[2], Block::paragraph({p("after")}));

    // A \pard with neither \intbl nor \trowd close by ends the table before the next paragraph.
    const Document closed = read_rtf("{\\rtf1 before\\par\\trowd\\cellx1 x\\cell\\row\\pard\\sa120\\fs24 next\\par}");
    // (\trowd ends the paragraph before it: an empty one here, as after any \par.)
    ASSERT_EQ(closed.blocks.size(), 4u);
    EXPECT_EQ(closed.blocks[1], Block::paragraph({}));
    EXPECT_EQ(closed.blocks[2], Block::table({{{p("x")}}}));
    EXPECT_EQ(closed.blocks[3], Block::paragraph({p("next")}));

    // LibreOffice puts \intbl far after \pard, even before the first cell.
    const std::string props = "\\plain \\s45\\loch\\li43\\ri43\\lin43\\rin43\\fi0\\noline";
    const Document office = read_rtf(
        "{\\rtf1\\trowd\\trql\\cellx4680\\cellx9360\\pard" + props + "\\intbl\\ql\\ltrpar{\\loch\na1}\\cell\\pard" +
        props + "\\intbl{\\loch\nb1}\\cell\\row\\pard\\trowd\\cellx4680\\cellx9360\\pard" + props +
        "\\intbl{\\loch\na2}\\cell\\pard" + props + "\\intbl{\\loch\nb2}\\cell\\row\\pard\\pard" + props +
        "\\ltrpar{\\loch\nafter}\n\\par }");
    // Two blocks show that neither the \pard between the rows nor the properties ahead of \intbl
    // split the table. No \par stands between the last \row and the text, so no empty paragraph
    // comes between them.
    ASSERT_EQ(office.blocks.size(), 2u);
    EXPECT_EQ(office.blocks[0], Block::table({{{p("a1")}, {p("b1")}}, {{p("a2")}, {p("b2")}}}));
    EXPECT_EQ(office.blocks[1], Block::paragraph({p("after")}));

    // Row properties repeated before \row (as Word writes them) open no empty rows.
    const Document word = read_rtf(
        "{\\rtf1\\trowd\\cellx1\\pard\\intbl x\\cell{\\trowd\\cellx1\\row}\\trowd\\cellx1\\pard\\intbl y\\cell"
        "{\\trowd\\cellx1\\row}\\pard\\par z\\par}");
    // The table, the empty paragraph from \pard\par, and z.
    ASSERT_EQ(word.blocks.size(), 3u);
    EXPECT_EQ(word.blocks[0], Block::table({{{p("x")}}, {{p("y")}}}));
}

TEST(ReadDocument, ChoosesByExtensionAndReportsErrors) {
    TempDir dir;
    write_file(dir / "a.TXT", "x\n");
    // The reader is picked by the extension passed in, which is in lower case, and not by the
    // file's own name, a.TXT.
    auto text = read_document(dir / "a.TXT", "txt");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->blocks, (std::vector<Block>{Block::paragraph({p("x")})}));
    // The file exists and is readable, so the refusal comes from the extension alone. The message
    // quotes it after a dot, which leaves a bare dot when it is empty.
    EXPECT_EQ(read_document(dir / "a.TXT", "markdown").error(), "cannot read .markdown documents");
    EXPECT_EQ(read_document(dir / "a.TXT", "").error(), "cannot read . documents");
    // With a known extension the error is the system's own text, without the path.
    EXPECT_EQ(read_document(dir / "missing.md", "md").error(), "No such file or directory");
    EXPECT_EQ(read_document(dir.path(), "md").error(), "Is a directory");
}

TEST(ReadDocument, WarnsAboutTextThatIsNotUtf8) {
    TempDir dir;
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::string_view text;
        bool warned;
    };
    const Case cases[] = {
        {"latin.txt", "caf\xE9 \x80\n", "caf\xC3\xA9 \xE2\x82\xAC", true},
        {"latin.md", "\x93" "caf\xE9\x94\n", "\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D", true},
        {"utf8.txt", "caf\xC3\xA9\n", "caf\xC3\xA9", false},
        {"marked.txt", "\xEF\xBB\xBF" "caf\xC3\xA9\n", "caf\xC3\xA9", false},
        // Raw bytes are a legal part of RTF.
        {"raw.rtf", "{\\rtf1 caf\xE9}", "caf\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = dir / c.name;
        write_file(path, c.bytes);
        // A new list for each file, so that the comparison below counts this file's warnings
        // alone.
        std::vector<std::string> warnings;
        // substr(1) takes off the leading dot, turning ".txt" into the "txt" that read_document
        // expects.
        auto read = read_document(path, path.extension().native().substr(1), &warnings);
        ASSERT_TRUE(read.has_value()) << c.name;
        ASSERT_EQ(read->blocks.size(), 1u) << c.name;
        EXPECT_EQ(runs_plain_text(read->blocks[0].runs), c.text) << c.name;
        // Comparing whole lists also catches a warning given twice, or a different one.
        EXPECT_EQ(warnings, c.warned ? std::vector<std::string>{std::string(quintavel::platform::NOT_UTF8_WARNING)} : std::vector<std::string>{})
            << c.name;
    }
}

}  // namespace
