// The speed editor.
#include "quintavel/editors/speed.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

constexpr double SAME_FACTOR = 1e-9;
constexpr float SLIDER_LOW = -2.0F;
constexpr float SLIDER_HIGH = 2.0F;
constexpr float MIN_CONTROLS_HEIGHT = 170.0F;
constexpr float ROW_HEIGHT = 36.0F;  // chips, the switch and the transport buttons

// The height the rows under the frame take with this toolkit's spacing (at least 170 points), so
// that the transport row stays in view: the label row, the slider, the chips, the switch, the
// no-sound line when there is no sound, and the transport row.
float controls_height(bool has_audio) {
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    float height = gap + ImGui::GetTextLineHeight() + gap + ImGui::GetFrameHeight() + gap + 3.0F * (ROW_HEIGHT + gap) + gap;
    if (!has_audio) height += ImGui::GetTextLineHeight() + gap;
    height += ImGui::GetStyle().WindowPadding.y;
    return std::max(height, MIN_CONTROLS_HEIGHT);
}

}  // namespace

std::string speed_text(double factor) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", factor);
    std::string text(buffer);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

std::string speed_label(double factor) { return speed_text(factor) + "×"; }

double speed_from_slider(double v) {
    for (const double preset : SPEED_PRESETS)
        if (std::abs(std::log2(preset) - v) < SPEED_SNAP) return preset;
    return std::round(std::exp2(v) * 100.0) / 100.0;
}

SpeedEditor::SpeedEditor(VideoPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {
    preview_.speed = factor_;
}

void SpeedEditor::set_factor(double factor) {
    factor_ = factor;
    preview_.speed = factor;
}

bool SpeedEditor::is_ready() const {
    const tools::MediaInfo* info = probed_info(preview_);
    return info != nullptr && info->has_video && std::abs(factor_ - 1.0) > SAME_FACTOR;
}

void SpeedEditor::reset() {
    set_factor(1.0);
    keep_pitch = true;
}

// The preview follows the demo's speed too, so that it shows what Apply will make.
void SpeedEditor::fill_demo_input() { set_factor(2.0); }

std::expected<std::unique_ptr<EditJob>, std::string> SpeedEditor::build_job(const EditorContext& context) {
    ops::VideoSpeed params;
    params.factor = factor_;
    params.keep_pitch = keep_pitch;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

void SpeedEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    const tools::MediaInfo* probed = probed_info(preview_);
    const bool has_audio = probed != nullptr && probed->has_audio;
    if (!frame_or_status(preview_, palette, context.lang, video_frame_height(controls_height(has_audio)))) return;

    // The label and the factor at the right end of the row.
    const float row_start = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::string label = message(context.lang, MessageId::PlaybackSpeed);
    ImGui::TextUnformatted(label.c_str());
    const std::string factor_text = speed_label(factor_);
    ImGui::SameLine(row_start + row_width - ImGui::CalcTextSize(factor_text.c_str()).x);
    ImGui::TextUnformatted(factor_text.c_str());

    // The slider over log2 of the factor.
    float slider = static_cast<float>(std::log2(factor_));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::SliderFloat("##speed", &slider, SLIDER_LOW, SLIDER_HIGH, ""))
        set_factor(speed_from_slider(std::clamp(static_cast<double>(slider), -2.0, 2.0)));

    for (std::size_t i = 0; i < SPEED_PRESETS.size(); ++i) {
        const double preset = SPEED_PRESETS[i];
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ui::chip_button(speed_label(preset), std::abs(factor_ - preset) < SAME_FACTOR, palette).clicked)
            set_factor(preset);
        ImGui::PopID();
    }

    (void)pitch_switch(keep_pitch, has_audio, context.lang, palette);
    if (!has_audio) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ImGui::TextUnformatted(message(context.lang, MessageId::VideoHasNoSound).c_str());
        ImGui::PopStyleColor();
    }
    transport_row(preview_, context, true);
}

std::unique_ptr<Editor> make_speed_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<SpeedEditor>(new_video_preview(std::move(input), converters), converters);
}

}  // namespace quintavel::editors
