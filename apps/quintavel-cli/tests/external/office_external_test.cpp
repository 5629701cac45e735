// Office files end to end, run as the built program: through LibreOffice with its private
// profile, through the office worker when LibreOffice is not on PATH, and the texts the user sees.
// The inputs are made by LibreOffice, python-docx and openpyxl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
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

// Makes the inputs once per test process: report.docx (with a picture and a Chinese word),
// book.xlsx, left.docx (an EMF picture), cut.docx (its text part cut short) and deck.odp. The
// files LibreOffice makes of them, deck.pptx and notes.doc, come from libreoffice_inputs().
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
    auto ran = platform::run_to_end(platform::Command{program, args, platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped});
    if (!ran) return {};
    return ran->stdout_bytes + ran->stderr_bytes;
}

// An exclusive lock on a file, held until the object goes.
class FileLock {
public:
    explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// deck.pptx (of deck.odp) and notes.doc (of report.docx) as LibreOffice writes them, made from
// the files in `made` in one profile. Every start of LibreOffice costs many seconds of processor
// time and CTest runs each test in a process of its own, so they are made once for all test
// processes of this build (under a lock, in the build tree) and found there afterwards. An empty
// path when LibreOffice fails.
fs::path libreoffice_inputs(const fs::path& soffice, const fs::path& made) {
    const fs::path cache = QUINTAVEL_TEST_CACHE_DIR;
    std::error_code ec;
    fs::create_directories(cache, ec);
    const FileLock lock(cache / "office-inputs.lock");
    if (!lock.held()) return {};
    const std::string key = std::to_string(std::hash<std::string>{}(std::string(MAKE_INPUTS) + soffice.string()));
    const fs::path folder = cache / ("office-inputs-" + key);
    if (fs::exists(folder / "deck.pptx") && fs::exists(folder / "notes.doc")) return folder;

    const fs::path work = cache / ("office-inputs-" + key + ".part");
    fs::remove_all(work, ec);
    fs::create_directories(work);
    for (const auto& [to, from] : {std::pair{"pptx", "deck.odp"}, std::pair{"doc", "report.docx"}}) {
        auto ran = platform::run_to_end(platform::Command{
            soffice,
            {"-env:UserInstallation=file://" + (work / "profile").string(), "--headless", "--norestore", "--convert-to",
             to, "--outdir", work.string(), (made / from).string()},
            platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped});
        if (!ran || !ran->status.success()) return {};
    }
    fs::remove_all(work / "profile");
    fs::rename(work / "report.doc", work / "notes.doc");
    fs::remove_all(folder, ec);
    fs::rename(work, folder);
    return folder;
}

class OfficeExternal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs = new TempDir;
        const fs::path script = *inputs / "make.py";
        testing::write_file(script, MAKE_INPUTS);
        auto made = platform::run_to_end(platform::Command{PYTHON, {script.string(), inputs->path().string()}, platform::Stdio::Null,
                                                   platform::Stdio::Piped, platform::Stdio::Piped});
        ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : "python did not start");
        fs::rename(*inputs / "left2.docx", *inputs / "left.docx");
        soffice = tools::find_tool(platform::ToolKind::LibreOffice);
    }

    // Puts LibreOffice's deck.pptx and notes.doc beside the other inputs; only the tests that use
    // them ask.
    static void add_libreoffice_inputs() {
        ASSERT_TRUE(soffice.has_value());
        const fs::path folder = libreoffice_inputs(*soffice, inputs->path());
        ASSERT_FALSE(folder.empty()) << "LibreOffice did not make deck.pptx and notes.doc";
        for (const char* name : {"deck.pptx", "notes.doc"})
            fs::copy_file(folder / name, *inputs / name, fs::copy_options::overwrite_existing);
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
    ASSERT_NO_FATAL_FAILURE(add_libreoffice_inputs());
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
    ASSERT_NO_FATAL_FAILURE(add_libreoffice_inputs());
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
    // The Chinese word is drawn with a system font that has it, with no warning.
    if (!run_text("/usr/bin/fc-list", {":charset=6f22", "family"}).empty()) {
        EXPECT_NE(report.find("Tokyo office \u6f22\u5b57"), std::string::npos) << report;
        EXPECT_EQ(o.err.find("no font for"), std::string::npos) << o;
    }
    // On a computer without a font for it, the warning of the result says which font to install.
    TempDir config;
    testing::write_file(config / "fonts.conf", "<?xml version=\"1.0\"?><fontconfig><cachedir>" + (config / "cache").string() +
                                                   "</cachedir></fontconfig>");
    ScopedEnv fontconfig("FONTCONFIG_FILE", (config / "fonts.conf").string());
    const Outcome bare = run_binary({"convert", file("report.docx"), "--to", "pdf", "-o", file("bare")});
    EXPECT_EQ(bare.status, 0) << bare;
    EXPECT_NE(bare.err.find("quintavel-cli: warning: " + file("bare/report.pdf") +
                            ": this computer has no font for Chinese text, so it is empty boxes in the PDF; install one "
                            "(on Linux: noto-fonts-cjk) and convert again\n"),
              std::string::npos)
        << bare;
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
    EXPECT_NE(cut.err.find(file("cut.docx") +
                           ": Quintavel failed: the file is damaged: word/document.xml is cut short or overwritten\n"),
              std::string::npos)
        << cut;
    // A presentation the worker cannot read has no fallback: the worker's own reason, as the
    // product's failure.
    testing::write_file(dir / "deck.pptx", "not a presentation");
    const Outcome deck = run_binary({"convert", file("deck.pptx"), "--to", "pdf"});
    EXPECT_EQ(deck.status, 1) << deck;
    EXPECT_TRUE(deck.err.starts_with("[1/1] " + file("deck.pptx") + ": Quintavel failed: ")) << deck;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cut.docx", "deck.pptx", "left.docx", "left.pdf"}));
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
    auto ran = platform::run_to_end(platform::Command{dir / "qv", {"convert", file("deck.pptx"), "--to", "pdf"}, platform::Stdio::Null,
                                              platform::Stdio::Piped, platform::Stdio::Piped});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status.code(), 4) << ran->stderr_bytes;
    EXPECT_NE(ran->stderr_bytes.find("presentation to pdf needs LibreOffice, which was not found"), std::string::npos)
        << ran->stderr_bytes;
}

}  // namespace
}  // namespace quintavel::cli
