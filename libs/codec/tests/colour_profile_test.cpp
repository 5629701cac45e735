// Pictures with an embedded colour profile: colours described by a profile other than sRGB
// (Adobe RGB, Display P3) are converted to sRGB on decode, in every format that carries one; a
// JPEG with such a profile no longer goes into a PDF unchanged.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstdlib>

#include "fixtures.hpp"
#include "quintavel/codec/pdf.hpp"

namespace quintavel::codec {
namespace {

using fixtures::text_of;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

cmsToneCurve* srgb_curve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// An RGB profile of the given primaries with a D65 white; the curve is sRGB's or a plain gamma.
std::vector<std::uint8_t> rgb_profile(const double (&xy)[6], double gamma) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : srgb_curve();
    cmsToneCurve* curves[3] = {curve, curve, curve};
    auto bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

std::vector<std::uint8_t> display_p3() {
    static const double xy[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    return rgb_profile(xy, 0);
}

std::vector<std::uint8_t> adobe_rgb() {
    static const double xy[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    return rgb_profile(xy, 563.0 / 256.0);
}

std::vector<std::uint8_t> srgb_profile() { return saved(cmsCreate_sRGBProfile()); }

std::vector<std::uint8_t> gray_gamma_22() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    auto bytes = saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

Picture flat(PixelLayout layout, std::initializer_list<std::uint16_t> colour) {
    Picture p = make_picture(layout, 16, 16);
    const std::uint32_t ch = channel_count(layout);
    const std::uint32_t bytes = bytes_per_sample(layout);
    for (std::size_t i = 0; i < std::size_t{16} * 16; ++i) {
        std::uint32_t k = 0;
        for (std::uint16_t v : colour) {
            std::uint8_t* s = p.samples.data() + (i * ch + k++) * bytes;
            if (bytes == 2) store_u16(s, v);
            else *s = static_cast<std::uint8_t>(v);
        }
    }
    return p;
}

std::string zlib(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// The picture written in a format that carries a profile, with the profile embedded.
std::string file_with_profile(const std::string& format, const Picture& p, const std::vector<std::uint8_t>& icc,
                              const TempDir& dir) {
    const auto path = dir / ("made." + format);
    if (format == "jpg") {
        fixtures::JpegSpec spec;
        spec.components = static_cast<int>(channel_count(p.layout));
        spec.icc = icc;
        spec.quality = 100;
        return text_of(fixtures::jpeg_file(p.samples.data(), p.width, p.height, spec));
    }
    if (format == "tif") {
        fixtures::tiff_file(path, p, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, false, icc);
        return read_file(path);
    }
    const PictureFormat out = format == "png" ? PictureFormat::Png : PictureFormat::Webp;
    EXPECT_TRUE(save_picture(p, path, out, 90));
    const std::string plain = read_file(path);
    if (format == "png") {
        const std::size_t after_ihdr = 8 + 8 + 13 + 4;
        return plain.substr(0, after_ihdr) + fixtures::png_chunk("iCCP", std::string("made\0\0", 6) + zlib(icc)) +
               plain.substr(after_ihdr);
    }
    return fixtures::webp_with_exif(plain, p.width, p.height, false, {}, icc);
}

void expect_near(const std::uint8_t* px, const std::vector<int>& expected, int tolerance, const std::string& what) {
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(px[k], expected[k], tolerance) << what << " channel " << k;
    }
}

TEST(ColourProfile, WideGamutColoursComeOutInSrgb) {
    // The sRGB values follow from the primaries and curves: linear light through each space's
    // RGB-to-XYZ matrix and back through sRGB's, with sRGB's curve.
    struct Case {
        const char* format;
        const char* profile_name;
        std::vector<std::uint8_t> (*profile)();
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"jpg", "Display P3", display_p3, {215, 93, 31}}, {"jpg", "Adobe RGB", adobe_rgb, {227, 100, 42}},
        {"png", "Display P3", display_p3, {215, 93, 31}}, {"png", "Adobe RGB", adobe_rgb, {227, 100, 42}},
        {"webp", "Display P3", display_p3, {215, 93, 31}}, {"tif", "Adobe RGB", adobe_rgb, {227, 100, 42}},
        {"tif", "Display P3", display_p3, {215, 93, 31}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string what = std::string(c.format) + " with " + c.profile_name;
        const std::string bytes = file_with_profile(c.format, flat(PixelLayout::Rgb8, {200, 100, 50}), c.profile(), dir);
        auto decoded = decode_picture_bytes(fixtures::bytes_of(bytes), c.format);
        ASSERT_TRUE(decoded) << what << ": " << codec_error_text(decoded.error());
        ASSERT_EQ(decoded->picture.layout, PixelLayout::Rgb8) << what;
        expect_near(decoded->picture.row(8) + 8 * 3, c.expected, std::string(c.format) == "jpg" ? 2 : 1, what);
    }
}

TEST(ColourProfile, OtherLayoutsKeepTheirLayout) {
    TempDir dir;
    // 16-bit samples keep their precision; alpha is left alone; gray stays gray, on sRGB's curve.
    const std::string rgb16 = file_with_profile("png", flat(PixelLayout::Rgb16, {51400, 25700, 12850}), display_p3(), dir);
    auto wide = decode_picture_bytes(fixtures::bytes_of(rgb16), "png");
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->picture.layout, PixelLayout::Rgb16);
    const std::uint16_t expected16[3] = {55229, 23801, 7955};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(load_u16(wide->picture.samples.data() + 2 * k), expected16[k], 80) << k;

    const std::string rgba = file_with_profile("png", flat(PixelLayout::Rgba8, {200, 100, 50, 77}), adobe_rgb(), dir);
    auto with_alpha = decode_picture_bytes(fixtures::bytes_of(rgba), "png");
    ASSERT_TRUE(with_alpha);
    ASSERT_EQ(with_alpha->picture.layout, PixelLayout::Rgba8);
    expect_near(with_alpha->picture.samples.data(), {227, 100, 42, 77}, 1, "RGBA");
    EXPECT_EQ(with_alpha->picture.samples[3], 77);

    const std::string gray = file_with_profile("png", flat(PixelLayout::Gray8, {64}), gray_gamma_22(), dir);
    auto gray_decoded = decode_picture_bytes(fixtures::bytes_of(gray), "png");
    ASSERT_TRUE(gray_decoded);
    ASSERT_EQ(gray_decoded->picture.layout, PixelLayout::Gray8);
    EXPECT_NEAR(gray_decoded->picture.samples[0], 62, 1);  // (64 / 255)^2.2 on sRGB's curve
}

TEST(ColourProfile, SrgbDamagedAndMismatchedProfilesChangeNothing) {
    TempDir dir;
    const Picture colour = fixtures::pattern(PixelLayout::Rgb8, 16, 16);
    std::vector<std::uint8_t> damaged = display_p3();
    damaged.resize(damaged.size() / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> icc;
    };
    const Case cases[] = {
        {"sRGB", srgb_profile()},
        {"half a profile", damaged},
        {"a gray profile on RGB samples", gray_gamma_22()},
        {"not a profile", fixtures::bytes_of(std::string(200, 'x'))},
    };
    for (const Case& c : cases) {
        for (const char* format : {"png", "tif"}) {
            const std::string bytes = file_with_profile(format, colour, c.icc, dir);
            auto decoded = decode_picture_bytes(fixtures::bytes_of(bytes), format);
            ASSERT_TRUE(decoded) << c.name << " " << format << ": " << codec_error_text(decoded.error());
            EXPECT_EQ(decoded->picture, colour) << c.name << " " << format;
        }
    }
}

// The image stream of a one-page picture PDF, inflated when it is Flate.
struct PdfImage {
    std::string filter;
    std::string data;
};

PdfImage pdf_image(const std::string& pdf) {
    PdfImage image;
    const std::size_t filter = pdf.find("/Filter /");
    const std::size_t start = pdf.find("stream\n", filter) + 7;
    const std::size_t end = pdf.find("\nendstream", start);
    if (filter == std::string::npos || start < 7 || end == std::string::npos) return image;
    image.filter = pdf.substr(filter + 9, pdf.find(' ', filter + 9) - filter - 9);
    image.data = pdf.substr(start, end - start);
    if (image.filter == "FlateDecode") {
        std::string raw(std::size_t{1} << 20, '\0');
        uLongf size = static_cast<uLongf>(raw.size());
        uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(image.data.data()),
                   static_cast<uLong>(image.data.size()));
        raw.resize(size);
        image.data = raw;
    }
    return image;
}

TEST(ColourProfile, OnlySrgbJpegsGoIntoPdfUnchanged) {
    TempDir dir;
    const Picture colour = flat(PixelLayout::Rgb8, {200, 100, 50});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> icc;
        const char* filter;
        std::vector<int> expected;  // the first pixel of the inflated samples
    };
    const Case cases[] = {
        {"no profile", {}, "DCTDecode", {}},
        {"sRGB", srgb_profile(), "DCTDecode", {}},
        {"Display P3", display_p3(), "FlateDecode", {215, 93, 31}},
        {"Adobe RGB", adobe_rgb(), "FlateDecode", {227, 100, 42}},
    };
    for (const Case& c : cases) {
        write_file(dir / "photo.jpg", file_with_profile("jpg", colour, c.icc, dir));
        ConvertOptions options;
        options.format = PictureFormat::Pdf;
        ASSERT_TRUE(convert_picture(dir / "photo.jpg", dir / "photo.pdf", options)) << c.name;
        const PdfImage image = pdf_image(read_file(dir / "photo.pdf"));
        EXPECT_EQ(image.filter, c.filter) << c.name;
        if (c.expected.empty()) continue;
        ASSERT_EQ(image.data.size(), std::size_t{16} * 16 * 3) << c.name;
        expect_near(reinterpret_cast<const std::uint8_t*>(image.data.data()), c.expected, 2, c.name);
    }
}

}  // namespace
}  // namespace quintavel::codec

namespace quintavel::codec {
namespace {

// A CMYK profile from the system's colour folder (Ghostscript installs one); empty when there
// is none.
std::vector<std::uint8_t> system_cmyk_profile() {
    const std::filesystem::path path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return fixtures::bytes_of(read_file(path));
}

TEST(ColourProfile, CmykInksGoThroughTheirProfile) {
    const std::vector<std::uint8_t> icc = system_cmyk_profile();
    if (icc.empty()) GTEST_SKIP() << "no CMYK profile on this system";
    // What the profile makes of full cyan, and of a brown, in 8-bit sRGB.
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const std::uint8_t inks[2][4] = {{255, 0, 0, 0}, {60, 140, 200, 40}};
    std::uint8_t expected[2][3];
    cmsDoTransform(transform, inks, expected, 2);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    ASSERT_LT(expected[0][1], 220);  // far from the plain formula's (0, 255, 255)

    TempDir dir;
    for (int which = 0; which < 2; ++which) {
        // libjpeg writes CMYK with Adobe's marker, which readers take as inverted inks.
        Picture inverted = make_picture(PixelLayout::Rgba8, 16, 16);
        Picture tiff16 = make_picture(PixelLayout::Rgba16, 16, 16);
        for (std::size_t i = 0; i < std::size_t{16} * 16 * 4; ++i) {
            inverted.samples[i] = static_cast<std::uint8_t>(255 - inks[which][i % 4]);
            store_u16(tiff16.samples.data() + 2 * i, static_cast<std::uint16_t>(inks[which][i % 4] * 257));
        }
        fixtures::JpegSpec spec;
        spec.components = 4;
        spec.icc = icc;
        spec.quality = 100;
        const auto jpeg = fixtures::jpeg_file(inverted.samples.data(), 16, 16, spec);
        auto from_jpeg = decode_picture_bytes(jpeg, "jpg");
        ASSERT_TRUE(from_jpeg) << codec_error_text(from_jpeg.error());
        std::vector<int> want(expected[which], expected[which] + 3);
        expect_near(from_jpeg->picture.row(8) + 8 * 3, want, 3, "JPEG " + std::to_string(which));

        // The same inks in a 16-bit CMYK TIFF with the profile.
        TIFF* tif = TIFFOpen((dir / "inks.tif").c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(4));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(16));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(PHOTOMETRIC_SEPARATED));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        for (std::uint32_t y = 0; y < 16; ++y) TIFFWriteScanline(tif, tiff16.row(y), y, 0);
        TIFFClose(tif);
        auto from_tiff = decode_picture(dir / "inks.tif");
        ASSERT_TRUE(from_tiff) << codec_error_text(from_tiff.error());
        expect_near(from_tiff->picture.row(8) + 8 * 3, want, 2, "TIFF " + std::to_string(which));
    }
}

}  // namespace
}  // namespace quintavel::codec
