// The visualizer editor: its preview bar picture per shape, the style's play row and cover, Reset
// and the edit Apply sends.
#include "quintavel/editors/visualizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "editor_job.hpp"
#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

using testing::answered_audio_preview;
using testing::sound_info;

constexpr const char* INPUT = "/tmp/in.mp3";

// Peaks all at half scale, in the first channel.
tools::WavePeaks half_scale_peaks() {
    tools::WavePeaks peaks;
    // Only the first channel is filled, as the picture test below passes just that one on. The
    // second stays empty.
    peaks.channels[0].assign(200, tools::PeakPair(-0.5F, 0.5F));
    return peaks;
}

// The runs of coloured pixels along the middle row: one per bar.
std::size_t bars_across(const codec::RgbaPicture& picture) {
    // A run is counted where a lit pixel follows an unlit one. Bars therefore need a black gap
    // between them: two that touched would count as one.
    std::size_t runs = 0;
    bool in_bar = false;
    const std::size_t row = picture.height / 2;
    for (std::size_t x = 0; x < picture.width; ++x) {
        // Pixels take 4 bytes and rows follow each other without padding. Alpha is left out of the
        // test for lit, since a black pixel may still be opaque.
        const std::uint8_t* pixel = &picture.pixels[(row * picture.width + x) * 4];
        const bool lit = pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
        if (lit && !in_bar) ++runs;
        in_bar = lit;
    }
    return runs;
}

TEST(VisualizerPicture, BarsAndSizePerShape) {
    struct Case {
        ops::Shape shape;
        std::uint32_t bars;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The number of bars does not follow from the width alone: portrait and square both have 67,
    // at widths of 405 and 720.
    const std::vector<Case> cases = {
        {ops::Shape::Landscape, 120, 720, 405},
        {ops::Shape::Portrait, 67, 405, 720},
        {ops::Shape::Square, 67, 720, 720},
    };
    const AudioPreview preview = answered_audio_preview(INPUT, sound_info(2.0), half_scale_peaks());
    // The outcome is an optional around an expected, so it is unwrapped twice. The reference
    // points into the preview, which has to live as long as the loop.
    const auto& peaks = (*preview.waveform.outcome)->channels[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        EXPECT_EQ(visualizer_bar_count(c.shape), c.bars);
        const codec::RgbaPicture picture = visualizer_picture(peaks, c.shape, VISUALIZER_COLOUR);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(bars_across(picture), c.bars);
        // The bars are in the colour, the rest black.
        const std::uint8_t* middle = &picture.pixels[(picture.height / 2 * picture.width + picture.width / 2) * 4];
        const bool black = middle[0] == 0 && middle[1] == 0 && middle[2] == 0;
        const bool orange = middle[0] == 0xF9 && middle[1] == 0x73 && middle[2] == 0x16;
        EXPECT_TRUE(black || orange);
    }
}

TEST(VisualizerEditor, AFreshEditorSendsOrangeAnimatedLandscape) {
    VisualizerEditor editor(answered_audio_preview(INPUT, sound_info(2.0), half_scale_peaks()), tools::Converters{});
    EXPECT_TRUE(editor.is_ready());
    const ops::AudioVisualize params = editor.visualize_params();
    EXPECT_EQ(params.color, "#F97316");
    EXPECT_FALSE(params.still);
    EXPECT_EQ(params.shape, ops::Shape::Landscape);

    const auto prepared = testing::prepared_edit(editor);
    ASSERT_TRUE(prepared);
    // The edit that is sent has to hold the very parameters visualize_params() gives, so the two
    // can't drift apart.
    EXPECT_EQ(prepared->edit, ops::Edit(params));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/in.mp3"});
}

TEST(VisualizerEditor, NotReadyUntilTheWaveformHasLoaded) {
    // The probe has answered in both cases, so only the waveform holds the editor back: first with
    // no answer yet, then with an error.
    AudioPreview loading = answered_audio_preview(INPUT, sound_info(2.0), std::nullopt);
    EXPECT_FALSE(VisualizerEditor(std::move(loading), tools::Converters{}).is_ready());
    AudioPreview failed = answered_audio_preview(INPUT, sound_info(2.0), std::unexpected(std::string("broke")));
    EXPECT_FALSE(VisualizerEditor(std::move(failed), tools::Converters{}).is_ready());
}

class VisualizerGuiTest : public testing::GuiTest {
protected:
    void draw() {
        // The context is put together anew for each frame from the members below.
        frame([&] { editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 720));
    }
    // at() throws when nothing was uploaded under the name, so a missing picture fails the test at
    // once.
    const FakeTextureStore::Entry& picture() const { return store_.entries.at(std::string(VISUALIZER_TEXTURE)); }

    // The store comes before the services, which keep its address, and before the editor. Members
    // are destroyed in reverse order, so the store outlives both.
    FakeTextureStore store_;
    EditorServices services{.textures = &store_};
    desktop::Settings settings_{};
    VisualizerEditor editor_{answered_audio_preview(INPUT, sound_info(2.0), half_scale_peaks()), tools::Converters{}};
};

TEST_F(VisualizerGuiTest, ThePictureIsMadeOncePerShapeAndColour) {
    draw();
    // The second frame has to reuse the picture of the first, so the count of uploads stays at
    // one.
    draw();
    EXPECT_EQ(store_.uploads, 1U);
    EXPECT_EQ(picture().width, 720U);
    EXPECT_EQ(picture().height, 405U);

    editor_.shape = ops::Shape::Portrait;
    // Writing the shape directly does not rely on the editor noticing it: the test drops the
    // picture itself. The store is emptied too, so that what is found afterwards can only be new.
    editor_.picture.reset();
    store_.entries.clear();
    draw();
    EXPECT_EQ(picture().width, 405U);
    EXPECT_EQ(picture().height, 720U);

    editor_.reset();
    EXPECT_FALSE(editor_.has_picture());
    // This time the store still holds the portrait picture under the same name, so the new size
    // shows that it was replaced.
    draw();
    EXPECT_EQ(picture().width, 720U);
    EXPECT_EQ(picture().height, 405U);
}

TEST_F(VisualizerGuiTest, StillImageHidesThePlayRowAndTheCover) {
    // The cover needs a position past the start; at 0 none is shown, as the Reset test checks.
    editor_.preview.position = 1.0;
    draw();
    EXPECT_TRUE(editor_.showed_play_row());
    EXPECT_TRUE(editor_.showed_overlay());
    // The count is kept so that a needless new upload after the change of style would show.
    const std::size_t uploads = store_.uploads;

    editor_.animated = false;
    draw();
    EXPECT_FALSE(editor_.showed_play_row());
    EXPECT_FALSE(editor_.showed_overlay());
    EXPECT_TRUE(editor_.visualize_params().still);
    // The style leaves the picture as it is.
    EXPECT_EQ(store_.uploads, uploads);
    EXPECT_TRUE(editor_.has_picture());
}

TEST_F(VisualizerGuiTest, ResetRestoresLandscapeOrangeAnimatedAndTheStart) {
    editor_.animated = false;
    editor_.shape = ops::Shape::Square;
    editor_.color = SWATCH_COLOURS[6];
    editor_.preview.position = 1.5;
    editor_.preview.segment = 1;
    // Drawing once gives the editor a picture, so that its absence after Reset means something.
    draw();
    editor_.reset();
    EXPECT_TRUE(editor_.animated);
    EXPECT_EQ(editor_.shape, ops::Shape::Landscape);
    EXPECT_EQ(editor_.visualize_params().color, "#F97316");
    EXPECT_EQ(editor_.preview.position, 0.0);
    EXPECT_EQ(editor_.preview.segment, 0U);
    EXPECT_FALSE(editor_.has_picture());
    draw();
    // The play row is back with the animated style, but the position is 0 again and so there is no
    // cover.
    EXPECT_FALSE(editor_.showed_overlay());
    EXPECT_TRUE(editor_.showed_play_row());
}

}  // namespace
}  // namespace quintavel::editors
