// The `metadata` and `strip` commands end to end with the built program, on a photo tagged by
// ExifTool and read back by ExifTool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

#ifdef QUINTAVEL_CLI_BINARY

namespace fs = std::filesystem;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

const fs::path EXIFTOOL = "/usr/bin/exiftool";

// Joins stdout and stderr, so a warning breaks an exact comparison just as a wrong value does. The
// exit status is not looked at, and a failed start comes back as a text that none of the expected
// outputs match.
std::string exiftool(std::vector<std::string> args) {
    auto out = platform::run_to_end(platform::Command{EXIFTOOL, std::move(args), platform::Stdio::Null, platform::Stdio::Piped,
                                              platform::Stdio::Piped});
    return out ? out->stdout_bytes + out->stderr_bytes : "cannot start exiftool";
}

class MetadataCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps googletest from running the test body, so
        // the tests can rely on `photo` being there and tagged.
        if (!fs::exists(EXIFTOOL)) GTEST_SKIP() << "ExifTool is not installed";
        photo = (dir / "p.jpg").string();
        auto picture = codec::make_picture(codec::PixelLayout::Rgb8, 40, 30);
        ASSERT_TRUE(codec::save_picture(std::move(picture), photo, codec::PictureFormat::Jpeg, 90).has_value());
        // The doubled `-q` silences messages and warnings, so an empty result means the tags were
        // written. `-n` makes ExifTool take 3 as the raw orientation number instead of a
        // description.
        ASSERT_EQ(exiftool({"-q", "-q", "-overwrite_original", "-n", "-Artist=Ann", "-Make=Cam", "-Orientation=3",
                            "-ExposureTime=0.5", "-GPSLatitude=1", "-GPSLatitudeRef=S", "-XMP-dc:Creator=Ann", photo}),
                  "");
    }

    // googletest builds a new fixture for each test, so each starts in its own folder and no
    // result name is taken yet.
    TempDir dir;
    std::string photo;
};

TEST_F(MetadataCommands, SetRemoveAndTheirRefusals) {
    const Outcome set = run_binary({"metadata", photo, "--set", "image/Artist=X"});
    ASSERT_EQ(set.status, 0) << set;
    const std::string edited = (dir / "p (edited).jpg").string();
    EXPECT_EQ(set.out, edited + "\n");
    // `-s3` prints bare values in the order asked for. Make was not edited, so `Cam` shows that
    // the other fields survive the change.
    EXPECT_EQ(exiftool({"-s3", "-Artist", "-Make", edited}), "X\nCam\n");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"metadata", photo, "--remove", "exif/Nope"}, "`remove`: this file has no field `exif/Nope`"},
        {{"metadata", photo, "--set", "exif/ExposureTime=1"}, "`set`: `exif/ExposureTime` cannot be changed, only removed"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_binary(c.args);
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_NE(o.err.find(photo + ": " + c.message + "\n"), std::string::npos) << o;
    }
}

TEST_F(MetadataCommands, StripNamesItsResults) {
    const Outcome first = run_binary({"strip", photo});
    ASSERT_EQ(first.status, 0) << first;
    EXPECT_EQ(first.out, (dir / "p (no metadata).jpg").string() + "\n");
    // The first result already holds the plain name, so the second run puts ` 2` before the
    // extension.
    const Outcome second = run_binary({"strip", photo});
    EXPECT_EQ(second.out, (dir / "p (no metadata) 2.jpg").string() + "\n") << second;
    // `-G1` puts the group before each tag, as in `[IFD0]`, so searching for `GPS` or `XMP` also
    // catches leftover tags whose own names lack those words. `-a` keeps duplicate tags in the
    // listing.
    const std::string kept = exiftool({"-a", "-G1", "-s", (dir / "p (no metadata).jpg").string()});
    EXPECT_NE(kept.find("[IFD0]          Orientation"), std::string::npos) << kept;
    for (const char* gone : {"Artist", "Make", "GPS", "XMP", "ExposureTime"})
        EXPECT_EQ(kept.find(gone), std::string::npos) << gone << "\n" << kept;

    // A TIFF's metadata is never written.
    const std::string tiff = (dir / "scan.tif").string();
    auto picture = codec::make_picture(codec::PixelLayout::Rgb8, 8, 8);
    ASSERT_TRUE(codec::save_picture(std::move(picture), tiff, codec::PictureFormat::Tiff, 90).has_value());
    const Outcome refused = run_binary({"strip", tiff});
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_NE(refused.err.find("this image format's metadata cannot be written"), std::string::npos) << refused;
}

#endif

}  // namespace
}  // namespace quintavel::cli
