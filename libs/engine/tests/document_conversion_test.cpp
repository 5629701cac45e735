// The in-process document conversion and the engine's document routes.
#include <gtest/gtest.h>

#include "quintavel/document/document.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/document_convert.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools/converters.hpp"

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// The upper-case .MD must still be read as Markdown. These errors are bare reasons without the
// product's name, which run_conversion puts in front.
TEST(ConvertDocument, WritesTheTargetAndReportsFailures) {
    TempDir dir;
    write_file(dir / "notes.MD", "# Notes\n\nSome *text*.\n");
    ASSERT_TRUE(convert_document(dir / "notes.MD", dir / "out.html", quintavel::document::DocumentTarget::Html).has_value());
    const std::string html = read_file(dir / "out.html");
    // The title comes from the file name without its extension, and so is lower case, unlike the
    // heading in the text.
    EXPECT_NE(html.find("<title>notes</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>Notes</h1>\n<p>Some <em>text</em>.</p>\n"), std::string::npos);

    auto bad = convert_document(dir / "notes.MD", dir / "no-folder" / "out.txt", quintavel::document::DocumentTarget::PlainText);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "No such file or directory");
    // The refusal names the extension, and the one-byte content never gets to matter.
    write_file(dir / "a.doc", "x");
    EXPECT_EQ(convert_document(dir / "a.doc", dir / "o.txt", quintavel::document::DocumentTarget::PlainText).error(), "cannot read .doc documents");
    EXPECT_FALSE(fs::exists(dir / "o.txt"));
    // The first two letters match the start of a zip file, but no archive follows, so the
    // container check has to look further than those.
    write_file(dir / "broken.docx", "PK nothing");
    EXPECT_EQ(convert_document(dir / "broken.docx", dir / "o.txt", quintavel::document::DocumentTarget::PlainText).error(), "not a zip archive");
    EXPECT_FALSE(fs::exists(dir / "o.txt"));
}

// Runs each document operation through the engine with no external tools configured, so a route
// that needed one would fail here.
TEST(RunConversion, DocumentRowsConvertInProcess) {
    TempDir dir;
    write_file(dir / "notes.md", "# Notes\n\n- item\n");
    write_file(dir / "bad.docx", "not a zip");
    const std::vector<fs::path> inputs{dir / "notes.md"};
    struct Case {
        std::string_view id;
        std::string_view made;
    };
    // The Markdown row gives "notes 2.md" because the input notes.md lies in the result folder and
    // must not be overwritten.
    const Case cases[] = {{"doc.docx", "notes.docx"}, {"doc.odt", "notes.odt"}, {"doc.rtf", "notes.rtf"},
                          {"doc.txt", "notes.txt"},   {"doc.html", "notes.html"}, {"doc.md", "notes 2.md"},
                          {"doc.epub", "notes.epub"}};
    for (const Case& c : cases) {
        // The lookup is dereferenced unchecked, so each id in the table must exist in the
        // catalogue.
        auto made = run_conversion(*find_operation(c.id), inputs, dir.path(), quintavel::tools::Converters{}, quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
        ASSERT_TRUE(made) << c.id << ": " << quintavel::platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / c.made);
    }
    // Plain text gets CRLF line ends, and the list item becomes a bullet, U+2022, whose UTF-8
    // bytes are E2 80 A2.
    EXPECT_EQ(read_file(dir / "notes.txt"), "Notes\r\n\xE2\x80\xA2 item\r\n");
    EXPECT_EQ(read_file(dir / "notes 2.md"), "# Notes\n\n- item\n");

    const std::vector<fs::path> bad{dir / "bad.docx"};
    // The folder already holds the results of the loop, so its names are recorded first and
    // compared after the failure.
    const auto before = names_in(dir.path());
    auto failed = run_conversion(*find_operation("doc.txt"), bad, dir.path(), quintavel::tools::Converters{}, quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_FALSE(failed);
    EXPECT_EQ(quintavel::platform::core_error_text(failed.error()), "Quintavel failed: not a zip archive");
    EXPECT_EQ(names_in(dir.path()), before);

    // office.pdf lays documents out in-process, without LibreOffice.
    auto pdf = run_conversion(*find_operation("office.pdf"), inputs, dir.path(), quintavel::tools::Converters{}, quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(pdf) << quintavel::platform::core_error_text(pdf.error());
    EXPECT_EQ(pdf->path, dir / "notes.pdf");
    EXPECT_TRUE(read_file(dir / "notes.pdf").starts_with("%PDF-"));
}

TEST(ConvertDocument, GivesTheWarningOfItsOutput) {
    TempDir dir;
    // A lone E9 byte is é in Latin-1 but not valid UTF-8, where it would need two continuation
    // bytes. The next file holds the same word in proper UTF-8, C3 A9.
    write_file(dir / "latin.txt", "caf\xE9\n");
    write_file(dir / "utf8.txt", "caf\xC3\xA9\n");
    std::vector<std::string> latin;
    std::vector<std::string> utf8;
    // Warnings are handed back through the last argument. The two runs differ only in the encoding
    // of their input, so that alone accounts for the warning.
    ASSERT_TRUE(convert_document(dir / "latin.txt", dir / "latin.md", quintavel::document::DocumentTarget::Markdown, nullptr, &latin));
    ASSERT_TRUE(convert_document(dir / "utf8.txt", dir / "utf8.md", quintavel::document::DocumentTarget::Markdown, nullptr, &utf8));
    EXPECT_EQ(latin, std::vector<std::string>{std::string(quintavel::platform::NOT_UTF8_WARNING)});
    EXPECT_EQ(utf8, std::vector<std::string>{});
    // A failed conversion gives no warning.
    std::vector<std::string> failed;
    // The input is the one that gave a warning above, so the empty list is due to the failed
    // write.
    ASSERT_FALSE(convert_document(dir / "latin.txt", dir / "missing" / "x.md", quintavel::document::DocumentTarget::Markdown, nullptr, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{});
}
