// EXIF orientation in its four containers: the JPEG Exif segment, the PNG eXIf chunk, the WebP
// EXIF chunk and the TIFF Orientation tag.
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

// EXIF value -> (our orientation, what it does to the stored pixels).
struct Turn {
    // The raw value of the EXIF Orientation tag, 1 to 8.
    std::uint16_t exif;
    // Quarter turns clockwise in the low two bits, plus 4 when a left-right mirror follows the
    // turn. EXIF 4 shows it: orientation 5 is 4 + 1 in the table's terms below only if two quarter
    // turns are counted as one mirror top to bottom, so take the pairs from the table and do not
    // compute them.
    std::uint8_t orientation;
    Picture (*expected)(const Picture&);
};

Picture same(const Picture& p) { return p; }

// Ordered by our orientation, with every EXIF value from 1 to 8 present once. The lambdas capture
// nothing, which lets them convert to the plain function pointer in Turn.
const Turn TURNS[] = {
    {1, 0, same},
    {6, 1, turn_clockwise},
    {3, 2, turn_half},
    {8, 3, turn_counter_clockwise},
    {2, 4, mirror_left_right},
    {4, 5, mirror_top_bottom},
    {5, 6, [](const Picture& p) { return mirror_left_right(turn_clockwise(p)); }},
    {7, 7, [](const Picture& p) { return mirror_left_right(turn_counter_clockwise(p)); }},
};

TEST(ExifOrientationTag, ReadsBothByteOrdersAndRejectsDamage) {
    for (std::uint16_t v = 1; v <= 8; ++v) {
        EXPECT_EQ(exif_orientation_tag(fixtures::exif_block(v, true)), v);
        EXPECT_EQ(exif_orientation_tag(fixtures::exif_block(v, false)), v);
        EXPECT_EQ(exif_orientation_tag(fixtures::exif_block(v, true, false)), v);
    }
    // Zero is the answer for a block that can't be read, and it lies outside the valid 1 to 8. The
    // cut is tested on a view of the intact block, before the byte-order mark is spoiled, so each
    // failure has a single cause.
    auto block = fixtures::exif_block(6);
    EXPECT_EQ(exif_orientation_tag(std::span<const std::uint8_t>(block).first(30)), 0);  // cut in the IFD
    block[7] = 'X';                                                                      // not II or MM
    EXPECT_EQ(exif_orientation_tag(block), 0);
    EXPECT_EQ(exif_orientation_tag({}), 0);
    // Values just outside 1 to 8 map to the upright orientation, the same result as EXIF 1, so an
    // unreadable tag leaves the pixels unturned.
    EXPECT_EQ(orientation_from_exif(0), 0);
    EXPECT_EQ(orientation_from_exif(9), 0);
}

TEST(Orientation, AppliedFromPngTiffAndWebp) {
    TempDir dir;
    // The sides differ so that a quarter turn must come back as 3 by 5. A square picture would
    // hide a missed swap of width and height.
    const Picture p = fixtures::pattern(PixelLayout::Rgb8, 5, 3);
    ASSERT_TRUE(save_picture(p, dir / "plain.png", PictureFormat::Png, 0));
    // The decoded pixels are compared exactly below, so this WebP has to keep every sample
    // unchanged.
    ASSERT_TRUE(save_picture(p, dir / "plain.webp", PictureFormat::Webp, 0));
    const std::string png = read_file(dir / "plain.png");
    const std::string webp = read_file(dir / "plain.webp");
    for (const Turn& t : TURNS) {
        const std::string tag = std::to_string(t.exif);
        // The byte order alternates with the value. The JPEG test uses the opposite parity, so
        // between them the two tests cover both orders for each value.
        const auto tiff_exif = fixtures::exif_block(t.exif, t.exif % 2 == 0, false);
        write_file(dir / ("o" + tag + ".png"), fixtures::png_with_exif(png, tiff_exif));
        fixtures::tiff_file(dir / ("o" + tag + ".tif"), p, t.exif);
        write_file(dir / ("o" + tag + ".webp"), fixtures::webp_with_exif(webp, 5, 3, false, fixtures::exif_block(t.exif)));
        for (const char* ext : {".png", ".tif", ".webp"}) {
            auto decoded = decode_picture(dir / ("o" + tag + ext));
            ASSERT_TRUE(decoded) << tag << ext << ": " << codec_error_text(decoded.error());
            // The reported orientation is the one already applied to the returned pixels, so the
            // picture is compared with the turned original and not with the stored one.
            EXPECT_EQ(decoded->orientation, t.orientation) << tag << ext;
            EXPECT_EQ(decoded->picture, t.expected(p)) << tag << ext;
        }
    }
}

TEST(Orientation, AppliedFromJpegExifSegment) {
    TempDir dir;
    const Picture p = fixtures::blocks(3, 2);
    for (const Turn& t : TURNS) {
        fixtures::JpegSpec spec;
        spec.exif = fixtures::exif_block(t.exif, t.exif % 2 == 1);
        write_file(dir / "o.jpg", fixtures::text_of(fixtures::jpeg_file(p.samples.data(), p.width, p.height, spec)));
        auto decoded = decode_picture(dir / "o.jpg");
        ASSERT_TRUE(decoded) << t.exif;
        EXPECT_EQ(decoded->orientation, t.orientation);
        const Picture want = t.expected(p);
        // The sizes must match before the loops run, because the rows of the decoded picture are
        // indexed with the limits of the expected one.
        ASSERT_EQ(decoded->picture.width, want.width);
        ASSERT_EQ(decoded->picture.height, want.height);
        // Block centres are near-exact after JPEG.
        for (std::uint32_t y = 4; y < want.height; y += 8) {
            // Sampling starts 4 pixels in and steps by 8, the JPEG block size. A picture of 16 by
            // 24 is read at x 4 and 12 and y 4, 12 and 20, away from the block edges.
            for (std::uint32_t x = 4; x < want.width; x += 8) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(decoded->picture.row(y)[x * 3 + k], want.row(y)[x * 3 + k], 4) << t.exif;
                }
            }
        }
    }
}

TEST(Orientation, NeverWrittenBack) {
    TempDir dir;
    const Picture p = fixtures::blocks(3, 2);
    fixtures::JpegSpec spec;
    spec.exif = fixtures::exif_block(6);
    write_file(dir / "o.jpg", fixtures::text_of(fixtures::jpeg_file(p.samples.data(), p.width, p.height, spec)));
    // No transform is asked for, so the only turn is the one that comes from the tag.
    ASSERT_TRUE(convert_picture(dir / "o.jpg", dir / "out.jpg", {PictureTransform::None, PictureFormat::Jpeg, 90}));
    auto again = decode_picture(dir / "out.jpg");
    ASSERT_TRUE(again);
    // The stored picture is 24 by 16. A width of 16 shows that the turn went into the pixels, and
    // orientation 0 shows that a viewer won't turn them a second time.
    EXPECT_EQ(again->orientation, 0);
    EXPECT_EQ(again->picture.width, 16u);
    EXPECT_EQ(read_file(dir / "out.jpg").find("Exif"), std::string::npos);
}

}  // namespace
}  // namespace quintavel::codec
