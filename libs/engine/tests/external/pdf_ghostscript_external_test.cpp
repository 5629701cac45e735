// Every way a PDF reaches the real Ghostscript (the conversion rows, compression, page pictures):
// a PDF that needs a password is refused in our words instead of being read as one without pages,
// and paths that are not valid UTF-8 reach it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/tools/pdf_pictures.hpp"
#include "quintavel/engine/compress.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::TempDir;

// The rows that hand a PDF to Ghostscript.
constexpr std::string_view GHOSTSCRIPT_ROWS[] = {"pdf.png", "pdf.jpg", "pdf.txt", "tool.pdf_grayscale",
                                                 "tool.split_pdf"};

// The page count qpdf reads in the PDF; -1 when it cannot.
int qpdf_page_count(const fs::path& pdf) {
    // Asks a program other than Ghostscript, so a file that Ghostscript wrote is not judged by
    // Ghostscript itself.
    platform::Command command;
    command.program = "/usr/bin/qpdf";
    command.search_path = false;
    command.args = {"--show-npages", pdf.native()};
    command.stdin_mode = platform::Stdio::Null;
    // Only stdout is piped, because the count is printed there; messages on stderr are dropped.
    command.stdout_mode = platform::Stdio::Piped;
    command.stderr_mode = platform::Stdio::Null;
    auto ran = platform::run_to_end(command);
    // A run that cannot start and one that ends in failure both give -1, which never equals an
    // expected page count.
    if (!ran || !ran->status.success()) return -1;
    // stoi stops at the line end, so the output "3" with its newline gives 3.
    return std::stoi(ran->stdout_bytes);
}

// The order of the members matters. plain_pdf is built from fixtures, and env from tmp, so each
// folder must be declared before its user; destruction runs backwards, so env goes before the
// folder it names. The plain PDF has a folder of its own, which lets the tests list dir and see
// only their inputs and results.
class PdfGhostscriptExternal : public ::testing::Test {
protected:
    void SetUp() override {
        // Only Ghostscript is looked up; the other converters stay unset for these tests.
        converters.gs = tools::find_tool(platform::ToolKind::Ghostscript);
        // A skip in SetUp also keeps the test body from running, so the tests may use Ghostscript
        // without asking again.
        if (!converters.gs) GTEST_SKIP() << "Ghostscript is not installed here";
        ASSERT_EQ(testing::make_numbered_pdf(*converters.gs, plain_pdf, 3), "");
    }
    // The numbered PDF encrypted with these passwords, written to `path`.
    fs::path encrypted(const fs::path& path, const char* user) {
        // Encrypts the bytes of the plain PDF in memory and leaves that file as it was. The owner
        // password is fixed and only the user password varies between tests.
        return testing::write_pdf(path, testing::encrypt_pdf(testing::read_file(plain_pdf), user, "owner"));
    }
    TempDir fixtures;
    fs::path plain_pdf = fixtures / "plain.pdf";
    TempDir dir;
    TempDir tmp;  // the temporary folder of page pictures
    // Points TMPDIR at a folder that belongs to this test, so whatever is left behind there can be
    // listed.
    testing::ScopedEnv env{"TMPDIR", tmp.path().string()};
    tools::Converters converters;
};

TEST_F(PdfGhostscriptExternal, APasswordProtectedPdfIsRefusedEverywhereAndNothingIsLeft) {
    const fs::path locked = encrypted(dir / "locked.pdf", "user-secret");
    // One message serves the rows, compression and page pictures alike: it has our name in front,
    // not Ghostscript's, and gives the full path of the input.
    const std::string expected = "Quintavel failed: " + locked.string() + ": the PDF is password-protected";

    for (std::string_view id : GHOSTSCRIPT_ROWS) {
        auto made = run_conversion(*find_operation(id), std::vector<fs::path>{locked}, dir.path(), converters,
                                   platform::CancelFlag{}, {});
        // On an unexpected success the path of the result is printed, which shows what the row
        // made.
        ASSERT_FALSE(made) << id << " gave " << made->path.string();
        EXPECT_EQ(platform::core_error_text(made.error()), expected) << id;
    }
    auto compressed = compress_file(converters, locked, dir.path(), fs::file_size(locked), std::nullopt, {},
                                    platform::CancelFlag{}, {});
    ASSERT_FALSE(compressed) << compressed->path.string();
    EXPECT_EQ(platform::core_error_text(compressed.error()), expected);
    // Page pictures are made in the temporary folder and not in dir, hence the separate listing of
    // tmp at the end.
    auto pictures = tools::render_pdf_pages(converters, locked, 36);
    ASSERT_FALSE(pictures);
    EXPECT_EQ(platform::core_error_text(pictures.error()), expected);

    // Checked after all the refusals, so a leftover from any of them would show up here.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"locked.pdf"});
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

TEST_F(PdfGhostscriptExternal, AnEmptyUserPasswordOpensAndIsConvertedLikeAnyPdf) {
    const fs::path open = encrypted(dir / "open.pdf", "");
    auto text = run_conversion(*find_operation("pdf.txt"), std::vector<fs::path>{open}, dir.path(), converters,
                               platform::CancelFlag{}, {});
    ASSERT_TRUE(text) << platform::core_error_text(text.error());
    // Each page of the plain PDF carries its own number, so finding 1, 2 and 3 in the text shows
    // that no page was lost.
    const std::string read = testing::read_file(text->path);
    for (const char* page : {"1", "2", "3"}) EXPECT_NE(read.find(page), std::string::npos) << read;

    auto compressed =
        compress_file(converters, open, dir.path(), fs::file_size(open), std::nullopt, {}, platform::CancelFlag{}, {});
    ASSERT_TRUE(compressed) << platform::core_error_text(compressed.error());
    // Reads the marks back from the compressed file, one for each page.
    EXPECT_EQ(testing::page_marks(compressed->path).size(), 3u);
    auto pictures = tools::render_pdf_pages(converters, open, 36);
    ASSERT_TRUE(pictures) << platform::core_error_text(pictures.error());
    EXPECT_EQ(pictures->size(), 3u);
}

TEST_F(PdfGhostscriptExternal, FoldersAndNamesThatAreNotUtf8ReachGhostscriptWhole) {
    // Ghostscript would drop the byte 0xff of the folder and 0xfe of the name and miss both.
    const fs::path odd = dir / "a%d\xff";
    fs::create_directory(odd);
    // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte fe
    // before its extension.
    const fs::path input = odd / "in\xfe.pdf";
    fs::copy_file(plain_pdf, input);

    // Every page as a picture, 144 points at 200 dpi; names that are not UTF-8 give "file".
    auto pages = run_conversion(*find_operation("pdf.png"), std::vector<fs::path>{input}, odd, converters,
                                platform::CancelFlag{}, {});
    ASSERT_TRUE(pages) << platform::core_error_text(pages.error());
    // The name "file" replaces only the input's own name; the folder keeps its odd bytes, and the
    // results must land in it.
    EXPECT_EQ(pages->path, odd / "file");
    EXPECT_EQ(names_in(pages->path), (std::vector<std::string>{"file-001.png", "file-002.png", "file-003.png"}));
    for (const std::string& name : names_in(pages->path)) {
        auto picture = tools::decode_picture_file(pages->path / name);
        ASSERT_TRUE(picture) << name;
        // There are 72 points to an inch, so 144 points are 2 inches, and at 200 dpi that makes
        // 400 pixels.
        EXPECT_EQ(picture->width, 400u);
        EXPECT_EQ(picture->height, 400u);
    }

    auto text = run_conversion(*find_operation("pdf.txt"), std::vector<fs::path>{input}, odd, converters,
                               platform::CancelFlag{}, {});
    ASSERT_TRUE(text) << platform::core_error_text(text.error());
    // Only the folder is compared here; the file is opened through the returned path.
    EXPECT_EQ(text->path.parent_path(), odd);
    const std::string read = testing::read_file(text->path);
    for (const char* page : {"1", "2", "3"}) EXPECT_NE(read.find(page), std::string::npos) << read;

    auto gray = run_conversion(*find_operation("tool.pdf_grayscale"), std::vector<fs::path>{input}, odd, converters,
                               platform::CancelFlag{}, {});
    ASSERT_TRUE(gray) << platform::core_error_text(gray.error());
    EXPECT_EQ(gray->path, odd / "file (grayscale).pdf");
    // qpdf gets the odd path as raw bytes and must find all three pages, so the file is complete
    // and lies where the result says.
    EXPECT_EQ(qpdf_page_count(gray->path), 3);

    auto compressed =
        compress_file(converters, input, odd, fs::file_size(input), std::nullopt, {}, platform::CancelFlag{}, {});
    ASSERT_TRUE(compressed) << platform::core_error_text(compressed.error());
    // Compression picks its own name for the result, so only the folder is fixed here.
    EXPECT_EQ(compressed->path.parent_path(), odd);
    EXPECT_EQ(qpdf_page_count(compressed->path), 3);

    auto pictures = tools::render_pdf_pages(converters, input, 72);
    ASSERT_TRUE(pictures) << platform::core_error_text(pictures.error());
    ASSERT_EQ(pictures->size(), 3u);
    // The last argument of the call is the resolution: at 72 dpi a point is one pixel, so the 144
    // points give 144 pixels. The third picture is the one looked at, which shows that the last
    // page was drawn too.
    EXPECT_EQ((*pictures)[2].width, 144u);

    // The input is untouched, and no stand-in or work folder stays behind.
    EXPECT_EQ(testing::read_file(input), testing::read_file(plain_pdf));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
    // The folder rightly holds several results by now, so the check is for our temporary prefix
    // and not for an exact listing.
    for (const std::string& name : names_in(odd)) EXPECT_FALSE(name.starts_with(".quintavel-")) << name;
}

}  // namespace
}  // namespace quintavel::engine
