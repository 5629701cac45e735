// The shared parts of the picture edits: slider checks, ratio texts, frame styles and canvases,
// result sizes, result names and formats, loading and saving.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/ops/pages.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;

std::string error_text(const EditError& e) { return edit_error_text(e); }

// With two values out of range, only one error comes back. C++ wants designators in declaration
// order, so grain is declared before dehaze, yet dehaze is the one reported: the order of the
// checks is not the declaration order of ImageAdjust.
TEST(CheckAdjustments, RangesAndMessagesInTheRecordsOrder) {
    // Fields a case leaves out keep their defaults, so the accepted cases also show that the
    // defaults lie within their ranges.
    struct Case {
        ImageAdjust params;
        std::string error;  // empty: accepted
    };
    // The limits are inclusive: 3 and -3 pass, 3.01 does not. Values print in short form, 3.01 and
    // not the longer decimal expansion of the float. NaN compares false with both limits, so a
    // check that only asks "below the minimum or above the maximum" would let it through; its case
    // guards against that.
    const Case cases[] = {
        {{.exposure = 3}, ""},
        {{.exposure = -3, .hue = -180, .grain = 100}, ""},
        {{.exposure = 3.01f}, "`exposure`: 3.01: use -3 to 3"},
        {{.exposure = 4.5f}, "`exposure`: 4.5: use -3 to 3"},
        {{.hue = 180.5f}, "`hue`: 180.5: use -180 to 180"},
        {{.contrast = -101}, "`contrast`: -101: use -100 to 100"},
        {{.grain = -1, .dehaze = 120}, "`dehaze`: 120: use -100 to 100"},
        {{.grain = -1}, "`grain`: -1: use 0 to 100"},
        {{.noise_reduction = 100.5f}, "`noise_reduction`: 100.5: use 0 to 100"},
        {{.brightness = NAN}, "`brightness`: NaN: use -100 to 100"},
    };
    for (const Case& c : cases) {
        auto checked = check_adjustments(c.params);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << error_text(checked.error());
            if (checked) {
                // A value on its limit comes back as it was given: -180 is not turned into the
                // equal angle 180.
                EXPECT_EQ(checked->hue, c.params.hue);
            }
        } else {
            // Has to stop the test here, because error() may only be read from a result that holds
            // no value.
            ASSERT_FALSE(checked) << c.error;
            EXPECT_EQ(error_text(checked.error()), c.error);
        }
    }
}

TEST(ParseRatio, WholeNumbersAroundAColon) {
    // 4294967295 is the largest 32-bit unsigned number; one more must be refused, not wrap round
    // to 0. Blanks around a number and a leading plus are accepted, while a zero side is refused,
    // so the later division of width by height has a divisor.
    const std::pair<std::string, std::optional<Ratio>> cases[] = {
        {"4:5", Ratio{4, 5}},          {" 16 : 9 ", Ratio{16, 9}}, {"+3:+1", Ratio{3, 1}},
        {"4294967295:1", Ratio{4294967295u, 1}}, {"4294967296:1", std::nullopt}, {"0:1", std::nullopt},
        {"-4:5", std::nullopt},        {"4:5:6", std::nullopt},    {"4x5", std::nullopt},
        {"1.5:1", std::nullopt},       {"", std::nullopt},         {"4:", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto ratio = parse_ratio(text);
        if (expected) {
            // Comparing the whole result with a Ratio needs no check first: a failed parse simply
            // counts as unequal.
            EXPECT_EQ(ratio, *expected) << text;
        } else {
            ASSERT_FALSE(ratio) << text;
            // The text is quoted exactly as given, so the empty input shows as two backticks with
            // nothing between them.
            EXPECT_EQ(error_text(ratio.error()), "`ratio`: `" + text + "` is not a shape: write width:height, e.g. 4:5");
        }
    }
}

TEST(FrameStyleFrom, PercentagesBackgroundsAndRatio) {
    const tools::Converters none;
    // Sizes are percentages of the longer side, here 1000: a padding of 8 gives 1000 * 8 / 100 =
    // 80 pixels. Corners and shadow are not set, so their 20 pixels come from the defaults.
    auto style = frame_style_from(ImageFrame{.padding = 8}, none, 1000);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->padding, 80u);
    EXPECT_EQ(style->corners, 20u);
    EXPECT_EQ(style->shadow, 20u);
    EXPECT_FALSE(style->ratio);
    // No fill: gradient 1, pink to yellow in three stops.
    const auto* gradient = std::get_if<imaging::FrameBackground::Gradient>(&style->background.kind);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->stops, (std::vector<std::array<std::uint8_t, 4>>{
                                   {0xf4, 0x72, 0xb6, 255}, {0xfb, 0x92, 0x3c, 255}, {0xfa, 0xcc, 0x15, 255}}));
    // 8.04 % of 1000 is 80.4, which becomes 80 whole pixels; 2.5 % is exactly 25, so the fraction
    // of a percentage still counts.
    EXPECT_EQ(frame_style_from(ImageFrame{.padding = 8.04f}, none, 1000)->padding, 80u);
    EXPECT_EQ(frame_style_from(ImageFrame{.padding = 2.5f}, none, 1000)->padding, 25u);
    auto colour = frame_style_from(ImageFrame{.color = "#102030", .ratio = "4:5"}, none, 1000);
    ASSERT_TRUE(colour);
    // The Solid is wrapped in a FrameBackground only to get the same variant type; the comparison
    // then covers both the chosen alternative and its three channels.
    EXPECT_EQ(colour->background.kind, (imaging::FrameBackground{imaging::FrameBackground::Solid{0x10, 0x20, 0x30}}.kind));
    // The ratio is width divided by height, 4 / 5.
    EXPECT_FLOAT_EQ(*colour->ratio, 0.8f);
    // 1 to 9 are the numbers the `gradient` check accepts; 0 and 10 are refused below.
    for (std::uint32_t n = 1; n <= 9; ++n) EXPECT_GE(preset_gradient_stops(n).size(), 2u) << n;

    // With several faults one is reported: blur 60 comes before padding -1. Two fills at once are
    // refused with the `gradient` message even when `gradient` itself is not set. This test makes
    // no b.png, so that refusal also has to come ahead of any complaint about the file. The text
    // for "white" is taken from parse_color, so this case follows its wording.
    const std::pair<ImageFrame, std::string> refused[] = {
        {{.blur = 51}, "`blur`: 51: use 0 to 50 (percent of the longer side)"},
        {{.blur = 60, .padding = -1}, "`blur`: 60: use 0 to 50 (percent of the longer side)"},
        {{.shadow = 50.5f}, "`shadow`: 50.5: use 0 to 50 (percent of the longer side)"},
        {{.gradient = 0}, "`gradient`: 0: use 1 to 9"},
        {{.gradient = 10}, "`gradient`: 10: use 1 to 9"},
        {{.gradient = 2, .image = "b.png"}, "`gradient`: give one of `gradient`, `color` or `image`"},
        {{.color = "#ffffff", .image = "b.png"}, "`gradient`: give one of `gradient`, `color` or `image`"},
        {{.color = "white"}, error_text(parse_color("color", "white").error())},
        {{.ratio = "square"}, "`ratio`: `square` is not a shape: write width:height, e.g. 4:5"},
    };
    for (const auto& [params, message] : refused) {
        auto r = frame_style_from(params, none, 1000);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(error_text(r.error()), message);
    }
}

TEST(FrameStyleFrom, CanvasesFromRatioOrPaddingAreCapped) {
    const tools::Converters none;
    struct Case {
        std::uint32_t w, h;
        ImageFrame params;
        std::string error;
    };
    // The error names the setting that broke the limit. Padding is added on both sides: 5 % of
    // 30000 is 1500, and 30000 + 2 * 1500 = 33000 passes 32767. At four bytes a pixel, 16000 x
    // 16000 needs about 977 MiB, but 2 % padding makes it 16640 x 16640, about 1056 MiB. With no
    // padding, 2:1 widens 16000 x 12000 to 24000 x 12000, about 1099 MiB, so `ratio` is named. A
    // side of exactly 32767 passes.
    const Case cases[] = {
        {100, 50, {.padding = 10, .ratio = "1:1"}, ""},
        {1000, 600, {.ratio = "1:1000"}, "`ratio`: the result would pass 32767 pixels"},
        {1000, 600, {.ratio = "4294967295:1"}, "`ratio`: the result would pass 32767 pixels"},
        {30000, 1000, {.padding = 5}, "`padding`: the result would pass 32767 pixels"},
        {12000, 8000, {.padding = 50}, "`padding`: the result would pass 1024 MiB"},
        {16000, 16000, {.padding = 2, .ratio = "1:1"}, "`padding`: the result would pass 1024 MiB"},
        {16000, 12000, {.padding = 0, .ratio = "2:1"}, "`ratio`: the result would pass 1024 MiB"},
        // Every picture marks can be drawn on can be framed with the editor's margin: 96 MP with
        // 8 %, and the longest side drawing takes.
        {12000, 8000, {.padding = 8}, ""},
        {12000, 10000, {.padding = 0, .ratio = "1:1"}, ""},
        {32767, 4000, {.padding = 0}, ""},
    };
    for (const Case& c : cases) {
        auto style = frame_style_from(c.params, none, std::max(c.w, c.h));
        // The style itself must succeed even in the refused cases: their percentages are valid,
        // and the limits apply only once the canvas is computed from the picture's size.
        ASSERT_TRUE(style);
        auto geometry = checked_frame_geometry(c.w, c.h, *style);
        if (c.error.empty()) {
            EXPECT_TRUE(geometry);
        } else {
            ASSERT_FALSE(geometry) << c.error;
            EXPECT_EQ(error_text(geometry.error()), c.error);
        }
    }
}

TEST(ResultSizes, FitAndScale) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> width, height;
        std::optional<double> factor;  // scale_size instead of fit_size
        std::string expected;          // "WxH" or the error
    };
    // Halves round up: 499.5 x 166.5 becomes 500 x 167. No side falls below 1. With both limits
    // given the smaller factor wins: 1000 / 4000 = 0.25 against 1000 / 3000, hence 1000x750.
    // Scaling reports under `height` even where the width is too large, as with 2000 * 10 = 20000.
    // In fitting, a bad `width` is reported before a bad `height`.
    const Case cases[] = {
        {999, 333, {}, {}, 0.5, "500x167"},
        {2000, 100, {}, {}, 10.0, "`height`: the result would pass 16384 pixels"},
        {100, 2000, {}, {}, 10.0, "`height`: the result would pass 16384 pixels"},
        {3, 3, {}, {}, 0.01, "1x1"},
        {4000, 3000, 1000, {}, {}, "1000x750"},
        {4000, 3000, 1000, 1000, {}, "1000x750"},
        {4000, 3000, {}, 300, {}, "400x300"},
        {4000, 3000, {}, 20000, {}, "`height`: 20000: use 1 to 16384 pixels"},
        {4000, 3000, 0, 20000, {}, "`width`: 0: use 1 to 16384 pixels"},
        {4000, 3000, {}, {}, {}, "`height`: give `width`, `height` or both"},
        {100, 1, 16384, {}, {}, "16384x164"},
    };
    for (const Case& c : cases) {
        // A case with a factor goes to scale_size and the rest go to fit_size, so width and height
        // are ignored whenever a factor is set.
        auto size = c.factor ? scale_size(c.w, c.h, MAX_PICTURE_SIDE, *c.factor)
                             : fit_size(c.w, c.h, c.width, c.height, 1, MAX_PICTURE_SIDE);
        const std::string got = size ? std::to_string(size->w) + "x" + std::to_string(size->h) : error_text(size.error());
        EXPECT_EQ(got, c.expected) << c.w << "x" << c.h;
    }
}

TEST(PictureResults, ExtensionAndFormatFollowTheInput) {
    // The extension is lower-cased but keeps its spelling: jpeg does not become jpg, nor tif tiff.
    // PDF, AVIF and names without an extension fall back to PNG.
    const std::tuple<std::string, std::string, codec::PictureFormat> cases[] = {
        {"a/photo.jpg", "jpg", codec::PictureFormat::Jpeg},  {"PHOTO.JPEG", "jpeg", codec::PictureFormat::Jpeg},
        {"x.WebP", "webp", codec::PictureFormat::Webp},      {"scan.pdf", "png", codec::PictureFormat::Png},
        {"photo.avif", "png", codec::PictureFormat::Png},    {"noextension", "png", codec::PictureFormat::Png},
        {"icon.ico", "ico", codec::PictureFormat::Ico},      {"t.TIF", "tif", codec::PictureFormat::Tiff},
    };
    for (const auto& [input, extension, format] : cases) {
        EXPECT_EQ(picture_result_format(input), std::make_pair(extension, format)) << input;
    }
}

TEST(PictureResults, SavedUnderTheSuffixNeverOverAnotherFile) {
    TempDir dir;
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 6, 4);
    // Neither the input nor its folder "in" exists: only the stem and extension of the path are
    // used, and the result goes into the folder passed second.
    auto first = save_picture_result(dir / "in" / "scan.pdf", dir.path(), " (cropped)", picture);
    ASSERT_TRUE(first) << error_text(first.error());
    EXPECT_EQ(*first, dir / "scan (cropped).png");
    // An input from another folder with the same stem leads to the same result name, so a number
    // is put before the extension and the first result stays.
    auto second = save_picture_result(dir / "scan.pdf", dir.path(), " (cropped)", picture);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "scan (cropped) 2.png");
    // Decoding shows that the content is PNG too, not just the name.
    auto decoded = codec::decode_picture(*second);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source_format, codec::PictureFormat::Png);
    // Two pixels of four bytes each make the 8 bytes. A collage is saved as JPEG although its
    // first input is a PNG.
    auto collage = save_collage_result(dir / "first.png", dir.path(), codec::RgbaPicture{2, 1, std::vector<std::uint8_t>(8, 200)});
    ASSERT_TRUE(collage);
    EXPECT_EQ(*collage, dir / "first (collage).jpg");
    // The full listing also proves that no temporary file stays behind. A space sorts before a
    // dot, so the numbered name comes first.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"first (collage).jpg", "scan (cropped) 2.png", "scan (cropped).png"}));

    // A folder that does not exist: the error's text, nothing made.
    auto missing = save_picture_result(dir / "x.png", dir / "nowhere", " (edited)", picture);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EditError::Kind::Failed);
}

TEST(LoadInputPicture, TheCodecsTextWhenNothingReadsTheFile) {
    TempDir dir;
    const tools::Converters none;
    auto missing = load_input_picture(dir / "nothere.png", none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EditError::Kind::Failed);
    // Only part of the message is compared, so other words may stand around the system's own text
    // for a missing file.
    EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos) << missing.error().message;
    // The name says PNG but the content is plain text, so the extension alone must not make the
    // load succeed.
    quintavel::testing::write_file(dir / "junk.png", "not a picture at all");
    auto junk = load_input_picture(dir / "junk.png", none);
    ASSERT_FALSE(junk);
    EXPECT_NE(junk.error().message.find("not an image this build can read"), std::string::npos) << junk.error().message;
}

}  // namespace
}  // namespace quintavel::ops
