// The video editors' shared preview.
#include "quintavel/editors/video_preview.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string_view>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// How long the preview sleeps while it has no frame to wait for, and at most while one is held.
constexpr double EMPTY_CHANNEL_WAIT = 1.0 / 60.0;
constexpr double HELD_FRAME_WAIT = 0.05;

// Keeps the picture usable in a short window; video_frame_height then returns more than the room
// left, and the content runs past the bottom.
constexpr float MIN_FRAME_HEIGHT = 180.0F;
constexpr ui::Color PLACEHOLDER_FILL = ui::Color::rgb(0x14, 0x14, 0x14);
constexpr ui::Color PLACEHOLDER_TEXT = ui::Color::rgb(0xA0, 0xA0, 0xA0);

std::string decimals3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

FrameGrabStart real_grab(const fs::path& path, const tools::Converters& converters, JobMode jobs) {
    // The closure owns copies of its inputs. It must not refer to the preview, which moves when
    // new_video_preview hands it to its owner.
    return [path, converters, jobs](double time) { return start_still_frame_job(jobs, converters, path, time); };
}

double wait_for(const tools::TimedFrame& frame, double clock) {
    // Waits for the time left until the frame is due, within 0..0.05: a frame at 2.50 with the
    // clock at 2.48 waits 0.02, and one a second away is looked at again after 0.05.
    return std::min(std::max(frame.first - clock, 0.0), HELD_FRAME_WAIT);
}

}  // namespace

// Starts the probe and the grab of the first frame side by side; time zero needs no duration. The
// path, converters and job mode must be set before the grabber and the probe, which read them from
// the preview.
VideoPreview new_video_preview(fs::path path, const tools::Converters& converters, FrameGrabStart start_grab,
                               JobMode jobs) {
    VideoPreview preview;
    preview.path = std::move(path);
    preview.converters = converters;
    preview.jobs = jobs;
    preview.start_grab = start_grab ? std::move(start_grab) : real_grab(preview.path, preview.converters, jobs);
    preview.probe_job = start_probe_job(jobs, preview.converters, preview.path);
    request_frame(preview, 0.0);
    return preview;
}

// Null while the probe runs and after it failed, so callers treat both as unknown. The pointer
// leads into the preview's own probe outcome and is good only while that stays in place.
const tools::MediaInfo* probed_info(const VideoPreview& preview) {
    const auto& outcome = preview.probe_job.outcome;
    return outcome && outcome->has_value() ? &**outcome : nullptr;
}

// Zero stands for unknown: missing, infinite, NaN and negative durations all end there. Until the
// probe answers, show_frame_at therefore clamps each request to the start.
double video_duration(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    if (info == nullptr || !info->duration || !std::isfinite(*info->duration)) return 0.0;
    return std::max(*info->duration, 0.0);
}

// The result is above zero whatever the probe says, because step_frame and arrow_step divide by
// it. A rate of 25 gives 0.04.
double frame_duration(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    if (info != nullptr && info->frame_rate && std::isfinite(*info->frame_rate) && *info->frame_rate > 0.0)
        return 1.0 / *info->frame_rate;
    return DEFAULT_FRAME_DURATION;
}

std::pair<float, float> display_size(const VideoPreview& preview) {
    const tools::MediaInfo* info = probed_info(preview);
    if (info != nullptr && info->size && info->size->first > 0 && info->size->second > 0)
        return {static_cast<float>(info->size->first), static_cast<float>(info->size->second)};
    // An assumed widescreen shape gives the placeholder a sensible area until the real size is
    // known; only the ratio matters for that.
    return {16.0F, 9.0F};
}

// ---------------------------------------------------------------------------------------------
// Still frames
// ---------------------------------------------------------------------------------------------

double show_frame_at(VideoPreview& preview, double time) {
    // Playback has to stop first, or its next frame would overwrite the position set below.
    drop_video_playback(preview.playback);
    const double duration = video_duration(preview);
    const double clamped = std::isnan(time) ? 0.0 : std::clamp(time, 0.0, duration);
    preview.position = clamped;
    request_frame(preview, clamped);
    return clamped;
}

// At most one grab runs at a time, and only the newest waiting time is kept. If a drag asks for
// 1.0, 1.2 and 1.4 while the first is still being grabbed, 1.2 is skipped and 1.4 starts from
// poll_still_frame once the job is done.
void request_frame(VideoPreview& preview, double time) {
    if (preview.frame_job) {
        preview.pending = time;
        return;
    }
    if (!preview.start_grab) preview.start_grab = real_grab(preview.path, preview.converters, preview.jobs);
    preview.frame_job_time = time;
    preview.frame_job = preview.start_grab(time);
}

void poll_still_frame(VideoPreview& preview, const EditorServices& services) {
    if (!preview.frame_job) return;
    std::optional<FrameMessage> outcome = take_job_outcome(*preview.frame_job);
    if (!outcome && preview.frame_job->waiting()) return;
    // A picture replaces the frame; an error text (or a grab gone without a word) keeps it.
    if (outcome && outcome->has_value()) update_texture(services.textures, preview.frame_texture, "frame", **outcome);
    // The finished job must be cleared before the next request, or request_frame would take it for
    // a running one and only store the time again.
    preview.frame_job.reset();
    if (preview.pending) {
        const double next = *preview.pending;
        // request_frame does not clear the waiting time itself. Left set, it would start the same
        // grab again after every finished one.
        preview.pending.reset();
        request_frame(preview, next);
    }
}

// Ends playback from any state and leaves the slot empty; an empty slot is fine. The decoder is
// killed before it is waited for, so the wait does not last until FFmpeg has worked through the
// file, and waiting collects the ended process. Closing the receiver releases a reader that is
// busy sending.
void drop_video_playback(std::optional<VideoPlayback>& playback) {
    if (!playback) return;
    if (playback->decoder) {
        (void)playback->decoder->kill();
        (void)playback->decoder->wait();
    }
    playback->frames.close();
    playback->decoder.reset();
    playback->held_frame.reset();
    drop_audio_player(playback->audio);
    // The reader sees its pipe end and its sends fail: it ends now.
    playback.reset();
}

// ---------------------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------------------

double playback_fps(std::optional<double> frame_rate) {
    // A rate that is not a positive number counts as none: frame times divide by it.
    if (!frame_rate || !std::isfinite(*frame_rate) || *frame_rate <= 0.0) return DEFAULT_PLAYBACK_FPS;
    // A faster source is played at the cap, with the fps filter dropping the surplus frames.
    return std::min(*frame_rate, MAX_PLAYBACK_FPS);
}

// Fits the picture into a square of PLAYBACK_SIDE without ever enlarging it: min() keeps a small
// video at its own size, and the aspect option shrinks one side to keep the shape. The single
// quotes stop FFmpeg from taking the comma inside min() as the start of the next filter.
std::string playback_filter(double fps) {
    const std::string side = std::to_string(PLAYBACK_SIDE);
    return "fps=" + decimals3(fps) + ",scale='min(" + side + ",iw)':'min(" + side +
           ",ih)':force_original_aspect_ratio=decrease:flags=bilinear";
}

// Writes the video to standard output as a row of BMP pictures, without sound or subtitles. With
// -ss ahead of -i FFmpeg seeks in the input instead of decoding up to the start. BMP pictures
// carry no times, so the reader must be given the same start and fps as used here.
std::vector<std::string> playback_args(const fs::path& path, double start, double fps) {
    return {"-v",  "error", "-ss", decimals3(std::max(start, 0.0)),  "-i",        path.string(), "-an", "-sn",
            "-vf", playback_filter(fps), "-f", "image2pipe", "-c:v", "bmp", "-"};
}

// Gives the video time that should be on screen: started at 10, after 2 seconds at speed 1.5 it is
// 13. The speed applies to all the time since started_at, so changing it during playback makes the
// clock jump unless playback is started anew.
double playback_clock(const VideoPlayback& playback, double speed, std::chrono::steady_clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - playback.started_at).count();
    return playback.start_position + elapsed * speed;
}

// Takes every frame that is due, keeps the latest to show and holds back the first one that is
// early. With the clock at 1.00 and frames at 0.92, 0.96, 1.00 and 1.04 waiting, it shows 1.00,
// holds 1.04 and asks to wait 0.04. Skipping the older ones lets the picture catch up after a slow
// window frame.
PlaybackPass playback_pass(VideoPlayback& playback, double clock) {
    PlaybackPass pass;
    for (;;) {
        std::optional<tools::TimedFrame> frame;
        if (playback.held_frame) {
            frame = std::move(playback.held_frame);
            // A moved-from optional still counts as holding a value, so without the reset the next
            // turn would read an empty shell as a frame.
            playback.held_frame.reset();
        } else {
            frame = playback.frames.try_receive();
        }
        if (frame) {
            if (frame->first > clock) {
                pass.wait = wait_for(*frame, clock);
                playback.held_frame = std::move(frame);
                return pass;
            }
            pass.shown = std::move(frame);
            continue;
        }
        if (playback.frames.drained()) {
            // If this pass still found a frame, the end is reported by the next one. The last
            // picture thus reaches the screen before advance_playback tears playback down.
            pass.ended = !pass.shown;
            pass.wait = EMPTY_CHANNEL_WAIT;
            return pass;
        }
        pass.wait = EMPTY_CHANNEL_WAIT;
        return pass;
    }
}

double advance_playback(VideoPreview& preview, const EditorServices& services, double clock) {
    if (!preview.playback) return EMPTY_CHANNEL_WAIT;
    PlaybackPass pass = playback_pass(*preview.playback, clock);
    const double duration = video_duration(preview);
    if (pass.shown) {
        preview.position = std::min(pass.shown->first, duration);
        update_texture(services.textures, preview.frame_texture, "frame", pass.shown->second);
    } else if (pass.ended) {
        // Frame times stop short of the duration, so the position is put on the end itself. The
        // next press of play then sees the end and starts over.
        preview.position = duration;
        drop_video_playback(preview.playback);
    }
    return pass.wait;
}

// Works as a toggle. Pausing also requests a still of the reached position to replace the last
// playback picture, which was limited to PLAYBACK_SIDE. If anything fails while starting, the
// function returns with no playback set.
void start_video_playback(VideoPreview& preview, const EditorServices& services) {
    if (preview.playback) {
        drop_video_playback(preview.playback);
        request_frame(preview, preview.position);
        return;
    }
    double start = preview.position;
    // Less than a frame is left to play from here, so playback begins again at zero. For 10
    // seconds at 25 frames per second this applies from 9.96 on; with an unknown duration it
    // always does.
    if (start >= video_duration(preview) - frame_duration(preview)) {
        preview.position = 0.0;
        start = 0.0;
    }
    const tools::MediaInfo* info = probed_info(preview);
    const double fps = playback_fps(info != nullptr ? info->frame_rate : std::nullopt);
    if (!preview.converters.ffmpeg) return;

    std::error_code absolute_error;
    // FFmpeg reads a relative name with a colon, such as take:1.mp4, as a protocol and its
    // address. An absolute path avoids that.
    const fs::path input = fs::absolute(preview.path, absolute_error);
    if (absolute_error) return;
    platform::Command command = platform::tool_command(*preview.converters.ffmpeg, playback_args(input, start, fps));
    // Nobody reads FFmpeg's messages here: a file full of decoding errors must not stall it on a
    // full pipe.
    command.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(command);
    if (!child) return;
    platform::UniqueFd out = child->take_stdout();
    // Without its output the decoder is useless, but it is already running and has to be ended and
    // collected here.
    if (!out) {
        (void)child->kill();
        (void)child->wait();
        return;
    }
    auto [sender, receiver] = platform::make_channel<tools::TimedFrame>(PLAYBACK_QUEUE);
    VideoPlayback playback;
    try {
        // The shared pointer keeps the lambda copyable although the source owns a pipe and a
        // sender; the reader moves the source out once. The stop token goes unused, so the reader
        // ends only through its pipe or a failed send, which drop_video_playback relies on.
        auto source = std::make_shared<tools::BmpFrameSource>(
            tools::BmpFrameSource{std::move(out), start, fps, std::move(sender)});
        playback.reader = detail::launch_owned([source](const std::stop_token&) {
            tools::stream_bmp_frames(std::move(*source));
        });
    } catch (const std::exception&) {
        (void)child->kill();
        (void)child->wait();
        return;
    }

    playback.frames = std::move(receiver);
    playback.decoder = std::move(*child);
    playback.start_position = preview.position;
    // Sound is started only at normal speed, as the player is not told the speed; at other speeds
    // the video plays silently.
    if (info != nullptr && info->has_audio && std::abs(preview.speed - 1.0) < 1e-9)
        playback.audio = start_audio_player(services.sound, preview.converters, preview.path, false,
                                            unchanged_chunks(), preview.position, preview.position);
    // The clock starts last, so the time spent on launching the decoder and the sound does not
    // count. Taken earlier, it would make the first frames late and playback would skip them.
    playback.started_at = std::chrono::steady_clock::now();
    preview.playback = std::move(playback);
}

// ---------------------------------------------------------------------------------------------
// Every frame
// ---------------------------------------------------------------------------------------------

bool video_preview_settled(const VideoPreview& preview) {
    // A finished grab still counts as open until poll_still_frame has taken it, so this turns true
    // only after polling. Running playback is not considered.
    return !preview.probe_job.waiting() && !preview.frame_job && !preview.pending &&
           !(preview.filmstrip_job && preview.filmstrip_job->waiting());
}

// Meant to run once per window frame. The probe is polled first because the filmstrip needs its
// duration; the filmstrip job then stays in its slot, which keeps it from being started twice.
void poll_video_preview(VideoPreview& preview, const EditorServices& services) {
    (void)poll_probe(preview.probe_job);

    const tools::MediaInfo* info = probed_info(preview);
    if (!preview.filmstrip_job && info != nullptr && info->has_video && info->duration)
        preview.filmstrip_job = start_filmstrip_job(preview.jobs, preview.converters, preview.path, *info->duration);

    // The textures are built once, when the strip arrives, and not again in later frames.
    if (preview.strip_textures.empty() && preview.filmstrip_job) {
        const FilmstripMessage* strip = poll_job_slot(*preview.filmstrip_job);
        if (strip != nullptr && !strip->empty()) {
            std::vector<TextureHandle> made;
            made.reserve(strip->size());
            for (std::size_t i = 0; i < strip->size(); ++i) {
                const std::string name = "strip" + std::to_string(i);
                if (TextureHandle texture = texture_from_rgba(services.textures, name, (*strip)[i]))
                    made.push_back(std::move(texture));
            }
            drop_textures(preview.strip_textures);
            preview.strip_textures = std::move(made);
        }
    }

    poll_still_frame(preview, services);

    if (preview.playback) {
        const double clock = playback_clock(*preview.playback, preview.speed, std::chrono::steady_clock::now());
        const double wait = advance_playback(preview, services, clock);
        // Asks for the next redraw when the next frame is due, so playback goes on without any
        // input from the user.
        services.request_repaint_after(wait);
    }
}

std::optional<std::string> video_status_text(const VideoPreview& preview, desktop::UiLanguage language) {
    const auto& probe = preview.probe_job.outcome;
    if (!probe) return message(language, MessageId::Loading);
    if (!probe->has_value()) return message(language, MessageId::CantOpenThisFile) + "\n" + probe->error();
    if (!(*probe)->has_video) return message(language, MessageId::NoVideoInFile);
    return std::nullopt;
}

// True means the panel was drawn in place of the frame and the caller should not draw one. It
// polls the probe itself, so it does not depend on poll_video_preview having run.
bool video_status_message(VideoPreview& preview, const ui::Palette& palette, desktop::UiLanguage language,
                          float height) {
    (void)poll_probe(preview.probe_job);
    const std::optional<std::string> text = video_status_text(preview, language);
    if (!text) return false;
    message_panel(height, *text, palette.text_muted, palette.card);
    return true;
}

float video_frame_height(float below) {
    return std::max(ImGui::GetContentRegionAvail().y - below, MIN_FRAME_HEIGHT);
}

std::optional<PictureView> frame_or_status(VideoPreview& preview, const ui::Palette& palette,
                                           desktop::UiLanguage language, float height) {
    if (video_status_message(preview, palette, language, height)) return std::nullopt;
    return frame_view(preview, palette.card, height);
}

// The shown size comes from the probed video, not from the texture, since playback textures are
// scaled down. The picture therefore keeps its place when playback starts or stops, and the view's
// scale stays relative to the video's own pixels.
PictureView frame_view(const VideoPreview& preview, ui::Color fill, float height) {
    const auto [display_width, display_height] = display_size(preview);
    if (preview.frame_texture && *preview.frame_texture)
        return picture_view((*preview.frame_texture)->id(), display_width, display_height, height, fill);

    // The same interaction as the texture's view, so a drag goes on when the first frame comes.
    PictureView view = picture_panel(height, PLACEHOLDER_FILL);
    const ImVec2 min = view.response.min;
    const ImVec2 max = view.response.max;
    const float width = max.x - min.x;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    {
        // The font has to be active both for measuring and for drawing, or the text would be off
        // centre.
        ui::ScopedFont font(ui::FontFamily::Proportional, 24.0F);
        const char* dots = "\xE2\x80\xA6";
        const ImVec2 size = ImGui::CalcTextSize(dots);
        draw->AddText(ImVec2((min.x + max.x - size.x) / 2.0F, (min.y + max.y - size.y) / 2.0F),
                      ui::to_imgui(PLACEHOLDER_TEXT), dots);
    }
    // Leaves 8 pixels on each side and enlarges at most four times. A 1920x1080 video in a panel
    // 1000 wide and 556 high gets min(540/1080, 984/1920, 4) = 0.5 and shows as 960x540. A panel
    // smaller than the margins gives zero, not a negative size.
    view.scale = std::max(std::min({(height - 16.0F) / display_height, (width - 16.0F) / display_width, 4.0F}), 0.0F);
    const float shown_width = display_width * view.scale;
    const float shown_height = display_height * view.scale;
    view.min = ImVec2((min.x + max.x - shown_width) / 2.0F, (min.y + max.y - shown_height) / 2.0F);
    view.max = ImVec2(view.min.x + shown_width, view.min.y + shown_height);
    return view;
}

// ---------------------------------------------------------------------------------------------
// Transport
// ---------------------------------------------------------------------------------------------

void step_frame(VideoPreview& preview, std::int32_t n) {
    const double step = frame_duration(preview);
    // Snaps to the nearest whole frame before stepping, so repeated steps do not carry an odd
    // offset along. At 0.04 per frame, position 1.03 rounds to frame 26, and one step forward
    // lands on 27 * 0.04 = 1.08. show_frame_at holds the upper end.
    const double t = (std::round(preview.position / step) + static_cast<double>(n)) * step;
    (void)show_frame_at(preview, std::max(t, 0.0));
}

std::int32_t arrow_step(const VideoPreview& preview, bool shift) {
    if (!shift) return 1;
    // With Shift an arrow moves by about one second: 29.97 frames per second gives 30 frames. The
    // clamp comes before the cast because converting a double outside the integer's range is
    // undefined.
    const double frames = std::round(1.0 / frame_duration(preview));
    constexpr double LOW = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double HIGH = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(frames, LOW, HIGH));
}

void transport_row(VideoPreview& preview, const EditorContext& context, bool with_play) {
    const ui::Palette& palette = context.palette;
    const desktop::UiLanguage language = context.lang;
    ImGui::PushID("transport");
    const float top = ImGui::GetCursorPosY();
    const float row_left = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    if (icon_button(ui::Icon::SkipBack, message(language, MessageId::PreviousFrame), false, palette).clicked) step_frame(preview, -1);
    if (with_play) {
        ImGui::SameLine();
        const ui::Icon icon = preview.playback ? ui::Icon::Pause : ui::Icon::Play;
        if (icon_button(icon, message(language, MessageId::PlayPause), false, palette).clicked) start_video_playback(preview, context.services);
    }
    ImGui::SameLine();
    if (icon_button(ui::Icon::SkipForward, message(language, MessageId::NextFrame), false, palette).clicked) step_frame(preview, 1);
    const float row_height = ImGui::GetItemRectSize().y;

    // Must be the same text time_readout draws, because its measured width places the readout at
    // the right edge.
    const std::string readout = format_time(preview.position) + " / " + format_time(video_duration(preview));
    const ImVec2 text = ImGui::CalcTextSize(readout.c_str());
    ImGui::SameLine();
    const float after_buttons = ImGui::GetCursorPosX();
    // In a narrow row the readout starts after the buttons instead of sliding under them.
    ImGui::SetCursorPosX(std::max(after_buttons, row_left + row_width - text.x));
    ImGui::SetCursorPosY(top + std::max((row_height - text.y) / 2.0F, 0.0F));
    time_readout(preview.position, video_duration(preview), palette);
    ui::end_row(top + row_height);
    ImGui::PopID();

    // While a text field or slider is in use, the arrows and the space bar belong to it. Otherwise
    // a held arrow repeats, and request_frame merges the steps that come faster than frames can be
    // grabbed.
    if (ImGui::IsAnyItemActive()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const std::int32_t n = arrow_step(preview, io.KeyShift);
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow)) step_frame(preview, -n);
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow)) step_frame(preview, n);
    if (with_play && ImGui::IsKeyPressed(ImGuiKey_Space)) start_video_playback(preview, context.services);
}

}  // namespace quintavel::editors
