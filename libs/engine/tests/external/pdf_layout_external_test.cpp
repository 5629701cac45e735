// The document PDF layout on files LibreOffice wrote: an ODT document and an ODS workbook of two
// sheets go to PDF in-process (office.pdf), and pdftotext reads their words back in order. A
// Markdown file pandoc wrote in Chinese, Japanese, Hebrew and Arabic is drawn with the system fonts
// of those scripts, embedded, and read back by pdftotext in logical order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quintavel/engine/document_convert.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::program_on_path;
using quintavel::testing::program_output;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Each search starts where the previous match ended, so a word listed later has to stand later in
// the text, and a word that occurs twice is not matched by its first place. In the ODT case
// "north" after "total" can only be the table cell, because the "north" of the sentence lies
// behind the search position by then. The ASSERT returns from this helper only, so the caller's
// loop goes on to its next input.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
    std::size_t at = 0;
    for (const std::string& word : words) {
        const std::size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " missing (or out of order) in:\n" << text;
        at = found + word.size();
    }
}

TEST(LayoutOfLibreOfficeFiles, OdtAndTwoSheetOdsBecomePdfInProcess) {
    auto soffice = quintavel::tools::find_tool(quintavel::platform::ToolKind::LibreOffice);
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
    auto pdftotext = program_on_path("pdftotext");
    if (!pdftotext) GTEST_SKIP() << "pdftotext is not installed";
    if (!quintavel::pdf::load_system_faces()) GTEST_SKIP() << "fontconfig finds no sans-serif face here";
    TempDir dir;
    // A profile inside the test's own folder keeps both runs apart from the user's settings and
    // from a LibreOffice that is already open on the default profile.
    const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").native();

    // A document: LibreOffice reads the HTML and writes ODT.
    write_file(dir / "report.html",
               "<html><body><h1>Quarter Summary</h1><p>Revenue grew <b>strongly</b> in the north.</p>"
               "<ul><li>first bullet</li><li>second bullet</li></ul>"
               "<table><tr><td>region</td><td>total</td></tr><tr><td>north</td><td>1200</td></tr></table>"
               "<p>closing words</p></body></html>");
    // The part after the colon names the export filter, here Writer's ODF text format. What the
    // program prints is dropped; whether report.odt exists afterwards is the check that the run
    // worked.
    program_output(*soffice, {profile, "--headless", "--norestore", "--convert-to", "odt:writer8", "--outdir", dir.path().string(),
                   (dir / "report.html").string()});
    ASSERT_TRUE(fs::exists(dir / "report.odt"));

    // A workbook of two sheets: an XLSX made by hand would not be LibreOffice's; ask it for an ODS
    // from a two-sheet flat ODS document.
    write_file(dir / "book.fods",
               "<?xml version=\"1.0\"?><office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
               "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
               "<table:table table:name=\"Prices\"><table:table-row><table:table-cell><text:p>apple</text:p></table:table-cell>"
               "<table:table-cell office:value-type=\"float\" office:value=\"2.5\"><text:p>2.5</text:p></table:table-cell>"
               "</table:table-row></table:table>"
               "<table:table table:name=\"Stock\"><table:table-row><table:table-cell><text:p>pears</text:p></table:table-cell>"
               "<table:table-cell office:value-type=\"float\" office:value=\"40\"><text:p>40</text:p></table:table-cell>"
               "</table:table-row></table:table></office:spreadsheet></office:body></office:document>");
    program_output(*soffice, {profile, "--headless", "--norestore", "--convert-to", "ods", "--outdir", dir.path().string(),
                   (dir / "book.fods").string()});
    ASSERT_TRUE(fs::exists(dir / "book.ods"));

    // office.pdf with LibreOffice known to the converters still lays these out in-process.
    quintavel::tools::Converters converters;
    converters.soffice = *soffice;
    // "Prices" and "Stock" are sheet names, not cells, so the layout has to print the names too,
    // each before the cells of its sheet. The sentence with "strongly" crosses from regular to
    // bold and back, and must still read as one line with single spaces.
    for (const auto& [input, words] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"report.odt", {"Quarter Summary", "Revenue grew strongly in the north.", "first bullet", "second bullet",
                             "region", "total", "north", "1200", "closing words"}},
             {"book.ods", {"Prices", "apple", "2.5", "Stock", "pears", "40"}}}) {
        const std::vector<fs::path> inputs{dir / input};
        auto made = run_conversion(*find_operation("office.pdf"), inputs, dir.path(), converters, quintavel::platform::CancelFlag{},
                                   quintavel::platform::ProgressFn());
        ASSERT_TRUE(made) << input << ": " << quintavel::platform::core_error_text(made.error());
        const std::string text = program_output(*pdftotext, {made->path.string(), "-"});
        expect_in_order(text, words);
    }
}

TEST(LayoutOfOtherScripts, PandocMarkdownKeepsEachScriptCopyableWithItsFont) {
    auto pandoc = program_on_path("pandoc");
    auto pdftotext = program_on_path("pdftotext");
    auto pdffonts = program_on_path("pdffonts");
    if (!pandoc || !pdftotext || !pdffonts) GTEST_SKIP() << "pandoc or poppler's tools are not installed";
    if (!quintavel::pdf::load_system_faces()) GTEST_SKIP() << "fontconfig finds no sans-serif face here";
    TempDir dir;
    // Each paragraph puts a Latin label before the other script, so a single line needs more than
    // one face. The heading brings in the bold face.
    write_file(dir / "source.html",
               "<html><body><h1>Scripts</h1><p>Chinese: \u4F60\u597D\u4E16\u754C</p>"
               "<p>Japanese: \u3053\u3093\u306B\u3061\u306F\u4E16\u754C</p>"
               "<p>Hebrew: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD</p>"
               "<p>Arabic: \u0645\u0631\u062D\u0628\u0627</p></body></html>");
    program_output(*pandoc, {"-f", "html", "-t", "gfm", "-o", (dir / "scripts.md").string(), (dir / "source.html").string()});
    ASSERT_TRUE(fs::exists(dir / "scripts.md"));
    const fs::path pdf = dir / "scripts.pdf";
    auto converted = convert_document(dir / "scripts.md", pdf, quintavel::document::DocumentTarget::Pdf);
    ASSERT_TRUE(converted) << converted.error();
    const std::string text = program_output(*pdftotext, {pdf.string(), "-"});
    // The Hebrew and Arabic words are looked up without their labels: the letters must come back
    // in logical order, while their place relative to the left-to-right label is left open.
    // Letters stored in the order they are seen on the page would come out reversed and not match.
    for (const char* line : {"Chinese: \u4F60\u597D\u4E16\u754C", "Japanese: \u3053\u3093\u306B\u3061\u306F\u4E16\u754C",
                             "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", "\u0645\u0631\u062D\u0628\u0627"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in:\n" << text;
    // The faces of the other scripts are embedded beside the sans-serif ones (regular and bold):
    // the CJK one, and one for Hebrew and Arabic.
    const std::string fonts = program_output(*pdffonts, {pdf.string()});
    // This ties the test to the installed fonts: the CJK face that is picked has to be a WenQuanYi
    // one.
    EXPECT_NE(fonts.find("WenQuanYi"), std::string::npos) << fonts;
    std::set<std::string> families;
    std::istringstream rows(fonts);
    std::string row;
    while (std::getline(rows, row)) {
        // A subset font is listed with a tag of six letters and a plus sign, as in
        // "ABCDEF+NotoSans-Bold", so the plus stands at index 6. The two heading rows have no plus
        // and are passed over.
        const std::size_t plus = row.find('+');
        if (plus == std::string::npos || plus > 6) continue;
        EXPECT_NE(row.find(" yes "), std::string::npos) << "not embedded: " << row;
        // Takes the name between the plus and the first space. For "ABCDEF+NotoSans-Bold " the
        // plus is at 6 and the space at 20, which gives 20 - 6 - 1 = 13 characters,
        // "NotoSans-Bold". The style stays in the name, so regular and bold count as two entries
        // of the set.
        families.insert(row.substr(plus + 1, row.find(' ') - plus - 1));
    }
    // At least four rather than exactly four, so the test also holds where Hebrew and Arabic are
    // drawn with two different faces.
    EXPECT_GE(families.size(), 4u) << fonts;
}

}  // namespace
