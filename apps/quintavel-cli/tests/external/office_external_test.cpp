// Office files end to end, run as the built program: through LibreOffice with its private
// profile, through the office worker when LibreOffice is not on PATH, and the texts the user sees.
// The inputs are made by LibreOffice, python-docx and openpyxl.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/core/process.hpp"
#include "quintavel/core/runner.hpp"
#include "quintavel/core/tools.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

constexpr const char* PYTHON = "/usr/bin/python3";

// Makes the inputs once: report.docx (with a picture and a Chinese word), book.xlsx, left.docx
// (an EMF picture), cut.docx (its text part cut short), deck.odp and, with LibreOffice, deck.pptx
// and notes.doc.
const char* MAKE_INPUTS = R"PY(
import sys, zipfile, struct, zlib, docx, openpyxl
from docx.shared import Inches
folder = sys.argv[1]
def png(w, h):
    raw = b''.join(b'\x00' + bytes([30, 90, 200]) * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(folder + '/blue.png', 'wb').write(png(60, 30))
d = docx.Document()
d.add_heading('Quarterly report', 1)
d.add_paragraph('Sales went up in every region this quarter.')
d.add_picture(folder + '/blue.png', width=Inches(2))
d.add_paragraph('Tokyo office \u6f22\u5b57')
d.save(folder + '/report.docx')
d = docx.Document()
d.add_paragraph('A document with a picture in a format that is not drawn')
d.add_picture(folder + '/blue.png')
d.save(folder + '/left.docx')
# left.docx: the picture's part becomes an EMF file.
src = zipfile.ZipFile(folder + '/left.docx')
out = zipfile.ZipFile(folder + '/left2.docx', 'w', zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename.startswith('word/media/'):
        out.writestr(item.filename.rsplit('.', 1)[0] + '.emf', b'\x01\x00\x00\x00EMF')
        continue
    if item.filename == 'word/_rels/document.xml.rels':
        data = data.replace(b'.png"', b'.emf"')
    out.writestr(item, data)
out.close()
src = zipfile.ZipFile(folder + '/report.docx')
out = zipfile.ZipFile(folder + '/cut.docx', 'w', zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == 'word/document.xml':
        data = data[:len(data) // 2]
    out.writestr(item, data)
out.close()
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Sales'
ws.append(['Region', 'Units'])
ws.append(['North', 120])
ws.append(['South', 75.5])
wb.save(folder + '/book.xlsx')
from odf.opendocument import OpenDocumentPresentation
from odf.style import MasterPage, PageLayout, PageLayoutProperties
from odf.draw import Page, Frame, TextBox
from odf.text import P
doc = OpenDocumentPresentation()
pl = PageLayout(name='PL')
pl.addElement(PageLayoutProperties(pagewidth='28cm', pageheight='15.75cm', printorientation='landscape'))
doc.automaticstyles.addElement(pl)
mp = MasterPage(name='Default', pagelayoutname=pl)
doc.masterstyles.addElement(mp)
for title in ['Welcome deck', 'Second slide', 'Closing words']:
    page = Page(masterpagename=mp)
    f = Frame(width='24cm', height='3cm', x='2cm', y='1cm')
    tb = TextBox()
    tb.addElement(P(text=title))
    f.addElement(tb)
    page.addElement(f)
    doc.presentation.addElement(page)
doc.save(folder + '/deck.odp')
)PY";

std::string run_text(const std::string& program, const std::vector<std::string>& args) {
    auto ran = core::run_to_end(core::Command{program, args, core::Stdio::Null, core::Stdio::Piped, core::Stdio::Piped});
    if (!ran) return {};
    return ran->stdout_bytes + ran->stderr_bytes;
}

class OfficeExternal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs = new TempDir;
        const fs::path script = *inputs / "make.py";
        testing::write_file(script, MAKE_INPUTS);
        auto made = core::run_to_end(core::Command{PYTHON, {script.string(), inputs->path().string()}, core::Stdio::Null,
                                                   core::Stdio::Piped, core::Stdio::Piped});
        ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : "python did not start");
        fs::rename(*inputs / "left2.docx", *inputs / "left.docx");
        soffice = core::find_tool(core::ToolKind::LibreOffice);
        if (!soffice) return;
        TempDir profile;
        for (const auto& [to, from] : {std::pair{"pptx", "deck.odp"}, std::pair{"doc", "report.docx"}}) {
            auto ran = core::run_to_end(core::Command{
                *soffice,
                {"-env:UserInstallation=file://" + profile.path().string(), "--headless", "--convert-to", to, "--outdir",
                 inputs->path().string(), (*inputs / from).string()},
                core::Stdio::Null, core::Stdio::Piped, core::Stdio::Piped});
            ASSERT_TRUE(ran && ran->status.success());
        }
        fs::rename(*inputs / "report.doc", *inputs / "notes.doc");
    }
    static void TearDownTestSuite() {
        delete inputs;
        inputs = nullptr;
    }

    fs::path input(std::string_view name) {
        fs::copy_file(*inputs / name, dir / name, fs::copy_options::overwrite_existing);
        return dir / name;
    }
    std::string file(std::string_view name) const { return (dir / name).string(); }

    static TempDir* inputs;
    static std::optional<fs::path> soffice;
    TempDir dir;
    TempDir home_dir;
    ScopedEnv home{"HOME", home_dir.path().string()};
};

TempDir* OfficeExternal::inputs = nullptr;
std::optional<fs::path> OfficeExternal::soffice;

// LibreOffice converts in a profile of its own, which is gone afterwards.
TEST_F(OfficeExternal, LibreOfficeWithAPrivateProfile) {
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed here";
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().string());
    input("notes.doc");
    input("deck.pptx");
    fs::create_directory(dir / "out");
    const Outcome doc = run_binary({"convert", file("notes.doc"), "--to", "docx", "-o", file("out")});
    EXPECT_EQ(doc.status, 0) << doc;
    const Outcome odp = run_binary({"convert", file("deck.pptx"), "--to", "odp", "-o", file("out")});
    EXPECT_EQ(odp.status, 0) << odp;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"deck.odp", "notes.docx"}));
    for (const std::string& name : names_in(temp.path()))
        EXPECT_FALSE(name.starts_with("quintavel-office")) << "a profile folder is left behind: " << name;
    EXPECT_NE(run_text("/usr/bin/unzip", {"-p", file("out/notes.docx"), "word/document.xml"}).find("Quarterly report"),
              std::string::npos);
    EXPECT_NE(run_text("/usr/bin/unzip", {"-l", file("out/deck.odp")}).find("content.xml"), std::string::npos);
}

// Without LibreOffice on PATH the worker makes the PDFs.
TEST_F(OfficeExternal, WithoutLibreOfficeTheWorkerConverts) {
    if (!soffice) GTEST_SKIP() << "LibreOffice is needed to make the presentation";
    for (const char* name : {"report.docx", "book.xlsx", "deck.pptx"}) input(name);
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    const Outcome o = run_binary({"convert", file("report.docx"), file("book.xlsx"), file("deck.pptx"), "--to", "pdf"});
    EXPECT_EQ(o.status, 0) << o;
    const std::string report = run_text("/usr/bin/pdftotext", {file("report.pdf"), "-"});
    EXPECT_NE(report.find("Quarterly report"), std::string::npos) << report;
    EXPECT_NE(report.find("Sales went up in every region"), std::string::npos) << report;
    const std::string book = run_text("/usr/bin/pdftotext", {file("book.pdf"), "-"});
    EXPECT_NE(book.find("North"), std::string::npos) << book;
    EXPECT_NE(book.find("75.5"), std::string::npos) << book;
    const std::string deck = run_text("/usr/bin/pdftotext", {file("deck.pdf"), "-"});
    EXPECT_NE(deck.find("Closing words"), std::string::npos) << deck;
    // One page per slide, at the slide's size (28 x 15.75 cm).
    const std::string info = run_text("/usr/bin/pdfinfo", {file("deck.pdf")});
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       793.7"), std::string::npos) << info;
    EXPECT_NE(info.find(" x 446.5 pts"), std::string::npos) << info;
    EXPECT_EQ(run_text("/usr/bin/qpdf", {"--check", file("deck.pdf")}).find("ERROR"), std::string::npos);
    // The Chinese word has no font: the warning of the result.
    EXPECT_NE(o.err.find("quintavel-cli: warning: " + file("report.pdf") +
                         ": this computer has no font for Chinese text, so it is empty boxes in the PDF; install one "
                         "(on Linux: noto-fonts-cjk) and convert again\n"),
              std::string::npos)
        << o;
}

TEST_F(OfficeExternal, PartsLeftOutAndDamagedFiles) {
    input("left.docx");
    input("cut.docx");
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    const Outcome left = run_binary({"convert", file("left.docx"), "--to", "pdf", "--json"});
    EXPECT_EQ(left.status, 0) << left;
    EXPECT_NE(left.out.find("\"1 part of the document in a format Quintavel does not draw (EMF or WMF pictures, for "
                            "example) was left out of the PDF; LibreOffice converts them\""),
              std::string::npos)
        << left;
    const Outcome cut = run_binary({"convert", file("cut.docx"), "--to", "pdf"});
    EXPECT_EQ(cut.status, 1) << cut;
    EXPECT_NE(cut.err.find(file("cut.docx") + ": the file is damaged: word/document.xml is cut short or overwritten\n"),
              std::string::npos)
        << cut;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cut.docx", "left.docx", "left.pdf"}));
}

// Neither LibreOffice nor the worker: a presentation cannot be converted. The command line tells
// it before the conversion starts, in its own words (the engine's own text, "required tool
// `LibreOffice` was not found", is checked with the engine).
TEST_F(OfficeExternal, NeitherLibreOfficeNorTheWorker) {
    // The program copied under another name finds no quintavel-cli beside it.
    fs::copy_file(QUINTAVEL_CLI_BINARY, dir / "qv");
    testing::write_file(dir / "deck.pptx", "x");
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    auto ran = core::run_to_end(core::Command{dir / "qv", {"convert", file("deck.pptx"), "--to", "pdf"}, core::Stdio::Null,
                                              core::Stdio::Piped, core::Stdio::Piped});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status.code(), 4) << ran->stderr_bytes;
    EXPECT_NE(ran->stderr_bytes.find("presentation to pdf needs LibreOffice, which was not found"), std::string::npos)
        << ran->stderr_bytes;
}

}  // namespace
}  // namespace quintavel::cli
