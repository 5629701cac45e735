// Writes a small starting corpus for each fuzz target: FOLDER/<format>/seed-N.
#include <ImfRgbaFile.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quintavel/codec/codec.hpp"

using namespace quintavel::codec;
namespace fs = std::filesystem;

namespace {

// Draws in RGBA first and converts at the end, so the seeds of all layouts start from the same
// picture. The colour sums wrap modulo 256: at x = 12, y = 6 the red is 450, stored as 194.
Picture pattern(PixelLayout layout, std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(PixelLayout::Rgba8, w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + x * 4;
            px[0] = static_cast<std::uint8_t>(x * 37 + y);
            px[1] = static_cast<std::uint8_t>(y * 53 + x);
            px[2] = static_cast<std::uint8_t>((x + y) * 11);
            // Columns 0, 3, 6 and so on are fully transparent; the others are nearly opaque at a
            // width of 13, from 254 at x = 1 down to 244 at x = 11.
            px[3] = static_cast<std::uint8_t>(x % 3 == 0 ? 0 : 255 - x);
        }
    }
    return convert_layout(p, layout);
}

// A plain literal turns into a string that ends at its first zero byte, so data with zeros in it
// has to come as a string built with an explicit length.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Lowest byte first, whatever the machine's byte order: 0x1007 becomes 07 10 00 00.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

}  // namespace

// The codec may be built with coverage calls for the fuzzers; this program ignores them.
extern "C" void __sanitizer_cov_trace_pc() {}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    const struct {
        const char* dir;
        PictureFormat format;
    } ours[] = {{"png", PictureFormat::Png}, {"jpeg", PictureFormat::Jpeg}, {"gif", PictureFormat::Gif},
                {"webp", PictureFormat::Webp}, {"tiff", PictureFormat::Tiff}, {"bmp", PictureFormat::Bmp},
                {"ico", PictureFormat::Ico}};
    for (const auto& o : ours) {
        fs::create_directories(root / o.dir);
        int n = 0;
        for (PixelLayout layout : {PixelLayout::Rgba8, PixelLayout::Gray8, PixelLayout::Rgb16}) {
            // seed-0 is RGBA, seed-1 gray and seed-2 16-bit RGB. The names carry no extension, so
            // the format is passed along; the first failure ends the program.
            if (!save_picture(pattern(layout, 13, 7), root / o.dir / ("seed-" + std::to_string(n++)), o.format, 80)) return 1;
        }
    }
    put(root / "pnm", "seed-0", "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06");
    put(root / "pnm", "seed-1", "P2\n# c\n2 2 15\n0 15\n7 8\n");
    put(root / "pnm", "seed-2", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x05\x06\x07\x08");
    // Rows of one-bit pixels are padded to whole bytes: 10 pixels take 2 bytes, so 2 rows make 4,
    // and with 8 bytes of header the length is 12.
    put(root / "pnm", "seed-3", std::string("P4\n10 2\n\xa0\x40\xff\xc0", 12));
    put(root / "farbfeld", "seed-0", std::string("farbfeld\0\0\0\2\0\0\0\1\x12\x34\0\0\xff\xff\x80\x00\0\1\0\2\0\3\0\4", 32));
    put(root / "qoi", "seed-0",
        std::string("qoif\0\0\0\6\0\0\0\1\4\0", 14) + std::string("\xff\x0a\x14\x1e\x28\xc1\x5b\xa5\x6b\x35", 10) +
            std::string(7, '\0') + "\1");
    put(root / "tga", "seed-0", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20\x08", 18) + "\x03\x02\x01\xff\x06\x05\x04\x80");
    put(root / "tga", "seed-1", std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\4\0\1\0\x18\x20", 18) + "\x83\x03\x02\x01");
    put(root / "hdr", "seed-0", std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") + "\x80\x40\x20\x81" +
                                    std::string("\0\0\0\0", 4));
    // These are the first 80 bytes: 4 + 7 * 4 + 44 + 4. Each seed adds 4 + 4 + 20 + 20 to reach
    // 128, the magic and the 124-byte header, before its single 4 x 4 block of 8 bytes (DXT1) or
    // 16 (DXT5).
    const std::string dds_head = "DDS " + le32(124) + le32(0x1007) + le32(4) + le32(4) + le32(0) + le32(0) + le32(1) +
                                 std::string(44, '\0') + le32(32);
    put(root / "dds", "seed-0", dds_head + le32(0x4) + "DXT1" + std::string(20, '\0') + std::string(20, '\0') +
                                    std::string("\x00\xf8\x1f\x00\xe4\x1b\x00\xff", 8));
    put(root / "dds", "seed-1", dds_head + le32(0x4) + "DXT5" + std::string(20, '\0') + std::string(20, '\0') +
                                    std::string("\xff\x00\x24\x92\x49\x24\x92\x49\x00\xf8\x1f\x00\xe4\x1b\x00\xff", 16));
    fs::create_directories(root / "exr");
    Imf::Rgba pixels[6] = {Imf::Rgba(1, 0.5, 0.25, 1), Imf::Rgba(2, 0, 0.125, 0.5), Imf::Rgba(0, 0, 0, 0),
                           Imf::Rgba(1, 1, 1, 1), Imf::Rgba(0.5, 0.5, 0.5, 1), Imf::Rgba(0, 1, 0, 1)};
    for (Imf::Compression c : {Imf::NO_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        const fs::path path = root / "exr" / ("seed-" + std::to_string(static_cast<int>(c)));
        Imf::RgbaOutputFile file(path.c_str(), 3, 2, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, c);
        // The strides count pixels: (x, y) is at pixels[x + 3 * y], so (2, 1) is the last of the
        // six. The file is finished when the object goes out of scope at the end of the pass.
        file.setFrameBuffer(pixels, 1, 3);
        file.writePixels(2);
    }
    return 0;
}
