// The editor factory's dispatch and the inputs each editor takes.
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "quintavel/editors/factory.hpp"
#include "quintavel/engine/catalogue.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

TEST(Factory, DispatchByExactName) {
    const tools::Converters converters;
    // "res" and the empty name fall below the length bounds and "resize_video_x" (14 characters)
    // above them. The others have an accepted length, so they are turned down by the table search
    // itself: wrong case, a trailing space, a part of a longer name.
    for (const std::string_view name : {"Crop", "crop ", "organize", "crop.png", "", "res", "resize_video_x",
                                        "RESIZE", "nosuch"}) {
        EXPECT_FALSE(is_editor_name(name)) << name;
        const auto made = make_editor(name, {fs::path("a.png")}, converters);
        // Stops the test here on an unexpected success, because error() may only be read when no
        // value is held.
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error(), MakeEditorFailure::NoSuchEditor) << name;
    }
    // Every editor row of the catalogue is an editor name, and its editor is made with its title.
    const std::map<std::string_view, ui::MessageId> titles = {
        {"resize", ui::MessageId::ResizeImage},     {"crop", ui::MessageId::CropImage},        {"redact", ui::MessageId::RedactPhoto},         {"photo", ui::MessageId::EditPhotoWindow},
        {"collage", ui::MessageId::CreateACollage},     {"background", ui::MessageId::AddABackground},  {"annotate", ui::MessageId::AnnotatePhoto},       {"redact_pdf", ui::MessageId::RedactPDF},
        {"merge_pdf", ui::MessageId::MergePDFs},  {"compress", ui::MessageId::Compress},   {"organize_pdf", ui::MessageId::OrganizePDF},  {"metadata", ui::MessageId::Metadata},
        {"crop_video", ui::MessageId::CropVideo}, {"redact_video", ui::MessageId::RedactVideo}, {"trim_video", ui::MessageId::TrimVideo},   {"split", ui::MessageId::SplitVideo},
        {"normalize", ui::MessageId::NormalizeVolume},  {"trim_audio", ui::MessageId::TrimAudio},
        {"fade", ui::MessageId::FadeInAndOut},       {"bitrate", ui::MessageId::ChangeBitrate},    {"channels", ui::MessageId::ConvertAudioChannels},     {"bleep", ui::MessageId::BleepAudio},
        {"visualizer", ui::MessageId::AudioVisualizer}, {"frames", ui::MessageId::VideoFrames},     {"join", ui::MessageId::JoinVideos},         {"mute", ui::MessageId::RemoveSoundWindow},
        {"resize_video", ui::MessageId::ResizeVideo}, {"speed", ui::MessageId::ChangeVideoSpeed},    {"subtitles", ui::MessageId::BurnInSubtitles}};
    int names = 0;
    for (const auto& row : engine::OPERATIONS) {
        const engine::EditorSpec* spec = row.kind.editor();
        // Rows of the catalogue without an editor are passed over and not counted.
        if (spec == nullptr) continue;
        ++names;
        EXPECT_TRUE(is_editor_name(spec->editor)) << spec->editor;
        // The file does not exist, and making the editor is still expected to succeed. For
        // subtitles, the .png counts as the video and the subtitle path is empty.
        const auto made = make_editor(spec->editor, {fs::path("/nonexistent/a.png")}, converters);
        const auto found = titles.find(spec->editor);
        // Fatal checks, because the title comparison below dereferences both the map entry and the
        // made editor.
        ASSERT_NE(found, titles.end()) << spec->editor;
        ASSERT_TRUE(made) << spec->editor;
        ASSERT_NE(made->get(), nullptr) << spec->editor;
        EXPECT_EQ((*made)->title_id(), found->second) << spec->editor;
    }
    EXPECT_EQ(names, 29);
    // A name listed twice above would collapse into one map entry and show up here as a smaller
    // size.
    EXPECT_EQ(titles.size(), 29u);
}

TEST(Factory, InputRouting) {
    using Paths = std::vector<fs::path>;
    // The second picture is dropped, as a First editor gets one path.
    EXPECT_EQ(route_editor_inputs("resize", {"a.png", "b.png"}), Paths{"a.png"});
    // No input still yields one path, an empty one, not an empty list.
    EXPECT_EQ(route_editor_inputs("crop", {}), Paths{""});
    EXPECT_EQ(route_editor_inputs("collage", {"a.png", "b.png", "c.png"}), (Paths{"a.png", "b.png", "c.png"}));
    // The order given is kept, not sorted, even where sorting would swap the two.
    EXPECT_EQ(route_editor_inputs("merge_pdf", {"b.pdf", "a.pdf"}), (Paths{"b.pdf", "a.pdf"}));
    // The video comes first in the input but second in the result, the upper-case extension is
    // recognised, and the second subtitle file is dropped.
    EXPECT_EQ(route_editor_inputs("subtitles", {"film.mp4", "subs.SRT", "other.ass"}),
              (Paths{"subs.SRT", "film.mp4"}));
    // The missing subtitle file keeps its place as an empty path, so the video stays second.
    EXPECT_EQ(route_editor_inputs("subtitles", {"film.mp4"}), (Paths{"", "film.mp4"}));
    // These five are all the All rows of the factory's table.
    for (const std::string_view all : {"join", "collage", "merge_pdf", "compress", "metadata"})
        EXPECT_EQ(editor_inputs(all), EditorInputs::All) << all;
    EXPECT_EQ(editor_inputs("trim_video"), EditorInputs::First);
}

}  // namespace
}  // namespace quintavel::editors
