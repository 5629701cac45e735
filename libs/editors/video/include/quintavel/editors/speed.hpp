// The editor of the tool `speed`: a speed factor from a quarter to four times, on a logarithmic
// slider that snaps to the presets or on the preset chips, and whether the sound keeps its pitch.
// The preview plays at the chosen speed.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The preset factors, in the order of their chips.
inline constexpr std::array<double, 6> SPEED_PRESETS = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0};
// How close (in log2) the slider must come to a preset to take it.
inline constexpr double SPEED_SNAP = 0.06;

// The factor with two decimals, trailing zeros and then a trailing point removed ("1.5", "2",
// "0.25").
std::string speed_text(double factor);
// The shown label: the speed text and "×" ("1.5×").
std::string speed_label(double factor);
// The factor for the slider at log2 value v: the first preset within SPEED_SNAP of it, else 2^v
// rounded to hundredths.
double speed_from_slider(double v);

class SpeedEditor : public Editor {
public:
    SpeedEditor(VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::ChangeVideoSpeed; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Sets the factor and the speed the preview plays at.
    void set_factor(double factor);
    double factor() const { return factor_; }
    bool keep_pitch = true;
    VideoPreview& preview() { return preview_; }

private:
    VideoPreview preview_;
    tools::Converters converters_;
    double factor_ = 1.0;
};

}  // namespace quintavel::editors
