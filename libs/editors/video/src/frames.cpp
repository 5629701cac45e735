// The video frames editor.
#include "quintavel/editors/frames.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>
#include <string_view>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// What stays under the frame area.
constexpr float BELOW_PREVIEW = 230.0F;
// The strip of picks keeps at least this height when the window leaves less room under the
// controls.
constexpr float STRIP_MIN_SIDE = 64.0F;
constexpr float TIME_FONT_SIZE = 13.0F;

// A box of the size with the text centred in it.
void centered_text_box(std::string_view text, float width, float height) {
    // The corner is read before the dummy item moves the cursor. The dummy reserves the space, and
    // the text is then painted straight into the draw list without affecting the layout.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(ImVec2(start.x + (width - size.x) * 0.5F, start.y + (height - size.y) * 0.5F),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
}

// A strong order ranks any two doubles, NaN included, so the sort gets a consistent ordering where
// a plain less-than would not give one.
bool earlier(const FramePick& a, const FramePick& b) { return std::strong_order(a.time, b.time) < 0; }

}  // namespace

// The smaller of the two scales fits both sides and keeps the proportions. In a box of 160 by 90,
// a picture of 1080 by 1920 would be scaled by 90/1920 to about 51 by 90. Small pictures are
// enlarged, and a zero side gives an empty size instead of a division by zero.
ImVec2 pick_thumbnail_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return ImVec2(0.0F, 0.0F);
    const float scale =
        std::min(PICK_THUMB_WIDTH / static_cast<float>(width), PICK_THUMB_HEIGHT / static_cast<float>(height));
    return ImVec2(static_cast<float>(width) * scale, static_cast<float>(height) * scale);
}

FramesEditor::FramesEditor(VideoPreview preview, const tools::Converters& converters, PickGrabStart start_grab)
    : preview_(std::move(preview)), converters_(converters), start_grab_(std::move(start_grab)) {
    if (!start_grab_) {
        // Reads from the member because the parameter has already been moved from. The lambda
        // keeps its own copies and so holds no pointer to the editor.
        start_grab_ = [converters = converters_, path = preview_.path, jobs = preview_.jobs](double time) {
            return start_frame_mark_job(jobs, converters, path, time);
        };
    }
}

void FramesEditor::reset() { picks_.clear(); }

void FramesEditor::fill_demo_input() {
    // Existing picks are left alone, and nothing happens before the probe has answered.
    if (!picks_.empty() || probed_info(preview_) == nullptr) return;
    // A video of 10 seconds gives the frame at 5; an unknown duration gives the frame at 0. The
    // preview is moved first because add_current_frame() takes its time from the preview's
    // position.
    const double duration = video_duration(preview_);
    (void)show_frame_at(preview_, duration > 0.0 ? duration / 2.0 : 0.0);
    add_current_frame();
}

void FramesEditor::add_current_frame() {
    // The position can stand at the very end of the video, where there is no frame to save: the
    // pick is then the last frame.
    double t = preview_.position;
    const double length = video_duration(preview_);
    // With a length of 10 seconds and frames of 0.04, a position of 10 becomes 9.96. The lower
    // bound covers a video shorter than one frame, and an unknown length leaves the position as it
    // is.
    if (length > 0.0 && t >= length) t = std::max(length - frame_duration(preview_), 0.0);
    // Compared after the clamp, so a second press at the end of the video finds the last frame
    // already picked. Returning here also avoids starting a grab for a duplicate.
    const bool known = std::ranges::any_of(picks_, [t](const FramePick& pick) {
        return std::abs(pick.time - t) < SAME_PICK_TIME;
    });
    if (known) return;
    FramePick pick;
    pick.grab = start_grab_(t);
    pick.time = t;
    picks_.push_back(std::move(pick));
    // The running grab, the picture and the thumbnail are part of the pick and move with it, so
    // sorting cannot mix up answers. Indexes held from before the sort may now name other picks.
    std::ranges::stable_sort(picks_, earlier);
}

// Takes a finished grab, then turns its picture into a texture once. The picture is moved out
// before the slot is dropped, so an answer is used a single time; a grab that brought no picture
// leaves the pick with its waiting box.
void FramesEditor::poll_thumbnail(TextureStore* store, FramePick& pick, std::size_t index) {
    if (pick.grab.waiting()) {
        if (FrameMarkMessage* answer = poll_job_slot(pick.grab)) {
            if (*answer) pick.picture = std::move(**answer);
            drop_job_slot(pick.grab);
        }
    } else if (pick.grab.outcome) {
        // An answer that was there from the start (a grab that could not run on a thread).
        if (*pick.grab.outcome) pick.picture = std::move(*pick.grab.outcome);
        drop_job_slot(pick.grab);
    }
    if (pick.picture && !pick.thumbnail)
        pick.thumbnail = texture_from_rgba(store, "pick" + std::to_string(index), *pick.picture);
}

void FramesEditor::poll_thumbnails(TextureStore* store) {
    for (std::size_t i = 0; i < picks_.size(); ++i) poll_thumbnail(store, picks_[i], i);
}

// An index past the end is ignored. Later picks move down by one.
void FramesEditor::remove_pick(std::size_t index) {
    if (index < picks_.size()) picks_.erase(picks_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The times come out in ascending order because add_current_frame() keeps the picks sorted. The
// interval is left empty so that the picked times alone decide what is saved.
ops::VideoFrames FramesEditor::frames_params() const {
    ops::VideoFrames params;
    params.at.reserve(picks_.size());
    for (const FramePick& pick : picks_) params.at.push_back(pick.time);
    params.every = std::nullopt;
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> FramesEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, frames_params(), {preview_.path}, converters_, {});
}

void FramesEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    // While there is no frame to show, the rest is skipped, the polling of the thumbnails
    // included.
    if (!frame_or_status(preview_, palette, context.lang, video_frame_height(BELOW_PREVIEW))) return;
    position_slider(preview_);
    transport_row(preview_, context, false);
    ImGui::Separator();

    // The count at the left, "Add Frame" at the right end.
    const float row_left = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::string add_label(ui::mac_key_names(ui::catalogue_message(context.lang, MessageId::AddFrame)));
    // Measured without the hidden suffix that the button's label gets below, since ImGui does not
    // show text after the two hash signs.
    const float button_width = ImGui::CalcTextSize(add_label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0F;
    ImGui::AlignTextToFramePadding();
    muted_text(palette, ui::catalogue_message_n(context.lang, MessageId::NSelected, picks_.size()));
    ImGui::SameLine();
    // Places the button at the right end, but never back over the count: with the row starting at
    // 8, 300 wide and a button of 80 it goes to 228, unless the count already reaches further.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_left + row_width - button_width));
    if (ImGui::Button((add_label + "##add-frame").c_str())) add_current_frame();

    // Removal waits until the loop is over, because erasing inside it would shift the picks and
    // leave the reference to the current one pointing at the wrong element.
    std::optional<std::size_t> removed;
    const ImVec2 strip_size(0.0F, std::max(ImGui::GetContentRegionAvail().y, STRIP_MIN_SIDE));
    if (ImGui::BeginChild("picks", strip_size, false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const std::string remove_text(ui::mac_key_names(ui::catalogue_message(context.lang, MessageId::Remove)));
        for (std::size_t i = 0; i < picks_.size(); ++i) {
            FramePick& pick = picks_[i];
            poll_thumbnail(context.services.textures, pick, i);
            if (i > 0) ImGui::SameLine();
            // The widgets have the same names for different picks, so the index keeps their ImGui
            // ids apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::BeginGroup();
            // A zero-sized thumbnail is treated as waiting, since ImGui does not accept an
            // invisible button without a size.
            if (pick.thumbnail && pick.thumbnail->width() > 0 && pick.thumbnail->height() > 0) {
                const ImVec2 size = pick_thumbnail_size(pick.thumbnail->width(), pick.thumbnail->height());
                // Taken before the button advances the cursor; the image is painted over the
                // button's own rectangle afterwards.
                const ImVec2 min = ImGui::GetCursorScreenPos();
                if (ImGui::InvisibleButton("thumb", size)) (void)show_frame_at(preview_, pick.time);
                if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::GetWindowDrawList()->AddImage(pick.thumbnail->id(), min, ImVec2(min.x + size.x, min.y + size.y));
            } else {
                centered_text_box("\xE2\x80\xA6", PICK_WAITING_WIDTH, PICK_WAITING_HEIGHT);
            }
            {
                // The inner block ends the monospace font before the remove button is drawn.
                ui::ScopedFont mono(ui::FontFamily::Monospace, TIME_FONT_SIZE);
                ImGui::AlignTextToFramePadding();
                const std::string time = format_time(pick.time);
                ImGui::TextUnformatted(time.c_str());
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("\xC3\x97")) removed = i;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", remove_text.c_str());
            ImGui::EndGroup();
            ImGui::PopID();
        }
    }
    // ImGui needs this call even when BeginChild returned false.
    ImGui::EndChild();
    if (removed) remove_pick(*removed);
}

std::unique_ptr<Editor> make_frames_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<FramesEditor>(new_video_preview(std::move(input), converters), converters);
}

}  // namespace quintavel::editors
