#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "quintavel/platform/warnings.hpp"

namespace qc = quintavel::core;
using qc::OfficeNote;

namespace {
void clear_list() { qc::lock_warning_list().pairs().clear(); }
}  // namespace

TEST(Warnings, OfficeNoteMessages) {
    EXPECT_EQ(qc::office_note_message(OfficeNote::left_out(1)),
              "1 part of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) "
              "was left out of the PDF; LibreOffice converts them");
    EXPECT_EQ(qc::office_note_message(OfficeNote::left_out(3)),
              "3 parts of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) "
              "were left out of the PDF; LibreOffice converts them");
    EXPECT_EQ(qc::office_note_message(OfficeNote::missing_fonts(false, true, true)),
              "this computer has no font for Japanese, Korean text, so it is empty boxes in the PDF; install one "
              "(on Linux: noto-fonts-cjk) and convert again");
    EXPECT_EQ(qc::office_note_message(OfficeNote::missing_fonts(true, false, false)),
              "this computer has no font for Chinese text, so it is empty boxes in the PDF; install one "
              "(on Linux: noto-fonts-cjk) and convert again");
}

TEST(Warnings, TakenPerOutputInOrder) {
    clear_list();
    qc::record_office_warnings("/out/a.pdf", {OfficeNote::left_out(2), OfficeNote::missing_fonts(true, false, false)});
    qc::record_office_warnings("/out/b.pdf", {OfficeNote::left_out(1)});
    qc::record_office_warnings("/out/c.pdf", {});
    auto a = qc::take_output_warnings("/out//a.pdf");  // same path, component by component
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(a[0].starts_with("2 parts"));
    EXPECT_TRUE(a[1].starts_with("this computer has no font for Chinese"));
    EXPECT_TRUE(qc::take_output_warnings("/out/a.pdf").empty());
    EXPECT_EQ(qc::take_output_warnings("/out/b.pdf").size(), 1u);
    EXPECT_TRUE(qc::lock_warning_list().pairs().empty());
}

TEST(Warnings, KeepsTheNewest256) {
    clear_list();
    for (int i = 0; i < 300; ++i) qc::record_office_warnings("/out/x.pdf", {OfficeNote::left_out(static_cast<unsigned>(i + 1))});
    auto taken = qc::take_output_warnings("/out/x.pdf");
    ASSERT_EQ(taken.size(), 256u);
    EXPECT_TRUE(taken.front().starts_with("45 parts"));
    EXPECT_TRUE(taken.back().starts_with("300 parts"));
}

TEST(Warnings, ParallelJobsDoNotMix) {
    clear_list();
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            auto out = "/out/" + std::to_string(t) + ".pdf";
            for (int i = 0; i < 20; ++i) qc::record_warning(out, std::to_string(t));
            auto mine = qc::take_output_warnings(out);
            EXPECT_EQ(mine.size(), 20u);
            for (const auto& m : mine) EXPECT_EQ(m, std::to_string(t));
        });
    }
}

TEST(Latin1, BytesBecomeCodePoints) {
    std::string out = "x";
    qc::latin1_text("caf\xe9 \xff", out);
    EXPECT_EQ(out, "xcaf\xc3\xa9 \xc3\xbf");
}
