/*
 * Draws a video timeline and converts between pointer positions on it and times in seconds.
 * timeline_strip comes first in a frame: it senses the card, paints the tiles and the playhead,
 * and returns the response and the WaveStrip that trim painting, the cursor choice and seeking
 * share as their geometry. Times outside the video clamp to the strip's ends, and an unknown
 * duration maps to the left edge and to time zero. No state is kept here: the position lives in
 * the VideoPreview, and seeking or moving the slider changes it through show_frame_at, which also
 * stops playback.
 */
#include "quintavel/editors/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// A handle at either end of the range reaches 7 pixels past the strip. That fits in the 10 pixels
// timeline_strip leaves at each side and paint_trim_range adds to its clip; a half width above 10
// would be cut off.
constexpr float HANDLE_HALF_WIDTH = 7.0F;
constexpr float GRIP_LENGTH = 18.0F;
constexpr float TIMELINE_HEIGHT = 62.0F;
constexpr float TILE_HEIGHT = 54.0F;

}  // namespace

float time_to_x(const WaveStrip& strip, double t, double duration) {
    // The negated comparison also catches a NaN duration. A NaN time passes through the clamp
    // unchanged, so the share is tested again before it can become a coordinate.
    if (!(duration > 0.0)) return strip.left;
    const double share = std::clamp(t / duration, 0.0, 1.0);
    if (std::isnan(share)) return strip.left;
    return strip.left + static_cast<float>(share) * (strip.right - strip.left);
}

double x_to_time(const WaveStrip& strip, float x, double duration) {
    const float width = strip.right - strip.left;
    if (!(width > 0.0F) || !(duration > 0.0)) return 0.0;
    return std::clamp(static_cast<double>((x - strip.left) / width), 0.0, 1.0) * duration;
}

void paint_trim_range(ImDrawList& painter, const WaveStrip& strip, ui::Color accent, double start, double end,
                      double duration) {
    const float sx = time_to_x(strip, start, duration);
    const float ex = time_to_x(strip, end, duration);
    const ImU32 colour = ui::to_imgui(accent);
    painter.PushClipRect(ImVec2(strip.left - 10.0F, strip.top), ImVec2(strip.right + 10.0F, strip.bottom), true);
    const ImU32 shade = IM_COL32(0, 0, 0, 150);
    if (sx > strip.left) painter.AddRectFilled(ImVec2(strip.left, strip.top), ImVec2(sx, strip.bottom), shade);
    if (ex < strip.right) painter.AddRectFilled(ImVec2(ex, strip.top), ImVec2(strip.right, strip.bottom), shade);
    painter.AddRect(ImVec2(sx, strip.top + 1.0F), ImVec2(ex, strip.bottom - 1.0F), colour, 4.0F, 0, 3.0F);
    const float middle = (strip.top + strip.bottom) * 0.5F;
    for (const float x : {sx, ex}) {
        painter.AddRectFilled(ImVec2(x - HANDLE_HALF_WIDTH, strip.top), ImVec2(x + HANDLE_HALF_WIDTH, strip.bottom),
                              colour, 4.0F);
        for (const float grip : {x - 2.5F, x + 2.5F}) {
            painter.AddLine(ImVec2(grip, middle - GRIP_LENGTH * 0.5F), ImVec2(grip, middle + GRIP_LENGTH * 0.5F),
                            IM_COL32(255, 255, 255, 255), 1.5F);
        }
    }
    painter.PopClipRect();
}

void trim_handle_cursor(EditorServices& services, const CardResponse& response, const WaveStrip& strip,
                        double start, double end, double duration) {
    if (!response.hovered || !response.pointer) return;
    // A drag keeps the resize cursor even when the pointer has run ahead of the handle, for
    // instance when the handle is held back by a limit. Otherwise the hit test decides, and its
    // reach is wider than the painted handle.
    if (response.dragged ||
        hit_trim_handle(strip.left, strip.right, response.pointer->x, start, end, duration) != TrimHandle::None)
        services.request_cursor(Cursor::ResizeEW);
}

double min_trim_gap(const VideoPreview& preview) { return frame_duration(preview); }

std::pair<CardResponse, WaveStrip> timeline_strip(const VideoPreview& preview, ui::Color fill) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    CardResponse response = sense_card("timeline", ImVec2(width, TIMELINE_HEIGHT));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(response.min, response.max, ui::to_imgui(fill), 6.0F);
    const WaveStrip strip{response.min.x + 10.0F, response.min.y, response.max.x - 10.0F, response.max.y};

    const std::size_t n = preview.strip_textures.size();
    if (n > 0) {
        const float w = (strip.right - strip.left) / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const TextureHandle& texture = preview.strip_textures[i];
            if (!texture) continue;
            const float pw = static_cast<float>(texture->width());
            const float ph = static_cast<float>(texture->height());
            if (!(pw > 0.0F) || !(ph > 0.0F) || !(w > 0.0F)) continue;
            // The larger ratio makes the picture cover its tile, and the texture coordinates crop
            // the excess evenly around the centre. A 160x90 picture in a tile 60 wide gets scale
            // max(54/90, 60/160) = 0.6, so du is 60/192 = 0.3125 and dv is 0.5: the full height
            // shows, with the sides cut to 0.1875..0.8125.
            const float scale = std::max(TILE_HEIGHT / ph, w / pw);
            const float du = w / (2.0F * pw * scale);
            const float dv = TILE_HEIGHT / (2.0F * ph * scale);
            const float x = strip.left + static_cast<float>(i) * w;
            painter.AddImage(texture->id(), ImVec2(x, strip.top + 4.0F), ImVec2(x + w, strip.top + 4.0F + TILE_HEIGHT),
                             ImVec2(0.5F - du, 0.5F - dv), ImVec2(0.5F + du, 0.5F + dv));
        }
    }
    const float head = time_to_x(strip, preview.position, video_duration(preview));
    painter.AddLine(ImVec2(head, strip.top), ImVec2(head, strip.bottom), IM_COL32(255, 255, 255, 255), 2.0F);
    return {response, strip};
}

void seek_on_timeline(VideoPreview& preview, const CardResponse& response, const WaveStrip& strip) {
    if (!(response.clicked || response.dragged) || !response.pointer) return;
    show_frame_at(preview, x_to_time(strip, response.pointer->x, video_duration(preview)));
}

void position_slider(VideoPreview& preview) {
    // The floor keeps the slider's range from being empty while the duration is unknown;
    // show_frame_at then clamps whatever is picked back to zero.
    const float top = static_cast<float>(std::max(video_duration(preview), 0.001));
    float value = static_cast<float>(preview.position);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0F));
    if (ImGui::SliderFloat("##position", &value, 0.0F, top, "", ImGuiSliderFlags_None))
        show_frame_at(preview, static_cast<double>(value));
}

}  // namespace quintavel::editors
