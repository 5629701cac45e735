/*
 * Pins the exact wording of the notes on parts left out and fonts missing, so any rewording must
 * be repeated here, and checks that Latin-1 bytes come out as UTF-8.
 */
#include <gtest/gtest.h>

#include "quintavel/platform/warnings.hpp"

using quintavel::platform::OfficeNote;

TEST(Warnings, OfficeNoteMessages) {
    EXPECT_EQ(quintavel::platform::office_note_message(OfficeNote::left_out(1)),
              "1 part of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) "
              "was left out of the PDF; LibreOffice converts them");
    // A count above one changes the verb as well as the noun: "parts ... were", not "part ...
    // was".
    EXPECT_EQ(quintavel::platform::office_note_message(OfficeNote::left_out(3)),
              "3 parts of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) "
              "were left out of the PDF; LibreOffice converts them");
    // The flags stand for Chinese, Japanese and Korean in that order; the names set are joined
    // with commas.
    EXPECT_EQ(quintavel::platform::office_note_message(OfficeNote::missing_fonts(false, true, true)),
              "this computer has no font for Japanese, Korean text, so it is empty boxes in the PDF; install one "
              "(on Linux: noto-fonts-cjk) and convert again");
    EXPECT_EQ(quintavel::platform::office_note_message(OfficeNote::missing_fonts(true, false, false)),
              "this computer has no font for Chinese text, so it is empty boxes in the PDF; install one "
              "(on Linux: noto-fonts-cjk) and convert again");
}

TEST(Latin1, BytesBecomeCodePoints) {
    std::string out = "x";
    // The text is appended, so the leading "x" must survive. Byte E9 becomes C3 A9: its top two
    // bits go into the lead byte, its low six into the continuation.
    quintavel::platform::latin1_text("caf\xe9 \xff", out);
    EXPECT_EQ(out, "xcaf\xc3\xa9 \xc3\xbf");
}
