// Writing each output format and reading it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using fixtures::pattern;
using testing::TempDir;
using testing::read_file;

// Both the PNG/TIFF test and the WebP test loop over this list, so a layout left out of it is
// tested by neither.
constexpr PixelLayout ALL_LAYOUTS[] = {
    PixelLayout::Gray8,  PixelLayout::GrayAlpha8,  PixelLayout::Rgb8,  PixelLayout::Rgba8,  PixelLayout::Gray16,
    PixelLayout::GrayAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16, PixelLayout::Rgb32f, PixelLayout::Rgba32f,
};

// Saves the picture, then decodes it from the file on disk, not from memory. A failed step is
// recorded with EXPECT because gtest's ASSERT macros need a function returning void. After a
// failed decode the caller gets an empty DecodedPicture, so its comparisons run on a valid object.
DecodedPicture round_trip(const Picture& p, PictureFormat format, const std::string& name, TempDir& dir,
                          std::uint8_t quality = 90) {
    const auto path = dir / name;
    auto saved = save_picture(p, path, format, quality);
    EXPECT_TRUE(saved) << name << ": " << (saved ? "" : codec_error_text(saved.error()));
    // The format is not passed on here, which is why callers check source_format in the result.
    auto decoded = decode_picture(path);
    EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : codec_error_text(decoded.error()));
    return decoded ? *decoded : DecodedPicture{};
}

// PNG and TIFF keep every integer layout exactly; TIFF keeps floats too, PNG stores them in 16 bits.
TEST(RoundTrip, PngAndTiffKeepTheLayout) {
    TempDir dir;
    for (PixelLayout layout : ALL_LAYOUTS) {
        const Picture p = pattern(layout, 9, 7);
        const std::string name = layout_name(layout);
        DecodedPicture tiff = round_trip(p, PictureFormat::Tiff, name + ".tif", dir);
        EXPECT_EQ(tiff.source_format, PictureFormat::Tiff);
        EXPECT_EQ(tiff.picture, p) << name;

        DecodedPicture png = round_trip(p, PictureFormat::Png, name + ".png", dir);
        EXPECT_EQ(png.source_format, PictureFormat::Png);
        // Four bytes a sample means a float layout. Rgb32f is expected back as Rgb16 and Rgba32f
        // as Rgba16, with the values convert_layout gives, so the PNG path and convert_layout must
        // round alike.
        if (bytes_per_sample(layout) == 4) {
            const PixelLayout wide = has_alpha(layout) ? PixelLayout::Rgba16 : PixelLayout::Rgb16;
            EXPECT_EQ(png.picture, convert_layout(p, wide)) << name;
        } else {
            EXPECT_EQ(png.picture, p) << name;
        }
    }
}

TEST(RoundTrip, WebpIsLosslessInEightBits) {
    TempDir dir;
    for (PixelLayout layout : ALL_LAYOUTS) {
        const Picture p = pattern(layout, 9, 7);
        // Gray comes back as three colour channels, and 16-bit and float samples are cut to eight
        // bits: Gray16 becomes Rgb8, GrayAlpha8 becomes Rgba8.
        const PixelLayout expected_layout = has_alpha(layout) ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
        DecodedPicture webp = round_trip(p, PictureFormat::Webp, std::string(layout_name(layout)) + ".webp", dir);
        EXPECT_EQ(webp.source_format, PictureFormat::Webp);
        EXPECT_EQ(webp.picture, convert_layout(p, expected_layout)) << layout_name(layout);
    }
    // Exact: the colour under a fully transparent pixel survives.
    Picture clear = make_picture(PixelLayout::Rgba8, 2, 1);
    clear.samples = {10, 20, 30, 0, 40, 50, 60, 255};
    // round_trip passes quality 90 here and the samples still have to match exactly, so that
    // argument must not switch save_picture to lossy WebP.
    EXPECT_EQ(round_trip(clear, PictureFormat::Webp, "clear.webp", dir).picture, clear);
}

TEST(RoundTrip, BmpIsFlattenedOnWhite) {
    TempDir dir;
    Picture p = make_picture(PixelLayout::Rgba8, 3, 1);
    p.samples = {255, 0, 0, 128, 1, 2, 3, 255, 9, 9, 9, 0};
    DecodedPicture bmp = round_trip(p, PictureFormat::Bmp, "a.bmp", dir);
    EXPECT_EQ(bmp.source_format, PictureFormat::Bmp);
    EXPECT_EQ(bmp.picture.layout, PixelLayout::Rgb8);
    // Red at alpha 128 keeps 255, while green and blue become (0 x 128 + 255 x 127) / 255 = 127.
    // The opaque pixel is unchanged, and alpha 0 gives pure white whatever colour lies under it.
    EXPECT_EQ(bmp.picture.samples, (std::vector<std::uint8_t>{255, 127, 127, 1, 2, 3, 255, 255, 255}));
    // Rows are padded to four bytes: 54 + 2 rows of 3 x 3 = 9 -> 12 bytes.
    DecodedPicture wide = round_trip(pattern(PixelLayout::Rgb8, 3, 2), PictureFormat::Bmp, "b.bmp", dir);
    EXPECT_EQ(wide.picture, pattern(PixelLayout::Rgb8, 3, 2));
    // The decoded picture does not show the padding, so it is checked through the file size.
    EXPECT_EQ(read_file(dir / "b.bmp").size(), 54u + 24u);
}

TEST(RoundTrip, GifKeepsFewColoursExactlyAndTransparency) {
    TempDir dir;
    Picture p = make_picture(PixelLayout::Rgba8, 4, 2);
    // The fourth pixel (alpha 0) and the sixth (alpha 100) must come back as 0, 0, 0, 0, losing
    // their colour. Alpha 200 becomes 255. The four opaque colours left fit easily in a GIF
    // palette, so they must be exact.
    p.samples = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 0,
                 255, 0, 0, 255, 9, 9, 9, 100, 7, 7, 7, 200, 0, 0, 255, 255};
    DecodedPicture gif = round_trip(p, PictureFormat::Gif, "a.gif", dir);
    EXPECT_EQ(gif.source_format, PictureFormat::Gif);
    ASSERT_EQ(gif.picture.layout, PixelLayout::Rgba8);
    // Alpha below 128 is transparent, the rest opaque.
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0,
                                                255, 0, 0, 255, 0, 0, 0, 0, 7, 7, 7, 255, 0, 0, 255, 255};
    EXPECT_EQ(gif.picture.samples, expected);
    EXPECT_EQ(read_file(dir / "a.gif").substr(0, 6), "GIF89a");
}

TEST(RoundTrip, GifQuantisesManyColoursClosely) {
    TempDir dir;
    // Red and green alone make all 64 x 64 = 4096 pixels differ, far more than the 256 entries of
    // a GIF palette. The largest value is 63 x 4 = (63 + 63) x 2 = 252, so no sample wraps.
    Picture p = make_picture(PixelLayout::Rgb8, 64, 64);
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* px = p.row(y) + x * 3;
            px[0] = static_cast<std::uint8_t>(x * 4);
            px[1] = static_cast<std::uint8_t>(y * 4);
            px[2] = static_cast<std::uint8_t>((x + y) * 2);
        }
    }
    DecodedPicture gif = round_trip(p, PictureFormat::Gif, "many.gif", dir);
    const Picture rgb = convert_layout(gif.picture, PixelLayout::Rgb8);
    // The loop below indexes both sample arrays by the size of one, so a mismatch has to stop the
    // test here.
    ASSERT_EQ(rgb.samples.size(), p.samples.size());
    int worst = 0;
    for (std::size_t i = 0; i < p.samples.size(); ++i) worst = std::max(worst, std::abs(rgb.samples[i] - p.samples[i]));
    // The limit is on the worst single sample, not the average, so one badly matched pixel is
    // enough to fail.
    EXPECT_LE(worst, 24);
}

TEST(RoundTrip, JpegIsCloseAndBaseline) {
    TempDir dir;
    const Picture p = fixtures::blocks(4, 3);
    DecodedPicture jpeg = round_trip(p, PictureFormat::Jpeg, "a.jpg", dir, 95);
    EXPECT_EQ(jpeg.source_format, PictureFormat::Jpeg);
    ASSERT_EQ(jpeg.picture.layout, PixelLayout::Rgb8);
    ASSERT_EQ(jpeg.picture.width, p.width);
    // Compare block centres.
    for (std::uint32_t y = 4; y < p.height; y += 8) {
        for (std::uint32_t x = 4; x < p.width; x += 8) {
            for (int k = 0; k < 3; ++k) {
                // JPEG is lossy, so a few levels of drift are allowed. Centres lie furthest from
                // the block edges, where neighbouring colours disturb the result most.
                EXPECT_NEAR(jpeg.picture.row(y)[x * 3 + k], p.row(y)[x * 3 + k], 6) << x << "," << y;
            }
        }
    }
    // SOI, JFIF APP0, then quantisation tables, SOF0 (baseline) with three components; no EXIF.
    const std::string bytes = read_file(dir / "a.jpg");
    EXPECT_EQ(bytes.substr(0, 4), "\xff\xd8\xff\xe0");
    // Bytes 4 and 5 hold the APP0 length, so the identifier starts at 6. The explicit length 5
    // keeps its closing zero byte in the comparison.
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    const std::size_t sof = bytes.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // After the two marker bytes come length (2), precision (1), height (2) and width (2), which
    // puts the component count at offset 9.
    EXPECT_EQ(bytes[sof + 9], 3);
    EXPECT_EQ(bytes.find("Exif"), std::string::npos);
    // This marker, SOF2, would announce a progressive JPEG.
    EXPECT_EQ(bytes.find("\xff\xc2"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
}

TEST(RoundTrip, IcoHoldsOnePngPicture) {
    TempDir dir;
    const Picture p = pattern(PixelLayout::Rgba8, 20, 10);
    DecodedPicture ico = round_trip(p, PictureFormat::Ico, "a.ico", dir);
    EXPECT_EQ(ico.source_format, PictureFormat::Ico);
    EXPECT_EQ(ico.picture, p);
    const std::string bytes = read_file(dir / "a.ico");
    // The explicit length is needed because the text starts with a zero byte. The three
    // little-endian fields are reserved 0, type 1 (icon) and a count of 1.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(bytes[6], 20);
    EXPECT_EQ(bytes[7], 10);
    // The 6-byte header and one 16-byte directory entry put the picture data at offset 22.
    EXPECT_EQ(bytes.substr(22, 4), "\x89PNG");
}

TEST(SavePicture, CreatesTheFileWithMode666LessUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is set to a known value for the save and then
    // put back. Mode 0666 without the bits of 022 gives 0644.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(save_picture(pattern(PixelLayout::Rgb8, 2, 2), dir / "a.png", PictureFormat::Png, 0));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(SavePicture, EncoderRefusalsAndFileErrors) {
    TempDir dir;
    const Picture empty = make_picture(PixelLayout::Rgb8, 0, 5);
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Webp, PictureFormat::Bmp,
                            PictureFormat::Tiff, PictureFormat::Gif, PictureFormat::Ico}) {
        auto r = save_picture(empty, dir / "empty", f, 90);
        ASSERT_FALSE(r) << static_cast<int>(f);
        EXPECT_EQ(r.error().kind, CodecError::Kind::Picture) << static_cast<int>(f);
    }
    // One pixel more than the largest side the encoder takes. The full message is compared, so
    // rewording it breaks this test.
    auto jpeg = save_picture(make_picture(PixelLayout::Rgb8, 65536, 1), dir / "wide.jpg", PictureFormat::Jpeg, 90);
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(codec_error_text(jpeg.error()),
              "not an image this build can read (the JPEG encoder cannot write this picture: a picture of 65536 x 1 "
              "pixels is out of its range (1 to 65535 a side))");

    // The parent folder does not exist and save_picture must not create it; the system's own error
    // text comes through.
    auto missing = save_picture(pattern(PixelLayout::Rgb8, 2, 2), dir / "no" / "such.png", PictureFormat::Png, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(codec_error_text(missing.error()), "No such file or directory");
    auto pdf = save_picture(pattern(PixelLayout::Rgb8, 2, 2), dir / "no" / "such.pdf", PictureFormat::Pdf, 0);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().kind, CodecError::Kind::Io);
}

TEST(WriteOutputFile, WritesAndReportsErrors) {
    TempDir dir;
    ASSERT_TRUE(write_output_file(dir / "x.bin", fixtures::bytes_of(std::string(20000, 'x'))));
    EXPECT_EQ(read_file(dir / "x.bin"), std::string(20000, 'x'));
    // Writing 5 bytes over 20000 shows that the old contents are cut off, not just overwritten at
    // the start.
    ASSERT_TRUE(write_output_file(dir / "x.bin", fixtures::bytes_of("short")));
    EXPECT_EQ(read_file(dir / "x.bin"), "short");
    // Even with no bytes to write, a directory as the target must be reported as an error.
    auto r = write_output_file(dir.path(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(codec_error_text(r.error()), "Is a directory");
}

}  // namespace
}  // namespace quintavel::codec
