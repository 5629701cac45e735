// The picture edits end to end with the built program, on pictures that ImageMagick makes:
// result names and sizes, the parameter errors users see, and results nobody overwrites.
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

// A picture that cannot be decoded gives 0 x 0, which matches no expected size, so the comparison
// fails without touching a missing result.
std::pair<std::uint32_t, std::uint32_t> size_of(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return {0, 0};
    return {decoded->picture.width, decoded->picture.height};
}

// Each test gets its own temporary folder, which is also HOME for the program it runs. Inputs sit
// in a `files` subfolder, where results appear beside them, so listing that folder shows exactly
// what a run made without anything written elsewhere under HOME.
class PictureEdits : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests can count on
        // ImageMagick and on the folder made below.
        if (!fs::exists(testing::IMAGEMAGICK)) GTEST_SKIP() << "ImageMagick is not installed";
        fs::create_directory(dir / "files");
    }
    std::string file(std::string_view name) const { return (dir / "files" / name).string(); }
    // A picture made by ImageMagick: a gradient of the given size.
    std::string make(std::string_view name, unsigned w, unsigned h) const {
        // ImageMagick picks the format from the extension of the name. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        const std::string path = file(name);
        EXPECT_TRUE(testing::magick({"-size", std::to_string(w) + "x" + std::to_string(h), "gradient:#2060c0-#f0c040",
                            path}));
        return path;
    }

    // `dir` must stay declared before `home`, whose initializer reads its path; members are built
    // in the order of declaration.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
};

TEST_F(PictureEdits, CropTwiceKeepsTheJpegAndCountsTheSecondName) {
    const std::string photo = make("photo.jpg", 640, 480);
    const Outcome first = run_binary({"image", "crop", photo, "--area", "0,0,100,100"});
    EXPECT_EQ(first.status, 0) << first;
    EXPECT_EQ(first.out, file("photo (cropped).jpg") + "\n");
    // The same command again must not overwrite the first result: the counter goes between the
    // suffix and the extension.
    const Outcome second = run_binary({"image", "crop", photo, "--area", "0,0,100,100"});
    EXPECT_EQ(second.out, file("photo (cropped) 2.jpg") + "\n") << second;
    for (const char* name : {"photo (cropped).jpg", "photo (cropped) 2.jpg"}) {
        auto decoded = codec::decode_picture(file(name));
        ASSERT_TRUE(decoded) << name;
        // The format comes from decoding the file, so a PNG stored under a .jpg name would fail
        // here.
        EXPECT_EQ(decoded->source_format, codec::PictureFormat::Jpeg);
        EXPECT_EQ(decoded->picture.width, 100u);
        EXPECT_EQ(decoded->picture.height, 100u);
    }
    // " 2.jpg" comes before ".jpg" because a space sorts before a dot. The full list also shows
    // that no temporary file stays behind.
    EXPECT_EQ(names_in(dir / "files"), (std::vector<std::string>{"photo (cropped) 2.jpg", "photo (cropped).jpg", "photo.jpg"}));
}

TEST_F(PictureEdits, ResultSizesAndFormats) {
    // Odd sides make rounding visible: half of 999 x 333 is 499.5 x 166.5, and the result is 500 x
    // 167.
    const std::string wide = make("wide.jpg", 999, 333);
    const std::string big = make("p.png", 4000, 3000);
    // PNG bytes under an extension that names no output format: the result is a PNG.
    ASSERT_TRUE(testing::magick({"-size", "64x48", "xc:#336699", "png:" + file("odd.avif")}));
    const std::string shouting = make("SHOUT.JPEG", 40, 30);
    struct Case {
        std::vector<std::string> args;
        std::string made;
        std::pair<std::uint32_t, std::uint32_t> size;
        codec::PictureFormat format;
    };
    // The cases run in order in one folder, so the last one gets the name with 2 because the case
    // before it took the plain name. Padding is a percentage of the longer side: 10 % of 40 adds 4
    // pixels on each side, giving 48 x 38, and the 1:1 ratio then widens the canvas to 48 x 48.
    // The crop area is measured on the turned picture, 3000 x 4000, before it is scaled to 30 x
    // 40.
    const Case cases[] = {
        {{"image", "resize", wide, "--percent", "50"}, "wide (resized).jpg", {500, 167}, codec::PictureFormat::Jpeg},
        {{"image", "resize", big, "--width", "1000"}, "p (resized).png", {1000, 750}, codec::PictureFormat::Png},
        {{"image", "crop", big, "--turn", "90", "--area", "0,0,3000,4000", "--size", "30x40"}, "p (cropped).png",
         {30, 40}, codec::PictureFormat::Png},
        {{"image", "adjust", file("odd.avif"), "--exposure", "1"}, "odd (edited).png", {64, 48}, codec::PictureFormat::Png},
        {{"image", "frame", shouting, "--padding", "10", "--ratio", "1:1"}, "SHOUT (background).jpeg", {48, 48},
         codec::PictureFormat::Jpeg},
        // Another picture behind, covering the canvas: 8 % of 40 pads 3 pixels.
        {{"image", "frame", shouting, "--image", wide, "--blur", "5"}, "SHOUT (background) 2.jpeg", {46, 36},
         codec::PictureFormat::Jpeg},
    };
    for (const Case& c : cases) {
        const Outcome o = run_binary(c.args);
        EXPECT_EQ(o.status, 0) << o;
        // Standard output holds the path of the result and nothing else.
        EXPECT_EQ(o.out, file(c.made) + "\n") << o;
        auto decoded = codec::decode_picture(file(c.made));
        ASSERT_TRUE(decoded) << c.made;
        EXPECT_EQ(decoded->source_format, c.format) << c.made;
        EXPECT_EQ(std::make_pair(decoded->picture.width, decoded->picture.height), c.size) << c.made;
    }
}

TEST_F(PictureEdits, RefusedParametersNameTheParameterAndMakeNothing) {
    const std::string big = make("p.png", 4000, 3000);
    const std::string wide = make("w.png", 2000, 20);
    const std::string photo = make("photo.jpg", 60, 40);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Turning 4000 x 3000 by 90 degrees gives 3000 x 4000, so an area 4000 wide no longer fits;
    // leaving the area out is refused with the same text. At 1000 percent, 2000 x 20 would become
    // 20000 x 200, past the limit of 16384. The exposure of 3.01 lies just outside its range.
    const Case cases[] = {
        {{"image", "crop", big, "--turn", "90", "--area", "0,0,4000,3000"},
         "`area`: must fit in the 3000x4000 picture (after the turn)"},
        {{"image", "crop", big, "--turn", "90"}, "`area`: must fit in the 3000x4000 picture (after the turn)"},
        {{"image", "resize", wide, "--percent", "1000"}, "`height`: the result would pass 16384 pixels"},
        {{"image", "resize", wide, "--height", "20000"}, "`height`: 20000: use 1 to 16384 pixels"},
        {{"image", "adjust", photo, "--exposure", "3.01"}, "`exposure`: 3.01: use -3 to 3"},
        {{"image", "adjust", photo, "--grain", "-1"}, "`grain`: -1: use 0 to 100"},
        {{"image", "frame", photo, "--gradient", "0"}, "`gradient`: 0: use 1 to 9"},
        {{"image", "frame", photo, "--gradient", "2", "--color", "#ffffff"},
         "`gradient`: give one of `gradient`, `color` or `image`"},
        {{"image", "frame", photo, "--ratio", "1:1000"}, "`ratio`: the result would pass 32767 pixels"},
        {{"image", "frame", photo, "--ratio", "wide"}, "`ratio`: `wide` is not a shape: write width:height, e.g. 4:5"},
    };
    // Taken once the inputs exist and compared after each run, so a refused command that left a
    // partial result would be noticed.
    const std::vector<std::string> before = names_in(dir / "files");
    for (const Case& c : cases) {
        const Outcome o = run_binary(c.args);
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_EQ(o.out, "");
        // args[2] is the input path, after the two command words, and the message must follow it.
        // New cases have to keep the input in that place.
        EXPECT_NE(o.err.find(c.args[2] + ": " + c.message + "\n"), std::string::npos) << o;
        EXPECT_EQ(names_in(dir / "files"), before) << c.message;
    }
}

TEST_F(PictureEdits, AnUnreadablePictureFailsWithTheCodecsText) {
    // The extension promises a PNG but the content is text, so the refusal has to come from
    // decoding.
    quintavel::testing::write_file(file("broken.png"), "this is not a picture");
    const Outcome o = run_binary({"image", "resize", file("broken.png"), "--percent", "50"});
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_NE(o.err.find("not an image this build can read"), std::string::npos) << o;
    EXPECT_EQ(names_in(dir / "files"), std::vector<std::string>{"broken.png"});
}

// Leaves one adjusted, one framed and one cropped picture in the build folder, beside the built
// program (picture-edits-look/), for a person to look at.
TEST_F(PictureEdits, PicturesToLookAt) {
    const std::string photo = file("look.png");
    ASSERT_TRUE(testing::magick({"logo:", "-resize", "50%", photo}));
    const fs::path look = fs::path(QUINTAVEL_CLI_BINARY).parent_path() / "picture-edits-look";
    // Results of an earlier run would push the new ones to names ending in 2 and break the exact
    // list below.
    fs::remove_all(look);
    fs::create_directories(look);
    // The three commands share one source and one output folder, yet do not collide because each
    // adds its own suffix.
    const std::vector<std::string> runs[] = {
        {"image", "adjust", photo, "--exposure", "0.5", "--contrast", "30", "--saturation", "40", "--hue", "60",
         "--grain", "40", "-o", look.string()},
        {"image", "frame", photo, "--gradient", "3", "--ratio", "4:5", "--corners", "4", "--shadow", "3", "-o",
         look.string()},
        {"image", "crop", photo, "--area", "20,20,200,150", "--turn", "90", "--flip-h", "-o", look.string()},
    };
    for (const auto& args : runs) {
        const Outcome o = run_binary(args);
        EXPECT_EQ(o.status, 0) << o;
    }
    EXPECT_EQ(names_in(look), (std::vector<std::string>{"look (background).png", "look (cropped).png", "look (edited).png"}));
    // The area is applied after the turn, so the result stays 200 x 150; cutting before the turn
    // would give 150 x 200.
    EXPECT_EQ(size_of(look / "look (cropped).png"), std::make_pair(200u, 150u));
}

#endif

}  // namespace
}  // namespace quintavel::cli
