// The photo editor.
#include "quintavel/editors/photo.hpp"
#include "quintavel/editors/layout.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// The widths of the slider grid's cells besides the slider and the reset button: the label and
// the value text.
constexpr float LABEL_CELL = 112.0F;
constexpr float VALUE_CELL = 64.0F;

}  // namespace

// Copies field by field, and only this copy reaches the preview: build_job() hands values_ itself
// to the job. A field added to ops::ImageAdjust and left out here would therefore change the saved
// picture without showing in the preview.
imaging::Adjustments adjustments_of(const ops::ImageAdjust& v) {
    imaging::Adjustments a;
    a.exposure = v.exposure;
    a.brightness = v.brightness;
    a.contrast = v.contrast;
    a.highlights = v.highlights;
    a.shadows = v.shadows;
    a.whites = v.whites;
    a.blacks = v.blacks;
    a.gamma = v.gamma;
    a.temperature = v.temperature;
    a.tint = v.tint;
    a.saturation = v.saturation;
    a.vibrance = v.vibrance;
    a.hue = v.hue;
    a.clarity = v.clarity;
    a.sharpness = v.sharpness;
    a.noise_reduction = v.noise_reduction;
    a.grain = v.grain;
    a.dehaze = v.dehaze;
    return a;
}

// The load is started with the member input_, because the parameter has already been moved from by
// then. Members are initialised in the order the class declares them, so input_ and converters_
// must stay declared before load_.
PhotoEditor::PhotoEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)),
      converters_(converters),
      load_(start_picture_load(jobs, input_, converters_)),
      render_(photo_render(jobs)) {
    poll_picture();
}

// Starts no load: the given message is stored as the outcome, and loaded() and the status text
// read it from load_ just as they would after a load of the editor's own. The job mode goes to the
// preview renderer alone.
PhotoEditor::PhotoEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                         JobMode jobs)
    : input_(std::move(input)), converters_(converters), render_(photo_render(jobs)) {
    load_.outcome = std::move(loaded);
}

bool PhotoEditor::poll_picture() { return poll_picture_load(load_) != nullptr; }

const LoadedPicture* PhotoEditor::loaded() const { return loaded_picture(load_); }

bool PhotoEditor::is_ready() const { return loaded() != nullptr; }

// Marking the render stale is what makes the next ui() pass work out a new preview; changing
// values_ alone would leave the old one showing. Each place here that writes values_ does the
// same.
void PhotoEditor::reset() {
    values_ = {};
    render_.mark_stale();
}

void PhotoEditor::set_values(const ops::ImageAdjust& values) {
    values_ = values;
    render_.mark_stale();
}

// Works through the ordinary slider values, so the two sliders show the change and can be moved
// again afterwards. The other values stay as set: an exposure chosen before is kept.
void PhotoEditor::black_and_white() {
    values_.saturation = -100.0F;
    values_.vibrance = 0.0F;
    render_.mark_stale();
}

// The job gets the input path and the slider values, not the preview's pixels, so the reduced
// working copy never ends up in the output. Before the picture has loaded the error is an empty
// string, which carries no text for the user.
std::expected<std::unique_ptr<EditJob>, std::string> PhotoEditor::build_job(const EditorContext& context) {
    if (loaded() == nullptr) return std::unexpected(std::string());
    return make_edit_job(context, ops::Edit(values_), {input_}, converters_, {});
}

void PhotoEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // The preview takes 45 % of the free height but at least 220 points: a room of 800 gives 360,
    // while a room of 400 would give 180 and is raised to 220.
    const float preview_height = std::max(0.45F * ImGui::GetContentRegionAvail().y, 220.0F);
    // Polled before the status is read, so a load that has just finished is shown in this same
    // frame. The else branch dereferences loaded() unchecked and relies on there being no status
    // text only when a picture is present.
    poll_picture();
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(preview_height, *status, palette.text_muted, palette.card);
    } else {
        const LoadedPicture& picture = *loaded();
        // Runs once for a loaded picture, as the renderer holds the working copy from then on. The
        // texture of the original has to be made before the move, which leaves `working` empty.
        if (!render_.working_copy()) {
            SharedPicture working = photo_working_copy(picture.preview);
            original_ = texture_from_rgba(context.services.textures, "photo-original", *working);
            render_.set_working_copy(std::move(working));
        }
        // Asked on every frame, but a picture comes back only when there is a new one. On an empty
        // result the last adjusted texture stays up, so the preview doesn't flicker while a slider
        // is dragged.
        if (std::optional<codec::RgbaPicture> rendered = render_.update(adjustments_of(values_)))
            update_texture(context.services.textures, adjusted_, "photo", *rendered);

        const codec::RgbaPicture& working = *render_.working_copy();
        // Falls back to the original while the compare button is held and until a first adjusted
        // texture exists. The adjusted_ test is double because it can be unset, or set and hold an
        // empty handle.
        const TextureHandle& shown = !comparing_ && adjusted_ && *adjusted_ ? *adjusted_ : original_;
        if (shown)
            (void)picture_view(shown->id(), static_cast<float>(working.width), static_cast<float>(working.height),
                               preview_height, palette.card);
    }
    const bool enabled = is_ready();
    controls(context, enabled);
    sliders(context, enabled);
}

// The compare and black-and-white buttons.
void PhotoEditor::controls(const EditorContext& context, bool enabled) {
    const ui::Palette& palette = context.palette;
    ImGui::BeginDisabled(!enabled);
    (void)ui::plain_button(message(context.lang, MessageId::HoldToCompare));
    // IsItemActive() speaks of the item submitted last, so nothing may come between the button and
    // this line. Without `enabled` in the test, comparing_ could outlast a picture that is no
    // longer ready.
    const bool held = enabled && ImGui::IsItemActive();
    // ui() has already drawn the preview when this runs, so a press or release shows only on the
    // next frame. The repaint is asked for on a change alone; asking on every frame would keep the
    // window redrawing.
    if (held != comparing_) {
        comparing_ = held;
        context.services.request_repaint_after(0.0);
    }
    ImGui::SameLine();
    if (ui::plain_button(message(context.lang, MessageId::BlackWhite)).clicked) black_and_white();
    if (comparing_) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        muted_text(palette, message(context.lang, MessageId::Original));
    }
    ImGui::EndDisabled();
}

// The three groups of slider rows.
void PhotoEditor::sliders(const EditorContext& context, bool enabled) {
    const ui::Palette& palette = context.palette;
    ImGui::BeginDisabled(!enabled);
    for (const SliderGroup& group : PHOTO_SLIDER_GROUPS) {
        gap_after_item(4.0F);
        {
            ui::ScopedFont bold(ui::FontFamily::Bold, 14.0F);
            muted_text(palette, message(context.lang, group.heading));
        }
        // Pushed before the widths are worked out, because `padding` below reads the cell padding
        // back from the style and must see the value the table will use.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0F, 2.0F));
        // Each group's table is called "sliders", so the heading goes on the ID stack to keep the
        // tables and their rows apart.
        ImGui::PushID(static_cast<int>(group.heading));
        // Every column has its width from this frame's room, so the grid never runs past the
        // body while a scroll bar comes or goes.
        const float room = ImGui::GetContentRegionAvail().x;
        const float padding = 2.0F * ImGui::GetStyle().CellPadding.x;
        // The reset cell is as wide as its button is in the window's style (wider than 40 points
        // with its frame padding).
        const float reset_cell = icon_button_width(ui::Icon::Undo);
        // The slider takes what the fixed cells and the padding of four columns leave. With a room
        // of 500, 8 of padding per column and a reset cell of 40, that is 500 - 32 - 112 - 64 - 40
        // = 252. The floor of 60 keeps it usable in a narrow window, where the columns may then
        // exceed the room.
        const float slider = std::max(room - 4.0F * padding - LABEL_CELL - VALUE_CELL - reset_cell, 60.0F);
        if (ImGui::BeginTable("sliders", 4, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX,
                              ImVec2(room, 0.0F))) {
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, LABEL_CELL);
            ImGui::TableSetupColumn("slider", ImGuiTableColumnFlags_WidthFixed, slider);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, VALUE_CELL);
            ImGui::TableSetupColumn("reset", ImGuiTableColumnFlags_WidthFixed, reset_cell);
            bool changed = false;
            adjustment_rows<ops::ImageAdjust>(group.rows, values_, changed, context.lang, palette);
            if (changed) render_.mark_stale();
            // EndTable() belongs only to a BeginTable() that returned true, whereas the ID and the
            // style value are popped either way.
            ImGui::EndTable();
        }
        ImGui::PopID();
        ImGui::PopStyleVar();
    }
    ImGui::EndDisabled();
}

std::unique_ptr<Editor> make_photo_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<PhotoEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
