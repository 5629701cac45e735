// The editor of the tool `visualizer`: a sound file becomes a picture of its waveform as bars,
// either a video in which the bars light up as the sound plays or a still picture. The user picks
// the style, the shape and the bar colour over a preview of the bar picture.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// The bar colour a visualizer starts with.
inline constexpr ui::Color VISUALIZER_COLOUR = ui::Color::rgb(0xF9, 0x73, 0x16);
// The name of the preview picture's texture.
inline constexpr std::string_view VISUALIZER_TEXTURE = "visualizer";

// The bars of a shape's picture: its full width / 16 (120 landscape, 67 portrait and square).
std::uint32_t visualizer_bar_count(ops::Shape shape);
// The preview picture's size: the shape scaled to 720 pixels on its longer side.
std::pair<std::uint32_t, std::uint32_t> visualizer_preview_size(ops::Shape shape);
// The preview picture of the peaks for the shape in the colour.
codec::RgbaPicture visualizer_picture(std::span<const tools::PeakPair> peaks, ops::Shape shape, ui::Color color);

// The segment number of the preview's own play button.
inline constexpr std::uint32_t VISUALIZER_PLAY_SEGMENT = 1;

class VisualizerEditor : public Editor {
public:
    // Starts the preview's probe and waveform jobs.
    VisualizerEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere (its jobs' answers may already be there).
    VisualizerEditor(AudioPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::AudioVisualizer; }
    std::pair<float, float> window_size() const override { return {620.0F, 720.0F}; }
    MessageId apply_label_id() const override { return MessageId::CreateVisualization; }
    bool scrolls_itself() const override { return false; }
    void fill_demo_input() override {}
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // The edit Apply runs.
    ops::AudioVisualize visualize_params() const;
    // Whether the preview picture is there (made for the current shape and colour).
    bool has_picture() const { return picture.has_value(); }
    // Whether the play row was drawn in the last frame.
    bool showed_play_row() const { return showed_play_row_; }
    // Whether the dark cover right of the position was drawn in the last frame.
    bool showed_overlay() const { return showed_overlay_; }

    AudioPreview preview;
    // The texture "visualizer" of the window's store while it holds the current picture, and
    // that store.
    std::optional<ImTextureID> picture;
    TextureStore* picture_store = nullptr;
    tools::Converters converters;
    ui::Color color = VISUALIZER_COLOUR;  // straight RGBA, as the colour row edits it
    bool animated = true;
    ops::Shape shape = ops::Shape::Landscape;

private:
    void drop_picture();
    void options(const EditorContext& context);

    bool showed_play_row_ = false;
    bool showed_overlay_ = false;
};

}  // namespace quintavel::editors
