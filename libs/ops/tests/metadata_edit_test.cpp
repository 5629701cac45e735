// The metadata and strip_metadata edits on photos tagged by ExifTool, read back by ExifTool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/metadata.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

// Tags a small JPEG with ExifTool, runs metadata edits on it through run_edit, and reads the
// results back with ExifTool, so the checks have a second opinion on what was written. The fixture
// builds the tagged photo before each of its tests, and run() edits whatever file `photo` names at
// that moment, with results landing in the same temporary directory. Tests on the fixture are
// skipped without ExifTool; the last test works on entries in memory and needs neither the program
// nor files.
constexpr const char* EXIFTOOL = "/usr/bin/exiftool";

// Joins standard output and standard error, so an exact comparison also fails when ExifTool
// complains. A failed start comes back as text that no expectation matches.
std::string exiftool(std::vector<std::string> args) {
    auto out = platform::run_to_end(platform::Command{EXIFTOOL, std::move(args), platform::Stdio::Null, platform::Stdio::Piped,
                                              platform::Stdio::Piped});
    if (!out) return "cannot start exiftool";
    return out->stdout_bytes + out->stderr_bytes;
}

class MetadataEdit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(EXIFTOOL)) GTEST_SKIP() << "ExifTool not found";
        photo = dir / "p.jpg";
        auto picture = codec::make_picture(codec::PixelLayout::Rgb8, 32, 24);
        ASSERT_TRUE(codec::save_picture(std::move(picture), photo, codec::PictureFormat::Jpeg, 90).has_value());
        // The doubled -q silences the summary and warnings, which leaves empty output as the sign
        // of success. -n lets Orientation be given as the number 6. -overwrite_original avoids the
        // backup copy p.jpg_original, which would break the later check that p.jpg is the only
        // file in the directory.
        ASSERT_EQ(exiftool({"-q", "-q", "-overwrite_original", "-n", "-Artist=Ann", "-Model=Cam", "-Orientation=6",
                            "-ExposureTime=0.01", "-GPSLatitude=10", "-GPSLatitudeRef=N", "-Comment=hello",
                            photo.string()}),
                  "");
    }

    EditResult<std::vector<fs::path>> run(const Edit& edit) {
        const EditEnv env{converters, {}};
        return run_edit(edit, std::vector<fs::path>{photo}, dir.path(), env, cancel, {});
    }

    TempDir dir;
    fs::path photo;
    tools::Converters converters;
    platform::CancelFlag cancel;
};

TEST_F(MetadataEdit, SetIsReadBackByExifTool) {
    MetadataChange change;
    change.set = {{"image/Artist", "X"}};
    change.remove = {"gps/GPSLatitude", "file/Comment"};
    auto made = run(change);
    ASSERT_TRUE(made.has_value()) << edit_error_text(made.error());
    ASSERT_EQ(made->size(), 1u);
    EXPECT_EQ(made->front(), dir / "p (edited).jpg");
    // The # suffix asks for the raw number, hence 6; without it ExifTool prints the orientation in
    // words, as the strip test expects.
    EXPECT_EQ(exiftool({"-s3", "-Artist", "-Model", "-Orientation#", made->front().string()}), "X\nCam\n6\n");
    const std::string all = exiftool({"-a", "-G1", made->front().string()});
    // ExifTool pads tag names with spaces before the colon, so the two trailing blanks match GPS
    // Latitude alone and not GPS Latitude Ref.
    EXPECT_EQ(all.find("GPS Latitude  "), std::string::npos) << all;
    EXPECT_EQ(all.find("hello"), std::string::npos) << all;
    EXPECT_NE(all.find("GPS Latitude Ref"), std::string::npos) << all;  // only the named field went
}

TEST_F(MetadataEdit, RefusedRequestsNameTheField) {
    struct Case {
        MetadataChange change;
        std::string text;
    };
    MetadataChange nope;
    nope.remove = {"exif/Nope"};
    MetadataChange set_missing;
    set_missing.set = {{"file/title", "x"}};
    MetadataChange set_number;
    // The photo does carry ExposureTime, so this refusal is about the kind of change, not about a
    // missing field.
    set_number.set = {{"exif/ExposureTime", "1"}};
    MetadataChange gone;
    // Group removals count before named fields: once remove_all or remove_camera has taken a
    // field, naming it in `set` or `remove` gives the same error as a field that never existed.
    gone.remove_all = true;
    gone.set = {{"image/Artist", "x"}};
    MetadataChange camera;
    camera.remove_camera = true;
    camera.remove = {"image/Model"};
    const std::vector<Case> cases = {
        {nope, "`remove`: this file has no field `exif/Nope`"},
        {set_missing, "`set`: this file has no field `file/title`"},
        {set_number, "`set`: `exif/ExposureTime` cannot be changed, only removed"},
        {gone, "`set`: this file has no field `image/Artist`"},
        {camera, "`remove`: this file has no field `image/Model`"},
    };
    for (const Case& c : cases) {
        auto made = run(c.change);
        ASSERT_FALSE(made.has_value()) << c.text;
        EXPECT_EQ(edit_error_text(made.error()), c.text);
    }
    // Nothing was written.
    EXPECT_EQ(quintavel::testing::names_in(dir.path()), std::vector<std::string>{"p.jpg"});
}

TEST_F(MetadataEdit, StripNamesItsResultsAndKeepsTheOrientation) {
    auto first = run(StripMetadata{});
    ASSERT_TRUE(first.has_value()) << edit_error_text(first.error());
    EXPECT_EQ(first->front(), dir / "p (no metadata).jpg");
    // Same input again, but the first result already holds the plain name, so this run must add a
    // 2 instead of overwriting it.
    auto second = run(StripMetadata{});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->front(), dir / "p (no metadata) 2.jpg");
    // -EXIF:all prints a line for each EXIF tag left, and -Comment would add one had the comment
    // stayed. The single line is orientation 6 in words.
    EXPECT_EQ(exiftool({"-s3", "-EXIF:all", "-Comment", first->front().string()}), "Rotate 90 CW\n");
}

// A picture with two comment blocks, "first" then "second": two COM segments in a JPEG, two tEXt
// chunks with the keyword Comment in a PNG.
fs::path two_comments(const fs::path& path, codec::PictureFormat format) {
    auto picture = codec::make_picture(codec::PixelLayout::Rgb8, 16, 12);
    EXPECT_TRUE(codec::save_picture(std::move(picture), path, format, 90).has_value());
    auto container = metadata::parse_picture_container(quintavel::testing::read_file(path));
    EXPECT_TRUE(container.has_value());
    // Both texts go in at index 1, so the later insert pushes the earlier one back: "second" and
    // then "first" ends up in reading order. The part at index 0 keeps its place at the head.
    for (const char* text : {"second", "first"}) {
        metadata::PicturePart part;
        if (format == codec::PictureFormat::Jpeg) {
            part.marker = 0xFE;
            part.data = text;
        } else {
            part.id = "tEXt";
            // The zero byte separates keyword from text. It is appended as a char because, inside
            // the literal, it would end the C string early.
            part.data = std::string("Comment") + '\0' + text;
        }
        container->parts.insert(container->parts.begin() + 1, std::move(part));
    }
    quintavel::testing::write_file(path, metadata::container_bytes(*container));
    return path;
}

TEST_F(MetadataEdit, ANumberedCommentIsRemovedAlone) {
    struct Case {
        const char* name;
        codec::PictureFormat format;
        const char* tag;
    };
    const Case cases[] = {{"c.jpg", codec::PictureFormat::Jpeg, "-Comment"},
                          {"c.png", codec::PictureFormat::Png, "-PNG:Comment"}};
    for (const Case& c : cases) {
        // Pointing `photo` at the new file makes run() edit it instead of the JPEG from SetUp.
        photo = two_comments(dir / c.name, c.format);
        ASSERT_EQ(exiftool({"-a", "-s3", c.tag, photo.string()}), "first\nsecond\n") << c.name;
        // Each removal starts again from the file with both comments. #2 takes the second and
        // leaves "first"; the bare key means the first and leaves "second".
        for (const auto& [removed, left] : {std::pair{"file/Comment#2", "first\n"}, std::pair{"file/Comment", "second\n"}}) {
            MetadataChange change;
            change.remove = {removed};
            auto made = run(change);
            ASSERT_TRUE(made.has_value()) << c.name << " " << removed << ": " << edit_error_text(made.error());
            EXPECT_EQ(exiftool({"-a", "-s3", c.tag, made->front().string()}), left) << c.name << " " << removed;
        }
    }
}

TEST(MetadataChangeList, SecondFieldsAreNamedAndRemovedAlone) {
    auto model = [](std::string value) {
        metadata::MetadataEntry e;
        e.key = "Model";
        e.value = std::move(value);
        e.group = metadata::MetadataGroup::exif();
        e.origin.kind = metadata::EntryOrigin::Kind::Exif;
        e.editable = true;
        return e;
    };
    metadata::FileMetadata metadata;
    metadata.entries = {model("a"), model("b"), model("c")};
    MetadataChange change;
    change.remove = {"exif/Model#2"};
    change.set = {{"exif/Model#3", "z"}};
    // Both numbers refer to the list as it stood before the change: #2 drops b, and #3 still means
    // c, which becomes z. If the removal renumbered the entries first, only a and c would remain
    // and #3 would name nothing.
    auto changed = change_metadata(change, metadata);
    ASSERT_TRUE(changed.has_value());
    ASSERT_EQ(changed->entries.size(), 2u);
    EXPECT_EQ(changed->entries[0].value, "a");
    EXPECT_EQ(changed->entries[1].value, "z");
}

}  // namespace
}  // namespace quintavel::ops
