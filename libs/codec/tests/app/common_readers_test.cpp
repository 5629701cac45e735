// The menu-bar application's build reads the seven common formats only.
#include <gtest/gtest.h>

#include "quintavel/codec/codec.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::codec {
namespace {

TEST(CommonReaders, BuildReadsOnlyTheCommonFormats) { EXPECT_FALSE(build_reads_all_formats()); }

TEST(CommonReaders, CommonFormatsAreRead) {
    testing::TempDir dir;
    Picture p = make_picture(PixelLayout::Rgb8, 3, 2);
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Gif, PictureFormat::Webp,
                            PictureFormat::Tiff, PictureFormat::Bmp, PictureFormat::Ico}) {
        const auto path = dir / ("p" + std::to_string(static_cast<int>(f)));
        ASSERT_TRUE(save_picture(p, path, f, 90)) << static_cast<int>(f);
        auto decoded = decode_picture(path);
        ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
        EXPECT_EQ(decoded->picture.width, 3u);
    }
}

TEST(CommonReaders, OtherFormatsAreRefused) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"a.qoi", std::string("qoif\0\0\0\1\0\0\0\1\4\0", 14) + std::string("\xfe\1\2\3", 4) + std::string(7, '\0') + "\1",
         "not an image this build can read (the image format QOI is not supported)"},
        {"a.ppm", "P6\n1 1\n255\n\1\2\3", "not an image this build can read (the image format PNM is not supported)"},
        {"a.ff", std::string("farbfeld\0\0\0\1\0\0\0\1", 16) + std::string(8, '\x7f'),
         "not an image this build can read (the image format farbfeld is not supported)"},
        {"a.tga", std::string(18, '\0'), "not an image this build can read (the image format TGA is not supported)"},
    };
    for (const Case& c : cases) {
        testing::write_file(dir / c.name, c.bytes);
        auto decoded = decode_picture(dir / c.name);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(codec_error_text(decoded.error()), c.expected);
    }
}

}  // namespace
}  // namespace quintavel::codec
