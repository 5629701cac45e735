// The video crop editor without FFmpeg: the probe is answered by hand (from an FFmpeg listing
// where the rotation matters) and still frames are never answered. Display pixels for turned
// videos, the ratio chips and social formats with quarter turns, typed sizes, reset, and the
// rectangle waiting for the probe.
#include "quintavel/editors/crop_video.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/social_tiles.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/tools/media.hpp"

namespace quintavel::editors {
namespace {

// FFmpeg's listing of a 1920 x 1080 H.264 video, optionally with a display-matrix rotation.
std::string listing(std::string_view side_data = {}) {
    std::string text =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/clip.mp4':\n  Duration: 00:00:10.00, start: 0.000000, "
        "bitrate: 215 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
        "1920x1080 [SAR 1:1 DAR 16:9], 8000 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n";
    // Goes right after the stream line, where FFmpeg prints the side data belonging to that
    // stream.
    text += side_data;
    // FFmpeg ends with this line when it is given an input and no output, which is how a listing
    // is made.
    text += "At least one output file must be specified\n";
    return text;
}

// A quarter turn, so the stored 1920 x 1080 frame is displayed as 1080 x 1920.
constexpr std::string_view TURNED_90 = "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n";

// Tests build an editor with make, then call draw once to get the first crop rectangle, and only
// then make their choices. The tests about waiting leave out one of these steps on purpose.
class CropVideoTest : public testing::GuiTest {
protected:
    CropVideoTest() {
        // The same size as the frame in draw, so the layout has the whole window.
        ImGui::GetIO().DisplaySize = ImVec2(620, 760);  // the editor's window
    }

    // An editor whose probe read the listing (the grab of the first frame never answers).
    static void probe(CropVideoEditor& editor, const std::string& text) {
        auto info = tools::parse_media_listing(text);
        // A fatal assertion needs a function returning void, which is why this is apart from make.
        // It leaves this helper only, not the test that called it.
        ASSERT_TRUE(info) << info.error().message;
        // Replaces whatever probe the constructor started, then puts the answer straight into the
        // new slot, so no FFmpeg process is needed.
        editor.preview().probe_job = ProbeSlot{};
        editor.preview().probe_job.outcome = ProbeMessage(*info);
    }
    // The editor comes back before its first draw, so it knows the frame size but has no rectangle
    // yet.
    CropVideoEditor make(const std::string& text = listing()) {
        CropVideoEditor editor("/videos/clip.mp4", tools::Converters{}, never_answered(), JobMode::Inline);
        probe(editor, text);
        return editor;
    }
    // Each grab gets an empty slot with no outcome, so these tests depend on the probe alone.
    static FrameGrabStart never_answered() {
        return [](double) { return FrameSlot{}; };
    }
    void draw(CropVideoEditor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 760));
    }

    FakeTextureStore store_;
    // Points at store_, which is declared before it and so outlives it.
    EditorServices services{.textures = &store_};
    const desktop::Settings settings_{};
};

TEST_F(CropVideoTest, ATurnedVideoIsCroppedInDisplayPixels) {
    CropVideoEditor editor = make(listing(TURNED_90));
    // The sides are swapped by the turn, and are known from the probe alone before anything is
    // drawn.
    EXPECT_EQ(editor.shown_size(), (std::pair<float, float>{1080.0F, 1920.0F}));
    EXPECT_FALSE(editor.crop_rect()) << "the rectangle waits for the first frame";
    EXPECT_FALSE(editor.is_ready());

    draw(editor);
    ASSERT_TRUE(editor.crop_rect());
    EXPECT_EQ(*editor.crop_rect(), (AreaRect{0.0F, 0.0F, 1080.0F, 1920.0F}));
    EXPECT_TRUE(editor.is_ready());

    // 16:9 on the upright frame: the full width, centred vertically, whole pixels in the edit.
    editor.choose_ratio(video_ratio_chip(2));
    // 1080 wide at 16:9 is 607.5 high, and (1920 - 607.5) / 2 leaves 656.25 above it.
    EXPECT_EQ(*editor.crop_rect(), (AreaRect{0.0F, 656.25F, 1080.0F, 1263.75F}));
    // The editor keeps the fractions and the edit gets whole, even numbers: 656.25 becomes 656 and
    // 607.5 becomes 608.
    EXPECT_EQ(editor.crop_params()->area, (ops::Area{0, 656, 1080, 608}));
    // The first draw made the rectangle; a second one must not fit it to the frame again.
    draw(editor);
    EXPECT_EQ(editor.crop_rect()->y0, 656.25F) << "drawing keeps the rectangle";
}

TEST_F(CropVideoTest, FormatsFitTheTurnedResultAndGiveEvenSizes) {
    struct Case {
        const char* what;
        std::size_t format;
        int turns_right;
        std::optional<float> ratio;
        AreaRect rect;  // on the 1920 x 1080 frame
        std::uint32_t turn;
        ops::Size size;
    };
    // On a frame 1080 high, 1080:1350 is 864 wide, which leaves 528 on each side. After a quarter
    // turn the area has to be 1350 wide to come out as portrait, leaving 285. The cover is as wide
    // as the frame and 1920 * 315 / 851 = 710.7 high, so about 184.65 stays above and below. Its
    // 851 x 315 goes down to the even size 850 x 314.
    const Case cases[] = {
        {"portrait post", 1, 0, 1080.0F / 1350.0F, {528.0F, 0.0F, 1392.0F, 1080.0F}, 0, {1080, 1350}},
        {"portrait post turned right: the lock inverts", 1, 1, 1350.0F / 1080.0F, {285.0F, 0.0F, 1635.0F, 1080.0F},
         90, {1080, 1350}},
        {"turned twice: the lock is the format's again", 1, 2, 1080.0F / 1350.0F, {528.0F, 0.0F, 1392.0F, 1080.0F},
         180, {1080, 1350}},
        {"an odd-sized cover", 7, 0, 851.0F / 315.0F, {0.0F, 184.65F, 1920.0F, 895.35F}, 0, {850, 314}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CropVideoEditor editor = make();
        draw(editor);
        editor.choose_social_format(c.format);
        // Turned after the format is chosen, so it is the turn that has to invert the lock.
        for (int i = 0; i < c.turns_right; ++i) editor.turn_right();
        ASSERT_TRUE(editor.current_ratio());
        EXPECT_FLOAT_EQ(*editor.current_ratio(), *c.ratio);
        const AreaRect& rect = *editor.crop_rect();
        // The tolerance covers the cover's edges, which the table gives to two decimals.
        EXPECT_NEAR(rect.x0, c.rect.x0, 0.01);
        EXPECT_NEAR(rect.y0, c.rect.y0, 0.01);
        EXPECT_NEAR(rect.x1, c.rect.x1, 0.01);
        EXPECT_NEAR(rect.y1, c.rect.y1, 0.01);
        const auto params = editor.crop_params();
        ASSERT_TRUE(params);
        EXPECT_EQ(params->turn, c.turn);
        EXPECT_EQ(params->size, c.size);
    }

    // Turning left from 0 comes round to 270 and inverts the lock too.
    CropVideoEditor left = make();
    draw(left);
    left.choose_social_format(1);
    // One step left is three to the right. That is an odd number of quarter turns, so the lock is
    // inverted as in the second case above.
    left.turn_left();
    EXPECT_EQ(left.crop_params()->turn, 270u);
    EXPECT_FLOAT_EQ(*left.current_ratio(), 1350.0F / 1080.0F);
}

TEST_F(CropVideoTest, RatioChipsAreNotTurnedAndClearTheFormat) {
    CropVideoEditor editor = make();
    draw(editor);
    // A format is set first, so that the chip has something to clear.
    editor.choose_social_format(4);
    ASSERT_TRUE(editor.social_format());
    editor.choose_ratio(video_ratio_chip(2));
    EXPECT_FALSE(editor.social_format()) << "a chip clears the format";
    EXPECT_FALSE(editor.crop_params()->size) << "no output size without a format";
    // Kept for comparison: a turn with a format would change the lock and the rectangle, a turn
    // with a chip must change neither.
    const AreaRect before = *editor.crop_rect();
    editor.turn_right();
    EXPECT_FLOAT_EQ(*editor.current_ratio(), 16.0F / 9.0F) << "a chip's ratio is the result's before turning";
    EXPECT_EQ(*editor.crop_rect(), before) << "a turn without a format keeps the rectangle";
    EXPECT_EQ(editor.crop_params()->turn, 90u);

    // Chip 0 is the free choice: it takes the lock away and gives the whole frame back.
    editor.choose_ratio(video_ratio_chip(0));
    EXPECT_FALSE(editor.current_ratio());
    EXPECT_EQ(*editor.crop_rect(), (AreaRect{0.0F, 0.0F, 1920.0F, 1080.0F}));
}

TEST_F(CropVideoTest, TypedSizesStayInsideTheFrameFromAnEvenCorner) {
    struct Case {
        const char* what;
        std::size_t chip;
        AreaRect start;
        std::uint32_t w;
        std::uint32_t h;
        // With a locked ratio this side leads and the other is worked out from it; the other typed
        // number is then ignored.
        SizeField changed;
        AreaRect expected;
    };
    // In the first case 4000 is cut to 1920, which only fits from x = 0, while y goes from 101 to
    // the even 100. In the third, 960 at 16:9 gives 540, not the 1080 passed in. In the last, a
    // height of 2160 would need a width of 3840, so both sides shrink to 1920 x 1080.
    const Case cases[] = {
        {"free: wider than the frame is cut and moved left", 0, {1001.0F, 101.0F, 1401.0F, 501.0F}, 4000, 400,
         SizeField::Width, {0.0F, 100.0F, 1920.0F, 500.0F}},
        {"free: the corner goes down to even pixels", 0, {101.0F, 51.0F, 301.0F, 251.0F}, 300, 200, SizeField::Width,
         {100.0F, 50.0F, 400.0F, 250.0F}},
        {"16:9: the width leads", 2, {0.0F, 0.0F, 1920.0F, 1080.0F}, 960, 1080, SizeField::Width,
         {0.0F, 0.0F, 960.0F, 540.0F}},
        {"16:9: the height leads and shrinks to fit", 2, {0.0F, 0.0F, 1920.0F, 1080.0F}, 1920, 2160,
         SizeField::Height, {0.0F, 0.0F, 1920.0F, 1080.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CropVideoEditor editor = make();
        draw(editor);
        editor.choose_ratio(video_ratio_chip(c.chip));
        // Set after the chip, because choosing a ratio makes a rectangle of its own.
        editor.set_crop_rect(c.start);
        editor.set_crop_size(c.w, c.h, c.changed);
        EXPECT_EQ(*editor.crop_rect(), c.expected);
    }
    // Odd numbers go down, not up, and nothing goes below 2.
    EXPECT_EQ(even_at_least_two(607), 606u);
    EXPECT_EQ(even_at_least_two(1), 2u);
}

TEST_F(CropVideoTest, ResetAfterAFormatGivesTheWholeFrameUnturned) {
    CropVideoEditor editor = make();
    draw(editor);
    // The demonstration opens the first network and picks format 1, the portrait post used in the
    // cases above.
    editor.fill_demo_input();
    EXPECT_EQ(editor.open_network(), std::optional<std::size_t>(0));
    EXPECT_EQ(editor.social_format(), std::optional<std::size_t>(1));
    EXPECT_EQ(editor.crop_params()->size, (ops::Size{1080, 1350}));
    // The turn and the other format are there so that a second demonstration, if it did anything,
    // would show.
    editor.turn_right();
    editor.choose_social_format(3);
    editor.fill_demo_input();
    EXPECT_EQ(editor.social_format(), std::optional<std::size_t>(3)) << "a second demo changes nothing";

    // The draw before this has given the frame size, so reset can put the full rectangle back at
    // once, without another draw.
    editor.reset();
    EXPECT_FALSE(editor.social_format());
    EXPECT_FALSE(editor.open_network());
    EXPECT_EQ(editor.ratio_choice(), AspectChoice::free());
    EXPECT_EQ(editor.turn(), 0);
    EXPECT_EQ(*editor.crop_rect(), (AreaRect{0.0F, 0.0F, 1920.0F, 1080.0F}));
    const auto params = editor.crop_params();
    EXPECT_EQ(params->area, (ops::Area{0, 0, 1920, 1080}));
    EXPECT_EQ(params->turn, 0u);
    EXPECT_FALSE(params->size);
}

TEST_F(CropVideoTest, ChoicesBeforeTheProbeWaitForTheFrameSize) {
    CropVideoEditor editor("/videos/clip.mp4", tools::Converters{}, never_answered(), JobMode::Inline);
    // A fresh slot without an outcome stands for a probe that is still running.
    editor.preview().probe_job = ProbeSlot{};  // still probing
    // None of these calls may make a rectangle while the size is unknown. The last choice, the 1:1
    // chip, has to be remembered for later.
    editor.fill_demo_input();
    editor.reset();
    editor.choose_ratio(video_ratio_chip(1));
    EXPECT_FALSE(editor.crop_rect()) << "no rectangle on the 16 x 9 stand-in size";
    EXPECT_FALSE(editor.is_ready());
    const auto job = editor.build_job(EditorContext{palette_, settings_, UiLanguage::English, services});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), "");
    draw(editor);
    EXPECT_FALSE(editor.crop_rect()) << "the loading panel only";

    // The answer arrives now, and the next draw applies the remembered chip to the real size.
    probe(editor, listing());
    draw(editor);
    ASSERT_TRUE(editor.crop_rect());
    // A square as high as the frame is 1080 wide, and (1920 - 1080) / 2 puts its left edge at 420.
    EXPECT_EQ(*editor.crop_rect(), (AreaRect{420.0F, 0.0F, 1500.0F, 1080.0F})) << "the 1:1 chip chosen meanwhile";
}

// The probe succeeds here but finds sound alone, so an answered probe by itself must not make the
// editor ready.
TEST_F(CropVideoTest, AFileWithoutVideoIsNotReady) {
    CropVideoEditor editor("/videos/song.mp4", tools::Converters{}, never_answered(), JobMode::Inline);
    editor.preview().probe_job = ProbeSlot{};
    editor.preview().probe_job.outcome = ProbeMessage(testing::sound_info(3.0));
    draw(editor);
    EXPECT_FALSE(editor.is_ready());
}

}  // namespace
}  // namespace quintavel::editors
