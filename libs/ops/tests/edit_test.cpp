// The edit catalogue, the default records and the edit error.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/golden.hpp"
#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {
namespace {

using platform::FileKind;
using platform::ToolKind;

// Checks the edit catalogue against a golden text file, then the default records, the wording of
// edit errors and the names given to metadata fields. The golden lines are split into fields and
// turned into rows of expected values, which the first catalogue test walks in step with
// EDIT_CATALOGUE, so the order of lines in the text file must follow the order of the table and of
// the Edit variant. The remaining tests use no golden file and spell out what they expect in
// place.
struct Row {
    std::string name;
    std::string label;
    std::vector<FileKind> accepts;
    std::optional<ToolKind> needs;
    bool joins;
};

// Spaces around a field are trimmed, but empty fields are kept: "a||b" gives "a", "" and "b", and
// an empty line gives one empty field. The five-field check in expected_rows relies on this, since
// a column may be blank.
std::vector<std::string> split_fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(separator, start);
        // The last field has no separator after it, so it takes the rest of the line.
        std::string field = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!field.empty() && field.front() == ' ') field.erase(0, 1);
        while (!field.empty() && field.back() == ' ') field.pop_back();
        fields.push_back(field);
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// Throws on an unknown word, so a misspelt kind in the golden file stops the test. An empty word
// is refused too, which means two spaces between kinds in a row are an error.
FileKind kind_named(const std::string& word) {
    if (word == "pdf") return FileKind::Pdf;
    if (word == "video") return FileKind::Video;
    if (word == "audio") return FileKind::Audio;
    if (word == "image") return FileKind::Image;
    throw std::runtime_error("unknown kind " + word);
}

// tests/golden/edit-catalogue.txt, one row a line.
std::vector<Row> expected_rows() {
    std::vector<Row> rows;
    for (const std::string& line : testing_support::read_golden_lines("edit-catalogue.txt")) {
        const auto f = split_fields(line, '|');
        // Blank columns count towards the five, so a row without a tool or a join mark still needs
        // its separators.
        if (f.size() != 5) throw std::runtime_error("bad golden line: " + line);
        // The last column is true for the exact word "joins" and false for anything else, blank
        // included.
        Row row{f[0], f[1], {}, std::nullopt, f[4] == "joins"};
        for (const auto& word : split_fields(f[2], ' ')) row.accepts.push_back(kind_named(word));
        // Text other than these two names leaves needs empty, which stands for an edit that needs
        // no tool.
        if (f[3] == "ffmpeg") row.needs = ToolKind::Ffmpeg;
        if (f[3] == "ghostscript") row.needs = ToolKind::Ghostscript;
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(EditCatalogue, EveryRowMatchesTheTableAndItsVariant) {
    const std::vector<Row> EXPECTED = expected_rows();
    // Has to stop the test on a mismatch, because the loop below reads EXPECTED up to EDIT_COUNT.
    ASSERT_EQ(EXPECTED.size(), EDIT_COUNT);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < EDIT_COUNT; ++i) {
        SCOPED_TRACE(i);
        const EditCatalogueEntry& row = EDIT_CATALOGUE[i];
        const Row& want = EXPECTED[i];
        EXPECT_EQ(row.name, want.name);
        EXPECT_EQ(row.label, want.label);
        EXPECT_EQ(std::vector<FileKind>(row.accepts.begin(), row.accepts.end()), want.accepts);
        EXPECT_EQ(row.needs, want.needs);
        EXPECT_EQ(row.joins_files, want.joins);

        // Ties three orders together: the default edit made for row i must hold alternative i of
        // the variant and lead back to row i. Moving a row without moving its alternative fails
        // here.
        const std::optional<Edit> edit = default_edit(i);
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(edit->index(), i);
        EXPECT_EQ(edit_name(*edit), want.name);
        // Addresses are compared, not contents: both lookups must return the table's own entry, so
        // a copy with equal fields would fail.
        EXPECT_EQ(&catalogue_entry(*edit), &EDIT_CATALOGUE[i]);
        EXPECT_EQ(find_catalogue_entry(want.name), &EDIT_CATALOGUE[i]);
        names.insert(row.name);
    }
    // A set drops duplicates, so its size matches the count only when no two rows share a name.
    EXPECT_EQ(names.size(), EDIT_COUNT);
    // EDIT_COUNT is one past the last valid index and gives no edit.
    EXPECT_FALSE(default_edit(EDIT_COUNT).has_value());
    // The crop edits are named video_crop and image_crop; the bare word must not match part of a
    // name, nor the label "Crop".
    EXPECT_EQ(find_catalogue_entry("crop"), nullptr);
}

// A label can appear on more than one row, so it cannot serve as a key; the name can.
TEST(EditCatalogue, RowsWithTheSameLabelStayDistinctByName) {
    const auto& video = catalogue_entry(Edit{VideoCrop{}});
    const auto& image = catalogue_entry(Edit{ImageCrop{}});
    EXPECT_EQ(video.label, "Crop");
    EXPECT_EQ(image.label, "Crop");
    EXPECT_EQ(video.name, "video_crop");
    EXPECT_EQ(image.name, "image_crop");
}

TEST(EditRecords, DefaultsAreTheDocumentedOnes) {
    const VideoTrim trim;
    EXPECT_EQ(trim.from, 0.0);
    EXPECT_FALSE(trim.to.has_value());
    EXPECT_TRUE(trim.exact);
    EXPECT_TRUE(trim.keep_audio);

    const AudioNormalize norm;
    EXPECT_EQ(norm.lufs, -16.0);
    EXPECT_EQ(norm.lra, 11.0);
    EXPECT_EQ(norm.peak, -1.5);

    const ImageFrame frame;
    EXPECT_EQ(frame.blur, 3.0f);
    EXPECT_EQ(frame.padding, 8.0f);
    EXPECT_EQ(frame.corners, 2.0f);
    EXPECT_EQ(frame.shadow, 2.0f);
    // One check for four fields: a default set in any of them makes the whole expression true.
    EXPECT_FALSE(frame.gradient || frame.color || frame.image || frame.ratio);

    const PdfRedact pdf = default_pdf_redact();
    EXPECT_TRUE(pdf.areas.empty());
    EXPECT_EQ(pdf.color, "#000000");
    EXPECT_EQ(pdf.dpi, 200u);

    const ImageCollage collage = default_image_collage();
    EXPECT_EQ(collage.layout, CollageLayout::Grid);
    EXPECT_FALSE(collage.columns.has_value());
    EXPECT_EQ(collage.ratio, "1:1");
    EXPECT_EQ(collage.width, 2048u);
    EXPECT_FALSE(collage.whole);
    EXPECT_EQ(collage.spacing, 16u);
    EXPECT_EQ(collage.corners, 0u);
    EXPECT_EQ(collage.background, "#ffffff");

    const AudioVisualize vis = default_audio_visualize();
    EXPECT_FALSE(vis.still);
    EXPECT_EQ(vis.shape, Shape::Landscape);
    EXPECT_EQ(vis.color, "#f97316");

    EXPECT_EQ(default_mark_color(), "#ef4444");
    EXPECT_EQ(Mark{}.width, 6.0f);

    const auto video_redact = default_redact<VideoRedact>();
    const auto image_redact = default_redact<ImageRedact>();
    // The two blur defaults are compared with each other and not with a value, so they may change
    // as long as they change together.
    EXPECT_EQ(video_redact.blur, image_redact.blur);
    EXPECT_EQ(video_redact.color, "#000000");
    EXPECT_EQ(image_redact.color, "#000000");

    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(VideoCrop{}.area, (Area{0, 0, 0, 0}));
    EXPECT_EQ(VideoSpeed{}.factor, 1.0);
    EXPECT_EQ(AudioChannels{}.left, 1.0f);
    EXPECT_EQ(AudioChannels{}.right, 1.0f);
    EXPECT_EQ(AudioBitrate{}.kbps, 128u);
    EXPECT_EQ(ImageAdjust{}, ImageAdjust{});
    // The values follow the order in which Compress declares its fields, so adding or moving a
    // field means revisiting this line.
    EXPECT_EQ(Compress{}, (Compress{false, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}));
}

// The text of a parameter error is its name in backquotes, a colon and the message. The message
// goes through unchanged, even with backquotes, colons or a trailing space of its own.
TEST(EditError, TextOfEveryKind) {
    struct Case {
        EditError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {EditError::invalid("pdf_merge needs a file"), "pdf_merge needs a file"},
        {EditError::missing_program("Ghostscript"), "this needs Ghostscript, which was not found"},
        {EditError::missing_program("FFmpeg"), "this needs FFmpeg, which was not found"},
        {param_error("width", "must be 1 or more"), "`width`: must be 1 or more"},
        {param_error("width", "`x` is: odd: text "), "`width`: `x` is: odd: text "},
        {EditError::failed("the disk is full"), "the disk is full"},
        {EditError::cancelled(), "cancelled"},
    };
    for (const Case& c : cases) EXPECT_EQ(edit_error_text(c.error), c.text);
    EXPECT_EQ(param_error("color", "bad").kind, EditError::Kind::Param);
    EXPECT_EQ(param_error("color", "bad").name, "color");
}

TEST(EditError, FromCoreError) {
    EXPECT_EQ(edit_error_from_core(platform::CoreError::tool_not_found("FFmpeg")), EditError::missing_program("FFmpeg"));
    // The program's name is dropped in the conversion; the message alone becomes the text of the
    // failure.
    EXPECT_EQ(edit_error_from_core(platform::CoreError::tool_failed("FFmpeg", "Invalid data found when processing input")),
              EditError::failed("Invalid data found when processing input"));
    EXPECT_EQ(edit_error_from_core(platform::CoreError::cancelled()), EditError::cancelled());

    // An error without a counterpart among the edit errors becomes Failed and keeps the text
    // core_error_text gives it. Comparing with that function avoids repeating its wording here.
    const platform::CoreError not_a_file = platform::CoreError::not_a_file("/tmp/x");
    const EditError from_not_a_file = edit_error_from_core(not_a_file);
    EXPECT_EQ(from_not_a_file.kind, EditError::Kind::Failed);
    EXPECT_EQ(edit_error_text(from_not_a_file), platform::core_error_text(not_a_file));

    EXPECT_EQ(edit_error_from_core(platform::CoreError::io("No space left on device")),
              EditError::failed("No space left on device"));
}

// Repeats are counted per group and key, and the number appears from the second one on. Model
// occurs three times under exif, giving "exif/Model", "exif/Model#2" and "exif/Model#3", while
// Model under image starts a count of its own. Tracks 1 and 2 are separate groups as well, so
// handler_name gets its "#2" at the second entry of track 2.
TEST(MetadataFieldNames, GroupsAndRepeatCounters) {
    using metadata::MetadataEntry;
    using metadata::MetadataGroup;
    auto entry = [](std::string key, MetadataGroup group) {
        MetadataEntry e;
        e.key = std::move(key);
        e.group = std::move(group);
        return e;
    };
    const std::vector<MetadataEntry> entries = {
        entry("Model", MetadataGroup::exif()),
        entry("title", MetadataGroup::file()),
        entry("Make", MetadataGroup::image()),
        entry("Model", MetadataGroup::exif()),
        entry("GPSLatitude", MetadataGroup::gps()),
        entry("InteroperabilityIndex", MetadataGroup::interop()),
        entry("handler_name", MetadataGroup::track(1, "Video")),
        entry("handler_name", MetadataGroup::track(2, "Audio")),
        entry("title", MetadataGroup::chapter(1)),
        entry("Model", MetadataGroup::exif()),
        entry("Model", MetadataGroup::image()),
        entry("handler_name", MetadataGroup::track(2, "Audio")),
    };
    const std::vector<std::string> want = {
        "exif/Model",
        "file/title",
        "image/Make",
        "exif/Model#2",
        "gps/GPSLatitude",
        "interop/InteroperabilityIndex",
        "track1-video/handler_name",
        "track2-audio/handler_name",
        "chapter1/title",
        "exif/Model#3",
        "image/Model",
        "track2-audio/handler_name#2",
    };
    // Names come back in the order of the entries, one for each, so a caller can match them by
    // position.
    EXPECT_EQ(metadata_field_names(entries), want);
    EXPECT_TRUE(metadata_field_names({}).empty());
}

}  // namespace
}  // namespace quintavel::ops
