// Drawing, selecting, moving, resizing and deleting areas over a picture preview.
#include "quintavel/editors/areas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <variant>

#include "quintavel/ui/context_values.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

constexpr float MIN_SIZE = 8.0F;        // picture units an edge drag keeps across
constexpr float DRAW_THRESHOLD = 6.0F;  // screen points a new area must exceed
constexpr float FREE_STEP = 2.0F;       // screen points between free-hand points

// Resizing (or moving) one area from where the drag began.
struct ResizeDrag {
    RectHandle handle;
    std::size_t index = 0;
    // The area as it was when the drag began. Each frame works out the new rectangle from this one
    // plus the whole pointer offset since then, so rounding does not add up and an edge held back
    // by a limit follows again once the pointer returns.
    AreaRect start;
    ImVec2 pointer;  // screen points
};
// A new area from the start point (picture units) once it is big enough.
struct NewShapeDrag {
    // Kept as pressed, without clamping; edit_areas clamps the rectangle spanned from it.
    ImVec2 start;
};
// A free-hand stroke so far, in picture units.
struct FreeDrag {
    std::vector<ImVec2> points;
};
using AreaDrag = std::variant<ResizeDrag, NewShapeDrag, FreeDrag>;

// The drag of each picture panel, kept by the GUI context by the panel's id. A record whose panel
// was not drawn in the last frame is stale (the GUI then has ended the press) and counts as absent.
struct StoredDrag {
    AreaDrag drag;
    int frame = 0;
};
struct AreaDrags {
    std::map<ImGuiID, StoredDrag> by_panel;
};

// Both tests are needed: the GUI marks a missing mouse with a huge negative but finite position,
// which isfinite alone lets through.
bool valid_point(ImVec2 point) { return std::isfinite(point.x) && std::isfinite(point.y) && ImGui::IsMousePosValid(&point); }

// The scale is screen points per picture unit: with view.min.x 100 and scale 0.5, a left edge at
// 40 lands at screen x 120.
AreaRect to_screen(const PictureView& view, const AreaRect& rect) {
    return {view.min.x + rect.x0 * view.scale, view.min.y + rect.y0 * view.scale, view.min.x + rect.x1 * view.scale,
            view.min.y + rect.y1 * view.scale};
}

ImVec2 to_picture(const PictureView& view, ImVec2 point) { return view.to_picture(point); }

// A negative width or height counts as 0, because std::clamp is undefined when its upper bound
// lies below its lower one.
ImVec2 clamp_point(ImVec2 point, float width, float height) {
    return {std::clamp(point.x, 0.0F, std::max(width, 0.0F)), std::clamp(point.y, 0.0F, std::max(height, 0.0F))};
}

// The borders count as inside.
bool contains(const AreaRect& rect, ImVec2 point) {
    return point.x >= rect.x0 && point.x <= rect.x1 && point.y >= rect.y0 && point.y <= rect.y1;
}

// The topmost area whose screen rectangle holds the point.
std::optional<std::size_t> area_at(const PictureView& view, const std::vector<AreaRect>& rects, ImVec2 point) {
    // Runs from the back because later areas are painted over earlier ones. The index is tested
    // before it is decremented, so an empty list ends at once without wrapping.
    for (std::size_t i = rects.size(); i-- > 0;)
        if (contains(to_screen(view, rects[i]), point)) return i;
    return std::nullopt;
}

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Bounds for a value that must stay below `high` and above `low`; the upper bound wins when they
// cross (a picture smaller than the minimum size).
float clamp_upper_wins(float value, float low, float high) { return std::min(std::max(value, low), high); }
// The counterpart for left and top edges: with the right edge at 5, a left edge is limited to
// 0..-3, and the result is 0, so it stays in the picture. std::clamp would be undefined for such
// crossed bounds.
float clamp_lower_wins(float value, float low, float high) { return std::max(std::min(value, high), low); }

// Halves all four channels, alpha included, rounding up: 255 gives 128 and 1 stays 1.
ui::Color half_strength(ui::Color colour) {
    auto half = [](std::uint8_t channel) { return static_cast<std::uint8_t>((channel + 1U) / 2U); };
    return {half(colour.r), half(colour.g), half(colour.b), half(colour.a)};
}

void paint_outline(ImDrawList* draw, const AreaRect& screen, const AreaOutline& outline, ImU32 colour,
                   float thickness) {
    const ImVec2 min(screen.x0, screen.y0);
    const ImVec2 max(screen.x1, screen.y1);
    switch (outline.kind) {
        case ops::Outline::Rect:
            draw->AddRect(min, max, colour, 0.0F, 0, thickness);
            return;
        // The ellipse fills the area's box: its radii are half the box's sides and its points lie
        // 1/64 of a turn apart. The closing flag joins the last point to the first, so no point is
        // repeated.
        case ops::Outline::Ellipse: {
            constexpr int SEGMENTS = 64;
            std::array<ImVec2, SEGMENTS> points;
            const ImVec2 centre((min.x + max.x) / 2.0F, (min.y + max.y) / 2.0F);
            const float rx = (max.x - min.x) / 2.0F;
            const float ry = (max.y - min.y) / 2.0F;
            for (int i = 0; i < SEGMENTS; ++i) {
                const float angle = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / SEGMENTS;
                points[static_cast<std::size_t>(i)] =
                    ImVec2(centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle));
            }
            draw->AddPolyline(points.data(), SEGMENTS, colour, ImDrawFlags_Closed, thickness);
            return;
        }
        // The points are shares of the box, so the shape moves and stretches with its area without
        // being rewritten. A share of 0.25 in a box from x 100 to 300 is drawn at 150.
        case ops::Outline::Free: {
            std::vector<ImVec2> points;
            points.reserve(outline.points.size());
            for (const ops::Point& p : outline.points)
                points.emplace_back(min.x + p.x * (max.x - min.x), min.y + p.y * (max.y - min.y));
            if (points.size() >= 2)
                draw->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_Closed,
                                  thickness);
            return;
        }
    }
}

}  // namespace

// Rectangle and pointer must be in the same units; edit_areas passes screen points, so the grab
// distances do not depend on the zoom. Corners are tested before edges and the first match wins,
// so on a very small area the top left corner takes most presses.
std::optional<RectHandle> hit_rect_handle(const AreaRect& rect, ImVec2 pointer) {
    const std::array<std::pair<ImVec2, RectHandle>, 4> corners = {{
        {ImVec2(rect.x0, rect.y0), HANDLE_TOP_LEFT},
        {ImVec2(rect.x1, rect.y0), HANDLE_TOP_RIGHT},
        {ImVec2(rect.x0, rect.y1), HANDLE_BOTTOM_LEFT},
        {ImVec2(rect.x1, rect.y1), HANDLE_BOTTOM_RIGHT},
    }};
    for (const auto& [corner, handle] : corners)
        if (distance(corner, pointer) < 20.0F) return handle;
    const float px = pointer.x;
    const float py = pointer.y;
    const bool across = rect.x0 < px && px < rect.x1;
    const bool down = rect.y0 < py && py < rect.y1;
    // Top and bottom need the pointer between the left and right edges, but it may be up to 10
    // points above or below the line. A pointer that matches neither goes on to the side edges,
    // which need it between top and bottom.
    if (across) {
        if (std::abs(py - rect.y0) < 10.0F) return HANDLE_TOP;
        if (std::abs(py - rect.y1) < 10.0F) return HANDLE_BOTTOM;
    }
    if (!down) return std::nullopt;
    if (std::abs(px - rect.x0) < 10.0F) return HANDLE_LEFT;
    if (std::abs(px - rect.x1) < 10.0F) return HANDLE_RIGHT;
    return std::nullopt;
}

// Gives the rectangle after a drag of dx, dy in total, measured from `start` and not from the
// previous frame. Coordinates and bounds share one unit, and the bounds begin at 0.
AreaRect drag_rect_handle(const AreaRect& start, RectHandle handle, bool lock_ratio, float dx, float dy,
                          float bound_w, float bound_h, float ratio) {
    const auto [x0, y0, x1, y1] = start;
    if (handle.moves_all()) {
        // Limits the offset instead of the edges, so the size is kept. An area from 10 to 60 in a
        // width of 100 may move by -10..40; a drag of 70 puts it at 50..100. An area wider than
        // the picture ends up with its left edge at 0.
        const float mx = clamp_lower_wins(dx, -x0, bound_w - x1);
        const float my = clamp_lower_wins(dy, -y0, bound_h - y1);
        return {x0 + mx, y0 + my, x1 + mx, y1 + my};
    }
    AreaRect moved = start;
    // Only the edges the handle names move, and each stops MIN_SIZE short of the opposite edge:
    // with x1 at 60 the left edge goes no further than 52.
    if (handle.left) moved.x0 = clamp_lower_wins(x0 + dx, 0.0F, x1 - MIN_SIZE);
    if (handle.right) moved.x1 = clamp_upper_wins(x1 + dx, x0 + MIN_SIZE, bound_w);
    if (handle.top) moved.y0 = clamp_lower_wins(y0 + dy, 0.0F, y1 - MIN_SIZE);
    if (handle.bottom) moved.y1 = clamp_upper_wins(y1 + dy, y0 + MIN_SIZE, bound_h);
    // The negated comparison also turns away a NaN ratio. edit_areas passes no lock and ratio 0,
    // so its drags end here.
    if (!lock_ratio || !(ratio > 0.0F) || !std::isfinite(ratio)) return moved;

    float w = moved.x1 - moved.x0;
    float h = moved.y1 - moved.y0;
    // Width leads for side and corner handles, height only for the plain top and bottom ones. With
    // ratio 2, a width of 100 gives a height of 50.
    if (handle.left || handle.right) h = w / ratio;
    else w = ratio * h;
    // Keeps the divisions below from meeting a zero, negative or NaN size.
    if (!(w > 0.0F) || !(h > 0.0F)) return moved;
    const float cx = (x0 + x1) / 2.0F;
    const float cy = (y0 + y1) / 2.0F;
    // The room runs from the edge that stays put to the picture's border. On an axis the handle
    // does not move, the area grows evenly about its centre, so the room is twice the shorter
    // distance: centre 30 in a width of 100 leaves 60.
    const float room_across = handle.left ? x1 : handle.right ? bound_w - x0 : 2.0F * std::min(cx, bound_w - cx);
    const float room_down = handle.top ? y1 : handle.bottom ? bound_h - y0 : 2.0F * std::min(cy, bound_h - cy);
    // One factor, at most 1, shrinks both sides so that the ratio survives. A size of 100 x 50
    // with 40 of room down gives 0.8 and becomes 80 x 40.
    const float fit = std::min({room_across / w, room_down / h, 1.0F});
    w *= fit;
    h *= fit;
    // Places the new size against the edge opposite the handle, or about the old centre on an axis
    // the handle leaves alone.
    const float left = handle.left ? x1 - w : handle.right ? x0 : cx - w / 2.0F;
    const float top = handle.top ? y1 - h : handle.bottom ? y0 : cy - h / 2.0F;
    return {left, top, left + w, top + h};
}

// Inside an area but off its handles the answer is the grab pointer, as a drag from there moves
// the area. No answer leaves the choice to the caller.
std::optional<Cursor> handle_cursor(std::optional<RectHandle> handle, bool inside) {
    if (!handle) return inside ? std::optional(Cursor::Grab) : std::nullopt;
    if (handle->moves_all()) return Cursor::Grab;
    if (*handle == HANDLE_TOP_LEFT || *handle == HANDLE_BOTTOM_RIGHT) return Cursor::ResizeNWSE;
    if (*handle == HANDLE_TOP_RIGHT || *handle == HANDLE_BOTTOM_LEFT) return Cursor::ResizeNESW;
    if (*handle == HANDLE_LEFT || *handle == HANDLE_RIGHT) return Cursor::ResizeEW;
    if (*handle == HANDLE_TOP || *handle == HANDLE_BOTTOM) return Cursor::ResizeNS;
    return std::nullopt;
}

void paint_rect_handles(ImDrawList* painter, const AreaRect& rect, ui::Color colour) {
    const float cx = (rect.x0 + rect.x1) / 2.0F;
    const float cy = (rect.y0 + rect.y1) / 2.0F;
    struct Mark {
        ImVec2 centre;
        ImVec2 size;
    };
    const ImVec2 corner(16.0F, 16.0F);
    const ImVec2 bar_across(30.0F, 7.0F);
    const ImVec2 bar_down(7.0F, 30.0F);
    const std::array<Mark, 8> marks = {{
        {ImVec2(rect.x0, rect.y0), corner},
        {ImVec2(rect.x1, rect.y0), corner},
        {ImVec2(rect.x0, rect.y1), corner},
        {ImVec2(rect.x1, rect.y1), corner},
        {ImVec2(cx, rect.y0), bar_across},
        {ImVec2(cx, rect.y1), bar_across},
        {ImVec2(rect.x0, cy), bar_down},
        {ImVec2(rect.x1, cy), bar_down},
    }};
    const ImU32 rim = ui::to_imgui(ui::Color{220, 220, 220, 220});
    const ImU32 fill = ui::to_imgui(colour);
    for (const Mark& mark : marks) {
        const ImVec2 min(mark.centre.x - mark.size.x / 2.0F, mark.centre.y - mark.size.y / 2.0F);
        const ImVec2 max(mark.centre.x + mark.size.x / 2.0F, mark.centre.y + mark.size.y / 2.0F);
        // The rim is a rectangle 1.5 points larger on each side, painted first so that the fill
        // covers all but its border.
        painter->AddRectFilled(ImVec2(min.x - 1.5F, min.y - 1.5F), ImVec2(max.x + 1.5F, max.y + 1.5F), rim, 4.0F);
        painter->AddRectFilled(min, max, fill, 3.0F);
    }
}

// Turns picture coordinates into shares of the box, the form paint_outline reads back: x 30 in a
// box from 20 to 60 becomes 0.25. A box without width or height gives 0 on that axis instead of
// dividing by zero.
std::vector<ops::Point> points_in_box(const std::vector<ImVec2>& points, const AreaRect& box) {
    const float w = box.x1 - box.x0;
    const float h = box.y1 - box.y0;
    std::vector<ops::Point> across;
    across.reserve(points.size());
    for (const ImVec2& p : points)
        across.push_back(ops::Point{w != 0.0F ? (p.x - box.x0) / w : 0.0F, h != 0.0F ? (p.y - box.y0) / h : 0.0F});
    return across;
}

// One frame of the area editor, in a fixed order: start a drag, carry it on, finish it on release,
// then click, delete key, painting and pointer shape. Later steps rely on it: painting shows this
// frame's edits, and a click is ignored when the same release ended a drag. The answer is true
// only when areas were added, changed or removed; a new selection alone does not count.
bool edit_areas(EditorServices& services, const PictureView& view, std::vector<AreaRect>& rects,
                std::vector<AreaOutline>& outlines, ops::Outline tool, float width, float height,
                std::optional<std::size_t>& selected, ui::Color colour) {
    // The two lists are parallel by index; areas without an outline get a default one and surplus
    // outlines go.
    outlines.resize(rects.size());
    bool changed = false;
    const ImGuiIO& io = ImGui::GetIO();
    const float scale = view.scale;
    // Without a positive, finite scale, screen and picture positions cannot be converted, so
    // pointer edits and painting are skipped.
    const bool usable = scale > 0.0F && std::isfinite(scale);

    const ImGuiID key = ImGui::GetID("##picture-view");
    const int frame = ImGui::GetFrameCount();
    auto& drags = ui::context_value<AreaDrags>().by_panel;
    if (auto stale = drags.find(key); stale != drags.end() && stale->second.frame < frame - 1) drags.erase(stale);
    auto stored = drags.find(key);

    // A drag starts once the pressed pointer has moved past the GUI's drag distance; until then a
    // release is a click.
    if (usable && view.held && stored == drags.end() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // The place of the press counts, since the pointer has already travelled the drag distance
        // and may have left the handle it was aimed at.
        ImVec2 pointer = io.MouseClickedPos[ImGuiMouseButton_Left];
        if (!valid_point(pointer)) pointer = io.MousePos;
        if (valid_point(pointer)) {
            std::optional<AreaDrag> drag;
            // The selected area's handles come first, so they can be gripped even where another
            // area lies on top or slightly outside the area itself.
            if (selected && *selected < rects.size()) {
                if (auto handle = hit_rect_handle(to_screen(view, rects[*selected]), pointer))
                    drag = ResizeDrag{*handle, *selected, rects[*selected], pointer};
            }
            if (!drag) {
                if (auto under = area_at(view, rects, pointer)) {
                    selected = *under;
                    drag = ResizeDrag{HANDLE_MOVE, *under, rects[*under], pointer};
                }
            }
            if (!drag && tool == ops::Outline::Free)
                drag = FreeDrag{{clamp_point(to_picture(view, pointer), width, height)}};
            if (!drag) drag = NewShapeDrag{to_picture(view, pointer)};
            // The iterator is renewed so that the block below applies the movement made so far in
            // this same frame.
            stored = drags.insert_or_assign(key, StoredDrag{std::move(*drag), frame}).first;
        }
    }

    if (stored != drags.end() && view.held) {
        // Marked even when the pointer position is unusable, or the drag would count as stale two
        // frames later.
        stored->second.frame = frame;
        const ImVec2 pointer = io.MousePos;
        if (usable && valid_point(pointer)) {
            AreaDrag& drag = stored->second.drag;
            if (auto* shape = std::get_if<NewShapeDrag>(&drag)) {
                const ImVec2 s = shape->start;
                const ImVec2 c = to_picture(view, pointer);
                const AreaRect made{std::max(std::min(s.x, c.x), 0.0F), std::max(std::min(s.y, c.y), 0.0F),
                                    std::min(std::max(s.x, c.x), width), std::min(std::max(s.y, c.y), height)};
                // Measured in screen points, so the needed drag feels the same at every zoom: at
                // scale 0.5, more than 12 picture units each way.
                if ((made.x1 - made.x0) * scale > DRAW_THRESHOLD && (made.y1 - made.y0) * scale > DRAW_THRESHOLD) {
                    rects.push_back(made);
                    outlines.push_back(
                        AreaOutline{tool == ops::Outline::Ellipse ? ops::Outline::Ellipse : ops::Outline::Rect, {}});
                    selected = rects.size() - 1;
                    // The corner under the pointer becomes the handle: starting at x 50 with the
                    // pointer at 20, the left edge moves and the right one stays at 50.
                    const RectHandle corner{s.x > c.x, s.x <= c.x, s.y > c.y, s.y <= c.y};
                    // The same press goes on as a resize of the new area. This replaces the
                    // variant's content, so `shape` must not be used afterwards.
                    drag = ResizeDrag{corner, rects.size() - 1, made, pointer};
                    changed = true;
                }
            } else if (auto* free = std::get_if<FreeDrag>(&drag)) {
                const ImVec2 point = clamp_point(to_picture(view, pointer), width, height);
                // Points closer than the step are left out, which keeps a slow stroke from piling
                // up points.
                if (free->points.empty() || distance(point, free->points.back()) * scale > FREE_STEP)
                    free->points.push_back(point);
            } else if (auto* resize = std::get_if<ResizeDrag>(&drag); resize != nullptr && resize->index < rects.size()) {
                const AreaRect moved = drag_rect_handle(resize->start, resize->handle, false,
                                                        (pointer.x - resize->pointer.x) / scale,
                                                        (pointer.y - resize->pointer.y) / scale, width, height, 0.0F);
                // Holding still, or pushing against a limit, reports no change.
                if (moved != rects[resize->index]) {
                    rects[resize->index] = moved;
                    changed = true;
                }
            }
        }
    }

    bool dragged = false;
    if (stored != drags.end() && !view.held) {
        dragged = true;
        // Three points are the fewest that enclose an area. Other kinds of drag need nothing on
        // release: a resize is already applied, and a new area that stayed too small is dropped.
        if (const auto* free = std::get_if<FreeDrag>(&stored->second.drag); free != nullptr && free->points.size() >= 3) {
            AreaRect box{free->points.front().x, free->points.front().y, free->points.front().x,
                         free->points.front().y};
            for (const ImVec2& p : free->points) {
                box.x0 = std::min(box.x0, p.x);
                box.y0 = std::min(box.y0, p.y);
                box.x1 = std::max(box.x1, p.x);
                box.y1 = std::max(box.y1, p.y);
            }
            // A stroke that is nearly flat in either direction leaves no area.
            if ((box.x1 - box.x0) * scale >= DRAW_THRESHOLD && (box.y1 - box.y0) * scale >= DRAW_THRESHOLD) {
                rects.push_back(box);
                outlines.push_back(AreaOutline{ops::Outline::Free, points_in_box(free->points, box)});
                selected = rects.size() - 1;
                changed = true;
            }
        }
        drags.erase(stored);
        // The erased iterator is invalid, and the painting below tests it again.
        stored = drags.end();
    }

    // A click beside every area clears the selection, because area_at then gives none.
    if (view.response.clicked && !dragged && usable && valid_point(io.MousePos))
        selected = area_at(view, rects, io.MousePos);

    // While a text field takes input, these keys edit its text and must not remove an area. Key
    // repeat is off, so one press removes one area.
    const bool typing = io.WantTextInput;
    const bool delete_pressed = ImGui::IsKeyPressed(ImGuiKey_Delete, false) ||
                                ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
    if (selected && !typing && delete_pressed && *selected < rects.size()) {
        const auto at = static_cast<std::ptrdiff_t>(*selected);
        rects.erase(rects.begin() + at);
        if (*selected < outlines.size()) outlines.erase(outlines.begin() + at);
        selected.reset();
        changed = true;
    }

    // Comes after the delete keys, which work without a scale.
    if (!usable) return changed;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The 8 points around the picture are half a corner mark, so handles on its border stay
    // visible.
    draw->PushClipRect(ImVec2(view.min.x - 8.0F, view.min.y - 8.0F), ImVec2(view.max.x + 8.0F, view.max.y + 8.0F),
                       true);
    const ImU32 accent = ui::to_imgui(colour);
    const ImU32 white = IM_COL32_WHITE;
    const std::size_t count = std::min(rects.size(), outlines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const AreaRect screen = to_screen(view, rects[i]);
        const bool chosen = selected == i;
        paint_outline(draw, screen, outlines[i], chosen ? accent : white, chosen ? 2.0F : 1.5F);
        if (!chosen) continue;
        // The handles sit on the bounding box, so for an ellipse or free shape that box is drawn
        // faintly as well.
        if (outlines[i].kind != ops::Outline::Rect)
            draw->AddRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1),
                          ui::to_imgui(half_strength(colour)), 0.0F, 0, 1.0F);
        paint_rect_handles(draw, screen, colour);
    }
    // The stroke under way is drawn open; it is closed only once release has made it an area.
    if (stored != drags.end()) {
        if (const auto* free = std::get_if<FreeDrag>(&stored->second.drag); free != nullptr && free->points.size() >= 2) {
            std::vector<ImVec2> points;
            points.reserve(free->points.size());
            for (const ImVec2& p : free->points)
                points.emplace_back(view.min.x + p.x * scale, view.min.y + p.y * scale);
            draw->AddPolyline(points.data(), static_cast<int>(points.size()), accent, ImDrawFlags_None, 2.0F);
        }
    }
    draw->PopClipRect();

    if (view.response.hovered && valid_point(io.MousePos)) {
        const ImVec2 pointer = io.MousePos;
        std::optional<RectHandle> handle;
        // Repeats the order of tests used when a drag starts, so the pointer announces what a
        // press would do: resize, move, or draw with the crosshair.
        if (selected && *selected < rects.size()) handle = hit_rect_handle(to_screen(view, rects[*selected]), pointer);
        const bool inside = area_at(view, rects, pointer).has_value();
        services.request_cursor(handle_cursor(handle, inside).value_or(Cursor::Crosshair));
    }
    return changed;
}

}  // namespace quintavel::editors
