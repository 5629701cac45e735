// The stored editor pictures: which tools have one, and that each is a baseline JPEG of 480 x 300
// pixels with three colour components that the picture codec reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "headless_gui.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::ui {
namespace {

const std::set<std::string_view> WITHOUT_PICTURE = {"mute",      "fade",       "resize",      "bitrate",
                                                    "subtitles", "redact_pdf", "resize_video"};

// The start-of-frame segment of the JPEG: its marker and the number of components.
std::pair<std::uint8_t, int> frame_header(std::span<const std::uint8_t> jpeg) {
    std::size_t at = 2;
    while (at + 9 < jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xC3) return {marker, jpeg[at + 9]};
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    return {0, 0};
}

TEST(EditorPictures, EveryEditorButSevenHasALightAndADarkBaselineJpeg) {
    int with_picture = 0;
    for (const auto& operation : engine::OPERATIONS) {
        const auto* editor = operation.kind.editor();
        if (editor == nullptr) continue;
        for (bool dark : {false, true}) {
            const auto jpeg = editor_picture_jpeg(editor->editor, dark);
            if (WITHOUT_PICTURE.contains(editor->editor)) {
                EXPECT_FALSE(jpeg.has_value()) << editor->editor;
                continue;
            }
            ASSERT_TRUE(jpeg.has_value()) << editor->editor;
            EXPECT_GE(jpeg->size(), 7U * 1024) << editor->editor;
            EXPECT_LE(jpeg->size(), 40U * 1024) << editor->editor;
            EXPECT_EQ(frame_header(*jpeg), (std::pair<std::uint8_t, int>{0xC0, 3})) << editor->editor;
            const auto decoded = codec::decode_picture_bytes(*jpeg, "jpg");
            ASSERT_TRUE(decoded.has_value()) << editor->editor;
            EXPECT_EQ(decoded->picture.width, 480U);
            EXPECT_EQ(decoded->picture.height, 300U);
            if (dark) ++with_picture;
        }
        // The two variants differ.
        if (!WITHOUT_PICTURE.contains(editor->editor)) {
            const auto light = editor_picture_jpeg(editor->editor, false);
            const auto dark = editor_picture_jpeg(editor->editor, true);
            EXPECT_FALSE(std::equal(light->begin(), light->end(), dark->begin(), dark->end()));
        }
    }
    EXPECT_EQ(with_picture, 22);
    EXPECT_FALSE(editor_picture_jpeg("edit.crop", false).has_value());  // tool names, not row ids
}

TEST(EditorPictures, NoTextureWithoutAPictureOrARenderer) {
    testing::HeadlessGui gui(400, 300);
    EXPECT_FALSE(editor_icon("mute", false).has_value());
    EXPECT_FALSE(editor_icon("crop", true).has_value());  // the test context has no renderer
}

}  // namespace
}  // namespace quintavel::ui
