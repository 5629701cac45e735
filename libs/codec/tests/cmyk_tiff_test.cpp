// CMYK TIFF files as print work makes them: 16-bit ones are read like 8-bit ones.
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;

// A CMYK TIFF made with libtiff: `inks` holds four samples a pixel (16-bit ones when `bits` is
// 16), one strip, interleaved or as four planes.
void cmyk_tiff(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, std::uint16_t bits,
               const std::vector<std::uint16_t>& inks, bool separate) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(4));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(PHOTOMETRIC_SEPARATED));
    TIFFSetField(tif, TIFFTAG_INKSET, static_cast<std::uint16_t>(INKSET_CMYK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 static_cast<std::uint16_t>(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    const std::uint32_t bytes = bits / 8;
    const std::uint32_t per_row = separate ? 1 : 4;
    std::vector<std::uint8_t> line(std::size_t{w} * per_row * bytes);
    for (std::uint16_t plane = 0; plane < (separate ? 4 : 1); ++plane) {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                for (std::uint32_t k = 0; k < per_row; ++k) {
                    const std::uint16_t v = inks[(std::size_t{y} * w + x) * 4 + (separate ? plane : k)];
                    std::uint8_t* out = line.data() + (std::size_t{x} * per_row + k) * bytes;
                    if (bytes == 2) store_u16(out, v);
                    else *out = static_cast<std::uint8_t>(v);
                }
            }
            TIFFWriteScanline(tif, line.data(), y, plane);
        }
    }
    TIFFClose(tif);
}

TEST(CmykTiff, SixteenBitsReadAsTheirEightBitCounterpart) {
    // Plain inks first (no ink, full cyan, full black, half of each), then a spread of values.
    const std::uint32_t w = 7, h = 3;
    std::vector<std::uint16_t> inks16 = {0, 0, 0, 0, 65535, 0, 0, 0, 0, 0, 0, 65535, 32896, 32896, 32896, 32896};
    while (inks16.size() < std::size_t{w} * h * 4) inks16.push_back(static_cast<std::uint16_t>(inks16.size() * 3119 + 77));
    std::vector<std::uint16_t> inks8;
    for (std::uint16_t v : inks16) inks8.push_back(u16_to_u8(v));

    TempDir dir;
    for (bool separate : {false, true}) {
        const std::string what = separate ? "planes" : "interleaved";
        cmyk_tiff(dir / "sixteen.tif", w, h, 16, inks16, separate);
        cmyk_tiff(dir / "eight.tif", w, h, 8, inks8, separate);
        auto sixteen = decode_picture(dir / "sixteen.tif");
        ASSERT_TRUE(sixteen) << what << ": " << codec_error_text(sixteen.error());
        auto eight = decode_picture(dir / "eight.tif");
        ASSERT_TRUE(eight) << what << ": " << codec_error_text(eight.error());
        EXPECT_EQ(sixteen->picture.layout, PixelLayout::Rgb8) << what;
        // (libtiff hands out 8-bit CMYK planes with an opaque alpha channel.)
        EXPECT_EQ(sixteen->picture.samples, convert_layout(eight->picture, PixelLayout::Rgb8).samples) << what;
        const std::vector<std::uint8_t> first(sixteen->picture.samples.begin(), sixteen->picture.samples.begin() + 12);
        EXPECT_EQ(first, (std::vector<std::uint8_t>{255, 255, 255, 0, 255, 255, 0, 0, 0, 63, 63, 63})) << what;
    }
}

}  // namespace
}  // namespace quintavel::codec
