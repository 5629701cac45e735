// The decoding budget inside the libraries: what libjpeg allocates itself (the coefficient
// buffers of a progressive file) and what stb_image allocates come out of the same budget.
#include <gtest/gtest.h>

#include "../src/internal.hpp"
#include "fixtures.hpp"

namespace quintavel::codec::detail {
namespace {

TEST(LibraryBudget, ProgressiveJpegCoefficientsCount) {
    std::vector<std::uint8_t> gray(512 * 512);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
    fixtures::JpegSpec spec;
    spec.components = 1;
    spec.progressive = true;
    const auto jpeg = fixtures::jpeg_file(gray.data(), 512, 512, spec);

    // The picture (256 KiB) fits, the whole-image coefficient buffer (512 KiB) does not.
    MemorySource small(jpeg);
    DecodeContext tight;
    tight.budget = 512 * 512 + 64 * 1024;
    auto refused = read_jpeg(small, tight);
    ASSERT_FALSE(refused);
    EXPECT_EQ(codec_error_text(refused.error()),
              "not an image this build can read (memory limit exceeded: the picture needs more than 512 MiB)");

    MemorySource enough(jpeg);
    DecodeContext roomy;
    roomy.budget = 4 * 1024 * 1024;
    auto decoded = read_jpeg(enough, roomy);
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    EXPECT_EQ(decoded->picture.width, 512u);
}

TEST(LibraryBudget, StbAllocationsCount) {
    // A run-length TGA of 1000 x 1000 that stb_image decodes into its own buffer before we copy it.
    std::string tga = std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0", 12) + std::string("\xe8\x03\xe8\x03\x18\x20", 6);
    for (int i = 0; i < 1000 * 1000 / 128 + 1; ++i) tga += std::string("\xff\x01\x02\x03", 4);
    const auto bytes = fixtures::bytes_of(tga);
    MemorySource tight_source(bytes);
    DecodeContext tight;
    tight.budget = 3 * 1000 * 1000 + 1000;  // our picture fits, stb's copy does not
    auto refused = read_tga(tight_source, tight);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), limit_error());

    MemorySource source(bytes);
    DecodeContext ctx;
    auto decoded = read_tga(source, ctx);
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    EXPECT_EQ(decoded->picture.samples[0], 3);
}

}  // namespace
}  // namespace quintavel::codec::detail
