// The resize editor: preview sizes, the scale chips, width and height, readiness, reset, the
// demonstration input, its drawing, and its edit.
#include <gtest/gtest.h>

#include "headless_gui.hpp"
#include "editor_job.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/resize.hpp"
#include "quintavel/editors/textures.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Checks the size arithmetic of the resize editor and then the editor around it. The target width
// is the value to follow: it starts at the picture's own, the demonstration input halves it, and
// reset brings it back. For a loaded picture, readiness depends on that width differing from the
// original. Some editors are handed a finished load result, others start from a path and are
// polled until the loader's thread has answered. One test carries the width on through a drawn
// frame and a job to the written copy.
PictureLoadMessage picture_of(std::uint32_t width, std::uint32_t height) {
    return testing::loaded_picture(width, height, 2, 2);
}

TEST(ResizePreview, LongerSideIs1600) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // The first size shrinks by 1600 / 4000 = 0.4. The second shows that small pictures are
    // enlarged too, here by 8. In the third the height would be 10 x 0.016 = 0.16, which is kept
    // at 1 so the preview never has an empty side.
    EXPECT_EQ(fit_size(4000, 3000, PREVIEW_SIDE), Size(1600, 1200));
    EXPECT_EQ(fit_size(200, 100, PREVIEW_SIDE), Size(1600, 800));
    EXPECT_EQ(fit_size(100000, 10, PREVIEW_SIDE), Size(1600, 1));
}

TEST(ResizeEditor, WidthsAndReadiness) {
    const tools::Converters converters;
    ResizeEditor editor("a.png", converters, picture_of(1001, 500));
    EXPECT_EQ(editor.target_width(), 1001u);
    EXPECT_FALSE(editor.is_ready()) << "the picture's own width";
    editor.fill_demo_input();
    EXPECT_EQ(editor.target_width(), 501u);
    EXPECT_EQ(scaled_width(1001, 50), 501u) << "500.5 rounds half away from zero; the 50% chip is selected";
    EXPECT_TRUE(editor.is_ready());
    editor.reset();
    EXPECT_EQ(editor.target_width(), 1001u);
    EXPECT_FALSE(editor.is_ready());

    // The other side follows the picture's proportions: 3000 x 1000 / 2000 = 1500, and back again
    // 2000 x 1500 / 3000 = 1000.
    EXPECT_EQ(width_for_height(3000, 2000, 1000), 1500u);
    EXPECT_EQ(height_for_width(3000, 2000, 1500), 1000u);
    // Both limits of the scaled width: 200% of 10000 would be 20000 and is held at 16384, while
    // 25% of 1 would be 0.25 and is raised to 1.
    EXPECT_EQ(scaled_width(10000, 200), 16384u);
    EXPECT_EQ(scaled_width(1, 25), 1u);

    ResizeEditor unreadable("a.png", converters, std::unexpected(std::string("not an image")));
    unreadable.fill_demo_input();
    // With no picture the demonstration input still leaves a width of 1, and reset leaves 0. A
    // width above zero is therefore no sign of readiness; the picture must have loaded as well.
    EXPECT_EQ(unreadable.target_width(), 1u);
    EXPECT_FALSE(unreadable.is_ready());
    unreadable.reset();
    EXPECT_EQ(unreadable.target_width(), 0u);
}

// The loader decodes a real file on its thread; the editor's frame uploads the preview once.
TEST(ResizeEditor, LoadsAndDraws) {
    quintavel::testing::TempDir dir;
    const fs::path input = dir / "a.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 400, 100), input,
                                    codec::PictureFormat::Png, 90));
    const tools::Converters converters;
    ResizeEditor editor(input, converters);
    // Waits for the loader's thread for about five seconds at most, so a stuck load fails the
    // assertion below instead of blocking the test.
    for (int i = 0; i < 500 && !editor.poll_picture(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(editor.picture() && *editor.picture());
    // The preview is four times the size of the file, 400 x 100 becoming 1600 x 400, but the
    // target width must come from the file's 400 and not from the preview.
    EXPECT_EQ((*editor.picture())->preview.width, 1600u);
    EXPECT_EQ((*editor.picture())->preview.height, 400u);
    EXPECT_EQ(editor.target_width(), 400u);

    quintavel::testing::HeadlessGui gui(620, 760);
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ui::Palette palette{};
    const desktop::Settings settings{};
    // The second frame is the point of the loop: with nothing changed it must reuse the texture,
    // so the upload count stays at 1.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("body");
        editor.ui(EditorContext{palette, settings, UiLanguage::English, services});
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_EQ(store.uploads, 1u);
    ASSERT_TRUE(store.entries.contains("resize"));
    EXPECT_EQ(store.entries.at("resize").width, 1600u);

    // The job writes the half-width copy beside the input.
    editor.fill_demo_input();
    const auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(fs::path(*made), dir / "a (resized).png");
    // The size is read back from the written file, so this covers the whole path from target width
    // to disk: half of 400 is 200.
    const auto size = codec::read_picture_size(*made);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 200u);
}

TEST(ResizeEditor, MissingFile) {
    const tools::Converters converters;
    ResizeEditor editor("/nonexistent/a.png", converters);
    for (int i = 0; i < 500 && !editor.poll_picture(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A failed load still counts as an answer. The outer value says that the loader has finished,
    // and the inner one holds an error instead of a picture.
    ASSERT_TRUE(editor.picture());
    EXPECT_FALSE(*editor.picture());
    EXPECT_FALSE(editor.is_ready());
    ResizeEditor without_input("", converters, picture_of(10, 10));
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const auto job = without_input.build_job(EditorContext{palette, settings, UiLanguage::English, services});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), "");
}

}  // namespace
}  // namespace quintavel::editors
