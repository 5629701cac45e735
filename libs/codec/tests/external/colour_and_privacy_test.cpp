// Colour profiles and photo metadata against the programs people check them with: ImageMagick
// (through lcms2, with Ghostscript's profiles) converts a wide-gamut picture to sRGB as the codec
// does; ExifTool, qpdf and pdfimages find a PDF made from a geotagged photo sound and without
// the photo's metadata.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/codec/pdf.hpp"
#include "quintavel/testing.hpp"

extern char** environ;

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::read_file;

const std::filesystem::path MAGICK = "/usr/bin/convert-im6.q16";
const std::filesystem::path EXIFTOOL = "/usr/bin/exiftool";
const std::filesystem::path QPDF = "/usr/bin/qpdf";
const std::filesystem::path PDFIMAGES = "/usr/bin/pdfimages";
const std::filesystem::path PROFILES = "/usr/share/color/icc/ghostscript";

bool present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Runs the program with these arguments, its standard output into `out` (when given); true when
// it exits with 0.
bool run(const std::filesystem::path& program, const std::vector<std::string>& args,
         const std::filesystem::path& out = "/dev/null") {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int worst_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(static_cast<std::uint8_t>(a[i])) -
                                         static_cast<int>(static_cast<std::uint8_t>(b[i]))));
    }
    return worst;
}

TEST(ColourProfiles, AdobeRgbComesOutAsImageMagickConvertsIt) {
    if (!present(MAGICK) || !present(PROFILES / "a98.icc") || !present(PROFILES / "srgb.icc")) {
        GTEST_SKIP() << "ImageMagick or Ghostscript's profiles are not installed";
    }
    TempDir dir;
    // A gradient tagged as Adobe RGB (the profile is attached, the samples stay as they are).
    ASSERT_TRUE(run(MAGICK, {"-size", "48x32", "gradient:rgb(200,100,50)-rgb(30,160,220)", "-quality", "100",
                             "-profile", (PROFILES / "a98.icc").string(), (dir / "adobe.jpg").string()}));
    ASSERT_TRUE(run(MAGICK, {(dir / "adobe.jpg").string(), "-profile", (PROFILES / "srgb.icc").string(), "-depth", "8",
                             ("rgb:" + (dir / "theirs.rgb").string())}));
    ASSERT_TRUE(run(MAGICK, {(dir / "adobe.jpg").string(), "-depth", "8", ("rgb:" + (dir / "plain.rgb").string())}));
    auto ours = decode_picture(dir / "adobe.jpg");
    ASSERT_TRUE(ours) << codec_error_text(ours.error());
    ASSERT_EQ(ours->picture.layout, PixelLayout::Rgb8);
    const std::string mine(ours->picture.samples.begin(), ours->picture.samples.end());
    EXPECT_LE(worst_difference(mine, read_file(dir / "theirs.rgb")), 2);
    EXPECT_GE(worst_difference(mine, read_file(dir / "plain.rgb")), 20);  // the profile mattered

    // Ghostscript's own sRGB profile is told as sRGB: nothing changes and the JPEG goes into a
    // PDF as it is.
    ASSERT_TRUE(run(MAGICK, {"-size", "48x32", "gradient:rgb(200,100,50)-rgb(30,160,220)", "-quality", "100",
                             "-profile", (PROFILES / "srgb.icc").string(), (dir / "srgb.jpg").string()}));
    ASSERT_TRUE(run(MAGICK, {(dir / "srgb.jpg").string(), "-depth", "8", ("rgb:" + (dir / "srgb.rgb").string())}));
    auto srgb = decode_picture(dir / "srgb.jpg");
    ASSERT_TRUE(srgb);
    EXPECT_LE(worst_difference(std::string(srgb->picture.samples.begin(), srgb->picture.samples.end()),
                               read_file(dir / "srgb.rgb")),
              1);
    ConvertOptions options;
    options.format = PictureFormat::Pdf;
    ASSERT_TRUE(convert_picture(dir / "srgb.jpg", dir / "srgb.pdf", options));
    EXPECT_NE(read_file(dir / "srgb.pdf").find("/DCTDecode"), std::string::npos);
}

TEST(PhotoMetadata, APdfOfAGeotaggedPhotoHoldsNoneOfIt) {
    if (!present(MAGICK) || !present(EXIFTOOL) || !present(QPDF) || !present(PDFIMAGES)) {
        GTEST_SKIP() << "ImageMagick, ExifTool, qpdf or pdfimages is not installed";
    }
    TempDir dir;
    const std::string photo = (dir / "photo.jpg").string();
    ASSERT_TRUE(run(MAGICK, {"-size", "64x48", "plasma:fractal", "-seed", "7", "-quality", "90", photo}));
    ASSERT_TRUE(run(EXIFTOOL, {"-q", "-overwrite_original", "-GPSLatitude=48.8582", "-GPSLatitudeRef=N",
                               "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-XMP:Creator=Somebody",
                               "-IPTC:City=Paris", "-Comment=taken at home", photo}));
    ASSERT_TRUE(run(EXIFTOOL, {"-s3", "-GPSLatitude", photo}, dir / "before.txt"));
    ASSERT_FALSE(read_file(dir / "before.txt").empty());

    ConvertOptions options;
    options.format = PictureFormat::Pdf;
    ASSERT_TRUE(convert_picture(photo, dir / "photo.pdf", options));
    EXPECT_TRUE(run(QPDF, {"--check", (dir / "photo.pdf").string()}));
    const std::string pdf = read_file(dir / "photo.pdf");
    for (const char* gone : {"Exif", "Somebody", "Paris", "at home", "Photoshop"}) {
        EXPECT_EQ(pdf.find(gone), std::string::npos) << gone;
    }
    // The picture as pdfimages takes it out: the photo's JPEG, with none of its tags.
    ASSERT_TRUE(run(PDFIMAGES, {"-j", (dir / "photo.pdf").string(), (dir / "out").string()}));
    ASSERT_TRUE(present(dir / "out-000.jpg"));
    ASSERT_TRUE(run(EXIFTOOL, {"-s", "-GPS:all", "-XMP:all", "-IPTC:all", "-Comment", (dir / "out-000.jpg").string()},
                    dir / "after.txt"));
    EXPECT_EQ(read_file(dir / "after.txt"), "");
    auto embedded = decode_picture(dir / "out-000.jpg");
    auto original = decode_picture(photo);
    ASSERT_TRUE(embedded && original);
    EXPECT_EQ(embedded->picture, original->picture);
}

}  // namespace
}  // namespace quintavel::codec
