// `pdf redact` as the built program, on PDFs that Ghostscript makes: what the tools people use to
// get covered text back (pdftotext, an uncompressed qpdf rewrite searched byte by byte, pdfimages)
// still find, what the document keeps, and the errors users see.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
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

// The eight words to hide; four on page 1, four on page 2.
const std::array<std::string, 8> MARKERS = {"ZEBRAQUARTZ", "MANGOVELVET", "COBALTFJORD", "PIXELWALRUS",
                                            "TUNDRABISON", "QUILLOCELOT", "JASPERNECTAR", "OXIDEMAGPIE"};
// Words that stay: beside the markers on pages 1 and 2, and all of page 3.
const std::array<std::string, 3> KEPT = {"HARBORLIGHT", "ORCHIDVALLEY", "SUMMITPLAIN"};

// Baselines (points from the bottom of a letter page) of the four marker lines of a page.
constexpr int BASELINES[] = {700, 580, 460, 340};

class PdfRedactExternal : public ::testing::Test {
protected:
    void SetUp() override {
        gs = tools::find_tool(platform::ToolKind::Ghostscript);
        qpdf = testing::program_on_path("qpdf");
        pdftotext = testing::program_on_path("pdftotext");
        pdfimages = testing::program_on_path("pdfimages");
        pdftoppm = testing::program_on_path("pdftoppm");
        if (!gs || !qpdf || !pdftotext || !pdfimages || !pdftoppm)
            GTEST_SKIP() << "needs Ghostscript, qpdf and poppler-utils";
    }

    fs::path file(std::string_view name) const { return dir / name; }

    // Three letter pages: markers 1-4 and "HARBORLIGHT" on page 1, markers 5-8 and "ORCHIDVALLEY"
    // on page 2 (each marker at x 72 on its own line, the kept word at x 72 below them), and
    // "SUMMITPLAIN" on page 3; with an outline and document information naming a marker.
    fs::path source_pdf() {
        std::string program =
            "[/Title (ZEBRAQUARTZ chapter) /Page 1 /OUT pdfmark [/Title (ZEBRAQUARTZ) /Author (MANGOVELVET) /DOCINFO pdfmark "
            "/Helvetica findfont 24 scalefont setfont ";
        for (int page = 0; page < 2; ++page) {
            for (int i = 0; i < 4; ++i)
                program += "72 " + std::to_string(BASELINES[i]) + " moveto (" + MARKERS[page * 4 + i] + ") show ";
            program += "72 200 moveto (" + KEPT[page] + ") show showpage ";
        }
        program += "72 500 moveto (" + KEPT[2] + ") show showpage";
        const fs::path out = file("secret.pdf");
        EXPECT_EQ(testing::make_pdf(*gs, out, program, {"-sPAPERSIZE=letter", "-dFIXEDMEDIA"}), "");
        return out;
    }

    // One area per marker line: from x 60, 8 points above the capitals to 10 below the baseline.
    std::vector<std::string> marker_areas() const {
        std::vector<std::string> args;
        for (int page = 1; page <= 2; ++page)
            for (int baseline : BASELINES) {
                const int top = 792 - baseline - 26;
                args.insert(args.end(), {"--area", "60," + std::to_string(top) + ",260,36@" + std::to_string(page)});
            }
        return args;
    }

    std::string text_of(const fs::path& pdf) {
        auto ran = run_program(*pdftotext, {pdf.string(), "-"});
        EXPECT_TRUE(ran.status.success()) << ran.stderr_bytes;
        return ran.stdout_bytes;
    }

    TempDir dir;
    TempDir home_dir;
    ScopedEnv home{"HOME", home_dir.path().string()};
    std::optional<fs::path> gs, qpdf, pdftotext, pdfimages, pdftoppm;
};

TEST_F(PdfRedactExternal, CoveredWordsCannotBeRecovered) {
    const fs::path source = source_pdf();
    const std::string before = text_of(source);
    for (const std::string& word : MARKERS) ASSERT_NE(before.find(word), std::string::npos) << word;

    std::vector<std::string> args = {"pdf", "redact", source.string()};
    const std::vector<std::string> areas = marker_areas();
    args.insert(args.end(), areas.begin(), areas.end());
    args.insert(args.end(), {"--color", "#102030", "--dpi", "100"});
    const Outcome o = run_binary(args);
    ASSERT_EQ(o.status, 0) << o;
    const fs::path result = file("secret (redacted).pdf");
    EXPECT_EQ(o.out, result.string() + "\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"secret (redacted).pdf", "secret.pdf"}));

    // pdftotext: no marker; page 3's words are still text.
    const std::string after = text_of(result);
    for (const std::string& word : MARKERS) EXPECT_EQ(after.find(word), std::string::npos) << word;
    EXPECT_NE(after.find("SUMMITPLAIN"), std::string::npos);

    // Every stream uncompressed: no marker anywhere in the bytes.
    const fs::path qdf = file("qdf.pdf");
    auto rewrite = run_program(*qpdf, {"--qdf", "--object-streams=disable", result.string(), qdf.string()});
    ASSERT_TRUE(rewrite.status.code() == 0 || rewrite.status.code() == 3) << rewrite.stderr_bytes;
    const std::string bytes = testing::read_file(qdf);
    for (const std::string& word : MARKERS) EXPECT_EQ(bytes.find(word), std::string::npos) << word;
    EXPECT_NE(bytes.find("SUMMITPLAIN"), std::string::npos);
    auto check = run_program(*qpdf, {"--check", result.string()});
    EXPECT_EQ(check.status.code(), std::optional<int>(0)) << check.stdout_bytes << check.stderr_bytes;

    // pdfimages: the two page pictures, each painted solid over every marker line, with the kept
    // word still drawn below them.
    const fs::path images = file("images");
    fs::create_directory(images);
    auto extracted = run_program(*pdfimages, {"-png", result.string(), (images / "img").string()});
    ASSERT_TRUE(extracted.status.success()) << extracted.stderr_bytes;
    ASSERT_EQ(names_in(images), (std::vector<std::string>{"img-000.png", "img-001.png"}));
    for (const char* name : {"img-000.png", "img-001.png"}) {
        auto decoded = codec::decode_picture(images / name);
        ASSERT_TRUE(decoded) << name;
        const codec::RgbaPicture page = codec::to_rgba8(decoded->picture);
        ASSERT_EQ(page.width, 850u);  // 8.5 inches at 100 dpi
        ASSERT_EQ(page.height, 1100u);
        const double k = 100.0 / 72.0;
        for (int baseline : BASELINES) {
            const int top = 792 - baseline - 26;
            std::set<std::array<std::uint8_t, 3>> colours;
            for (int y = static_cast<int>(std::ceil(top * k)); y < static_cast<int>((top + 36) * k); ++y)
                for (int x = static_cast<int>(std::ceil(60 * k)); x < static_cast<int>(320 * k); ++x) {
                    const std::uint8_t* p = &page.pixels[(std::size_t(y) * page.width + std::size_t(x)) * 4];
                    colours.insert({p[0], p[1], p[2]});
                }
            EXPECT_EQ(colours, (std::set<std::array<std::uint8_t, 3>>{{0x10, 0x20, 0x30}})) << name << " " << baseline;
        }
        std::size_t ink = 0;  // the kept word's line (baseline 200)
        for (int y = static_cast<int>((792 - 220) * k); y < static_cast<int>((792 - 195) * k); ++y)
            for (int x = static_cast<int>(72 * k); x < static_cast<int>(300 * k); ++x)
                ink += page.pixels[(std::size_t(y) * page.width + std::size_t(x)) * 4] < 128;
        EXPECT_GT(ink, 200u) << name;
    }

    // The document keeps only its page tree: no information, no outline.
    QPDF pdf;
    pdf.processFile(result.c_str());
    EXPECT_FALSE(pdf.getTrailer().hasKey("/Info"));
    EXPECT_FALSE(pdf.getTrailer().hasKey("/Encrypt"));
    EXPECT_EQ(pdf.getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
    EXPECT_EQ(bytes.find("/Outlines"), std::string::npos);
    ASSERT_EQ(pdf.getAllPages().size(), 3u);
    QPDFObjectHandle first = pdf.getAllPages().front();
    EXPECT_EQ(first.getKey("/MediaBox").unparse(), "[ 0 0 612 792 ]");
    EXPECT_EQ(first.getKey("/Rotate").getIntValue(), 0);

    // A page to look at, beside the built program (pdf-redact-look/).
    const fs::path look = fs::path(QUINTAVEL_CLI_BINARY).parent_path() / "pdf-redact-look";
    fs::remove_all(look);
    fs::create_directories(look);
    fs::copy_file(result, look / "secret (redacted).pdf");
    auto shown = run_program(*pdftoppm, {"-png", "-r", "50", "-f", "1", "-l", "1", result.string(), (look / "page").string()});
    EXPECT_TRUE(shown.status.success()) << shown.stderr_bytes;
}

TEST_F(PdfRedactExternal, TurnedPagesAndAreasOnEveryPage) {
    const fs::path source = source_pdf();
    const fs::path turned = file("turned.pdf");
    auto rotate = run_program(*qpdf, {"--rotate=+90:1", source.string(), turned.string()});
    ASSERT_EQ(rotate.status.code(), std::optional<int>(0)) << rotate.stderr_bytes;

    // Page 1 is shown 792 wide: an area 700 wide fits it but not the upright pages.
    Outcome o = run_binary({"pdf", "redact", turned.string(), "--area", "0,0,700,100@1", "--dpi", "72"});
    ASSERT_EQ(o.status, 0) << o;
    QPDF pdf;
    pdf.processFile(file("turned (redacted).pdf").c_str());
    QPDFObjectHandle first = pdf.getAllPages().front();
    EXPECT_EQ(first.getKey("/MediaBox").unparse(), "[ 0 0 792 612 ]");
    EXPECT_EQ(first.getKey("/Rotate").getIntValue(), 0);
    EXPECT_EQ(first.getKey("/Contents").getStreamData()->getSize(), std::string("q 792 0 0 612 0 0 cm /Picture Do Q").size());
    // Pages without areas keep their text.
    const std::string text = text_of(file("turned (redacted).pdf"));
    EXPECT_NE(text.find("ORCHIDVALLEY"), std::string::npos);

    o = run_binary({"pdf", "redact", turned.string(), "--area", "0,0,700,100"});
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_NE(o.err.find("`areas`: 0,0,700,100 must fit on page 2 (612 x 792)"), std::string::npos) << o;

    // An empty page list redacts nothing but still drops the document parts.
    o = run_binary({"pdf", "redact", source.string(), "--area", "0,0,10,10@,"});
    ASSERT_EQ(o.status, 0) << o;
    QPDF kept;
    kept.processFile(file("secret (redacted).pdf").c_str());
    EXPECT_FALSE(kept.getTrailer().hasKey("/Info"));
    EXPECT_EQ(kept.getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
    EXPECT_NE(text_of(file("secret (redacted).pdf")).find("ZEBRAQUARTZ"), std::string::npos);
}

TEST_F(PdfRedactExternal, RefusedParametersMakeNothing) {
    const fs::path source = source_pdf();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--area", "0,0,10,10", "--dpi", "71"}, "`dpi`: 71: use 72 to 600"},
        {{"--area", "0,0,10,10", "--dpi", "601"}, "`dpi`: 601: use 72 to 600"},
        {{"--area", "0,0,10,10", "--color", "#00000080"}, "`color`: must not be see-through: what is under it would still show"},
        {{"--area", "0,0,612.6,792"}, "`areas`: 0,0,612.6,792 must fit on page 1 (612 x 792)"},
        {{"--area", "0,0,10,10@4"}, "`areas`: page 4 does not exist (pages 1 to 3)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pdf", "redact", source.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run_binary(args);
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"secret.pdf"}) << c.message;
    }
    const Outcome edge = run_binary({"pdf", "redact", source.string(), "--area", "0,0,612.5,792@3", "--dpi", "72"});
    EXPECT_EQ(edge.status, 0) << edge;
}

}  // namespace
}  // namespace quintavel::cli
