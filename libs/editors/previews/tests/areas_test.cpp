/*
 * The tests check the geometry of area rectangles (hit testing, dragging, cursor choice,
 * normalised points) with plain tables, then run the area editor through simulated ImGui frames.
 * In the second half a fixture writes pointer, button and key states into ImGuiIO, draws a frame,
 * and looks at the rectangles, outlines, selection and change flag that the editor works on in
 * place. Screen positions are computed from the view of the last drawn frame, so a frame has to be
 * drawn before any position is asked for. Rectangles are in picture units and pointer offsets in
 * screen points, which differ by the view's scale of 4.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "gui_fixture.hpp"
#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/edit_jobs.hpp"

namespace quintavel::editors {
namespace {

// The tolerance absorbs the float error of going from picture units to screen points and back. The
// four checks are non-fatal, so a failure reports each wrong edge and not just the first.
void expect_rect(const AreaRect& got, const AreaRect& want, const char* what) {
    EXPECT_NEAR(got.x0, want.x0, 1e-3) << what;
    EXPECT_NEAR(got.y0, want.y0, 1e-3) << what;
    EXPECT_NEAR(got.x1, want.x1, 1e-3) << what;
    EXPECT_NEAR(got.y1, want.y1, 1e-3) << what;
}

// Corners are tested by straight distance: (110, 110) is 14.1 from the corner at (100, 100) and
// hits, (85, 85) is 21.2 away and misses. The edge bands exclude their limit: 9 points right of
// the left edge hits, 10 does not. A band also ends with its edge, so (95, 240) finds nothing
// although it is 5 points from the line of the left edge.
TEST(HitRectHandle, CornersWithinTwentyPointsFirstThenEdgeBandsOfTen) {
    struct Case {
        ImVec2 pointer;
        std::optional<RectHandle> handle;
        const char* what;
    };
    const AreaRect rect{100, 100, 300, 200};
    const std::vector<Case> cases = {
        {ImVec2(110, 110), HANDLE_TOP_LEFT, "14 points from the top-left corner, inside"},
        {ImVec2(88, 88), HANDLE_TOP_LEFT, "17 points from the top-left corner, outside"},
        {ImVec2(85, 85), std::nullopt, "21 points from the corner, beside no edge"},
        {ImVec2(290, 105), HANDLE_TOP_RIGHT, "top-right"},
        {ImVec2(105, 195), HANDLE_BOTTOM_LEFT, "bottom-left"},
        {ImVec2(295, 195), HANDLE_BOTTOM_RIGHT, "bottom-right"},
        {ImVec2(200, 95), HANDLE_TOP, "above the top edge"},
        {ImVec2(200, 109), HANDLE_TOP, "below the top edge"},
        {ImVec2(200, 89), std::nullopt, "11 above the top edge"},
        {ImVec2(200, 205), HANDLE_BOTTOM, "bottom edge"},
        {ImVec2(200, 150), std::nullopt, "inside, far from the edges"},
        {ImVec2(95, 150), HANDLE_LEFT, "left of the left edge"},
        {ImVec2(109, 150), HANDLE_LEFT, "right of the left edge"},
        {ImVec2(110, 150), std::nullopt, "10 right of the left edge"},
        {ImVec2(305, 150), HANDLE_RIGHT, "right edge"},
        {ImVec2(95, 240), std::nullopt, "beside the left edge's line, below the rectangle"},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_rect_handle(rect, c.pointer), c.handle) << c.what;
    // The pointer is 2.8 points from the bottom-right corner and 11.3 from the top-left one. Both
    // are within 20, so this pins down that the order of the corners decides and not the nearest
    // one.
    EXPECT_EQ(hit_rect_handle(AreaRect{100, 100, 110, 110}, ImVec2(108, 108)), HANDLE_TOP_LEFT)
        << "on a small rectangle the first corner in order wins";
}

// Unlocked drags clamp the moved edge between the picture's border and 8 units from the opposite
// edge: left 10 + 100 is held at 50 - 8 = 42. Where the picture itself is under 8 units the border
// wins, so the tiny cases end at 0 or 5 and stay narrower than 8.
TEST(DragRectHandle, EdgesKeepEightUnitsMovesKeepTheSizeAndTheRatioLockFitsTheRoom) {
    struct Case {
        AreaRect start;
        RectHandle handle;
        bool lock;
        // The drag distance and the picture's width and height, in picture units, then width over
        // height for the locked cases. The unlocked cases pass a ratio of 0, so it must not be
        // divided by there.
        float dx, dy, w, h, ratio;
        AreaRect want;
        const char* what;
    };
    // The start is 40 wide and 20 high, centred at (30, 20). Locked to 2 with the right edge moved
    // by 80, the width is first held to 90 by the border, which asks for a height of 45. Only 20
    // units lie above the centre, so the height becomes 40 and the width shrinks to 80, giving 10
    // to 90 across. The locked corner moved by (10, 50) becomes 50 wide and therefore 25 high,
    // whatever its vertical drag.
    const AreaRect r{10, 10, 50, 30};
    const std::vector<Case> cases = {
        {r, HANDLE_LEFT, false, 100, 0, 100, 100, 0, {42, 10, 50, 30}, "left edge past the right stops 8 wide"},
        {r, HANDLE_RIGHT, false, -100, 0, 100, 100, 0, {10, 10, 18, 30}, "right edge past the left"},
        {r, HANDLE_TOP, false, 0, 50, 100, 100, 0, {10, 22, 50, 30}, "top edge past the bottom"},
        {r, HANDLE_BOTTOM_RIGHT, false, 200, 200, 100, 60, 0, {10, 10, 100, 60}, "corner past the bounds"},
        {r, HANDLE_TOP_LEFT, false, -20, -20, 100, 100, 0, {0, 0, 50, 30}, "corner past the origin"},
        {r, HANDLE_MOVE, false, -30, 5, 100, 100, 0, {0, 15, 40, 35}, "move past the left border keeps the size"},
        {r, HANDLE_MOVE, false, 80, 90, 100, 100, 0, {60, 80, 100, 100}, "move past the far borders"},
        {{0, 0, 4, 4}, HANDLE_RIGHT, false, 10, 0, 5, 5, 0, {0, 0, 5, 4}, "a picture narrower than 8 units"},
        {{1, 0, 4, 4}, HANDLE_LEFT, false, 2, 0, 5, 5, 0, {0, 0, 4, 4}, "left edge in a tiny picture"},
        {r, HANDLE_RIGHT, true, 20, 0, 100, 100, 2, {10, 5, 70, 35}, "locked: the width leads, centred down"},
        {r, HANDLE_RIGHT, true, 80, 0, 100, 100, 2, {10, 0, 90, 40}, "locked: shrunk into the room down"},
        {r, HANDLE_BOTTOM_RIGHT, true, 10, 50, 100, 100, 2, {10, 10, 60, 35}, "locked corner: the width leads"},
        {r, HANDLE_TOP, true, 0, -5, 100, 100, 2, {5, 5, 55, 30}, "locked top edge: the height leads, centred across"},
        {{2, 2, 42, 22}, HANDLE_TOP_LEFT, true, -10, -10, 100, 100, 2, {0, 1, 42, 22}, "locked, anchored bottom-right"},
    };
    for (const Case& c : cases)
        expect_rect(drag_rect_handle(c.start, c.handle, c.lock, c.dx, c.dy, c.w, c.h, c.ratio), c.want, c.what);
}

// A handle takes precedence over the inside flag: the bottom-right corner gives the diagonal
// arrows even with inside true. The flag matters when there is no handle, where it separates the
// hand from no cursor request at all. Opposite corners share one diagonal, opposite edges one
// axis.
TEST(HandleCursor, HandsInsideAndResizeArrowsAlongTheHandlesAxes) {
    struct Case {
        std::optional<RectHandle> handle;
        bool inside;
        std::optional<Cursor> cursor;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, Cursor::Grab},         {std::nullopt, false, std::nullopt},
        {HANDLE_MOVE, false, Cursor::Grab},         {HANDLE_TOP_LEFT, false, Cursor::ResizeNWSE},
        {HANDLE_BOTTOM_RIGHT, true, Cursor::ResizeNWSE}, {HANDLE_TOP_RIGHT, false, Cursor::ResizeNESW},
        {HANDLE_BOTTOM_LEFT, false, Cursor::ResizeNESW}, {HANDLE_LEFT, true, Cursor::ResizeEW},
        {HANDLE_RIGHT, false, Cursor::ResizeEW},    {HANDLE_TOP, false, Cursor::ResizeNS},
        {HANDLE_BOTTOM, true, Cursor::ResizeNS},
    };
    // The cases carry no text, so the index in the message is what identifies a failing one.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(handle_cursor(cases[i].handle, cases[i].inside), cases[i].cursor) << "case " << i;
}

// Each point becomes its share of the box on both axes: (20, 40) lies (20 - 10) / 20 = 0.5 across
// and (40 - 20) / 40 = 0.5 down. These values are exact in binary floating point, which is why a
// plain equality is enough.
TEST(PointsInBox, PointsAcrossTheBox) {
    const auto across = points_in_box({ImVec2(10, 20), ImVec2(30, 60), ImVec2(20, 40)}, AreaRect{10, 20, 30, 60});
    const std::vector<ops::Point> want = {{0, 0}, {1, 1}, {0.5F, 0.5F}};
    EXPECT_EQ(across, want);
}

constexpr ImGuiKey KEY_DELETE = ImGuiKey_Delete;
constexpr ImGuiKey KEY_BACKSPACE = ImGuiKey_Backspace;

// A 100 x 50 picture in a panel 300 high of an 800-point window: 4 screen points per unit.
class AreasTest : public testing::GuiTest {
protected:
    AreasTest() {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui takes this position as no mouse, so the first frame hovers nothing.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        // This frame fills in the view; before it, at() would compute from an empty one. The flag
        // is cleared afterwards so that each test begins without a recorded change.
        draw();
        changed_ = false;
    }

    void draw() {
        frame([&] {
            view_ = picture_view(ImTextureID{}, 100, 50, 300, ui::Color::rgb(240, 240, 240));
            // The editor call has to stay on the left of the or: with the flag first, a change
            // already recorded would short-circuit the call and the editor would miss the frame.
            // The flag therefore gathers changes over many frames until a test clears it.
            changed_ = edit_areas(services_, view_, rects_, outlines_, tool_, 100, 50, selected_,
                                  ui::Color::rgb(0, 120, 215)) ||
                       changed_;
        });
    }

    // The screen point of a picture point.
    ImVec2 at(float x, float y) const { return ImVec2(view_.min.x + x * view_.scale, view_.min.y + y * view_.scale); }
    // The offset is in screen points while at() takes picture units: 8 points here are 2 units.
    static ImVec2 plus(ImVec2 p, float dx, float dy) { return ImVec2(p.x + dx, p.y + dy); }

    // The button state is left as it is, so the same call is a hover before a press and a drag
    // step after it.
    void move(ImVec2 p) {
        ImGui::GetIO().MousePos = p;
        draw();
    }
    // The button stays down over all following frames until release() is called.
    void press(ImVec2 p) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p;
        io.MouseDown[0] = true;
        draw();
    }
    // The pointer stays where the last move put it, so the release happens at the end of the drag.
    void release() {
        ImGui::GetIO().MouseDown[0] = false;
        draw();
    }
    // Press at the first point, pass the others with the button down, release at the last (a
    // path of one point is a click).
    void drag(const std::vector<ImVec2>& path) {
        // The pointer gets a frame of its own before the button goes down, as a real pointer would
        // hover first. The path must hold at least one point, since its front is read unchecked.
        move(path.front());
        press(path.front());
        for (std::size_t i = 1; i < path.size(); ++i) move(path[i]);
        release();
    }
    // Down and up get separate frames, so the key is seen as pressed for a frame and a later call
    // with the same key counts as a new press and not as one held down.
    void key(ImGuiKey index) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(index, true);
        draw();
        io.AddKeyEvent(index, false);
        draw();
    }

    // Edited in place by the editor, in picture units. The outline at an index belongs to the
    // rectangle at the same index.
    std::vector<AreaRect> rects_;
    std::vector<AreaOutline> outlines_;
    ops::Outline tool_ = ops::Outline::Rect;
    // An index into the rectangles. Nothing in the fixture keeps it in range, and one test sets it
    // past the end on purpose.
    std::optional<std::size_t> selected_;
    bool changed_ = false;
    PictureView view_;
    EditorServices services_;
};

// The distance must exceed 6 points on both axes and its sign does not matter: (7, 6) makes
// nothing, (-7, -7) makes an area. Too short a drag must leave the change flag alone as well.
TEST_F(AreasTest, ADragOnEmptyPictureMakesAnAreaOnlyPastSixPointsBothWays) {
    // Every distance in these tests relies on this scale, so a different layout stops the test
    // here and does not surface later as odd coordinates.
    ASSERT_FLOAT_EQ(view_.scale, 4.0F);
    struct Case {
        float dx, dy;
        bool made;
    };
    // The GUI keeps the pointer on whole points: 7 is the first distance past 6.
    const std::vector<Case> cases = {{6.0F, 6.0F, false}, {7.0F, 6.0F, false}, {6.0F, 7.0F, false},
                                     {7.0F, 7.0F, true},  {-7.0F, -7.0F, true}, {-6.0F, -7.0F, false}};
    for (const Case& c : cases) {
        // The outlines of the previous case may remain; the editor cuts them to the number of
        // rectangles when it next runs.
        rects_.clear();
        selected_.reset();
        changed_ = false;
        const ImVec2 start = at(40, 20);
        drag({start, plus(start, c.dx, c.dy)});
        EXPECT_EQ(rects_.size(), c.made ? 1u : 0u) << c.dx << ", " << c.dy;
        EXPECT_EQ(changed_, c.made);
        if (c.made) {
            EXPECT_EQ(selected_, 0u);
        }
    }
}

// One held drag first creates the area and then resizes it without a second press. 40 points are
// 10 units, so the corner reaches (50, 30). Pulled back to 20 points down, the height would be 5
// units, and the minimum of 8 puts the bottom at 28.
TEST_F(AreasTest, ANewAreaKeepsFollowingThePointerByTheCornerItIsOn) {
    const ImVec2 start = at(40, 20);
    move(start);
    press(start);
    move(plus(start, 7.0F, 7.0F));
    ASSERT_EQ(rects_.size(), 1u);
    EXPECT_EQ(outlines_.at(0), AreaOutline{});
    move(plus(start, 40.0F, 40.0F));
    expect_rect(rects_[0], {40, 20, 50, 30}, "dragged on to the bottom-right");
    move(plus(start, 40.0F, 20.0F));
    expect_rect(rects_[0], {40, 20, 50, 28}, "from then on it keeps 8 units");
    release();
    expect_rect(rects_[0], {40, 20, 50, 28}, "after the release");

    tool_ = ops::Outline::Ellipse;
    // This start lies clear of the first area and its handles, so the press begins a new area and
    // does not move or resize the selected one.
    const ImVec2 other = at(80, 40);
    move(other);
    press(other);
    move(plus(other, -8.0F, -8.0F));
    // Ten units left and a hundred up: the left edge lands on 70 and the top is held at the
    // picture's border, 0.
    move(plus(other, -40.0F, -400.0F));
    release();
    ASSERT_EQ(rects_.size(), 2u);
    expect_rect(rects_[1], {70, 0, 80, 40}, "up-left, stopped at the top");
    EXPECT_EQ(outlines_[1].kind, ops::Outline::Ellipse);
    EXPECT_EQ(selected_, 1u);
}

// A stroke is refused if it has fewer than three points or is too small on either axis. The
// refused strokes run back to back, so they also show that no points are carried over: the first
// stroke's box of 30 points each way would have let the second one through.
TEST_F(AreasTest, FreeHandStrokesNeedThreePointsAndSixPointsEachWay) {
    tool_ = ops::Outline::Free;
    const ImVec2 s = at(20, 20);
    drag({s, plus(s, 30, 30)});
    EXPECT_TRUE(rects_.empty()) << "two points";
    drag({s, plus(s, 6, 1), plus(s, 4, 4)});
    EXPECT_TRUE(rects_.empty()) << "three points only 4 screen points down";
    EXPECT_FALSE(changed_);

    // 40 by 20 points are 10 by 5 units, so the box is {20, 20, 30, 25}. Its height of 5 shows
    // that the 8-unit minimum of edge drags is not applied to strokes.
    drag({s, plus(s, 40, 0), plus(s, 40, 20), plus(s, 0, 20)});
    ASSERT_EQ(rects_.size(), 1u);
    EXPECT_TRUE(changed_);
    expect_rect(rects_[0], {20, 20, 30, 25}, "the bounding box");
    // The outline is stored as shares of the bounding box and not in picture units.
    const std::vector<ops::Point> across = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(outlines_[0], (AreaOutline{ops::Outline::Free, across}));
    EXPECT_EQ(selected_, 0u);

    // A stroke from outside the picture begins at its border.
    rects_.clear();
    outlines_.clear();
    selected_.reset();
    // The press is 20 points left of the picture and 16 above it, and is still taken as a start.
    // The point is clamped to (0, 0), and with (10, 10) and (20, 5) the box spans 20 by 10.
    drag({at(-5, -4), at(10, 10), at(20, 5)});
    ASSERT_EQ(rects_.size(), 1u);
    expect_rect(rects_[0], {0, 0, 20, 10}, "started outside");
}

TEST_F(AreasTest, EdgeDragsStopAtEightUnitsAndMovesAtTheBorder) {
    rects_ = {{20, 10, 40, 30}};
    selected_ = 0;
    // The press is on the left edge 10 units, or 40 points, from both corners, so it takes the
    // edge and not a corner. The edge stops at 40 - 8 = 32.
    drag({at(20, 20), at(70, 20)});
    expect_rect(rects_[0], {32, 10, 40, 30}, "left edge past the right");
    EXPECT_TRUE(changed_);

    rects_ = {{20, 10, 40, 30}};
    selected_.reset();
    changed_ = false;
    // Nothing is selected, so this press both selects the area and starts moving it. The drag is
    // (-100, +2) units: left is held at 0 with the width of 20 kept, and the downward part still
    // applies in full.
    drag({at(30, 20), at(-70, 22)});
    expect_rect(rects_[0], {0, 12, 20, 32}, "moved past the left border, and down");
    EXPECT_EQ(selected_, 0u) << "a press inside selects";
    EXPECT_TRUE(changed_);

    changed_ = false;
    // 8 points ask for 2 units further left, which the border takes away completely. The change
    // flag must follow the resulting rectangle and not the mere fact of a drag.
    drag({at(10, 20), plus(at(10, 20), -8, 0)});
    expect_rect(rects_[0], {0, 12, 20, 32}, "pushed against the border");
    EXPECT_FALSE(changed_) << "a move that the border stops changes nothing";
}

TEST_F(AreasTest, ANearCornerResizesTheSelectedAreaAndAPressInAnotherSelectsAndMovesIt) {
    rects_ = {{20, 10, 40, 30}, {60, 10, 80, 30}};
    selected_ = 0;
    // The press is 14.1 points from the corner, outside the area but within the corner's reach.
    // The drag is measured from the press: (-40, -20) points are (-10, -5) units, so the corner
    // goes to (10, 5) and does not jump to the pointer.
    drag({plus(at(20, 10), -10, -10), plus(at(20, 10), -50, -30)});
    expect_rect(rects_[0], {10, 5, 40, 30}, "the top-left corner from outside the area");
    EXPECT_EQ(selected_, 0u);

    // The press is inside an area that was not selected, and one gesture selects and moves it by 8
    // / 4 = 2 and 4 / 4 = 1 units.
    drag({at(70, 20), plus(at(70, 20), 8, 4)});
    EXPECT_EQ(selected_, 1u);
    expect_rect(rects_[1], {62, 11, 82, 31}, "the other area moved");
    expect_rect(rects_[0], {10, 5, 40, 30}, "the first stays");

    // Clicks select the area under the pointer or nothing.
    drag({at(30, 20)});
    EXPECT_EQ(selected_, 0u);
    // A click on empty picture clears the selection and, having no length, creates no area.
    drag({at(50, 40)});
    EXPECT_FALSE(selected_.has_value());
}

// The pointer is never placed over the picture here, so the keys act on the selection alone. A
// missing or out-of-range selection must be ignored without touching the lists or the change flag.
TEST_F(AreasTest, DeleteRemovesTheSelectedAreaAndItsOutlineOnly) {
    rects_ = {{20, 10, 40, 30}, {60, 10, 80, 30}};
    outlines_ = {AreaOutline{ops::Outline::Ellipse, {}}, AreaOutline{}};
    key(KEY_DELETE);
    EXPECT_EQ(rects_.size(), 2u) << "nothing selected";
    selected_ = 7;
    key(KEY_DELETE);
    EXPECT_EQ(rects_.size(), 2u) << "a selection past the list";
    EXPECT_FALSE(changed_);

    selected_ = 0;
    key(KEY_DELETE);
    ASSERT_EQ(rects_.size(), 1u);
    expect_rect(rects_[0], {60, 10, 80, 30}, "the other area");
    // The ellipse belonged to the removed index; the survivor keeps its own default outline, which
    // proves that both lists lose the same entry.
    EXPECT_EQ(outlines_, std::vector<AreaOutline>{AreaOutline{}});
    EXPECT_FALSE(selected_.has_value());
    EXPECT_TRUE(changed_);

    // The first deletion cleared the selection, so it has to be set again before the next key.
    selected_ = 0;
    key(KEY_BACKSPACE);
    EXPECT_TRUE(rects_.empty());
    EXPECT_TRUE(outlines_.empty());
}

// A frame without any input is enough to bring the outlines to the rectangles' count: missing ones
// are added as default outlines at the end, surplus ones are cut. This repair is not reported as a
// change.
TEST_F(AreasTest, OutlinesFollowTheRectanglesCount) {
    rects_ = {{0, 0, 10, 10}, {10, 10, 20, 20}, {20, 20, 30, 30}};
    outlines_ = {AreaOutline{ops::Outline::Ellipse, {}}, AreaOutline{ops::Outline::Ellipse, {}}};
    draw();
    ASSERT_EQ(outlines_.size(), 3u);
    EXPECT_EQ(outlines_[0].kind, ops::Outline::Ellipse);
    EXPECT_EQ(outlines_[2], AreaOutline{});
    EXPECT_FALSE(changed_);

    rects_.pop_back();
    draw();
    EXPECT_EQ(outlines_.size(), 2u);
}

// The colours of the last frame's vertices, and whether a draw command was clipped to the rect.
struct Painted {
    std::set<ImU32> colours;
    bool clipped_to = false;
};
// ImGui keeps the draw data of the rendered frame until the next one begins, so this is called
// right after draw(). A clip rectangle holds its minimum in x and y and its maximum in z and w.
// The comparison is exact, so the caller must compute the corners just as the drawing code does.
Painted painted(ImVec2 clip_min, ImVec2 clip_max) {
    Painted result;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawVert& vertex : list->VtxBuffer) result.colours.insert(vertex.col);
        for (const ImDrawCmd& command : list->CmdBuffer)
            if (command.ClipRect.x == clip_min.x && command.ClipRect.y == clip_min.y &&
                command.ClipRect.z == clip_max.x && command.ClipRect.w == clip_max.y)
                result.clipped_to = true;
    }
    return result;
}

TEST_F(AreasTest, TheSelectedAreaIsPaintedInTheColourWithItsBoxAndHandles) {
    const ImU32 accent = IM_COL32(0, 120, 215, 255);
    const ImU32 half = IM_COL32(0, 120, 215, 128);  // every stored channel halved: (0, 60, 108, 128)
    const ImU32 rim = IM_COL32(255, 255, 255, 220);
    rects_ = {{20, 10, 40, 30}};
    outlines_ = {AreaOutline{ops::Outline::Ellipse, {}}};
    selected_ = 0;
    draw();
    Painted with = painted(ImVec2(view_.min.x - 8, view_.min.y - 8), ImVec2(view_.max.x + 8, view_.max.y + 8));
    EXPECT_TRUE(with.clipped_to) << "clipped to the picture grown by 8 points";
    EXPECT_TRUE(with.colours.contains(accent));
    EXPECT_TRUE(with.colours.contains(half)) << "the box around a selected ellipse";
    EXPECT_TRUE(with.colours.contains(rim)) << "the handles' rims";

    selected_.reset();
    draw();
    Painted without = painted(ImVec2(view_.min.x - 8, view_.min.y - 8), ImVec2(view_.max.x + 8, view_.max.y + 8));
    EXPECT_TRUE(without.colours.contains(IM_COL32_WHITE));
    EXPECT_FALSE(without.colours.contains(accent));
    EXPECT_FALSE(without.colours.contains(half));
    EXPECT_FALSE(without.colours.contains(rim));

    // The half-strength box belongs to outlines that differ from their rectangle; a plain
    // rectangle would only repeat itself.
    outlines_ = {AreaOutline{}};
    selected_ = 0;
    draw();
    // Only the colours are read here, so the clip corners passed are irrelevant.
    EXPECT_FALSE(painted(ImVec2(), ImVec2()).colours.contains(half)) << "a selected rectangle has no extra box";

    // A free-hand stroke in progress is drawn in the colour.
    rects_.clear();
    outlines_.clear();
    selected_.reset();
    tool_ = ops::Outline::Free;
    move(at(60, 20));
    press(at(60, 20));
    move(at(70, 25));
    move(at(75, 40));
    // Checked while the button is still down. With no areas and no selection left, the stroke is
    // what brings the accent colour into the frame.
    EXPECT_TRUE(painted(ImVec2(), ImVec2()).colours.contains(accent));
    release();
    EXPECT_EQ(rects_.size(), 1u);
}

TEST_F(AreasTest, TheCursorShowsWhatAPressWouldDo) {
    rects_ = {{20, 10, 40, 30}, {60, 10, 80, 30}};
    selected_ = 0;
    struct Case {
        ImVec2 pointer;
        std::optional<Cursor> cursor;
        const char* what;
    };
    // The top-edge point is 40 points from either corner, beyond the corners' reach, so it shows
    // the edge's arrows. A point inside an unselected area shows the hand because a press there
    // would select and move it.
    const std::vector<Case> cases = {
        {at(20, 10), Cursor::ResizeNWSE, "the selected area's corner"},
        {at(30, 10), Cursor::ResizeNS, "its top edge"},
        {at(70, 20), Cursor::Grab, "inside another area"},
        {at(50, 40), Cursor::Crosshair, "empty picture"},
        {ImVec2(790, 590), std::nullopt, "outside the panel"},
    };
    // Taking the request before the move throws away what the previous frame left, so the second
    // take sees just the frame under test.
    for (const Case& c : cases) {
        (void)services_.take_cursor_request();
        move(c.pointer);
        EXPECT_EQ(services_.take_cursor_request(), c.cursor) << c.what;
    }
}

}  // namespace
}  // namespace quintavel::editors
