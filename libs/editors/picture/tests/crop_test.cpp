// The crop editor: ratios and the crop rectangle they give, the size fields, whole-pixel areas,
// turns and flips, the social formats, the demonstration input, the rectangle's drag, and a real
// crop written beside its input.
#include "editor_job.hpp"
#include "quintavel/editors/crop.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "gui_fixture.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/social_tiles.hpp"
#include "quintavel/editors/textures.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The result goes straight into the editor's constructor in place of a file load, so the editor is
// ready at once and the tests need no waiting. The last two arguments stay at 2 whatever the
// picture's size, as the crop is reckoned from the full size.
PictureLoadMessage picture_of(std::uint32_t width, std::uint32_t height) {
    return testing::loaded_picture(width, height, 2, 2);
}

// The tolerance is needed because edges such as 500/3 have no exact float value. EXPECT rather
// than ASSERT lets one failing case report all four edges.
void expect_rect(const AreaRect& got, const AreaRect& want, const std::string& what) {
    EXPECT_NEAR(got.x0, want.x0, 0.01F) << what;
    EXPECT_NEAR(got.y0, want.y0, 0.01F) << what;
    EXPECT_NEAR(got.x1, want.x1, 0.01F) << what;
    EXPECT_NEAR(got.y1, want.y1, 0.01F) << what;
}

TEST(CropRatios, ChoicesOnA4000By3000Picture) {
    const tools::Converters converters;
    CropEditor editor("a.png", converters, picture_of(4000, 3000));
    expect_rect(editor.crop_rect(), {0, 0, 4000, 3000}, "the whole picture once it has arrived");
    struct Case {
        AspectChoice choice;
        AreaRect rect;
        const char* what;
    };
    // Each result is the largest rectangle of the ratio, centred. For 16:9 the full width of 4000
    // gives a height of 4000 * 9 / 16 = 2250, and the 750 left over is split into 375 above and
    // below. For 9:16 the height leads: 3000 * 9 / 16 = 1687.5 wide, so the left edge is (4000 -
    // 1687.5) / 2 = 1156.25.
    for (const Case& c : {
             Case{AspectChoice::ratio(16, 9), {0, 375, 4000, 2625}, "16:9"},
             Case{AspectChoice::ratio(9, 16), {1156.25F, 0, 2843.75F, 3000}, "9:16"},
             Case{AspectChoice::ratio(1, 1), {500, 0, 3500, 3000}, "1:1"},
             Case{AspectChoice::picture(), {0, 0, 4000, 3000}, "the picture's own"},
             Case{AspectChoice::custom(), {0, 500.0F / 3, 4000, 3000 - 500.0F / 3}, "custom 3:2"},
             Case{AspectChoice::free(), {0, 0, 4000, 3000}, "free"},
         }) {
        // A tiny rectangle near the corner goes in first, so that no case can pass on the result
        // of the one before. It also shows that a choice starts over from the whole picture: the
        // results are centred on the picture, not on (15, 15), and even the free choice drops the
        // old rectangle.
        editor.set_crop_rect({10, 10, 20, 20});
        editor.choose_aspect(c.choice);
        expect_rect(editor.crop_rect(), c.rect, c.what);
    }
    editor.choose_aspect(AspectChoice::custom());
    // While the custom choice is active, new terms refit the rectangle at once. Here the full
    // height of 3000 gives a width of 1500 and a left edge of 1250.
    editor.set_custom_ratio(1, 2);
    expect_rect(editor.crop_rect(), {1250, 0, 2750, 3000}, "custom 1:2");
    // 0 is raised to 1 and 500 is cut to 100, which makes 1 / 100. Without the lower bound a zero
    // term would give a ratio of 0 or a division by zero.
    editor.set_custom_ratio(0, 500);
    ASSERT_TRUE(editor.ratio());
    EXPECT_FLOAT_EQ(*editor.ratio(), 0.01F) << "terms are kept to 1..100";
}

TEST(CropRatios, LockedRatios) {
    // An empty result means that width and height may change independently. The two sizes after
    // the choice are the picture's, the last two are the custom terms, which count for the custom
    // choice alone.
    EXPECT_FALSE(locked_ratio(AspectChoice::free(), 400, 300, 3, 2));
    EXPECT_FLOAT_EQ(*locked_ratio(AspectChoice::picture(), 400, 300, 3, 2), 4.0F / 3);
    EXPECT_FALSE(locked_ratio(AspectChoice::picture(), 0, 0, 3, 2)) << "no picture yet";
    EXPECT_FLOAT_EQ(*locked_ratio(AspectChoice::custom(), 400, 300, 0, 0), 1.0F) << "terms of at least 1";
    // A social choice is looked up by its index: format 4 has a pixel size and so a ratio, while
    // format 13 locks nothing.
    EXPECT_FLOAT_EQ(*locked_ratio(AspectChoice::social(4), 400, 300, 3, 2), 1280.0F / 720);
    EXPECT_FALSE(locked_ratio(AspectChoice::social(13), 400, 300, 3, 2));
}

// The fitted rectangle keeps the current centre where it can and stays inside.
TEST(CropRatios, FitKeepsTheCentreInside) {
    // The centre is (3500, 500) and the largest square is 3000 wide. Centred there it would span
    // 2000..5000 across and -1000..2000 down, so it is shifted by 1000 left and 1000 down rather
    // than made smaller.
    expect_rect(fit_ratio_rect({3000, 0, 4000, 1000}, 4000, 3000, 1.0F), {1000, 0, 4000, 3000}, "pushed left");
    // The centre is (2000, 300) and the size 4000 x 2250, which would put the top at 300 - 1125 =
    // -825. The top is therefore held at 0.
    expect_rect(fit_ratio_rect({0, 0, 4000, 600}, 4000, 3000, 16.0F / 9), {0, 0, 4000, 2250}, "pushed down");
}

TEST(CropSize, TypedSizes) {
    struct Case {
        std::uint32_t width, height;  // the picture
        AspectChoice choice;
        AreaRect start;
        std::uint32_t typed_w, typed_h;
        // Under a locked ratio this field decides which of the two typed numbers is used; the
        // other is worked out from it.
        SizeField changed;
        AreaRect rect;
        const char* what;
    };
    // The top left corner stays where it is unless the new size would cross the border. In the
    // second case 500 + 2800 = 3300 passes 3000, so the top moves up to 200. In the third, 350
    // wide asks for 350 high, more than the 300 there is, so both sides become 300. In the last,
    // the height of 900 gives 900 * 16 / 9 = 1600 and the typed width of 4000 is ignored.
    for (const Case& c : {
             Case{4000, 3000, AspectChoice::free(), {1000, 500, 2000, 1500}, 5000, 1000, SizeField::Width,
                  {0, 500, 4000, 1500}, "a free width of 5000 is cut to 4000 at left 0"},
             Case{4000, 3000, AspectChoice::free(), {1000, 500, 2000, 1500}, 1000, 2800, SizeField::Height,
                  {1000, 200, 2000, 3000}, "a taller free height keeps the left and moves up to fit"},
             Case{400, 300, AspectChoice::ratio(1, 1), {}, 350, 300, SizeField::Width, {50, 0, 350, 300},
                  "1:1 width 350 shrinks to 300 x 300"},
             Case{4000, 3000, AspectChoice::ratio(16, 9), {}, 4000, 900, SizeField::Height,
                  {0, 375, 1600, 1275}, "16:9: the height leads"},
         }) {
        const tools::Converters converters;
        CropEditor editor("a.png", converters, picture_of(c.width, c.height));
        editor.choose_aspect(c.choice);
        // This has to follow choose_aspect, which would replace the rectangle. A case with a
        // default start keeps the one that the ratio made.
        if (c.start != AreaRect{}) editor.set_crop_rect(c.start);
        editor.set_crop_size(c.typed_w, c.typed_h, c.changed);
        expect_rect(editor.crop_rect(), c.rect, c.what);
    }
}

TEST(CropArea, WholePixelsInsideThePicture) {
    // Converting an infinity to an integer is undefined in C++, so a rectangle with such edges
    // must be settled before any rounding to pixels.
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Case {
        AreaRect rect;
        float width, height;
        ops::Area area;
        const char* what;
    };
    // The size is rounded from the difference of the edges, not from the rounded edges: 40.6 -
    // 20.4 = 20.2 gives 20, where 41 - 20 would give 21. In the last case 399.8 would round to
    // 400, outside the picture, so the corner is held at 399 and the width of 0.2 is raised to 1.
    for (const Case& c : {
             Case{{INF, INF, -INF, -INF}, 400, 300, {0, 0, 1, 1}, "the empty start rectangle"},
             Case{{10, 10, 10, 20}, 400, 300, {0, 0, 1, 1}, "no width"},
             Case{{0, 0, 400, 300}, 0.5F, 300, {0, 0, 1, 1}, "no picture"},
             Case{{0, 375, 4000, 2625}, 4000, 3000, {0, 375, 4000, 2250}, "16:9"},
             Case{{1156.25F, 0, 2843.75F, 3000}, 4000, 3000, {1156, 0, 1688, 3000}, "1687.5 rounds up"},
             Case{{10.5F, 20.4F, 30.5F, 40.6F}, 400, 300, {11, 20, 20, 20}, "half away from zero"},
             Case{{-5, -5, 500, 400}, 400, 300, {0, 0, 400, 300}, "kept inside"},
             Case{{399.8F, 299.9F, 400, 300}, 400, 300, {399, 299, 1, 1}, "at least one pixel at the edge"},
         }) {
        EXPECT_EQ(rect_to_area(c.rect, c.width, c.height), c.area) << c.what;
    }
}

TEST(CropTurns, QuarterTurnsAndFlips) {
    const tools::Converters converters;
    CropEditor editor("a.png", converters, picture_of(400, 300));
    // The editor counts quarter turns clockwise from 0 to 3, while the crop parameters carry
    // degrees. An odd count swaps the shown width and height, and the area is given in the turned
    // picture's pixels.
    editor.turn_right();
    EXPECT_EQ(editor.turn(), 1);
    EXPECT_EQ(editor.shown_width(), 300.0F);
    EXPECT_EQ(editor.shown_height(), 400.0F);
    expect_rect(editor.crop_rect(), {0, 0, 300, 400}, "reset to the turned picture");
    EXPECT_EQ(editor.crop_params().turn, 90u);
    EXPECT_EQ(editor.crop_params().area, (ops::Area{0, 0, 300, 400}));
    // Three more turns make four, which wraps to 0 instead of giving 360 degrees.
    for (int i = 0; i < 3; ++i) editor.turn_right();
    EXPECT_EQ(editor.turn(), 0);
    EXPECT_EQ(editor.crop_params().turn, 0u);
    EXPECT_EQ(editor.shown_width(), 400.0F);
    // A left turn from 0 wraps to 3, so the parameters hold 270 and not a negative angle.
    editor.turn_left();
    EXPECT_EQ(editor.crop_params().turn, 270u);
    EXPECT_EQ(editor.shown_width(), 300.0F);

    // The picture is still turned, 300 wide and 400 high, so the largest square has a side of 300
    // and starts at (400 - 300) / 2 = 50 from the top.
    editor.choose_aspect(AspectChoice::ratio(1, 1));
    editor.toggle_flip_h();
    expect_rect(editor.crop_rect(), {0, 50, 300, 350}, "a flip resets the rectangle to the ratio");
    editor.toggle_flip_v();
    EXPECT_TRUE(editor.crop_params().flip_h);
    EXPECT_TRUE(editor.crop_params().flip_v);
    // Reset takes back the turn, both flips and the ratio together, so the area is again the
    // unturned 400 x 300.
    editor.reset();
    EXPECT_EQ(editor.crop_params(), (ops::ImageCrop{ops::Area{0, 0, 400, 300}, 0, false, false, std::nullopt}));
    EXPECT_EQ(editor.aspect(), AspectChoice::free());
}

// The preview is turned like the edit turns the picture: clockwise first, then the mirrors.
TEST(CropTurns, PreviewPixelsFollowTheTurn) {
    // Two pixels side by side: A (1) on the left, B (2) on the right.
    const codec::RgbaPicture picture{2, 1, {1, 1, 1, 255, 2, 2, 2, 255}};
    struct Case {
        int turn;
        bool flip_h, flip_v;
        std::uint32_t width, height;
        std::uint8_t first;  // the top-left pixel's red
    };
    // One clockwise turn brings the left end to the top, so A comes first; three turns bring B
    // there. The last case settles the order of the steps: turned first, A over B is mirrored to B
    // over A. Mirroring the single row top to bottom before the turn would change nothing and
    // leave A first.
    for (const Case c : {Case{0, false, false, 2, 1, 1}, Case{1, false, false, 1, 2, 1}, Case{2, false, false, 2, 1, 2},
                         Case{3, false, false, 1, 2, 2}, Case{0, true, false, 2, 1, 2}, Case{1, false, true, 1, 2, 2}}) {
        const codec::RgbaPicture turned = turned_picture(picture, c.turn, c.flip_h, c.flip_v);
        EXPECT_EQ(turned.width, c.width) << c.turn;
        EXPECT_EQ(turned.height, c.height) << c.turn;
        // Two pixels of four bytes each; checked with ASSERT because the next line reads the first
        // byte.
        ASSERT_EQ(turned.pixels.size(), 8u);
        EXPECT_EQ(turned.pixels[0], c.first) << "turn " << c.turn << " flips " << c.flip_h << c.flip_v;
    }
}

TEST(CropSocial, FormatsLockTheRatioAndTheSize) {
    const tools::Converters converters;
    CropEditor editor("a.png", converters, picture_of(4000, 3000));
    // The format sets two separate things: the ratio of the rectangle and the size of the output.
    // 1080 / 1350 is 0.8, so the full height of 3000 gives a width of 2400 and a left edge of 800,
    // while the result is still to be 1080 x 1350.
    editor.choose_social_format(1);
    EXPECT_EQ(editor.network(), std::optional<std::size_t>(0));
    expect_rect(editor.crop_rect(), {800, 0, 3200, 3000}, "the largest 1080:1350 rectangle, centred");
    EXPECT_EQ(editor.crop_params().size, (ops::Size{1080, 1350}));
    editor.choose_social_format(4);
    expect_rect(editor.crop_rect(), {0, 375, 4000, 2625}, "YouTube's thumbnail is 16:9");
    EXPECT_EQ(editor.crop_params().size, (ops::Size{1280, 720}));
    editor.choose_aspect(AspectChoice::ratio(4, 3));
    EXPECT_FALSE(editor.network()) << "a chip clears the network";
    EXPECT_FALSE(editor.crop_params().size);
}

TEST(CropEditor, ReadinessAndDemoInput) {
    const tools::Converters converters;
    CropEditor editor("a.png", converters, picture_of(400, 300));
    EXPECT_TRUE(editor.is_ready());
    // With no network chosen the demonstration picks format 1; further down, format 12 is already
    // chosen and must survive the same call.
    editor.fill_demo_input();
    EXPECT_EQ(editor.network(), std::optional<std::size_t>(0));
    EXPECT_EQ(editor.aspect(), AspectChoice::social(1));
    EXPECT_EQ(editor.crop_params().size, (ops::Size{1080, 1350}));
    editor.choose_social_format(12);
    editor.fill_demo_input();
    EXPECT_EQ(editor.aspect(), AspectChoice::social(12)) << "a chosen network is kept";

    // A failed load is passed in as the error value, which leaves the editor without a picture. It
    // then refuses to build a job, with an empty error text, and its area falls back to the
    // smallest one, 1 x 1.
    CropEditor failed("a.png", converters, std::unexpected(std::string("not an image")));
    EXPECT_FALSE(failed.is_ready());
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const auto job = failed.build_job(EditorContext{palette, settings, UiLanguage::English, services});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), "");
    EXPECT_EQ(failed.crop_params().area, (ops::Area{0, 0, 1, 1}));
}

class CropRect : public testing::GuiTest {
protected:
    // Presses at `from`, drags to `to` over a few frames and releases.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        // A frame with the button up comes first, because ImGui has to see the pointer over an
        // item before the press can count as a click on it. The release at the end gets a frame
        // too, so that the next drag starts with nothing held.
        io.MousePos = from;
        io.MouseDown[0] = false;
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        for (int step = 1; step <= 4; ++step) {
            const float t = static_cast<float>(step) / 4.0F;
            io.MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
            frame(body);
        }
        io.MouseDown[0] = false;
        frame(body);
    }
};

TEST_F(CropRect, DragsMoveAndResize) {
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ImTextureID texture = store.put("crop", codec::RgbaPicture{1, 1, {0, 0, 0, 255}});
    AreaRect rect{100, 100, 300, 200};
    bool lock = false;
    PictureView view;
    // A 400 x 300 picture in a panel 340 points high: one point per pixel. (The GUI floors pointer
    // positions, so whole-point offsets are whole pixels.)
    auto body = [&] {
        // The view is made anew in each frame before the rectangle is edited, since it says where
        // the picture lies on the screen. The lambda holds rect and lock by reference, so later
        // changes to them reach the next frame.
        view = picture_view(texture, 400, 300, 340, palette_.card);
        edit_crop_rect(services, view, rect, lock, palette_.accent, 400, 300, 2.0F);
    };
    // One frame must run before any drag, as the helper below reads the view to turn picture
    // pixels into screen points.
    frame(body);
    ASSERT_FLOAT_EQ(view.scale, 1.0F);
    auto screen = [&](float x, float y) { return ImVec2(view.min.x + x * view.scale, view.min.y + y * view.scale); };

    // The press is in the middle of the rectangle, so it moves as a whole: 100 points to the right
    // take the right edge from 300 to 400, with the size still 200 x 100.
    drag(screen(200, 150), screen(300, 150), body);
    expect_rect(rect, {200, 100, 400, 200}, "a move stops at the picture's border");

    drag(screen(10, 280), screen(60, 290), body);
    expect_rect(rect, {200, 100, 400, 200}, "a press far from the rectangle starts no drag");

    lock = true;
    // The opposite corner (400, 100) stays fixed. Pulling 100 to the left widens 200 to 300, and
    // the ratio of 2 makes the height 150, so the bottom is at 250 although the pointer never
    // moved down.
    drag(screen(200, 200), screen(100, 200), body);
    expect_rect(rect, {100, 100, 400, 250}, "the bottom-left corner with the 2:1 lock: the width leads");
}

// The picture panel takes the height the options leave: after a frame to measure them, panel and
// options fill the window without overflowing it.
TEST(CropEditor, PanelAndOptionsFitTheWindow) {
    const tools::Converters converters;
    CropEditor editor("a.png", converters, picture_of(1200, 900));
    quintavel::testing::HeadlessGui gui(620, 760);
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ui::Palette palette{};
    const desktop::Settings settings{};
    for (const bool social : {false, true}) {
        if (social) editor.choose_social_format(1);  // the format frame makes the options taller
        float bottom = 0;
        float limit = 0;
        // Only the values of the last frame are checked; the earlier ones give the layout time to
        // settle after the options have changed height.
        for (int frame = 0; frame < 3; ++frame) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(620, 700));
            ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
            editor.ui(EditorContext{palette, settings, UiLanguage::English, services});
            // ImGui moves the cursor past the last item and adds the item spacing, which is taken
            // off to get the true bottom of the content. The limit leaves out the window's lower
            // padding in the same way.
            bottom = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
            limit = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
            ImGui::End();
            ImGui::Render();
        }
        EXPECT_LE(bottom, limit + 0.5F) << (social ? "with the format frame" : "without it");
        EXPECT_GE(bottom, limit - 12.0F) << "the panel uses the room there is";
    }
}

// The loader decodes a real picture; the frames draw it turned; Apply writes the portrait post.
TEST(CropEditor, LoadsDrawsAndCrops) {
    quintavel::testing::TempDir dir;
    const fs::path input = dir / "a.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 400, 300), input,
                                    codec::PictureFormat::Png, 90));
    const tools::Converters converters;
    CropEditor editor(input, converters);
    // The loader works in the background, so the test polls every 10 ms, for about 5 seconds at
    // most, and then lets the readiness check decide.
    for (int i = 0; i < 500 && !editor.poll_picture(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(editor.is_ready());
    EXPECT_EQ(editor.shown_width(), 400.0F);

    quintavel::testing::HeadlessGui gui(620, 760);
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ui::Palette palette{};
    const desktop::Settings settings{};
    auto frames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            ImGui::NewFrame();
            ImGui::Begin("body");
            editor.ui(EditorContext{palette, settings, UiLanguage::English, services});
            ImGui::End();
            ImGui::Render();
        }
    };
    auto crop_textures = [&] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        // The store lists the textures that exist now, so a single entry after the turn also shows
        // that the former one was released.
        for (const auto& [id, made] : store.made)
            if (made.name == "crop") sizes.emplace_back(made.width, made.height);
        return sizes;
    };
    frames(2);
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(crop_textures(), (Sizes{{1600, 1200}}));
    editor.turn_right();
    frames(1);
    EXPECT_EQ(crop_textures(), (Sizes{{1200, 1600}})) << "the old texture is freed, the turned one made";
    // Without this the demonstration crop would be taken from the picture still turned on its
    // side.
    editor.reset();

    editor.fill_demo_input();
    const auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(fs::path(*made), dir / "a (cropped).png");
    const auto size = codec::read_picture_size(*made);
    ASSERT_TRUE(size);
    // The 4:5 area of a 400 x 300 picture is just 240 x 300, so reaching this size means that the
    // job enlarged the crop to the format's pixels.
    EXPECT_EQ(size->first, 1080u);
    EXPECT_EQ(size->second, 1350u);
}

}  // namespace
}  // namespace quintavel::editors
