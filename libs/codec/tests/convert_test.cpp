// convert_picture, the transforms, the flattening rules and the JPEG pass-through to PDF.
#include <gtest/gtest.h>

#include <atomic>

#include "fixtures.hpp"
#include "quintavel/codec/pdf.hpp"

namespace quintavel::codec {
namespace {

using fixtures::pattern;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

Picture rgba(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> samples) {
    Picture p;
    p.layout = PixelLayout::Rgba8;
    p.width = w;
    p.height = h;
    p.samples = std::move(samples);
    return p;
}

TEST(FlattenOnWhite, HalfTransparentRedBecomesPink) {
    const Picture flat = flatten_on_white(rgba(3, 1, {255, 0, 0, 128, 10, 20, 30, 0, 10, 20, 30, 255}));
    EXPECT_EQ(flat.layout, PixelLayout::Rgb8);
    EXPECT_EQ(flat.samples, (std::vector<std::uint8_t>{255, 127, 127, 255, 255, 255, 10, 20, 30}));
    // Gray and 16-bit samples are brought to 8-bit RGBA first.
    Picture ga16 = make_picture(PixelLayout::GrayAlpha16, 1, 1);
    store_u16(ga16.samples.data(), 65535);
    store_u16(ga16.samples.data() + 2, 0);
    EXPECT_EQ(flatten_on_white(ga16).samples, (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(FlattenOnWhite, IsAppliedBeforeJpegBmpAndPdf) {
    TempDir dir;
    const std::string png = dir / "red.png";
    Picture p = make_picture(PixelLayout::Rgba8, 16, 16);
    for (std::size_t i = 0; i < p.samples.size(); i += 4) {
        p.samples[i] = 255;
        p.samples[i + 3] = 128;
    }
    ASSERT_TRUE(save_picture(p, png, PictureFormat::Png, 0));

    ASSERT_TRUE(convert_picture(png, dir / "red.bmp", ConvertOptions{PictureTransform::None, PictureFormat::Bmp, 90}));
    auto bmp = decode_picture(dir / "red.bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(std::vector<std::uint8_t>(bmp->picture.samples.begin(), bmp->picture.samples.begin() + 3),
              (std::vector<std::uint8_t>{255, 127, 127}));

    ASSERT_TRUE(convert_picture(png, dir / "red.jpg", ConvertOptions{PictureTransform::None, PictureFormat::Jpeg, 100}));
    auto jpg = decode_picture(dir / "red.jpg");
    ASSERT_TRUE(jpg);
    EXPECT_NEAR(jpg->picture.samples[0], 255, 2);
    EXPECT_NEAR(jpg->picture.samples[1], 127, 2);
    EXPECT_NEAR(jpg->picture.samples[2], 127, 2);

    ASSERT_TRUE(convert_picture(png, dir / "red.pdf", ConvertOptions{PictureTransform::None, PictureFormat::Pdf, 90}));
    Picture flat = flatten_on_white(p);
    auto expected = picture_pdf_bytes(PdfPicture::rgb(flat.samples, 16, 16));
    ASSERT_TRUE(expected);
    EXPECT_EQ(read_file(dir / "red.pdf"), fixtures::text_of(*expected));
}

TEST(SavePicture, JpegQualityIsLimitedToOneToHundred) {
    TempDir dir;
    const Picture p = fixtures::blocks(3, 2);
    for (auto [asked, meant] : {std::pair<int, int>{0, 1}, {200, 100}, {255, 100}}) {
        ASSERT_TRUE(save_picture(p, dir / "asked.jpg", PictureFormat::Jpeg, static_cast<std::uint8_t>(asked)));
        ASSERT_TRUE(save_picture(p, dir / "meant.jpg", PictureFormat::Jpeg, static_cast<std::uint8_t>(meant)));
        EXPECT_EQ(read_file(dir / "asked.jpg"), read_file(dir / "meant.jpg")) << asked;
    }
    ASSERT_TRUE(save_picture(p, dir / "q50.jpg", PictureFormat::Jpeg, 50));
    EXPECT_NE(read_file(dir / "q50.jpg"), read_file(dir / "meant.jpg"));
}

TEST(SavePicture, IcoFitsWithin256) {
    TempDir dir;
    struct Case {
        std::uint32_t w, h, ew, eh;
    };
    const Case cases[] = {{1000, 500, 256, 128}, {300, 100, 256, 85}, {40, 300, 34, 256},
                          {256, 256, 256, 256},  {200, 180, 200, 180}, {5000, 1, 256, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(save_picture(pattern(PixelLayout::Rgba8, c.w, c.h), dir / "a.ico", PictureFormat::Ico, 0));
        auto decoded = decode_picture(dir / "a.ico");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->picture.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(decoded->picture.height, c.eh) << c.w << "x" << c.h;
    }
    // Written unchanged when it fits.
    ASSERT_TRUE(save_picture(pattern(PixelLayout::Rgba8, 200, 180), dir / "b.ico", PictureFormat::Ico, 0));
    EXPECT_EQ(decode_picture(dir / "b.ico")->picture, pattern(PixelLayout::Rgba8, 200, 180));
}

TEST(Transforms, Geometry) {
    const Picture p = pattern(PixelLayout::Rgb8, 4, 2);
    auto px = [](const Picture& pic, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* s = pic.row(y) + x * bytes_per_pixel(pic.layout);
        return std::vector<std::uint8_t>(s, s + bytes_per_pixel(pic.layout));
    };
    const Picture cw = apply_transform(p, PictureTransform::TurnClockwise);
    ASSERT_EQ(cw.width, 2u);
    ASSERT_EQ(cw.height, 4u);
    EXPECT_EQ(px(cw, 1, 0), px(p, 0, 0));  // top-right is the source's top-left
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px(cw, 2 - 1 - y, x), px(p, x, y));

    const Picture ccw = apply_transform(p, PictureTransform::TurnCounterClockwise);
    ASSERT_EQ(ccw.width, 2u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px(ccw, y, 4 - 1 - x), px(p, x, y));

    const Picture mirror = apply_transform(p, PictureTransform::Mirror);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px(mirror, 4 - 1 - x, y), px(p, x, y));

    const Picture square = apply_transform(pattern(PixelLayout::Rgba16, 5, 2), PictureTransform::CentredSquare);
    EXPECT_EQ(square, crop_picture(pattern(PixelLayout::Rgba16, 5, 2), 1, 0, 2, 2));
    EXPECT_EQ(square.layout, PixelLayout::Rgba16);
    const Picture tall = apply_transform(pattern(PixelLayout::Gray8, 3, 8), PictureTransform::CentredSquare);
    EXPECT_EQ(tall, crop_picture(pattern(PixelLayout::Gray8, 3, 8), 0, 2, 3, 3));
}

TEST(Transforms, HalfSize) {
    const struct {
        std::uint32_t w, h, ew, eh;
    } cases[] = {{1, 1, 1, 1}, {3, 5, 1, 2}, {10, 1, 5, 1}, {2, 2, 1, 1}};
    for (auto c : cases) {
        const Picture half = apply_transform(pattern(PixelLayout::Rgb16, c.w, c.h), PictureTransform::HalfSize);
        EXPECT_EQ(half.width, c.ew);
        EXPECT_EQ(half.height, c.eh);
        EXPECT_EQ(half.layout, PixelLayout::Rgb16);
    }
    EXPECT_EQ(apply_transform(pattern(PixelLayout::Rgb8, 1, 1), PictureTransform::HalfSize), pattern(PixelLayout::Rgb8, 1, 1));
    // A flat picture stays flat.
    Picture flat = make_picture(PixelLayout::Rgb8, 9, 7);
    std::fill(flat.samples.begin(), flat.samples.end(), 77);
    const Picture half = apply_transform(flat, PictureTransform::HalfSize);
    for (std::uint8_t v : half.samples) EXPECT_EQ(v, 77);
}

TEST(Transforms, GrayIsRec709Luma) {
    Picture p = rgba(3, 1, {255, 0, 0, 255, 0, 255, 0, 100, 0, 0, 255, 0});
    const Picture g = apply_transform(p, PictureTransform::Gray);
    ASSERT_EQ(g.layout, PixelLayout::GrayAlpha8);
    EXPECT_EQ(g.samples, (std::vector<std::uint8_t>{54, 255, 182, 100, 18, 0}));
    const Picture g2 = apply_transform(pattern(PixelLayout::Rgb16, 2, 2), PictureTransform::Gray);
    EXPECT_EQ(g2.layout, PixelLayout::Gray8);
}

TEST(ConvertPicture, TurnAndFormatTogether) {
    TempDir dir;
    ASSERT_TRUE(save_picture(pattern(PixelLayout::Rgba8, 4, 2), dir / "a.png", PictureFormat::Png, 0));
    ASSERT_TRUE(convert_picture(dir / "a.png", dir / "b.tif", {PictureTransform::TurnClockwise, PictureFormat::Tiff, 0}));
    auto decoded = decode_picture(dir / "b.tif");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture, turn_clockwise(pattern(PixelLayout::Rgba8, 4, 2)));
}

TEST(ConvertPicture, NoFormatFromEitherSide) {
    TempDir dir;
    write_file(dir / "a.qoi", fixtures::qoi_file(pattern(PixelLayout::Rgb8, 2, 2)));
    auto r = convert_picture(dir / "a.qoi", dir / "b.qoi", ConvertOptions{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CodecError::Kind::UnknownFormat);
    EXPECT_EQ(codec_error_text(r.error()), "cannot tell the output format");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.qoi"));
    // With a format it converts.
    ASSERT_TRUE(convert_picture(dir / "a.qoi", dir / "b.png", {PictureTransform::None, PictureFormat::Png, 0}));
    EXPECT_EQ(decode_picture(dir / "b.png")->picture, pattern(PixelLayout::Rgb8, 2, 2));
}

TEST(ConvertPicture, DecodeErrorsComeFirst) {
    TempDir dir;
    auto r = convert_picture(dir / "missing.jpg", dir / "out.png", {PictureTransform::None, PictureFormat::Png, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CodecError::Kind::Io);
}

// ---------------------------------------------------------------------------------------------
// The JPEG pass-through.

std::string image_dictionary(const std::string& pdf) {
    const std::size_t a = pdf.find("4 0 obj\n");
    const std::size_t b = pdf.find(">>\nstream\n", a);
    return pdf.substr(a + 8, b + 2 - a - 8);
}

TEST(JpegToPdf, RgbAndGrayJpegsGoInUnchanged) {
    TempDir dir;
    const Picture colour = fixtures::blocks(3, 2);
    const auto rgb_jpeg = fixtures::jpeg_file(colour.samples.data(), colour.width, colour.height, {});
    write_file(dir / "rgb.jpg", fixtures::text_of(rgb_jpeg));
    ASSERT_TRUE(convert_picture(dir / "rgb.jpg", dir / "rgb.pdf", {PictureTransform::None, PictureFormat::Pdf, 0}));
    auto expected = picture_pdf_bytes(PdfPicture::jpeg(rgb_jpeg, 24, 16));
    EXPECT_EQ(read_file(dir / "rgb.pdf"), fixtures::text_of(*expected));
    EXPECT_EQ(image_dictionary(read_file(dir / "rgb.pdf")),
              "<< /Type /XObject /Subtype /Image /Width 24 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/Filter /DCTDecode /Length " + std::to_string(rgb_jpeg.size()) + " >>");

    std::vector<std::uint8_t> gray(24 * 16, 90);
    fixtures::JpegSpec spec;
    spec.components = 1;
    spec.progressive = true;
    const auto gray_jpeg = fixtures::jpeg_file(gray.data(), 24, 16, spec);
    write_file(dir / "gray.jpeg", fixtures::text_of(gray_jpeg));
    ASSERT_TRUE(convert_picture(dir / "gray.jpeg", dir / "gray.pdf", {PictureTransform::None, PictureFormat::Pdf, 0}));
    const std::string pdf = read_file(dir / "gray.pdf");
    EXPECT_NE(image_dictionary(pdf).find("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode"), std::string::npos);
    EXPECT_NE(pdf.find(fixtures::text_of(gray_jpeg)), std::string::npos);
}

// The pass-through is decided from the header, so a file cut off after it must not slip through:
// it fails as its decoding does, and writes nothing.
TEST(JpegToPdf, CutOffJpegIsNotPassedThrough) {
    TempDir dir;
    const Picture colour = fixtures::blocks(16, 16);
    auto jpeg = fixtures::jpeg_file(colour.samples.data(), colour.width, colour.height, {});
    jpeg.resize(jpeg.size() * 2 / 3);
    write_file(dir / "cut.jpg", fixtures::text_of(jpeg));
    auto r = convert_picture(dir / "cut.jpg", dir / "cut.pdf", {PictureTransform::None, PictureFormat::Pdf, 0});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("JPEG"), std::string::npos) << r.error().text;
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.pdf"));
}

TEST(JpegToPdf, TurnedCmykOrTransformedJpegsAreReencoded) {
    TempDir dir;
    const Picture colour = fixtures::blocks(3, 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        PictureTransform transform;
        std::uint32_t width, height;
    };
    fixtures::JpegSpec turned;
    turned.exif = fixtures::exif_block(6);
    std::vector<std::uint8_t> cmyk(24 * 16 * 4, 0);
    for (std::size_t i = 0; i < cmyk.size(); i += 4) {
        cmyk[i] = 255;  // inverted CMYK (Adobe): white
        cmyk[i + 1] = 200;
        cmyk[i + 2] = 255;
        cmyk[i + 3] = 255;
    }
    fixtures::JpegSpec four;
    four.components = 4;
    const Case cases[] = {
        {"turned", fixtures::jpeg_file(colour.samples.data(), 24, 16, turned), PictureTransform::None, 16, 24},
        {"cmyk", fixtures::jpeg_file(cmyk.data(), 24, 16, four), PictureTransform::None, 24, 16},
        {"gray transform", fixtures::jpeg_file(colour.samples.data(), 24, 16, {}), PictureTransform::Gray, 24, 16},
    };
    for (const Case& c : cases) {
        write_file(dir / "in.jpg", fixtures::text_of(c.jpeg));
        ASSERT_TRUE(convert_picture(dir / "in.jpg", dir / "out.pdf", {c.transform, PictureFormat::Pdf, 0})) << c.name;
        const std::string pdf = read_file(dir / "out.pdf");
        EXPECT_EQ(image_dictionary(pdf).substr(0, 120),
                  ("<< /Type /XObject /Subtype /Image /Width " + std::to_string(c.width) + " /Height " +
                   std::to_string(c.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length ")
                      .substr(0, 120))
            << c.name;
    }
    // The CMYK picture decodes to RGB: C=0 M=55 Y=0 K=0 -> (255, 200, 255).
    write_file(dir / "cmyk.jpg", fixtures::text_of(cases[1].jpeg));
    auto decoded = decode_picture(dir / "cmyk.jpg");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->picture.layout, PixelLayout::Rgb8);
    EXPECT_NEAR(decoded->picture.samples[0], 255, 3);
    EXPECT_NEAR(decoded->picture.samples[1], 200, 3);
    EXPECT_NEAR(decoded->picture.samples[2], 255, 3);
}


// The caller's stop question is asked while the rows are read and written, on every way through
// the conversion; a stop ends it with the cancelled error instead of a finished file.
TEST(ConvertPicture, AStopRequestEndsTheConversionMidway) {
    TempDir dir;
    const std::string png = dir / "big.png";
    ASSERT_TRUE(save_picture(pattern(PixelLayout::Rgb8, 1024, 768), png, PictureFormat::Png, 0));
    const struct {
        PictureTransform transform;
        PictureFormat format;
    } cases[] = {
        {PictureTransform::None, PictureFormat::Jpeg},          // rows straight from reader to writer
        {PictureTransform::TurnClockwise, PictureFormat::Png},  // whole rows, written turned
        {PictureTransform::Mirror, PictureFormat::Bmp},         // decoded whole, then saved
        {PictureTransform::Gray, PictureFormat::Webp},
        {PictureTransform::None, PictureFormat::Tiff},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(static_cast<int>(c.transform)) + " to " +
                                  std::to_string(static_cast<int>(c.format));
        // Never stopped: the question comes many times over the work.
        std::atomic<int> asked{0};
        ConvertOptions options{c.transform, c.format, 90};
        options.stopped = [&asked] {
            ++asked;
            return false;
        };
        ASSERT_TRUE(convert_picture(png, dir / "whole.out", options)) << label;
        EXPECT_GT(asked.load(), 4) << label;

        // Stopped at the fourth question: well inside the work.
        asked = 0;
        options.stopped = [&asked] { return ++asked >= 4; };
        auto stopped = convert_picture(png, dir / "stopped.out", options);
        ASSERT_FALSE(stopped) << label;
        EXPECT_EQ(stopped.error().kind, CodecError::Kind::Io) << label;
        EXPECT_EQ(stopped.error().code, std::make_error_code(std::errc::operation_canceled)) << label;
    }
}

}  // namespace
}  // namespace quintavel::codec
