// The redact editor: whole-pixel areas, the colour text, the demonstration input, readiness and
// reset, the live preview, drawing an area on the panel, and the saved copy.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "gui_fixture.hpp"
#include "editor_job.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/redact.hpp"
#include "quintavel/editors/textures.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Exercises the redact editor from pure value conversions up to a saved file. The free functions
// for whole-pixel areas, colour text and the preview are checked on values alone, while the editor
// tests add areas directly and read back the editor's state or the job it builds. The GUI test
// draws whole frames against a fake texture store, so that uploads can be counted. Editors given a
// load result can be used at once; the one built from a path alone must be polled until its
// picture has arrived.
PictureLoadMessage picture_of(std::uint32_t width, std::uint32_t height) {
    return testing::loaded_picture(width, height, width, height);
}

// The tolerance absorbs float rounding where edges are computed from fractions of the picture
// size. `what` names the area in the output, because a failure is reported at these lines and not
// at the caller's.
void expect_rect(const AreaRect& got, const AreaRect& want, const char* what) {
    EXPECT_NEAR(got.x0, want.x0, 1e-3) << what;
    EXPECT_NEAR(got.y0, want.y0, 1e-3) << what;
    EXPECT_NEAR(got.x1, want.x1, 1e-3) << what;
    EXPECT_NEAR(got.y1, want.y1, 1e-3) << what;
}

TEST(RedactAreas, WholePixelsRoundHalfAwayFromZeroAndStayValid) {
    struct Case {
        AreaRect rect;
        std::uint32_t x, y, w, h;
        const char* what;
    };
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    // Sizes come from the unrounded edges, not from the difference of the rounded ones. In the
    // first row the width is 30.2 - 10.5 = 19.7, so 20, while the rounded edges 11 and 30 would
    // give 19. In the second row y is raised from -3 to 0, yet the height stays 5 - (-3) = 8. The
    // last row must be limited before the conversion, since casting a float beyond the 32-bit
    // range is undefined in C++.
    const Case cases[] = {
        {{10.5F, 20.4F, 30.2F, 40.6F}, 11, 20, 20, 20, "x rounds up at .5, y down; the sizes round"},
        {{-0.4F, -3.0F, 0.2F, 5.0F}, 0, 0, 1, 8, "left of the picture is 0; a sliver is 1 wide"},
        {{0.0F, 0.0F, 0.49F, 0.49F}, 0, 0, 1, 1, "sizes round to 0 but stay 1"},
        {{2.5F, 3.5F, 8.0F, 9.0F}, 3, 4, 6, 6, "halves round away from zero"},
        {{5e9F, 0.0F, 1e10F, 1.0F}, MAX, 0, MAX, 1, "saturates to the 32-bit range"},
    };
    for (const Case& c : cases) {
        const ops::ShapedArea area = shaped_area(c.rect, {});
        EXPECT_EQ(area.x, c.x) << c.what;
        EXPECT_EQ(area.y, c.y) << c.what;
        EXPECT_EQ(area.w, c.w) << c.what;
        EXPECT_EQ(area.h, c.h) << c.what;
    }
    // Outline points are fractions of the rectangle, so they must come through unchanged whatever
    // the size of the area; scaling them to pixels here would break the comparison with the 10 x
    // 10 rectangle.
    const AreaOutline star{ops::Outline::Free, {{0.5F, 0.0F}, {1.0F, 1.0F}, {0.0F, 1.0F}}};
    EXPECT_EQ(shaped_area({0, 0, 10, 10}, star).points, star.points);
    EXPECT_EQ(shaped_area({0, 0, 10, 10}, star).outline, ops::Outline::Free);
    EXPECT_EQ(shaped_area({0, 0, 10, 10}, {ops::Outline::Ellipse, {}}).outline, ops::Outline::Ellipse);
}

TEST(RedactColour, LowerCaseHexWithoutAlpha) {
    struct Case {
        ui::Color colour;
        const char* text;
    };
    // The first row has an alpha of 128 that must leave no trace in the text. The black row shows
    // that each channel keeps two digits, so a zero is written as 00.
    const Case cases[] = {
        {{0x3B, 0x82, 0xF6, 128}, "#3b82f6"},
        {ui::Color::rgb(0, 0, 0), "#000000"},
        {ui::Color::rgb(0xEF, 0x44, 0x44), "#ef4444"},
        {ui::Color::rgb(255, 255, 255), "#ffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_colour_text(c.colour), c.text);
}

// The job carries the editor's areas, blur and colour as the edit takes them.
TEST(RedactEditor, JobHoldsTheAreasInWholePixels) {
    const tools::Converters converters;
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    RedactEditor editor("/tmp/a.png", converters, picture_of(100, 80));
    // The same rectangle as in the conversion test, so the job is expected to hold 11, 20, 20, 20
    // again: the editor keeps the float edges and rounding shows up in the job.
    editor.add_area({10.5F, 20.4F, 30.2F, 40.6F});
    editor.add_area({1, 2, 3, 4}, {ops::Outline::Ellipse, {}});
    editor.set_colour({0x3B, 0x82, 0xF6, 128});
    auto job = editor.build_job(context);
    ASSERT_TRUE(job);
    // The job comes back through a base pointer, so the cast finds out whether it is a prepared
    // edit. Both this and the `get_if` below give null on a mismatch, and the ASSERT after each
    // stops the test before the pointer is used.
    auto* prepared = dynamic_cast<PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    const auto* redact = std::get_if<ops::ImageRedact>(&prepared->edit);
    ASSERT_NE(redact, nullptr);
    ASSERT_EQ(redact->areas.size(), 2u);
    EXPECT_EQ(redact->areas[0], (ops::ShapedArea{11, 20, 20, 20, ops::Outline::Rect, {}}));
    // Edges 1..3 and 2..4 give a size of 2 x 2. Order matters as well: areas appear in the job in
    // the order in which they were added.
    EXPECT_EQ(redact->areas[1], (ops::ShapedArea{1, 2, 2, 2, ops::Outline::Ellipse, {}}));
    EXPECT_EQ(redact->color, "#3b82f6");
    EXPECT_FALSE(redact->blur);
    EXPECT_EQ(prepared->inputs, std::vector<fs::path>{"/tmp/a.png"});
}

TEST(RedactEditor, NeedsAPictureAndAnArea) {
    const tools::Converters converters;
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};

    RedactEditor editor("/tmp/a.png", converters, picture_of(100, 80));
    EXPECT_FALSE(editor.is_ready());
    auto refused = editor.build_job(context);
    // Building the job checks the input for itself and returns an error, so a caller that did not
    // ask `is_ready` first still gets no job.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Add at least one area first");
    editor.add_area({1, 1, 20, 20});
    EXPECT_TRUE(editor.is_ready());

    RedactEditor unreadable("/tmp/a.png", converters, std::unexpected(std::string("not an image")));
    // The demonstration input adds areas even when loading failed. That rules out the missing area
    // as the reason, so the refusals below can only come from the missing picture.
    unreadable.fill_demo_input();
    EXPECT_FALSE(unreadable.is_ready()) << "areas without a picture";
    refused = unreadable.build_job(context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "");
}

TEST(RedactEditor, DemoInputAddsThreeShapesOnceAndBlurs) {
    const tools::Converters converters;
    RedactEditor editor("/tmp/a.png", converters, picture_of(1000, 500));
    editor.fill_demo_input();
    ASSERT_EQ(editor.rects().size(), 3u);
    ASSERT_EQ(editor.outlines().size(), 3u);
    // The demonstration areas are fractions of the picture. On 1000 x 500 the rectangle runs from
    // 0.05 to 0.23 of the width, 50..230, and from 0.08 to 0.3 of the height, 40..150.
    expect_rect(editor.rects()[0], {50, 40, 230, 150}, "rectangle");
    expect_rect(editor.rects()[1], {420, 60, 590, 270}, "ellipse");
    expect_rect(editor.rects()[2], {740, 50, 900, 180}, "star");
    EXPECT_EQ(editor.outlines()[0].kind, ops::Outline::Rect);
    EXPECT_EQ(editor.outlines()[1].kind, ops::Outline::Ellipse);
    const AreaOutline& star = editor.outlines()[2];
    EXPECT_EQ(star.kind, ops::Outline::Free);
    // Ten points, 36 degrees apart and clockwise from the top, alternate between tips at radius
    // 0.5 and inner corners at radius 0.22. With y pointing down, a point at angle a is (0.5 + r
    // sin a, 0.5 - r cos a). Point 1 is then near (0.629, 0.322), and point 4, at 144 degrees
    // where the cosine is negative, near (0.794, 0.905).
    ASSERT_EQ(star.points.size(), 10u);
    EXPECT_NEAR(star.points[0].x, 0.5, 1e-6) << "the first tip at the top centre";
    EXPECT_NEAR(star.points[0].y, 0.0, 1e-6);
    EXPECT_NEAR(star.points[1].x, 0.5 + 0.22 * 0.587785, 1e-5) << "an inner corner at 36 degrees";
    EXPECT_NEAR(star.points[1].y, 0.5 - 0.22 * 0.809017, 1e-5);
    EXPECT_NEAR(star.points[4].x, 0.5 + 0.5 * 0.587785, 1e-5) << "the lower right tip at 144 degrees";
    EXPECT_NEAR(star.points[4].y, 0.5 + 0.5 * 0.809017, 1e-5);
    EXPECT_TRUE(editor.blur());

    // Reset also switches the blur off. Without that, the check below could not tell whether the
    // second demonstration call had left the blur alone.
    editor.reset();
    editor.add_area({1, 1, 5, 5});
    editor.fill_demo_input();
    EXPECT_EQ(editor.rects().size(), 1u) << "areas already there: nothing is added";
    EXPECT_FALSE(editor.blur());

    RedactEditor loading("/tmp/a.png", converters, std::unexpected(std::string("x")));
    loading.fill_demo_input();
    ASSERT_EQ(loading.rects().size(), 3u);
    // The same fractions applied to the fallback size: 0.05 and 0.23 of 400 give 20 and 92, 0.08
    // and 0.3 of 300 give 24 and 90.
    expect_rect(loading.rects()[0], {20, 24, 92, 90}, "400 x 300 without a picture");
}

TEST(RedactEditor, ResetClearsAllButTheTool) {
    const tools::Converters converters;
    RedactEditor editor("/tmp/a.png", converters, picture_of(1000, 500));
    // Areas, outlines, blur, colour and selection are all moved off their defaults first, so each
    // check after the reset has something to detect. Index 1 can be selected because this call
    // adds three areas.
    editor.fill_demo_input();
    editor.set_colour(ui::Color::rgb(0xEF, 0x44, 0x44));
    editor.select(1);
    editor.reset();
    EXPECT_TRUE(editor.rects().empty());
    // Outlines belong to rectangles by index, so both lists have to be emptied together; a
    // leftover outline would attach itself to the next area drawn.
    EXPECT_TRUE(editor.outlines().empty());
    EXPECT_FALSE(editor.selected());
    EXPECT_FALSE(editor.blur());
    EXPECT_EQ(editor.colour(), ui::Color::rgb(0, 0, 0));
    EXPECT_FALSE(editor.is_ready());
}

// The preview is redacted at its own scale: a 2000-wide picture's area 400..1200 x 20..120 covers
// 200..600 x 10..60 of a 1000-wide preview.
TEST(RedactPreview, AreasScaleToThePreview) {
    codec::RgbaPicture preview{1000, 100, std::vector<std::uint8_t>(1000 * 100 * 4, 255)};
    const std::vector<AreaRect> rects = {{400, 20, 1200, 120}};
    const std::vector<AreaOutline> outlines = {{}};
    // The scale is 1000 / 2000 = 0.5. The colour's alpha of 128 must not blend: a half-transparent
    // fill would let the covered pixels show through.
    const codec::RgbaPicture red =
        redacted_preview(preview, 2000, rects, outlines, false, ui::Color{0xEF, 0x44, 0x44, 128});
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Rows follow one another without gaps, four bytes to a pixel. Widening y first makes the
        // whole product `size_t` arithmetic instead of 32-bit.
        const std::size_t at = (std::size_t{y} * red.width + x) * 4;
        return std::array<std::uint8_t, 4>{red.pixels[at], red.pixels[at + 1], red.pixels[at + 2], red.pixels[at + 3]};
    };
    using Px = std::array<std::uint8_t, 4>;
    // Start edges are included and end edges are not: 200..600 x 10..60 covers the pixels from
    // (200, 10) to (599, 59). The four probes after these two lie just outside, one beyond each
    // edge, so a shift by a single pixel fails.
    EXPECT_EQ(pixel(200, 10), (Px{0xEF, 0x44, 0x44, 255})) << "inside, filled opaque";
    EXPECT_EQ(pixel(599, 59), (Px{0xEF, 0x44, 0x44, 255}));
    EXPECT_EQ(pixel(199, 10), (Px{255, 255, 255, 255})) << "left of the area";
    EXPECT_EQ(pixel(600, 10), (Px{255, 255, 255, 255})) << "right of the area";
    EXPECT_EQ(pixel(300, 9), (Px{255, 255, 255, 255})) << "above the area";
    EXPECT_EQ(pixel(300, 60), (Px{255, 255, 255, 255})) << "below the area";
}

// Draws the editor through the GUI fixture. The context is built anew for each frame and refers to
// the members here, so a texture store set in `services` by a test is seen from the next frame on.
class RedactEditorGui : public testing::GuiTest {
protected:
    void draw(RedactEditor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); });
    }
    desktop::Settings settings_{};
    EditorServices services;
};

// A drag over the picture adds an area, which drops the preview; the next frame redacts it again.
TEST_F(RedactEditorGui, DrawingAnAreaRebuildsThePreview) {
    FakeTextureStore store;
    services.textures = &store;
    const tools::Converters converters;
    RedactEditor editor("/tmp/a.png", converters, picture_of(400, 300));
    draw(editor);
    ASSERT_TRUE(store.entries.contains("redact"));
    EXPECT_EQ(store.entries.at("redact").width, 400u);
    EXPECT_EQ(store.uploads, 1u);
    draw(editor);
    EXPECT_EQ(store.uploads, 1u) << "nothing changed: the preview stays";

    // The picture sits centred in the panel, which fills the width from the window's padding.
    const ImVec2 middle(400, 8 + 197);
    // The drag runs from 30 points above and left of the panel's middle to 30 points below and
    // right of it. It starts on empty picture, which is what makes it draw a new area, and passes
    // through several positions as a real drag does.
    testing::drag_through(ImVec2(middle.x - 30, middle.y - 30),
                          {ImVec2(middle.x + 10, middle.y + 10), ImVec2(middle.x + 20, middle.y + 20),
                           ImVec2(middle.x + 30, middle.y + 30)},
                          [&] { draw(editor); });

    ASSERT_EQ(editor.rects().size(), 1u);
    const AreaRect& area = editor.rects()[0];
    // The area is in picture units while the drag was in points, so the exact edges depend on the
    // view's scale. Whatever that is, a drag across the middle must enclose the picture's centre,
    // (200, 150).
    EXPECT_LT(area.x0, 200.0F);
    EXPECT_GT(area.x1, 200.0F);
    EXPECT_LT(area.y0, 150.0F);
    EXPECT_GT(area.y1, 150.0F);
    EXPECT_EQ(editor.selected(), std::optional<std::size_t>(0));
    EXPECT_TRUE(editor.is_ready());
    // A lower bound, because the preview may be made more than once while the drag goes through
    // its frames.
    EXPECT_GE(store.uploads, 2u) << "the preview was made again with the area";
}

// The editor loads a real file and its job writes a copy of the same size, changed only inside
// the areas.
TEST(RedactEditor, SavesACopyChangedInsideTheAreas) {
    quintavel::testing::TempDir dir;
    const fs::path input = dir / "a.png";
    codec::Picture source = codec::make_picture(codec::PixelLayout::Rgb8, 200, 100);
    // A white source makes every change visible, and any pixel outside the area must still be 255
    // in the copy.
    std::fill(source.samples.begin(), source.samples.end(), std::uint8_t{255});
    ASSERT_TRUE(codec::save_picture(source, input, codec::PictureFormat::Png, 90));
    const tools::Converters converters;
    RedactEditor editor(input, converters);
    // Loading finishes on another thread, so the test polls, at most 500 times with 10 ms between
    // tries. A load that never ends fails the next assertion after about five seconds instead of
    // hanging the run.
    for (int i = 0; i < 500 && !editor.poll_picture(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first half says that loading has finished, the second that it succeeded; both are needed
    // before the picture is used.
    ASSERT_TRUE(editor.picture() && *editor.picture());
    editor.add_area({20, 10, 60, 50});
    editor.set_colour(ui::Color::rgb(0xEF, 0x44, 0x44));

    const auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made) << made.error();
    ASSERT_NE(fs::path(*made), input);
    const auto result = codec::decode_picture(*made);
    ASSERT_TRUE(result);
    // Converting to RGBA fixes the layout at four bytes per pixel, so the index arithmetic below
    // holds however the copy was stored.
    const codec::RgbaPicture rgba = codec::to_rgba8(result->picture);
    ASSERT_EQ(rgba.width, 200u);
    ASSERT_EQ(rgba.height, 100u);
    auto red_at = [&](std::uint32_t x, std::uint32_t y) { return rgba.pixels[(std::size_t{y} * 200 + x) * 4]; };
    auto green_at = [&](std::uint32_t x, std::uint32_t y) { return rgba.pixels[(std::size_t{y} * 200 + x) * 4 + 1]; };
    EXPECT_EQ(red_at(40, 30), 0xEF);
    // Green is the telling channel: it falls from 255 to 0x44 inside the area, while red only goes
    // from 255 to 0xEF. The probes keep well away from the edges of 20..60 x 10..50.
    EXPECT_EQ(green_at(40, 30), 0x44) << "inside the area";
    EXPECT_EQ(green_at(10, 30), 255) << "left of the area";
    EXPECT_EQ(green_at(100, 30), 255) << "right of the area";
    EXPECT_EQ(green_at(40, 70), 255) << "below the area";
}

}  // namespace
}  // namespace quintavel::editors
