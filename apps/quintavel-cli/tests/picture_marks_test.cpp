// Collage, redaction and annotation marks end to end with the built program, on pictures that
// ImageMagick makes: result names and sizes, what the pixels show, and the errors users see.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

#ifdef QUINTAVEL_CLI_BINARY

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

// A picture that cannot be decoded comes back empty, with width 0. In the collage and annotation
// tests the assertion on the width then stops the test before at() reads a pixel. The conversion
// gives four bytes per pixel, which at() relies on.
codec::RgbaPicture read(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return {};
    return codec::to_rgba8(decoded->picture);
}

// Rows are stored without gaps, so pixel (10, 10) of a picture 80 wide starts at byte 4 * (10 * 80
// + 10) = 3240. There is no range check: x and y must lie inside the picture.
std::array<std::uint8_t, 4> at(const codec::RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.pixels.data() + 4 * (std::size_t{y} * p.width + x);
    return {q[0], q[1], q[2], q[3]};
}

// One mark of every kind on a 400 x 300 picture; the picture mark places `stamp`.
std::string every_mark_json(const std::string& stamp) {
    // The raw string is cut in two so that `stamp` can be put in as the path. It is inserted
    // without JSON escaping, so it must hold no quote or backslash. In a raw string the \n of the
    // text mark stays two characters, which JSON then reads as a line break. The coordinates are
    // meant for 400 x 300: the magnifier, for example, reaches from 260 to 340 across and from 210
    // to 290 down.
    return R"({"marks": [
  {"shape": "arrow", "from": [20, 260], "to": [150, 180], "color": "#ef4444", "width": 6},
  {"shape": "rectangle", "a": [180, 20], "b": [260, 90], "color": "#22c55e", "width": 4},
  {"shape": "ellipse", "a": [280, 20], "b": [380, 90], "color": "#3b82f6", "width": 4},
  {"shape": "pen", "points": [[20, 120], [50, 100], [80, 130], [110, 105]], "color": "#111111", "width": 3},
  {"shape": "highlight", "points": [[20, 150], [160, 150]], "color": "#facc15", "width": 5},
  {"shape": "text", "at": [20, 20], "text": "Quintavel\nmarks", "size": 28, "color": "#111827"},
  {"shape": "callout", "at": [200, 120], "tip": [160, 220], "text": "Look here", "size": 18, "color": "#2563eb"},
  {"shape": "number", "at": [350, 160], "n": 12, "size": 20, "color": "#ffd600"},
  {"shape": "magnifier", "center": [300, 250], "radius": 40, "zoom": 2.5, "color": "#ffffff", "width": 3},
  {"shape": "picture", "a": [180, 200], "b": [240, 280], "path": ")" +
           stamp + R"("}
]})";
}

// Each test works in its own temporary folder, with HOME pointing there for the program it runs.
// Inputs and the results made beside them share the `files` subfolder, which keeps them apart from
// anything else written under HOME.
class PictureMarks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::IMAGEMAGICK)) GTEST_SKIP() << "ImageMagick is not installed";
        fs::create_directory(dir / "files");
    }
    std::string file(std::string_view name) const { return (dir / "files" / name).string(); }
    // `fill` is an ImageMagick source such as `xc:#808080` for one flat colour or `gradient:` with
    // two colours. Flat colours let a test recognise a picture by a single pixel.
    std::string make(std::string_view name, unsigned w, unsigned h, std::string_view fill) const {
        const std::string path = file(name);
        EXPECT_TRUE(testing::magick({"-size", std::to_string(w) + "x" + std::to_string(h), std::string(fill), path}));
        return path;
    }

    // `dir` has to come before `home`, because the initializer of `home` uses its path.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
};

TEST_F(PictureMarks, CollageOfFivePicturesIsAJpegNamedAfterTheFirst) {
    std::vector<std::string> args = {"image", "collage"};
    const char* colours[] = {"xc:#d03030", "xc:#30a030", "xc:#3050d0", "xc:#e0c020", "xc:#8040a0"};
    // Makes a.jpg to e.jpg, 300 to 460 pixels wide and 200 high, so the cells have to cope with
    // different shapes.
    for (int i = 0; i < 5; ++i) args.push_back(make(std::string(1, char('a' + i)) + ".jpg", 300 + 40 * i, 200, colours[i]));
    args.insert(args.end(), {"--ratio", "4:5"});
    const Outcome o = run_binary(args);
    ASSERT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, file("a (collage).jpg") + "\n");
    const codec::RgbaPicture c = read(file("a (collage).jpg"));
    // No width is given, so this is the default; 4:5 then makes the height 2048 * 5 / 4 = 2560.
    // The assertions also guard the pixel reads below.
    ASSERT_EQ(c.width, 2048u);
    ASSERT_EQ(c.height, 2560u);
    // Three columns (five pictures): the spacing is white, the cells hold their pictures.
    EXPECT_GT(at(c, 8, 8)[0], 245);
    // JPEG changes colours slightly, so channels are compared with limits. Three columns are about
    // 680 pixels wide and two rows about 1280 high, which puts (300, 400) in the first cell,
    // (1600, 1900) in the third place of row two and (1000, 1900) in the second.
    EXPECT_GT(at(c, 300, 400)[0], 180);  // a: red
    EXPECT_LT(at(c, 300, 400)[1], 80);
    EXPECT_GT(at(c, 1600, 1900)[0], 245);  // row two has two cells: the third place is background
    EXPECT_GT(at(c, 1600, 1900)[1], 245);
    EXPECT_GT(at(c, 1000, 1900)[2], 130);  // e: purple, second cell of row two
    EXPECT_LT(at(c, 1000, 1900)[1], 100);
}

TEST_F(PictureMarks, RedactFillsBlursAndRefuses) {
    const std::string p = make("p.png", 80, 60, "gradient:#ffffff-#2060c0");
    const Outcome filled = run_binary({"image", "redact", p, "--area", "10,10,20,20", "--area", "40,10,30,30@ellipse"});
    ASSERT_EQ(filled.status, 0) << filled;
    EXPECT_EQ(filled.out, file("p (redacted).png") + "\n");
    const codec::RgbaPicture r = read(file("p (redacted).png"));
    // PNG is lossless, so exact values can be compared. (10, 10) is the first pixel of the
    // rectangle, and black is the fill when no colour is given.
    EXPECT_EQ(at(r, 10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(r, 55, 25), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // The ellipse has its centre at (55, 25) and a radius of 15. (41, 11) lies 14 away in both
    // directions, almost 20 in a straight line, so it is inside the bounding box but outside the
    // shape. The gradient holds no black that could confuse the check.
    EXPECT_NE(at(r, 41, 11), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));  // outside the ellipse

    // Blurring does not read the colour.
    const Outcome blurred = run_binary({"image", "redact", p, "--area", "0,0,80,60", "--blur", "--color", "nope"});
    EXPECT_EQ(blurred.status, 0) << blurred;

    const std::string q = make("q.png", 80, 60, "xc:#808080");
    // Taken after the two successful redactions, so their results belong to the expected list and
    // only a file made by a refused command would change it.
    const std::vector<std::string> before = names_in(dir / "files");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An area starting at x = 80 is just outside a picture 80 wide, whose last column is 79. A
    // ratio of 1:9 at the default width of 2048 needs a height of 18432, past 16384. The short
    // form #fff is refused as well: six digits are required.
    const Case cases[] = {
        {{"image", "redact", p, "--area", "0,0,10,10", "--color", "#fff"}, "`color`: `#fff` is not a colour: write #rrggbb"},
        {{"image", "redact", p, "--area", "80,0,10,10"}, "`areas`: each area must start in the 80x60 picture"},
        {{"image", "collage", p, q, "--columns", "0"}, "`columns`: 0: use 1 to 10"},
        {{"image", "collage", p, q, "--ratio", "1:9"}, "`ratio`: the result would pass 16384 pixels"},
        {{"image", "collage", p, q, "--width", "256", "--spacing", "90"}, "`spacing`: 90: leaves no room for the pictures"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_binary(c.args);
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o;
    }
    EXPECT_EQ(names_in(dir / "files"), before);
}

TEST_F(PictureMarks, AnnotateWithOneMarkOfEachKind) {
    const std::string p = make("p.png", 400, 300, "gradient:#f8fafc-#cbd5e1");
    // The stamp is 30 x 40 and its mark spans 60 x 80, the same shape at twice the size, so it
    // fills the box without bars or cropping.
    const std::string stamp = make("stamp.png", 30, 40, "xc:#a855f7");
    quintavel::testing::write_file(file("marks.json"), every_mark_json(stamp));
    const Outcome o = run_binary({"image", "annotate", p, "--params", file("marks.json")});
    ASSERT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, file("p (annotated).png") + "\n");
    const codec::RgbaPicture a = read(file("p (annotated).png"));
    ASSERT_EQ(a.width, 400u);
    // (210, 240) is the middle of the placed picture.
    EXPECT_EQ(at(a, 210, 240), (std::array<std::uint8_t, 4>{0xa8, 0x55, 0xf7, 255}));  // the placed picture
    // The side runs along y = 20 with a width of 4, so this point lies in the middle of the
    // stroke, away from its softened edges.
    EXPECT_EQ(at(a, 220, 20), (std::array<std::uint8_t, 4>{0x22, 0xc5, 0x5e, 255}));   // the rectangle's top side
    // Sampled 12 pixels above the centre of the disc, to miss the digits.
    EXPECT_EQ(at(a, 350, 148), (std::array<std::uint8_t, 4>{0xff, 0xd6, 0x00, 255}));  // the number's disc

    // A bad width is refused before anything is read.
    quintavel::testing::write_file(file("bad.json"), R"({"marks": [{"shape": "pen", "points": [[1, 1]], "width": 0}]})");
    // Zero is the first value outside the range, which starts just above it.
    const Outcome bad = run_binary({"image", "annotate", p, "--params", file("bad.json")});
    EXPECT_EQ(bad.status, 1) << bad;
    EXPECT_NE(bad.err.find("`width`: 0: use more than 0, up to 500 pixels"), std::string::npos) << bad;
}

// Leaves a collage and an annotated picture in the build folder, beside the built program
// (picture-marks-look/), for a person to look at.
TEST_F(PictureMarks, PicturesToLookAt) {
    const fs::path look = fs::path(QUINTAVEL_CLI_BINARY).parent_path() / "picture-marks-look";
    // Without this, results of an earlier run would push the new ones to other names and the list
    // at the end would not match.
    fs::remove_all(look);
    fs::create_directories(look);
    const std::string photo = file("look.png");
    // The "!" forces exactly 400 x 300 whatever the shape of the source, the size that the
    // coordinates in every_mark_json are written for.
    ASSERT_TRUE(testing::magick({"logo:", "-resize", "400x300!", photo}));
    const std::string rose = file("rose.png");
    ASSERT_TRUE(testing::magick({"rose:", "-resize", "300x200!", rose}));
    const std::string wheel = file("wheel.png");
    ASSERT_TRUE(testing::magick({"-size", "200x300", "plasma:fractal", "-seed", "7", wheel}));
    const std::string stamp = make("stamp.png", 30, 40, "xc:#a855f7");
    quintavel::testing::write_file(file("marks.json"), every_mark_json(stamp));

    // Two pictures are repeated to make five cells. The runs all start from look.png, so the
    // results share its name and differ in the suffix.
    const std::vector<std::string> runs[] = {
        {"image", "collage", photo, rose, wheel, photo, rose, "--layout", "featured", "--corners", "24", "--background",
         "#1f2937", "--width", "1200", "--ratio", "3:2", "-o", look.string()},
        {"image", "annotate", photo, "--params", file("marks.json"), "-o", look.string()},
        {"image", "redact", photo, "--area", "40,40,120,80@ellipse", "--blur", "-o", look.string()},
    };
    for (const auto& args : runs) {
        const Outcome o = run_binary(args);
        EXPECT_EQ(o.status, 0) << o;
    }
    // The collage is a JPEG even though its sources are PNG, while the other two keep the format
    // of their source.
    EXPECT_EQ(names_in(look), (std::vector<std::string>{"look (annotated).png", "look (collage).jpg", "look (redacted).png"}));
}

#endif

}  // namespace
}  // namespace quintavel::cli
