// The photo editor: the slider tables and their value texts, the working copy and the two
// textures, re-rendering after changes, comparing, black and white, reset, and the saved copy.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "gui_fixture.hpp"
#include "editor_job.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/photo.hpp"
#include "quintavel/editors/textures.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Hands the editor a picture that counts as loaded, preview included, so that the first draw can
// already make the working copy.
PictureLoadMessage picture_with_preview(std::uint32_t width, std::uint32_t height) {
    return testing::loaded_picture(width, height, width, height, 128);
}

// Finds a row by the member it edits, so the tests don't depend on its group or position. A
// missing row throws and fails the test, as there is no row to return a reference to.
const AdjustSlider& slider_of(float ops::ImageAdjust::*field) {
    for (const SliderGroup& group : PHOTO_SLIDER_GROUPS)
        for (const AdjustSlider& row : group.rows)
            if (row.value == field) return row;
    throw std::runtime_error("no slider");
}

TEST(PhotoSliders, EveryValueHasOneRowAndItsText) {
    using Field = float ops::ImageAdjust::*;
    // This list is kept by hand: a value added to ImageAdjust needs an entry here and a new row
    // count below.
    const Field fields[] = {
        &ops::ImageAdjust::exposure,    &ops::ImageAdjust::brightness, &ops::ImageAdjust::contrast,
        &ops::ImageAdjust::highlights,  &ops::ImageAdjust::shadows,    &ops::ImageAdjust::whites,
        &ops::ImageAdjust::blacks,      &ops::ImageAdjust::gamma,      &ops::ImageAdjust::temperature,
        &ops::ImageAdjust::tint,        &ops::ImageAdjust::saturation, &ops::ImageAdjust::vibrance,
        &ops::ImageAdjust::hue,         &ops::ImageAdjust::clarity,    &ops::ImageAdjust::sharpness,
        &ops::ImageAdjust::noise_reduction, &ops::ImageAdjust::grain,  &ops::ImageAdjust::dehaze,
    };
    std::size_t rows = 0;
    for (const SliderGroup& group : PHOTO_SLIDER_GROUPS) rows += group.rows.size();
    EXPECT_EQ(rows, 18u);
    // Together with the total of 18, one row for each of these 18 fields proves that no slider is
    // doubled and none edits something else.
    for (const Field field : fields) {
        std::size_t found = 0;
        for (const SliderGroup& group : PHOTO_SLIDER_GROUPS)
            for (const AdjustSlider& row : group.rows) found += row.value == field ? 1 : 0;
        EXPECT_EQ(found, 1u) << "each of the eighteen values has one slider";
    }

    struct Case {
        float ops::ImageAdjust::*field;
        float value;
        const char* text;
    };
    // Zero carries a plus sign too, and the unit comes from the row: exposure has two decimals and
    // EV, hue a degree sign, the others a bare whole number.
    const Case cases[] = {
        {&ops::ImageAdjust::exposure, 0.0F, "+0.00 EV"},
        {&ops::ImageAdjust::exposure, 0.35F, "+0.35 EV"},
        {&ops::ImageAdjust::exposure, -3.0F, "-3.00 EV"},
        {&ops::ImageAdjust::hue, -180.0F, "-180°"},
        {&ops::ImageAdjust::hue, 90.0F, "+90°"},
        {&ops::ImageAdjust::contrast, -20.0F, "-20"},
        {&ops::ImageAdjust::grain, 0.0F, "+0"},
    };
    for (const Case& c : cases) {
        const AdjustSlider& row = slider_of(c.field);
        EXPECT_EQ(adjustment_value_text(c.value, row.max, row.unit), c.text);
    }
    EXPECT_EQ(slider_of(&ops::ImageAdjust::sharpness).min, 0.0F);
    EXPECT_EQ(slider_of(&ops::ImageAdjust::hue).min, -180.0F);
    // The position in the array is checked because it is the order on screen.
    EXPECT_EQ(DETAIL_SLIDERS[1].value, &ops::ImageAdjust::dehaze) << "Dehaze is shown second";
}

TEST(PhotoSliders, ValuesReachThePictureLibraryFieldByField) {
    ops::ImageAdjust values;
    // Counting from 1 gives each field its own value, 1 to 18, and leaves none at the default 0. A
    // forgotten field or two swapped ones therefore show up as a difference.
    float next = 1.0F;
    for (const SliderGroup& group : PHOTO_SLIDER_GROUPS)
        for (const AdjustSlider& row : group.rows) values.*(row.value) = next++;
    const imaging::Adjustments a = adjustments_of(values);
    const float got[] = {a.exposure,    a.brightness, a.contrast, a.highlights,      a.shadows, a.whites,
                         a.blacks,      a.gamma,      a.temperature, a.tint,         a.saturation, a.vibrance,
                         a.hue,         a.clarity,    a.sharpness, a.noise_reduction, a.grain,  a.dehaze};
    const float want[] = {values.exposure,    values.brightness, values.contrast,    values.highlights,
                          values.shadows,     values.whites,     values.blacks,      values.gamma,
                          values.temperature, values.tint,       values.saturation,  values.vibrance,
                          values.hue,         values.clarity,    values.sharpness,   values.noise_reduction,
                          values.grain,       values.dehaze};
    // Both arrays list the fields in the same order, so the index in the message names the field:
    // 3 is highlights. Exact comparison is right here, as small whole numbers are exact in a float
    // and are only copied.
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
}

class PhotoEditorGui : public testing::GuiTest {
protected:
    // One call is exactly one frame. The tests count these calls, because the editor's work is
    // spread over successive frames.
    void draw(PhotoEditor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 860));
    }
    // Whether the last frame drew the texture.
    static bool drawn(ImTextureID texture) {
        // ImGui has no draw data before the first frame is rendered, hence the null check in the
        // loop. A command can also refer to a texture that ImGui manages itself, such as the font
        // atlas; only those given by a plain id are compared.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i)
            for (const ImDrawCmd& command : data->CmdLists[i]->CmdBuffer)
                if (command.TexRef._TexData == nullptr && command.TexRef._TexID == texture) return true;
        return false;
    }
    desktop::Settings settings_{};
    EditorServices services;
};

TEST_F(PhotoEditorGui, WorkingCopyFitsNineHundred) {
    struct Case {
        std::uint32_t width, height, working_width, working_height;
    };
    // The longer side becomes 900 in each case, and small pictures are enlarged: 300 x 200 is
    // scaled by 3, 4000 x 1000 by 0.225, which gives 900 x 225.
    const Case cases[] = {{300, 200, 900, 600}, {4000, 1000, 900, 225}, {1000, 4000, 225, 900}};
    for (const Case& c : cases) {
        // Declared before the editor and so destroyed after it, which keeps the store alive for as
        // long as the editor may hold textures.
        FakeTextureStore store;
        services.textures = &store;
        const tools::Converters converters;
        PhotoEditor editor("/tmp/a.png", converters, picture_with_preview(c.width, c.height), JobMode::Inline);
        draw(editor);
        ASSERT_TRUE(editor.working_copy());
        EXPECT_EQ(editor.working_copy()->width, c.working_width);
        EXPECT_EQ(editor.working_copy()->height, c.working_height);
        ASSERT_TRUE(editor.original_texture());
        // Checked first because at() throws for an unknown id, which would end the test without a
        // useful message.
        ASSERT_TRUE(store.made.contains(editor.original_texture()->id()));
        EXPECT_EQ(store.made.at(editor.original_texture()->id()).name, "photo-original");
        EXPECT_EQ(store.made.at(editor.original_texture()->id()).width, c.working_width);
    }
}

// With the window's frame padding the reset buttons are wider than 40 points; their cells grow
// with them, so that no button is cut off at the body's right edge (nor by its cell).
TEST_F(PhotoEditorGui, ResetButtonsAreNeverCutOff) {
    FakeTextureStore store;
    services.textures = &store;
    ImGui::GetStyle().FramePadding = ImVec2(14.0F, 6.0F);
    const tools::Converters converters;
    PhotoEditor editor("/tmp/a.png", converters, picture_with_preview(300, 200), JobMode::Inline);
    draw(editor);
    // Only this second frame is examined, since ImGui settles some widths from what it measured in
    // the frame before.
    draw(editor);
    // Buttons are recognised by their resting colour alone, so the pointer must not hover over one
    // of them: it would then be drawn in another colour and be missed.
    const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
    std::size_t drawn = 0;
    std::size_t cut = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            for (unsigned int k = 0; k < command.ElemCount; ++k) {
                // The index buffer holds positions relative to the command's vertex offset, so
                // both offsets are needed to reach the right corner.
                const ImDrawVert& vertex = list->VtxBuffer[static_cast<int>(
                    command.VtxOffset + list->IdxBuffer[static_cast<int>(command.IdxOffset + k)])];
                if (vertex.col != button) continue;
                ++drawn;
                // ClipRect.z is the right edge of what the command may draw. Half a point is
                // allowed for rounding.
                if (vertex.pos.x > command.ClipRect.z + 0.5F) ++cut;
            }
        }
    }
    // Guards the next check, which would also pass if no button had been found.
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(cut, 0u) << "button corners outside their clip rectangle";
}

// The first render comes with all values 0; a later change renders again into the same texture.
TEST_F(PhotoEditorGui, ChangesRenderIntoThePhotoTexture) {
    FakeTextureStore store;
    services.textures = &store;
    const tools::Converters converters;
    PhotoEditor editor("/tmp/a.png", converters, picture_with_preview(300, 200), JobMode::Inline);
    EXPECT_TRUE(editor.needs_render());
    draw(editor);
    EXPECT_FALSE(editor.needs_render()) << "the first render started with the working copy";
    EXPECT_TRUE(drawn(editor.original_texture()->id())) << "before the first render arrives";
    // The first draw makes the working copy and starts the render; this one takes in the result
    // and creates the second texture.
    draw(editor);
    ASSERT_TRUE(editor.adjusted_texture());
    const ImTextureID adjusted = (*editor.adjusted_texture())->id();
    EXPECT_EQ(store.made.at(adjusted).name, "photo");
    EXPECT_EQ(store.made.at(adjusted).width, 900u);
    draw(editor);
    EXPECT_TRUE(drawn(adjusted));
    // A draw without changed values must not render again, or the editor would do so in every
    // frame.
    EXPECT_EQ(store.made.at(adjusted).replacements, 0u) << "nothing changed: no new render";

    ops::ImageAdjust values;
    values.exposure = 1.0F;
    editor.set_values(values);
    // Again two draws: one notices the new values and starts the render, the next puts the pixels
    // into the texture. The id stays the same, so whoever holds it needs no update.
    draw(editor);
    draw(editor);
    EXPECT_EQ(store.made.at(adjusted).replacements, 1u) << "the new render replaced the pixels in place";
    EXPECT_EQ((*editor.adjusted_texture())->id(), adjusted);

    // Held, the compare button shows the working copy as it is; let go, the render again.
    const ImVec2 compare(30, 8 + 0.45F * (860 - 16) + 4 + 15);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = compare;
    // The pointer rests on the button for one frame before the press, as ImGui needs to see it
    // hovered first.
    draw(editor);
    io.MouseDown[0] = true;
    draw(editor);
    draw(editor);
    EXPECT_TRUE(editor.comparing());
    // The pressed state is known only once the button has been drawn, so one more frame is given
    // for the picture to follow it. After the release two draws do the same.
    draw(editor);
    EXPECT_TRUE(drawn(editor.original_texture()->id()));
    EXPECT_FALSE(drawn(adjusted));
    io.MouseDown[0] = false;
    draw(editor);
    draw(editor);
    EXPECT_FALSE(editor.comparing());
    EXPECT_TRUE(drawn(adjusted));
}

TEST(PhotoEditor, BlackAndWhiteAndReset) {
    const tools::Converters converters;
    PhotoEditor editor("/tmp/a.png", converters, picture_with_preview(30, 20), JobMode::Inline);
    ops::ImageAdjust values;
    values.exposure = 0.5F;
    values.vibrance = 40.0F;
    editor.set_values(values);
    editor.black_and_white();
    // The second call shows that this is no toggle: pressing again leaves saturation at -100 and
    // vibrance at 0.
    editor.black_and_white();
    EXPECT_EQ(editor.values().saturation, -100.0F);
    EXPECT_EQ(editor.values().vibrance, 0.0F);
    EXPECT_EQ(editor.values().exposure, 0.5F) << "the other values stay";
    EXPECT_TRUE(editor.needs_render());
    editor.reset();
    EXPECT_EQ(editor.values(), ops::ImageAdjust{});
    EXPECT_TRUE(editor.needs_render());
}

TEST(PhotoEditor, ApplyNeedsThePicture) {
    const tools::Converters converters;
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    // Stands for a file that could not be read. The editor stays unready and refuses the job with
    // an empty error text.
    PhotoEditor unreadable("/tmp/a.png", converters, std::unexpected(std::string("not an image")));
    EXPECT_FALSE(unreadable.is_ready());
    const auto refused = unreadable.build_job(context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "");

    PhotoEditor editor("/tmp/a.png", converters, picture_with_preview(30, 20), JobMode::Inline);
    EXPECT_TRUE(editor.is_ready());
    ops::ImageAdjust values;
    values.hue = -180.0F;
    values.dehaze = 12.0F;
    editor.set_values(values);
    auto job = editor.build_job(context);
    ASSERT_TRUE(job);
    // The cast gives a look at the prepared edit without running it, so the input path need not
    // exist. The job keeps ownership of the object.
    auto* prepared = dynamic_cast<PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->edit, ops::Edit(values));
    EXPECT_EQ(prepared->inputs, std::vector<fs::path>{"/tmp/a.png"});
}

// With every value 0 the saved copy has the input's pixels.
TEST(PhotoEditor, ZeroValuesSaveTheSamePixels) {
    quintavel::testing::TempDir dir;
    const fs::path input = dir / "a.png";
    codec::Picture source = codec::make_picture(codec::PixelLayout::Rgb8, 64, 48);
    // The product wraps at 256, and as 7 is odd each run of 256 samples holds every byte value
    // once. A change to dark, middle or bright tones would all be noticed.
    for (std::size_t i = 0; i < source.samples.size(); ++i) source.samples[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(codec::save_picture(source, input, codec::PictureFormat::Png, 90));
    const tools::Converters converters;
    PhotoEditor editor(input, converters);
    for (int i = 0; i < 500 && !editor.poll_picture(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(editor.is_ready());
    const auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made) << made.error();
    // The result must be a new file; if the input had been overwritten, the comparison below would
    // compare a file with itself.
    ASSERT_NE(fs::path(*made), input);
    const auto before = codec::decode_picture(input);
    const auto after = codec::decode_picture(*made);
    ASSERT_TRUE(before && after);
    // Both are brought to RGBA first, so a different channel layout in the saved file doesn't
    // count as a difference. PNG is lossless, so any that remains comes from the edit.
    EXPECT_EQ(codec::to_rgba8(after->picture), codec::to_rgba8(before->picture));
}

}  // namespace
}  // namespace quintavel::editors
