/*
 * Tests how file names map to kinds and extensions, the display names of kinds and tools, and the
 * UTF-8 check and repair. The file name table runs each name through both file_kind and
 * extension_lowercase, so a row pins the two results together.
 */
#include <gtest/gtest.h>

#include "quintavel/platform/kinds.hpp"

using quintavel::platform::FileKind;

TEST(FileKind, ByLowerCasedExtension) {
    struct Case {
        const char* name;
        FileKind kind;
        const char* extension;
    };
    // Only the last extension of the last path component counts: archive.tar.gz gives gz, and the
    // dot in dir.d/file gives nothing. A leading dot or a final dot makes no extension, and one
    // that is not valid UTF-8 comes back empty. A kind of Other does not mean the extension is
    // empty, as the html row shows.
    const Case cases[] = {
        {"photo.JPG", FileKind::Image, "jpg"},
        {"photo.jpeg", FileKind::Image, "jpeg"},
        {"clip.M4V", FileKind::Video, "m4v"},
        {"song.Opus", FileKind::Audio, "opus"},
        {"archive.tar.gz", FileKind::Archive, "gz"},
        {".bashrc", FileKind::Other, ""},
        {"README", FileKind::Other, ""},
        {"notes.", FileKind::Other, ""},
        {"scan.PDF", FileKind::Pdf, "pdf"},
        {"page.html", FileKind::Other, "html"},
        {"book.epub", FileKind::Other, "epub"},
        {"shot.heic", FileKind::Other, "heic"},
        {"a.7z", FileKind::Other, "7z"},
        {"table.tsv", FileKind::Spreadsheet, "tsv"},
        {"deck.odp", FileKind::Presentation, "odp"},
        {"talk.vtt", FileKind::Subtitle, "vtt"},
        {"letter.md", FileKind::Document, "md"},
        {"dir.d/file", FileKind::Other, ""},
        {"/x/y/movie.3GP", FileKind::Video, "3gp"},
        {"bad.\xff\xfe", FileKind::Other, ""},
        {"caf\xc3\xa9.PNG", FileKind::Image, "png"},
        {"x.\xc3\x89", FileKind::Other, "\xc3\x89"},  // only ASCII letters are lower-cased
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quintavel::platform::file_kind(c.name), c.kind) << c.name;
        EXPECT_EQ(quintavel::platform::extension_lowercase(c.name), c.extension) << c.name;
    }
}

TEST(FileKind, NamesAndTools) {
    EXPECT_EQ(quintavel::platform::file_kind_name(FileKind::Image), "image");
    EXPECT_EQ(quintavel::platform::file_kind_name(FileKind::Spreadsheet), "spreadsheet");
    EXPECT_EQ(quintavel::platform::file_kind_name(FileKind::Other), "other");
    EXPECT_EQ(quintavel::platform::tool_display_name(quintavel::platform::ToolKind::Ffmpeg), "FFmpeg");
    EXPECT_EQ(quintavel::platform::tool_display_name(quintavel::platform::ToolKind::Ghostscript), "Ghostscript");
    EXPECT_EQ(quintavel::platform::tool_display_name(quintavel::platform::ToolKind::LibreOffice), "LibreOffice");
    // The built-in tool goes by the program's own name.
    EXPECT_EQ(quintavel::platform::tool_display_name(quintavel::platform::ToolKind::Builtin), "Quintavel");
}

TEST(Utf8, ValidityAndReplacement) {
    // Holds sequences of one, two, three and four bytes.
    EXPECT_TRUE(quintavel::platform::is_valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    EXPECT_FALSE(quintavel::platform::is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(quintavel::platform::is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(quintavel::platform::is_valid_utf8("\xe2\x82"));          // cut short
    // The literal is split because \xffb would be read as one longer hex escape.
    EXPECT_EQ(quintavel::platform::utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // One replacement per maximal invalid sequence.
    EXPECT_EQ(quintavel::platform::utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
    // The parenthesis cuts off the first sequence and the end of the text the second. Each becomes
    // one replacement, and the parenthesis itself survives.
    EXPECT_EQ(quintavel::platform::utf8_lossy("\xe2\x82(\xf0\x9f\x98"), "\xef\xbf\xbd(\xef\xbf\xbd");
    // C0 can start no sequence and AF cannot stand alone, so these are two errors, not one.
    EXPECT_EQ(quintavel::platform::utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
}
