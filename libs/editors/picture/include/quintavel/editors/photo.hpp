// The editor of the tool `photo`: eighteen sliders for light, colour and detail, a live preview
// re-rendered in the background on a working copy of at most 900 x 900 pixels, a button held to
// see the unadjusted picture, a one-click black-and-white look; Apply saves an adjusted copy of
// the full picture.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_jobs.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/imaging/adjust.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

using AdjustSlider = AdjustmentRow<ops::ImageAdjust>;

// The three groups of sliders, in the order shown, each under its heading.
inline constexpr AdjustSlider LIGHT_SLIDERS[] = {
    {" EV", &ops::ImageAdjust::exposure, -3.0F, 3.0F, ui::MessageId::Exposure},
    {"", &ops::ImageAdjust::brightness, -100.0F, 100.0F, ui::MessageId::Brightness},
    {"", &ops::ImageAdjust::contrast, -100.0F, 100.0F, ui::MessageId::Contrast},
    {"", &ops::ImageAdjust::highlights, -100.0F, 100.0F, ui::MessageId::Highlights},
    {"", &ops::ImageAdjust::shadows, -100.0F, 100.0F, ui::MessageId::Shadows},
    {"", &ops::ImageAdjust::whites, -100.0F, 100.0F, ui::MessageId::Whites},
    {"", &ops::ImageAdjust::blacks, -100.0F, 100.0F, ui::MessageId::Blacks},
    {"", &ops::ImageAdjust::gamma, -100.0F, 100.0F, ui::MessageId::Gamma},
};
inline constexpr AdjustSlider COLOR_SLIDERS[] = {
    {"", &ops::ImageAdjust::temperature, -100.0F, 100.0F, ui::MessageId::Temperature},
    {"", &ops::ImageAdjust::tint, -100.0F, 100.0F, ui::MessageId::Tint},
    {"", &ops::ImageAdjust::saturation, -100.0F, 100.0F, ui::MessageId::Saturation},
    {"", &ops::ImageAdjust::vibrance, -100.0F, 100.0F, ui::MessageId::Vibrance},
    {"°", &ops::ImageAdjust::hue, -180.0F, 180.0F, ui::MessageId::Hue},
};
inline constexpr AdjustSlider DETAIL_SLIDERS[] = {
    {"", &ops::ImageAdjust::clarity, -100.0F, 100.0F, ui::MessageId::Clarity},
    {"", &ops::ImageAdjust::dehaze, -100.0F, 100.0F, ui::MessageId::Dehaze},
    {"", &ops::ImageAdjust::sharpness, 0.0F, 100.0F, ui::MessageId::Sharpness},
    {"", &ops::ImageAdjust::noise_reduction, 0.0F, 100.0F, ui::MessageId::NoiseReduction},
    {"", &ops::ImageAdjust::grain, 0.0F, 100.0F, ui::MessageId::Grain},
};

struct SliderGroup {
    ui::MessageId heading;
    std::span<const AdjustSlider> rows;
};
inline constexpr SliderGroup PHOTO_SLIDER_GROUPS[] = {
    {ui::MessageId::Light, LIGHT_SLIDERS},
    {ui::MessageId::ColorGroup, COLOR_SLIDERS},
    {ui::MessageId::Detail, DETAIL_SLIDERS},
};

// The edit's values as the picture library takes them, field by field.
imaging::Adjustments adjustments_of(const ops::ImageAdjust& values);

class PhotoEditor : public Editor {
public:
    // Starts loading the picture in the background; its jobs (the load, the re-renders) run in the mode.
    PhotoEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there.
    PhotoEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::EditPhotoWindow; }
    std::pair<float, float> window_size() const override { return {620.0F, 860.0F}; }
    MessageId apply_label_id() const override { return MessageId::SaveEditedCopy; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Takes the loader's answer when it has come; true once the picture (or its error) is there.
    bool poll_picture();
    const ops::ImageAdjust& values() const { return values_; }
    // Sets the values as the sliders would; the preview is rendered again.
    void set_values(const ops::ImageAdjust& values);
    // Saturation -100 and vibrance 0; the other values stay.
    void black_and_white();
    // The working copy, made in the first frame after the picture arrived.
    const SharedPicture& working_copy() const { return render_.working_copy(); }
    // Whether a preview render is due (the values changed since the running or last one started).
    bool needs_render() const { return render_.stale(); }
    bool rendering() const { return render_.running(); }
    bool comparing() const { return comparing_; }
    // The textures shown: the last rendered preview and the working copy as it is.
    const std::optional<TextureHandle>& adjusted_texture() const { return adjusted_; }
    const TextureHandle& original_texture() const { return original_; }

private:
    // The loaded picture, or null while loading or after a failure.
    const LoadedPicture* loaded() const;
    void controls(const EditorContext& context, bool enabled);
    void sliders(const EditorContext& context, bool enabled);

    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    PhotoRender render_;
    std::optional<TextureHandle> adjusted_;
    TextureHandle original_;
    ops::ImageAdjust values_;
    bool comparing_ = false;
};

}  // namespace quintavel::editors
