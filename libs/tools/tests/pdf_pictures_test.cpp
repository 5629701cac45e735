// Ghostscript's page-picture arguments and the errors without Ghostscript.
#include "quintavel/tools/pdf_pictures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::tools {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::simple_pdf;
using testing::TempDir;
using testing::write_pdf;


TEST(PdfPictures, GhostscriptArgumentsInOrder) {
    const std::vector<std::string> extra = {"-dFirstPage=1", "-dLastPage=1"};
    EXPECT_EQ(page_picture_args("/tmp/100%/w", 150, extra, "/data/-sOutputFile=x.pdf"),
              (std::vector<std::string>{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dUseCropBox", "-sDEVICE=png16m",
                                        "-r150", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                        "-sOutputFile=/tmp/100%%/w/p%05d.png", "-dFirstPage=1", "-dLastPage=1",
                                        "/data/-sOutputFile=x.pdf"}));
    // A folder name that is not UTF-8 is escaped all the same.
    EXPECT_EQ(page_picture_args("/tmp/a%d\xff", 72, {}, "/in.pdf").at(9), "-sOutputFile=/tmp/a%%d\xff/p%05d.png");
}

TEST(PdfPictures, WithoutGhostscriptNothingIsCreated) {
    TempDir tmp;
    TempDir dir;
    testing::ScopedEnv env("TMPDIR", tmp.path().string());
    const fs::path pdf = write_pdf(dir / "a.pdf", testing::letter_pdf(1));
    auto pictures = render_pdf_pages(Converters{}, pdf, 72);
    ASSERT_FALSE(pictures);
    EXPECT_EQ(platform::core_error_text(pictures.error()), "required tool `Ghostscript` was not found");
    auto picture = render_pdf_page(Converters{}, pdf, 0, 72);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().kind, platform::CoreError::Kind::ToolNotFound);
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

// A set cancel flag ends a running Ghostscript: the call answers Cancelled and leaves no work
// folder behind.
TEST(PdfPictures, ACancelFlagEndsGhostscript) {
    using namespace std::chrono_literals;
    TempDir dir;
    const fs::path pdf = write_pdf(dir / "doc.pdf", testing::letter_pdf(2));
    Converters converters;
    // A Ghostscript that takes a minute, then notes its end: a call that waited for it finds the
    // note.
    const fs::path ended = dir / "ended";
    converters.gs = testing::stand_in(dir / "bin" / "gs", "sleep 60\necho ended > '" + ended.string() + "'\n");
    const fs::path temp = dir / "temp";
    fs::create_directories(temp);
    testing::ScopedEnv temp_env("TMPDIR", temp.string());
    for (const bool one_page : {false, true}) {
        SCOPED_TRACE(one_page ? "one page" : "every page");
        const platform::CancelFlag cancel;
        std::jthread canceller([cancel] {
            std::this_thread::sleep_for(200ms);
            cancel.cancel();
        });
        const platform::CoreError error = one_page ? render_pdf_page(converters, pdf, 1, 30, cancel).error()
                                         : render_pdf_pages(converters, pdf, 30, {}, cancel).error();
        EXPECT_EQ(error, platform::CoreError::cancelled());
        EXPECT_FALSE(fs::exists(ended)) << "Ghostscript was waited for";
        EXPECT_EQ(names_in(temp), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quintavel::tools
