// Areas drawn over a picture preview: drawing, selecting, moving, resizing and deleting
// rectangles, ellipses and free-hand outlines, and the rectangle handles that the crop rectangle
// shares. Everything runs on the UI thread, once per frame, after the `picture_view` it works on.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <imgui.h>

#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// A rectangle: left, top, right, bottom. Areas are in picture units (x0 < x1, y0 < y1, inside the
// picture); the handle helpers also take screen rectangles in points.
struct AreaRect {
    float x0 = 0.0F;
    float y0 = 0.0F;
    float x1 = 0.0F;
    float y1 = 0.0F;
    bool operator==(const AreaRect&) const = default;
};

// What an area covers inside its rectangle: the whole of it, the inscribed ellipse, or a closed
// free outline through points (u, v) from 0 to 1 across the rectangle.
struct AreaOutline {
    ops::Outline kind = ops::Outline::Rect;
    std::vector<ops::Point> points;  // for Free
    bool operator==(const AreaOutline&) const = default;
};

// Which edges of a rectangle a drag moves; all four move the whole rectangle.
struct RectHandle {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool operator==(const RectHandle&) const = default;

    bool moves_all() const { return left && right && top && bottom; }
};

inline constexpr RectHandle HANDLE_TOP_LEFT{true, false, true, false};
inline constexpr RectHandle HANDLE_TOP_RIGHT{false, true, true, false};
inline constexpr RectHandle HANDLE_BOTTOM_LEFT{true, false, false, true};
inline constexpr RectHandle HANDLE_BOTTOM_RIGHT{false, true, false, true};
inline constexpr RectHandle HANDLE_TOP{false, false, true, false};
inline constexpr RectHandle HANDLE_BOTTOM{false, false, false, true};
inline constexpr RectHandle HANDLE_LEFT{true, false, false, false};
inline constexpr RectHandle HANDLE_RIGHT{false, true, false, false};
inline constexpr RectHandle HANDLE_MOVE{true, true, true, true};

// One frame of the areas over the view: keeps `outlines` as long as `rects` (filling with Rect),
// draws new areas with `tool` by dragging over empty picture, selects by pressing or clicking,
// moves and resizes by dragging, deletes the selected area with Delete (or Backspace), paints
// every area and asks for the pointer's cursor. The drag in progress is kept by the GUI under the
// picture panel's id. True when an area was added, deleted, moved or resized, or a free-hand
// outline was completed.
bool edit_areas(EditorServices& services, const PictureView& view, std::vector<AreaRect>& rects,
                std::vector<AreaOutline>& outlines, ops::Outline tool, float width, float height,
                std::optional<std::size_t>& selected, ui::Color colour);

// The handle of the screen rectangle under the pointer: a corner within 20 points (top-left,
// top-right, bottom-left, bottom-right first), else an edge within 10 points beside the rectangle.
std::optional<RectHandle> hit_rect_handle(const AreaRect& rect, ImVec2 pointer);

// The rectangle after dragging the handle by (dx, dy) picture units inside 0..bound_w x
// 0..bound_h: a move keeps the size; moved edges keep the rectangle at least 8 units across;
// with `lock_ratio` the result keeps width / height = `ratio` and fits the room it has.
AreaRect drag_rect_handle(const AreaRect& start, RectHandle handle, bool lock_ratio, float dx, float dy,
                          float bound_w, float bound_h, float ratio);

// The cursor over a handle (none: the open hand inside an area, else no wish).
std::optional<Cursor> handle_cursor(std::optional<RectHandle> handle, bool inside);

// The eight handles of a screen rectangle: 16-point corner squares and 30 x 7 edge bars, each on
// a white rim.
void paint_rect_handles(ImDrawList* painter, const AreaRect& rect, ui::Color colour);

// The points as (u, v) across the box.
std::vector<ops::Point> points_in_box(const std::vector<ImVec2>& points, const AreaRect& box);

}  // namespace quintavel::editors
