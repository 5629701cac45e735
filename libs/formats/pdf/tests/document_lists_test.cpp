// Numbered and bullet lists of word-processing files made by other programs (python-docx and
// pandoc), through the readers into every target: Markdown, HTML, DOCX and ODT read back, and the
// PDF layout as pdftotext reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/document/document.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel::pdf;
using quintavel::testing::read_file;
using quintavel::testing::spawn_status;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// What every producer is asked to write: a paragraph, a numbered list of two and a bullet list of two.
const std::vector<quintavel::document::Block> EXPECTED = {
    quintavel::document::Block::paragraph({quintavel::document::plain_run("Intro")}),
    quintavel::document::Block::list_item(true, {quintavel::document::plain_run("First")}),
    quintavel::document::Block::list_item(true, {quintavel::document::plain_run("Second")}),
    quintavel::document::Block::list_item(false, {quintavel::document::plain_run("Dot")}),
    quintavel::document::Block::list_item(false, {quintavel::document::plain_run("Dash")}),
};

// One way of making the input file: `program` is run with `args` and must leave its result as
// `file` in the test's folder. `name` only labels the failures.
struct Producer {
    const char* name;
    const char* file;
    std::string program;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the paths
};

// Only the blocks and their kinds matter here: runs are compared as text.
std::vector<std::pair<bool, std::string>> shape(const quintavel::document::Document& document) {
    std::vector<std::pair<bool, std::string>> out;
    for (const quintavel::document::Block& block : document.blocks) {
        std::string text;
        for (const quintavel::document::Run& run : block.runs) text += run.text;
        const bool list = block.kind == quintavel::document::BlockKind::ListItem;
        // The flag counts for list items only, and the prefix tells a bullet item from a
        // paragraph, since both carry false: "First" gives {true, "item First"}, "Dot" {false,
        // "item Dot"} and "Intro" {false, "paragraph Intro"}.
        out.emplace_back(list && block.ordered, (list ? "item " : "paragraph ") + text);
    }
    return out;
}

}  // namespace

TEST(DocumentLists, NumberedListsOfOtherProgramsStayNumberedInEveryTarget) {
    TempDir dir;
    // Input for both pandoc producers, and also the exact text the Markdown target has to give
    // back further down, so the two strings must change together.
    write_file(dir / "lists.md", "Intro\n\n1. First\n2. Second\n\n- Dot\n- Dash\n");
    write_file(dir / "lists.py",
               "import sys, docx\n"
               "d = docx.Document()\n"
               "d.add_paragraph('Intro')\n"
               "d.add_paragraph('First', style='List Number')\n"
               "d.add_paragraph('Second', style='List Number')\n"
               "d.add_paragraph('Dot', style='List Bullet')\n"
               "d.add_paragraph('Dash', style='List Bullet')\n"
               "d.save(sys.argv[1])\n");
    // The python-docx entry has no "IN": its script holds the same five blocks itself and takes
    // only the output path.
    const std::vector<Producer> producers = {
        {"python-docx", "python-docx.docx", "/usr/bin/python3", {(dir / "lists.py").string(), "OUT"}},
        {"pandoc docx", "pandoc.docx", "/usr/bin/pandoc", {"IN", "-o", "OUT"}},
        {"pandoc odt", "pandoc.odt", "/usr/bin/pandoc", {"IN", "-o", "OUT"}},
    };
    // Stays null when no system faces load, which leaves out just the PDF checks. Otherwise it
    // points into `loaded`, which therefore has to live as long as the loop.
    const PdfFaces* faces = nullptr;
    auto loaded = load_system_faces();
    if (loaded) faces = &*loaded;

    for (const Producer& producer : producers) {
        SCOPED_TRACE(producer.name);
        const fs::path file = dir / producer.file;
        std::vector<std::string> args;
        // Only an argument that is exactly "IN" or "OUT" is replaced; "-o" and the script's path
        // pass through as they are.
        for (const std::string& arg : producer.args)
            args.push_back(arg == "IN" ? (dir / "lists.md").string() : arg == "OUT" ? file.string() : arg);
        ASSERT_EQ(spawn_status(producer.program, args, dir.path()), 0);
        const std::string bytes = read_file(file);
        // The extension picks the reader, so a producer's `file` must end in .odt to be read as
        // ODT; anything else is read as DOCX.
        auto document = file.extension() == ".odt" ? quintavel::document::read_odt(bytes) : quintavel::document::read_docx(bytes);
        ASSERT_TRUE(document.has_value()) << document.error();
        quintavel::document::Document expected;
        expected.blocks = EXPECTED;
        // Fatal, because every target below is written from this document: a list misread here
        // would only repeat as failures in each of them.
        ASSERT_EQ(shape(*document), shape(expected));

        auto markdown = quintavel::document::write_document(*document, quintavel::document::DocumentTarget::Markdown, "lists");
        ASSERT_TRUE(markdown.has_value());
        EXPECT_EQ(*markdown, "Intro\n\n1. First\n2. Second\n\n- Dot\n- Dash\n");

        auto html = quintavel::document::write_document(*document, quintavel::document::DocumentTarget::Html, "lists");
        ASSERT_TRUE(html.has_value());
        EXPECT_NE(html->find("<ol>"), std::string::npos) << *html;
        // The numbered list comes first in the source, so its tag has to open before the bullet
        // list's.
        EXPECT_LT(html->find("<ol>"), html->find("<ul>")) << *html;

        // Our own DOCX and ODT keep the numbers when read again.
        for (const quintavel::document::DocumentTarget target : {quintavel::document::DocumentTarget::Docx, quintavel::document::DocumentTarget::Odt}) {
            auto written = quintavel::document::write_document(*document, target, "lists");
            ASSERT_TRUE(written.has_value()) << written.error();
            auto again = target == quintavel::document::DocumentTarget::Odt ? quintavel::document::read_odt(*written) : quintavel::document::read_docx(*written);
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_EQ(shape(*again), shape(expected));
        }

        // Moves on to the next producer instead of skipping the test, so the other targets are
        // still checked for each one.
        if (faces == nullptr) continue;
        const PdfFaces copy = *faces;
        // The callback hands over the faces already loaded, so they are not looked up again for
        // each producer.
        auto pdf = write_document_pdf(*document, [copy] { return quintavel::document::DocumentResult<PdfFaces>(copy); });
        ASSERT_TRUE(pdf.has_value()) << pdf.error();
        write_file(dir / "lists.pdf", *pdf);
        // "-" makes pdftotext print to standard output, which ends up in lists.txt; -layout keeps
        // a label and its text on one line.
        ASSERT_EQ(spawn_status("/usr/bin/pdftotext", {"-layout", (dir / "lists.pdf").string(), "-"}, {},
                               dir / "lists.txt"),
                  0);
        // Runs of blanks as one: the layout places the text at the list's indent after its label.
        std::string text;
        // Line feeds are kept, so "1.    First" becomes "1. First" while a label on a different
        // line from its text still fails to match.
        for (char c : read_file(dir / "lists.txt"))
            if (c != ' ' || text.empty() || text.back() != ' ') text.push_back(c);
        EXPECT_NE(text.find("1. First"), std::string::npos) << text;
        EXPECT_NE(text.find("2. Second"), std::string::npos) << text;
        // A numbered item drawn with a bullet label would show up here.
        EXPECT_EQ(text.find("\u2022 First"), std::string::npos) << text;
        EXPECT_NE(text.find("\u2022 Dot"), std::string::npos) << text;
    }
}
