// The PDF page edits through run_edit: organise, split and merge, their results' names and
// contents, their parameter errors, and that a failure leaves nothing in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::page_marks;
using quintavel::testing::page_rotations;
using quintavel::testing::TempDir;
using quintavel::testing::write_pdf;

// Keeps sources and results in separate folders, so a listing of the output folder shows only what
// an edit left there.
class PdfEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(inputs);
        fs::create_directory(out);
        // The shared source has five pages whose marks read 1 to 5. The marks found in a result
        // therefore tell which source pages it holds, and in what order.
        five = write_pdf(inputs / "doc.pdf", testing::letter_pdf(5));
    }

    // Narrows run_edit's list of results to one path, since each edit tested here makes a single
    // file or folder. The count is checked with EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    EditResult<fs::path> run(const Edit& edit, const std::vector<fs::path>& files) {
        const EditEnv env{converters, {}};
        auto made = run_edit(edit, files, out, env, platform::CancelFlag{}, {});
        if (!made) return std::unexpected(made.error());
        EXPECT_EQ(made->size(), 1u);
        return made->front();
    }

    // The edit must fail with `text` and leave the output folder as it was.
    void expect_failure(const Edit& edit, const std::vector<fs::path>& files, const std::string& text) {
        // Taken before the run, so the comparison also holds when the folder already contains
        // something.
        const auto before = names_in(out);
        auto made = run(edit, files);
        // Returns from this helper only; a loop that calls it goes on with its next case.
        ASSERT_FALSE(made) << text;
        EXPECT_EQ(edit_error_text(made.error()), text);
        EXPECT_EQ(names_in(out), before) << text;
    }

    // Declared first because the two folder paths are built from it.
    TempDir dir;
    fs::path inputs = dir / "in";
    fs::path out = dir / "out";
    fs::path five;
    tools::Converters converters;
};

TEST_F(PdfEditsTest, OrganiseReordersRemovesRepeatsAndTurns) {
    struct Case {
        PdfPages params;
        std::vector<int> marks;
        std::vector<long long> turns;
    };
    // Removal acts on the chosen list: 3,1-2 without 1 leaves 3, 2. A turn given for a page
    // applies to each copy of it, and repeated turns add up, 90 + 90 = 180; -90 is stored as 270.
    // A turn written as 2@90 belongs to that one occurrence, so the later plain 2 stays at 0. In
    // the last case the turn for page 1 has no effect, as page 1 is not chosen.
    const std::vector<Case> cases = {
        {{}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
        {{"3,1-2", "1", "", false}, {3, 2}, {0, 0}},
        {{"2,2,2", "", "2:90", false}, {2, 2, 2}, {90, 90, 90}},
        {{"2", "", "2:90,2:90", false}, {2}, {180}},
        {{"2", "", "2:-90", false}, {2}, {270}},
        {{"1,2@90,2", "", "", false}, {1, 2, 2}, {0, 90, 0}},
        {{"5-3", "4", "3-5:180, 1:90", false}, {5, 3}, {180, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.pages + " / " + c.params.remove + " / " + c.params.rotate);
        auto made = run(c.params, {five});
        ASSERT_TRUE(made) << edit_error_text(made.error());
        EXPECT_EQ(page_marks(*made), c.marks);
        EXPECT_EQ(page_rotations(*made), c.turns);
        // Empties the output folder again, so each case starts without an earlier result in the
        // way.
        fs::remove(*made);
    }
}

TEST_F(PdfEditsTest, OrganiseNamesResultsWithoutReplacingAnything) {
    auto first = run(PdfPages{}, {five});
    auto second = run(PdfPages{}, {five});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, out / "doc (organized).pdf");
    EXPECT_EQ(*second, out / "doc (organized) 2.pdf");
    // The numbered name comes first in sorted order because a space sorts before a full stop.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"doc (organized) 2.pdf", "doc (organized).pdf"}));
}

TEST_F(PdfEditsTest, OrganiseErrors) {
    const fs::path empty = write_pdf(inputs / "empty.pdf", testing::simple_pdf({}));
    // Encrypted, so it cannot be opened without a password. The expected error starts with the
    // file's path, since no parameter is to blame.
    const fs::path locked =
        write_pdf(inputs / "locked.pdf", testing::encrypt_pdf(testing::letter_pdf(2), "secret", "secret"));
    struct Case {
        PdfPages params;
        fs::path input;
        std::string text;
    };
    // A lone comma counts as choosing nothing, and a document without pages ends in the same
    // error. The case that removes all five pages and also gives a turn of 45 fixes the order of
    // the checks: the bad turn is reported, not the empty result.
    const std::vector<Case> cases = {
        {{"", "1-5", "", false}, five, "`pages`: no page would be left"},
        {{",", "", "", false}, five, "`pages`: no page would be left"},
        {{}, empty, "`pages`: no page would be left"},
        {{"", "", "2", false}, five, "`rotate`: `2`: write page:turn, e.g. 2:90"},
        {{"", "", "2:45", false}, five, "`rotate`: `45` is not a turn: use 90, 180 or 270"},
        {{"", "1-5", "2:45", false}, five, "`rotate`: `45` is not a turn: use 90, 180 or 270"},
        {{"7", "", "", false}, five, "`pages`: page 7 does not exist (pages 1 to 5)"},
        {{"", "2@90", "", false}, five, "`remove`: `2@90`: no turn here"},
        {{}, locked, locked.string() + ": the PDF is password-protected"},
    };
    for (const Case& c : cases) expect_failure(c.params, {c.input}, c.text);
}

TEST_F(PdfEditsTest, SplitParts) {
    struct Case {
        PdfSplit params;
        std::vector<std::string> names;  // inside "doc (parts)"; empty: a single part
        std::vector<std::vector<int>> marks;
    };
    // With neither ranges nor a step, each page becomes a part. A step of 2 over five pages leaves
    // a last part of one page, named by that page alone. An open range such as 4- runs to the last
    // page. 1-2 and 2-1 hold the same pages but count as different parts. A step of 10 exceeds the
    // five pages and gives one part.
    const std::vector<Case> cases = {
        {{}, {"doc 1.pdf", "doc 2.pdf", "doc 3.pdf", "doc 4.pdf", "doc 5.pdf"}, {{1}, {2}, {3}, {4}, {5}}},
        {{"", 2}, {"doc 1-2.pdf", "doc 3-4.pdf", "doc 5.pdf"}, {{1, 2}, {3, 4}, {5}}},
        {{"1-3,4-", std::nullopt}, {"doc 1-3.pdf", "doc 4-5.pdf"}, {{1, 2, 3}, {4, 5}}},
        {{"1-2,2-1", std::nullopt}, {"doc 1-2.pdf", "doc 2-1.pdf"}, {{1, 2}, {2, 1}}},
        {{"3-1", std::nullopt}, {}, {{3, 2, 1}}},
        {{"", 10}, {}, {{1, 2, 3, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.ranges + " every " + std::to_string(c.params.every.value_or(0)));
        auto made = run(c.params, {five});
        ASSERT_TRUE(made) << edit_error_text(made.error());
        // A single part is written as a plain file; two or more go into a folder of that name
        // without the extension.
        if (c.names.empty()) {
            EXPECT_EQ(*made, out / "doc (parts).pdf");
            EXPECT_EQ(page_marks(*made), c.marks.front());
        } else {
            EXPECT_EQ(*made, out / "doc (parts)");
            // An ASSERT, because the loop below opens the parts by these names.
            ASSERT_EQ(names_in(*made), c.names);
            for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(page_marks(*made / c.names[i]), c.marks[i]);
        }
        EXPECT_EQ(names_in(out).size(), 1u) << "no hidden folder stays";
        // The result may be a folder with files in it, which fs::remove would refuse to delete.
        fs::remove_all(*made);
    }
}

// A folder that already exists is neither reused nor merged into: the second run gets a numbered
// one, as files do.
TEST_F(PdfEditsTest, SplitTwiceGivesASecondFolder) {
    auto first = run(PdfSplit{"", 2}, {five});
    auto second = run(PdfSplit{"", 2}, {five});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, out / "doc (parts)");
    EXPECT_EQ(*second, out / "doc (parts) 2");
}

TEST_F(PdfEditsTest, SplitErrors) {
    const fs::path empty = write_pdf(inputs / "empty.pdf", testing::simple_pdf({}));
    struct Case {
        PdfSplit params;
        fs::path input;
        std::string text;
    };
    // A repeated range is refused even when it is a single page, unlike in organise, where 2,2,2
    // is allowed. The empty document gives two errors: without parameters there is nothing to
    // blame but the result, while an explicit page 1 falls outside a range that runs from 1 to 0.
    const std::vector<Case> cases = {
        {{"1-3,1-3", std::nullopt}, five, "`ranges`: `1-3` is given twice: each range makes one part"},
        {{"2,2", std::nullopt}, five, "`ranges`: `2` is given twice: each range makes one part"},
        {{"", 0}, five, "`every`: must be 1 or more"},
        {{"1", 2}, five, "`every`: give `ranges` or `every`, not both"},
        {{"1@90", std::nullopt}, five, "`ranges`: `1@90`: no turn here"},
        {{}, empty, "nothing was written"},
        {{"1", std::nullopt}, empty, "`ranges`: page 1 does not exist (pages 1 to 0)"},
    };
    for (const Case& c : cases) expect_failure(c.params, {c.input}, c.text);
}

TEST_F(PdfEditsTest, MergeJoinsInTheGivenOrder) {
    const fs::path a = write_pdf(inputs / "a.pdf", testing::letter_pdf(2));
    // Three pages, the last of them A4. The mixed widths, 612 points for Letter and 595 for A4,
    // are what the scaled merge below needs.
    const fs::path b = write_pdf(inputs / "b.pdf", testing::simple_pdf({{}, {}, {"[0 0 595 842]", ""}}));
    auto ab = run(PdfMerge{}, {a, b});
    ASSERT_TRUE(ab) << edit_error_text(ab.error());
    EXPECT_EQ(*ab, out / "a (merged).pdf");
    EXPECT_EQ(page_marks(*ab), (std::vector<int>{1, 2, 1, 2, 3}));

    // The inputs are swapped as well, which shows that both the page order and the result's name
    // follow the first file given.
    auto ba = run(PdfMerge{true}, {b, a});
    ASSERT_TRUE(ba) << edit_error_text(ba.error());
    EXPECT_EQ(*ba, out / "b (merged).pdf");
    EXPECT_EQ(page_marks(*ba), (std::vector<int>{1, 2, 3, 1, 2}));
    testing::ReadPdf read(*ba);
    // Scaling shows as a /Contents array in place of a single stream. The A4 page already has the
    // target width, so its content stays a single stream.
    EXPECT_TRUE(read.pages()[0].getKey("/Contents").isArray()) << "the Letter pages are scaled to A4's width";
    EXPECT_FALSE(read.pages()[2].getKey("/Contents").isArray());
}

TEST_F(PdfEditsTest, MergeErrors) {
    const fs::path a = write_pdf(inputs / "a.pdf", testing::letter_pdf(2));
    const fs::path empty = write_pdf(inputs / "empty.pdf", testing::simple_pdf({}));
    const fs::path bad = write_pdf(inputs / "bad.pdf", "not a pdf at all");
    expect_failure(PdfMerge{}, {empty, empty}, "no pages");
    expect_failure(PdfMerge{}, {a, fs::path(inputs / "missing.pdf")}, (inputs / "missing.pdf").string() + ": no such file");
    // The second input fails after a good first one, and still no partial result may remain. Only
    // the path at the start of the message is compared, so the wording that follows it is free to
    // vary.
    auto made = run(PdfMerge{}, {a, bad});
    ASSERT_FALSE(made);
    EXPECT_TRUE(edit_error_text(made.error()).starts_with(bad.string() + ": ")) << edit_error_text(made.error());
    EXPECT_TRUE(names_in(out).empty());
}

}  // namespace
}  // namespace quintavel::ops
