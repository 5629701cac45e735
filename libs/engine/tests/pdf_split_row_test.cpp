// The engine's PDF split row: parts made in-process, named after the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::simple_pdf;
using testing::TempDir;
using testing::write_pdf;

// The three runs share one directory and their order matters: the last one repeats the first
// input, so it finds the folder "report (pages)" already there and has to pick another name.
TEST(PdfSplitRow, SplitsWithoutGhostscriptAndNamesTheParts) {
    TempDir dir;
    const Operation* split = find_operation("tool.split_pdf");
    ASSERT_NE(split, nullptr);
    const fs::path three = write_pdf(dir / "report.pdf", testing::letter_pdf(3));
    const fs::path one = write_pdf(dir / "memo.pdf", testing::letter_pdf(1));
    std::vector<std::optional<float>> progress;
    auto record = [&](std::optional<float> f) { progress.push_back(f); };

    auto made = run_conversion(*split, std::vector<fs::path>{three}, dir.path(), tools::Converters{}, platform::CancelFlag{}, record);
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "report (pages)");
    EXPECT_EQ(names_in(made->path), (std::vector<std::string>{"report-001.pdf", "report-002.pdf", "report-003.pdf"}));
    // The middle part holds the single mark 2, which shows that pages go to parts in order; the
    // names alone would not reveal swapped or repeated pages.
    EXPECT_EQ(testing::page_marks(made->path / "report-002.pdf"), std::vector<int>{2});
    // Three parts still give a single progress call, with 1.0; a report per page would fail here.
    EXPECT_EQ(progress, (std::vector<std::optional<float>>{1.0f}));

    made = run_conversion(*split, std::vector<fs::path>{one}, dir.path(), tools::Converters{}, platform::CancelFlag{}, {});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    // One page gives a plain file instead of a folder, so the result's path ends in ".pdf" after
    // the suffix.
    EXPECT_EQ(made->path, dir / "memo (pages).pdf");
    made = run_conversion(*split, std::vector<fs::path>{three}, dir.path(), tools::Converters{}, platform::CancelFlag{}, {});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    // The number comes after the whole folder name, and the first run's folder is not reused.
    EXPECT_EQ(made->path, dir / "report (pages) 2");
    EXPECT_TRUE(testing::hidden_temp_names(dir.path()).empty());
}

TEST(PdfSplitRow, WithoutGhostscriptTheInProcessErrorIsReported) {
    TempDir dir;
    const Operation* split = find_operation("tool.split_pdf");
    ASSERT_NE(split, nullptr);
    const fs::path locked = write_pdf(dir / "locked.pdf", testing::encrypt_pdf(testing::letter_pdf(2), "pw", "pw"));
    const fs::path empty = write_pdf(dir / "empty.pdf", simple_pdf({}));
    // The locked case's message carries the full input path, while the message for a PDF with no
    // pages names no file.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {locked, "Quintavel failed: " + locked.string() + ": the PDF is password-protected"},
        {empty, "Quintavel failed: nothing was written"},
    };
    for (const auto& [input, text] : cases) {
        auto made = run_conversion(*split, std::vector<fs::path>{input}, dir.path(), tools::Converters{}, platform::CancelFlag{}, {});
        ASSERT_FALSE(made);
        EXPECT_EQ(platform::core_error_text(made.error()), text);
    }
    // Checked after both failures, so a folder or partial file left by either one would show up
    // beside the two inputs.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"empty.pdf", "locked.pdf"}));
}

}  // namespace
}  // namespace quintavel::engine
