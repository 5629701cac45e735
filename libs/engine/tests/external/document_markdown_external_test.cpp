// List numbers and Markdown output checked with the programs users read them with: python-docx and
// pdftotext on what is written here, pandoc on the Markdown; inputs written by pandoc and python-docx.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quintavel/engine/document_convert.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/tools_testing.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::program_on_path;
using quintavel::testing::program_output;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

std::optional<fs::path> system_python() {
    // Debian's python-docx belongs to the system's Python.
    return fs::exists("/usr/bin/python3") ? std::optional<fs::path>("/usr/bin/python3") : program_on_path("python3");
}

// Prints each paragraph's text of the DOCX named by the first argument on a line of its own.
constexpr std::string_view DOCX_LINES = R"(import sys
from docx import Document
for p in Document(sys.argv[1]).paragraphs:
    print(p.text)
)";

TEST(DocumentLists, ANumberedListAfterABulletListCountsFromOne) {
    auto pandoc = program_on_path("pandoc");
    auto pdftotext = program_on_path("pdftotext");
    auto python = system_python();
    if (!pandoc || !pdftotext || !python) GTEST_SKIP() << "pandoc, pdftotext or python3 is not installed";
    TempDir dir;
    write_file(dir / "lists.md", "- a\n- b\n\n1. one\n2. two\n");
    write_file(dir / "lines.py", DOCX_LINES);
    program_output(*pandoc, {"-f", "markdown", "-t", "docx", "-o", (dir / "pandoc.docx").native(), (dir / "lists.md").native()});

    for (const std::string_view source : {"lists.md", "pandoc.docx"}) {
        SCOPED_TRACE(source);
        const fs::path input = dir / source;
        const std::string stem = "from-" + input.extension().native().substr(1);
        ASSERT_TRUE(convert_document(input, dir / (stem + ".docx"), quintavel::document::DocumentTarget::Docx).has_value());
        ASSERT_TRUE(convert_document(input, dir / (stem + ".pdf"), quintavel::document::DocumentTarget::Pdf).has_value());
        ASSERT_TRUE(convert_document(input, dir / (stem + ".md"), quintavel::document::DocumentTarget::Markdown).has_value());

        const std::string docx = program_output(*python, {(dir / "lines.py").native(), (dir / (stem + ".docx")).native()});
        const std::string pdf = program_output(*pdftotext, {(dir / (stem + ".pdf")).native(), "-"});
        const std::string markdown = read_file(dir / (stem + ".md"));
        // pandoc keeps its own list numbers in a DOCX numbering part that is not read here, so
        // that file's items may come back as bullets; either way no item is numbered 3.
        for (const std::string& text : {docx, pdf, markdown}) EXPECT_EQ(text.find("3."), std::string::npos) << text;
        if (source == "lists.md") {
            EXPECT_NE(docx.find("1.\tone\n2.\ttwo\n"), std::string::npos) << docx;
            EXPECT_NE(pdf.find("1. one"), std::string::npos) << pdf;
            EXPECT_NE(pdf.find("2. two"), std::string::npos) << pdf;
            EXPECT_NE(markdown.find("1. one\n2. two\n"), std::string::npos) << markdown;
            // pandoc sees a bullet list, then a numbered list starting at 1.
            const std::string json = program_output(*pandoc, {"-f", "markdown", "-t", "json", (dir / (stem + ".md")).native()});
            EXPECT_NE(json.find("{\"t\":\"BulletList\""), std::string::npos) << json;
            EXPECT_NE(json.find("{\"t\":\"OrderedList\",\"c\":[[1,"), std::string::npos) << json;
        }
    }
}

// Paragraph texts that Markdown would take for raw HTML, headings, lists, tables, quotes, links,
// code and emphasis; none holds quotes or dashes (pandoc's Markdown makes those typographic).
const std::vector<std::string_view> MARKUP_LIKE = {
    "<img src=x onerror=alert(1)>",
    "# not a heading",
    "1. not a list",
    "(a) not a list either",
    "- not a bullet",
    "+ nor this",
    "| a | b |",
    "> not a quote",
    "**not bold** and _not slanted_",
    "[not](a link) and `no code` and ![no](picture)",
    "&amp; stays and a\\b too, ~x~ ^y^ $z$",
};

constexpr std::string_view MAKE_DOCX = R"(import sys
from docx import Document
d = Document()
for line in sys.argv[3:]:
    d.add_paragraph(line)
d.save(sys.argv[1])
t = Document()
table = t.add_table(rows=2, cols=2)
for r, row in enumerate([["x | y", "z"], ["|", "a\\|b"]]):
    for c, text in enumerate(row):
        table.cell(r, c).text = text
t.save(sys.argv[2])
)";

TEST(DocumentMarkdown, TextThatLooksLikeMarkupStaysText) {
    auto pandoc = program_on_path("pandoc");
    auto python = system_python();
    if (!pandoc || !python) GTEST_SKIP() << "pandoc or python3 is not installed";
    TempDir dir;
    write_file(dir / "make.py", MAKE_DOCX);
    std::vector<std::string> args = {(dir / "make.py").native(), (dir / "text.docx").native(), (dir / "table.docx").native()};
    for (std::string_view line : MARKUP_LIKE) args.emplace_back(line);
    program_output(*python, args);

    ASSERT_TRUE(convert_document(dir / "text.docx", dir / "text.md", quintavel::document::DocumentTarget::Markdown).has_value());
    const std::string md = (dir / "text.md").native();
    // Every paragraph is a plain paragraph to pandoc, with the same text.
    const std::string json = program_output(*pandoc, {"-f", "markdown", "-t", "json", md});
    std::size_t paragraphs = 0;
    for (std::size_t at = json.find("{\"t\":\"Para\""); at != std::string::npos; at = json.find("{\"t\":\"Para\"", at + 1))
        ++paragraphs;
    EXPECT_EQ(paragraphs, MARKUP_LIKE.size()) << json;
    for (std::string_view kind : {"Header", "OrderedList", "BulletList", "Table", "BlockQuote", "RawInline", "RawBlock",
                                  "Link", "Image", "Code", "Strong", "Emph", "Strikeout", "Subscript", "Superscript", "Math"})
        EXPECT_EQ(json.find("{\"t\":\"" + std::string(kind) + "\""), std::string::npos) << kind << " in " << json;
    std::string expected;
    for (std::string_view line : MARKUP_LIKE) expected += std::string(line) + "\n\n";
    expected.pop_back();
    EXPECT_EQ(program_output(*pandoc, {"-f", "markdown", "-t", "plain", "--wrap=none", md}), expected);
    // Our own reader gives the same paragraphs back.
    auto back = quintavel::document::read_document(dir / "text.md", "md");
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->blocks.size(), MARKUP_LIKE.size());
    for (std::size_t i = 0; i < MARKUP_LIKE.size(); ++i)
        EXPECT_EQ(back->blocks[i], quintavel::document::Block::paragraph({quintavel::document::plain_run(std::string(MARKUP_LIKE[i]))}));

    // Bars in table cells stay inside their cells, for pandoc and for our own reader.
    ASSERT_TRUE(convert_document(dir / "table.docx", dir / "table.md", quintavel::document::DocumentTarget::Markdown).has_value());
    const std::string html = program_output(*pandoc, {"-f", "markdown", "-t", "html", (dir / "table.md").native()});
    for (std::string_view cell : {">x | y</th>", ">z</th>", ">|</td>", ">a\\|b</td>"})
        EXPECT_NE(html.find(cell), std::string::npos) << cell << " in " << html;
    auto table = quintavel::document::read_document(dir / "table.md", "md");
    ASSERT_TRUE(table.has_value());
    const std::vector<quintavel::document::TableRow> rows = {{{quintavel::document::plain_run("x | y")}, {quintavel::document::plain_run("z")}}, {{quintavel::document::plain_run("|")}, {quintavel::document::plain_run("a\\|b")}}};
    EXPECT_EQ(table->blocks, (std::vector<quintavel::document::Block>{quintavel::document::Block::table(rows)}));
}

}  // namespace
