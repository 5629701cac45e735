// The PDF editors' page jobs: the merge list's page counts, thumbnails only with Ghostscript and
// the redaction editor's pages rendered once each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

// One answer per input, in input order: a count or a text. A file that fails takes neither its
// neighbours' places nor their counts, which is why the good files stand on both sides of the
// locked one.
TEST(PageCounts, APasswordProtectedPdfHasItsTextBesideTheOtherCounts) {
    TempDir dir;
    using quintavel::testing::letter_pdf;
    const fs::path three = quintavel::testing::write_pdf(dir / "three.pdf", letter_pdf(3));
    const fs::path locked =
        quintavel::testing::write_pdf(dir / "locked.pdf", quintavel::testing::encrypt_pdf(letter_pdf(2), "secret", "owner"));
    const fs::path one = quintavel::testing::write_pdf(dir / "one.pdf", letter_pdf(1));
    quintavel::testing::write_file(dir / "notes.pdf", "not a PDF");
    PageCountsSlot slot = start_page_counts_job(JobMode::Inline, {three, locked, one, dir / "notes.pdf"});
    const PageCountsMessage* counts = poll_job_slot(slot);
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->size(), 4u);
    EXPECT_EQ((*counts)[0], PageCount(std::size_t{3}));
    ASSERT_FALSE((*counts)[1].has_value());
    EXPECT_EQ((*counts)[1].error(), "Quintavel failed: " + locked.string() + ": the PDF is password-protected");
    EXPECT_EQ((*counts)[2], PageCount(std::size_t{1}));
    ASSERT_FALSE((*counts)[3].has_value());
    // Only the beginning with the file's path is fixed; the reason after it is left open and is
    // printed when the check fails.
    EXPECT_TRUE((*counts)[3].error().starts_with("Quintavel failed: " + (dir / "notes.pdf").string() + ": "))
        << (*counts)[3].error();
}

TEST(PageThumbnails, NoGhostscriptStartsNoThumbnailJob) {
    TempDir dir;
    const fs::path pdf = quintavel::testing::write_pdf(dir / "doc.pdf", quintavel::testing::letter_pdf(1));
    // Refused jobs would still fill a slot: nothing at all means nothing was started.
    EXPECT_FALSE(start_page_thumbnails_job(JobMode::Refused, tools::Converters{}, pdf).has_value());
    tools::Converters with_gs;
    // No file is created at this path: a path that is set is enough for a job slot to come back.
    with_gs.gs = dir / "gs";
    EXPECT_TRUE(start_page_thumbnails_job(JobMode::Refused, with_gs, pdf).has_value());
}

TEST(PageRenderCache, EachPageIsRenderedOnceAndAFailingPageKeepsItsText) {
    std::vector<std::size_t> started;
    // The starter notes each call and hands back a slot that already holds its outcome, so page()
    // can answer in the same call that starts the render.
    PageRenderCache pages([&](std::size_t index) {
        started.push_back(index);
        PageRenderSlot slot;
        if (index == 2) {
            // Indexes count from 0 and the text counts from 1, so index 2 is page 3. The tag
            // builds the error in place inside the optional outcome.
            slot.outcome.emplace(std::unexpect, "Ghostscript failed: page 3 is damaged");
        } else {
            // The width marks the page: index 3 gives a 4 x 1 picture of 16 bytes, so a picture
            // handed out for the wrong index is noticed below.
            slot.outcome.emplace(codec::RgbaPicture{static_cast<std::uint32_t>(index + 1), 1,
                                                    std::vector<std::uint8_t>((index + 1) * 4, 255)});
        }
        return slot;
    });
    // Eight requests for four different pages. Index 2 comes twice to show that a failure is kept
    // like a picture and is not tried again.
    for (std::size_t index : std::vector<std::size_t>{0, 1, 0, 2, 1, 2, 3, 0}) {
        SCOPED_TRACE(index);
        const PageRenderMessage* page = pages.page(index);
        ASSERT_NE(page, nullptr);
        if (index == 2) {
            ASSERT_FALSE(page->has_value());
            EXPECT_EQ(page->error(), "Ghostscript failed: page 3 is damaged");
        } else {
            ASSERT_TRUE(page->has_value());
            EXPECT_EQ((*page)->width, index + 1);
        }
    }
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(pages.size(), 4u);
}

TEST(PageRenderCache, WithoutGhostscriptAPageSaysSo) {
    TempDir dir;
    const fs::path pdf = quintavel::testing::write_pdf(dir / "doc.pdf", quintavel::testing::letter_pdf(2));
    // This constructor makes its own starter from the converters and the file. The missing tool
    // has to arrive as the page's text, not as a null page that would look like a render still
    // under way.
    PageRenderCache pages(tools::Converters{}, pdf, JobMode::Inline);
    const PageRenderMessage* page = pages.page(1);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->has_value());
    EXPECT_EQ(page->error(), "required tool `Ghostscript` was not found");
}

}  // namespace
}  // namespace quintavel::editors
