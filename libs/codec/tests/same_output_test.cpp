// The conversions write the same bytes as they always did: JPEG, PNG and TIFF results of a few
// pictures (every layout the readers give, with and without alpha, turned, mirrored, oriented by
// EXIF), compared by checksum with the results of the code before the copy-free and tiled paths.
// A changed checksum means the bytes a user gets changed for the same settings.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using fixtures::pattern;
using testing::TempDir;
using testing::read_file;

std::uint32_t crc_of(const std::string& path) {
    const std::string bytes = read_file(path);
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct Case {
    const char* name;
    PixelLayout layout;
    const char* source;  // the extension the source is written with
    PictureTransform transform;
    PictureFormat format;
    const char* target;
    std::uint32_t crc;
};

TEST(SameOutput, ConversionsKeepTheirBytes) {
    const Case cases[] = {
#include "same_output_cases.inc"
    };
    TempDir dir;
    const bool print = std::getenv("QUINTAVEL_PRINT_CRC") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / (std::string(c.name) + "-in." + c.source);
        const std::string out = dir / (std::string(c.name) + "-out." + c.target);
        // Odd sizes, so tiles and rows never come out even.
        Picture source = pattern(c.layout, 67, 45);
        const PictureFormat source_format = std::string(c.source) == "png"    ? PictureFormat::Png
                                            : std::string(c.source) == "tif" ? PictureFormat::Tiff
                                                                              : PictureFormat::Jpeg;
        ASSERT_TRUE(save_picture(std::move(source), in, source_format, 90));
        ConvertOptions options;
        options.transform = c.transform;
        options.format = c.format;
        ASSERT_TRUE(convert_picture(in, out, options));
        const std::uint32_t crc = crc_of(out);
        if (print) std::printf("%s 0x%08x\n", c.name, crc);
        EXPECT_EQ(crc, c.crc);
    }
}

// Lossy WebP (what FFmpeg's libwebp encoder makes at -quality 90): a VP8 stream, with an alpha
// chunk only when the picture has alpha; lossless stays the default.
TEST(LossyWebp, QualityNinetyAsFfmpegMakesIt) {
    TempDir dir;
    struct Case {
        PixelLayout layout;
        std::uint8_t quality;
        const char* chunk;
    };
    const Case cases[] = {{PixelLayout::Rgb8, 90, "VP8 "},
                          {PixelLayout::Rgba8, 90, "VP8X"},
                          {PixelLayout::Rgb16, 90, "VP8 "},
                          {PixelLayout::Rgb8, 0, "VP8L"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(layout_name(c.layout)) + " quality " + std::to_string(c.quality));
        ASSERT_TRUE(save_picture(pattern(c.layout, 67, 45), dir / "in.png", PictureFormat::Png, 90));
        ConvertOptions options;
        options.format = PictureFormat::Webp;
        options.webp_quality = c.quality;
        ASSERT_TRUE(convert_picture(dir / "in.png", dir / "out.webp", options));
        const std::string bytes = read_file(dir / "out.webp");
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes.substr(12, 4), c.chunk);
        EXPECT_EQ(bytes.find("ALPH") != std::string::npos, c.chunk == std::string("VP8X"));
        auto back = decode_picture(dir / "out.webp");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->picture.width, 67u);
        EXPECT_EQ(back->picture.height, 45u);
    }
}

// Lossy WebP keeps its bytes too: every layout the readers give, with and without alpha, from
// PNG and JPEG, checksums of the results of the encoder that imported the samples as ARGB.
TEST(LossyWebp, KeepsItsBytes) {
    struct Case {
        PixelLayout layout;
        PictureFormat source;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {PixelLayout::Rgb8, PictureFormat::Png, 0xa9b4773a},   {PixelLayout::Rgba8, PictureFormat::Png, 0xffb352e0},
        {PixelLayout::Gray8, PictureFormat::Png, 0x44ad3db1},  {PixelLayout::GrayAlpha8, PictureFormat::Png, 0x843d5110},
        {PixelLayout::Rgb16, PictureFormat::Png, 0x32f7ba05},  {PixelLayout::Rgba16, PictureFormat::Png, 0x4d25d557},
        {PixelLayout::Rgb8, PictureFormat::Jpeg, 0x85e65210},
    };
    TempDir dir;
    const bool print = std::getenv("QUINTAVEL_PRINT_CRC") != nullptr;
    for (const Case& c : cases) {
        const std::string name =
            std::string(layout_name(c.layout)) + (c.source == PictureFormat::Png ? "-png" : "-jpg");
        SCOPED_TRACE(name);
        const std::string in = dir / (name + (c.source == PictureFormat::Png ? ".png" : ".jpg"));
        // A size of neither even width nor height, so the chroma planes have a ragged edge.
        ASSERT_TRUE(save_picture(pattern(c.layout, 131, 77), in, c.source, 90));
        ConvertOptions options;
        options.format = PictureFormat::Webp;
        options.webp_quality = 90;
        const std::string out = dir / (name + ".webp");
        ASSERT_TRUE(convert_picture(in, out, options));
        const std::uint32_t crc = crc_of(out);
        if (print) std::printf("%s 0x%08x\n", name.c_str(), crc);
        EXPECT_EQ(crc, c.crc);
    }
}

// Every orientation of every layout, on sizes around the tile size, against the mapping written
// out pixel by pixel.
TEST(SameOutput, TurnsAndMirrorsMoveEachPixelWhereTheMappingSays) {
    using Map = std::pair<std::uint32_t, std::uint32_t> (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    const Map maps[8] = {
        [](std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) { return std::pair{x, y}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) { return std::pair{h - 1 - y, x}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return std::pair{w - 1 - x, h - 1 - y}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t) { return std::pair{y, w - 1 - x}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t) { return std::pair{w - 1 - x, y}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) { return std::pair{x, h - 1 - y}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) { return std::pair{y, x}; },
        [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return std::pair{h - 1 - y, w - 1 - x}; },
    };
    const PixelLayout layouts[] = {PixelLayout::Gray8,  PixelLayout::GrayAlpha8,  PixelLayout::Rgb8,
                                   PixelLayout::Rgba8,  PixelLayout::Gray16,      PixelLayout::GrayAlpha16,
                                   PixelLayout::Rgb16,  PixelLayout::Rgba16,      PixelLayout::Rgb32f,
                                   PixelLayout::Rgba32f};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 70}, {65, 1}, {130, 67}, {31, 97}};
    for (PixelLayout layout : layouts) {
        for (auto [w, h] : sizes) {
            Picture source = pattern(layout, w, h);
            const std::size_t bpp = bytes_per_pixel(layout);
            for (std::uint8_t orientation = 1; orientation < 8; ++orientation) {
                SCOPED_TRACE(std::string(layout_name(layout)) + " " + std::to_string(w) + "x" + std::to_string(h) +
                             " orientation " + std::to_string(orientation));
                const Picture turned = apply_orientation(source, orientation);
                const bool swaps = orientation == 1 || orientation == 3 || orientation >= 6;
                ASSERT_EQ(turned.width, swaps ? h : w);
                ASSERT_EQ(turned.height, swaps ? w : h);
                Picture expected = turned;
                for (std::uint32_t y = 0; y < h; ++y) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        auto [dx, dy] = maps[orientation](x, y, w, h);
                        std::memcpy(expected.row(dy) + dx * bpp, source.row(y) + x * bpp, bpp);
                    }
                }
                ASSERT_EQ(turned.samples, expected.samples);
            }
        }
    }
}

}  // namespace
}  // namespace quintavel::codec
