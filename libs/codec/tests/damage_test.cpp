// Hostile, damaged and cut-off files: a CodecError every time, and no allocation beyond the
// decoding budget.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "fixtures.hpp"

// Records the largest single allocation made through operator new while `tracking` is set, so a
// test can show that a hostile header was refused before the picture was allocated.
namespace {
// Both are per thread, so the record covers only what the thread that set the flag allocates;
// other threads of the test program can't disturb it.
thread_local bool tracking = false;
thread_local std::size_t largest = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the allocator of the whole test program, so it must stay on malloc: an allocation
// through new in here would recurse. A request for 0 bytes asks for 1, since malloc(0) may return
// null, which would be thrown as bad_alloc.
void* operator new(std::size_t n) {
    if (tracking && n > largest) largest = n;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Both forms must hand back to free what operator new took from malloc; compilers may call the
// sized one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quintavel::codec {
namespace {

using fixtures::bytes_of;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

// The braces build the string from a list of chars, so zero bytes are kept. le16(0x1234) gives 34
// 12; higher bits are dropped.
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The directory ends at byte 8 + 2 + 8 * 12 + 4 = 110. Padding to 216 makes the strip named below,
// 16 bytes at offset 200, lie exactly inside the file, so only the dimensions are out of
// proportion.
std::string tiff_header(std::uint32_t w, std::uint32_t h) {
    // Little-endian, one IFD of 8 entries at offset 8.
    std::string t = std::string("II*\0", 4) + le32(8) + le16(8);
    // Each entry is 12 bytes. A type 3 value is 16 bits wide and sits in the first half of the
    // 4-byte value field, so it's followed by two zero bytes.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        t += le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
    };
    entry(256, 4, w);
    entry(257, 4, h);
    entry(258, 3, 8);
    entry(262, 3, 2);
    entry(273, 4, 200);
    entry(277, 3, 3);
    entry(278, 4, h);
    entry(279, 4, 16);
    t += le32(0);
    t.resize(216, '\0');
    return t;
}

// The pixel offset 54 is the 14-byte file header plus the 40-byte info header; 64 zero bytes
// follow as pixel data, whatever size is claimed.
std::string bmp_header(std::int32_t w, std::int32_t h, std::uint16_t bpp) {
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(w)) +
           le32(static_cast<std::uint32_t>(h)) + le16(1) + le16(bpp) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) +
           le32(0) + std::string(64, '\0');
}

// Height comes before width here. After the 4-byte magic the fields add up to the declared 124: 28
// + 44 + 32 + 20. Pixels are 32 bits, hence a pitch of w * 4.
std::string dds_header(std::uint32_t w, std::uint32_t h) {
    std::string d = "DDS " + le32(124) + le32(0x100F) + le32(h) + le32(w) + le32(w * 4) + le32(0) + le32(1);
    d += std::string(44, '\0');
    d += le32(32) + le32(0x41) + le32(0) + le32(32) + le32(0xFF0000) + le32(0xFF00) + le32(0xFF) + le32(0xFF000000);
    d += std::string(20, '\0');
    return d;
}

TEST(DecodeBudget, HostileHeadersAreRefusedBeforeAllocating) {
    TempDir dir;
    // A real JPEG whose frame header is made to claim 65000 x 65000.
    ASSERT_TRUE(save_picture(fixtures::blocks(2, 2), dir / "small.jpg", PictureFormat::Jpeg, 90));
    std::string jpeg = read_file(dir / "small.jpg");
    // Marker, length and precision take five bytes, so height is at +5 and width at +7, both
    // big-endian: 0xFDE8 is 65000.
    const std::size_t sof = jpeg.find("\xff\xc0");
    jpeg[sof + 5] = jpeg[sof + 7] = '\xfd';
    jpeg[sof + 6] = jpeg[sof + 8] = '\xe8';

    // The explicit lengths here and below keep the zero bytes, at which a plain literal would be
    // cut.
    const std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x06\0\0\0", 5);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + fixtures::png_chunk("IHDR", ihdr) +
                            fixtures::png_chunk("IDAT", std::string(16, '\0')) + fixtures::png_chunk("IEND", "");
    const std::string gif = std::string("GIF89a") + le16(65535) + le16(65535) + std::string("\0\0\0", 3) + "," + le16(0) +
                            le16(0) + le16(65535) + le16(65535) + std::string("\0\x08", 2);
    // VP8L: 16383 x 16383 without alpha is 805 MB of RGB.
    const std::uint32_t vp8l_bits = 16382u | (16382u << 14);
    const std::string vp8l = std::string("\x2f", 1) + le32(vp8l_bits) + std::string(16, '\0');
    const std::string webp = "RIFF" + le32(static_cast<std::uint32_t>(4 + 8 + vp8l.size())) + "WEBPVP8L" +
                             le32(static_cast<std::uint32_t>(vp8l.size())) + vp8l;
    // The picture starts at 22, after the 6-byte directory and one 16-byte entry. Its height is
    // doubled because an icon's bitmap header counts the mask rows too: 200000 for 100000.
    const std::string ico = std::string("\0\0\1\0\1\0", 6) + std::string("\0\0\0\0\1\0\x20\0", 8) + le32(40) + le32(22) +
                            le32(40) + le32(100000) + le32(200000) + le16(1) + le16(32) + std::string(24, '\0');
    // The window's corners are inclusive, so 0 to 99999 is 100000 pixels each way.
    const std::string exr = le32(20000630) + le32(2) + std::string("dataWindow\0box2i\0", 17) + le32(16) + le32(0) +
                            le32(0) + le32(99999) + le32(99999) + std::string(1, '\0');
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12) + le16(65535) + le16(65535) + "\x18\x20";

    // farbfeld's 65536 x 65536 is 2^32 pixels, a product that wraps to 0 in 32 bits, so this case
    // also needs the size to be worked out in a wider type.
    const std::pair<const char*, std::string> cases[] = {
        {"huge.png", png},
        {"huge.jpg", jpeg},
        {"huge.gif", gif},
        {"huge.webp", webp},
        {"huge.tif", tiff_header(100000, 100000)},
        {"huge.bmp", bmp_header(100000, 100000, 24)},
        {"huge.ico", ico},
        {"huge.qoi", "qoif" + be32(100000) + be32(100000) + std::string("\4\0", 2)},
        {"huge.ff", "farbfeld" + be32(65536) + be32(65536)},
        {"huge.ppm", "P6\n100000 100000\n255\n"},
        {"huge.pam", "P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"},
        {"huge.dds", dds_header(100000, 100000)},
        {"huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n"},
        {"huge.tga", tga},
        {"huge.exr", exr},
    };
    for (const auto& [name, bytes] : cases) {
        write_file(dir / name, bytes);
        // Reset after the file is written and tracked only around the decode, so building the
        // inputs and the assertion messages don't count.
        largest = 0;
        tracking = true;
        auto decoded = decode_picture(dir / name);
        tracking = false;
        ASSERT_FALSE(decoded) << name;
        // The exact text shows that the budget refused the file; a header rejected as malformed
        // would also fail to decode but prove nothing about the limit.
        EXPECT_EQ(codec_error_text(decoded.error()),
                  "not an image this build can read (memory limit exceeded: the picture needs more than 512 MiB)")
            << name;
        // Reading these small files stays far below 1 MiB, while the pictures they claim need more
        // than 512 MiB.
        EXPECT_LT(largest, std::size_t{1} << 20) << name;
    }
}

TEST(DecodeBudget, EmptyPicturesAreRefused) {
    TempDir dir;
    // Zero width and 2^32 - 1 rows: nothing to allocate, but nothing worth reading row by row.
    write_file(dir / "thin.ff", "farbfeld" + be32(0) + be32(0xFFFFFFFF));
    write_file(dir / "flat.qoi", "qoif" + be32(5) + be32(0) + std::string("\3\0", 2));
    for (const char* name : {"thin.ff", "flat.qoi"}) {
        auto decoded = decode_picture(dir / name);
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(decoded.error().kind, CodecError::Kind::Picture);
    }
    EXPECT_EQ(codec_error_text(decode_picture(dir / "thin.ff").error()),
              "not an image this build can read (the picture has no pixels (0 x 4294967295))");
}

// Every written format, cut short at several points, fails with a picture error (never a crash,
// never an empty picture).
TEST(DamagedFiles, CutShortFilesFail) {
    TempDir dir;
    const Picture p = fixtures::pattern(PixelLayout::Rgba8, 64, 48);
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Webp, PictureFormat::Bmp,
                            PictureFormat::Tiff, PictureFormat::Gif, PictureFormat::Ico}) {
        // The name has no extension; the format comes from the argument to save_picture.
        const auto path = dir / ("whole" + std::to_string(static_cast<int>(f)));
        ASSERT_TRUE(save_picture(p, path, f, 90));
        const std::string whole = read_file(path);
        for (double at : {0.01, 0.1, 0.5, 0.9}) {
            // The length rounds down: a 1000-byte file is cut to 10, 100, 500 and 900 bytes. "cut"
            // has no extension either, so the name doesn't tell the decoder the format.
            write_file(dir / "cut", whole.substr(0, static_cast<std::size_t>(whole.size() * at)));
            auto decoded = decode_picture(dir / "cut");
            ASSERT_FALSE(decoded) << static_cast<int>(f) << " cut at " << at;
            EXPECT_EQ(decoded.error().kind, CodecError::Kind::Picture);
        }
    }
}

TEST(DamagedFiles, FlippedBytesNeverCrash) {
    TempDir dir;
    const Picture p = fixtures::pattern(PixelLayout::Rgba8, 24, 16);
    // The fixed seed and the plain remainders below give the same damage on every run and
    // platform. Adding or reordering originals changes what later ones receive.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> originals;
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Webp, PictureFormat::Bmp,
                            PictureFormat::Tiff, PictureFormat::Gif, PictureFormat::Ico}) {
        ASSERT_TRUE(save_picture(p, dir / "x", f, 90));
        originals.emplace_back("x", read_file(dir / "x"));
    }
    originals.emplace_back("x.qoi", fixtures::qoi_file(fixtures::pattern(PixelLayout::Rgb8, 8, 8)));
    originals.emplace_back("x.pgm", "P2\n3 2\n255\n0 1 2\n3 4 5\n");
    // 4 x 4 pixels of 4 bytes are the 64 bytes appended.
    originals.emplace_back("x.dds", dds_header(4, 4) + std::string(64, '\x55'));
    for (const auto& [name, bytes] : originals) {
        // "x.qoi" gives "qoi"; a plain "x" gives an empty extension.
        const std::string extension = name.find('.') == std::string::npos ? "" : name.substr(name.find('.') + 1);
        for (int round = 0; round < 100; ++round) {
            std::string damaged = bytes;
            const int flips = 1 + static_cast<int>(random() % 8);
            // The same position may be drawn twice and a new byte may equal the old one, so some
            // rounds can leave the file intact or still readable. That's why a successful decode
            // is accepted below.
            for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
            auto decoded = decode_picture_bytes(fixtures::bytes_of(damaged), extension);
            if (!decoded) {
                EXPECT_EQ(decoded.error().kind, CodecError::Kind::Picture);
            } else {
                // A picture that does decode must hold exactly width x height pixels of its
                // layout. Widening the width first keeps the product from overflowing 32 bits.
                EXPECT_EQ(decoded->picture.samples.size(), std::size_t{decoded->picture.width} * decoded->picture.height *
                                                               bytes_per_pixel(decoded->picture.layout));
            }
        }
    }
}

}  // namespace
}  // namespace quintavel::codec
