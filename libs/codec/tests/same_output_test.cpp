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

}  // namespace
}  // namespace quintavel::codec
