// The document PDF layout on files LibreOffice wrote: an ODT document and an ODS workbook of two
// sheets go to PDF in-process (office.pdf), and pdftotext reads their words back in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "quintavel/core/catalogue.hpp"
#include "quintavel/core/converters.hpp"
#include "quintavel/core/engine.hpp"
#include "quintavel/core/pdf_layout.hpp"
#include "quintavel/core/process.hpp"
#include "quintavel/core/runner.hpp"
#include "quintavel/core/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel::core;
using quintavel::testing::program_on_path;
using quintavel::testing::program_output;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Walks a cursor through the text: each word is searched for only from the end of the previous
// match, so gaps are allowed but a swap is not. In "Prices apple 2.5", "Prices" matches at 0 and
// moves the cursor to 6, "apple" matches at 7 and moves it to 12, and "2.5" matches at 13.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
    std::size_t at = 0;
    for (const std::string& word : words) {
        const std::size_t found = text.find(word, at);
        // Must come before the cursor moves: npos plus a length wraps round to a small offset, and
        // the search would restart near the beginning. ASSERT_NE also needs this function to
        // return void.
        ASSERT_NE(found, std::string::npos) << word << " missing (or out of order) in:\n" << text;
        // Stepping past the match makes a repeated word need its own occurrence: "north" after
        // "total" can only be the table cell, not the one in the sentence before.
        at = found + word.size();
    }
}

TEST(LayoutOfLibreOfficeFiles, OdtAndTwoSheetOdsBecomePdfInProcess) {
    auto soffice = find_tool(ToolKind::LibreOffice);
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
    auto pdftotext = program_on_path("pdftotext");
    if (!pdftotext) GTEST_SKIP() << "pdftotext is not installed";
    if (!load_system_faces()) GTEST_SKIP() << "fontconfig finds no sans-serif face here";
    TempDir dir;
    // A profile of its own keeps LibreOffice away from the user's settings and from an instance
    // already running on them. Both conversions below share it.
    const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").native();

    // A document: LibreOffice reads the HTML and writes ODT.
    write_file(dir / "report.html",
               "<html><body><h1>Quarter Summary</h1><p>Revenue grew <b>strongly</b> in the north.</p>"
               "<ul><li>first bullet</li><li>second bullet</li></ul>"
               "<table><tr><td>region</td><td>total</td></tr><tr><td>north</td><td>1200</td></tr></table>"
               "<p>closing words</p></body></html>");
    // The name after the colon picks Writer's ODT export filter. The result takes the input's
    // stem, hence report.odt in the same folder.
    program_output(*soffice, {profile, "--headless", "--norestore", "--convert-to", "odt:writer8", "--outdir", dir.path().string(),
                   (dir / "report.html").string()});
    // The program's output is not looked at, so the file's presence is what shows that the
    // conversion worked.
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
    Converters converters;
    converters.soffice = *soffice;
    // "Prices" and "Stock" occur only as sheet names, never in a cell, so the PDF has to print
    // each sheet's name ahead of its cells. The "Revenue" sentence is one string, so its bold word
    // must come back on the same line with single spaces.
    for (const auto& [input, words] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"report.odt", {"Quarter Summary", "Revenue grew strongly in the north.", "first bullet", "second bullet",
                             "region", "total", "north", "1200", "closing words"}},
             {"book.ods", {"Prices", "apple", "2.5", "Stock", "pears", "40"}}}) {
        const std::vector<fs::path> inputs{dir / input};
        auto made = run_conversion(*find_operation("office.pdf"), inputs, dir.path(), converters, CancelFlag{},
                                   ProgressFn());
        // Ends the whole test on failure, since the path in `made` is needed next; a failed
        // report.odt leaves book.ods untried.
        ASSERT_TRUE(made) << input << ": " << core_error_text(made.error());
        // "-" sends the extracted text to standard output instead of a file beside the PDF.
        const std::string text = program_output(*pdftotext, {made->string(), "-"});
        // A missing word ends only the helper, so the loop still goes on to the next input.
        expect_in_order(text, words);
    }
}

}  // namespace
