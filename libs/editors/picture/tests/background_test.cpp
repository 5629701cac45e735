// The background editor: the pixel texts of its sliders, the preview's style on the working copy,
// the edit's values in each mode, reset, the chosen backdrop, and its drawing.
#include <gtest/gtest.h>

#include <fstream>

#include "headless_gui.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/background.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/pictures.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Builds the message of a finished load, which carries the original size next to the smaller size
// of the working copy. fit_size bounds that copy by PREVIEW_SIDE, so 4000 x 3000 comes out as 720
// x 540 with its shape kept.
PictureLoadMessage picture_of(std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = fit_size(width, height, PREVIEW_SIDE);
    return testing::loaded_picture(width, height, w, h);
}

TEST(BackgroundEditor, PixelTexts) {
    struct Case {
        float fraction;
        std::uint32_t side;
        const char* text;
    };
    // The text is the fraction times the side, rounded to a whole pixel: 0.03 x 720 = 21.6 must
    // read 22, so cutting off the decimals would fail here.
    for (const Case& c : {Case{0.08F, 4000, "320 px"}, Case{0.08F, 1000, "80 px"}, Case{0.4F, 4000, "1600 px"},
                          Case{0.03F, 720, "22 px"}, Case{0.0F, 4000, "0 px"}})
        EXPECT_EQ(fraction_pixel_text(c.fraction, c.side), c.text) << c.fraction << " of " << c.side;

    const tools::Converters converters;
    // The constructor takes the load result directly, so a failed load can be passed in without
    // touching the disk.
    BackgroundEditor waiting("a.png", converters, std::unexpected(std::string("not an image")));
    EXPECT_EQ(waiting.longer_side(), 1000u) << "the texts count from 1000 until the picture is there";
    EXPECT_FALSE(waiting.is_ready());
}

// A 4000 x 3000 picture: Padding reads 320 px; the preview works on 720 x 540 with 58 px.
TEST(BackgroundEditor, PreviewStyleOnTheWorkingCopy) {
    const tools::Converters converters;
    BackgroundEditor editor("a.png", converters, picture_of(4000, 3000));
    ASSERT_TRUE(editor.is_ready());
    EXPECT_EQ(editor.longer_side(), 4000u);
    EXPECT_EQ(fraction_pixel_text(editor.padding, editor.longer_side()), "320 px");
    ASSERT_TRUE(editor.working_copy());
    EXPECT_EQ(editor.working_copy()->width, 720u);
    EXPECT_EQ(editor.working_copy()->height, 540u);

    // The fractions are applied to the side passed in, not to the original's 4000, so the preview
    // keeps the proportions of the full-size result. The two results cover rounding both ways:
    // 0.08 x 720 goes up and 0.02 x 720 goes down.
    const imaging::FrameStyle style = editor.preview_style(720);
    EXPECT_EQ(style.padding, 58u);  // 57.6
    EXPECT_EQ(style.corners, 14u);  // 14.4
    EXPECT_EQ(style.shadow, 14u);
    EXPECT_FALSE(style.ratio);
    // The expected value is wrapped in the type of kind itself, so the comparison checks which
    // alternative is held as well as its contents. Preset numbers count from 1 here.
    EXPECT_EQ(style.background.kind,
              decltype(style.background.kind)(imaging::FrameBackground::Gradient{ops::preset_gradient_stops(1)}));

    editor.mode = BackdropMode::Picture;
    EXPECT_EQ(editor.preview_style(720).background.kind,
              decltype(style.background.kind)(imaging::FrameBackground::Solid{255, 255, 255}))
        << "picture mode without a picture shows white";
    // Four pixels of four bytes each make the 16 bytes. Only the pixels are set, not
    // backdrop_path: the preview draws from pixels, while the edit is given a path.
    editor.backdrop = std::make_shared<const codec::RgbaPicture>(
        codec::RgbaPicture{2, 2, std::vector<std::uint8_t>(16, 9)});
    // The ratio is kept as a width and height pair. The preview gets the quotient, 9 / 16 =
    // 0.5625, whereas the edit gets the text "9:16".
    editor.ratio = std::pair{9u, 16u};
    const imaging::FrameStyle picture_style = editor.preview_style(720);
    EXPECT_EQ(picture_style.blur, 22u);  // 0.03 x 720 = 21.6
    ASSERT_TRUE(picture_style.ratio);
    EXPECT_FLOAT_EQ(*picture_style.ratio, 9.0F / 16.0F);
}

TEST(BackgroundEditor, FrameFieldsByMode) {
    const tools::Converters converters;
    BackgroundEditor editor("/in/a.png", converters, picture_of(400, 300));

    // The edit takes percentages where the editor holds fractions, so a padding of 0.08 becomes 8.
    // The fields of the backdrop kinds not in use must stay empty.
    ops::ImageFrame start = editor.frame_params();
    EXPECT_EQ(start.gradient, std::optional<std::uint32_t>(1));
    EXPECT_FALSE(start.color);
    EXPECT_FALSE(start.image);
    EXPECT_FALSE(start.ratio);
    EXPECT_FLOAT_EQ(start.blur, 3.0F);
    EXPECT_FLOAT_EQ(start.padding, 8.0F);
    EXPECT_FLOAT_EQ(start.corners, 2.0F);
    EXPECT_FLOAT_EQ(start.shadow, 2.0F);

    // The editor's index counts from 0 and the edit's number from 1, so 8 becomes 9.
    editor.gradient = 8;
    EXPECT_EQ(editor.frame_params().gradient, std::optional<std::uint32_t>(9));

    editor.mode = BackdropMode::Color;
    // The alpha is deliberately not opaque, so it would show up as extra digits if it reached the
    // text.
    editor.color = ui::Color{0x3e, 0x63, 0xd6, 0x40};
    ops::ImageFrame colour = editor.frame_params();
    EXPECT_EQ(colour.color, std::optional<std::string>("#3E63D6")) << "the alpha is not written";
    EXPECT_FALSE(colour.gradient);
    EXPECT_FALSE(colour.image);

    editor.mode = BackdropMode::Picture;
    // This fallback is spelled in lower case, unlike the picked colour above, and the string
    // comparison is sensitive to that.
    ops::ImageFrame blank = editor.frame_params();
    EXPECT_EQ(blank.color, std::optional<std::string>("#ffffff")) << "no picture chosen";
    EXPECT_FALSE(blank.gradient);
    // Setting the path alone is enough for the edit to switch from the white fallback to the
    // image; no decoded pixels are needed.
    editor.backdrop_path = fs::path("/in/back.jpg");
    editor.ratio = std::pair{9u, 16u};
    editor.padding = 0.4F;
    ops::ImageFrame picture = editor.frame_params();
    EXPECT_EQ(picture.image, std::optional<fs::path>("/in/back.jpg"));
    EXPECT_FALSE(picture.color);
    EXPECT_FALSE(picture.gradient);
    EXPECT_EQ(picture.ratio, std::optional<std::string>("9:16"));
    EXPECT_FLOAT_EQ(picture.padding, 40.0F);

    // Reset goes back to the first gradient, not the old picture.
    editor.reset();
    const desktop::Settings settings{};
    const ui::Palette palette{};
    EditorServices services;
    auto job = editor.build_job(EditorContext{palette, settings, UiLanguage::English, services});
    ASSERT_TRUE(job.has_value());
    // The cast gives null for any other kind of job, so it is checked before use. The pointer
    // looks into job, which has to stay alive while edit and params are read.
    const auto* edit = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->inputs, std::vector<fs::path>{"/in/a.png"});
    const auto* params = std::get_if<ops::ImageFrame>(&edit->edit);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->gradient, std::optional<std::uint32_t>(1));
    EXPECT_FALSE(params->image);
    EXPECT_FALSE(params->ratio);
    EXPECT_FLOAT_EQ(params->padding, 8.0F);

    // Without a loaded picture build_job returns an error instead of a job.
    BackgroundEditor unreadable("/in/a.png", converters, std::unexpected(std::string("not an image")));
    auto refused = unreadable.build_job(EditorContext{palette, settings, UiLanguage::English, services});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "");
}

TEST(BackgroundEditor, ChosenBackdrop) {
    quintavel::testing::TempDir dir;
    const fs::path wide = dir / "wide.png";
    // The picture is wider than the 2400 pixels a backdrop is held at, so choosing it has to scale
    // it down.
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 3000, 1000), wide,
                                    codec::PictureFormat::Png, 90));
    const fs::path broken = dir / "broken.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // editor tries to decode the file.
    std::ofstream(broken) << "not a picture";

    const tools::Converters converters;
    // Inline mode matters here: the checks follow choose_backdrop directly, with no waiting for a
    // background job.
    BackgroundEditor editor("a.png", converters, picture_of(400, 300), JobMode::Inline);
    std::optional<fs::path> answer;
    // The chooser stands in for the file dialog. It captures answer by reference, so assigning
    // answer decides what the next choose_backdrop receives.
    editor.set_backdrop_chooser([&answer] { return answer; });

    // Cancelled, then a file that does not decode: nothing changes.
    for (const std::optional<fs::path>& choice : {std::optional<fs::path>(), std::optional<fs::path>(broken)}) {
        answer = choice;
        editor.choose_backdrop();
        EXPECT_EQ(editor.mode, BackdropMode::Gradient);
        EXPECT_FALSE(editor.backdrop);
        EXPECT_FALSE(editor.backdrop_path);
    }

    answer = wide;
    editor.choose_backdrop();
    EXPECT_EQ(editor.mode, BackdropMode::Picture);
    ASSERT_TRUE(editor.backdrop);
    // The scale is 2400 / 3000 = 0.8, which takes the height from 1000 to 800.
    EXPECT_EQ(editor.backdrop->width, 2400u);
    EXPECT_EQ(editor.backdrop->height, 800u);
    EXPECT_EQ(editor.backdrop_path, std::optional<fs::path>(wide));
    // The edit is handed the chosen file itself, not the reduced copy used for the preview.
    EXPECT_EQ(editor.frame_params().image, std::optional<fs::path>(wide));

    editor.reset();
    EXPECT_FALSE(editor.backdrop) << "reset drops the picture";
    EXPECT_EQ(editor.frame_params().gradient, std::optional<std::uint32_t>(1));
}

TEST(BackgroundEditor, DialogOffersPictures) {
    // The whole filter is one argument even though it contains spaces; splitting it would break
    // the label and patterns apart. Each extension is listed in both cases so that a
    // case-sensitive match finds either spelling.
    const std::vector<std::string> args = picture_dialog_args();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0],
              "--file-filter=Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.webp *.WEBP *.bmp *.BMP *.gif *.GIF "
              "*.tif *.TIF *.tiff *.TIFF");
}

// The frame renders the framed working copy into the "background" texture; a change renders again.
TEST(BackgroundEditor, RendersThePreview) {
    // Created before anything is drawn, because the ImGui calls below need a current context.
    quintavel::testing::HeadlessGui gui(620, 760);
    const tools::Converters converters;
    BackgroundEditor editor("a.png", converters, picture_of(4000, 3000), JobMode::Inline);
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ui::Palette palette{};
    const desktop::Settings settings{};
    // One complete frame. ImGui requires Begin and End to pair up between NewFrame and Render, so
    // the editor's ui can only be called inside this sequence.
    const auto draw = [&] {
        ImGui::NewFrame();
        ImGui::Begin("body");
        editor.ui(EditorContext{palette, settings, UiLanguage::English, services});
        ImGui::End();
        ImGui::Render();
    };
    draw();
    draw();
    // Both the outer value and the texture inside it are tested, since the next lines dereference
    // the two in turn.
    ASSERT_TRUE(editor.preview_texture() && *editor.preview_texture());
    // Padding is added on both sides of the working copy: 720 + 116 = 836 wide and 540 + 116 = 656
    // high.
    EXPECT_EQ((*editor.preview_texture())->width(), 720u + 2 * 58);
    EXPECT_EQ((*editor.preview_texture())->height(), 540u + 2 * 58);
    EXPECT_FALSE(editor.needs_render());

    // The field is written directly, so mark_changed has to tell the editor that its preview is
    // out of date. A square frame then keeps the width of 836 and raises the height from 656 to
    // match it.
    editor.ratio = std::pair{1u, 1u};
    editor.mark_changed();
    draw();
    draw();
    EXPECT_EQ((*editor.preview_texture())->width(), 836u);
    EXPECT_EQ((*editor.preview_texture())->height(), 836u);
}

}  // namespace
}  // namespace quintavel::editors
