// The video redact editor without FFmpeg: the probe is answered by hand and still frames never
// arrive (the frame view shows its placeholder, which maps display pixels the same way). Boxes
// drawn and deleted on the frame with their spans following, span bars dragged and clamped, the
// boxes shown at a time, the blur chip's condition and the edit's values.
#include "quintavel/editors/redact_video.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <vector>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

constexpr ImGuiKey KEY_DELETE = ImGuiKey_Delete;

using testing::video_info;

class RedactVideoTest : public testing::GuiTest {
protected:
    RedactVideoTest() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(620, 820);  // the editor's window, all of it reachable
        // Dear ImGui reads -FLT_MAX as "no mouse", so nothing is hovered until a test places the
        // pointer.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    // Builds an editor whose probe has already ended with the given info. Passing nullopt leaves
    // the slot without an outcome, which is how a probe still under way looks to the editor.
    RedactVideoEditor make(std::optional<tools::MediaInfo> info = video_info(30.0, 25.0, false, {1920, 1080}),
                           tools::Converters converters = {}) {
        // The frame source returns an empty slot for every time asked, so no picture is ever
        // decoded.
        RedactVideoEditor editor(
            "/videos/clip.mp4", converters, [](double) { return FrameSlot{}; }, JobMode::Inline);
        // A fresh slot replaces whatever the constructor left there, so the outcome set next is
        // the only answer the editor can see.
        editor.preview().probe_job = ProbeSlot{};
        if (info) editor.preview().probe_job.outcome = ProbeMessage(*info);
        return editor;
    }
    void draw(RedactVideoEditor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(620, 820));
    }
    // The screen point of a display pixel, as the last frame drew the picture.
    static ImVec2 at(const RedactVideoEditor& editor, float x, float y) {
        // The view is filled in by drawing, so a test has to draw once before it asks for a point.
        // With a scale of 0.5, display pixel 200 would lie 100 points right of view.min.x.
        const PictureView& view = editor.frame_picture();
        return ImVec2(view.min.x + x * view.scale, view.min.y + y * view.scale);
    }
    // The screen point of a time on a box's span bar.
    static ImVec2 on_bar(const RedactVideoEditor& editor, std::size_t box, double t) {
        // The call to at() throws when the box has no bar yet, so a missing draw fails here and
        // not through a wild coordinate.
        const WaveStrip& bar = editor.span_bars().at(box);
        // The time becomes a fraction of the duration: 15 of 30 seconds is 0.5, the middle of the
        // bar. The duration has to be known and above zero.
        const double d = video_duration(editor.preview());
        return ImVec2(bar.left + static_cast<float>(t / d) * (bar.right - bar.left), (bar.top + bar.bottom) / 2);
    }
    // Dear ImGui takes in pointer changes at the start of a frame, so the callback draws the whole
    // editor between the steps of the drag.
    void drag(RedactVideoEditor& editor, ImVec2 from, std::initializer_list<ImVec2> path) {
        testing::drag_through(from, path, [&] { draw(editor); });
    }

    // The services below keep a plain pointer to this store. Declared first, it is destroyed after
    // them.
    FakeTextureStore store_;
    EditorServices services{.textures = &store_};
    const desktop::Settings settings_{};
};

TEST_F(RedactVideoTest, ABoxDrawnLateStillSpansTheWholeVideo) {
    RedactVideoEditor editor = make();
    // The first frame lays out the picture, which the drag needs for its screen points.
    draw(editor);
    EXPECT_FALSE(editor.is_ready());
    // With the play head at 12 seconds, a span that began at the current position would show up as
    // a start of 12.0.
    editor.preview().position = 12.0;
    drag(editor, at(editor, 200, 200), {at(editor, 500, 400), at(editor, 800, 600)});
    ASSERT_EQ(editor.boxes().size(), 1u);
    EXPECT_EQ(editor.spans(), (std::vector<BoxSpan>{{0.0, 30.0}}));
    EXPECT_TRUE(editor.is_ready());

    const ops::VideoRedact params = editor.redact_params();
    ASSERT_EQ(params.areas.size(), 1u);
    // The corners go from display pixels to screen points and back, which can move each edge a
    // little. The width depends on two edges and so is allowed twice the error.
    EXPECT_NEAR(params.areas[0].x, 200, 1);
    EXPECT_NEAR(params.areas[0].w, 600, 2);
    EXPECT_EQ(params.areas[0].from, 0.0);
    EXPECT_EQ(params.areas[0].to, std::optional<double>(30.0)) << "the end is always given";
}

TEST_F(RedactVideoTest, DeletingTheMiddleBoxKeepsTheOthersSpans) {
    RedactVideoEditor editor = make();
    // Boxes and spans are two lists matched by index. Different left edges and different spans
    // make it visible if a deletion removes from one list at another index than from the other.
    for (float x : {100.0F, 600.0F, 1100.0F}) editor.add_box({x, 100.0F, x + 300.0F, 400.0F});
    editor.set_span(0, {1.0, 5.0});
    editor.set_span(1, {6.0, 9.0});
    editor.set_span(2, {20.0, 25.0});
    draw(editor);
    editor.select(1);
    ImGuiIO& io = ImGui::GetIO();
    // Press and release are fed in separate frames, so the key is seen going down once and is no
    // longer held afterwards.
    io.AddKeyEvent(KEY_DELETE, true);
    draw(editor);
    io.AddKeyEvent(KEY_DELETE, false);
    draw(editor);
    ASSERT_EQ(editor.boxes().size(), 2u);
    // The third box has moved up to index 1, and the next check shows that its span {20, 25} moved
    // with it.
    EXPECT_EQ(editor.boxes()[1].x0, 1100.0F);
    EXPECT_EQ(editor.spans(), (std::vector<BoxSpan>{{1.0, 5.0}, {20.0, 25.0}}));
    EXPECT_EQ(editor.span_bars().size(), 2u);
}

TEST_F(RedactVideoTest, SpanDragsKeepTheirGapAndStayInsideTheVideo) {
    const double d = 30.0;
    // One frame at 25 frames a second is 1 / 25 = 0.04 seconds, the shortest span a drag may
    // leave.
    const double gap = 0.04;
    const BoxSpan span{10.0, 20.0};
    // Here grab is the time under the pointer at the press and t the time under it now. A move
    // shifts the span by their difference.
    struct Case {
        const char* what;
        SpanDrag::Kind kind;
        double grab;
        double t;
        BoxSpan expected;
    };
    // Moving from 15 to 18 shifts {10, 20} by 3 to {13, 23}. Moving to 30 would give {25, 35}, so
    // the whole span is held back to {20, 30} and keeps its length of 10. Dragging one end clamps
    // that end alone: a start pulled to 29 stops at 20 - 0.04 = 19.96.
    const Case cases[] = {
        {"move right", SpanDrag::Kind::Move, 15.0, 18.0, {13.0, 23.0}},
        {"move past the end stops at the duration", SpanDrag::Kind::Move, 15.0, 30.0, {20.0, 30.0}},
        {"move past the start stops at 0", SpanDrag::Kind::Move, 15.0, 0.0, {0.0, 10.0}},
        {"end past the start keeps one frame", SpanDrag::Kind::End, 20.0, 2.0, {10.0, 10.04}},
        {"end later", SpanDrag::Kind::End, 20.0, 26.5, {10.0, 26.5}},
        {"start past the end keeps one frame", SpanDrag::Kind::Start, 10.0, 29.0, {19.96, 20.0}},
        {"start earlier", SpanDrag::Kind::Start, 10.0, 3.0, {3.0, 20.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The drag remembers the span as it was at the press, so each result is computed from the
        // original and errors do not add up from frame to frame.
        const SpanDrag drag{c.kind, 0, c.grab, span.from, span.to};
        const BoxSpan moved = dragged_span(drag, span, c.t, d, gap);
        EXPECT_NEAR(moved.from, c.expected.from, 1e-9);
        EXPECT_NEAR(moved.to, c.expected.to, 1e-9);
    }
    // A span as long as the video cannot move.
    const SpanDrag whole{SpanDrag::Kind::Move, 0, 5.0, 0.0, d};
    // The pointer has gone 20 seconds to the right, but the latest possible start is the duration
    // minus the length, 30 - 30 = 0.
    EXPECT_EQ(dragged_span(whole, {0.0, d}, 25.0, d, gap), (BoxSpan{0.0, d}));

    // Which part a press takes: the grips within 20 points, else the span as a whole.
    EXPECT_EQ(start_span_drag(0, span, 0.0F, 300.0F, 101.0F, d).kind, SpanDrag::Kind::Start);
    // The bar runs over 300 points for 30 seconds, 10 points a second, so the span's edges lie at
    // 100 and 200. A press at 195 is 5 points from the end, while one at 150 is 50 points from
    // both.
    EXPECT_EQ(start_span_drag(0, span, 0.0F, 300.0F, 195.0F, d).kind, SpanDrag::Kind::End);
    // The first argument is the box's index. The value 3 shows that it is carried into the drag,
    // since a default of 0 would not match.
    const SpanDrag middle = start_span_drag(3, span, 0.0F, 300.0F, 150.0F, d);
    EXPECT_EQ(middle.kind, SpanDrag::Kind::Move);
    EXPECT_EQ(middle.box, 3u);
    // The press at 150 of 300 points is half of 30 seconds.
    EXPECT_DOUBLE_EQ(middle.grab, 15.0);
}

TEST_F(RedactVideoTest, DraggingASpanBarMovesItsOwnSpanOnly) {
    RedactVideoEditor editor = make();
    editor.add_box({100.0F, 100.0F, 400.0F, 400.0F});
    editor.add_box({800.0F, 100.0F, 1000.0F, 400.0F});
    // Only the first box gets a span of its own. The second keeps the whole video, so any change
    // to it would show the drag reaching the wrong box.
    editor.set_span(0, {10.0, 20.0});
    draw(editor);
    draw(editor);
    ASSERT_EQ(editor.span_bars().size(), 2u);

    // Grabbed in the middle and pulled past the right end: the span keeps its length.
    const ImVec2 middle = on_bar(editor, 0, 15.0);
    // This is a copy, because the drag draws frames and each of them lays the bars out again.
    const WaveStrip bar = editor.span_bars()[0];
    // The last step ends 200 points beyond the bar, so the span is pushed against the end of the
    // video and {10, 20} becomes {20, 30}.
    drag(editor, middle, {ImVec2(middle.x + 40, middle.y), ImVec2(bar.right + 200, middle.y)});
    EXPECT_NEAR(editor.spans()[0].from, 20.0, 1e-3);
    EXPECT_NEAR(editor.spans()[0].to, 30.0, 1e-3);
    EXPECT_EQ(editor.spans()[1], (BoxSpan{0.0, 30.0}));
    // Nothing was selected explicitly: pressing on a bar selects its box.
    EXPECT_EQ(editor.selected(), std::optional<std::size_t>(0));

    // Its end grip pulled left past its start stops one frame after it.
    const ImVec2 end = ImVec2(on_bar(editor, 0, 30.0).x - 2, middle.y);  // just inside the bar
    drag(editor, end, {ImVec2(end.x - 40, end.y), ImVec2(bar.left - 50, end.y)});
    EXPECT_NEAR(editor.spans()[0].from, 20.0, 1e-3);
    // The result comes from the clamp, 20 + 1/25 = 20.04, and not from where the pointer ended.
    EXPECT_NEAR(editor.spans()[0].to, 20.04, 1e-6);

    // The other bar's start grip pulled right.
    const ImVec2 start = on_bar(editor, 1, 0.0);
    drag(editor, start, {ImVec2(start.x + 30, start.y), on_bar(editor, 1, 6.0)});
    // This start follows the pointer and meets no limit, so it gets a wider tolerance than the
    // clamped values above.
    EXPECT_NEAR(editor.spans()[1].from, 6.0, 0.05);
    EXPECT_EQ(editor.spans()[1].to, 30.0);
    EXPECT_EQ(editor.selected(), std::optional<std::size_t>(1));
}

TEST_F(RedactVideoTest, OnlyBoxesWhoseSpanHoldsThePositionAreFilled) {
    RedactVideoEditor editor = make();
    // All three boxes have the same rectangle, so only their spans can tell them apart.
    for (int i = 0; i < 3; ++i) editor.add_box({10.0F, 10.0F, 90.0F, 70.0F});
    editor.set_span(0, {0.0, 5.0});
    editor.set_span(1, {5.0, 8.0});
    editor.set_span(2, {12.0, 30.0});
    // Both ends of a span belong to it: at 5.0 the first box is still shown and the second already
    // is, and at 30.0 the last one stays up. At 10.0 no span applies and the list is empty.
    const std::pair<double, std::vector<std::size_t>> cases[] = {
        {0.0, {0}}, {5.0, {0, 1}}, {10.0, {}}, {12.0, {2}}, {30.0, {2}},
    };
    for (const auto& [position, shown] : cases) {
        // The shown boxes are worked out from the position when asked, so no frame is drawn
        // between the cases.
        editor.preview().position = position;
        EXPECT_EQ(editor.boxes_shown(), shown) << position;
    }
}

TEST_F(RedactVideoTest, BlurIsOfferedOnlyWithTheFilterAndKeepsTheColour) {
    // The default converters list no capabilities, so there is no blur filter to offer.
    EXPECT_FALSE(make().offers_blur());
    tools::Converters with_blur;
    with_blur.capabilities = {"libx264", "filter:gblur", "muxer:mp4"};
    RedactVideoEditor editor = make(video_info(30.0, 25.0, false, {1920, 1080}), with_blur);
    EXPECT_TRUE(editor.offers_blur());

    // The fractions test the rounding. The corner (10.4, 10.5) becomes (10, 11), and the sides
    // come from the unrounded edges: 70 - 10.5 = 59.5 gives 60, whereas subtracting the rounded 11
    // would give 59.
    editor.add_box({10.4F, 10.5F, 90.0F, 70.0F});
    editor.set_colour(ui::Color::rgb(0xEF, 0x44, 0x44));
    editor.set_blur(true);
    draw(editor);
    const ops::VideoRedact params = editor.redact_params();
    EXPECT_TRUE(params.blur);
    // Switching to blur does not clear the colour, so it is still there when blur is turned off
    // again.
    EXPECT_EQ(params.color, "#EF4444");
    ASSERT_EQ(params.areas.size(), 1u);
    EXPECT_EQ(params.areas[0], (ops::TimedArea{10, 11, 80, 60, 0.0, 30.0}));
    // The blur preview is a translucent grey that ignores the chosen colour. Without blur the
    // colour is painted as it is.
    EXPECT_EQ(box_fill(true, ui::Color::rgb(0xEF, 0x44, 0x44)), (ui::Color{170, 170, 170, 170}));
    EXPECT_EQ(box_fill(false, ui::Color::rgb(0xEF, 0x44, 0x44)), ui::Color::rgb(0xEF, 0x44, 0x44));
}

TEST_F(RedactVideoTest, TheListStopsGrowingAfterFourRows) {
    // A row takes 30 points and the height stops at 4 * 30 = 120, so 5 and 12 boxes need no more
    // room than 4.
    const std::pair<std::size_t, float> cases[] = {{0, 0.0F}, {1, 30.0F}, {4, 120.0F}, {5, 120.0F}, {12, 120.0F}};
    for (const auto& [boxes, height] : cases) EXPECT_EQ(span_list_height(boxes), height) << boxes;
    // Five rows in the list: all are laid out, the last below the visible four.
    RedactVideoEditor editor = make();
    for (int i = 0; i < 5; ++i) editor.add_box({10.0F, 10.0F, 90.0F, 70.0F});
    draw(editor);
    ASSERT_EQ(editor.span_bars().size(), 5u);
    // The fifth bar starts four rows of 30 points below the first, which places it past the end of
    // the visible list.
    EXPECT_FLOAT_EQ(editor.span_bars()[4].top - editor.span_bars()[0].top, 120.0F);

    // All four channels shrink by the same factor of about 0.55, alpha included: 255 becomes 140,
    // 138 becomes 76 and 31 becomes 17.
    EXPECT_EQ(unselected_span_colour(ui::Color{255, 138, 31, 255}), (ui::Color{140, 76, 17, 140}));
}

TEST_F(RedactVideoTest, DemoBoxWaitsForTheProbeAndResetClearsEverything) {
    RedactVideoEditor waiting = make(std::nullopt);
    waiting.fill_demo_input();
    EXPECT_TRUE(waiting.boxes().empty());

    RedactVideoEditor editor = make();
    editor.fill_demo_input();
    ASSERT_EQ(editor.boxes().size(), 1u);
    EXPECT_EQ(editor.boxes()[0], (AreaRect{10.0F, 10.0F, 90.0F, 70.0F}));
    EXPECT_EQ(editor.spans(), (std::vector<BoxSpan>{{0.0, 30.0}}));
    // Calling it again must not stack a second box on the first.
    editor.fill_demo_input();
    EXPECT_EQ(editor.boxes().size(), 1u);
    EXPECT_TRUE(editor.is_ready());

    // Blur, colour and selection are moved away from the values checked below, so those checks
    // cannot pass by mere default.
    editor.set_blur(true);
    editor.set_colour(ui::Color::rgb(255, 255, 255));
    editor.select(0);
    editor.reset();
    EXPECT_TRUE(editor.boxes().empty());
    EXPECT_TRUE(editor.spans().empty());
    EXPECT_FALSE(editor.selected());
    EXPECT_FALSE(editor.blur());
    EXPECT_EQ(editor.colour(), ui::Color::rgb(0, 0, 0));
    EXPECT_FALSE(editor.is_ready());
    draw(editor);
    EXPECT_TRUE(editor.span_bars().empty());
}

}  // namespace
}  // namespace quintavel::editors
