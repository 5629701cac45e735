// The visualizer editor: the bar picture of the sound, its style, shape and colour.
#include "quintavel/editors/visualizer.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/audio_player.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/av_edits.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

constexpr MessageId MSG_STYLE = MessageId::Style;
constexpr MessageId MSG_COLOUR = MessageId::Color;
constexpr MessageId MSG_ANIMATED = MessageId::AnimatedVideo;
constexpr MessageId MSG_STILL = MessageId::StillImage;
constexpr MessageId MSG_SHAPE = MessageId::Shape;
constexpr MessageId MSG_LANDSCAPE = MessageId::Landscape;
constexpr MessageId MSG_PORTRAIT = MessageId::Portrait;
constexpr MessageId MSG_SQUARE = MessageId::Square;

// Length of the longer side of the preview picture, in pixels.
constexpr float PREVIEW_SIDE = 720.0F;
// How dark the part of the picture still to be played is.
constexpr std::uint8_t UNPLAYED_ALPHA = 178;

// One choice in the shape row. The label is translated, the ratio is shown as it stands.
struct ShapeChip {
    ops::Shape shape;
    MessageId label;
    const char* ratio;
};
constexpr std::array<ShapeChip, 3> SHAPE_CHIPS = {{
    {ops::Shape::Landscape, MSG_LANDSCAPE, "16:9"},
    {ops::Shape::Portrait, MSG_PORTRAIT, "9:16"},
    {ops::Shape::Square, MSG_SQUARE, "1:1"},
}};

}  // namespace

// One bar for each 16 pixels of the full-size width, so a width of 1920 gives 120 bars.
std::uint32_t visualizer_bar_count(ops::Shape shape) { return ops::shape_size(shape).first / 16; }

std::pair<std::uint32_t, std::uint32_t> visualizer_preview_size(ops::Shape shape) {
    const auto [width, height] = ops::shape_size(shape);
    const float scale = PREVIEW_SIDE / static_cast<float>(std::max(width, height));
    return {static_cast<std::uint32_t>(std::lround(scale * static_cast<float>(width))),
            static_cast<std::uint32_t>(std::lround(scale * static_cast<float>(height)))};
}

// The bars are counted from the full size but drawn at the preview size, so the smaller picture
// has as many bars as the full width calls for.
codec::RgbaPicture visualizer_picture(std::span<const tools::PeakPair> peaks, ops::Shape shape, ui::Color color) {
    const auto [width, height] = visualizer_preview_size(shape);
    return ops::draw_waveform_bars(peaks, width, height, visualizer_bar_count(shape), 1.0F,
                                   ops::Color{color.r, color.g, color.b, color.a});
}

VisualizerEditor::VisualizerEditor(std::filesystem::path input, const tools::Converters& converters_in, JobMode jobs)
    : preview(new_audio_preview(std::move(input), converters_in, jobs)), converters(converters_in) {}

VisualizerEditor::VisualizerEditor(AudioPreview preview_in, const tools::Converters& converters_in)
    : preview(std::move(preview_in)), converters(converters_in) {}

// The waveform must have succeeded as well as the probe. Both outcomes are empty until their work
// ends, so each is tested before it is read.
bool VisualizerEditor::is_ready() const {
    const auto& probe = preview.probe.outcome;
    const auto& waveform = preview.waveform.outcome;
    return probe && probe->has_value() && preview.has_sound() && waveform && waveform->has_value();
}

// The picture is dropped from the store it was put into, which is not owned here and must still
// exist at this point. Clearing both members makes the next ui() call draw and store a new
// picture.
void VisualizerEditor::drop_picture() {
    if (picture_store != nullptr && picture) picture_store->drop(VISUALIZER_TEXTURE);
    picture.reset();
    picture_store = nullptr;
}

// The position goes back to 0 as well; otherwise the dark part would stay on the picture, since
// ui() shows it for any position above 0.
void VisualizerEditor::reset() {
    animated = true;
    shape = ops::Shape::Landscape;
    color = VISUALIZER_COLOUR;
    drop_picture();
    drop_audio_player(preview.player);
    preview.segment = 0;
    preview.position = 0.0;
}

ops::AudioVisualize VisualizerEditor::visualize_params() const {
    ops::AudioVisualize params;
    params.color = ui::color_to_hex(color);
    params.still = !animated;
    params.shape = shape;
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> VisualizerEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(visualize_params()), {preview.path}, converters, {});
}

// Draws the stored picture, handles seeking on it, then shows the options. The picture is made
// only when there is none, so a frame without changes costs no redrawing of the bars.
void VisualizerEditor::ui(const EditorContext& context) {
    poll_audio_preview(preview, context.services);
    // Cleared before the early return below, so that a frame with only a status message does not
    // keep the flags of the frame before.
    showed_play_row_ = false;
    showed_overlay_ = false;
    const ui::Palette& palette = context.palette;
    const float area_height = std::max(ImGui::GetContentRegionAvail().y - 210.0F, 200.0F);
    if (audio_status_message(preview, palette, context.lang, area_height)) return;

    // options() changes the members directly; these copies show afterwards whether the picture is
    // out of date.
    const ops::Shape shape_before = shape;
    const ui::Color color_before = color;

    TextureStore* store = context.services.textures;
    // Without a texture store no picture is made, and the view is given an empty texture ID.
    if (!picture && store != nullptr) {
        picture = store->put(VISUALIZER_TEXTURE, visualizer_picture(merged_peaks(preview), shape, color));
        picture_store = store;
    }
    const auto [full_width, full_height] = ops::shape_size(shape);
    const PictureView view = picture_view(picture.value_or(ImTextureID{}), static_cast<float>(full_width),
                                          static_cast<float>(full_height), area_height, palette.card);

    const double length = preview.duration();
    // Everything to the right of the play head is darkened. The position test keeps this visible
    // after playback stops part of the way; the player test covers a start at 0.
    if (animated && (preview.position > 0.0 || (preview.player && preview.segment == VISUALIZER_PLAY_SEGMENT))) {
        const WaveStrip shown{view.min.x, view.min.y, view.max.x, view.max.y};
        const float x = play_head_x(shown, preview.position, length);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, view.min.y), view.max, IM_COL32(0, 0, 0, UNPLAYED_ALPHA));
        showed_overlay_ = true;
    }

    CardResponse card;
    card.clicked = view.response.clicked;
    // The mouse button alone is not enough: the picture itself must be held, so a drag that began
    // on another control does not seek.
    card.dragged = view.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    card.hovered = view.response.hovered;
    card.pointer = pointer_pos();
    seek_on_waveform(preview, card, view.min.x, view.max.x);

    // A still image has nothing to play, so it gets no play row.
    if (animated) {
        (void)playback_row(preview, context);
        showed_play_row_ = true;
    }
    gap_after_item(6.0F);
    options(context);

    // Compared after the options are drawn, so one test covers both the shape and the colour. The
    // new picture is made by the next ui() call.
    if (shape != shape_before || color != color_before) drop_picture();
}

// Each row writes straight into the editor's members; dropping an outdated picture is left to
// ui().
void VisualizerEditor::options(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    labelled_row(message(lang, MSG_STYLE), palette, [&] {
        const std::array<std::pair<bool, std::string>, 2> styles = {{
            {true, message(lang, MSG_ANIMATED)},
            {false, message(lang, MSG_STILL)},
        }};
        // A change of style stops the playback but leaves the position, so going back to the
        // animated style shows the dark part where it was.
        if (segmented_control<bool>("visualizer-style", animated, styles, palette)) {
            drop_audio_player(preview.player);
            preview.segment = 0;
        }
    });

    labelled_row(message(lang, MSG_SHAPE), palette, [&] {
        for (std::size_t i = 0; i < SHAPE_CHIPS.size(); ++i) {
            const ShapeChip& chip = SHAPE_CHIPS[i];
            if (i > 0) ImGui::SameLine();
            // The index is the ID, so a chip keeps its identity whatever its translated label
            // says.
            ImGui::PushID(static_cast<int>(i));
            const std::string label = message(lang, chip.label) + " · " + chip.ratio;
            if (ui::chip_button(label, shape == chip.shape, palette).clicked) shape = chip.shape;
            ImGui::PopID();
        }
    });

    // Offers the last six swatches; last(6) requires the list to have at least that many.
    labelled_row(message(lang, MSG_COLOUR), palette,
                 [&] { (void)color_row(color, std::span(SWATCH_COLOURS).last(6), palette.text); });
}

std::unique_ptr<Editor> make_visualizer_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<VisualizerEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
