// The shared preview of the video editors: the probe, the frame at the current position (one
// FFmpeg grab at a time, the newest request fetched next), the filmstrip under it, playback of
// the video with its sound, and the row of transport buttons with its keys. Everything here runs
// on the UI thread and never waits; grabs, the filmstrip and the playback's decoder run on their
// own threads and talk to the preview only through channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/audio_player.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// Playback frames: at most this many a second and this many pixels on their longer side; at
// most this many decoded frames wait for their turn.
inline constexpr double MAX_PLAYBACK_FPS = 30.0;
inline constexpr double DEFAULT_PLAYBACK_FPS = 25.0;
inline constexpr std::uint32_t PLAYBACK_SIDE = 640;
inline constexpr std::size_t PLAYBACK_QUEUE = 4;
// The step of a video whose frame rate is not known.
inline constexpr double DEFAULT_FRAME_DURATION = 0.04;

// One running playback.
struct VideoPlayback {
    // Reads the decoder's frames into `frames`. First, so that it is joined last: by then the
    // decoder is killed (its pipe ends) and the receiving end is gone (its sends fail).
    std::jthread reader;
    platform::Receiver<tools::TimedFrame> frames;
    std::optional<platform::Child> decoder;           // FFmpeg writing the frames
    std::optional<tools::TimedFrame> held_frame;   // taken from `frames`, not yet due
    std::chrono::steady_clock::time_point started_at;
    double start_position = 0.0;  // the file time playback started from
    std::optional<AudioPlayer> audio;
};

// Starts the grab of the still frame at a time; `start_still_frame_job` unless a test says
// otherwise.
using FrameGrabStart = std::function<FrameSlot(double time)>;

struct VideoPreview {
    // Still frames: the newest request that came while a grab ran, the time the running grab was
    // asked for, and the running grab (none when none runs).
    std::optional<double> pending;
    double frame_job_time = 0.0;
    std::optional<FrameSlot> frame_job;
    // The texture "frame": still frames and playback frames alike.
    std::optional<TextureHandle> frame_texture;
    ProbeSlot probe_job;  // its outcome stays in the slot
    std::optional<VideoPlayback> playback;
    std::optional<FilmstripSlot> filmstrip_job;  // none: not started
    std::filesystem::path path;
    tools::Converters converters;
    std::vector<TextureHandle> strip_textures;  // in time order; empty until the strip arrived
    double position = 0.0;                       // the time of the frame shown
    double speed = 1.0;                          // playback speed factor
    FrameGrabStart start_grab;
    JobMode jobs = JobMode::Threads;  // where the preview's own jobs run
};

// Copies the path and the converters, starts the probe and asks for the frame at 0 s; the
// preview's jobs run in the mode. An empty `start_grab` means the real still-frame job.
VideoPreview new_video_preview(std::filesystem::path path, const tools::Converters& converters,
                               FrameGrabStart start_grab = {}, JobMode jobs = JobMode::Threads);

// What the probe says, once it has succeeded; null before and after a failure.
const tools::MediaInfo* probed_info(const VideoPreview& preview);
// The probed duration, 0 while unknown.
double video_duration(const VideoPreview& preview);
// 1 / frame rate for a known rate above 0, else DEFAULT_FRAME_DURATION.
double frame_duration(const VideoPreview& preview);
// The size as displayed (after rotation); 16 x 9 while unknown.
std::pair<float, float> display_size(const VideoPreview& preview);

// Still frames. `show_frame_at` stops playback, clamps the time to 0..duration (0 before the
// probe), moves the position there and asks for that frame; it gives the clamped time.
double show_frame_at(VideoPreview& preview, double time);
// Starts a grab for the time, or, while one runs, keeps the time as the pending one (replacing
// an earlier pending time).
void request_frame(VideoPreview& preview, double time);
// Takes a finished grab: a picture replaces the texture "frame", an error keeps the frame shown;
// then the pending time (if any) is fetched.
void poll_still_frame(VideoPreview& preview, const EditorServices& services);
// Stops a playback: FFmpeg killed and waited for, the frames and the sound dropped.
void drop_video_playback(std::optional<VideoPlayback>& playback);

// True when nothing the preview asked for is on its way: the probe has answered, no still frame
// is being grabbed or waits for a grab, and a film strip that was started has arrived.
bool video_preview_settled(const VideoPreview& preview);

// First thing every frame: the probe, the filmstrip, still frames and playback.
void poll_video_preview(VideoPreview& preview, const EditorServices& services);

// The text of the loading or failure panel: while probing, after a failed probe, for a file
// without video; none once the probe found a video stream.
std::optional<std::string> video_status_text(const VideoPreview& preview, desktop::UiLanguage language);
// The loading or failure panel across the width at the given height; true when one was shown
// (the editor then shows nothing else of the preview).
bool video_status_message(VideoPreview& preview, const ui::Palette& palette, desktop::UiLanguage language,
                          float height);
// The current frame across the width at the given height, fitted by the display size; a dark
// placeholder with "…" before the first frame.
PictureView frame_view(const VideoPreview& preview, ui::Color fill, float height);
// The frame's height when `below` points of the window's free height stay under it; at least 180.
float video_frame_height(float below);
// The loading or failure panel, else the current frame, at the given height: the frame's view, or
// nothing while the panel shows (the editor then shows nothing else of the preview).
std::optional<PictureView> frame_or_status(VideoPreview& preview, const ui::Palette& palette,
                                           desktop::UiLanguage language, float height);
// Previous frame, play/pause (with `with_play`), next frame, the time readout at the right; then
// the arrow keys (Shift: one second) and Space (with `with_play`) while no widget has the focus.
void transport_row(VideoPreview& preview, const EditorContext& context, bool with_play);

// Moves n frames on the frame grid of the file.
void step_frame(VideoPreview& preview, std::int32_t n);
// Frames moved by one arrow key press: one second's worth with Shift, else 1.
std::int32_t arrow_step(const VideoPreview& preview, bool shift);

// Play/pause: a running playback is stopped (and the frame at the position fetched afresh);
// otherwise playback starts at the position, or at 0 from within one frame of the end, its sound
// on the services' device.
void start_video_playback(VideoPreview& preview, const EditorServices& services);

// The playback's frame rate: the file's, at most MAX_PLAYBACK_FPS, or DEFAULT_PLAYBACK_FPS when
// the file has none.
double playback_fps(std::optional<double> frame_rate);
// The video filter of playback at that frame rate.
std::string playback_filter(double fps);
// FFmpeg's arguments for playback from `start` seconds at `fps` frames a second (BMP frames on
// standard output, no sound, no subtitles).
std::vector<std::string> playback_args(const std::filesystem::path& path, double start, double fps);

// One pass of the playback over its frames at the playback clock `clock` (file seconds).
struct PlaybackPass {
    std::optional<tools::TimedFrame> shown;  // the latest frame that is due
    bool ended = false;                     // the frames ran out and none was due in this pass
    double wait = 0.0;                      // seconds until the next pass
};
PlaybackPass playback_pass(VideoPlayback& playback, double clock);
// The pass applied to the preview: the due frame shown and the position moved to it, or at the
// end the position at the duration and the playback dropped. Gives the wait.
double advance_playback(VideoPreview& preview, const EditorServices& services, double clock);
// start_position + (now - started_at) x speed.
double playback_clock(const VideoPlayback& playback, double speed, std::chrono::steady_clock::time_point now);

}  // namespace quintavel::editors
