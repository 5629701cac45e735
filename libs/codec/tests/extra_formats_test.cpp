// The formats only the command-line program reads: OpenEXR, Radiance HDR, PNM, TGA, DDS,
// farbfeld and QOI.
#include <gtest/gtest.h>

#include <ImfRgbaFile.h>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::write_file;

// Feeds small handwritten files to the decoder and checks the resulting layout and samples value
// by value. Most tests go through this helper, which writes the bytes under a name, decodes that
// file and expects no writable source format. A decoding failure is recorded without stopping the
// test, and an empty picture is returned for the caller's own checks to fail on. Damaged files
// call the decoder directly, because there the error text is the result. Names matter as well as
// bytes, since TGA is recognised by its extension.
DecodedPicture decode_text(TempDir& dir, const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    auto decoded = decode_picture(dir / name);
    EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : codec_error_text(decoded.error()));
    // After a failed decode, Png is put in so that this expectation fails too, without reading a
    // value that is not there.
    EXPECT_EQ(decoded ? decoded->source_format : PictureFormat::Png, PictureFormat::None) << name;
    return decoded ? *decoded : DecodedPicture{};
}

// Expected 16-bit samples are written with the codec's own `store_u16`, so they have the byte
// order of `Picture::samples` whatever order the file used.
std::vector<std::uint8_t> u16s(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out(values.size() * 2);
    std::size_t i = 0;
    for (std::uint16_t v : values) store_u16(out.data() + 2 * i++, v);
    return out;
}

TEST(Netpbm, AllSevenKinds) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        PixelLayout layout;
        std::vector<std::uint8_t> samples;
    };
    // In PBM a 1 is black, so it becomes 0, and plain PBM digits need no spaces between them. The
    // P2 case scales by its maximum of 15: 7 * 255 / 15 = 119. In the P4 case ten pixels take two
    // bytes per row: 0xa0 0x40 gives 1010000001, and the last six bits are padding.
    const Case cases[] = {
        {"a.pbm", "P1\n# comment\n3 2\n1 0 1\n010\n", PixelLayout::Gray8, {0, 255, 0, 255, 0, 255}},
        {"b.pgm", "P2 2 2 15\n0 15\n7 8\n", PixelLayout::Gray8, {0, 255, 119, 136}},
        {"c.ppm", "P3\n1 1\n255\n10 20 30\n", PixelLayout::Rgb8, {10, 20, 30}},
        {"d.pbm", std::string("P4\n10 2\n\xa0\x40\xff\xc0", 12), PixelLayout::Gray8,
         {0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"e.pgm", std::string("P5\n2 1\n255\n\x01\xfe", 13), PixelLayout::Gray8, {1, 254}},
        {"f.ppm", std::string("P6\n1 1\n255\n\x01\x02\x03", 14), PixelLayout::Rgb8, {1, 2, 3}},
        {"g.pam", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") + "\x05\x06\x07\x08",
         PixelLayout::GrayAlpha8, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        DecodedPicture d = decode_text(dir, c.name, c.bytes);
        EXPECT_EQ(d.picture.layout, c.layout) << c.name;
        EXPECT_EQ(d.picture.samples, c.samples) << c.name;
    }
    // Sixteen-bit samples stay 16-bit.
    DecodedPicture wide = decode_text(dir, "h.pgm", std::string("P5 2 1 65535\n\x12\x34\xff\xff", 17));
    // A maximum above 255 makes each sample two bytes, high byte first, so the bytes 12 34 are
    // 0x1234.
    EXPECT_EQ(wide.picture.layout, PixelLayout::Gray16);
    EXPECT_EQ(wide.picture.samples, u16s({0x1234, 0xFFFF}));
    DecodedPicture rgba = decode_text(dir, "i.pam",
                                      std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 1\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
                                          std::string("\x01\x00\x01\x01", 4));
    EXPECT_EQ(rgba.picture.layout, PixelLayout::Rgba8);
    // With a maximum of 1, the samples 1 and 0 stretch to 255 and 0. The data contains a zero
    // byte, hence the explicit length when the string is built.
    EXPECT_EQ(rgba.picture.samples, (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST(Netpbm, DamagedHeadersAndData) {
    TempDir dir;
    // Names and texts are listed here and the file contents are written below; the two are matched
    // by file name only.
    const std::pair<const char*, const char*> cases[] = {
        {"a.ppm", "not an image this build can read (format error decoding PNM: unexpected end of file)"},
        {"b.ppm", "not an image this build can read (format error decoding PNM: a header value is not a number)"},
        {"c.ppm", "not an image this build can read (format error decoding PNM: the maximum value is out of range)"},
        {"d.pam", "not an image this build can read (format error decoding PNM: the PAM header lacks a field)"},
    };
    // Four RGB pixels need 12 bytes after the header, but only 3 follow.
    write_file(dir / "a.ppm", std::string("P6\n2 2\n255\n\x01\x02\x03", 14));
    write_file(dir / "b.ppm", "P6\nxx 2\n255\n");
    write_file(dir / "c.ppm", "P6\n1 1\n0\n\1\1\1");
    // The header ends properly but gives only the width, so the missing fields are reported and
    // not the missing data.
    write_file(dir / "d.pam", "P7\nWIDTH 1\nENDHDR\n");
    for (auto [name, text] : cases) {
        auto decoded = decode_picture(dir / name);
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(codec_error_text(decoded.error()), text) << name;
    }
}

TEST(Farbfeld, SixteenBitRgba) {
    TempDir dir;
    // Eight bytes of magic, big-endian width 2 and height 1, then two pixels of four 16-bit
    // samples: 8 + 8 + 16 = 32 bytes. The length must be passed because the literal is full of
    // zero bytes.
    DecodedPicture d = decode_text(dir, "a.ff", std::string("farbfeld\0\0\0\2\0\0\0\1\x12\x34\0\0\xff\xff\x80\x00\0\1\0\2\0\3\0\4", 32));
    EXPECT_EQ(d.picture.layout, PixelLayout::Rgba16);
    EXPECT_EQ(d.picture.samples, u16s({0x1234, 0, 0xFFFF, 0x8000, 1, 2, 3, 4}));
}

TEST(Qoi, AllOperations) {
    TempDir dir;
    // The fixture's header states three channels, so the result must compare equal as an Rgb8
    // picture, layout included.
    DecodedPicture plain = decode_text(dir, "a.qoi", fixtures::qoi_file(fixtures::pattern(PixelLayout::Rgb8, 3, 2)));
    EXPECT_EQ(plain.picture, fixtures::pattern(PixelLayout::Rgb8, 3, 2));
    // RGBA (10,20,30,40); run of 2; diff (-1,0,+1); luma (dg=+5, dr-dg=-2, db-dg=+3); index of the first.
    const std::string ops = std::string("\xff\x0a\x14\x1e\x28", 5) + "\xc1" + "\x5b" + std::string("\xa5\x6b", 2);
    // QOI keeps recently seen colours in 64 slots chosen by this sum. Here it is 780, and 780 % 64
    // = 12. An index operation has two zero top bits, so the slot number is the whole byte.
    const std::uint8_t first_index = static_cast<std::uint8_t>((10 * 3 + 20 * 5 + 30 * 7 + 40 * 11) % 64);
    // The header announces 6 x 1 pixels with four channels, and seven zeros and a one close the
    // stream.
    std::string file = std::string("qoif\0\0\0\6\0\0\0\1\4\0", 14) + ops + std::string(1, static_cast<char>(first_index)) +
                       std::string(7, '\0') + "\1";
    DecodedPicture all = decode_text(dir, "b.qoi", file);
    EXPECT_EQ(all.picture.layout, PixelLayout::Rgba8);
    // Traced: the first pixel, two repeats of it, then (10-1, 20, 30+1) = (9, 20, 31). The luma
    // step adds 5 to green, 5-2 = 3 to red and 5+3 = 8 to blue, giving (12, 25, 39). The index
    // brings back the first colour. Alpha stays 40 throughout.
    EXPECT_EQ(all.picture.samples, (std::vector<std::uint8_t>{10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40,
                                                              9, 20, 31, 40, 12, 25, 39, 40, 10, 20, 30, 40}));
}

TEST(Tga, ThroughTheExtension) {
    TempDir dir;
    // 2 x 1, 32-bit BGRA, bottom-up (origin bit clear): the stored row is the only row.
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20\x08", 18) + "\x03\x02\x01\xff\x06\x05\x04\x80";
    // Pixels are stored blue first, so 03 02 01 ff must come out as 1, 2, 3, 255.
    DecodedPicture d = decode_text(dir, "a.tga", tga);
    EXPECT_EQ(d.picture.layout, PixelLayout::Rgba8);
    EXPECT_EQ(d.picture.samples, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 128}));
}

TEST(Tga, CutShortFails) {
    TempDir dir;
    // The header promises 2 x 2 pixels of three bytes, 12 in all. Only five follow, so the data
    // ends inside the second pixel.
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\x20", 18) + "\x03\x02\x01\x06\x05";
    write_file(dir / "cut.tga", tga);
    auto decoded = decode_picture(dir / "cut.tga");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(codec_error_text(decoded.error()), "not an image this build can read (format error decoding TGA: unexpected end of file)");
}

TEST(RadianceHdr, FloatRgb) {
    TempDir dir;
    // RGBE (128, 64, 32, 129): mantissas / 256 * 2^(129-128) -> 1.0, 0.5, 0.25.
    const std::string hdr = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") + "\x80\x40\x20\x81" +
                            std::string("\0\0\0\0", 4);
    // Rows narrower than 8 pixels are stored flat in this format, so the four bytes of each pixel
    // are taken as they stand despite the `rle` in the header.
    DecodedPicture d = decode_text(dir, "a.hdr", hdr);
    // Layout and width are asserted, not just expected, because the reads below use fixed offsets
    // into the samples.
    ASSERT_EQ(d.picture.layout, PixelLayout::Rgb32f);
    ASSERT_EQ(d.picture.width, 2u);
    EXPECT_FLOAT_EQ(load_f32(d.picture.samples.data()), 1.0f);
    EXPECT_FLOAT_EQ(load_f32(d.picture.samples.data() + 4), 0.5f);
    EXPECT_FLOAT_EQ(load_f32(d.picture.samples.data() + 8), 0.25f);
    // Byte 12 is the red of the second pixel. An exponent byte of zero means black.
    EXPECT_FLOAT_EQ(load_f32(d.picture.samples.data() + 12), 0.0f);
}

TEST(Dds, UncompressedAndDxt1) {
    TempDir dir;
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // Callers pass width before height, while the file stores height first. `fourcc` must be
    // exactly four bytes, or every later field shifts.
    auto header = [&](std::uint32_t w, std::uint32_t h, std::uint32_t flags, const std::string& fourcc, std::uint32_t bits,
                      std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        // After the magic come 28 bytes of fields, 44 reserved, 32 of pixel format and 20 more,
        // which makes the 124 stated in the size field.
        std::string d = "DDS " + le32(124) + le32(0x1007) + le32(h) + le32(w) + le32(0) + le32(0) + le32(1) +
                        std::string(44, '\0') + le32(32) + le32(flags) + fourcc + le32(bits) + le32(r) + le32(g) + le32(b) +
                        le32(a) + std::string(20, '\0');
        return d;
    };
    DecodedPicture argb = decode_text(dir, "a.dds", header(2, 1, 0x41, std::string(4, '\0'), 32, 0xFF0000, 0xFF00, 0xFF,
                                                           0xFF000000) + "\x03\x02\x01\x80\x06\x05\x04\xff");
    // Read little-endian, 03 02 01 80 is 0x80010203. The masks pick red 1, green 2, blue 3 and
    // alpha 128 from it.
    EXPECT_EQ(argb.picture.samples, (std::vector<std::uint8_t>{1, 2, 3, 128, 4, 5, 6, 255}));
    // One DXT1 block: colour 0 pure red, colour 1 pure blue, indices 0,1,2,3 along the first row.
    const std::string block = std::string("\x00\xf8\x1f\x00", 4) + std::string("\xe4\x00\x00\x00", 4);
    DecodedPicture dxt1 = decode_text(dir, "b.dds", header(4, 1, 0x4, "DXT1", 0, 0, 0, 0, 0) + block);
    ASSERT_EQ(dxt1.picture.width, 4u);
    // Colour 0 is the larger number, so the block has two mixed colours: 2/3 red with 1/3 blue is
    // (170, 0, 85), and the reverse is (85, 0, 170). The block covers 4 x 4 pixels, but the
    // picture uses only its first row.
    EXPECT_EQ(dxt1.picture.samples, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255,
                                                               85, 0, 170, 255}));
}

TEST(OpenExr, HalfFloatsBecomeFloats) {
    TempDir dir;
    const auto path = dir / "a.exr";
    {
        // These values are sums of few powers of two, so half floats hold them exactly. The
        // surrounding braces destroy the output file object before decoding, so the file is
        // complete when it is read.
        Imf::Rgba pixels[2] = {Imf::Rgba(1.0f, 0.5f, 0.25f, 1.0f), Imf::Rgba(2.0f, 0.0f, 0.125f, 0.5f)};
        Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels, 1, 2);
        file.writePixels(1);
    }
    auto decoded = decode_picture(path);
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    ASSERT_EQ(decoded->picture.layout, PixelLayout::Rgba32f);
    const float expected[] = {1.0f, 0.5f, 0.25f, 1.0f, 2.0f, 0.0f, 0.125f, 0.5f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(load_f32(decoded->picture.samples.data() + 4 * i), expected[i]) << i;
    // Written on as PNG, the floats are limited to 0..1 in 16 bits.
    ASSERT_TRUE(convert_picture(path, dir / "a.png", {PictureTransform::None, PictureFormat::Png, 0}));
    auto png = decode_picture(dir / "a.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->picture.layout, PixelLayout::Rgba16);
    // Byte 8 is the second pixel's red, four 16-bit samples in. It was 2.0, so it must stop at the
    // top value and not wrap.
    EXPECT_EQ(load_u16(png->picture.samples.data() + 8), 65535);
}

}  // namespace
}  // namespace quintavel::codec
