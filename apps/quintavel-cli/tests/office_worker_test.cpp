// The hidden office worker: its command line, its report lines, its errors, and the PDFs it makes
// from small packages built here.
#include "office_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "report.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

struct WorkerOutcome {
    int status;
    std::string out;
    std::string err;
};

WorkerOutcome worker(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run_office_worker(args, out, err);
    return {status, out.str(), err.str()};
}

std::string package(std::vector<package::ZipMember> members) {
    auto bytes = package::zip_in_memory(members, false);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::string();
}

std::string docx(std::string_view text) {
    return package({{"word/document.xml",
                     "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                     "<w:body><w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p></w:body></w:document>"}});
}

constexpr std::string_view PML = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view DML = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view PKG = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string rels(std::string_view body) {
    return "<Relationships xmlns=\"" + std::string(PKG) + "\">" + std::string(body) + "</Relationships>";
}

// A presentation of 16 x 9 inches with the given slides (their XML bodies inside p:spTree); slide
// N may name media/image1.emf as rId2. `missing_slide` lists a slide that is not in the package.
std::string pptx(const std::vector<std::string>& slides, bool missing_slide = false) {
    std::vector<package::ZipMember> members;
    members.push_back({"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + std::string(REL) +
                                           "/officeDocument\" Target=\"ppt/presentation.xml\"/>")});
    std::string ids, pres_rels;
    const std::size_t count = slides.size() + (missing_slide ? 1 : 0);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + n + "\"/>";
        if (i <= slides.size())
            pres_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(REL) + "/slide\" Target=\"slides/slide" + n + ".xml\"/>";
    }
    members.push_back({"ppt/presentation.xml", "<p:presentation xmlns:p=\"" + std::string(PML) + "\" xmlns:r=\"" + std::string(REL) +
                                                   "\"><p:sldIdLst>" + ids + "</p:sldIdLst><p:sldSz cx=\"14630400\" cy=\"8229600\"/></p:presentation>"});
    members.push_back({"ppt/_rels/presentation.xml.rels", rels(pres_rels)});
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        members.push_back({"ppt/slides/slide" + n + ".xml",
                           "<p:sld xmlns:p=\"" + std::string(PML) + "\" xmlns:a=\"" + std::string(DML) + "\" xmlns:r=\"" + std::string(REL) +
                               "\"><p:cSld><p:spTree>" + slides[i] + "</p:spTree></p:cSld></p:sld>"});
        members.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                           rels("<Relationship Id=\"rId2\" Type=\"" + std::string(REL) + "/image\" Target=\"../media/image1.emf\"/>")});
    }
    members.push_back({"ppt/media/image1.emf", "EMF data"});
    return package(members);
}

std::string text_shape(std::string_view text) {
    return "<p:sp><p:spPr><a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"5486400\" cy=\"914400\"/></a:xfrm></p:spPr>"
           "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz=\"2400\"/><a:t>" + std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

constexpr std::string_view EMF_PICTURE =
    "<p:pic><p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
    "<a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm></p:spPr></p:pic>";
constexpr std::string_view CHART =
    "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"10\" cy=\"10\"/></p:xfrm><a:graphic>"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></a:graphic></p:graphicFrame>";

std::string pdf_text(const fs::path& pdf) {
    auto ran = platform::run_to_end(platform::Command{"pdftotext", {pdf.string(), "-"}, platform::Stdio::Null, platform::Stdio::Piped,
                                              platform::Stdio::Piped});
    return ran ? ran->stdout_bytes : std::string();
}

std::string pdf_info(const fs::path& pdf) {
    auto ran = platform::run_to_end(platform::Command{"pdfinfo", {pdf.string()}, platform::Stdio::Null, platform::Stdio::Piped,
                                              platform::Stdio::Piped});
    return ran ? ran->stdout_bytes : std::string();
}

TEST(OfficeWorker, CommandLineAndErrors) {
    TempDir dir;
    EXPECT_EQ(worker({}).err, "usage: --office-worker <input> <output> [characters]\n");
    const WorkerOutcome usage = worker({(dir / "a.docx").string()});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "usage: --office-worker <input> <output> [characters]\n");

    testing::write_file(dir / "notes.doc", "old word");
    testing::write_file(dir / "out.pdf", "untouched");
    const std::pair<std::string, std::string> cases[] = {
        {"notes.doc", "unsupported file format: doc\n"},
        {"README", "unsupported file format: no file extension\n"},
        {"Notes.Odt", "unsupported file format: Odt\n"},
        {"missing.docx", "I/O error: No such file or directory\n"},
    };
    for (const auto& [input, err] : cases) {
        const WorkerOutcome o = worker({(dir / input).string(), (dir / "out.pdf").string()});
        EXPECT_EQ(o.status, 1) << input;
        EXPECT_EQ(o.out, "") << input;
        EXPECT_EQ(o.err, err) << input;
        EXPECT_EQ(testing::read_file(dir / "out.pdf"), "untouched") << input;
    }
    // Not a package; an encrypted one (an OLE compound file).
    testing::write_file(dir / "plain.docx", "plain text");
    EXPECT_TRUE(worker({(dir / "plain.docx").string(), (dir / "out.pdf").string()}).err.starts_with("parse error: "));
    testing::write_file(dir / "locked.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    EXPECT_EQ(worker({(dir / "locked.xlsx").string(), (dir / "out.pdf").string()}).err,
              "file is encrypted/password-protected and cannot be converted\n");
    // The output folder does not exist: the system's text alone.
    testing::write_file(dir / "r.docx", docx("Hello"));
    const WorkerOutcome unwritable = worker({(dir / "r.docx").string(), (dir / "no/such/r.pdf").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "No such file or directory\n");
    EXPECT_EQ(testing::read_file(dir / "out.pdf"), "untouched");
}

// A fontconfig configuration that knows no font at all: the computer as if it had none.
fs::path no_system_fonts(const TempDir& dir) {
    const fs::path config = dir / "fonts.conf";
    testing::write_file(config, "<?xml version=\"1.0\"?><fontconfig><cachedir>" + (dir / "fc-cache").string() +
                                    "</cachedir></fontconfig>");
    return config;
}

std::string program_text(const std::string& program, const std::vector<std::string>& args) {
    auto ran = platform::run_to_end(platform::Command{program, args, platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped});
    return ran ? ran->stdout_bytes : std::string();
}

TEST(OfficeWorker, DocxWithTheFontCheck) {
    TempDir dir, config;
    // fontconfig reads its configuration once, at the first character the built-in fonts lack.
    ScopedEnv fontconfig("FONTCONFIG_FILE", no_system_fonts(config).string());
    testing::write_file(dir / "REPORT.DOCX", docx("Quarterly report"));
    const fs::path pdf = dir / "report.pdf";
    const WorkerOutcome two = worker({(dir / "REPORT.DOCX").string(), pdf.string()});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, "");
    EXPECT_NE(pdf_text(pdf).find("Quarterly report"), std::string::npos);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"REPORT.DOCX", "report.pdf"}));

    // With no system fonts, characters only an East-Asian font has come back, as often as given;
    // the scripts of the built-in fonts do not; an empty third argument checks nothing.
    const std::pair<std::string, std::string> checks[] = {
        {"\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", "no-font: \xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\n"},
        {"a\xD8\xB9\xD7\x90\xE0\xA4\x95\xE0\xB8\x81\xE1\x83\x90\xD5\xA1", ""},  // Latin Arabic Hebrew Devanagari Thai Georgian Armenian
        {"\xE3\x81\x8B\xED\x95\x9C", "no-font: \xE3\x81\x8B\xED\x95\x9C\n"},
        {"", ""},
    };
    for (const auto& [chars, out] : checks) {
        const WorkerOutcome o = worker({(dir / "REPORT.DOCX").string(), pdf.string(), chars, "ignored"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, out) << chars;
    }
}

TEST(OfficeWorker, PresentationPagesAndPartsLeftOut) {
    TempDir dir;
    testing::write_file(dir / "deck.pptx", pptx({text_shape("First slide") + std::string(EMF_PICTURE), text_shape("Second slide") + std::string(CHART)}));
    const fs::path pdf = dir / "deck.pdf";
    ScopedEnv debug("QUINTAVEL_OFFICE_DEBUG", "");
    const WorkerOutcome o = worker({(dir / "deck.pptx").string(), pdf.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "left-out: 2\n");
    EXPECT_EQ(o.err,
              "DEBUG unsupported element: picture ppt/media/image1.emf (not drawn: .emf pictures are not supported)\n"
              "DEBUG unsupported element: chart (not drawn)\n");
    const std::string info = pdf_info(pdf);
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       1152 x 648 pts"), std::string::npos) << info;
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("First slide"), std::string::npos) << text;
    EXPECT_NE(text.find("Second slide"), std::string::npos) << text;
}

TEST(OfficeWorker, SkippedPartFailsWithoutOutput) {
    TempDir dir;
    testing::write_file(dir / "deck.pptx", pptx({text_shape("Only slide")}, true));
    const WorkerOutcome o = worker({(dir / "deck.pptx").string(), (dir / "deck.pdf").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "parse error: a slide of the presentation is missing from the file\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"deck.pptx"}));
}

// Slides LibreOffice wrote (from slide_scripts.fodp beside the fixture) with Chinese, Hebrew and
// Arabic text, and a DOCX in Hebrew: each script comes back from the PDF in its logical order
// (shaped, right-to-left words in their order) and the faces that drew it are embedded.
TEST(OfficeWorker, OtherScriptsAreShapedOrderedAndEmbedded) {
    if (!quintavel::testing::program_on_path("pdffonts") || !quintavel::testing::program_on_path("pdftotext"))
        GTEST_SKIP() << "poppler's tools are not installed";
    TempDir dir;
    const char* source = std::getenv("QUINTAVEL_TEST_SOURCE");
    fs::copy_file(fs::path(source != nullptr ? source : ".") / "libs/formats/office/tests/data/slide_scripts.pptx",
                  dir / "scripts.pptx");
    const fs::path pdf = dir / "scripts.pdf";
    const WorkerOutcome o = worker({(dir / "scripts.pptx").string(), pdf.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), std::string::npos) << text;
    EXPECT_NE(text.find("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"), std::string::npos) << text;
    const std::string fonts = program_text("pdffonts", {pdf.string()});
    EXPECT_NE(fonts.find("NotoSansHebrew"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("NotoSansArabic"), std::string::npos) << fonts;
    // Chinese is drawn with the system's font for it, where there is one.
    if (!program_text("fc-list", {":charset=4f60", "family"}).empty()) {
        EXPECT_NE(text.find("Chinese: \u4F60\u597D\u4E16\u754C"), std::string::npos) << text;
        EXPECT_GE(std::count(fonts.begin(), fonts.end(), '+'), 4) << fonts;
    }
    std::istringstream rows(fonts);
    std::string row;
    while (std::getline(rows, row)) {
        if (row.find('+') != std::string::npos) {
            EXPECT_NE(row.find(" yes "), std::string::npos) << "not embedded: " << row;
        }
    }

    testing::write_file(dir / "hebrew.docx", docx("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"));
    const WorkerOutcome d = worker({(dir / "hebrew.docx").string(), (dir / "hebrew.pdf").string()});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string hebrew = pdf_text(dir / "hebrew.pdf");
    EXPECT_NE(hebrew.find("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), std::string::npos) << hebrew;
}

// The conversion engine starts this program with the worker arguments that discovery hands it:
// they are the ones the entry takes as the worker's mode.
TEST(OfficeWorker, DiscoveryGivesTheEngineTheWorkerMode) {
    const tools::Converters converters = discover_converters();
    EXPECT_EQ(converters.cli_worker_args, (std::vector<std::string>{"--office-worker"}));
    // Without input and output: the worker's own usage line, not the command line's.
    EXPECT_EQ(test::run(converters.cli_worker_args),
              (test::Outcome{2, "", "usage: --office-worker <input> <output> [characters]\n"}));
}

#ifdef QUINTAVEL_CLI_BINARY
// The font check asks the system's fonts too: a character some installed font has draws, so it
// is not reported; on a computer without fonts for it, it is.
TEST(OfficeWorker, FontCheckCountsTheSystemFonts) {
    TempDir dir;
    testing::write_file(dir / "r.docx", docx("Hi"));
    const std::vector<std::string> args = {"--office-worker", (dir / "r.docx").string(), (dir / "r.pdf").string(),
                                           "\u6F22"};
    const test::Outcome bare = test::run_program(QUINTAVEL_CLI_BINARY, args, -1, {},
                                                 "FONTCONFIG_FILE=" + no_system_fonts(dir).string());
    EXPECT_EQ(bare.status, 0) << bare;
    EXPECT_EQ(bare.out, "no-font: \u6F22\n");
    if (program_text("fc-list", {":charset=6f22", "family"}).empty()) GTEST_SKIP() << "no font here has \u6F22";
    const test::Outcome system = test::run_binary(args);
    EXPECT_EQ(system.status, 0) << system;
    EXPECT_EQ(system.out, "");
}

// The hidden mode as the program runs it: first argument exactly "--office-worker", no lock, no
// option parsing.
TEST(OfficeWorker, HiddenModeOfTheProgram) {
    TempDir dir;
    testing::write_file(dir / "r.docx", docx("Hi"));
    const test::Outcome o = test::run_binary({"--office-worker", (dir / "r.docx").string(), (dir / "r.pdf").string(), "--json"});
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(fs::exists(dir / "r.pdf"));
    const test::Outcome usage = test::run_binary({"--office-worker"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: --office-worker <input> <output> [characters]\n");
}
#endif

}  // namespace
}  // namespace quintavel::cli
