// The mute and resize video editors.
#include "quintavel/editors/mute_resize_video.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// The frame's height: what is left above the controls, at least 180 points.

// Text after the last item of an option row, centred on the row whose top is `row_top` (screen).
void row_text(const std::string& text, float row_top, ui::Color colour) {
    // AddText draws at a fixed screen position and doesn't move the layout cursor, so the position
    // is read first and an item of the text's width is submitted afterwards. Without that item,
    // ImGui wouldn't count the text as part of the row.
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, row_top + (OPTION_ROW_HEIGHT - size.y) * 0.5F),
                                        ui::to_imgui(colour), text.c_str());
    ImGui::Dummy(ImVec2(size.x, 1.0F));
}

// False as long as probed_info gives nothing, so a caller can't tell a file without sound from one
// that has no probe result yet.
bool has_video_and_sound(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    return info != nullptr && info->has_video && info->has_audio;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> video_resize_size(std::uint32_t width, std::uint32_t height,
                                                                         std::optional<std::uint32_t> wanted_width,
                                                                         std::optional<std::uint32_t> wanted_height) {
    // A side that wasn't given passes; the case where neither is given is turned away further
    // down.
    const auto in_range = [](std::optional<std::uint32_t> side) {
        return !side || (*side >= RESIZE_VIDEO_MIN && *side <= RESIZE_VIDEO_MAX);
    };
    // The zero tests must come before the divisions by width and height below.
    if (!in_range(wanted_width) || !in_range(wanted_height) || width == 0 || height == 0) return std::nullopt;
    double scale = 0.0;
    if (wanted_width && wanted_height) {
        // The smaller ratio keeps the picture inside both limits. 1920 × 1080 into 1280 × 1000
        // gives 0.667 and 0.926, so 0.667 is taken and the result is 1280 × 720.
        scale = std::min(static_cast<double>(*wanted_width) / width, static_cast<double>(*wanted_height) / height);
    } else if (wanted_width) {
        scale = static_cast<double>(*wanted_width) / width;
    } else if (wanted_height) {
        scale = static_cast<double>(*wanted_height) / height;
    } else {
        return std::nullopt;
    }
    // A very flat or narrow source could round to 0 here; the floor of 1 then becomes 2 in
    // even_up.
    const double new_width = std::max(std::round(width * scale), 1.0);
    const double new_height = std::max(std::round(height * scale), 1.0);
    // The side that follows the wanted one can still grow past the limit, as with a very wide
    // source. Comparing as doubles, before the cast in even_up, also keeps an oversized value out
    // of the integer conversion.
    if (new_width > RESIZE_VIDEO_MAX || new_height > RESIZE_VIDEO_MAX) return std::nullopt;
    // Adds the lowest bit to the number: 641 becomes 642 and 480 stays 480.
    const auto even_up = [](double side) {
        const auto whole = static_cast<std::uint32_t>(side);
        return whole + (whole & 1U);
    };
    return std::pair{even_up(new_width), even_up(new_height)};
}

// Goes through video_resize_size with the height alone, so the text follows the same rounding and
// limits, and is absent when that height has no valid result.
std::optional<std::string> resize_video_result_text(UiLanguage language, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t wanted_height) {
    const auto size = video_resize_size(width, height, std::nullopt, wanted_height);
    if (!size) return std::nullopt;
    return ui::catalogue_message_with(language, MessageId::ResultN,
                                      std::to_string(size->first) + " × " + std::to_string(size->second));
}

// A size that comes back has both sides above zero, so callers can divide by them or compare them
// without testing again.
std::optional<std::pair<std::uint32_t, std::uint32_t>> probed_display_size(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    if (info == nullptr || !info->size || info->size->first == 0 || info->size->second == 0) return std::nullopt;
    return *info->size;
}

// ---------------------------------------------------------------------------------------------
// Mute
// ---------------------------------------------------------------------------------------------

MuteEditor::MuteEditor(VideoPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {}

// A silent video has nothing to mute, so a picture alone isn't enough.
bool MuteEditor::is_ready() const { return has_video_and_sound(preview_); }

std::expected<std::unique_ptr<EditJob>, std::string> MuteEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(ops::VideoMute{}), {preview_.path}, converters_, {});
}

// Polling comes first so that the frame and the sound test below see what it has just brought in.
// When frame_or_status has no picture to show, the rest of the controls are left out.
void MuteEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    if (!frame_or_status(preview_, palette, context.lang, video_frame_height(110.0F))) return;
    muted_text(palette, message(context.lang, has_video_and_sound(preview_) ? MessageId::PictureCopiedAsIs : MessageId::VideoHasNoSound), true);
    transport_row(preview_, context, true);
}

// ---------------------------------------------------------------------------------------------
// Resize
// ---------------------------------------------------------------------------------------------

ResizeVideoEditor::ResizeVideoEditor(VideoPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {}

// Returns the concrete type, which gives callers the resize editor's own members;
// make_resize_video_editor passes the same object on as a plain Editor.
std::unique_ptr<ResizeVideoEditor> new_resize_video_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<ResizeVideoEditor>(new_video_preview(std::move(input), converters), converters);
}

// A height of 0 means none has been chosen yet, and the source's own height would change nothing,
// so neither is ready. For a 1080-line video, 720 is ready and 1080 isn't.
bool ResizeVideoEditor::is_ready() const {
    const auto size = probed_display_size(preview_);
    return size && height != 0 && height != size->second;
}

// Before a size is known this leaves 0, which ui() replaces with the source height once it has
// one.
void ResizeVideoEditor::reset() {
    const auto size = probed_display_size(preview_);
    height = size ? size->second : 0;
}

// Half the source height, rounded down, differs from the source height for any probed size, so
// is_ready holds: 1080 gives 540. Without a size it falls back to 120.
void ResizeVideoEditor::fill_demo_input() {
    const auto size = probed_display_size(preview_);
    height = size ? size->second / 2 : 120;
}

// Only the height goes into the parameters; the width shown in the row comes from
// resize_video_result_text and isn't passed along.
std::expected<std::unique_ptr<EditJob>, std::string> ResizeVideoEditor::build_job(const EditorContext& context) {
    ops::VideoResize params;
    params.height = height;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

void ResizeVideoEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    if (!frame_or_status(preview_, palette, context.lang, video_frame_height(170.0F))) return;
    const auto size = probed_display_size(preview_);
    if (!size) return;
    // Fills in the source height on the first pass with a known size, so the field starts from the
    // real value. A height that is already set is left alone.
    if (height == 0) height = size->second;

    labelled_row(message(context.lang, MessageId::Height), palette, [&] {
        for (std::size_t i = 0; i < RESIZE_VIDEO_HEIGHTS.size(); ++i) {
            const std::uint32_t chip = RESIZE_VIDEO_HEIGHTS[i];
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(static_cast<int>(i));
            // The highlight compares values, so typing a preset's height into the field below
            // lights its chip as well.
            if (ui::chip_button(std::to_string(chip) + "p", height == chip, palette).clicked) height = chip;
            ImGui::PopID();
        }
    });
    labelled_row("", palette, [&] {
        // Two coordinate systems are needed: SetCursorPosY works within the window, while row_text
        // draws in screen coordinates. Both are read before the cursor moves down to centre the
        // field.
        const float top = ImGui::GetCursorPosY();
        const float row_top = ImGui::GetCursorScreenPos().y;
        ImGui::SetCursorPosY(top + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
        if (const auto value =
                count_field("##resize-video-height", height, RESIZE_VIDEO_MIN, RESIZE_VIDEO_MAX, 140.0F, "%u px"))
            height = *value;
        // Comes after the field, so the text already uses a height entered in this same pass.
        if (const auto result = resize_video_result_text(context.lang, size->first, size->second, height))
            row_text(*result, row_top, palette.text_muted);
    });
    transport_row(preview_, context, true);
}

// ---------------------------------------------------------------------------------------------
// The factory's constructors
// ---------------------------------------------------------------------------------------------

std::unique_ptr<Editor> make_mute_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<MuteEditor>(new_video_preview(std::move(input), converters), converters);
}

// The returned pointer converts from ResizeVideoEditor to Editor, and ownership moves with it.
std::unique_ptr<Editor> make_resize_video_editor(fs::path input, const tools::Converters& converters) {
    return new_resize_video_editor(std::move(input), converters);
}

}  // namespace quintavel::editors
