// The document model's helpers and the plain-text, Markdown and RTF readers.
#include <gtest/gtest.h>

#include "quintavel/core/document.hpp"
#include "quintavel/testing.hpp"

using namespace quintavel::core;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// Short builders for expected runs: the first flag is bold, the second italic.
Run b(std::string t) { return Run{std::move(t), true, false}; }
Run i(std::string t) { return Run{std::move(t), false, true}; }
Run bi(std::string t) { return Run{std::move(t), true, true}; }
Run p(std::string t) { return plain_run(std::move(t)); }

TEST(DocumentModel, TitleIsTheStemLossily) {
    // Only the last extension goes; a path that ends in a slash has no stem at all.
    EXPECT_EQ(document_title("/x/report.final.docx"), "report.final");
    EXPECT_EQ(document_title("notes.md"), "notes");
    EXPECT_EQ(document_title("/x/"), "");
    EXPECT_EQ(document_title(""), "");
    // A lone E9 is not valid UTF-8, so it comes back as the replacement character U+FFFD (EF BF
    // BD).
    EXPECT_EQ(document_title(std::string("caf\xE9.md")), "caf\xEF\xBF\xBD");
}

TEST(DocumentModel, DecodingAndLines) {
    // The three leading bytes are a byte order mark, which is not part of the text.
    EXPECT_EQ(decode_document_text("\xEF\xBB\xBFok"), "ok");
    // The literals are split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(decode_document_text("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    using Lines = std::vector<std::string_view>;
    // A line end closes a line and opens no new one, so the last CRLF adds nothing, while the
    // second LF below does close an empty line. A carriage return on its own is ordinary text.
    EXPECT_EQ(split_document_lines("a\r\n\r\nb\r\n"), (Lines{"a", "", "b"}));
    EXPECT_EQ(split_document_lines("a\n\n"), (Lines{"a", ""}));
    EXPECT_EQ(split_document_lines(""), Lines{});
    EXPECT_EQ(split_document_lines("x\ry"), Lines{"x\ry"});
}

TEST(DocumentModel, ListCounterRestartsAfterOtherBlocksAndAtAnotherKindOfList) {
    ListCounter counter;
    // `true` makes a numbered item, `false` a bullet. Bullets are counted as well, so a change of
    // kind shows up as a restart at 1.
    const Block item = Block::list_item(true, {});
    const Block bullet = Block::list_item(false, {});
    EXPECT_EQ(counter.next(bullet), 1u);
    EXPECT_EQ(counter.next(bullet), 2u);
    EXPECT_EQ(counter.next(item), 1u);  // a numbered list right after a bullet list
    EXPECT_EQ(counter.next(item), 2u);
    EXPECT_EQ(counter.next(bullet), 1u);
    // A block that is no list item answers 0 and ends the list, so the numbered item after it
    // starts at 1 again.
    EXPECT_EQ(counter.next(Block::paragraph({})), 0u);
    EXPECT_EQ(counter.next(item), 1u);
}

TEST(PlainTextReader, EachLineAParagraphTrailingEmptyOnesDropped) {
    // Five lines: empty, " a ", empty, "b", empty. Only the last is dropped; empty lines before
    // the final text remain as paragraphs, and spaces around the text are kept.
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
    // Markers act as switches: `**` and `__` are interchangeable, an underscore within a word
    // counts too, and an unclosed marker styles the rest of the text. A backslash is dropped
    // before `*` but kept before a letter or at the end. Backticks vanish without any style.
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
    ASSERT_EQ(d.blocks.size(), 9u);
    EXPECT_EQ(d.blocks[0], Block::heading(1, {p("Title")}));
    // Four hashes still make a heading, but the level stops at 3.
    EXPECT_EQ(d.blocks[1], Block::heading(3, {p("deep")}));
    // Seven hashes, or none followed by a space, make no heading. Both lines are ordinary text and
    // join into one paragraph with a space between them.
    EXPECT_EQ(d.blocks[2], Block::paragraph({p("####### seven #nospace")}));
    EXPECT_EQ(d.blocks[3], Block::paragraph({p("one two")}));
    EXPECT_EQ(d.blocks[4], Block::list_item(false, {p("bullet")}));
    EXPECT_EQ(d.blocks[5], Block::list_item(true, {p("ten")}));
    // Only digits number a list, so a letter with a period starts a paragraph, here after the list
    // item above it.
    EXPECT_EQ(d.blocks[6], Block::paragraph({p("a. letter")}));
    // The line of dashes and colons leaves no row behind, and cells go through the inline markers
    // like other text.
    EXPECT_EQ(d.blocks[7], Block::table({{{p("h1")}, {p("h2")}}, {{b("c1")}, {p("c2")}}}));
    EXPECT_EQ(d.blocks[8], Block::paragraph({p("after table")}));
}

TEST(MarkdownReader, TableAtTheEndAndEmptyCells) {
    const Document d = read_markdown("text\n| a || b |");
    // A line of cells ends the paragraph before it without a blank line between, and needs no line
    // of dashes after it.
    ASSERT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.blocks[0], Block::paragraph({p("text")}));
    // The empty cell stays as a cell without runs, so the cells after it keep their columns.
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
        // Surrogate halves: a pair makes one character, a lone half nothing.
        {"{\\rtf1 \\u-10179?\\u-8704?\\u-8704?.}", {Block::paragraph({p("\xF0\x9F\x98\x80.")})}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_rtf(c.rtf).blocks, c.blocks) << c.rtf;
}

TEST(RtfReader, Tables) {
    // Our own writer's shape: \pard\intbl before each cell, \pard\par after the table.
    const Document own = read_rtf(
        "{\\rtf1\\trowd\\cellx100\\cellx200\n\\pard\\intbl {a}\\cell \\pard\\intbl {b\\par c}\\cell \\row\n"
        "\\trowd\\cellx100\n\\pard\\intbl {d}\\cell \\row\n\\pard\\par\nafter\\par}");
    // The empty paragraph comes from the \pard\par that follows the table; the \par before the
    // closing brace opens no further one.
    ASSERT_EQ(own.blocks.size(), 3u);
    // \par within a cell becomes a line break in its text, and rows may differ in their number of
    // cells.
    EXPECT_EQ(own.blocks[0], Block::table({{{p("a")}, {p("b\nc")}}, {{p("d")}}}));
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
    // The line feed after \loch ends the control word; without it the text would be read as part
    // of the word's name.
    const Document office = read_rtf(
        "{\\rtf1\\trowd\\trql\\cellx4680\\cellx9360\\pard" + props + "\\intbl\\ql\\ltrpar{\\loch\na1}\\cell\\pard" +
        props + "\\intbl{\\loch\nb1}\\cell\\row\\pard\\trowd\\cellx4680\\cellx9360\\pard" + props +
        "\\intbl{\\loch\na2}\\cell\\pard" + props + "\\intbl{\\loch\nb2}\\cell\\row\\pard\\pard" + props +
        "\\ltrpar{\\loch\nafter}\n\\par }");
    ASSERT_EQ(office.blocks.size(), 2u);
    // The \pard between \row and the next \trowd must not end the table, so both rows land in a
    // single block.
    EXPECT_EQ(office.blocks[0], Block::table({{{p("a1")}, {p("b1")}}, {{p("a2")}, {p("b2")}}}));
    EXPECT_EQ(office.blocks[1], Block::paragraph({p("after")}));

    // Row properties repeated before \row (as Word writes them) open no empty rows.
    const Document word = read_rtf(
        "{\\rtf1\\trowd\\cellx1\\pard\\intbl x\\cell{\\trowd\\cellx1\\row}\\trowd\\cellx1\\pard\\intbl y\\cell"
        "{\\trowd\\cellx1\\row}\\pard\\par z\\par}");
    // The table, the empty paragraph from \pard\par and the one with "z".
    ASSERT_EQ(word.blocks.size(), 3u);
    EXPECT_EQ(word.blocks[0], Block::table({{{p("x")}}, {{p("y")}}}));
}

TEST(ReadDocument, ChoosesByExtensionAndReportsErrors) {
    TempDir dir;
    write_file(dir / "a.TXT", "x\n");
    // The reader is chosen by the argument, not by the file's own name, so the same file serves
    // for the refused extensions below.
    auto text = read_document(dir / "a.TXT", "txt");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->blocks, (std::vector<Block>{Block::paragraph({p("x")})}));
    EXPECT_EQ(read_document(dir / "a.TXT", "markdown").error(), "cannot read .markdown documents");
    EXPECT_EQ(read_document(dir / "a.TXT", "").error(), "cannot read . documents");
    // For files that cannot be read the error is the system's own text, as Linux words it for a
    // missing file and for a directory.
    EXPECT_EQ(read_document(dir / "missing.md", "md").error(), "No such file or directory");
    EXPECT_EQ(read_document(dir.path(), "md").error(), "Is a directory");
}

}  // namespace
