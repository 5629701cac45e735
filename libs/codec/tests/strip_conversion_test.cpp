// Conversions in strips (rows going from the reader to the writer while the file is decoded) and
// quarter turns fed to the writer a strip at a time: the same bytes as the picture decoded whole
// and saved, and a failure half-way leaves nothing behind.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using fixtures::bytes_of;
using fixtures::exif_block;
using fixtures::jpeg_file;
using fixtures::JpegSpec;
using fixtures::pattern;
using fixtures::png_chunk;
using fixtures::text_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

std::string png_of(const Picture& p) {
    TempDir dir;
    EXPECT_TRUE(save_picture(p, dir / "p.png", PictureFormat::Png, 0));
    return read_file(dir / "p.png");
}

std::string jpeg_of(const Picture& p, JpegSpec spec = {}) {
    spec.components = static_cast<int>(channel_count(p.layout));
    return text_of(jpeg_file(p.samples.data(), p.width, p.height, spec));
}

// An interlaced 8-bit RGB PNG, made with libpng directly.
std::string interlaced_png(const Picture& rgb8) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, rgb8.width, rgb8.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(rgb8.height);
    for (std::uint32_t y = 0; y < rgb8.height; ++y) rows[y] = const_cast<png_bytep>(rgb8.row(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG with an eXIf chunk just before IEND, after the picture data.
std::string png_with_late_exif(const std::string& png, std::uint16_t orientation) {
    return png.substr(0, png.size() - 12) + png_chunk("eXIf", text_of(exif_block(orientation, true, false))) +
           png.substr(png.size() - 12);
}

// What the conversion wrote before strips: the picture decoded whole, transformed and saved.
std::string whole_picture_result(const fs::path& in, PictureTransform transform, PictureFormat format,
                                 const fs::path& out) {
    auto decoded = decode_picture(in);
    EXPECT_TRUE(decoded);
    if (!decoded) return {};
    if (format == PictureFormat::None) format = decoded->source_format;
    EXPECT_TRUE(save_picture(apply_transform(std::move(decoded->picture), transform), out, format, 90));
    return read_file(out);
}

TEST(StripConversion, WritesTheBytesOfTheWholePicture) {
    struct Source {
        const char* name;
        std::string bytes;
        const char* extension;
    };
    const Picture rgb = pattern(PixelLayout::Rgb8, 301, 517);
    const Picture gray = pattern(PixelLayout::Gray8, 133, 250);
    Picture cmyk = pattern(PixelLayout::Rgba8, 90, 70);  // four samples a pixel, read as inks
    const std::vector<Source> sources = {
        {"png rgb8", png_of(rgb), "png"},
        {"png rgba8", png_of(pattern(PixelLayout::Rgba8, 301, 517)), "png"},
        {"png gray8", png_of(gray), "png"},
        {"png gray_alpha8", png_of(pattern(PixelLayout::GrayAlpha8, 77, 301)), "png"},
        {"png rgb16", png_of(pattern(PixelLayout::Rgb16, 129, 200)), "png"},
        {"png rgba16", png_of(pattern(PixelLayout::Rgba16, 129, 200)), "png"},
        {"png 1x1", png_of(pattern(PixelLayout::Rgba8, 1, 1)), "png"},
        {"png 9x3", png_of(pattern(PixelLayout::Rgb8, 9, 3)), "png"},
        {"png one-row strips", png_of(pattern(PixelLayout::Rgb8, 90000, 11)), "png"},
        {"png interlaced", interlaced_png(rgb), "png"},
        {"png eXIf after the data", png_with_late_exif(png_of(rgb), 6), "png"},
        {"jpeg rgb", jpeg_of(rgb), "jpg"},
        {"jpeg gray", jpeg_of(gray), "jpg"},
        {"jpeg progressive", jpeg_of(rgb, JpegSpec{.progressive = true}), "jpg"},
        {"jpeg cmyk", jpeg_of(cmyk), "jpg"},
        {"jpeg exif turn", jpeg_of(rgb, JpegSpec{.exif = exif_block(6)}), "jpg"},
        {"tiff", [&] {
             TempDir d;
             EXPECT_TRUE(save_picture(rgb, d / "t.tif", PictureFormat::Tiff, 0));
             return read_file(d / "t.tif");
         }(),
         "tif"},
    };
    const PictureFormat formats[] = {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Tiff, PictureFormat::None};
    const PictureTransform transforms[] = {PictureTransform::None, PictureTransform::TurnClockwise,
                                           PictureTransform::TurnCounterClockwise};
    TempDir dir;
    for (const Source& s : sources) {
        const fs::path in = dir / (std::string("in.") + s.extension);
        write_file(in, s.bytes);
        for (PictureFormat format : formats) {
            for (PictureTransform transform : transforms) {
                SCOPED_TRACE(std::string(s.name) + " to format " + std::to_string(static_cast<int>(format)) +
                             " transform " + std::to_string(static_cast<int>(transform)));
                ConvertOptions options;
                options.format = format;
                options.transform = transform;
                const fs::path out = dir / "out";
                auto converted = convert_picture(in, out, options);
                auto expected_error = [&]() -> std::optional<CodecError> {
                    auto decoded = decode_picture(in);
                    PictureFormat f = format == PictureFormat::None ? decoded->source_format : format;
                    auto saved = save_picture(apply_transform(std::move(decoded->picture), transform),
                                              dir / "expected", f, 90);
                    if (saved) return std::nullopt;
                    return saved.error();
                }();
                if (expected_error) {
                    // Too wide for JPEG: the writer's own error, and no file.
                    ASSERT_FALSE(converted);
                    EXPECT_EQ(converted.error(), *expected_error);
                    if (transform == PictureTransform::None) {
                        EXPECT_FALSE(fs::exists(out));
                    }
                    continue;
                }
                ASSERT_TRUE(converted) << codec_error_text(converted.error());
                EXPECT_TRUE(read_file(out) == whole_picture_result(in, transform, format, dir / "expected"));
            }
        }
    }
}

TEST(StripConversion, AFailureHalfWayLeavesNothingBehind) {
    TempDir dir;
    const Picture rgb = pattern(PixelLayout::Rgb8, 301, 517);
    const std::string png = png_of(rgb);
    const std::string jpeg = jpeg_of(rgb);
    std::string bad_idat = png;
    bad_idat[bad_idat.size() * 3 / 5] ^= 0x55;  // the checksum of a chunk in the middle no longer fits
    struct Case {
        const char* name;
        std::string bytes;
        const char* extension;
    };
    const Case cases[] = {
        {"jpeg cut at 60%", jpeg.substr(0, jpeg.size() * 3 / 5), "jpg"},
        {"png cut at 60%", png.substr(0, png.size() * 3 / 5), "png"},
        {"png damaged at 60%", bad_idat, "png"},
        {"png cut after its header", png.substr(0, 8 + 25 + 20), "png"},
    };
    for (const Case& c : cases) {
        for (PictureFormat format : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Tiff}) {
            for (PictureTransform transform : {PictureTransform::None, PictureTransform::TurnClockwise}) {
                SCOPED_TRACE(std::string(c.name) + " to format " + std::to_string(static_cast<int>(format)) +
                             " transform " + std::to_string(static_cast<int>(transform)));
                const fs::path in = dir / (std::string("in.") + c.extension);
                write_file(in, c.bytes);
                auto whole = decode_picture(in);
                ASSERT_FALSE(whole);
                // The caller's temporary file, made before the conversion: rows written to it
                // before the failure do not stay. A turn writes nothing before the whole picture
                // is read.
                const fs::path out = dir / "out.tmp";
                fs::remove(out);
                if (transform == PictureTransform::None) write_file(out, "");
                ConvertOptions options;
                options.format = format;
                options.transform = transform;
                auto converted = convert_picture(in, out, options);
                ASSERT_FALSE(converted);
                EXPECT_EQ(converted.error(), whole.error());
                EXPECT_FALSE(fs::exists(out));
            }
        }
    }
}

TEST(StripConversion, AWriterThatFailsStopsTheReader) {
    TempDir dir;
    const fs::path in = dir / "in.png";
    write_file(in, png_of(pattern(PixelLayout::Rgb8, 301, 517)));
    ConvertOptions options;
    options.format = PictureFormat::Jpeg;
    // No room on the device: an I/O error once the first bytes go out, and the device stays.
    if (fs::exists("/dev/full")) {
        auto full = convert_picture(in, "/dev/full", options);
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().kind, CodecError::Kind::Io);
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
    // A folder that is not there: the file cannot be made.
    auto missing = convert_picture(in, dir / "nowhere" / "out.jpg", options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CodecError::Kind::Io);
    // The input named as the output is never written while it is read.
    options.format = PictureFormat::Png;
    ASSERT_TRUE(convert_picture(in, in, options));
    auto back = decode_picture(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->picture, pattern(PixelLayout::Rgb8, 301, 517));
}

}  // namespace
}  // namespace quintavel::codec
