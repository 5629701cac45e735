// `merge`, `pdf pages`, `pdf split`, `run tool.split_pdf` and `run pdf.png` as the built program,
// on PDFs made here by Ghostscript, LibreOffice and `qpdf --encrypt`. Every result is checked with
// `qpdf --check`, `pdfinfo` and `pdftotext`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::run_program;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

// Runs the built command-line program on small PDFs and lets separate tools judge what it wrote. A
// test draws pages that each carry a known text, runs a command, requires the expected exit status
// and then opens the result under the name derived from the first input. The words read back page
// by page show which pages arrived and in what order, while structure and page sizes are checked
// on their own. GoogleTest builds a new fixture for each test, so files and HOME are not shared,
// and a listing of the whole folder can show that a refused command left nothing behind.
class PdfExternal : public ::testing::Test {
protected:
    void SetUp() override {
        gs = tools::find_tool(platform::ToolKind::Ghostscript);
        qpdf = testing::program_on_path("qpdf");
        pdfinfo = testing::program_on_path("pdfinfo");
        pdftotext = testing::program_on_path("pdftotext");
        // GTEST_SKIP returns from SetUp and keeps the test body from running. The helpers rely on
        // this: they dereference the four optionals without a check.
        if (!gs || !qpdf || !pdfinfo || !pdftotext) GTEST_SKIP() << "needs Ghostscript, qpdf and poppler-utils";
    }

    fs::path file(std::string_view name) const { return dir / name; }

    // A PDF made by Ghostscript: one page per text, on the given paper.
    fs::path gs_pdf(std::string_view name, const std::vector<std::string>& texts, std::string paper = "letter",
                    std::string extra_postscript = {}) {
        // The font is set once because showpage does not reset it, but the current point is lost,
        // so each page needs its own moveto. A text goes unescaped into a PostScript string, so it
        // must not hold a backslash or an unbalanced parenthesis.
        std::string program = "/Helvetica findfont 30 scalefont setfont " + extra_postscript;
        for (const std::string& text : texts) program += " 72 500 moveto (" + text + ") show showpage";
        const fs::path out = file(name);
        EXPECT_EQ(testing::make_pdf(*gs, out, program, {"-sPAPERSIZE=" + paper, "-dFIXEDMEDIA"}), "");
        return out;
    }

    fs::path encrypted(const fs::path& source, std::string_view name, const std::string& user) {
        const fs::path out = file(name);
        // qpdf takes the user password, the owner password and the key length in this order, and
        // `--` ends the encryption options. The owner password is fixed; only the user password
        // differs between callers.
        auto ran = run_program(*qpdf, {"--encrypt", user, "owner-pw", "256", "--", source.string(), out.string()});
        EXPECT_TRUE(ran.status.success()) << ran.stderr_bytes;
        return out;
    }

    // What the pages say, page by page (form feeds split them), blanks squeezed.
    std::vector<std::string> texts(const fs::path& pdf) {
        // pdftotext ends each page with a form feed, so the size of the result is the page count,
        // and a page without text still gives an empty string. `\n  alpha   one\n\f` becomes the
        // single entry `alpha one`.
        auto ran = run_program(*pdftotext, {"-layout", pdf.string(), "-"});
        EXPECT_TRUE(ran.status.success()) << ran.stderr_bytes;
        std::vector<std::string> pages;
        std::string page;
        for (char c : ran.stdout_bytes) {
            // This test has to come before isspace, which also accepts a form feed and would run
            // all the pages together.
            if (c == '\f') {
                pages.push_back(page);
                page.clear();
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Blanks at the start of a page are dropped because `page` is still empty, and a
                // run becomes one space. One space can remain at the end, which the loop below
                // removes.
                if (!page.empty() && page.back() != ' ') page += ' ';
            } else {
                page += c;
            }
        }
        for (std::string& p : pages)
            while (!p.empty() && p.back() == ' ') p.pop_back();
        return pages;
    }

    // The file passes qpdf's check and pdfinfo reads it; pdfinfo's lines.
    std::string checked(const fs::path& pdf) {
        auto check = run_program(*qpdf, {"--check", pdf.string()});
        // qpdf exits with 3 when it has only warnings, so asking for exactly 0 also refuses a file
        // that qpdf can read but complains about.
        EXPECT_EQ(check.status.code(), std::optional<int>(0)) << pdf << "\n" << check.stdout_bytes << check.stderr_bytes;
        auto info = run_program(*pdfinfo, {pdf.string()});
        EXPECT_TRUE(info.status.success()) << pdf << "\n" << info.stderr_bytes;
        // pdfinfo may succeed and still print complaints about a damaged file, so its error output
        // has to be empty as well.
        EXPECT_EQ(info.stderr_bytes, "") << pdf;
        return info.stdout_bytes;
    }

    // pdfinfo's width and height of each page.
    std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf, int pages) {
        // With a page range pdfinfo prints a size line for each page instead of one for the
        // document. The exit status is not looked at here, so a caller must check the number of
        // sizes before using them.
        auto info = run_program(*pdfinfo, {"-f", "1", "-l", std::to_string(pages), pdf.string()});
        std::vector<std::pair<double, double>> sizes;
        std::istringstream lines(info.stdout_bytes);
        for (std::string line; std::getline(lines, line);) {
            double w = 0, h = 0;
            int n = 0;
            // A blank in the format matches any run of blanks, so `Page    1 size: 612 x 792 pts
            // (letter)` gives all three values. A line such as `Page    1 rot: 0` stops after the
            // page number and returns 1, and `Pages: 2` returns 0.
            if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) sizes.emplace_back(w, h);
        }
        return sizes;
    }

    TempDir dir;
    TempDir home_dir;
    // Must stay below `home_dir`: members are initialised in declaration order and this one reads
    // its path. They are destroyed in reverse, so the variable's guard goes before the folder
    // does.
    ScopedEnv home{"HOME", home_dir.path().string()};
    std::optional<fs::path> gs, qpdf, pdfinfo, pdftotext;
};

TEST_F(PdfExternal, MergeJoinsGhostscriptLibreOfficeAndEncryptedPdfsAndDropsDocumentParts) {
    // a.pdf carries an outline, an open action and a document information dictionary.
    const fs::path a = gs_pdf("a.pdf", {"alpha one", "alpha two"}, "letter",
                              "[/Title (Start) /Page 1 /OUT pdfmark [/Title (Old title) /DOCINFO pdfmark "
                              "[/PageMode /UseOutlines /Page 2 /View [/Fit] /DOCVIEW pdfmark");
    const fs::path plain_b = gs_pdf("plain-b.pdf", {"bravo one"});
    // The merge below is given no password, so b.pdf has to open without one, unlike the `user-pw`
    // file that another test expects to be refused.
    const fs::path b = encrypted(plain_b, "b.pdf", "");
    std::vector<std::string> inputs = {a.string(), b.string()};
    std::vector<std::string> expected = {"alpha one", "alpha two", "bravo one"};
    // LibreOffice is optional here: without it the test still merges the first two files, and
    // `inputs` and `expected` grow together so that they keep matching.
    if (auto soffice = tools::find_tool(platform::ToolKind::LibreOffice)) {
        testing::write_file(file("notes.txt"), "charlie from the office\n");
        // A profile of its own keeps this run apart from a LibreOffice that is already open, which
        // would otherwise take over the request.
        TempDir profile;
        auto ran = run_program(*soffice, {"-env:UserInstallation=file://" + profile.path().string(), "--headless",
                                          "--norestore", "--convert-to", "pdf", "--outdir", dir.path().string(),
                                          file("notes.txt").string()});
        // The file itself is tested, not the exit status, because the merge needs it to exist; the
        // error output explains a failure.
        ASSERT_TRUE(fs::exists(file("notes.pdf"))) << ran.stderr_bytes;
        inputs.push_back(file("notes.pdf").string());
        expected.push_back("charlie from the office");
    }
    // Makes sure that the source has an outline and an open action; otherwise their absence from
    // the result would prove nothing.
    testing::ReadPdf source(a);
    ASSERT_TRUE(source.pdf.getRoot().hasKey("/Outlines"));
    ASSERT_TRUE(source.pdf.getRoot().hasKey("/OpenAction"));

    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome o = run_binary(args);
    ASSERT_EQ(o.status, 0) << o;
    // The result lies beside the first input and takes its stem, whatever the other inputs are
    // called.
    const fs::path made = file("a (merged).pdf");
    EXPECT_EQ(o.out, made.string() + "\n");
    const std::string info = checked(made);
    EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;
    EXPECT_EQ(info.find("Title:"), std::string::npos) << info;
    EXPECT_EQ(info.find("Producer:"), std::string::npos) << info;
    EXPECT_EQ(texts(made), expected);

    // Looks at the objects themselves, since pdfinfo's summary has no line for an outline or an
    // open action.
    testing::ReadPdf result(made);
    for (const char* key : {"/Outlines", "/PageLabels", "/OpenAction"}) EXPECT_FALSE(result.pdf.getRoot().hasKey(key));
    EXPECT_FALSE(result.pdf.getTrailer().hasKey("/Info"));
}

TEST_F(PdfExternal, MergeSameWidthScalesTheWiderPage) {
    const fs::path letter = gs_pdf("letter.pdf", {"letter page"}, "letter");
    const fs::path a4 = gs_pdf("a4.pdf", {"a4 page"}, "a4");
    const Outcome o = run_binary({"merge", "--same-width", letter.string(), a4.string()});
    ASSERT_EQ(o.status, 0) << o;
    const fs::path made = file("letter (merged).pdf");
    checked(made);
    // The common width is the narrower one, A4's 595 points. The letter page shrinks by 595/612,
    // so its height goes from 792 to 770, and the A4 page keeps its 842.
    const auto sizes = page_sizes(made, 2);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].first, 595, 0.5);
    EXPECT_NEAR(sizes[0].second, 792 * 595.0 / 612.0, 0.5);
    EXPECT_NEAR(sizes[1].first, 595, 0.5);
    EXPECT_NEAR(sizes[1].second, 842, 0.5);
    EXPECT_EQ(texts(made), (std::vector<std::string>{"letter page", "a4 page"}));
}

TEST_F(PdfExternal, MergeJoinsAFileWithItself) {
    const fs::path scan = gs_pdf("scan.pdf", {"front", "back"});
    // `merge` and `pdf merge` must give the same result. The file is named twice in each call, so
    // its pages have to appear twice and not be treated as a duplicate input.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", scan.string(), scan.string()},
          std::vector<std::string>{"pdf", "merge", scan.string(), scan.string()}}) {
        const Outcome o = run_binary(args);
        ASSERT_EQ(o.status, 0) << o;
        const fs::path made = file("scan (merged).pdf");
        checked(made);
        auto pages = run_program(*qpdf, {"--show-npages", made.string()});
        EXPECT_EQ(pages.stdout_bytes, "4\n");
        EXPECT_EQ(texts(made), (std::vector<std::string>{"front", "back", "front", "back"}));
        // Frees the name for the second spelling, so that its checks cannot pass on the file left
        // by the first.
        fs::remove(made);
    }
}

TEST_F(PdfExternal, OrganiseAndSplit) {
    const fs::path a = gs_pdf("a.pdf", {"page 1", "page 2", "page 3", "page 4", "page 5"});

    // `--remove` counts pages of the source, not places in the new order. `3,1-2` gives 3, 1, 2
    // and removing page 1 leaves 3, 2; removing the first place would have left 1, 2.
    const Outcome pages = run_binary({"pdf", "pages", a.string(), "--pages", "3,1-2", "--remove", "1"});
    ASSERT_EQ(pages.status, 0) << pages;
    const fs::path organized = file("a (organized).pdf");
    EXPECT_EQ(pages.out, organized.string() + "\n");
    checked(organized);
    EXPECT_EQ(texts(organized), (std::vector<std::string>{"page 3", "page 2"}));

    const Outcome split = run_binary({"pdf", "split", a.string(), "--every", "2"});
    ASSERT_EQ(split.status, 0) << split;
    const fs::path parts = file("a (parts)");
    EXPECT_EQ(split.out, parts.string() + "\n");
    // Five pages in twos leave a last part of one page, which is named by a single number. The
    // assertion stops the test here if the count is wrong, before the loop indexes the names.
    ASSERT_EQ(names_in(parts), (std::vector<std::string>{"a 1-2.pdf", "a 3-4.pdf", "a 5.pdf"}));
    const std::vector<std::vector<std::string>> expected = {{"page 1", "page 2"}, {"page 3", "page 4"}, {"page 5"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path part = parts / names_in(parts)[i];
        checked(part);
        EXPECT_EQ(texts(part), expected[i]);
    }
}

TEST_F(PdfExternal, ParameterAndInputErrorsLeaveNothing) {
    const fs::path a = gs_pdf("a.pdf", {"one", "two", "three", "four", "five"});
    const fs::path locked = encrypted(a, "locked.pdf", "user-pw");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The document has five pages, so removing `1-5` would empty it. In the last case the first
    // input is good and the second needs a password; the message must name the one at fault.
    const std::vector<Case> cases = {
        {{"pdf", "split", a.string(), "--ranges", "1-3,1-3"}, "`ranges`: `1-3` is given twice: each range makes one part"},
        {{"pdf", "pages", a.string(), "--remove", "1-5"}, "`pages`: no page would be left"},
        {{"pdf", "pages", a.string(), "--rotate", "2:45"}, "`rotate`: `45` is not a turn: use 90, 180 or 270"},
        {{"merge", a.string(), locked.string()}, locked.string() + ": the PDF is password-protected"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_binary(c.args);
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o;
        // Checked after each case, so a leftover is reported with the command that made it. Both
        // inputs must still be there too.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.pdf", "locked.pdf"})) << c.message;
    }
}

TEST_F(PdfExternal, SplitRowWorksWithoutGhostscript) {
    const fs::path scan = gs_pdf("scan.pdf", {"scan one", "scan two", "scan three"});
    const fs::path locked = encrypted(scan, "locked.pdf", "user-pw");
    TempDir empty_path;
    // Only programs looked up from here on are affected: SetUp has already stored the paths of
    // qpdf, pdfinfo and pdftotext, so `checked` and `texts` still work.
    ScopedEnv path("PATH", empty_path.path().string());

    const Outcome o = run_binary({"run", "tool.split_pdf", scan.string()});
    ASSERT_EQ(o.status, 0) << o;
    const fs::path pages = file("scan (pages)");
    ASSERT_EQ(names_in(pages), (std::vector<std::string>{"scan-001.pdf", "scan-002.pdf", "scan-003.pdf"}));
    for (int n = 1; n <= 3; ++n) {
        // The fixed `00` is right only for page numbers below 10, which is enough for three pages.
        const fs::path part = pages / ("scan-00" + std::to_string(n) + ".pdf");
        checked(part);
        EXPECT_EQ(texts(part).size(), 1u);
    }
    EXPECT_EQ(texts(pages / "scan-002.pdf"), std::vector<std::string>{"scan two"});

    // Without Ghostscript the in-process error is the one reported.
    const Outcome failed = run_binary({"run", "tool.split_pdf", locked.string()});
    EXPECT_EQ(failed.status, 1) << failed;
    EXPECT_NE(failed.err.find(locked.string() + ": the PDF is password-protected"), std::string::npos) << failed;
    EXPECT_EQ(failed.err.find("Ghostscript"), std::string::npos) << failed;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"locked.pdf", "scan (pages)", "scan.pdf"}));
}

TEST_F(PdfExternal, PagePicturesOfTwelvePages) {
    std::vector<std::string> texts_in;
    // Twelve pages reach two-digit numbers. Padding to three digits keeps the sorted names in page
    // order, so the last is 012 and not 9.
    for (int i = 1; i <= 12; ++i) texts_in.push_back("report page " + std::to_string(i));
    const fs::path report = gs_pdf("report.pdf", texts_in);
    const Outcome o = run_binary({"run", "pdf.png", report.string()});
    ASSERT_EQ(o.status, 0) << o;
    const fs::path folder = file("report");
    const auto names = names_in(folder);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "report-001.png");
    EXPECT_EQ(names.back(), "report-012.png");
    // A PNG file starts with the byte 0x89 followed by the letters `PNG`, so the comparison begins
    // at the second byte.
    EXPECT_EQ(testing::read_file(folder / "report-001.png").substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quintavel::cli
