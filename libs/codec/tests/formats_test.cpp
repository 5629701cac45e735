// Telling formats apart, and the error texts.
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

// Checks how a format is chosen, for writing from the extension and for reading from the first
// bytes with the extension as fallback, and what callers are told when reading fails. The decoding
// tests write small files into a temporary directory, often under misleading names, then look at
// the reported source format, the pixels or the exact error text. Errors are split into picture
// problems, which share one prefix, and file problems, which carry the system's own message.
// Expected texts are compared in full, so a change of wording in the codec must be made here too.
TEST(OutputFormat, FromExtension) {
    // Case does not matter, but the match is otherwise exact: no leading dot, no longer word, no
    // empty string. QOI can be read but not written, so it has no output format.
    const std::pair<const char*, PictureFormat> cases[] = {
        {"png", PictureFormat::Png},   {"PNG", PictureFormat::Png},   {"jpg", PictureFormat::Jpeg},
        {"JPG", PictureFormat::Jpeg},  {"jpeg", PictureFormat::Jpeg}, {"webp", PictureFormat::Webp},
        {"bmp", PictureFormat::Bmp},   {"tif", PictureFormat::Tiff},  {"Tiff", PictureFormat::Tiff},
        {"gif", PictureFormat::Gif},   {"ico", PictureFormat::Ico},   {"pdf", PictureFormat::Pdf},
        {"jpe", PictureFormat::None},  {"", PictureFormat::None},     {"qoi", PictureFormat::None},
        {".png", PictureFormat::None}, {"pngx", PictureFormat::None}, {"p\xc3\xa9", PictureFormat::None},
    };
    for (auto [ext, format] : cases) EXPECT_EQ(output_format_from_extension(ext), format) << ext;
}

TEST(CodecErrorText, EachKind) {
    EXPECT_EQ(codec_error_text(CodecError::picture("damaged data")), "not an image this build can read (damaged data)");
    // File errors show the system's message alone, without the "not an image" prefix.
    EXPECT_EQ(codec_error_text(CodecError::io(std::error_code(ENOENT, std::system_category()))),
              "No such file or directory");
    EXPECT_EQ(codec_error_text(CodecError::unknown_format()), "cannot tell the output format");
}

TEST(DecodePicture, TheFirstBytesDecideOverTheExtension) {
    TempDir dir;
    // JPEG data goes under a PNG name, so name and contents disagree on purpose.
    ASSERT_TRUE(save_picture(fixtures::blocks(2, 1), dir / "photo.png", PictureFormat::Jpeg, 90));
    auto decoded = decode_picture(dir / "photo.png");
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    EXPECT_EQ(decoded->source_format, PictureFormat::Jpeg);
    EXPECT_EQ(decoded->picture.layout, PixelLayout::Rgb8);

    // Converting with no format keeps the source's: JPEG bytes, whatever the name says.
    ASSERT_TRUE(convert_picture(dir / "photo.png", dir / "copy.png", ConvertOptions{}));
    // These three bytes begin a JPEG file. A PNG here would mean the output name had been
    // preferred.
    EXPECT_EQ(read_file(dir / "copy.png").substr(0, 3), "\xff\xd8\xff");
}

TEST(DecodePicture, TheExtensionDecidesWhenNoSignatureFits) {
    TempDir dir;
    // Netpbm signatures would win, so a TGA (no signature) is told by its extension alone.
    std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\x20", 18) + "\x03\x02\x01";
    // The capital letters also show that the extension is matched without regard to case.
    write_file(dir / "one.TGA", tga);
    auto decoded = decode_picture(dir / "one.TGA");
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    // None is the answer for formats that can be read but not written.
    EXPECT_EQ(decoded->source_format, PictureFormat::None);
    EXPECT_EQ(decoded->picture.samples, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(DecodePicture, ErrorTexts) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    // Two cases are empty files and differ only in name: .png sends one to the PNG reader, while
    // .dat leaves the format unknown. The AVIF literal is split because `\x1c` would otherwise
    // take the following f as another hex digit. The GIF text ends at its zero byte, so that file
    // has seven bytes and stops inside the width field.
    const Case cases[] = {
        // Two bytes "BM" fit only the BMP signature; the BMP reader then finds nothing.
        {"short.xyz", "BM", "not an image this build can read (format error decoding BMP: unexpected end of file)"},
        {"notes.txt", "hello there, not a picture",
         "not an image this build can read (the image format could not be determined)"},
        {"empty.dat", "", "not an image this build can read (the image format could not be determined)"},
        {"nothing.png", "", "not an image this build can read (format error decoding PNG: unexpected end of file)"},
        {"movie.avif", std::string("\0\0\0\x1c" "ftypavif", 12) + std::string(20, '\0'),
         "not an image this build can read (the image format AVIF is not supported)"},
        {"cut.gif", "GIF89a\x10\x00", "not an image this build can read (format error decoding GIF: unexpected end of file)"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.bytes);
        auto decoded = decode_picture(dir / c.name);
        ASSERT_FALSE(decoded) << c.name;
        // The file was read, so even an empty one is a picture error and not an Io error.
        EXPECT_EQ(decoded.error().kind, CodecError::Kind::Picture) << c.name;
        EXPECT_EQ(codec_error_text(decoded.error()), c.expected) << c.name;
    }
}

TEST(DecodePicture, FileProblemsAreIoErrors) {
    TempDir dir;
    auto missing = decode_picture(dir / "missing.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CodecError::Kind::Io);
    EXPECT_EQ(codec_error_text(missing.error()), "No such file or directory");

    // A directory exists but cannot be read as a file, so its message differs from that of a
    // missing path.
    auto folder = decode_picture(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(codec_error_text(folder.error()), "Is a directory");
}

TEST(DecodePicture, ReadsFromMemoryToo) {
    TempDir dir;
    ASSERT_TRUE(save_picture(fixtures::pattern(PixelLayout::Rgba8, 5, 4), dir / "a.png", PictureFormat::Png, 0));
    const std::string png = read_file(dir / "a.png");
    // The name has no extension, so the format must come from the PNG signature.
    auto decoded = decode_picture_bytes(fixtures::bytes_of(png), "whatever");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture, fixtures::pattern(PixelLayout::Rgba8, 5, 4));
}

TEST(ReadPictureSize, HeaderOnlyAndUnturned) {
    TempDir dir;
    const Picture p = fixtures::pattern(PixelLayout::Rgb8, 7, 3);
    fixtures::tiff_file(dir / "turned.tif", p, 6);
    auto size = read_picture_size(dir / "turned.tif");
    ASSERT_TRUE(size);
    // The size is the stored one, 7 x 3. Orientation 6 is a quarter turn, which only full decoding
    // applies, hence the width of 3 below.
    EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{7, 3}));
    auto decoded = decode_picture(dir / "turned.tif");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture.width, 3u);

    // A header claiming far more than the budget has no size either.
    write_file(dir / "huge.ff", std::string("farbfeld\x00\x10\x00\x00\x00\x10\x00\x00", 16));
    // Both sides are 0x00100000 = 1048576 pixels. At 8 bytes per pixel that would be 2^43 bytes,
    // so the size is refused from the 16-byte header alone.
    EXPECT_FALSE(read_picture_size(dir / "huge.ff"));
}

TEST(Build, TheCommandLineBuildReadsEverything) { EXPECT_TRUE(build_reads_all_formats()); }

}  // namespace
}  // namespace quintavel::codec
