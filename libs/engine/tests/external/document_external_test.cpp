// Documents with the programs their users open them with: what this converter writes is read by
// LibreOffice and pandoc, and files written by LibreOffice, python-docx and odfpy are read here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/engine/document_convert.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::program_on_path;
using quintavel::testing::program_output;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// LibreOffice with a throw-away profile inside `dir`.
void libreoffice(const fs::path& dir, std::vector<std::string> args) {
    // A failing ASSERT only leaves this helper, not the test that called it. The tests therefore
    // look for LibreOffice themselves and skip before they get here.
    auto soffice = quintavel::tools::find_tool(quintavel::platform::ToolKind::LibreOffice);
    ASSERT_TRUE(soffice.has_value());
    std::vector<std::string> all = {"-env:UserInstallation=file://" + (dir / "profile").native(), "--headless",
                                    "--norestore"};
    all.insert(all.end(), args.begin(), args.end());
    program_output(*soffice, std::move(all));
}

// The accented letter, the euro sign and the smiley take two, three and four bytes in UTF-8. The
// last lies beyond U+FFFF, where formats built on 16-bit units need a pair.
const std::string_view SOURCE_MD =
    "# Harbour Report\n\n"
    "Plain words with **strongword** and *slanted* text, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.\n\n"
    "## Second Level\n\n"
    "- apple item\n- banana item\n\n"
    "1. first step\n2. second step\n\n"
    "| Name | Value |\n|---|---|\n| cellalpha | cellbeta |\n| cellgamma | celldelta |\n\n"
    "closing line\n";

// What must survive any trip through another program.
const std::vector<std::string_view> SOURCE_WORDS = {
    "Harbour Report", "Second Level", "strongword", "slanted", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "apple item",     "banana item",  "first step", "second step", "cellalpha", "cellbeta", "cellgamma", "celldelta",
    "closing line"};

TEST(DocumentOutputs, OpenInLibreOfficeAndPandoc) {
    if (!quintavel::tools::find_tool(quintavel::platform::ToolKind::LibreOffice)) GTEST_SKIP() << "LibreOffice is not installed";
    auto pandoc = program_on_path("pandoc");
    if (!pandoc) GTEST_SKIP() << "pandoc is not installed";
    TempDir dir;
    write_file(dir / "notes.md", SOURCE_MD);
    struct Target {
        quintavel::document::DocumentTarget target;
        std::string_view extension;
    };
    const Target targets[] = {{quintavel::document::DocumentTarget::Docx, "docx"}, {quintavel::document::DocumentTarget::Odt, "odt"}, {quintavel::document::DocumentTarget::Rtf, "rtf"},
                              {quintavel::document::DocumentTarget::Html, "html"}, {quintavel::document::DocumentTarget::Epub, "epub"}};
    // One start of LibreOffice converts all the files added below, which saves a slow launch for
    // each.
    std::vector<std::string> soffice_args = {"--convert-to", "txt:Text (encoded):UTF8", "--outdir", (dir / "txt").native()};
    for (const Target& t : targets) {
        // The extension is part of the stem too, because LibreOffice names its output after the
        // stem: made.docx and made.odt would both become made.txt.
        const fs::path out = dir / ("made-" + std::string(t.extension) + "." + std::string(t.extension));
        auto converted = convert_document(dir / "notes.md", out, t.target);
        ASSERT_TRUE(converted.has_value()) << converted.error();
        // EPUB is left out here and read by pandoc below.
        if (t.target != quintavel::document::DocumentTarget::Epub) soffice_args.push_back(out.native());
    }
    libreoffice(dir.path(), soffice_args);

    for (std::string_view made : {"docx", "odt", "rtf", "html"}) {
        const std::string text = read_file(dir / "txt" / ("made-" + std::string(made) + ".txt"));
        // Each phrase must stand unbroken on one line. pandoc wraps plain text at 72 columns by
        // default, and the source's lines are shorter than that.
        for (std::string_view word : SOURCE_WORDS)
            EXPECT_NE(text.find(word), std::string::npos) << "LibreOffice on " << made << ": no " << word << " in\n" << text;
    }
    for (std::string_view made : {"docx", "odt", "epub"}) {
        const std::string text =
            program_output(*pandoc, {"-f", std::string(made), "-t", "plain", (dir / ("made-" + std::string(made) + "." + std::string(made))).native()});
        for (std::string_view word : SOURCE_WORDS)
            EXPECT_NE(text.find(word), std::string::npos) << "pandoc on " << made << ": no " << word << " in\n" << text;
    }
    // odfpy loads the ODT with its styles part and finds the words.
    if (fs::exists("/usr/bin/python3")) {
        // The assert comes before the print, so an ODT without common styles yields no words and
        // the checks below fail. Headings are printed before paragraphs, but the search does not
        // depend on order; the paragraphs include those inside list items and table cells.
        const std::string text = program_output(
            "/usr/bin/python3",
            {"-c",
             "import sys\nfrom odf.opendocument import load\nfrom odf import teletype, text\n"
             "d = load(sys.argv[1])\nassert d.styles.childNodes, 'no common styles'\n"
             "print('\\n'.join(teletype.extractText(e) for k in (text.H, text.P) for e in d.getElementsByType(k)))",
             (dir / "made-odt.odt").native()});
        for (std::string_view word : SOURCE_WORDS)
            EXPECT_NE(text.find(word), std::string::npos) << "odfpy: no " << word << " in\n" << text;
    }
    // pandoc sees the headings as headings and the table as a table.
    const std::string markdown = program_output(*pandoc, {"-f", "docx", "-t", "markdown", (dir / "made-docx.docx").native()});
    EXPECT_NE(markdown.find("# Harbour Report"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("## Second Level"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("**strongword**"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("cellalpha"), std::string::npos) << markdown;
    // HTML output shows structure that plain text hides: a cell, a heading and bold text each have
    // their tag. The h1 tag is left open in the search because pandoc adds an id to it.
    const std::string html = program_output(*pandoc, {"-f", "epub", "-t", "html", (dir / "made-epub.epub").native()});
    EXPECT_NE(html.find("<td>cellalpha</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h1"), std::string::npos) << html;
    EXPECT_NE(html.find("<strong>strongword</strong>"), std::string::npos) << html;
}

// Whether the document holds a block of this kind whose plain text contains `text`.
bool has_block(const quintavel::document::Document& d, quintavel::document::BlockKind kind, std::string_view text, std::uint8_t level = 0) {
    // Level 0, the default, accepts any level. The runs are joined before the search, so a phrase
    // still matches when a program has split it into several runs.
    return std::ranges::any_of(d.blocks, [&](const quintavel::document::Block& b) {
        return b.kind == kind && (level == 0 || b.level == level) && quintavel::document::runs_plain_text(b.runs).find(text) != std::string::npos;
    });
}

bool has_run(const quintavel::document::Document& d, std::string_view text, bool bold, bool italic) {
    // The run's whole text has to be equal, so "strongword" with a space attached, or split in
    // two, does not count. Both flags must match as well: a run that is bold and italic fails a
    // search for bold alone.
    return std::ranges::any_of(d.blocks, [&](const quintavel::document::Block& b) {
        return std::ranges::any_of(b.runs, [&](const quintavel::document::Run& r) { return r.text == text && r.bold == bold && r.italic == italic; });
    });
}

bool has_table(const quintavel::document::Document& d) {
    // The table is compared whole, so the right words in another order, or with an extra row, do
    // not match.
    const std::vector<quintavel::document::TableRow> rows = {{{quintavel::document::plain_run("cellalpha")}, {quintavel::document::plain_run("cellbeta")}},
                                        {{quintavel::document::plain_run("cellgamma")}, {quintavel::document::plain_run("celldelta")}}};
    return std::ranges::any_of(d.blocks, [&](const quintavel::document::Block& b) { return b.kind == quintavel::document::BlockKind::Table && b.rows == rows; });
}

// Writes the same kind of content twice, with python-docx to the first argument and with odfpy to
// the second. The "Deep Level" heading is in the DOCX only. The two list styles there, bullet and
// number, must both be read as list items. In the ODT, bold and italic come from named styles that
// the spans point to, so the reader has to look them up.
constexpr std::string_view PYTHON_SCRIPT = R"(import sys
from docx import Document
d = Document()
d.add_heading("Harbour Report", level=1)
d.add_heading("Deep Level", level=4)
p = d.add_paragraph("Plain words with ")
p.add_run("strongword").bold = True
p.add_run(" and ")
p.add_run("slanted").italic = True
d.add_paragraph("apple item", style="List Bullet")
d.add_paragraph("banana item", style="List Number")
t = d.add_table(rows=2, cols=2)
for r, row in enumerate([["cellalpha", "cellbeta"], ["cellgamma", "celldelta"]]):
    for c, text in enumerate(row):
        t.cell(r, c).text = text
d.add_paragraph("closing line")
d.save(sys.argv[1])

from odf.opendocument import OpenDocumentText
from odf.style import Style, TextProperties
from odf.text import H, P, Span, List, ListItem
from odf.table import Table, TableColumn, TableRow, TableCell
o = OpenDocumentText()
bold = Style(name="Bold", family="text")
bold.addElement(TextProperties(fontweight="bold"))
o.automaticstyles.addElement(bold)
ital = Style(name="Ital", family="text")
ital.addElement(TextProperties(fontstyle="italic"))
o.automaticstyles.addElement(ital)
o.text.addElement(H(outlinelevel=1, text="Harbour Report"))
p = P(text="Plain words with ")
p.addElement(Span(stylename=bold, text="strongword"))
p.addText(" and ")
p.addElement(Span(stylename=ital, text="slanted"))
o.text.addElement(p)
l = List()
for w in ["apple item", "banana item"]:
    li = ListItem()
    li.addElement(P(text=w))
    l.addElement(li)
o.text.addElement(l)
t = Table(name="T")
t.addElement(TableColumn(numbercolumnsrepeated=2))
for row in [["cellalpha", "cellbeta"], ["cellgamma", "celldelta"]]:
    tr = TableRow()
    for text in row:
        tc = TableCell(valuetype="string")
        tc.addElement(P(text=text))
        tr.addElement(tc)
    t.addElement(tr)
o.text.addElement(t)
o.text.addElement(P(text="closing line"))
o.save(sys.argv[2])
)";

// The smiley is written as a character reference, which keeps the file pure ASCII: the reading
// program needs no hint about its encoding. This line is not in the Python files.
const std::string_view SOURCE_HTML =
    "<html><body><h1>Harbour Report</h1><h2>Second Level</h2><p>Plain words with <b>strongword</b> and "
    "<i>slanted</i> text.</p><ul><li>apple item</li><li>banana item</li></ul><table border=\"1\"><tr>"
    "<td>cellalpha</td><td>cellbeta</td></tr><tr><td>cellgamma</td><td>celldelta</td></tr></table>"
    "<p>closing line</p><p>smile &#x1F600; done</p></body></html>";

TEST(DocumentReaders, ReadFilesOtherProgramsWrote) {
    if (!quintavel::tools::find_tool(quintavel::platform::ToolKind::LibreOffice)) GTEST_SKIP() << "LibreOffice is not installed";
    // Debian's python-docx and odfpy belong to the system's Python.
    auto python = fs::exists("/usr/bin/python3") ? std::optional<fs::path>("/usr/bin/python3") : program_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    write_file(dir / "make.py", PYTHON_SCRIPT);
    // The order of the two paths must match sys.argv[1] and sys.argv[2] in the script.
    program_output(*python, {(dir / "make.py").native(), (dir / "python.docx").native(), (dir / "python.odt").native()});
    write_file(dir / "office.html", SOURCE_HTML);
    // Each start takes one output format, written as extension, colon and filter name, so there
    // are three. The results take the input's stem: office.docx, office.odt and office.rtf. The
    // input filter opens the page as an ordinary text document; as a web document LibreOffice
    // could not export it to these formats.
    for (std::string_view filter : {"docx:MS Word 2007 XML", "odt:writer8", "rtf:Rich Text Format"})
        libreoffice(dir.path(), {"--infilter=HTML (StarWriter)", "--convert-to", std::string(filter), "--outdir",
                                 dir.path().native(), (dir / "office.html").native()});

    struct Case {
        std::string_view file;
        bool structured;  // headings and list items (RTF gives paragraphs)
    };
    const Case cases[] = {{"python.docx", true}, {"python.odt", true}, {"office.docx", true}, {"office.odt", true},
                          {"office.rtf", false}};
    for (const Case& c : cases) {
        const fs::path path = dir / c.file;
        // extension() gives ".docx" with its dot, while the reader is called with "docx".
        auto read = quintavel::document::read_document(path, path.extension().native().substr(1));
        ASSERT_TRUE(read.has_value()) << c.file << ": " << read.error();
        const quintavel::document::Document& d = *read;
        EXPECT_TRUE(has_run(d, "strongword", true, false)) << c.file;
        EXPECT_TRUE(has_run(d, "slanted", false, true)) << c.file;
        EXPECT_TRUE(has_table(d)) << c.file;
        EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::Paragraph, "closing line")) << c.file;
        // LibreOffice writes a character beyond U+FFFF to RTF as two \u with \uc between them.
        if (c.file.starts_with("office")) {
            // Finding the smiley between its two neighbours shows that the pair was joined into
            // one character and that no replacement text was left beside it.
            EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::Paragraph, "smile \xF0\x9F\x98\x80 done")) << c.file;
        }
        if (c.structured) {
            EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::Heading, "Harbour Report", 1)) << c.file;
            EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::ListItem, "apple item")) << c.file;
            EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::ListItem, "banana item")) << c.file;
        } else {
            // In the RTF, the heading is recognised only by its bold text, and a list item is a
            // paragraph that starts with the bullet character U+2022 and a tab.
            EXPECT_TRUE(has_run(d, "Harbour Report", true, false)) << c.file;
            EXPECT_TRUE(has_block(d, quintavel::document::BlockKind::Paragraph, "\xE2\x80\xA2\tapple item")) << c.file;
        }
    }
    // The script wrote this heading with level 4, and the reader must give it as level 3.
    // has_block compares levels exactly, so a reader passing 4 through would fail here.
    auto deep = quintavel::document::read_document(dir / "python.docx", "docx");
    ASSERT_TRUE(deep.has_value());
    EXPECT_TRUE(has_block(*deep, quintavel::document::BlockKind::Heading, "Deep Level", 3));
}

}  // namespace
