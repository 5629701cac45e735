// The codec against other programs: pictures written by FFmpeg are read like FFmpeg reads them,
// and what the codec writes reads back the same in FFmpeg and Ghostscript.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "quintavel/codec/codec.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::read_file;

// Runs FFmpeg and Ghostscript as shell commands and compares their pixels with the codec's, byte
// by byte. In the FFmpeg tests a picture file goes through two readers, the external program and
// `decode_picture`, and both results become strings of 8-bit RGBA that the difference helpers
// measure. The Ghostscript test instead renders a saved PDF and compares the page with the
// original samples. A test is skipped when its program is not installed. Files pass between the
// steps through a temporary directory, so each must be written before the next step reads it.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The shell's `command -v` exits with zero when it can resolve the name, so the program itself is
// not started.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Only exit status zero counts as success. The program's messages are discarded, so a failed
// assertion shows the case name but not what the program printed.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// FFmpeg's view of a picture file: its pixels as 8-bit RGBA.
std::string ffmpeg_rgba(const std::filesystem::path& file, const std::filesystem::path& raw) {
    // `-y` lets the cases of one test reuse the same raw file. A failed run gives an empty string,
    // which the callers' size or emptiness checks turn into a test failure.
    if (!run("ffmpeg -v error -y -i " + quoted(file) + " -frames:v 1 -f rawvideo -pix_fmt rgba " + quoted(raw))) return {};
    return read_file(raw);
}

// A decoding error comes back as readable text in place of pixels. Its length does not fit the
// expected pixel count, so the callers' size check fails, and the first test prints that text.
std::string ours_rgba(const std::filesystem::path& file) {
    auto decoded = decode_picture(file);
    if (!decoded) return "error: " + codec_error_text(decoded.error());
    // Whatever layout the reader chose, the samples are brought to the four bytes per pixel that
    // FFmpeg was asked for.
    const RgbaPicture rgba = to_rgba8(decoded->picture);
    return std::string(rgba.pixels.begin(), rgba.pixels.end());
}

// Unequal or empty input gives 1000, far above the 255 that two bytes can differ by, so no
// tolerance accepts it. The empty check also avoids a division by zero.
double mean_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Going through `std::uint8_t` first matters where `char` is signed: 0xFF against 0x00
        // must count as 255, not as 1.
        sum += std::abs(static_cast<int>(static_cast<std::uint8_t>(a[i])) - static_cast<int>(static_cast<std::uint8_t>(b[i])));
    }
    return sum / static_cast<double>(a.size());
}

// One bad byte is enough to raise the result, which a mean over thousands of bytes would hide. Two
// empty strings give 0, so callers rule out empty input themselves.
int worst_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(static_cast<std::uint8_t>(a[i])) -
                                         static_cast<int>(static_cast<std::uint8_t>(b[i]))));
    }
    return worst;
}

TEST(ForeignFiles, FfmpegWrittenPicturesReadTheSame) {
    if (!have("ffmpeg")) GTEST_SKIP() << "FFmpeg is not installed";
    TempDir dir;
    struct Case {
        // FFmpeg picks the file format from this extension, and the codec relies on it too for
        // TGA, which has no signature.
        const char* name;
        const char* args;  // output options
        int tolerance;
    };
    // A 5-bit 3 shows the step: 3 * 255 / 31 rounds to 25, while repeating bits gives 24. A 16-bit
    // 255 rounds to 1 but is cut to 0. The JPEG case gets 3 because two decoders may round
    // differently.
    const Case cases[] = {
        // 16-bit samples and 5-bit fields are brought to 8 bits with rounding here, by cutting
        // or bit repetition in FFmpeg: one step apart at most.
        {"a.png", "-pix_fmt rgba", 0},       {"b.png", "-pix_fmt rgb48be", 1},   {"c.png", "-pix_fmt gray", 0},
        {"d.png", "-pix_fmt pal8", 0},       {"e.bmp", "-pix_fmt bgr24", 0},     {"f.bmp", "-pix_fmt bgra", 0},
        {"g.bmp", "-pix_fmt pal8", 0},       {"h.bmp", "-pix_fmt rgb555le", 1},  {"i.tif", "-pix_fmt rgb24", 0},
        {"j.tif", "-pix_fmt rgba", 0},       {"k.tif", "-pix_fmt gray16le", 1},  {"l.tif", "-pix_fmt rgb24 -compression_algo lzw", 0},
        {"m.ppm", "-pix_fmt rgb24", 0},      {"n.pgm", "-pix_fmt gray", 0},      {"o.pam", "-pix_fmt rgba", 0},
        {"p.pbm", "-pix_fmt monob", 0},      {"q.tga", "-pix_fmt bgra", 0},      {"r.tga", "-pix_fmt bgr24", 0},
        {"s.qoi", "-pix_fmt rgba", 0},       {"t.webp", "-c:v libwebp -lossless 1 -pix_fmt bgra", 0},
        {"u.gif", "-pix_fmt rgb8", 0},       {"v.jpg", "-q:v 2 -pix_fmt yuvj444p", 3},
        {"w.tif", "-pix_fmt rgb24 -compression_algo deflate", 0},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        // With 61 x 37 pixels the rows do not end on round boundaries: a 24-bit BMP row has 183
        // bytes and is padded to 184, and a PBM row leaves three bits unused.
        ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i testsrc2=size=61x37 -frames:v 1 " + std::string(c.args) + " " +
                        quoted(path)))
            << c.name;
        const std::string theirs = ffmpeg_rgba(path, dir / "raw.rgba");
        const std::string ours = ours_rgba(path);
        // Checked before comparing, so that a failed FFmpeg run is reported as such and not as a
        // codec difference.
        ASSERT_FALSE(theirs.empty()) << c.name;
        ASSERT_EQ(ours.size(), theirs.size()) << c.name << ": " << ours.substr(0, 200);
        EXPECT_LE(worst_difference(ours, theirs), c.tolerance) << c.name;
    }
}

TEST(ForeignFiles, OurPicturesReadTheSameInFfmpeg) {
    if (!have("ffmpeg")) GTEST_SKIP() << "FFmpeg is not installed";
    TempDir dir;
    ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i testsrc2=size=67x41 -frames:v 1 -pix_fmt rgba " + quoted(dir / "src.png")));
    // The source picture comes through the codec's own PNG reader, so a fault there fails this
    // test before anything is written.
    auto source = decode_picture(dir / "src.png");
    ASSERT_TRUE(source);
    // Lossless formats must agree exactly. JPEG decoders differ in how they bring the halved
    // chroma back to full size, which shows at the test pattern's sharp colour edges, so JPEG is
    // compared on a smooth picture and on average.
    const struct {
        const char* name;
        PictureFormat format;
        bool exact;
    } cases[] = {
        {"o.png", PictureFormat::Png, true}, {"o.webp", PictureFormat::Webp, true}, {"o.bmp", PictureFormat::Bmp, true},
        {"o.tif", PictureFormat::Tiff, true}, {"o.jpg", PictureFormat::Jpeg, false}, {"o.gif", PictureFormat::Gif, true},
        {"o.ico", PictureFormat::Ico, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, because the JPEG case paints over the pixels.
        Picture picture = source->picture;
        if (!c.exact) {
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                for (std::uint32_t x = 0; x < picture.width; ++x) {
                    std::uint8_t* px = picture.row(y) + x * 4;
                    // At the far corner, x = 66 and y = 40, the values are 198, 200 and 94.
                    // Nothing wraps around, so the picture stays a smooth ramp without edges.
                    // Alpha is left as it was.
                    px[0] = static_cast<std::uint8_t>(x * 3);
                    px[1] = static_cast<std::uint8_t>(y * 5);
                    px[2] = static_cast<std::uint8_t>(200 - x - y);
                }
            }
        }
        ASSERT_TRUE(save_picture(picture, dir / c.name, c.format, 95)) << c.name;
        // Both sides read the file just written, not the source picture. That is why GIF can be
        // held to an exact match even if its palette changed some colours.
        const std::string ours = ours_rgba(dir / c.name);
        const std::string theirs = ffmpeg_rgba(dir / c.name, dir / "raw.rgba");
        ASSERT_EQ(theirs.size(), ours.size()) << c.name;
        if (c.exact) {
            EXPECT_EQ(worst_difference(ours, theirs), 0) << c.name;
        } else {
            // The mean includes the alpha bytes. Where those agree, the colour bytes may be about
            // 2.67 apart on average before the limit of 2.0 is passed.
            EXPECT_LE(mean_difference(ours, theirs), 2.0) << c.name;
        }
    }
}

TEST(ForeignFiles, GhostscriptDrawsOurPdfPixelForPixel) {
    if (!have("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    TempDir dir;
    Picture p = make_picture(PixelLayout::Rgb8, 40, 24);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            std::uint8_t* px = p.row(y) + x * 3;
            px[0] = static_cast<std::uint8_t>(x * 6);
            px[1] = static_cast<std::uint8_t>(y * 10);
            // Blue is a checkerboard of 8-pixel squares: 255 at (8, 0), 0 again at (8, 8). Its
            // hard edges would show a shifted or smoothed drawing, which the gentle red and green
            // ramps could hide.
            px[2] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 ? 255 : 0);
        }
    }
    ASSERT_TRUE(save_picture(p, dir / "a.pdf", PictureFormat::Pdf, 0));
    // 96 pixels per inch: one picture pixel is one rendered pixel.
    ASSERT_TRUE(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r96 -dInterpolateControl=0 -o " +
                    quoted(dir / "page.png") + " " + quoted(dir / "a.pdf")));
    auto page = decode_picture(dir / "page.png");
    ASSERT_TRUE(page);
    // The page must measure 30 x 18 points for this: 40 * 72 / 96 = 30 and 24 * 72 / 96 = 18.
    EXPECT_EQ(page->picture.width, 40u);
    EXPECT_EQ(page->picture.height, 24u);
    // The samples are compared without conversion, which works because `png16m` writes 24-bit RGB,
    // the layout of `p`. A page of another size gives 1000 here.
    EXPECT_LE(worst_difference(std::string(page->picture.samples.begin(), page->picture.samples.end()),
                               std::string(p.samples.begin(), p.samples.end())),
              2);
}

}  // namespace
}  // namespace quintavel::codec
