// The collage spec, the marks as annotations, and the order of the checks of the collage, redact
// and annotate edits (what fails before a picture is read).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../src/bodies.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;

std::string error_text(const EditError& e) { return edit_error_text(e); }

// Leaves all fields but the shape and the width at their defaults, so a refusal can be traced to
// one of these two.
ImageCollage collage(std::string ratio, std::uint32_t width = 2048) {
    ImageCollage c;
    c.ratio = std::move(ratio);
    c.width = width;
    return c;
}

// The height follows from width and ratio: 2048 * 5 / 4 = 2560, and 2048 / 3 = 682.67 is cut to
// 682. 1:8 gives 2048 * 8 = 16384, exactly the largest height allowed. With no column count set,
// five pictures get 3 columns and four get 2, which matches the square root rounded up.
TEST(CollageSpecFrom, SizesColumnsAndRefusals) {
    auto four_five = collage_spec_from(collage("4:5"), 5);
    ASSERT_TRUE(four_five);
    EXPECT_EQ(four_five->width, 2048u);
    EXPECT_EQ(four_five->height, 2560u);
    EXPECT_EQ(four_five->columns, 3u);
    EXPECT_EQ(collage_spec_from(collage("3:1"), 4)->height, 682u);
    EXPECT_EQ(collage_spec_from(collage("3:1"), 4)->columns, 2u);
    EXPECT_EQ(collage_spec_from(collage("1:8", 2048), 2)->height, 16384u);

    struct Case {
        ImageCollage params;
        std::size_t count;
        std::string error;
    };
    ImageCollage zero_columns, eleven_columns, bad_background, narrow, row_spacing, featured_spacing;
    zero_columns.columns = 0;
    eleven_columns.columns = 11;
    bad_background.background = "white";
    narrow.width = 255;
    row_spacing.layout = CollageLayout::Row;
    row_spacing.width = 256;
    // With a sixth picture the gaps alone take 7 * 40 = 280 pixels, more than the width of 256, so
    // the same settings are refused.
    row_spacing.spacing = 40;  // five cells and six gaps of 40 need 245 pixels: fits
    featured_spacing.layout = CollageLayout::Featured;
    featured_spacing.width = 256;
    // 3 * 86 = 258, two pixels more than the width.
    featured_spacing.spacing = 86;  // three gaps of 86 pass 256
    // 1:9 would need 2048 * 9 = 18432 pixels of height. The ratio with 4294967295 gives a product
    // that does not fit in 32 bits, and it must still end in the size error. The width of 255 and
    // the column counts 0 and 11 each lie one step outside their range.
    const Case cases[] = {
        {collage("wide"), 2, "`ratio`: `wide` is not a shape: write width:height, e.g. 4:5"},
        {collage("1:9"), 2, "`ratio`: the result would pass 16384 pixels"},
        {collage("1:4294967295", 8192), 2, "`ratio`: the result would pass 16384 pixels"},
        {narrow, 2, "`width`: 255: use 256 to 8192 pixels"},
        {zero_columns, 2, "`columns`: 0: use 1 to 10"},
        {eleven_columns, 2, "`columns`: 11: use 1 to 10"},
        {bad_background, 2, "`background`: `white` is not a colour: write #rrggbb"},
        {row_spacing, 6, "`spacing`: 40: leaves no room for the pictures"},
        {featured_spacing, 2, "`spacing`: 86: leaves no room for the pictures"},
    };
    for (const Case& c : cases) {
        // The picture count is an argument of its own because the spacing check depends on it, as
        // the row cases show.
        auto spec = collage_spec_from(c.params, c.count);
        ASSERT_FALSE(spec) << c.error;
        EXPECT_EQ(error_text(spec.error()), c.error);
    }
    // The same record that failed with six pictures passes with five, so the refusal came from the
    // count and not from another field.
    EXPECT_TRUE(collage_spec_from(row_spacing, 5));
}

TEST(AnnotationsFromMarks, ShapesWidthsColoursAndPictures) {
    const tools::Converters none;
    // The colour is read as pairs of hex digits: ff is 255, d6 is 214 and 00 is 0. The fourth
    // channel is filled with 255, which the six digits do not carry.
    auto marks = annotations_from_marks({Mark{MarkNumber{{3, 4}, 7, 18}, "#ffd600", 2.5f}}, none);
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->size(), 1u);
    EXPECT_EQ((*marks)[0].color, (std::array<std::uint8_t, 4>{255, 214, 0, 255}));
    EXPECT_FLOAT_EQ((*marks)[0].width, 2.5f);
    // std::get throws if the mark became another kind of annotation, so this line also checks the
    // kind.
    const auto& number = std::get<imaging::AnnotationKind::Number>((*marks)[0].kind);
    EXPECT_EQ(number.n, 7u);

    struct Case {
        Mark mark;
        std::string error;
    };
    // Zero itself is excluded, while 500 is named as the upper limit. NaN needs its own case:
    // every ordered comparison with it is false, so a check that only looked for values too small
    // or too large would let it through.
    const Case cases[] = {
        {Mark{MarkPen{{{1, 1}}}, "#000000", 0}, "`width`: 0: use more than 0, up to 500 pixels"},
        {Mark{MarkPen{{{1, 1}}}, "#000000", 500.5f}, "`width`: 500.5: use more than 0, up to 500 pixels"},
        {Mark{MarkPen{{{1, 1}}}, "#000000", std::numeric_limits<float>::quiet_NaN()},
         "`width`: NaN: use more than 0, up to 500 pixels"},
        {Mark{MarkPen{{{1, 1}}}, "#12345", 4}, "`color`: `#12345` is not a colour: write #rrggbb"},
    };
    for (const Case& c : cases) {
        auto refused = annotations_from_marks({c.mark}, none);
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(error_text(refused.error()), c.error);
    }
    // A picture mark that cannot be read fails with the codec's text, before its width is tested.
    TempDir dir;
    // The file exists but holds plain text, so it is the decoding that fails and not the opening.
    quintavel::testing::write_file(dir / "stamp.png", "not a picture");
    auto unreadable = annotations_from_marks({Mark{MarkPicture{{0, 0}, {5, 5}, dir / "stamp.png"}, "#000000", 0}}, none);
    ASSERT_FALSE(unreadable);
    EXPECT_NE(error_text(unreadable.error()).find("not an image this build can read"), std::string::npos);
}

TEST(PictureMarkBodies, ChecksThatComeBeforeThePictureIsRead) {
    TempDir dir;
    const fs::path missing = dir / "missing.png";  // never read: each check fails first
    const tools::Converters none;
    // The converters are left empty, so there is no font to draw the text with. That is reported
    // although the picture is missing too.
    ImageAnnotate text{{Mark{MarkText{{1, 1}, "Hi", 12}, "#000000", 2}}};
    auto no_font = run_image_annotate(text, missing, dir.path(), none, {});
    ASSERT_FALSE(no_font);
    EXPECT_EQ(error_text(no_font.error()), "no font for the text was found on this computer (install a sans-serif font)");
    auto no_marks = run_image_annotate(ImageAnnotate{}, missing, dir.path(), none, {});
    EXPECT_EQ(error_text(no_marks.error()), "`marks`: give at least one mark");

    // One record is repaired step by step, and each call gets one check further: first the missing
    // area, then the colour, then the file itself. This fixes the order in which errors are
    // reported.
    ImageRedact redact;
    EXPECT_EQ(error_text(run_image_redact(redact, missing, dir.path(), none).error()), "`areas`: give at least one area");
    redact.areas.push_back(ShapedArea{0, 0, 10, 10});
    redact.color = "#fff";
    EXPECT_EQ(error_text(run_image_redact(redact, missing, dir.path(), none).error()),
              "`color`: `#fff` is not a colour: write #rrggbb");
    // Blurring does not read the colour: the missing picture is what fails.
    redact.blur = true;
    // Only part of the message is compared, as the rest is not what this test is about.
    EXPECT_NE(error_text(run_image_redact(redact, missing, dir.path(), none).error()).find("No such file"), std::string::npos);

    const fs::path inputs[] = {missing, missing};
    EXPECT_EQ(error_text(run_image_collage(collage("0:1"), inputs, dir.path(), none).error()),
              "`ratio`: `0:1` is not a shape: write width:height, e.g. 4:5");
    // The same folder was given as the output folder to each call above, so an empty listing shows
    // that none of them wrote a file.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace quintavel::ops

namespace quintavel::ops {
namespace {

// The width of 32768 is one pixel past the limit in the message, and a height of 2 keeps the test
// picture small.
TEST(PictureMarkBodies, APictureTooWideToDrawOnIsRefusedNotPassedThrough) {
    TempDir dir;
    const fs::path wide = dir / "wide.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 32768, 2), wide,
                                    codec::PictureFormat::Png, 90));
    // The rectangle lies well within the picture and has a valid colour and width, so the
    // picture's size is the only reason left to refuse.
    ImageAnnotate box{{Mark{MarkRectangle{{0, 0}, {1, 1}}, "#ff0000", 2}}};
    auto made = run_image_annotate(box, wide, dir.path(), tools::Converters{}, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(error_text(made.error()), "the picture is too large to draw on: at most 32767 pixels a side");
    // Source and output share one folder here, so the source alone must remain: no result, and no
    // unchanged copy under another name.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"wide.png"});
}

}  // namespace
}  // namespace quintavel::ops
