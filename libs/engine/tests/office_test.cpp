// Office conversion: LibreOffice's arguments, the office worker's caller (pre-scan, time limit,
// report lines, PDF checks, fallback) with stand-in workers, and the dispatcher's second try.
#include "quintavel/tools/office.hpp"
#include "quintavel/engine/document_convert.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/engine/engine.hpp"
#include "quintavel/office/office_pdf.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;

// The engine's fallback: the built-in PDF layout.
tools::BuiltinPdf builtin_pdf() {
    // Binds the PDF target, so that the conversion calls below receive the layout as a plain
    // function from input path to output path.
    return [](const fs::path& input, const fs::path& output) { return convert_document(input, output, document::DocumentTarget::Pdf); };
}
using quintavel::testing::names_in;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;

constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The body goes in as it is, without escaping, so callers pass well-formed XML that uses the w:
// prefix bound here.
std::string docx_xml(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + std::string(W_NS) + "\"><w:body>" +
           std::string(body) + "</w:body></w:document>";
}

// A failed packing is recorded and gives an empty string, so the calling test goes on with an
// empty file instead of reading a missing value.
std::string package(std::vector<package::ZipMember> members) {
    auto bytes = package::zip_in_memory(members, false);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::string();
}

// The package holds word/document.xml and nothing else, whatever extension the path has. The
// dispatcher tests rely on this: under the name deck.pptx it is a sound ZIP without a single
// slide, so the scan of a presentation finds neither text nor damage in it.
fs::path write_docx(const fs::path& path, std::string_view body) {
    testing::write_file(path, package({{"word/document.xml", docx_xml(body)}}));
    return path;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = testing::read_file(path);
    // The conversion from char to an unsigned byte wraps, so a char of -1 becomes 255 and font
    // data keeps its values where char is signed.
    return {text.begin(), text.end()};
}

// A real one-page PDF with text (made by the office converter with the Noto fonts of the system).
std::string pdf_with_text() {
    // Made on the first call and kept for the rest of the process, so the tests that need it share
    // one conversion. A failure is kept as well, as an empty string, and then shows up in those
    // tests as an unreadable fixture.
    static const std::string pdf = [] {
        const fs::path noto = "/usr/share/fonts/truetype/noto";
        std::vector<std::vector<std::uint8_t>> files;
        for (const char* name : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf", "NotoSans-BoldItalic.ttf"})
            files.push_back(read_bytes(noto / name));
        office::OfficeConvertOptions options;
        // The list of files is complete before this loop and lives until the conversion is over,
        // so the entries stay good whether they copy the bytes or only refer to them.
        for (const auto& f : files) options.fonts.emplace_back(f);
        const std::string docx = package({{"word/document.xml", docx_xml("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>")}});
        auto made = office::convert_office_bytes(office::OfficeFormat::Docx,
                                         std::span(reinterpret_cast<const std::uint8_t*>(docx.data()), docx.size()), options);
        return made ? made->pdf : std::string();
    }();
    return pdf;
}

// A one-page PDF without any font.
std::string pdf_without_fonts() {
    // Only a rectangle is drawn. The result is a readable PDF with no font in it, which passes for
    // a file with no known text and is refused for a package in which text was seen.
    pdf::PdfCanvas canvas;
    canvas.begin_page(200, 200);
    canvas.fill_rect(10, 10, 50, 50, pdf::PDF_BLACK);
    auto pdf = canvas.finish();
    return pdf ? *pdf : std::string();
}

// ---- LibreOffice ------------------------------------------------------------------------------

TEST(LibreOffice, ProfileUrlAndArguments) {
    // Slashes stay, a space becomes %20, and é is written as its two UTF-8 bytes, %C3%A9. A path
    // without a leading slash gets one, so the URL has three slashes even for an empty path.
    EXPECT_EQ(tools::libreoffice_profile_url("/tmp/my work/é/profile"), "file:///tmp/my%20work/%C3%A9/profile");
    EXPECT_EQ(tools::libreoffice_profile_url("relative"), "file:///relative");
    EXPECT_EQ(tools::libreoffice_profile_url(""), "file:///");
    EXPECT_EQ(tools::libreoffice_args("/p", "csv:Text - txt - csv (StarCalc):9,34,76,1", "/w/out", "/in/book.xlsx"),
              (std::vector<std::string>{"-env:UserInstallation=file:///p", "--headless", "--norestore", "--convert-to",
                                        "csv:Text - txt - csv (StarCalc):9,34,76,1", "--outdir", "/w/out",
                                        "/in/book.xlsx"}));
}

// LibreOffice is given a profile folder of its own in the temporary folder; it is gone afterwards,
// whatever the outcome. A zero exit without the result reports the last line of its errors.
TEST(LibreOffice, PrivateProfileIsRemovedAndFailuresReadTheErrorOutput) {
    TempDir dir;
    const fs::path log = dir / "args";
    // The script logs its arguments, one to a line, and exits with 3 if the profile folder is not
    // there yet, so the caller has to create it before the start. It puts a file inside, so the
    // clean-up has to remove a folder that is not empty. The loop shifts until only the input is
    // left and picks up the value of --outdir on the way. An input named bad* gives an error text,
    // exit code 0 and no result.
    const fs::path program = stand_in(
        dir / "soffice",
        "printf '%s\\n' \"$@\" > '" + log.string() + "'\n"
        "profile=$(printf '%s' \"$1\" | sed 's|-env:UserInstallation=file://||')\n"
        "[ -d \"$profile\" ] || exit 3\n"
        "mkdir -p \"$profile/user\"; echo x > \"$profile/user/registrymodifications.xcu\"\n"
        "echo 'some output nobody reads'\n"
        "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && outdir=$2; shift; done\n"
        "case \"$(basename \"$1\")\" in bad*) echo 'Error: source file could not be loaded' >&2; exit 0;; esac\n"
        "stem=$(basename \"$1\"); stem=${stem%.*}; echo made > \"$outdir/$stem.csv\"\n");
    testing::write_file(dir / "book.xlsx", "x");
    testing::write_file(dir / "bad.xlsx", "x");
    // Only the work folder is made here. The script writes into the output folder without creating
    // it, so the call has to make work/out itself.
    fs::create_directory(dir / "work");

    auto made = tools::convert_with_libreoffice(program, dir / "book.xlsx", dir / "work", "tsv",
                                         "csv:Text - txt - csv (StarCalc):9,34,76,1", platform::CancelFlag{});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    // The wanted format is tsv, yet the file is called book.csv: LibreOffice takes the extension
    // from the part of the filter before the colon.
    EXPECT_EQ(*made, dir / "work/out/book.csv");
    const std::string args = testing::read_file(log);
    // The first logged line is the profile argument. The prefix is 29 characters long, so with the
    // first newline at 29 + n the n characters after the prefix are the path.
    const std::string profile = args.substr(std::string("-env:UserInstallation=file://").size(),
                                            args.find('\n') - std::string("-env:UserInstallation=file://").size());
    EXPECT_TRUE(profile.starts_with(fs::temp_directory_path().string())) << profile;
    EXPECT_FALSE(fs::exists(profile)) << "the profile folder is left behind";

    fs::create_directory(dir / "work2");
    auto failed = tools::convert_with_libreoffice(program, dir / "bad.xlsx", dir / "work2", "pdf", std::nullopt, platform::CancelFlag{});
    ASSERT_FALSE(failed);
    // The script also wrote a line to standard output. The message must hold the line from
    // standard error and nothing of the other.
    EXPECT_EQ(platform::core_error_text(failed.error()), "LibreOffice failed: Error: source file could not be loaded");
}

TEST(LibreOffice, CancelEndsTheRunQuickly) {
    TempDir dir;
    // exec puts sleep in the place of the shell, so stopping the program stops the sleep itself.
    // Otherwise a sleep left behind could hold the output pipes open for 30 seconds.
    const fs::path program = stand_in(dir / "soffice", "exec sleep 30\n");
    testing::write_file(dir / "a.docx", "x");
    fs::create_directory(dir / "work");
    platform::CancelFlag cancel;
    // The thread works on a copy of the flag, so the test also needs copies to share one state.
    // The jthread joins when it goes out of scope, so it cannot outlive the test.
    std::jthread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto made = tools::convert_with_libreoffice(program, dir / "a.docx", dir / "work", "pdf", std::nullopt, cancel);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, platform::CoreError::Kind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- Pieces of the worker's caller -------------------------------------------------------------

TEST(OfficeWorkerCall, TimeLimitGrowsWithTheFile) {
    // The values follow 120 seconds plus 2 for each whole MiB, at most 600. 10 MiB gives 120 + 20
    // = 140, one byte less than 1 MiB adds nothing, 239 MiB gives 598, and 300 MiB would give 720
    // but stays at 600. A file of unknown size gets the base of 120.
    const std::uint64_t mib = 1024 * 1024;
    EXPECT_EQ(tools::office_time_limit(10 * mib).count(), 140);
    EXPECT_EQ(tools::office_time_limit(mib).count(), 122);
    EXPECT_EQ(tools::office_time_limit(mib - 1).count(), 120);
    EXPECT_EQ(tools::office_time_limit(239 * mib).count(), 598);
    EXPECT_EQ(tools::office_time_limit(240 * mib).count(), 600);
    EXPECT_EQ(tools::office_time_limit(300 * mib).count(), 600);
    EXPECT_EQ(tools::office_time_limit(std::nullopt).count(), 120);
}

TEST(OfficeWorkerCall, ReportLinesBecomeNotes) {
    // The sample characters after "no-font:" decide the scripts: a Han character sets the first
    // flag (Chinese), kana the second (Japanese), Hangul the third (Korean), and Latin letters
    // give no note. A count may have spaces around it or a plus before it. A minus, a trailing
    // letter, a plus alone or a number too large drops the line without an error. Unknown lines
    // are passed over, and the last line needs no newline.
    const std::pair<std::string, std::vector<platform::OfficeNote>> cases[] = {
        {"no-font: \xE6\xBC\xA2\n", {platform::OfficeNote::missing_fonts(true, false, false)}},
        {"no-font: abc\n", {}},
        {"no-font: \xE3\x81\x8B\xED\x95\x9C\r\n", {platform::OfficeNote::missing_fonts(false, true, true)}},
        {"left-out: 3\n", {platform::OfficeNote::left_out(3)}},
        {"left-out: +3\n", {platform::OfficeNote::left_out(3)}},
        {"left-out:  7 \n", {platform::OfficeNote::left_out(7)}},
        {"left-out: -3\n", {}},
        {"left-out: 3a\n", {}},
        {"left-out: +\n", {}},
        {"left-out: 99999999999999999999999\n", {}},
        {"no-font: \xE6\xBC\xA2\nleft-out: 2", {platform::OfficeNote::missing_fonts(true, false, false), platform::OfficeNote::left_out(2)}},
        {"something else\nleft-out:3\n", {}},
    };
    for (const auto& [text, notes] : cases) {
        const auto got = tools::parse_office_notes(text);
        // The sizes are compared with ASSERT because the loop below indexes the result by the
        // expected notes; a shorter result would be read past its end.
        ASSERT_EQ(got.size(), notes.size()) << text;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(got[i].kind, notes[i].kind) << text;
            EXPECT_EQ(got[i].chinese, notes[i].chinese) << text;
            EXPECT_EQ(got[i].japanese, notes[i].japanese) << text;
            EXPECT_EQ(got[i].korean, notes[i].korean) << text;
            EXPECT_EQ(got[i].count, notes[i].count) << text;
        }
    }
}

TEST(OfficeWorkerCall, FailureReasons) {
    // Only exit code 1 makes the error output count, and then its last line that is not blank is
    // taken, with the spaces around it removed. Any other code, or none at all, gives the generic
    // sentence even when there is a usable line.
    const std::string generic = "the converter stopped on this file; it may be damaged";
    EXPECT_EQ(tools::office_failure_reason(1, "warning\n   cannot open input  \n\n"), "cannot open input");
    EXPECT_EQ(tools::office_failure_reason(1, "\n \n"), generic);
    EXPECT_EQ(tools::office_failure_reason(2, "cannot open input\n"), generic);
    EXPECT_EQ(tools::office_failure_reason(std::nullopt, "cannot open input\n"), generic);
    std::string long_line;
    // Each é takes two bytes, so the line has 250 characters in 500 bytes. The limit counts
    // characters: 200 of them are the 400 bytes expected here, where a limit of 200 bytes would
    // keep only 100.
    for (int i = 0; i < 250; ++i) long_line += "\xC3\xA9";
    EXPECT_EQ(tools::office_failure_reason(1, long_line), long_line.substr(0, 400));  // 200 characters
}

TEST(OfficeWorkerCall, SampleCharactersGoToTheWorker) {
    tools::OfficeTextScan scan;
    // The text has two Han characters and one Hangul syllable. The scan keeps one sample per
    // script, the first it meets, so the last character of the text is missing from the argument
    // below.
    tools::scan_office_text(scan, "Report \xE6\xBC\xA2 and \xED\x95\x9C, \xE5\xAD\x97");
    EXPECT_TRUE(scan.has_text);
    // The arguments that start the program as the worker come first, as given.
    const std::vector<std::string> mode = {"--worker-mode", "pdf"};
    EXPECT_EQ(tools::office_worker_args(mode, "/a/r.docx", "/b/r.pdf", scan),
              (std::vector<std::string>{"--worker-mode", "pdf", "/a/r.docx", "/b/r.pdf", "\xE6\xBC\xA2\xED\x95\x9C"}));
    tools::OfficeTextScan latin;
    // White space does not count as text. The second call works on the same scan, which gathers
    // across calls, as it must when a package has several text parts.
    tools::scan_office_text(latin, "  \t\n");
    EXPECT_FALSE(latin.has_text);
    tools::scan_office_text(latin, "Latin only");
    EXPECT_TRUE(latin.has_text);
    // Without samples the last argument is left out altogether, not passed as an empty string.
    EXPECT_EQ(tools::office_worker_args({}, "/a/r.docx", "/b/r.pdf", latin),
              (std::vector<std::string>{"/a/r.docx", "/b/r.pdf"}));
}

TEST(OfficeWorkerCall, TextPartsByExtension) {
    // The extension of the name is compared without regard to case, and only files directly in the
    // expected folder count, so word/sub/document.xml and the .rels parts are out. The document's
    // own extension matters as well: the same part name is no text part for odt.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"word/document.xml", "docx", true},     {"word/header1.XML", "docx", true},
        {"word/footnotes.xml", "docx", true},    {"word/styles.xml", "docx", false},
        {"word/sub/document.xml", "docx", false}, {"word/document.xml.rels", "docx", false},
        {"ppt/slides/slide3.xml", "pptx", true}, {"ppt/slides/_rels/slide3.xml.rels", "pptx", false},
        {"ppt/slideLayouts/slideLayout1.xml", "pptx", false},
        {"xl/sharedStrings.xml", "xlsx", true},  {"xl/worksheets/sheet2.xml", "xlsx", true},
        {"xl/styles.xml", "xlsx", false},        {"word/document.xml", "odt", false},
    };
    for (const auto& [name, extension, expected] : cases) EXPECT_EQ(tools::is_office_text_part(name, extension), expected) << name;
    const std::vector<std::string> names = {"[Content_Types].xml", "word/document.xml", "word/styles.xml", "word/footer1.xml"};
    // The search moves this iterator past each match, so repeated calls walk through the list:
    // first the document, then footer1 with styles skipped, and at the end no value.
    auto it = names.begin();
    EXPECT_EQ(tools::find_office_text_part(it, names.end(), "docx"), "word/document.xml");
    EXPECT_EQ(tools::find_office_text_part(it, names.end(), "docx"), "word/footer1.xml");
    EXPECT_EQ(tools::find_office_text_part(it, names.end(), "docx"), std::nullopt);
}

TEST(OfficeWorkerCall, PreScanFindsDamagedParts) {
    TempDir dir;
    // Cut in the middle: end tags missing.
    const std::string cut = docx_xml("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>").substr(0, 150);
    testing::write_file(dir / "cut.docx", package({{"word/document.xml", cut}, {"word/footer1.xml", "<w:ftr/>"}}));
    auto scanned = tools::scan_office_package(dir / "cut.docx");
    // Damage is not a failure of the scan. The scan returns a value that names the damaged part,
    // and returns none only when the file is no package, as at the end of this test.
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->damaged_part, "word/document.xml");

    // A checksum error while reading.
    std::string bytes = package({{"word/document.xml", docx_xml("<w:p><w:r><w:t>Hello there</w:t></w:r></w:p>")}});
    // The first match is the name in the entry's local header, 17 characters long, with the packed
    // content behind it; the directory at the end of the ZIP repeats the name later. Changing one
    // byte there leaves all the sizes as they were.
    const std::size_t data = bytes.find("word/document.xml") + 17;
    bytes[data + 5] = static_cast<char>(bytes[data + 5] ^ 0x55);
    testing::write_file(dir / "crc.docx", bytes);
    scanned = tools::scan_office_package(dir / "crc.docx");
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->damaged_part, "word/document.xml");

    // Sound text, an XLSX with numbers only, a UTF-16 part, a part with no element.
    write_docx(dir / "ok.docx", "<w:p><w:r><w:t>caf&#233; &amp; \xE6\xBC\xA2</w:t></w:r></w:p>");
    // The numeric and the named entity have to pass as sound XML, and the Han character after them
    // has to be found. Its bytes E6 BC A2 are U+6F22.
    scanned = tools::scan_office_package(dir / "ok.docx");
    ASSERT_TRUE(scanned);
    EXPECT_FALSE(scanned->damaged_part);
    EXPECT_EQ(scanned->text.han, U'\u6F22');
    // The length is given because the string holds zero bytes and would otherwise end at the first
    // one. The six bytes are the UTF-16 byte order mark and "<s", which is no complete XML, and
    // the part must still not be reported as damaged.
    testing::write_file(dir / "n.xlsx", package({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c><v>42</v></c></row></sheetData></worksheet>"},
                                                 {"xl/sharedStrings.xml", std::string("\xFF\xFE<\0s\0", 6)}}));
    scanned = tools::scan_office_package(dir / "n.xlsx");
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->text.has_text);
    EXPECT_FALSE(scanned->damaged_part);
    testing::write_file(dir / "empty.pptx", package({{"ppt/slides/slide1.xml", "  "}}));
    // A part with nothing but spaces parses to no element, and that counts as damage.
    EXPECT_EQ(tools::scan_office_package(dir / "empty.pptx")->damaged_part, "ppt/slides/slide1.xml");
    // Not a package: no scan at all.
    testing::write_file(dir / "plain.docx", "plain text");
    EXPECT_FALSE(tools::scan_office_package(dir / "plain.docx"));
}

// ---- The converter's own notes -----------------------------------------------------------------

std::vector<std::string> warning_texts(const std::vector<office::OfficeWarning>& warnings) {
    std::vector<std::string> texts;
    for (const office::OfficeWarning& w : warnings) texts.push_back(office::office_warning_text(w));
    return texts;
}

TEST(OfficeConverter, DocxDrawingsThatAreNotDrawn) {
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"image\" Target=\"media/a.emf\"/>"
                             "<Relationship Id=\"rId2\" Type=\"image\" Target=\"media/b.png\"/></Relationships>";
    // The end of the URI says what the drawing is, a chart or a picture, and the embed value is
    // the relationship id of the image.
    auto drawing = [](std::string_view uri, std::string_view embed) {
        return "<w:r><w:drawing><wp:inline xmlns:wp=\"wp\"><wp:extent cx=\"914400\" cy=\"914400\"/>"
               "<a:graphic xmlns:a=\"a\"><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/" +
               std::string(uri) + "\"><pic:pic xmlns:pic=\"p\"><a:blip xmlns:r=\"r\" r:embed=\"" + std::string(embed) +
               "\"/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    };
    // Three drawings fail in three ways: a chart has no image, rId1 leads to a picture in an
    // unsupported format, and rId2, inside a table cell, leads to bytes that are no PNG. The
    // warnings are expected in the order of the document, with the table last.
    const std::string body = "<w:p>" + drawing("chart", "") + drawing("picture", "rId1") + "<w:r><w:t>Text</w:t></w:r></w:p>"
                             "<w:tbl><w:tr><w:tc><w:p>" + drawing("picture", "rId2") + "</w:p></w:tc></w:tr></w:tbl>";
    const std::string docx = package({{"word/document.xml", docx_xml(body)}, {"word/_rels/document.xml.rels", rels},
                                      {"word/media/a.emf", "EMF"}, {"word/media/b.png", "not really a png"}});
    office::OfficeConvertOptions options;
    options.read_only = true;
    auto made = office::convert_office_bytes(office::OfficeFormat::Docx, std::span(reinterpret_cast<const std::uint8_t*>(docx.data()), docx.size()), options);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(warning_texts(made->warnings),
              (std::vector<std::string>{"unsupported element: chart (not drawn)",
                                        "unsupported element: picture word/media/a.emf (not drawn: .emf pictures are not supported)",
                                        "unsupported element: picture (not drawn: it cannot be decoded)"}));
}

TEST(OfficeConverter, FailureTexts) {
    office::OfficeConvertOptions options;
    const std::string not_zip = "plain";
    // The span only points into the string, so the argument has to be a named string that lives
    // through the conversion.
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    for (office::OfficeFormat format : {office::OfficeFormat::Docx, office::OfficeFormat::Pptx, office::OfficeFormat::Xlsx}) {
        auto made = office::convert_office_bytes(format, bytes(not_zip), options);
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().starts_with("parse error: ")) << made.error();
    }
    const std::string doctype = package({{"word/document.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + docx_xml("<w:p><w:r><w:t>&e;</w:t></w:r></w:p>")}});
    auto refused = office::convert_office_bytes(office::OfficeFormat::Docx, bytes(doctype), options);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("parse error: ")) << refused.error();
    // The passwd file usually begins with "root:", so finding that in the message would mean that
    // the entity had pulled the file's content in.
    EXPECT_EQ(refused.error().find("root:"), std::string::npos);
}

// ---- The worker run, with stand-ins -------------------------------------------------------------

class OfficeWorkerRun : public ::testing::Test {
protected:
    // A stand-in worker: BODY runs with $input, $output and $chars set.
    tools::Converters worker(const std::string& body) {
        tools::Converters c;
        c.cli_worker_args = {"--worker-mode"};
        // Exit code 9 shows at once when the mode argument does not come first. The fourth
        // argument, the sample characters, is missing for a text without any, and $chars is then
        // empty. Each start adds a line to the file "started", so a test can tell whether the
        // worker ran. The script's path is the same on each call, so a test has one worker at a
        // time.
        c.cli = stand_in(dir / "worker", "[ \"$1\" = --worker-mode ] || exit 9\ninput=$2; output=$3; chars=$4\n"
                                         "echo started >> '" + (dir / "started").string() + "'\n" + body);
        return c;
    }
    // The override lies outside the fixture object and would last into the next test. TearDown
    // also runs after a failed ASSERT, so the short limit ends with its test.
    void TearDown() override { tools::detail::set_office_time_limit_override(std::chrono::milliseconds(0)); }
    TempDir dir;
};

TEST_F(OfficeWorkerRun, NotesFromTheReportLines) {
    testing::write_file(dir / "fixture.pdf", pdf_with_text());
    // The characters make a full circle: the scan finds them in the DOCX, the worker gets them as
    // its fourth argument and prints them back as a report line, and the caller turns that line
    // into the note for Chinese and Korean. The copied PDF has to contain a font, since text was
    // seen in the package.
    const tools::Converters c = worker("cp '" + (dir / "fixture.pdf").string() + "' \"$output\"\n"
                                "printf '%s' \"$chars\" > '" + (dir / "chars").string() + "'\n"
                                "printf 'no-font: %s\\nleft-out: 2\\n' \"$chars\"\n");
    write_docx(dir / "r.docx", "<w:p><w:r><w:t>\xE6\xBC\xA2 \xED\x95\x9C</w:t></w:r></w:p>");
    auto notes = tools::convert_office_to_pdf(dir / "r.docx", dir / "r.pdf", c, platform::CancelFlag{}, builtin_pdf());
    ASSERT_TRUE(notes) << platform::core_error_text(notes.error());
    ASSERT_EQ(notes->size(), 2u);
    EXPECT_EQ(platform::office_note_message((*notes)[0]), platform::office_note_message(platform::OfficeNote::missing_fonts(true, false, true)));
    EXPECT_EQ(platform::office_note_message((*notes)[1]), platform::office_note_message(platform::OfficeNote::left_out(2)));
    EXPECT_EQ(testing::read_file(dir / "chars"), "\xE6\xBC\xA2\xED\x95\x9C");
}

TEST_F(OfficeWorkerRun, TimeLimitKillsTheWorkerAndLeavesNothing) {
    const tools::Converters c = worker("echo partial > \"$output\"\nexec sleep 30\n");
    // A file that is no ZIP gives no scan result, and the conversion goes on to the worker, which
    // is what this test needs.
    testing::write_file(dir / "deck.pptx", "not a zip");
    tools::detail::set_office_time_limit_override(std::chrono::milliseconds(1000));
    const auto start = std::chrono::steady_clock::now();
    auto notes = tools::convert_office_to_pdf(dir / "deck.pptx", dir / "deck.pdf", c, platform::CancelFlag{}, builtin_pdf());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(notes);
    EXPECT_EQ(platform::core_error_text(notes.error()),
              "Quintavel failed: the converter was stopped after 1 s on this file; it may be damaged");
    // The lower bound shows that the worker was given its whole second, the upper one that the
    // call did not wait for the 30 seconds of sleep. The partial output written before the sleep
    // has to be gone as well.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(dir / "deck.pdf"));
}

TEST_F(OfficeWorkerRun, CancelStopsWithoutFallback) {
    const tools::Converters c = worker("echo partial > \"$output\"\nexec sleep 30\n");
    write_docx(dir / "r.docx", "<w:p><w:r><w:t>Hi</w:t></w:r></w:p>");
    platform::CancelFlag cancel;
    std::jthread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.cancel();
    });
    // The input is a sound DOCX and the built-in layout is handed over, so a fallback would be
    // able to write r.pdf. That the file is missing afterwards shows that cancelling does not lead
    // there.
    auto notes = tools::convert_office_to_pdf(dir / "r.docx", dir / "r.pdf", c, cancel, builtin_pdf());
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error().kind, platform::CoreError::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(dir / "r.pdf"));
}

TEST_F(OfficeWorkerRun, FailuresOfTheWorkerAndOfItsPdf) {
    testing::write_file(dir / "nofonts.pdf", pdf_without_fonts());
    testing::write_file(dir / "deck.pptx", "x");
    // An empty message marks the case that has to succeed. The others are beginnings of the error
    // text, because the unreadable PDF's message goes on with a detail after the colon. The shell
    // that kills itself leaves no exit code and gets the generic sentence, just like exit code 3.
    const std::pair<std::string, std::string> cases[] = {
        {"echo warning >&2; echo '  cannot open input ' >&2; echo >&2; exit 1\n", "cannot open input"},
        {"exit 3\n", "the converter stopped on this file; it may be damaged"},
        {"kill -9 $$\n", "the converter stopped on this file; it may be damaged"},
        {"echo 'not a pdf' > \"$output\"\n", "the PDF is not readable: "},
        {"cp '" + (dir / "nofonts.pdf").string() + "' \"$output\"\n", ""},
    };
    for (const auto& [body, message] : cases) {
        const tools::Converters c = worker(body);
        auto notes = tools::convert_office_to_pdf(dir / "deck.pptx", dir / "deck.pdf", c, platform::CancelFlag{}, builtin_pdf());
        if (message.empty()) {
            // No text in the package seen: a PDF without fonts is fine.
            EXPECT_TRUE(notes) << body;
            // The result is removed so that a later case, which checks that no deck.pdf exists,
            // would not find this one.
            fs::remove(dir / "deck.pdf");
            continue;
        }
        ASSERT_FALSE(notes) << body;
        EXPECT_TRUE(platform::core_error_text(notes.error()).starts_with("Quintavel failed: " + message))
            << platform::core_error_text(notes.error());
        EXPECT_FALSE(fs::exists(dir / "deck.pdf")) << body;
    }
    // Text in the package but no font in the PDF.
    testing::write_file(dir / "n.pptx", package({{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:t>42</a:t></p:sld>"}}));
    auto notes = tools::convert_office_to_pdf(dir / "n.pptx", dir / "n.pdf", worker("cp '" + (dir / "nofonts.pdf").string() + "' \"$output\"\n"),
                                       platform::CancelFlag{}, builtin_pdf());
    ASSERT_FALSE(notes);
    EXPECT_EQ(platform::core_error_text(notes.error()),
              "Quintavel failed: the PDF came out without its text: no usable font was found");
}

TEST_F(OfficeWorkerRun, DamagedPackageIsRefusedBeforeTheWorkerStarts) {
    // This worker would fail as well, but only after leaving its mark in "started". The missing
    // mark shows that the scan alone refused the file.
    const tools::Converters c = worker("exit 1\n");
    const std::string cut = docx_xml("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>").substr(0, 150);
    testing::write_file(dir / "cut.docx", package({{"word/document.xml", cut}}));
    auto notes = tools::convert_office_to_pdf(dir / "cut.docx", dir / "cut.pdf", c, platform::CancelFlag{}, builtin_pdf());
    ASSERT_FALSE(notes);
    EXPECT_EQ(platform::core_error_text(notes.error()),
              "Quintavel failed: the file is damaged: word/document.xml is cut short or overwritten");
    EXPECT_FALSE(fs::exists(dir / "started"));
    EXPECT_FALSE(fs::exists(dir / "cut.pdf"));
}

TEST_F(OfficeWorkerRun, WithoutAWorker) {
    testing::write_file(dir / "deck.pptx", "x");
    // Neither LibreOffice nor a worker is set, and the layout that is handed over does not step in
    // for a presentation. The error names LibreOffice as the missing tool.
    auto notes = tools::convert_office_to_pdf(dir / "deck.pptx", dir / "deck.pdf", tools::Converters{}, platform::CancelFlag{}, builtin_pdf());
    ASSERT_FALSE(notes);
    EXPECT_EQ(platform::core_error_text(notes.error()), "required tool `LibreOffice` was not found");
    EXPECT_FALSE(fs::exists(dir / "deck.pdf"));
}

// ---- The dispatcher ----------------------------------------------------------------------------

TEST_F(OfficeWorkerRun, LibreOfficeFailsAndTheWorkerTakesOver) {
    testing::write_file(dir / "fixture.pdf", pdf_with_text());
    fs::create_directory(dir / "work");
    write_docx(dir / "work/report.docx", "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>");
    tools::Converters c = worker("cp '" + (dir / "fixture.pdf").string() + "' \"$output\"\necho 'left-out: 1'\n");
    // LibreOffice is tried first and fails, and the worker's PDF is then the result. The first
    // error is not passed on: the warnings hold only the worker's report line.
    c.soffice = stand_in(dir / "soffice", "echo 'Error: source file could not be loaded' >&2\nexit 1\n");
    const std::vector<fs::path> inputs{dir / "work/report.docx"};
    const Operation& office_pdf = *find_operation("office.pdf");
    auto made = run_conversion(office_pdf, inputs, dir / "work", c, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "work/report.pdf");
    EXPECT_EQ(made->warnings,
              (std::vector<std::string>{"1 part of the document in a format Quintavel does not draw (EMF or WMF "
                                        "pictures, for example) was left out of the PDF; LibreOffice converts them"}));
    // The folder listing shows that no working files of either attempt stay beside the input.
    EXPECT_EQ(names_in(dir / "work"), (std::vector<std::string>{"report.docx", "report.pdf"}));

    // Both fail: LibreOffice's error is the one told. A presentation has no document fallback.
    write_docx(dir / "work/deck.pptx", "");
    // Only the program is replaced; the failing LibreOffice stays set, so both routes are tried
    // again, now with a different error text for each.
    c.cli = stand_in(dir / "worker", "echo 'worker trouble' >&2\nexit 1\n");
    const std::vector<fs::path> deck{dir / "work/deck.pptx"};
    auto failed = run_conversion(office_pdf, deck, dir / "work", c, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::core_error_text(failed.error()), "LibreOffice failed: Error: source file could not be loaded");
    EXPECT_EQ(names_in(dir / "work"), (std::vector<std::string>{"deck.pptx", "report.docx", "report.pdf"}));
}

TEST_F(OfficeWorkerRun, WorkerRouteWithoutLibreOffice) {
    testing::write_file(dir / "fixture.pdf", pdf_with_text());
    fs::create_directory(dir / "work");
    write_docx(dir / "work/deck.pptx", "");
    // The doubled backslashes leave the octal escapes to the shell's printf, which writes the
    // bytes E6 BC A2, a Han character. The deck itself has no slide text, so the warning about
    // Chinese can only come from this report line.
    const tools::Converters c = worker("cp '" + (dir / "fixture.pdf").string() + "' \"$output\"\nprintf 'no-font: \\346\\274\\242\\n'\n");
    const std::vector<fs::path> inputs{dir / "work/deck.pptx"};
    auto made = run_conversion(*find_operation("office.pdf"), inputs, dir / "work", c, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_EQ(made->warnings,
              (std::vector<std::string>{"this computer has no font for Chinese text, so it is empty boxes in the PDF; "
                                        "install one (on Linux: noto-fonts-cjk) and convert again"}));
    EXPECT_EQ(names_in(dir / "work"), (std::vector<std::string>{"deck.pdf", "deck.pptx"}));
}

}  // namespace
}  // namespace quintavel::engine
