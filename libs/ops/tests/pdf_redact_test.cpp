// PDF redaction with a stand-in for Ghostscript (a small script that writes a page picture the
// way Ghostscript would): the painted blocks, the new page, the document level, and failures of
// the renderer, which leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../src/bodies.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;

class PdfRedactTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(out);
        // A white 612 x 792 page, as Ghostscript renders a Letter page at 72 dpi.
        codec::RgbaPicture white{612, 792, std::vector<std::uint8_t>(612 * 792 * 4, 255)};
        ASSERT_TRUE(codec::save_picture(codec::from_rgba8(white), page_png, codec::PictureFormat::Png, 92));
    }

    // A stand-in renderer: copies the page picture to the output pattern (page 1's name) when
    // `write` is set, prints `error` and exits with `status`.
    tools::Converters fake_gs(bool write, int status, std::string_view error) {
        const fs::path script = dir / ("gs-" + std::to_string(++scripts));
        std::string body = "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; "
                           "esac; done\n";
        body += "echo \"$@\" > '" + (dir / "args").string() + "'\n";
        if (write) body += "cp '" + page_png.string() + "' \"$(dirname \"$out\")/p00001.png\"\n";
        if (!error.empty()) body += "echo '" + std::string(error) + "' >&2\n";
        body += "exit " + std::to_string(status) + "\n";
        quintavel::testing::stand_in(script, body);
        tools::Converters c;
        c.gs = script;
        return c;
    }

    fs::path source() {
        return quintavel::testing::write_pdf(dir / "in.pdf", quintavel::testing::simple_pdf(
                                                                  {{}, {}}, "/Outlines << /Count 0 >> /PageMode /UseOutlines"));
    }

    TempDir dir;
    fs::path out = dir / "out";
    fs::path page_png = dir / "page.png";
    int scripts = 0;
};

TEST_F(PdfRedactTest, PaintsTheBlocksAndReplacesThePage) {
    PdfRedact params;
    params.areas = {PageArea{10.2, 10.2, 5, 5, "1"}};
    params.color = "#ff0000";
    params.dpi = 72;
    const platform::CancelFlag cancel;
    auto made = run_pdf_redact(params, source(), out, fake_gs(true, 0, ""), cancel);
    ASSERT_TRUE(made) << edit_error_text(made.error());
    EXPECT_EQ(*made, out / "in (redacted).pdf");
    EXPECT_EQ(names_in(out), std::vector<std::string>{"in (redacted).pdf"});
    // The renderer was asked for page 1 alone, with an absolute input path.
    const std::string args = quintavel::testing::read_file(dir / "args");
    EXPECT_NE(args.find("-dFirstPage=1 -dLastPage=1 " + (dir / "in.pdf").string()), std::string::npos) << args;
    EXPECT_NE(args.find("-r72 "), std::string::npos);

    quintavel::testing::ReadPdf pdf(*made);
    EXPECT_EQ(pdf.pdf.getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
    QPDFObjectHandle page = pdf.pages().front();
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 612 792 ]");
    EXPECT_EQ(quintavel::testing::page_content(page), "q 612 0 0 792 0 0 cm /Picture Do Q");
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Picture");
    ASSERT_TRUE(image.isStream());
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 612);
    auto rgb = image.getStreamData(qpdf_dl_generalized);
    ASSERT_EQ(rgb->getSize(), 612u * 792u * 3u);
    auto pixel = [&](int x, int y) {
        const unsigned char* p = rgb->getBuffer() + (std::size_t(y) * 612 + std::size_t(x)) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Columns and rows 10 to 15: floor(10.2) to ceil(15.2), end excluded.
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(15, 15), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(16, 15), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(9, 10), (std::array<int, 3>{255, 255, 255}));
    // Page 2 still draws its text.
    EXPECT_NE(quintavel::testing::page_content(pdf.pages()[1]).find("(p2) Tj"), std::string::npos);
}

TEST_F(PdfRedactTest, RendererFailuresAndCancelLeaveNothing) {
    PdfRedact params;
    params.areas = {PageArea{0, 0, 10, 10, ""}};
    struct Case {
        const char* what;
        tools::Converters converters;
        bool cancelled;
        std::string error;
    };
    const Case cases[] = {
        {"a picture, but an error status", fake_gs(true, 1, "Error: /syntaxerror in page 1"), false,
         "Error: /syntaxerror in page 1"},
        {"no picture, quiet", fake_gs(false, 0, ""), false, "no pages"},
        {"no picture, a message", fake_gs(false, 0, "   **** broken file"), false, "   **** broken file"},
        {"cancelled", fake_gs(true, 0, ""), true, "cancelled"},
        {"no Ghostscript", tools::Converters{}, false, "this needs Ghostscript, which was not found"},
    };
    for (const Case& c : cases) {
        const platform::CancelFlag cancel;
        if (c.cancelled) cancel.cancel();
        auto made = run_pdf_redact(params, source(), out, c.converters, cancel);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(edit_error_text(made.error()), c.error) << c.what;
        EXPECT_TRUE(names_in(out).empty()) << c.what;
    }
}

}  // namespace
}  // namespace quintavel::ops
