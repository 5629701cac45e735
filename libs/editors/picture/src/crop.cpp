// The crop editor: the ratio choice, the crop rectangle's interaction and the editor itself.
#include "quintavel/editors/crop.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <string_view>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/social_presets.hpp"
#include "quintavel/editors/social_tiles.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/context_values.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Lets the user cut one picture to a rectangle, turn it in quarter steps and mirror it, then
// builds an edit job from those settings. The rectangle is kept in pixels of the picture as shown,
// turn included; screen coordinates are derived from the view only for pointer handling and
// painting. Choosing a ratio, turning or flipping fits a new rectangle through reset_rect(), while
// dragging and the size fields adjust the present one. Fitting needs the shown size, so
// set_shown_size() has to run before reset_rect() whenever the size may have changed. The state of
// a drag lives in the GUI context by panel id, not in the editor.
constexpr std::uint32_t CUSTOM_TERM_MAX = 100;

bool finite_rect(const AreaRect& rect) {
    return std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1);
}

// ImGui marks a missing mouse with a huge negative position that is still finite, so the finite
// test alone would let it through.
bool valid_point(ImVec2 point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && ImGui::IsMousePosValid(&point);
}

// With the view starting at x 100 and a scale of 0.5, picture column 40 lands at screen x 120.
AreaRect to_screen(const PictureView& view, const AreaRect& rect) {
    return {view.min.x + rect.x0 * view.scale, view.min.y + rect.y0 * view.scale, view.min.x + rect.x1 * view.scale,
            view.min.y + rect.y1 * view.scale};
}

// All four edges count as inside.
bool contains(const AreaRect& rect, ImVec2 point) {
    return point.x >= rect.x0 && point.x <= rect.x1 && point.y >= rect.y0 && point.y <= rect.y1;
}

// A value kept between `low` and `high`; `low` wins when they cross.
float keep_between(float value, float low, float high) { return std::max(low, std::min(value, high)); }

// The drag of the crop rectangle of each picture panel, kept by the GUI context by panel id. A
// record whose panel was not drawn in the last frame is stale and counts as absent.
struct CropDrag {
    RectHandle handle;
    // The rectangle as it was when the drag began. Each frame works from this one and not from the
    // last result, so clamping at an edge does not add up and moving the pointer back restores the
    // rectangle.
    AreaRect start;  // picture pixels
    ImVec2 pointer;  // screen points
    // The last frame in which the drag was continued, from which stale records are recognised.
    int frame = 0;
};
struct CropDrags {
    std::map<ImGuiID, CropDrag> by_panel;
};

// The ratio chips in their order: free, the picture's own, five fixed ratios, custom.
struct RatioChip {
    AspectChoice choice;
    std::optional<MessageId> label;  // none: the text "w:h"
};
const std::array<RatioChip, 8> RATIO_CHIPS = {{
    {AspectChoice::free(), MessageId::Free},
    {AspectChoice::picture(), MessageId::Original},
    {AspectChoice::ratio(1, 1), std::nullopt},
    {AspectChoice::ratio(16, 9), std::nullopt},
    {AspectChoice::ratio(9, 16), std::nullopt},
    {AspectChoice::ratio(4, 3), std::nullopt},
    {AspectChoice::ratio(3, 4), std::nullopt},
    {AspectChoice::custom(), MessageId::Custom},
}};

// Measures a chip before it is drawn, so options() can break the line ahead of one that would not
// fit.
float chip_width(std::string_view label) {
    return ui::font_for(ui::FontFamily::Bold, 13.0F)
               ->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, label.data(), label.data() + label.size())
               .x +
           28.0F;
}

// Puts the next control of an option row at the height that centres a framed widget in the row.
void centre_frame_in_row(float top) {
    ImGui::SetCursorPosY(top + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
}

}  // namespace

// Returns width divided by height for the rectangle to hold, or nothing when its shape is free.
// The picture's own ratio comes from the size passed in, which CropEditor gives as shown, so a 3:2
// picture locks to 2:3 after a quarter turn.
std::optional<float> locked_ratio(const AspectChoice& choice, float width, float height, std::uint32_t custom_w,
                                  std::uint32_t custom_h) {
    float ratio = 0.0F;
    switch (choice.kind) {
        case AspectChoice::Kind::Free:
            return std::nullopt;
        case AspectChoice::Kind::Picture:
            ratio = width / height;
            break;
        case AspectChoice::Kind::Ratio:
            ratio = static_cast<float>(choice.w) / static_cast<float>(choice.h);
            break;
        case AspectChoice::Kind::Custom:
            // Raising both terms to at least 1 rules out a division by zero.
            ratio = static_cast<float>(std::max<std::uint32_t>(custom_w, 1)) /
                    static_cast<float>(std::max<std::uint32_t>(custom_h, 1));
            break;
        case AspectChoice::Kind::Social:
            // An index outside the table means no lock instead of a read past its end.
            if (choice.format >= SOCIAL_FORMATS.size()) return std::nullopt;
            ratio = static_cast<float>(SOCIAL_FORMATS[choice.format].width) /
                    static_cast<float>(SOCIAL_FORMATS[choice.format].height);
            break;
    }
    // Before the picture arrives both sides are 0, and 0/0 is not a number; this turns it, like an
    // infinite or zero ratio, into no lock.
    if (!std::isfinite(ratio) || !(ratio > 0.0F)) return std::nullopt;
    return ratio;
}

// Finds the largest rectangle of the given ratio that fits the picture and centres it on the
// current one as far as the edges allow. For 1000 by 600 and a ratio of 1, the full width would
// need a height of 1000, so the height decides and the result is 600 by 600.
AreaRect fit_ratio_rect(const AreaRect& current, float width, float height, float ratio) {
    float w = width;
    float h = width / ratio;
    if (height < width / ratio) {
        w = ratio * height;
        h = height;
    }
    float cx = (current.x0 + current.x1) / 2.0F;
    float cy = (current.y0 + current.y1) / 2.0F;
    // A centre that is not finite is replaced by the middle of the picture, so a broken rectangle
    // still leads to a usable one.
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        cx = width / 2.0F;
        cy = height / 2.0F;
    }
    // The rectangle is pushed inwards, not shrunk: 600 wide and centred on x 200 it would start at
    // -100, so it starts at 0. If rounding makes w slightly larger than the picture, the lower
    // limit of 0 wins.
    const float left = keep_between(cx - w / 2.0F, 0.0F, width - w);
    const float top = keep_between(cy - h / 2.0F, 0.0F, height - h);
    return {left, top, left + w, top + h};
}

ops::Area rect_to_area(const AreaRect& rect, float width, float height) {
    // The comparisons are negated so that a value that is not a number fails them too. Such input,
    // a picture under one pixel and an empty or inverted rectangle all give a single pixel at the
    // origin.
    if (!(width >= 1.0F) || !(height >= 1.0F) || !finite_rect(rect) || !(rect.x0 < rect.x1) || !(rect.y0 < rect.y1))
        return {0, 0, 1, 1};
    const double w_bound = std::floor(static_cast<double>(width));
    const double h_bound = std::floor(static_cast<double>(height));
    // The start may be at most the last whole column and row, which leaves room for at least one
    // pixel.
    const double x = std::clamp(std::round(static_cast<double>(rect.x0)), 0.0, w_bound - 1.0);
    const double y = std::clamp(std::round(static_cast<double>(rect.y0)), 0.0, h_bound - 1.0);
    // The size is rounded apart from the start and then limited to what is left beyond it. In a
    // picture 100 wide, a rectangle from 90.5 to 100 starts at 91 and rounds to 10 wide, but only
    // 9 columns remain, so it becomes 9.
    const double w = std::max(std::clamp(std::round(static_cast<double>(rect.x1) - rect.x0), 0.0, w_bound - x), 1.0);
    const double h = std::max(std::clamp(std::round(static_cast<double>(rect.y1) - rect.y0), 0.0, h_bound - y), 1.0);
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
            static_cast<std::uint32_t>(h)};
}

// Without a ratio the crop starts as the whole picture. With one, the whole picture serves as the
// current rectangle, so the fit is centred: 1000 by 600 at a ratio of 1 runs from 200 to 800
// across. An empty picture returns early, before anything is fitted.
AreaRect reset_crop_rect(float width, float height, std::optional<float> ratio) {
    const AreaRect whole{0.0F, 0.0F, width, height};
    if (!ratio || !(width > 0.0F) || !(height > 0.0F)) return whole;
    return fit_ratio_rect(whole, width, height, *ratio);
}

std::optional<SizeEdit> crop_size_fields(std::uint32_t width, std::uint32_t height, std::uint32_t low,
                                         std::uint32_t max_width, std::uint32_t max_height, float field_width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("W");
    ImGui::SameLine();
    const std::optional<std::uint32_t> new_width = count_field("##crop-w", width, low, max_width, field_width);
    ImGui::SameLine();
    ImGui::TextUnformatted("H");
    ImGui::SameLine();
    const std::optional<std::uint32_t> new_height = count_field("##crop-h", height, low, max_height, field_width);
    ImGui::SameLine();
    ImGui::TextUnformatted("px");
    // If both fields deliver a value in the same frame, both are returned but the width is named
    // as the edited one, so under a lock the height follows from it.
    if (new_width) return SizeEdit{*new_width, new_height.value_or(height), SizeField::Width};
    if (new_height) return SizeEdit{width, *new_height, SizeField::Height};
    return std::nullopt;
}

AreaRect sized_crop_rect(const AreaRect& rect, float width, float height, std::optional<float> ratio,
                         std::uint32_t new_width, std::uint32_t new_height, SizeField changed) {
    // The position is taken as whole pixels, the same rounding the size fields display.
    const ops::Area area = rect_to_area(rect, width, height);
    float w = static_cast<float>(new_width);
    float h = static_cast<float>(new_height);
    if (ratio) {
        // The edited side decides the other: at a ratio of 1.5 a typed width of 300 gives a height
        // of 200.
        if (changed == SizeField::Width) h = w / *ratio;
        else w = *ratio * h;
        // One factor shrinks both sides, which keeps the ratio, and the 1 in the list stops it
        // from enlarging. In a 1000 by 600 picture locked to 1, typing 800 gives a factor of
        // 600/800, or 0.75, and a 600 by 600 rectangle.
        const float fit = std::min({width / w, height / h, 1.0F});
        w *= fit;
        h *= fit;
    } else {
        w = std::min(w, width);
        h = std::min(h, height);
    }
    // The top left corner stays put unless the new size would pass the far edge. At x 700 in a
    // picture 1000 wide, a width of 400 moves the left side back to 600.
    const float left = std::min(width - w, static_cast<float>(area.x));
    const float top = std::min(height - h, static_cast<float>(area.y));
    return {left, top, left + w, top + h};
}

// Applies the pointer's drag to the rectangle first and paints afterwards, so the frame shows the
// new position. The rectangle is changed in place, in picture pixels.
void edit_crop_rect(EditorServices& services, const PictureView& view, AreaRect& rect, bool lock, ui::Color colour,
                    float width, float height, float ratio) {
    const ImGuiIO& io = ImGui::GetIO();
    const float scale = view.scale;
    // Pointer distances are divided by the scale further down, so a scale that is zero, negative
    // or not finite ends the call before anything is read or painted.
    if (!(scale > 0.0F) || !std::isfinite(scale) || !finite_rect(rect)) return;

    const ImGuiID key = ImGui::GetID("##picture-view");
    const int frame = ImGui::GetFrameCount();
    auto& drags = ui::context_value<CropDrags>().by_panel;
    // A drag continued in frame 10 is still good in frame 11 and dropped in frame 12. Without
    // this, a panel hidden during a drag would come back with the old drag still running.
    if (auto stale = drags.find(key); stale != drags.end() && stale->second.frame < frame - 1) drags.erase(stale);
    auto stored = drags.find(key);

    AreaRect screen = to_screen(view, rect);
    if (view.held && stored == drags.end() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // ImGui reports a drag only after the pointer has travelled a little. Starting from the
        // press position picks the handle that was pressed and keeps that first stretch of
        // movement.
        ImVec2 pointer = io.MouseClickedPos[ImGuiMouseButton_Left];
        if (!valid_point(pointer)) pointer = io.MousePos;
        if (valid_point(pointer)) {
            // Handles are tested before the inside, so a press on a handle that overlaps the
            // rectangle resizes it instead of moving it. A press that hits neither starts no drag.
            std::optional<RectHandle> handle = hit_rect_handle(screen, pointer);
            if (!handle && contains(screen, pointer)) handle = HANDLE_MOVE;
            if (handle) stored = drags.insert_or_assign(key, CropDrag{*handle, rect, pointer, frame}).first;
        }
    }
    const bool dragging = stored != drags.end() && view.held;
    if (dragging) {
        stored->second.frame = frame;
        // When the pointer has no valid position the rectangle stays as it is, but the drag goes
        // on.
        if (valid_point(io.MousePos)) {
            const CropDrag& drag = stored->second;
            // The distance from the press position is converted to picture pixels: 50 points to
            // the right at a scale of 0.5 are 100 pixels.
            const AreaRect moved =
                drag_rect_handle(drag.start, drag.handle, lock, (io.MousePos.x - drag.pointer.x) / scale,
                                 (io.MousePos.y - drag.pointer.y) / scale, width, height, ratio);
            if (moved != rect) rect = moved;
        }
    } else if (stored != drags.end()) {
        // The view is no longer held, so the drag is over and the next press starts from a new
        // record.
        drags.erase(stored);
    }
    // The rectangle may just have moved, so the painting and the cursor test need fresh screen
    // coordinates.
    screen = to_screen(view, rect);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The clip area reaches 20 points past the picture so that handles on its border are not cut
    // in half; it is still limited by the clip area already in force.
    painter->PushClipRect(ImVec2(view.min.x - 20.0F, view.min.y - 20.0F), ImVec2(view.max.x + 20.0F, view.max.y + 20.0F),
                          true);
    const ImU32 shade = ui::to_imgui(ui::Color{0, 0, 0, 130});
    // The bands above and below span the full width and the side bands fill only the height
    // between them. They do not overlap, since the translucent shade would be darker where it was
    // painted twice.
    painter->AddRectFilled(view.min, ImVec2(view.max.x, screen.y0), shade);
    painter->AddRectFilled(ImVec2(view.min.x, screen.y1), view.max, shade);
    painter->AddRectFilled(ImVec2(view.min.x, screen.y0), ImVec2(screen.x0, screen.y1), shade);
    painter->AddRectFilled(ImVec2(screen.x1, screen.y0), ImVec2(view.max.x, screen.y1), shade);
    // The lines at one and two thirds appear only while the mouse is dragging on this view.
    if (view.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const ImU32 guide = ui::to_imgui(ui::Color{110, 110, 110, 110});
        for (const float part : {1.0F / 3.0F, 2.0F / 3.0F}) {
            const float x = screen.x0 + (screen.x1 - screen.x0) * part;
            const float y = screen.y0 + (screen.y1 - screen.y0) * part;
            painter->AddLine(ImVec2(x, screen.y0), ImVec2(x, screen.y1), guide, 1.0F);
            painter->AddLine(ImVec2(screen.x0, y), ImVec2(screen.x1, y), guide, 1.0F);
        }
    }
    painter->AddRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1), ui::to_imgui(colour), 0.0F, 0, 2.0F);
    paint_rect_handles(painter, screen, colour);
    painter->PopClipRect();

    if (view.response.hovered && valid_point(io.MousePos)) {
        // Uses the same tests as the start of a drag, so the cursor announces what a press at this
        // point would take hold of.
        if (const auto cursor = handle_cursor(hit_rect_handle(screen, io.MousePos), contains(screen, io.MousePos)))
            services.request_cursor(*cursor);
    }
}

// Turns first and mirrors second, so a horizontal flip swaps left and right as the user sees them.
// The order matters: after a quarter turn, mirroring first would give a different picture.
codec::RgbaPicture turned_picture(const codec::RgbaPicture& picture, int turn, bool flip_h, bool flip_v) {
    if (picture.width == 0 || picture.height == 0) return picture;
    codec::Picture turned = codec::from_rgba8(picture);
    // Brings any turn count, negative ones included, into 0 to 3: -1 leaves a remainder of -1, and
    // adding 4 makes it 3, a counter-clockwise turn.
    switch (((turn % 4) + 4) % 4) {
        case 1: turned = codec::turn_clockwise(turned); break;
        case 2: turned = codec::turn_half(turned); break;
        case 3: turned = codec::turn_counter_clockwise(turned); break;
        default: break;
    }
    if (flip_h) turned = codec::mirror_left_right(turned);
    if (flip_v) turned = codec::mirror_top_bottom(turned);
    return codec::to_rgba8(turned);
}

// The load is started from input_ and converters_, so the class has to declare both before load_.
// Polling at once sets up the rectangle straight away if the result is already there.
CropEditor::CropEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)), converters_(converters), load_(start_picture_load(jobs, input_, converters_)) {
    poll_picture();
}

CropEditor::CropEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded)
    : input_(std::move(input)), converters_(converters) {
    load_.outcome = std::move(loaded);
    poll_picture();
}

bool CropEditor::poll_picture() {
    // The return value says only that the poll produced something; whether the full picture is
    // there is for arrived() to tell.
    if (poll_picture_load(load_) == nullptr) return false;
    // A size of zero by zero marks a rectangle that was not set up yet. The setup therefore
    // happens once, and later polls leave the user's rectangle alone.
    if (arrived() && width_ == 0.0F && height_ == 0.0F) {
        set_shown_size();
        reset_rect();
    }
    return true;
}

// A preview alone is not enough, because the crop is measured in pixels of the full picture.
bool CropEditor::arrived() const {
    const LoadedPicture* picture = loaded_picture(load_);
    return picture != nullptr && picture->full;
}

void CropEditor::set_shown_size() {
    if (!arrived()) return;
    const codec::Picture& full = *(*load_.outcome)->full;
    // One or three quarter turns swap the sides: a 4000 by 3000 picture is then shown as 3000 by
    // 4000.
    const bool across = turn_ % 2 == 1;
    width_ = static_cast<float>(across ? full.height : full.width);
    height_ = static_cast<float>(across ? full.width : full.height);
}

std::optional<float> CropEditor::ratio() const { return locked_ratio(aspect_, width_, height_, custom_w_, custom_h_); }

void CropEditor::reset_rect() { rect_ = reset_crop_rect(width_, height_, ratio()); }

bool CropEditor::is_ready() const { return arrived() && !(width_ == 0.0F && height_ == 0.0F); }

// The aspect is freed before reset_rect(), which reads it through ratio(). The texture is dropped
// because it may show a turn or flip that no longer applies. The custom ratio terms are kept.
void CropEditor::reset() {
    turn_ = 0;
    flip_h_ = false;
    flip_v_ = false;
    texture_.reset();
    aspect_ = AspectChoice::free();
    network_.reset();
    set_shown_size();
    reset_rect();
}

void CropEditor::fill_demo_input() {
    // A network that is already chosen is left as it is.
    if (network_) return;
    network_ = 0;
    aspect_ = AspectChoice::social(1);
    reset_rect();
}

// The area refers to the picture as shown, after the turn and flips, so it marks the same part
// only when those are applied before the cut.
ops::ImageCrop CropEditor::crop_params() const {
    ops::ImageCrop params;
    params.area = rect_to_area(rect_, width_, height_);
    // Quarter turns become degrees, so 3 is passed as 270.
    params.turn = static_cast<std::uint32_t>(turn_) * 90;
    params.flip_h = flip_h_;
    params.flip_v = flip_v_;
    // Only a social format fixes the output size in pixels; for the other choices the size is left
    // unset.
    if (aspect_.kind == AspectChoice::Kind::Social && aspect_.format < SOCIAL_FORMATS.size())
        params.size = ops::Size{SOCIAL_FORMATS[aspect_.format].width, SOCIAL_FORMATS[aspect_.format].height};
    return params;
}

// Until the full picture has arrived there is no size to measure the area in, and the result is an
// error with an empty text.
std::expected<std::unique_ptr<EditJob>, std::string> CropEditor::build_job(const EditorContext& context) {
    if (!arrived()) return std::unexpected(std::string());
    return make_edit_job(context, ops::Edit(crop_params()), {input_}, converters_, {});
}

// The network is cleared because a choice made here replaces a social format. reset_rect() comes
// last, since it fits to the new aspect.
void CropEditor::choose_aspect(const AspectChoice& choice) {
    aspect_ = choice;
    network_.reset();
    reset_rect();
}

// An index outside the table changes nothing. Otherwise the network is taken from the format
// itself, so the two cannot disagree.
void CropEditor::choose_social_format(std::size_t format) {
    if (format >= SOCIAL_FORMATS.size()) return;
    aspect_ = AspectChoice::social(format);
    network_ = SOCIAL_FORMATS[format].network;
    reset_rect();
}

void CropEditor::set_custom_ratio(std::uint32_t w, std::uint32_t h) {
    // Terms are held between 1 and 100, so 0 becomes 1 and 250 becomes 100.
    custom_w_ = std::clamp<std::uint32_t>(w, 1, CUSTOM_TERM_MAX);
    custom_h_ = std::clamp<std::uint32_t>(h, 1, CUSTOM_TERM_MAX);
    reset_rect();
}

void CropEditor::set_crop_size(std::uint32_t width, std::uint32_t height, SizeField changed) {
    // Without a shown size there is nothing to fit the typed size into.
    if (!(width_ > 0.0F) || !(height_ > 0.0F)) return;
    rect_ = sized_crop_rect(rect_, width_, height_, ratio(), width, height, changed);
}

// Runs after each turn or flip. Dropping the texture makes ui() build it again in the new
// orientation, and the size is updated before the rectangle is fitted to it. A rectangle the user
// had drawn is lost here, even for a flip, which keeps the size.
void CropEditor::turned() {
    texture_.reset();
    set_shown_size();
    reset_rect();
    ui::request_repaint_after(0.0);
}

void CropEditor::turn_right() {
    turn_ = (turn_ + 1) % 4;
    turned();
}

void CropEditor::turn_left() {
    // Adding 3 is one step back modulo 4 without going below zero: 0 becomes 3. A negative count
    // would break the odd test in set_shown_size() and the unsigned conversion in crop_params().
    turn_ = (turn_ + 3) % 4;
    turned();
}

void CropEditor::toggle_flip_h() {
    flip_h_ = !flip_h_;
    turned();
}

void CropEditor::toggle_flip_v() {
    flip_v_ = !flip_v_;
    turned();
}

void CropEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // The options are drawn after the panel, so their height is the one measured in an earlier
    // frame. The panel keeps at least 200 points.
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - options_height_, 200.0F);
    const float panel_top = ImGui::GetCursorPosY();
    poll_picture();
    ImTextureID preview{};
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(panel_height, *status, palette.text_muted, palette.card);
    } else {
        if (width_ == 0.0F && height_ == 0.0F) {
            set_shown_size();
            reset_rect();
        }
        // The texture is made once and kept until a turn, a flip or a reset drops it. It is built
        // from the loaded preview, not from the full picture.
        if (!texture_ && context.services.textures != nullptr) {
            if (TextureHandle made =
                    texture_from_rgba(context.services.textures, "crop",
                                      turned_picture((*load_.outcome)->preview, turn_, flip_h_, flip_v_)))
                texture_ = std::move(made);
        }
        if (texture_) {
            preview = (*texture_)->id();
            // The view is given the full picture's size although the texture is the preview, so
            // its scale converts between screen points and full picture pixels.
            const PictureView view = picture_view(preview, width_, height_, panel_height, palette.card);
            const std::optional<float> lock = ratio();
            edit_crop_rect(context.services, view, rect_, lock.has_value(), palette.accent, width_, height_, lock.value_or(0.0F));
        } else {
            message_panel(panel_height, "", palette.text_muted, palette.card);
        }
    }
    // 8 points below the panel, whatever the item spacing.
    gap_after_item(8.0F);
    options(context, arrived(), preview);
    // Everything under the panel, the gap included, so that panel and options fill the height.
    const float measured = ImGui::GetCursorPosY() - panel_top - panel_height;
    // If the options now take 260 points and 240 were stored, the next frame gives the panel 20
    // points less. Differences of up to one point are ignored, so rounding cannot keep asking for
    // repaints.
    if (std::abs(measured - options_height_) > 1.0F) {
        options_height_ = measured;
        context.services.request_repaint_after(0.0);
    }
}

void CropEditor::options(const EditorContext& context, bool enabled, ImTextureID preview) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    ImGui::PushID("crop-options");
    ImGui::BeginDisabled(!enabled);

    labelled_row(message(lang, MessageId::AspectRatio), palette, [&] {
        const float left = ImGui::GetCursorScreenPos().x;
        const float right = left + ImGui::GetContentRegionAvail().x;
        for (std::size_t i = 0; i < RATIO_CHIPS.size(); ++i) {
            const RatioChip& chip = RATIO_CHIPS[i];
            const std::string label = chip.label ? message(lang, *chip.label)
                                                      : std::to_string(chip.choice.w) + ":" + std::to_string(chip.choice.h);
            if (i > 0) {
                // SameLine() puts the cursor where the chip would begin, which is the position to
                // test; NewLine() then takes it back when the chip would pass the right edge.
                ImGui::SameLine();
                if (ImGui::GetCursorScreenPos().x + chip_width(label) > right) ImGui::NewLine();
            }
            if (ui::chip_button(label, aspect_ == chip.choice, palette).clicked) choose_aspect(chip.choice);
        }
    });

    labelled_row(message(lang, MessageId::ForSocialMedia), palette, [&] {
        std::optional<std::size_t> current;
        if (aspect_.kind == AspectChoice::Kind::Social) current = aspect_.format;
        std::optional<TilePicture> tile;
        // A zero texture id means nothing was drawn above, and the tiles are then offered without
        // a picture.
        if (preview != ImTextureID{})
            tile = TilePicture{preview, static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)};
        if (const auto format = social_presets(context.services.textures, palette, lang, network_, current, tile))
            choose_social_format(*format);
    });

    if (aspect_.kind == AspectChoice::Kind::Custom) {
        labelled_row("", palette, [&] {
            const float row_top = ImGui::GetCursorPosY();
            centre_frame_in_row(row_top);
            const auto w = count_field("##custom-w", custom_w_, 1, CUSTOM_TERM_MAX, 64.0F);
            ImGui::SameLine();
            ImGui::TextUnformatted(":");
            ImGui::SameLine();
            const auto h = count_field("##custom-h", custom_h_, 1, CUSTOM_TERM_MAX, 64.0F);
            // The field that was not edited keeps its present term.
            if (w || h) set_custom_ratio(w.value_or(custom_w_), h.value_or(custom_h_));
        });
    }

    labelled_row(message(lang, MessageId::Size), palette, [&] {
        const float row_top = ImGui::GetCursorPosY();
        centre_frame_in_row(row_top);
        // The fields show the same rounded area that crop_params() passes on, so the numbers on
        // screen are those of the job.
        const ops::Area area = rect_to_area(rect_, width_, height_);
        const std::uint32_t low = 1;
        // The upper limit is the shown size, raised to 1 so that the range stays valid while that
        // size is still zero.
        const std::uint32_t max_w = std::max<std::uint32_t>(static_cast<std::uint32_t>(width_), 1);
        const std::uint32_t max_h = std::max<std::uint32_t>(static_cast<std::uint32_t>(height_), 1);
        if (const auto edit = crop_size_fields(area.w, area.h, low, max_w, max_h, 96.0F))
            set_crop_size(edit->width, edit->height, edit->changed);
    });

    labelled_row(message(lang, MessageId::Rotate), palette, [&] {
        // The picture above is already drawn in this frame, so a turn or flip shows in the next
        // one, which turned() asks for.
        if (icon_button(ui::Icon::RotateLeft, message(lang, MessageId::RotateLeft), false, palette).clicked) turn_left();
        ImGui::SameLine();
        if (icon_button(ui::Icon::Rotate, message(lang, MessageId::RotateRight), false, palette).clicked) turn_right();
        ImGui::SameLine();
        if (icon_button(ui::Icon::Flip, message(lang, MessageId::FlipHorizontally), false, palette).clicked) toggle_flip_h();
        ImGui::SameLine();
        if (icon_button(ui::Icon::FlipVertical, message(lang, MessageId::FlipVertically), false, palette).clicked) toggle_flip_v();
    });

    ImGui::EndDisabled();
    ImGui::PopID();
}

std::unique_ptr<Editor> make_crop_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<CropEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
