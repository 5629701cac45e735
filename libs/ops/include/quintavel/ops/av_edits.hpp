// The video and sound edits: what the runner measures, the FFmpeg job of each edit, and the
// helpers the jobs are written with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/pages.hpp"

namespace quintavel::ops {

// What is measured of the first input before a job is built.
struct AvMeasurements {
    std::optional<tools::Loudness> loudness;  // audio_normalize only
    std::vector<tools::PeakPair> peaks;       // merged waveform: audio_trim with `auto`, audio_visualize
};

// One MediaInfo per input, in order; the first probe error stops.
platform::CoreResult<std::vector<tools::MediaInfo>> probe_inputs(const tools::Converters& converters,
                                                            std::span<const std::filesystem::path> inputs);

// The two channels merged index by index up to the longer one: min(0, mins), max(0, maxes); a
// missing pair and a NaN are left out.
std::vector<tools::PeakPair> merge_peaks(const tools::WavePeaks& peaks);

// The measurements the edit needs of the first input (none for the video edits).
platform::CoreResult<AvMeasurements> take_measurements(const Edit& edit, const tools::Converters& converters,
                                                   const std::filesystem::path& first_input);

// The FFmpeg job of an edit that runs as one job; checks the edit's parameters against the
// inputs' facts first. Args hold "{in}" where the input goes and end with "{out}".
EditResult<tools::ToolJob> build_av_job(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                       const AvMeasurements& measurements, std::span<const tools::MediaInfo> infos,
                                       const tools::Converters& converters);

// The job of an edit that can start before FFmpeg's libraries have read the input, built from the
// request and what the input's header says (media_header_guess): a trim to a given end, whose
// arguments depend on nothing else (a cut that re-encodes and keeps the sound also on the sound's
// codec). None for every other edit, for a request the job would refuse anyway, and when the
// header does not tell. The job the input's facts give is expected to be the same; run_av_edit
// holds it to that.
std::optional<tools::ToolJob> early_av_job(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                          const tools::Converters& converters);

// A job of FFmpeg on one input.
tools::ToolJob ffmpeg_job(const std::filesystem::path& input, std::vector<std::string> args, std::string suffix,
                         std::string extension, std::optional<double> duration);

// The stretch (start, end) of a trim: `from` inside the file, the end (`to`, else the duration,
// else 0) after it and at most 1 ms past the end.
EditResult<std::pair<double, double>> check_time_range(double from, std::optional<double> to,
                                                       std::optional<double> duration);

// The sound filter that changes the tempo by `factor` without changing the pitch.
std::string atempo_chain(double factor);
// The times written with three decimals (a negative one as 0), joined by ",".
std::string segment_times_text(std::span<const double> times);
// duration x k / parts for k = 1 to parts - 1.
std::vector<double> equal_cut_times(std::uint32_t parts, double duration);
// The text with a backslash before every character that is in `characters`.
std::string escape_filter_text(std::string_view text, std::string_view characters);

// ---------------------------------------------------------------------------------------------
// Redaction and frame export

// A checked redaction area: a box of the picture as shown and its stretch of time (end resolved).
struct RedactArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    double from = 0;
    double to = 0;
    bool operator==(const RedactArea&) const = default;
};

// The filter graph from [0:v] to [v] that fills (or blurs, with `sigma`) every area during its time.
std::string redaction_graph(std::span<const RedactArea> areas, bool blur, Color color, float sigma);

// The job of video_redact.
EditResult<tools::ToolJob> video_redact_job(const VideoRedact& params, const std::filesystem::path& input,
                                           const tools::MediaInfo& info, const tools::Converters& converters);

// k x every for k = 0 to count - 1, only those below the duration.
std::vector<double> frame_times_every(std::size_t count, double every, double duration);

// What export_frames needs besides the programs and the run's cancel flag and progress.
struct FrameExport {
    std::vector<double> times;
    double rate = 25;  // frames per second, for the frame numbers in the file names
    std::string stem;  // of the frame files
    std::filesystem::path input;
    std::filesystem::path output_dir;
};

// One FFmpeg run per time into a hidden folder, then the pictures gathered: one becomes
// STEM (frames).png, several go into the folder STEM (frames).
platform::CoreResult<std::filesystem::path> export_frames(const FrameExport& request, const tools::Converters& converters,
                                                      const platform::CancelFlag& cancel,
                                                      const platform::ProgressFn& progress);

// video_frames: checks the times against the video, then export_frames.
EditResult<std::filesystem::path> run_video_frames(const VideoFrames& params, const std::filesystem::path& input,
                                                   const tools::MediaInfo& info,
                                                   const std::filesystem::path& output_dir,
                                                   const tools::Converters& converters,
                                                   const platform::CancelFlag& cancel, const platform::ProgressFn& progress);

// ---------------------------------------------------------------------------------------------
// Sound edits and the visualiser

// Where the sound is: from the first pair (10 ms each) louder than -50 dBFS to the end of the last
// one, in seconds; none when no pair is (an empty list included).
std::optional<std::pair<double, double>> find_audible_span(std::span<const tools::PeakPair> peaks);
// Whether the audio arguments of the lower-case extension set a bitrate or a quality.
bool takes_audio_bitrate(std::string_view extension);

// The jobs of the sound edits; each keeps the input's format (extension and codec).
EditResult<tools::ToolJob> audio_trim_job(const AudioTrim& params, const std::filesystem::path& input,
                                         const tools::MediaInfo& info, std::span<const tools::PeakPair> peaks);
EditResult<tools::ToolJob> audio_normalize_job(const AudioNormalize& params, const std::filesystem::path& input,
                                              const tools::MediaInfo& info,
                                              const std::optional<tools::Loudness>& loudness);
EditResult<tools::ToolJob> audio_bleep_job(const AudioBleep& params, const std::filesystem::path& input,
                                          const tools::MediaInfo& info);
EditResult<tools::ToolJob> audio_channels_job(const AudioChannels& params, const std::filesystem::path& input,
                                             const tools::MediaInfo& info);
EditResult<tools::ToolJob> audio_fade_job(const AudioFade& params, const std::filesystem::path& input,
                                         const tools::MediaInfo& info);
EditResult<tools::ToolJob> audio_bitrate_job(const AudioBitrate& params, const std::filesystem::path& input,
                                            const tools::MediaInfo& info);

// Width and height of a visualiser picture of this shape.
std::pair<std::uint32_t, std::uint32_t> shape_size(Shape shape);

// The waveform as `bars` vertical bars centred on an opaque black picture, each as high as the
// loudest pair it covers (relative to the loudest of all), in `color` times `brightness`.
codec::RgbaPicture draw_waveform_bars(std::span<const tools::PeakPair> peaks, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t bars, float brightness, Color color);

// Writes a bar picture as PNG; a failure carries the codec's text.
platform::CoreResult<void> save_bars_png(codec::RgbaPicture picture, const std::filesystem::path& path);

// The bars as STEM (waveform).png in the output folder; nothing is left behind on failure.
platform::CoreResult<std::filesystem::path> visualize_still(const std::filesystem::path& input,
                                                        const std::filesystem::path& output_dir,
                                                        std::span<const tools::PeakPair> peaks, std::uint32_t width,
                                                        std::uint32_t height, Color color);

// The filter graph of the visualiser video: the lit bars (input 0) left of an edge that crosses
// the picture in `seconds`, the dim ones (input 1) right of it. With `ends_with_sound` (the sound's
// length is known) the pictures stop after `seconds`: -shortest alone lets the endless pictures
// run on for a good part of a second past the sound, as far as FFmpeg's muxing queue reaches.
std::string visualizer_graph(double seconds, bool ends_with_sound = true);

// audio_visualize: a still picture, or an MP4 of the bars lighting up with the sound.
EditResult<std::filesystem::path> run_audio_visualize(const AudioVisualize& params, const std::filesystem::path& input,
                                                      const tools::MediaInfo& info,
                                                      std::span<const tools::PeakPair> peaks,
                                                      const std::filesystem::path& output_dir,
                                                      const tools::Converters& converters,
                                                      const platform::CancelFlag& cancel,
                                                      const platform::ProgressFn& progress);

}  // namespace quintavel::ops
