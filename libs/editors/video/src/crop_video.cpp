// The video crop editor.
#include "quintavel/editors/crop_video.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/social_presets.hpp"
#include "quintavel/editors/social_tiles.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Index 0 must stay the free choice: options() labels that chip with the translated word and
// builds the other labels from w and h.
const std::array<AspectChoice, VIDEO_RATIO_CHIP_COUNT> RATIO_CHIPS = {{
    AspectChoice::free(),
    AspectChoice::ratio(1, 1),
    AspectChoice::ratio(16, 9),
    AspectChoice::ratio(9, 16),
    AspectChoice::ratio(4, 3),
    AspectChoice::ratio(3, 4),
}};

// Clears the lowest bit, so 853 becomes 852, 852 stays, and 1 becomes 0; where 0 is not allowed,
// even_at_least_two() is used instead.
std::uint32_t even_down(std::uint32_t value) { return value & ~std::uint32_t{1}; }

// Puts the next control of an option row at the height that centres a framed widget in the row.
void centre_frame_in_row(float top) {
    // Half of the height left over goes above the widget: a row of 40 points with a frame of 24
    // moves the cursor 8 points below the row's top.
    ImGui::SetCursorPosY(top + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
}

}  // namespace

// An index past the last chip gives the free choice instead of reading outside the array.
AspectChoice video_ratio_chip(std::size_t index) {
    return index < RATIO_CHIPS.size() ? RATIO_CHIPS[index] : AspectChoice::free();
}

// 0 and 1 both give 2, and 7 gives 6, so the result is even and at least 2.
std::uint32_t even_at_least_two(std::uint32_t value) { return std::max<std::uint32_t>(even_down(value), 2); }

CropVideoEditor::CropVideoEditor(fs::path input, const tools::Converters& converters, FrameGrabStart start_grab,
                    JobMode jobs)
    : preview_(new_video_preview(std::move(input), converters, std::move(start_grab), jobs)), converters_(converters) {}

bool CropVideoEditor::probed() const { return probed_info(preview_) != nullptr; }

// The rectangle is first set by ui() after the probe has answered, so a finished probe alone does
// not make the editor ready. A file without a picture stream stays unready.
bool CropVideoEditor::is_ready() const {
    const tools::MediaInfo* info = probed_info(preview_);
    return info != nullptr && info->has_video && rect_.has_value();
}

// A chosen social format wins over the ratio chip; with neither a format nor a locked chip there
// is no ratio and the rectangle can be shaped freely.
std::optional<float> CropVideoEditor::current_ratio() const {
    if (social_ && *social_ < SOCIAL_FORMATS.size()) {
        const SocialFormat& format = SOCIAL_FORMATS[*social_];
        float w = static_cast<float>(format.width);
        float h = static_cast<float>(format.height);
        // The rectangle lies on the unturned picture. After an odd number of quarter turns its
        // sides change places, so a 1080 by 1920 format needs a rectangle of ratio 1920/1080,
        // about 1.78, to come out upright.
        if (turn_ % 2 == 1) std::swap(w, h);
        return w / h;
    }
    const auto [width, height] = shown_size();
    return locked_ratio(ratio_, width, height, 1, 1);
}

// Replaces any rectangle drawn by hand. It reads the ratio, the social format and the turn through
// current_ratio(), so callers change those fields first and call this last.
void CropVideoEditor::set_rect_afresh() {
    // Before the probe the frame's size is not known; the first frame after it sets the
    // rectangle with the choices made meanwhile.
    if (!probed()) {
        rect_.reset();
        return;
    }
    const auto [width, height] = shown_size();
    rect_ = reset_crop_rect(width, height, current_ratio());
}

void CropVideoEditor::reset() {
    social_state_.reset();
    social_.reset();
    ratio_ = AspectChoice::free();
    turn_ = 0;
    set_rect_afresh();
}

// Does nothing once a network is open, so it does not overwrite a choice. The network and the
// format come from the same entry, which keeps the open network and the selected tile in
// agreement.
void CropVideoEditor::fill_demo_input() {
    if (social_state_) return;
    social_state_ = SOCIAL_FORMATS[1].network;
    social_ = 1;
    set_rect_afresh();
}

void CropVideoEditor::choose_ratio(const AspectChoice& choice) {
    ratio_ = choice;
    // current_ratio() prefers the social format, so the chip would have no effect while one is
    // still set.
    social_.reset();
    set_rect_afresh();
}

// An index outside the table is ignored. The ratio chip keeps its value underneath but is not
// shown as selected while a format is set.
void CropVideoEditor::choose_social_format(std::size_t format) {
    if (format >= SOCIAL_FORMATS.size()) return;
    social_ = format;
    set_rect_afresh();
}

void CropVideoEditor::turn_right() {
    turn_ = (turn_ + 1) % 4;
    // Only a social format makes the ratio depend on the turn. Without one the rectangle stays as
    // the user left it.
    if (social_) set_rect_afresh();
}

void CropVideoEditor::turn_left() {
    // Adding 3 modulo 4 is one step back without going below zero: 0 becomes 3, which is 270
    // degrees.
    turn_ = (turn_ + 3) % 4;
    if (social_) set_rect_afresh();
}

// Without a rectangle there is nothing to resize and the call is dropped. The old area only
// supplies the corner and the current sides; the wanted sides go separately to sized_crop_rect()
// together with the field that was edited and the locked ratio.
void CropVideoEditor::set_crop_size(std::uint32_t width, std::uint32_t height, SizeField changed) {
    if (!rect_) return;
    const auto [shown_width, shown_height] = shown_size();
    // The top-left corner stays where it is, on even pixels, as far as the new size lets it.
    const ops::Area area = rect_to_area(*rect_, shown_width, shown_height);
    const float x = static_cast<float>(even_down(area.x));
    const float y = static_cast<float>(even_down(area.y));
    const AreaRect corner{x, y, x + static_cast<float>(area.w), y + static_cast<float>(area.h)};
    rect_ = sized_crop_rect(corner, shown_width, shown_height, current_ratio(), width, height, changed);
}

// Gives none until a rectangle exists. The area is measured in the unturned picture, and the turn
// travels beside it in degrees, so 3 quarter turns are passed on as 270.
std::optional<ops::VideoCrop> CropVideoEditor::crop_params() const {
    if (!rect_) return std::nullopt;
    const auto [width, height] = shown_size();
    ops::VideoCrop params;
    params.area = rect_to_area(*rect_, width, height);
    params.turn = static_cast<std::uint32_t>(turn_) * 90;
    // An output size is set only for a social format, with both sides rounded down to even
    // numbers. It is not swapped for a turn, because current_ratio() has already shaped the area
    // to fit the format once turned.
    if (social_ && *social_ < SOCIAL_FORMATS.size())
        params.size = ops::Size{even_down(SOCIAL_FORMATS[*social_].width), even_down(SOCIAL_FORMATS[*social_].height)};
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> CropVideoEditor::build_job(const EditorContext& context) {
    const std::optional<ops::VideoCrop> params = crop_params();
    // An empty error text stands for a crop that has no rectangle yet.
    if (!params) return std::unexpected(std::string());
    return make_edit_job(context, ops::Edit(*params), {preview_.path}, converters_, {});
}

void CropVideoEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    // The height of the controls is known only after they are drawn, so the frame is sized with
    // the value measured on an earlier pass and corrected at the end.
    const float frame_height = video_frame_height(controls_height_);
    const float frame_top = ImGui::GetCursorPosY();
    const std::optional<PictureView> view = frame_or_status(preview_, palette, context.lang, frame_height);
    if (!view) return;
    // Covers the first pass after the probe as well as choices made before it; the rectangle can
    // still be empty afterwards if the probe has not answered.
    if (!rect_) set_rect_afresh();
    if (rect_) {
        const auto [width, height] = shown_size();
        const std::optional<float> lock = current_ratio();
        // A ratio of 0 goes with the flag that says no ratio is locked.
        edit_crop_rect(context.services, *view, *rect_, lock.has_value(), palette.accent, width, height, lock.value_or(0.0F));
    }

    options(context);
    position_slider(preview_);
    transport_row(preview_, context, false);

    // Everything under the frame view, the spacing after it included, so that the frame fills the
    // rest of the window.
    const float measured = ImGui::GetCursorPosY() - frame_top - frame_height;
    // The one-point tolerance keeps rounding from asking for repaints without end. If 198 is
    // stored and 210 is measured, 210 is kept and a new pass is requested at once; 198.5 would
    // change nothing.
    if (std::abs(measured - controls_height_) > 1.0F) {
        controls_height_ = measured;
        context.services.request_repaint_after(0.0);
    }
}

void CropVideoEditor::options(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    const auto [shown_width, shown_height] = shown_size();
    ImGui::PushID("crop-video-options");

    labelled_row(message(lang, MessageId::AspectRatio), palette, [&] {
        for (std::size_t i = 0; i < RATIO_CHIPS.size(); ++i) {
            const AspectChoice& chip = RATIO_CHIPS[i];
            const std::string label =
                i == 0 ? message(lang, MessageId::Free) : std::to_string(chip.w) + ":" + std::to_string(chip.h);
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(static_cast<int>(i));
            const bool selected = !social_ && ratio_ == chip;
            if (ui::chip_button(label, selected, palette).clicked) choose_ratio(chip);
            ImGui::PopID();
        }
    });

    labelled_row(message(lang, MessageId::ForSocialMedia), palette, [&] {
        // Stays empty until the preview has a frame texture, so the presets can be drawn before
        // the first frame arrives.
        std::optional<TilePicture> tile;
        if (preview_.frame_texture && *preview_.frame_texture) {
            const TextureHandle& texture = *preview_.frame_texture;
            tile = TilePicture{texture->id(), texture->width(), texture->height()};
        }
        if (const auto format = social_presets(context.services.textures, palette, lang, social_state_, social_, tile))
            choose_social_format(*format);
    });

    labelled_row(message(lang, MessageId::Size), palette, [&] {
        const float row_top = ImGui::GetCursorPosY();
        centre_frame_in_row(row_top);
        // The 2 by 2 area only fills the fields while no rectangle exists; set_crop_size() ignores
        // an edit made in that state.
        const ops::Area area = rect_ ? rect_to_area(*rect_, shown_width, shown_height) : ops::Area{0, 0, 2, 2};
        const std::uint32_t low = 2;
        const std::uint32_t max_w = std::max<std::uint32_t>(static_cast<std::uint32_t>(shown_width), low);
        const std::uint32_t max_h = std::max<std::uint32_t>(static_cast<std::uint32_t>(shown_height), low);
        // The fields show even sides of at least 2 even when the dragged area is odd: 853 by 481
        // is shown as 852 by 480.
        const std::optional<SizeEdit> edit =
            crop_size_fields(even_at_least_two(area.w), even_at_least_two(area.h), low, max_w, max_h, 80.0F);
        if (social_ && *social_ < SOCIAL_FORMATS.size()) {
            const SocialFormat& format = SOCIAL_FORMATS[*social_];
            // Uses the same rounding as crop_params(), so the shown target is the size handed to
            // the job.
            const std::string target = "\xE2\x86\x92 " + std::to_string(even_down(format.width)) + "\xC3\x97" +
                                       std::to_string(even_down(format.height));
            ImGui::SameLine();
            ImGui::TextUnformatted(target.c_str());
        }
        if (edit) set_crop_size(edit->width, edit->height, edit->changed);

        ImGui::SameLine(0.0F, 12.0F);
        // The size fields were pushed down to centre them, so the cursor goes back to the row's
        // top before the icon buttons.
        ImGui::SetCursorPosY(row_top);
        if (icon_button(ui::Icon::RotateLeft, message(lang, MessageId::RotateLeft), false, palette).clicked) turn_left();
        ImGui::SameLine();
        if (icon_button(ui::Icon::Rotate, message(lang, MessageId::RotateRight), false, palette).clicked) turn_right();
        if (turn_ != 0) {
            ImGui::SameLine();
            centre_frame_in_row(row_top);
            ImGui::AlignTextToFramePadding();
            const std::string degrees = std::to_string(turn_ * 90) + "\xC2\xB0";
            ImGui::TextUnformatted(degrees.c_str());
        }
    });

    ImGui::PopID();
}

std::unique_ptr<Editor> make_crop_video_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<CropVideoEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
