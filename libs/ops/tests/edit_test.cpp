// The edit catalogue, the default records and the edit error.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {
namespace {

using core::FileKind;
using core::ToolKind;

struct Row {
    std::string_view name;
    std::string_view label;
    std::vector<FileKind> accepts;
    std::optional<ToolKind> needs;
    bool joins;
};

const std::vector<FileKind> PDF = {FileKind::Pdf};
const std::vector<FileKind> VIDEO = {FileKind::Video};
const std::vector<FileKind> AUDIO = {FileKind::Audio};
const std::vector<FileKind> IMAGE = {FileKind::Image};
const std::vector<FileKind> ALL = {FileKind::Image, FileKind::Video, FileKind::Audio, FileKind::Pdf};
constexpr auto FF = ToolKind::Ffmpeg;

const std::vector<Row> EXPECTED = {
    {"pdf_pages", "Organize pages", PDF, std::nullopt, false},
    {"pdf_split", "Split into parts", PDF, std::nullopt, false},
    {"pdf_merge", "Merge", PDF, std::nullopt, true},
    {"pdf_redact", "Redact", PDF, ToolKind::Ghostscript, false},
    {"video_trim", "Trim", VIDEO, FF, false},
    {"video_crop", "Crop", VIDEO, FF, false},
    {"video_speed", "Change the speed", VIDEO, FF, false},
    {"video_split", "Split into clips", VIDEO, FF, false},
    {"video_frames", "Save frames", VIDEO, FF, false},
    {"video_join", "Join", VIDEO, FF, true},
    {"video_redact", "Redact", VIDEO, FF, false},
    {"video_resize", "Resize", VIDEO, FF, false},
    {"video_mute", "Remove the sound", VIDEO, FF, false},
    {"video_subtitles", "Draw subtitles", VIDEO, FF, false},
    {"audio_trim", "Trim", AUDIO, FF, false},
    {"audio_normalize", "Even out the loudness", AUDIO, FF, false},
    {"audio_bleep", "Bleep", AUDIO, FF, false},
    {"audio_channels", "Channels", AUDIO, FF, false},
    {"audio_visualize", "Sound to video", AUDIO, FF, false},
    {"audio_fade", "Fade in and out", AUDIO, FF, false},
    {"audio_bitrate", "Change the bitrate", AUDIO, FF, false},
    {"image_crop", "Crop", IMAGE, std::nullopt, false},
    {"image_adjust", "Adjust the photo", IMAGE, std::nullopt, false},
    {"image_frame", "Put on a background", IMAGE, std::nullopt, false},
    {"image_collage", "Collage", IMAGE, std::nullopt, true},
    {"image_redact", "Redact", IMAGE, std::nullopt, false},
    {"image_annotate", "Annotate", IMAGE, std::nullopt, false},
    {"image_resize", "Resize", IMAGE, std::nullopt, false},
    {"metadata", "Change the metadata", ALL, std::nullopt, false},
    {"compress", "Compress", ALL, std::nullopt, false},
    {"strip_metadata", "Remove the metadata", ALL, std::nullopt, false},
};

TEST(EditCatalogue, EveryRowMatchesTheTableAndItsVariant) {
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

        const std::optional<Edit> edit = default_edit(i);
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(edit->index(), i);
        EXPECT_EQ(edit_name(*edit), want.name);
        EXPECT_EQ(&catalogue_entry(*edit), &EDIT_CATALOGUE[i]);
        EXPECT_EQ(find_catalogue_entry(want.name), &EDIT_CATALOGUE[i]);
        names.insert(row.name);
    }
    EXPECT_EQ(names.size(), EDIT_COUNT);
    EXPECT_FALSE(default_edit(EDIT_COUNT).has_value());
    EXPECT_EQ(find_catalogue_entry("crop"), nullptr);
}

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
    EXPECT_EQ(video_redact.blur, image_redact.blur);
    EXPECT_EQ(video_redact.color, "#000000");
    EXPECT_EQ(image_redact.color, "#000000");

    EXPECT_EQ(VideoCrop{}.area, (Area{0, 0, 0, 0}));
    EXPECT_EQ(VideoSpeed{}.factor, 1.0);
    EXPECT_EQ(AudioChannels{}.left, 1.0f);
    EXPECT_EQ(AudioChannels{}.right, 1.0f);
    EXPECT_EQ(AudioBitrate{}.kbps, 128u);
    EXPECT_EQ(ImageAdjust{}, ImageAdjust{});
    EXPECT_EQ(Compress{}, (Compress{false, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}));
}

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
    EXPECT_EQ(edit_error_from_core(core::CoreError::tool_not_found("FFmpeg")), EditError::missing_program("FFmpeg"));
    EXPECT_EQ(edit_error_from_core(core::CoreError::tool_failed("FFmpeg", "Invalid data found when processing input")),
              EditError::failed("Invalid data found when processing input"));
    EXPECT_EQ(edit_error_from_core(core::CoreError::cancelled()), EditError::cancelled());

    const core::CoreError not_a_file = core::CoreError::not_a_file("/tmp/x");
    const EditError from_not_a_file = edit_error_from_core(not_a_file);
    EXPECT_EQ(from_not_a_file.kind, EditError::Kind::Failed);
    EXPECT_EQ(edit_error_text(from_not_a_file), core::core_error_text(not_a_file));

    EXPECT_EQ(edit_error_from_core(core::CoreError::io("No space left on device")),
              EditError::failed("No space left on device"));
}

TEST(MetadataFieldNames, GroupsAndRepeatCounters) {
    using core::MetadataEntry;
    using core::MetadataGroup;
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
    EXPECT_EQ(metadata_field_names(entries), want);
    EXPECT_TRUE(metadata_field_names({}).empty());
}

}  // namespace
}  // namespace quintavel::ops
