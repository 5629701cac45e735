// Time lines of the media editors: the start/end range painted over a strip with its two handles,
// the resize pointer over those handles, the video time line with its filmstrip and play head,
// seeking on it, and the position slider of the video editors. All of it runs on the UI thread.
#pragma once

#include <imgui.h>

#include <utility>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// The screen x of time t on the strip: its share of the width, the left edge when the duration
// is not above 0.
float time_to_x(const WaveStrip& strip, double t, double duration);
// The time under screen x: its share of the strip (clamped to 0..1) times the duration.
double x_to_time(const WaveStrip& strip, float x, double duration);

// Darkens the strip outside start..end, outlines the range in the accent colour and draws a grip
// handle at each end (clipped to the strip widened by 10 points on each side).
void paint_trim_range(ImDrawList& painter, const WaveStrip& strip, ui::Color accent, double start, double end,
                      double duration);

// While the strip is hovered: the left-right resize pointer when it is being dragged or the
// pointer is within 20 points of an end.
void trim_handle_cursor(EditorServices& services, const CardResponse& response, const WaveStrip& strip,
                        double start, double end, double duration);

// The closest start and end of a video range may come: one frame, or 0.04 s while the frame rate
// is not known.
double min_trim_gap(const VideoPreview& preview);

// The video time line across the available width, 62 points high, filled with corner radius 6:
// the filmstrip's pictures cover equal tiles of the inner strip (10 points in from each side), a
// white play head marks the position. Answers what it sensed and the inner strip.
std::pair<CardResponse, WaveStrip> timeline_strip(const VideoPreview& preview, ui::Color fill);

// A primary click or a drag on the time line shows the frame under the pointer.
void seek_on_timeline(VideoPreview& preview, const CardResponse& response, const WaveStrip& strip);

// A slider over the whole width from 0 to the duration (at least 1 ms) without its value text;
// moving it shows that frame.
void position_slider(VideoPreview& preview);

}  // namespace quintavel::editors
