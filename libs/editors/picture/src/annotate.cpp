// The annotate editor.
#include "quintavel/editors/annotate.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;
using imaging::Annotation;
using imaging::MarkPoint;
using K = imaging::AnnotationKind;

namespace {

// Lets the user put marks on a picture, previews them and turns them into an edit job. In ui() the
// picture and font jobs are polled, the preview texture is redrawn if drop_preview() cleared its
// flag, and mouse input goes to pointer(), which calls start_drag(), drag_to(), end_drag() or
// click(). Mark points are in pixels of the full picture. selection_ and drag_index_ are indexes
// into marks_, so code that shortens or replaces the list resets the selection and the drag.
// push_undo() has to run before a change, because it saves the list as it stands. build_job()
// converts the same marks into operation parameters.
constexpr std::string_view TEXTURE_NAME = "annotate";

// One entry of the tool row: hover labels the icon button, and hint is the line shown below the
// options while the tool is active.
struct ToolButton {
    AnnotateTool tool;
    ui::Icon icon;
    MessageId hover;
    MessageId hint;
};
// options() finds the hint by using the value of tool_ as an index, so the rows must stand in the
// order of the AnnotateTool values. A row out of place would show the wrong hint, although its
// button would still choose the right tool, because the button reads the tool from the row itself.
constexpr std::array<ToolButton, ANNOTATE_TOOL_COUNT> TOOL_BUTTONS = {{
    {AnnotateTool::Arrow, ui::Icon::Arrow, MessageId::Arrow, MessageId::DragTailTowardArrowhead},
    {AnnotateTool::Highlighter, ui::Icon::Highlighter, MessageId::Highlighter, MessageId::DragPhotoDrawDrag},
    {AnnotateTool::Text, ui::Icon::Text, MessageId::Text, MessageId::ClickWhereShouldGo},
    {AnnotateTool::Rectangle, ui::Icon::Rectangle, MessageId::Rectangle, MessageId::DragPhotoDrawDrag},
    {AnnotateTool::Ellipse, ui::Icon::Ellipse, MessageId::Ellipse, MessageId::DragPhotoDrawDrag},
    {AnnotateTool::Draw, ui::Icon::Annotate, MessageId::Draw, MessageId::DragPhotoDrawDrag},
    {AnnotateTool::Number, ui::Icon::Number, MessageId::NumberedLabel, MessageId::ClickWhereShouldGo},
    {AnnotateTool::Magnifier, ui::Icon::ZoomIn, MessageId::Magnifier, MessageId::DragCenterOutwardSize},
    {AnnotateTool::Callout, ui::Icon::Callout, MessageId::Callout, MessageId::DragPointBeingExplained},
    {AnnotateTool::Picture, ui::Icon::ImageAdd, MessageId::AddAnImage, MessageId::DragPhotoPlaceChosen},
}};

// The extensions the picture dialog offers.

// Lines of a text and the characters (code points) of its longest line.
std::pair<std::size_t, std::size_t> text_extent(std::string_view text) {
    // A text has one line more than it has line breaks, so an empty text gives 1 line with a
    // longest of 0. "ab", a break and "cde" give 2 and 3, and a trailing break adds an empty last
    // line.
    std::size_t lines = 1;
    std::size_t longest = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, so the count is far too large and substr cuts it to the
        // rest of the text. After a trailing break start equals the text's length, which substr
        // still accepts.
        longest = std::max(longest, platform::code_point_count(text.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        ++lines;
        start = end + 1;
    }
    return {lines, longest};
}

// Sorts the corners, so a drag in any direction gives x0 <= x1 and y0 <= y1: (60, 10) and (10, 40)
// become 10..60 across and 10..40 down. mark_at() relies on this order.
MarkBox box_of(MarkPoint a, MarkPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Grows the box just enough to take in the point; a point already inside leaves it as it was.
MarkBox span(MarkBox box, MarkPoint p) {
    return {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
}

// The box starts as the first point and not as zeros, which would stretch every stroke's box to
// the picture's origin. Without points there is no box, and the mark can then be neither hit nor
// outlined.
std::optional<MarkBox> points_box(const std::vector<MarkPoint>& points) {
    if (points.empty()) return std::nullopt;
    MarkBox box = box_of(points.front(), points.front());
    for (const MarkPoint& p : points) box = span(box, p);
    return box;
}

MarkPoint moved(MarkPoint p, float dx, float dy) { return {p.x + dx, p.y + dy}; }

// Every point of the mark moved by (dx, dy).
void move_mark(Annotation& mark, float dx, float dy) {
    // Only positions change; radii, text sizes and stroke widths stay. The chain has no final
    // check, so a new kind of mark compiles without a branch here but would not follow the mouse.
    std::visit(
        [&](auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, K::Arrow>) {
                kind.from = moved(kind.from, dx, dy);
                kind.to = moved(kind.to, dx, dy);
            } else if constexpr (std::is_same_v<T, K::Rectangle> || std::is_same_v<T, K::Ellipse> ||
                                 std::is_same_v<T, K::Picture>) {
                kind.a = moved(kind.a, dx, dy);
                kind.b = moved(kind.b, dx, dy);
            } else if constexpr (std::is_same_v<T, K::Pen> || std::is_same_v<T, K::Highlight>) {
                for (MarkPoint& p : kind.points) p = moved(p, dx, dy);
            } else if constexpr (std::is_same_v<T, K::Text> || std::is_same_v<T, K::Number>) {
                kind.at = moved(kind.at, dx, dy);
            } else if constexpr (std::is_same_v<T, K::Callout>) {
                kind.at = moved(kind.at, dx, dy);
                kind.tip = moved(kind.tip, dx, dy);
            } else if constexpr (std::is_same_v<T, K::Magnifier>) {
                kind.center = moved(kind.center, dx, dy);
            }
        },
        mark.kind);
}

ops::Point op_point(MarkPoint p) { return {p.x, p.y}; }

std::vector<ops::Point> op_points(const std::vector<MarkPoint>& points) {
    std::vector<ops::Point> out;
    out.reserve(points.size());
    for (const MarkPoint& p : points) out.push_back(op_point(p));
    return out;
}

}  // namespace

// The width follows the picture's size so that marks look alike on small and large pictures: 4000
// pixels at 0.004 give 16. The floor of 1 applies to small ones, where 200 pixels would give 0.8.
float annotate_stroke_width(float longer_side, float width_fraction) {
    return std::max(longer_side * width_fraction, 1.0F);
}

std::string mark_color_text(const MarkColor& color) {
    // Holds "#", eight hex digits and the terminating zero, exactly ten characters. Red at half
    // opacity, {255, 0, 0, 128}, becomes "#ff000080".
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", color[0], color[1], color[2], color[3]);
    return text;
}

// Used both for hit tests and for the selection outline. Text sizes are estimated from character
// counts without asking a font, so the boxes of text marks are approximate and do not depend on
// the font job.
std::optional<MarkBox> mark_bounds(const Annotation& mark) {
    return std::visit(
        [](const auto& kind) -> std::optional<MarkBox> {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, K::Arrow>) {
                return box_of(kind.from, kind.to);
            } else if constexpr (std::is_same_v<T, K::Rectangle> || std::is_same_v<T, K::Ellipse> ||
                                 std::is_same_v<T, K::Picture>) {
                return box_of(kind.a, kind.b);
            } else if constexpr (std::is_same_v<T, K::Pen> || std::is_same_v<T, K::Highlight>) {
                return points_box(kind.points);
            } else if constexpr (std::is_same_v<T, K::Text>) {
                const auto [lines, longest] = text_extent(kind.text);
                // Assumes 0.6 of the text size for a character and 1.3 for a line: two lines with
                // a longest of 5 at size 20 give 60 by 52. An empty text counts as one character
                // wide, so it can still be clicked.
                const float width = static_cast<float>(std::max<std::size_t>(longest, 1)) * kind.size * 0.6F;
                const float height = static_cast<float>(lines) * kind.size * 1.3F;
                return MarkBox{kind.at.x, kind.at.y, kind.at.x + width, kind.at.y + height};
            } else if constexpr (std::is_same_v<T, K::Callout>) {
                const auto [lines, longest] = text_extent(kind.text);
                (void)lines;
                // Half a text size of margin on both sides adds up to one whole size: 5 characters
                // at size 20 give 20 + 60 = 80. The height is that of one line plus a margin, 2.3
                // * 20 = 46, whatever the number of lines.
                const float width = kind.size + static_cast<float>(longest) * kind.size * 0.6F;
                const MarkBox bubble{kind.at.x, kind.at.y, kind.at.x + width, kind.at.y + 2.3F * kind.size};
                // The tip may lie far from the bubble. Taking it in makes the outline enclose
                // both, and the space between them counts as a hit too.
                return span(bubble, kind.tip);
            } else if constexpr (std::is_same_v<T, K::Number>) {
                const float half = 0.75F * kind.size;
                return MarkBox{kind.at.x - half, kind.at.y - half, kind.at.x + half, kind.at.y + half};
            } else {
                // Stops compilation when a kind of mark is added without a box of its own here.
                static_assert(std::is_same_v<T, K::Magnifier>);
                return MarkBox{kind.center.x - kind.radius, kind.center.y - kind.radius, kind.center.x + kind.radius,
                               kind.center.y + kind.radius};
            }
        },
        mark.kind);
}

// Tests boxes and not the drawn lines, so a point in the empty middle of a rectangle or beside a
// diagonal arrow also hits. With a tolerance of 14, a box from 10 to 60 is hit from -4 to 74, both
// ends included.
std::optional<std::size_t> mark_at(std::span<const Annotation> marks, MarkPoint point, float tolerance) {
    // Goes from the last mark to the first, so where marks overlap the one added latest wins. The
    // decrement in the condition keeps the unsigned index from going below zero inside the loop.
    for (std::size_t i = marks.size(); i-- > 0;) {
        const auto box = mark_bounds(marks[i]);
        if (box && point.x >= box->x0 - tolerance && point.x <= box->x1 + tolerance && point.y >= box->y0 - tolerance &&
            point.y <= box->y1 + tolerance)
            return i;
    }
    return std::nullopt;
}

// load_ is started from input_ and converters_, which therefore have to be declared before it in
// the class, as members are initialised in that order. Polling at once takes in results that are
// already there, before the first frame is drawn.
AnnotateEditor::AnnotateEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)),
      converters_(converters),
      load_(start_picture_load(jobs, input_, converters_)),
      fonts_loader_(start_font_discovery_job(jobs)) {
    poll_picture();
    poll_fonts();
}

// Takes a finished load result in place of starting a job, so loaded() can answer right after
// construction. The fonts may still be on their way in the slot that is handed over.
AnnotateEditor::AnnotateEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                               FontsSlot fonts)
    : input_(std::move(input)), converters_(converters), fonts_loader_(std::move(fonts)) {
    load_.outcome = std::move(loaded);
    poll_fonts();
}

void AnnotateEditor::poll_picture() { (void)poll_picture_load(load_); }

// The fonts are taken once. The message is moved out before the slot is dropped, since arrived
// points into the slot; later calls return at the first line.
void AnnotateEditor::poll_fonts() {
    if (fonts_) return;
    if (FontsMessage* arrived = poll_job_slot(fonts_loader_)) {
        fonts_ = std::move(*arrived);
        drop_job_slot(fonts_loader_);
    }
}

const LoadedPicture* AnnotateEditor::loaded() const { return loaded_picture(load_); }

// Until a picture is loaded a fixed side stands in, so stroke widths can be worked out at any
// time.
float AnnotateEditor::longer_side() const {
    const LoadedPicture* picture = loaded();
    if (picture == nullptr) return ANNOTATE_UNLOADED_SIDE;
    return static_cast<float>(std::max(picture->full->width, picture->full->height));
}

bool AnnotateEditor::is_ready() const { return loaded() != nullptr && !marks_.empty(); }

// Saves a copy of the whole list, and past the limit the oldest copy goes. It must be called
// before the change; called afterwards, undo() would bring back the list the user already sees.
void AnnotateEditor::push_undo() {
    undo_.push_back(marks_);
    if (undo_.size() > ANNOTATE_UNDO_LIMIT) undo_.erase(undo_.begin());
}

// Only clears the flag. The next ui() call with a texture store draws the marks again, so several
// changes within one frame cost one redraw.
void AnnotateEditor::drop_preview() { texture_made_ = false; }

// Gives the mark the colour and stroke width in force now. Later changes of these settings reach
// it only while it is the selected mark.
Annotation AnnotateEditor::new_mark(K::Variant kind) const {
    return Annotation{std::move(kind), color_, stroke_width()};
}

// Leaves the undo copy to the caller. The new mark becomes the selection, so the colour, size and
// text controls act on it straight away.
void AnnotateEditor::add_mark(Annotation mark) {
    marks_.push_back(std::move(mark));
    selection_ = marks_.size() - 1;
    drop_preview();
}

// Can itself be undone. An empty list is not saved, as that would put a step on the undo stack
// that changes nothing.
void AnnotateEditor::reset() {
    if (!marks_.empty()) {
        push_undo();
        marks_.clear();
    }
    selection_.reset();
    drag_mode_ = DragMode::Idle;
    drop_preview();
}

// Adds one arrow so that is_ready() can become true without any drawing by the user. It does
// nothing when there are marks, and it leaves no undo step.
void AnnotateEditor::fill_demo_input() {
    if (!marks_.empty()) return;
    marks_.push_back(new_mark(K::Arrow{{10, 10}, {60, 40}}));
    drop_preview();
}

// A press on an existing mark moves that mark, whichever tool is active; only a press elsewhere
// draws. Both cases save one undo copy here and none in drag_to(), so a whole drag is undone in
// one step.
void AnnotateEditor::start_drag(MarkPoint point) {
    drag_last_ = point;
    // In picture pixels, growing with the stroke: a width of 4 gives a reach of 14. click() uses
    // the same formula, so clicking and dragging agree on what is hit.
    const float tolerance = 2.0F * stroke_width() + 6.0F;
    if (const auto hit = mark_at(marks_, point, tolerance)) {
        push_undo();
        selection_ = *hit;
        drag_mode_ = DragMode::Moving;
        drag_index_ = *hit;
        return;
    }
    std::optional<K::Variant> kind;
    switch (tool_) {
    // Both ends start at the pressed point, and drag_to() then moves one of them.
    case AnnotateTool::Arrow: kind = K::Arrow{point, point}; break;
    case AnnotateTool::Rectangle: kind = K::Rectangle{point, point}; break;
    case AnnotateTool::Ellipse: kind = K::Ellipse{point, point}; break;
    case AnnotateTool::Draw: kind = K::Pen{{point}}; break;
    case AnnotateTool::Highlighter: kind = K::Highlight{{point}}; break;
    case AnnotateTool::Magnifier: kind = K::Magnifier{point, 2.0F * text_size(), 2.0F}; break;
    case AnnotateTool::Callout: kind = K::Callout{std::string(NEW_MARK_TEXT), point, point, text_size()}; break;
    case AnnotateTool::Picture:
        // Without a chosen picture kind stays empty, and the drag ends as Idle below.
        if (to_place_) kind = K::Picture{point, point, to_place_};
        break;
    // These two are placed by click(), so a drag with them on free ground draws nothing.
    case AnnotateTool::Text:
    case AnnotateTool::Number: break;
    }
    if (!kind) {
        drag_mode_ = DragMode::Idle;
        return;
    }
    push_undo();
    add_mark(new_mark(std::move(*kind)));
    drag_mode_ = DragMode::Drawing;
    // add_mark() appends, so the mark being drawn is the last one.
    drag_index_ = marks_.size() - 1;
}

// Moving shifts the mark by the step since the last call, while drawing sets its free end to the
// pointer. The index is checked as well as the mode, because it is used directly on marks_.
void AnnotateEditor::drag_to(MarkPoint point) {
    const MarkPoint last = drag_last_;
    // The previous point is kept in last first, since the movement is the difference between the
    // two: from (10, 10) to (14, 8) the mark moves by 4 and -2.
    drag_last_ = point;
    if (drag_mode_ == DragMode::Idle || drag_index_ >= marks_.size()) return;
    Annotation& mark = marks_[drag_index_];
    if (drag_mode_ == DragMode::Moving) {
        // A step of zero keeps the preview valid and saves a redraw.
        if (point.x == last.x && point.y == last.y) return;
        move_mark(mark, point.x - last.x, point.y - last.y);
        drop_preview();
        return;
    }
    std::visit(
        [&](auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, K::Arrow>) {
                kind.to = point;
            } else if constexpr (std::is_same_v<T, K::Rectangle> || std::is_same_v<T, K::Ellipse>) {
                kind.b = point;
            } else if constexpr (std::is_same_v<T, K::Pen> || std::is_same_v<T, K::Highlight>) {
                kind.points.push_back(point);
            } else if constexpr (std::is_same_v<T, K::Callout>) {
                // The tip stays at the pressed point, the thing being explained, and the bubble
                // follows the pointer.
                kind.at = point;
            } else if constexpr (std::is_same_v<T, K::Magnifier>) {
                // The radius is the distance from the centre: a centre at (100, 100) and a pointer
                // at (130, 140) give 50. The minimum keeps a short drag from leaving a lens too
                // small to see or grab.
                kind.radius = std::max(std::hypot(point.x - kind.center.x, point.y - kind.center.y), MAGNIFIER_MIN_RADIUS);
            } else if constexpr (std::is_same_v<T, K::Picture>) {
                const float width = kind.picture ? static_cast<float>(kind.picture->width) : 1.0F;
                const float height = kind.picture ? static_cast<float>(kind.picture->height) : 1.0F;
                // Only the horizontal distance counts, and the height follows from the picture's
                // proportions: 200 across with a picture of 800 by 400 puts b 100 below a. The
                // picture extends downward even when dragged to the left, and the maximum avoids a
                // division by zero.
                kind.b = {point.x, kind.a.y + std::abs(point.x - kind.a.x) * height / std::max(width, 1.0F)};
            }
        },
        mark.kind);
    drop_preview();
}

// A chosen picture is placed once, and the tool then goes back to the arrow. Moving another mark
// in the meantime leaves the picture waiting, because the mode is then Moving and not Drawing.
void AnnotateEditor::end_drag() {
    if (drag_mode_ == DragMode::Drawing && tool_ == AnnotateTool::Picture) {
        to_place_.reset();
        tool_ = AnnotateTool::Arrow;
    }
    drag_mode_ = DragMode::Idle;
}

// Selecting comes before placing, so a click near a mark adds nothing, even with the text or
// number tool. With the other tools a click on free ground clears the selection.
void AnnotateEditor::click(MarkPoint point) {
    const float tolerance = 2.0F * stroke_width() + 6.0F;
    if (const auto hit = mark_at(marks_, point, tolerance)) {
        selection_ = *hit;
        return;
    }
    if (tool_ == AnnotateTool::Text) {
        push_undo();
        add_mark(new_mark(K::Text{std::string(NEW_MARK_TEXT), point, text_size()}));
    } else if (tool_ == AnnotateTool::Number) {
        // The label is one more than the count of number marks in the list, so the first gets 1
        // and after two of them the next gets 3.
        const auto numbers = std::ranges::count_if(
            marks_, [](const Annotation& mark) { return std::holds_alternative<K::Number>(mark.kind); });
        push_undo();
        add_mark(new_mark(K::Number{point, static_cast<std::uint32_t>(numbers) + 1, text_size()}));
    } else {
        selection_.reset();
    }
}

// An index outside the list is ignored and leaves no undo step. The selection and the drag are
// reset because the marks behind the removed one move down by one place.
void AnnotateEditor::delete_mark(std::size_t index) {
    if (index >= marks_.size()) return;
    push_undo();
    marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(index));
    selection_.reset();
    drag_mode_ = DragMode::Idle;
    drop_preview();
}

// The selection is cleared because its index belonged to the list being replaced, where it may
// have meant another mark. There is no redo: the replaced list is discarded.
void AnnotateEditor::undo() {
    if (undo_.empty()) return;
    marks_ = std::move(undo_.back());
    undo_.pop_back();
    selection_.reset();
    drag_mode_ = DragMode::Idle;
    drop_preview();
}

// The colour is kept for new marks and also given to the selected one. The index is compared with
// the list's size before it is used.
void AnnotateEditor::set_color(const MarkColor& color) {
    color_ = color;
    if (selection_ && *selection_ < marks_.size()) {
        marks_[*selection_].color = color;
        drop_preview();
    }
}

// width_fraction_ has to be set first, because stroke_width() below works from it. The selected
// mark then gets the new width.
void AnnotateEditor::set_width_fraction(float fraction) {
    width_fraction_ = fraction;
    if (!selection_ || *selection_ >= marks_.size()) return;
    Annotation& mark = marks_[*selection_];
    const float width = stroke_width();
    mark.width = width;
    std::visit(
        [&](auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            // Marks with text scale along with the stroke, at six times its width: a stroke of 4
            // gives text of size 24. Other kinds only take the new width.
            if constexpr (std::is_same_v<T, K::Text> || std::is_same_v<T, K::Callout> || std::is_same_v<T, K::Number>)
                kind.size = 6.0F * width;
        },
        mark.kind);
    drop_preview();
}

// Only text and callout marks have a text to set; for other kinds the call returns early and the
// preview stays valid.
void AnnotateEditor::set_selected_text(std::string text) {
    if (!selection_ || *selection_ >= marks_.size()) return;
    Annotation& mark = marks_[*selection_];
    if (auto* t = std::get_if<K::Text>(&mark.kind)) {
        t->text = std::move(text);
    } else if (auto* callout = std::get_if<K::Callout>(&mark.kind)) {
        callout->text = std::move(text);
    } else {
        return;
    }
    drop_preview();
}

// The mark holds the pixels for drawing, while the edit job needs the file, so added_ remembers
// which path belongs to which picture. Entries are kept through reset(), since undo() can bring
// back a mark that needs one.
void AnnotateEditor::add_picture(std::shared_ptr<const codec::RgbaPicture> picture, fs::path path) {
    added_.emplace_back(picture, std::move(path));
    to_place_ = std::move(picture);
    tool_ = AnnotateTool::Picture;
}

bool AnnotateEditor::add_picture(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return false;
    add_picture(std::make_shared<const codec::RgbaPicture>(codec::to_rgba8(decoded->picture)), path);
    return true;
}

// Choosing the picture tool opens the dialog first. A cancelled dialog or a file that cannot be
// decoded leaves the current tool active, because only add_picture() switches to the picture tool.
void AnnotateEditor::choose_tool(AnnotateTool tool) {
    if (tool != AnnotateTool::Picture) {
        tool_ = tool;
        return;
    }
    if (!chooser_) return;
    if (const auto chosen = chooser_()) (void)add_picture(*chosen);
}

// Fails with an empty text when no picture is loaded. The marks go over without scaling, since
// their coordinates already refer to the full picture; only the preview needs a scale.
std::expected<std::unique_ptr<EditJob>, std::string> AnnotateEditor::build_job(const EditorContext& context) {
    if (loaded() == nullptr) return std::unexpected(std::string());
    ops::ImageAnnotate params;
    params.marks.reserve(marks_.size());
    for (const Annotation& mark : marks_) {
        ops::Mark made;
        made.color = mark_color_text(mark.color);
        made.width = mark.width;
        // The visitor has to return a shape in every branch, so a picture mark without a known
        // file is reported through this flag and ends the build after the visit.
        bool found = true;
        made.shape = std::visit(
            [&](const auto& kind) -> ops::MarkShape {
                using T = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<T, K::Arrow>) {
                    return ops::MarkArrow{op_point(kind.from), op_point(kind.to)};
                } else if constexpr (std::is_same_v<T, K::Rectangle>) {
                    return ops::MarkRectangle{op_point(kind.a), op_point(kind.b)};
                } else if constexpr (std::is_same_v<T, K::Ellipse>) {
                    return ops::MarkEllipse{op_point(kind.a), op_point(kind.b)};
                } else if constexpr (std::is_same_v<T, K::Pen>) {
                    return ops::MarkPen{op_points(kind.points)};
                } else if constexpr (std::is_same_v<T, K::Highlight>) {
                    return ops::MarkHighlight{op_points(kind.points)};
                } else if constexpr (std::is_same_v<T, K::Text>) {
                    return ops::MarkText{op_point(kind.at), kind.text, kind.size};
                } else if constexpr (std::is_same_v<T, K::Callout>) {
                    return ops::MarkCallout{op_point(kind.at), op_point(kind.tip), kind.text, kind.size};
                } else if constexpr (std::is_same_v<T, K::Number>) {
                    return ops::MarkNumber{op_point(kind.at), kind.n, kind.size};
                } else if constexpr (std::is_same_v<T, K::Magnifier>) {
                    return ops::MarkMagnifier{op_point(kind.center), kind.radius, kind.zoom};
                } else {
                    static_assert(std::is_same_v<T, K::Picture>);
                    // Compares the picture handles, so the mark finds the very entry that was made
                    // when its picture was chosen.
                    const auto added = std::ranges::find_if(
                        added_, [&](const auto& entry) { return entry.first == kind.picture; });
                    if (added == added_.end()) {
                        found = false;
                        return ops::MarkPicture{};
                    }
                    return ops::MarkPicture{op_point(kind.a), op_point(kind.b), added->second};
                }
            },
            mark.kind);
        if (!found) return std::unexpected(std::string());
        params.marks.push_back(std::move(made));
    }
    return make_edit_job(context, ops::Edit(std::move(params)), {input_}, converters_,
                         fonts_ ? *fonts_ : std::vector<platform::FontFace>{});
}

void AnnotateEditor::pointer(const PictureView& view) {
    const ImGuiIO& io = ImGui::GetIO();
    // Written as a negation so that NaN is refused along with zero and negative scales; infinity
    // needs its own test.
    if (!(view.scale > 0.0F) || !std::isfinite(view.scale)) return;
    bool dragged = false;
    if (view.held && !pressed_into_drag_ && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // A drag is recognised only after the mouse has moved past a threshold. Starting from the
        // place of the press keeps that first stretch, so an arrow begins where the button went
        // down.
        ImVec2 start = io.MouseClickedPos[ImGuiMouseButton_Left];
        if (!ImGui::IsMousePosValid(&start)) start = io.MousePos;
        const ImVec2 p = view.to_picture(start);
        pressed_into_drag_ = true;
        start_drag({p.x, p.y});
    }
    // Also runs in the frame in which the drag starts, which takes the mark from the pressed point
    // to the pointer at once.
    if (pressed_into_drag_ && view.held && ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 p = view.to_picture(io.MousePos);
        if (p.x != drag_last_.x || p.y != drag_last_.y) drag_to({p.x, p.y});
    }
    if (pressed_into_drag_ && !view.held) {
        end_drag();
        pressed_into_drag_ = false;
        dragged = true;
    }
    // The release that ends a drag must not count as a click too, or it would change the selection
    // or place a text.
    if (view.response.clicked && !dragged && ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 p = view.to_picture(io.MousePos);
        click({p.x, p.y});
    }
}

void AnnotateEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_fonts();
    // Leaves 150 points for the options below: 700 available give a preview of 550, while 300 give
    // the minimum of 200.
    const float preview_height = std::max(ImGui::GetContentRegionAvail().y - 150.0F, 200.0F);
    poll_picture();
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(preview_height, *status, palette.text_muted, palette.card);
    } else if (const LoadedPicture* picture = loaded()) {
        const codec::Picture& full = *picture->full;
        TextureStore* store = context.services.textures;
        if (store != nullptr && !texture_made_) {
            // The marks are in full picture pixels but are drawn on the small preview: widths of
            // 4000 and 1000 give a scale of 0.25.
            const float scale = full.width != 0 ? static_cast<float>(picture->preview.width) / full.width : 1.0F;
            const std::vector<platform::FontFace> no_fonts;
            const auto drawn = imaging::annotate_picture(picture->preview, marks_, fonts_ ? *fonts_ : no_fonts, scale);
            store->put(TEXTURE_NAME, drawn);
            texture_made_ = true;
        }
        const std::optional<ImTextureID> texture = store != nullptr ? store->find(TEXTURE_NAME) : std::nullopt;
        // Gets the full picture's size, not the preview's, so the view converts the mouse position
        // straight into mark coordinates.
        const PictureView view = picture_view(texture.value_or(ImTextureID{}), static_cast<float>(full.width),
                                              static_cast<float>(full.height), preview_height, palette.card);
        pointer(view);

        const ImGuiIO& io = ImGui::GetIO();
        const bool delete_pressed = ImGui::IsKeyPressed(ImGuiKey_Delete, false) ||
                                    ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
        // While a text field has the keyboard, these keys edit the text and must not remove the
        // mark.
        if (selection_ && !io.WantTextInput && delete_pressed) delete_mark(*selection_);

        if (selection_ && *selection_ < marks_.size() && view.scale > 0.0F) {
            if (const auto box = mark_bounds(marks_[*selection_])) {
                ImDrawList* draw = ImGui::GetWindowDrawList();
                // The outline lies 4 points outside the mark, so the clip area reaches 8 points
                // past the picture; otherwise the outline of a mark at the edge would be cut off.
                draw->PushClipRect(ImVec2(view.min.x - 8.0F, view.min.y - 8.0F),
                                   ImVec2(view.max.x + 8.0F, view.max.y + 8.0F), true);
                // With the view at 20, a scale of 0.5 and a left edge of 100, the outline starts
                // at 20 + 50 - 4 = 66.
                const ImVec2 a(view.min.x + box->x0 * view.scale - 4.0F, view.min.y + box->y0 * view.scale - 4.0F);
                const ImVec2 b(view.min.x + box->x1 * view.scale + 4.0F, view.min.y + box->y1 * view.scale + 4.0F);
                draw->AddRect(a, b, ui::to_imgui(ui::Color{180, 180, 180, 180}), 3.0F, 0, 1.0F);
                draw->PopClipRect();
            }
        }
    }
    gap_after_item(8.0F);
    ImGui::BeginDisabled(loaded() == nullptr);
    options(context);
    ImGui::EndDisabled();
}

void AnnotateEditor::options(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    // The rows sit a little closer than elsewhere so that they fit under the preview.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 6.0F));

    // The tools, wrapping when the row is full.
    const float row_width = ImGui::GetContentRegionAvail().x;
    float used = 0;
    for (std::size_t i = 0; i < TOOL_BUTTONS.size(); ++i) {
        const ToolButton& button = TOOL_BUTTONS[i];
        if (i > 0) {
            // Counts 40 points for the next button before it is drawn. With buttons of 40, a
            // spacing of 8 and a row of 184, four fit exactly and the fifth starts a new row.
            if (used + spacing + 40.0F <= row_width) {
                ImGui::SameLine();
                used += spacing;
            } else {
                used = 0;
            }
        }
        ImGui::PushID(static_cast<int>(i));
        const ui::Response clicked = icon_button(button.icon, message(lang, button.hover), tool_ == button.tool, palette);
        ImGui::PopID();
        used += clicked.max.x - clicked.min.x;
        if (clicked.clicked) choose_tool(button.tool);
    }

    // Colour, Remove and Undo.
    const float colour_row_top = ImGui::GetCursorPosY();
    ui::Color chosen{color_[0], color_[1], color_[2], color_[3]};
    if (color_row(chosen, SWATCH_COLOURS, palette.text)) set_color({chosen.r, chosen.g, chosen.b, chosen.a});
    ImGui::SameLine();
    // Puts the buttons level with the top of the colour row, wherever color_row() left the cursor.
    ImGui::SetCursorPosY(colour_row_top);
    if (remove_button(selection_.has_value(), lang, palette) && selection_) delete_mark(*selection_);
    ImGui::SameLine();
    ImGui::PushID("undo");
    if (icon_button(ui::Icon::Undo, message(lang, MessageId::Undo), false, palette).clicked) undo();
    ImGui::PopID();

    // Size, and the selected text's field.
    const std::string size_label = message(lang, MessageId::ToolSize);
    ImGui::AlignTextToFramePadding();
    muted_text(palette, size_label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 220.0F));
    // The slider works in thousandths of the longer side, so its range of 1 to 20 means fractions
    // from 0.001 to 0.02.
    float thousandths = width_fraction_ * 1000.0F;
    if (ImGui::SliderFloat("##size", &thousandths, 1.0F, 20.0F, "", ImGuiSliderFlags_AlwaysClamp))
        set_width_fraction(thousandths / 1000.0F);
    if (selection_ && *selection_ < marks_.size()) {
        const Annotation& mark = marks_[*selection_];
        const std::string* current = nullptr;
        if (const auto* t = std::get_if<K::Text>(&mark.kind)) current = &t->text;
        if (const auto* c = std::get_if<K::Callout>(&mark.kind)) current = &c->text;
        if (current != nullptr) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
            // The field edits a copy, so the mark changes only through set_selected_text(), which
            // also marks the preview for redrawing.
            std::string edited = *current;
            if (ui::string_field("##text", edited)) set_selected_text(std::move(edited));
        }
    }

    // The hint of the tool.
    const MessageId hint = TOOL_BUTTONS[static_cast<std::size_t>(tool_)].hint;
    muted_text(palette, message(lang, hint), true);
    ImGui::PopStyleVar();
}

std::unique_ptr<Editor> make_annotate_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<AnnotateEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
