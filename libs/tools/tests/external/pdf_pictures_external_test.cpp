// Pictures of PDF pages rendered by the real Ghostscript: sizes, one page, failures, and that the
// private work folder never stays behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/tools/pdf_pictures.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::tools {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::TempDir;

class PdfPicturesExternal : public ::testing::Test {
protected:
    void SetUp() override {
        converters.gs = find_tool(platform::ToolKind::Ghostscript);
        if (!converters.gs) GTEST_SKIP() << "Ghostscript is not installed here";
    }
    TempDir tmp;   // the temporary folder of the renders
    TempDir dir;   // the inputs, in a folder whose name holds "%"
    testing::ScopedEnv env{"TMPDIR", tmp.path().string()};
    Converters converters;
};

TEST_F(PdfPicturesExternal, RendersEveryPageOrOneAndLeavesNoWorkFolder) {
    const fs::path folder = dir / "100% sure";
    fs::create_directory(folder);
    // A name Ghostscript would take for an option if it were not given as an absolute path.
    const fs::path pdf = testing::write_pdf(
        folder / "-sOutputFile=x.pdf", testing::simple_pdf({{"[0 0 144 72]", ""}, {"[0 0 72 144]", "/Rotate 90"}}));

    auto pages = render_pdf_pages(converters, pdf, 72);
    ASSERT_TRUE(pages) << platform::core_error_text(pages.error());
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].width, 144u);
    EXPECT_EQ((*pages)[0].height, 72u);
    EXPECT_EQ((*pages)[1].width, 144u) << "the turned page is shown turned";
    EXPECT_EQ((*pages)[1].height, 72u);
    EXPECT_EQ((*pages)[0].pixels.size(), 144u * 72u * 4u);

    auto second = render_pdf_page(converters, pdf, 1, 36);
    ASSERT_TRUE(second) << platform::core_error_text(second.error());
    EXPECT_EQ(second->width, 72u);
    EXPECT_EQ(second->height, 36u);

    EXPECT_EQ(names_in(folder), std::vector<std::string>{"-sOutputFile=x.pdf"});
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(PdfPicturesExternal, NothingRenderedIsGhostscriptsFailure) {
    const fs::path pdf = testing::write_pdf(dir / "two.pdf", testing::letter_pdf(2));
    auto beyond = render_pdf_page(converters, pdf, 5, 36);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().kind, platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(beyond.error().text, "Ghostscript");

    const fs::path text = testing::write_pdf(dir / "notes.pdf", "just some words\n");
    auto broken = render_pdf_pages(converters, text, 36);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(broken.error().text, "Ghostscript");
    EXPECT_FALSE(broken.error().message.empty());
    EXPECT_EQ(broken.error().message.find('\n'), std::string::npos);
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
}  // namespace quintavel::tools
