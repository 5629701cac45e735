// The resize editor and its picture loading.
#include "quintavel/editors/resize.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <thread>

#include "quintavel/codec/codec.hpp"
#include "quintavel/codec/resample.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

constexpr float PREVIEW_SIDE = 1600.0F;
constexpr float ROW_HEIGHT = 36.0F;
constexpr float MAX_LABEL_COLUMN = 220.0F;
constexpr std::array<std::uint32_t, 5> SCALE_PERCENTS = {25, 50, 75, 100, 200};

// Turns a computed length into a usable side between 1 and MAX_RESIZE_WIDTH. The clamp comes
// before the cast because converting a double that is out of range for the integer type is
// undefined; 0.4 rounds to 0 and comes out as 1.
std::uint32_t clamp_width(double value) {
    const double rounded = std::round(value);  // half away from zero
    return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, static_cast<double>(MAX_RESIZE_WIDTH)));
}

std::string message(UiLanguage lang, MessageId id) { return std::string(ui::catalogue_message(lang, id)); }

// The picture fitted into a rounded panel of the full width, magnified at most four times.
void picture_panel(std::optional<ImTextureID> texture, float width, float height, float panel_height,
                   ui::Color fill) {
    // The position is read before Dummy reserves the panel's space, since Dummy moves the layout
    // cursor on. The drawing below goes to the draw list at absolute coordinates and doesn't
    // affect layout.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float panel_width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    ImGui::Dummy(ImVec2(panel_width, panel_height));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(at, ImVec2(at.x + panel_width, at.y + panel_height), ui::to_imgui(fill), 10.0F);
    if (!texture || width <= 0 || height <= 0) return;
    // Leaves a margin of 20 on every side; the floor of 1 keeps the scale positive in a tiny
    // panel.
    const float inner_w = std::max(panel_width - 40.0F, 1.0F);
    const float inner_h = std::max(panel_height - 40.0F, 1.0F);
    // For a 100x50 picture in an inner area of 760x360 the candidates are 7.6, 7.2 and 4, so it is
    // drawn at 400x200.
    const float scale = std::min({inner_w / width, inner_h / height, 4.0F});
    const ImVec2 centre(at.x + panel_width * 0.5F, at.y + panel_height * 0.5F);
    const ImVec2 half(width * scale * 0.5F, height * scale * 0.5F);
    painter->AddImage(*texture, ImVec2(centre.x - half.x, centre.y - half.y),
                      ImVec2(centre.x + half.x, centre.y + half.y));
}

// Starts a labelled row: the label in the label column, centred on the row; the cursor then
// stands at the control's place. Returns the row's top.
float begin_row(std::string_view label, float label_column) {
    const float top = ImGui::GetCursorPosY();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    ImGui::SetCursorPosY(top + (ROW_HEIGHT - size.y) * 0.5F);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    // The top is restored because centring the label moved the cursor down. The control starts 12
    // past the label column, so controls line up whatever the length of their label.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorStartPos().x + label_column + 12.0F, top));
    return top;
}

// Advances by the fixed row height from the top begin_row returned, whatever the height of the
// control. The empty Dummy submits an item at the new position, which ImGui needs to count the
// moved cursor in the window's content size.
void end_row(float top) {
    ImGui::SetCursorPosY(top + ROW_HEIGHT);
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Fits the longer side to 1600, enlarging as well as shrinking: 3200x1000 scales by min(0.5, 1.6)
// to 1600x500. Unlike fit_size, a zero side gives 1x1, so the caller always has a valid size to
// resample to.
std::pair<std::uint32_t, std::uint32_t> picture_preview_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {1, 1};
    const double scale = std::min(PREVIEW_SIDE / static_cast<double>(width), PREVIEW_SIDE / static_cast<double>(height));
    const auto side = [&](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * scale)));
    };
    return {side(width), side(height)};
}

// Decodes the file and keeps only its true dimensions and a preview; the full picture is dropped
// on return. The width and height must come from the decoded picture, not the preview, because all
// the size arithmetic in the editor starts from them.
ResizePictureOutcome load_resize_picture(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return std::unexpected(codec::codec_error_text(decoded.error()));
    const codec::Picture& picture = decoded->picture;
    ResizePicture loaded;
    loaded.width = picture.width;
    loaded.height = picture.height;
    const auto [w, h] = picture_preview_size(picture.width, picture.height);
    loaded.preview = codec::resize_rgba(codec::to_rgba8(picture), w, h, codec::ResampleFilter::Triangle);
    return loaded;
}

// The product is formed in double, so a large width times 200 can't wrap around in 32 bits. 25% of
// 1001 is 250.25, which gives 250.
std::uint32_t scaled_width(std::uint32_t width, std::uint32_t percent) {
    return clamp_width(static_cast<double>(width) * percent / 100.0);
}

// Gives the height that keeps the picture's proportions: 1920x1080 at a target width of 1280 gives
// 720. A zero width has no ratio, so the answer is 1. The height is held to the same limits as a
// width.
std::uint32_t height_for_width(std::uint32_t width, std::uint32_t height, std::uint32_t target_width) {
    if (width == 0) return 1;
    return clamp_width(static_cast<double>(target_width) / width * height);
}

// The inverse of height_for_width, rounded to a whole pixel: for 1920x1080 a height of 500 gives
// 888.89, so 889, which converts back to 500.
std::uint32_t width_for_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_height) {
    if (height == 0) return 1;
    return clamp_width(static_cast<double>(width) * target_height / height);
}

// Starts decoding on a detached thread that owns its sender and a copy of the path and never
// touches this object, so the editor may be destroyed while decoding still runs. The answer
// arrives through poll_picture.
ResizeEditor::ResizeEditor(fs::path input, const core::Converters& converters)
    : input_(std::move(input)), converters_(converters) {
    auto [sender, receiver] = core::make_channel<ResizePictureOutcome>(0);
    receiver_ = std::move(receiver);
    try {
        std::thread([sender = std::move(sender), path = input_]() mutable {
            // Whatever goes wrong, the editor gets its one answer.
            try {
                (void)sender.send(load_resize_picture(path));
            } catch (const std::exception& e) {
                (void)sender.send(std::unexpected(std::string(e.what())));
            } catch (...) {
                (void)sender.send(std::unexpected(std::string("the picture could not be read")));
            }
        }).detach();
    } catch (const std::system_error& e) {
        // If the thread can't be started no answer will ever come, so the receiver is dropped and
        // the failure is stored as the outcome, as if loading had failed.
        receiver_.reset();
        outcome_ = std::unexpected(std::string(e.what()));
    }
}

// Takes a finished outcome instead of starting a thread. With no receiver set, poll_picture has
// nothing to wait for and reports true at once.
ResizeEditor::ResizeEditor(fs::path input, const core::Converters& converters, ResizePictureOutcome loaded)
    : input_(std::move(input)), converters_(converters), outcome_(std::move(loaded)) {
    if (outcome_ && *outcome_) target_width_ = (*outcome_)->width;
}

// Returns true once there is an answer, whether a picture or an error. The receiver is dropped
// after its single message, so later calls do no channel work.
bool ResizeEditor::poll_picture() {
    if (receiver_) {
        if (auto message = receiver_->try_receive()) {
            outcome_ = std::move(*message);
            receiver_.reset();
            // Zero means no width has been chosen yet. A width set while loading, as
            // fill_demo_input does, is kept.
            if (*outcome_ && target_width_ == 0) target_width_ = (*outcome_)->width;
        } else {
            // The interface may not redraw without input, so another frame is requested to look
            // for the answer again.
            ui::request_repaint_after(0.05);
        }
    }
    return outcome_.has_value();
}

// The outer test asks whether loading has finished, the inner one whether it succeeded. Keeping
// the original width counts as nothing to do, so Apply needs a different one.
bool ResizeEditor::is_ready() const {
    return outcome_ && *outcome_ && target_width_ != 0 && target_width_ != (*outcome_)->width;
}

// Falls back to zero while there is no picture, which lets poll_picture or ui fill in the real
// width later.
void ResizeEditor::reset() { target_width_ = outcome_ && *outcome_ ? (*outcome_)->width : 0; }

void ResizeEditor::fill_demo_input() {
    if (outcome_ && *outcome_) {
        const std::uint32_t width = (*outcome_)->width;
        // Halves the width rounding up, so it never reaches zero for a real picture: 5 gives 3 and
        // 1 gives 1.
        target_width_ = width - width / 2;
    } else {
        target_width_ = 1;
    }
}

// Only the target width is set; the height shown in the editor is derived from it and isn't passed
// on. An empty input path is refused with an error that has no text.
std::expected<std::unique_ptr<EditJob>, std::string> ResizeEditor::build_job(const EditorContext& context) {
    if (input_.empty()) return std::unexpected(std::string());
    ops::ImageResize params;
    params.width = target_width_;
    return make_edit_job(context, ops::Edit(params), {input_}, converters_, {});
}

void ResizeEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // Keeps 150 of the height for the gap and the three rows of 36 below the panel, but never
    // makes the panel lower than 200.
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - 150.0F, 200.0F);
    poll_picture();
    if (!outcome_) {
        message_panel(panel_height, message(context.lang, 26), palette.text_muted, palette.card);
        return;
    }
    if (!*outcome_) {
        const std::string text = message(context.lang, 27) + "\n" + outcome_->error();
        message_panel(panel_height, text, palette.text_muted, palette.card);
        return;
    }
    const ResizePicture& picture = **outcome_;
    if (target_width_ == 0) target_width_ = picture.width;
    TextureStore* store = texture_store();
    // Uploads the preview once and not on every frame. Without a store the flag stays false, so
    // the upload is tried again on a later frame.
    if (store != nullptr && !texture_made_) {
        store->put("resize", picture.preview);
        texture_made_ = true;
    }
    // The true size is passed, not the preview's, so the fourfold limit applies to real pixels: a
    // 10x10 picture has a 1600-wide preview but is drawn no larger than 40x40.
    picture_panel(store != nullptr ? store->find("resize") : std::nullopt, static_cast<float>(picture.width),
                  static_cast<float>(picture.height), panel_height, palette.card);
    ImGui::Dummy(ImVec2(0, 8.0F - ImGui::GetStyle().ItemSpacing.y));

    const std::string scale_label = message(context.lang, 193);
    const std::string width_label = message(context.lang, 92);
    const std::string height_label = message(context.lang, 194);
    float label_column = 0;
    // The widest label sets the column for all three rows, up to MAX_LABEL_COLUMN, so translated
    // labels of any length keep the controls aligned.
    for (const auto* label : {&scale_label, &width_label, &height_label})
        label_column = std::max(label_column, ImGui::CalcTextSize(label->c_str()).x);
    label_column = std::min(label_column, MAX_LABEL_COLUMN);

    float top = begin_row(scale_label, label_column);
    for (std::size_t i = 0; i < SCALE_PERCENTS.size(); ++i) {
        const std::uint32_t value = scaled_width(picture.width, SCALE_PERCENTS[i]);
        const std::string text = std::to_string(SCALE_PERCENTS[i]) + "%";
        if (i > 0) ImGui::SameLine();
        // The highlight compares resulting widths, not percentages, so a width typed or dragged to
        // the same value lights the chip too. Several can light together: for a picture 1 pixel
        // wide the first four all give 1.
        if (ui::chip_button(text, value == target_width_, palette).clicked) target_width_ = value;
    }
    end_row(top);

    const std::uint32_t min_value = 1;
    const std::uint32_t max_value = MAX_RESIZE_WIDTH;
    const float field_offset = (ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F;
    top = begin_row(width_label, label_column);
    ImGui::SetCursorPosY(top + field_offset);
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 220.0F));
    // The drag edits a copy, and target_width_ changes only when ImGui reports an edit.
    std::uint32_t width_value = target_width_;
    if (ImGui::DragScalar("##width", ImGuiDataType_U32, &width_value, 0.25F, &min_value, &max_value, "%u px",
                          ImGuiSliderFlags_AlwaysClamp))
        target_width_ = std::clamp(width_value, min_value, max_value);
    end_row(top);

    top = begin_row(height_label, label_column);
    ImGui::SetCursorPosY(top + field_offset);
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 220.0F));
    // The height is recomputed from target_width_ on each frame and never stored. It is converted
    // back to a width only after an actual edit; doing so every frame would let rounding alter the
    // chosen width.
    std::uint32_t height_value = height_for_width(picture.width, picture.height, target_width_);
    if (ImGui::DragScalar("##height", ImGuiDataType_U32, &height_value, 0.25F, &min_value, &max_value, "%u px",
                          ImGuiSliderFlags_AlwaysClamp))
        target_width_ = width_for_height(picture.width, picture.height, height_value);
    end_row(top);
}

}  // namespace quintavel::editors
