// PDF page pictures through Ghostscript: thumbnails at 30 dpi and a page at 110 dpi.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Renders a generated three-page PDF through Ghostscript, first as a list of thumbnails from one
// job, then page by page through a cache. Both run inline, so each answer is there on the first
// look, and page sizes show which resolution was used.
const fs::path GHOSTSCRIPT = "/usr/bin/gs";

TEST(PdfPagesThroughGhostscript, LetterPagesAsThumbnailsAndAtReadingSize) {
    if (!fs::exists(GHOSTSCRIPT)) GTEST_SKIP() << "Ghostscript is not installed";
    quintavel::testing::TempDir dir;
    const fs::path pdf = quintavel::testing::write_pdf(dir / "letters.pdf", quintavel::testing::letter_pdf(3));
    tools::Converters converters;
    converters.gs = GHOSTSCRIPT;

    std::optional<ThumbnailsSlot> thumbnails = start_page_thumbnails_job(JobMode::Inline, converters, pdf);
    ASSERT_TRUE(thumbnails.has_value());
    const ThumbnailsMessage* pages = poll_job_slot(*thumbnails);
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(pages->has_value()) << pages->error();
    ASSERT_EQ((*pages)->size(), 3u);
    for (const codec::RgbaPicture& page : **pages) {
        // Letter paper is 8.5 by 11 inches: at 30 dpi that is 255 by 330 pixels, with one pixel
        // allowed for rounding.
        EXPECT_NEAR(double(page.width), 255.0, 1.0);
        EXPECT_NEAR(double(page.height), 330.0, 1.0);
    }

    PageRenderCache cache(converters, pdf, JobMode::Inline);
    const PageRenderMessage* page = cache.page(1);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->has_value()) << page->error();
    // The same page at 110 dpi: 8.5 * 110 = 935 and 11 * 110 = 1210.
    EXPECT_NEAR(double((*page)->width), 935.0, 1.0);
    EXPECT_NEAR(double((*page)->height), 1210.0, 1.0);

    // A page past the end leaves its text in its own entry.
    const PageRenderMessage* missing = cache.page(7);
    ASSERT_NE(missing, nullptr);
    ASSERT_FALSE(missing->has_value());
    // Only the prefix is compared, as the rest may differ between Ghostscript versions.
    EXPECT_TRUE(missing->error().starts_with("Ghostscript failed: ")) << missing->error();
}

}  // namespace
}  // namespace quintavel::editors
