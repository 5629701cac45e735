// The resize editor.
#include "quintavel/editors/resize.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/layout.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Shared by begin_row, end_row and the field offsets in ui, so labels and controls centre on the
// same line.
constexpr float ROW_HEIGHT = 36.0F;
constexpr float MAX_LABEL_COLUMN = 220.0F;
// Order of the chips, left to right. The 100 entry leads back to the picture's own width.
constexpr std::array<std::uint32_t, 5> SCALE_PERCENTS = {25, 50, 75, 100, 200};

// Works in double, so a large product cannot wrap around before it is limited. The result lies
// between 1 and MAX_RESIZE_WIDTH: 0.25 rounds to 0 and comes back as 1.
std::uint32_t clamp_width(double value) {
    const double rounded = std::round(value);  // half away from zero
    // The clamp must come before the cast, because converting a double that does not fit the
    // integer type is undefined.
    return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, static_cast<double>(MAX_RESIZE_WIDTH)));
}

// Starts a labelled row: the label in the label column, centred on the row; the cursor then
// stands at the control's place. Returns the row's top.
float begin_row(std::string_view label, float label_column) {
    const float top = ImGui::GetCursorPosY();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    ImGui::SetCursorPosY(top + (ROW_HEIGHT - size.y) * 0.5F);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    // SameLine alone would leave the cursor right after this label's text. The absolute position
    // puts the controls of different rows at one left edge, 12 points past the label column, and
    // undoes the vertical centring.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorStartPos().x + label_column + 12.0F, top));
    return top;
}

// Steps down by the fixed row height whatever the height of the control. The empty item makes
// ImGui count the moved cursor as part of the window's content.
void end_row(float top) {
    ImGui::SetCursorPosY(top + ROW_HEIGHT);
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Width 333 at 50 percent gives 166.5 and so 167.
std::uint32_t scaled_width(std::uint32_t width, std::uint32_t percent) {
    return clamp_width(static_cast<double>(width) * percent / 100.0);
}

// Keeps the aspect: 3000 x 2000 at target width 1500 gives 1000. A zero width would divide by zero
// and yields 1 instead. The height is held to the same upper limit as a width.
std::uint32_t height_for_width(std::uint32_t width, std::uint32_t height, std::uint32_t target_width) {
    if (width == 0) return 1;
    return clamp_width(static_cast<double>(target_width) / width * height);
}

// The reverse of height_for_width: 3000 x 2000 at target height 500 gives 750.
std::uint32_t width_for_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_height) {
    if (height == 0) return 1;
    return clamp_width(static_cast<double>(width) * target_height / height);
}

// load_ is started from input_ and converters_, so the class must declare those two before it. The
// poll picks up a result that is there at once.
ResizeEditor::ResizeEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)), converters_(converters), load_(start_picture_load(jobs, input_, converters_)) {
    poll_picture();
}

ResizeEditor::ResizeEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded)
    : input_(std::move(input)), converters_(converters) {
    load_.outcome = std::move(loaded);
    poll_picture();
}

// True once there is an outcome, a failure included. The picture's width is taken only while
// target_width_ is 0, so later polls leave a chosen width alone.
bool ResizeEditor::poll_picture() {
    const PictureLoadMessage* loaded = poll_picture_load(load_);
    if (loaded == nullptr) return false;
    if (*loaded && target_width_ == 0) target_width_ = (*loaded)->full->width;
    return true;
}

namespace {

// The loaded picture's width, or 0 while loading or after a failure.
std::uint32_t loaded_width(const PictureLoadMessage* loaded) {
    return loaded != nullptr && *loaded ? (*loaded)->full->width : 0;
}

}  // namespace

// The picture's own width does not count as ready, since nothing would be resized.
bool ResizeEditor::is_ready() const {
    const std::uint32_t width = loaded_width(picture());
    return width != 0 && target_width_ != 0 && target_width_ != width;
}

// Before loading this stores 0, which lets poll_picture fill in the width when the picture
// arrives.
void ResizeEditor::reset() { target_width_ = loaded_width(picture()); }

void ResizeEditor::fill_demo_input() {
    if (const std::uint32_t width = loaded_width(picture()); width != 0) {
        // Half the width, rounded up: 5 gives 3. A picture 1 wide stays at 1, and is_ready stays
        // false.
        target_width_ = width - width / 2;
    } else {
        target_width_ = 1;
    }
}

// Just the width goes into the edit. With no input the error is an empty text.
std::expected<std::unique_ptr<EditJob>, std::string> ResizeEditor::build_job(const EditorContext& context) {
    if (input_.empty()) return std::unexpected(std::string());
    ops::ImageResize params;
    params.width = target_width_;
    return make_edit_job(context, ops::Edit(params), {input_}, converters_, {});
}

void ResizeEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // Leaves 150 points for the three rows below the preview, but never makes the panel lower than
    // 200.
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - 150.0F, 200.0F);
    poll_picture();
    // The code below reads load_.outcome unchecked, so it relies on a status being given for as
    // long as no picture is there.
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(panel_height, *status, palette.text_muted, palette.card);
        return;
    }
    const codec::Picture& picture = *(*load_.outcome)->full;
    if (target_width_ == 0) target_width_ = picture.width;
    TextureStore* store = context.services.textures;
    // The preview is uploaded once per editor; texture_made_ keeps later frames from repeating it.
    if (store != nullptr && !texture_made_) {
        store->put("resize", (*load_.outcome)->preview);
        texture_made_ = true;
    }
    const std::optional<ImTextureID> texture = store != nullptr ? store->find("resize") : std::nullopt;
    if (texture)
        (void)picture_view(*texture, static_cast<float>(picture.width), static_cast<float>(picture.height),
                           panel_height, palette.card);
    else
        message_panel(panel_height, "", palette.text_muted, palette.card);
    gap_after_item(8.0F);

    const std::string scale_label = message(context.lang, MessageId::Scale);
    const std::string width_label = message(context.lang, MessageId::Width);
    const std::string height_label = message(context.lang, MessageId::Height);
    float label_column = 0;
    // The widest of the three labels sets the column, up to MAX_LABEL_COLUMN, so translations of
    // different lengths still line up.
    for (const auto* label : {&scale_label, &width_label, &height_label})
        label_column = std::max(label_column, ImGui::CalcTextSize(label->c_str()).x);
    label_column = std::min(label_column, MAX_LABEL_COLUMN);

    float top = begin_row(scale_label, label_column);
    for (std::size_t i = 0; i < SCALE_PERCENTS.size(); ++i) {
        const std::uint32_t value = scaled_width(picture.width, SCALE_PERCENTS[i]);
        const std::string text = std::to_string(SCALE_PERCENTS[i]) + "%";
        if (i > 0) ImGui::SameLine();
        // A chip is lit by comparing widths, so several can be lit together: for a picture 1 wide,
        // 25, 50, 75 and 100 percent all come to 1.
        if (ui::chip_button(text, value == target_width_, palette).clicked) target_width_ = value;
    }
    end_row(top);

    const std::uint32_t min_value = 1;
    const std::uint32_t max_value = MAX_RESIZE_WIDTH;
    const float field_offset = (ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F;
    top = begin_row(width_label, label_column);
    ImGui::SetCursorPosY(top + field_offset);
    const float field_width = std::min(ImGui::GetContentRegionAvail().x, 220.0F);
    if (const auto value = count_field("##width", target_width_, min_value, max_value, field_width, "%u px"))
        target_width_ = *value;
    end_row(top);

    top = begin_row(height_label, label_column);
    ImGui::SetCursorPosY(top + field_offset);
    // The height is not stored but worked out from the width in every frame. A typed height is
    // turned back into a width, which keeps the aspect; because of rounding, the field may then
    // show a slightly different height.
    const std::uint32_t shown_height = height_for_width(picture.width, picture.height, target_width_);
    if (const auto value = count_field("##height", shown_height, min_value, max_value,
                                       std::min(ImGui::GetContentRegionAvail().x, 220.0F), "%u px"))
        target_width_ = width_for_height(picture.width, picture.height, *value);
    end_row(top);
}

std::unique_ptr<Editor> make_resize_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<ResizeEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
