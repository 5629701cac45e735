// The sound edits: trim, normalize, bleep, channels, fade and bitrate as one FFmpeg job each, and
// the visualiser, which draws the waveform as bars and makes a still picture or a video of it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/ops/av_edits.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/ops/param_table.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;
using tools::decimal_text;
using tools::fixed_text;
using tools::MediaInfo;
using tools::ToolJob;
using Args = std::vector<std::string>;

namespace {

constexpr float LOUD_PEAK = 0.0031622776f;  // -50 dB
constexpr double PAIR_SECONDS = 0.01;
constexpr double TRIM_MARGIN = 0.05;
constexpr std::uint32_t DEFAULT_RATE = 48000;
constexpr int BLEEP_FREQUENCY = 1000;
constexpr double BLEEP_VOLUME = 2.4;
constexpr double LEAST_VIDEO_SECONDS = 0.1;
constexpr std::uint32_t BAR_WIDTH = 16;       // pixels of picture per bar
constexpr std::uint32_t FEW_BARS_BELOW = 144; // narrower pictures get FEW_BARS
constexpr std::uint32_t FEW_BARS = 8;
constexpr float DIM_BRIGHTNESS = 0.3f;
constexpr std::uint8_t BARS_PNG_QUALITY = 90;

void append(Args& args, const Args& more) { args.insert(args.end(), more.begin(), more.end()); }

std::string seconds_arg(double seconds) { return fixed_text(std::max(seconds, 0.0), 3); }

std::string rate_arg(const MediaInfo& info) { return std::to_string(info.sample_rate.value_or(DEFAULT_RATE)); }

bool contains(const Args& args, std::string_view item) {
    return std::find(args.begin(), args.end(), item) != args.end();
}

// A float rounded half away from zero and made a whole number from 0 to `most`.
std::uint32_t whole(float value, std::uint32_t most) {
    // std::round takes 2.5 to 3. The test is written as !(rounded > 0) so that NaN gives 0 as
    // well, and both limits are tested before the cast because casting a float that does not fit
    // the integer type is undefined.
    const float rounded = std::round(value);
    if (!(rounded > 0)) return 0;
    if (rounded >= static_cast<float>(most)) return most;
    return static_cast<std::uint32_t>(rounded);
}

std::uint8_t channel_times(std::uint8_t value, float brightness) {
    return static_cast<std::uint8_t>(whole(static_cast<float>(value) * brightness, 255));
}

float pair_peak(const tools::PeakPair& pair) { return std::max(std::fabs(pair.first), std::fabs(pair.second)); }

// The (start, end) of the sound between its first and last loud pair, a little margin around.
EditResult<std::pair<double, double>> sound_stretch(std::span<const tools::PeakPair> peaks,
                                                    std::optional<double> duration) {
    // The margin stops at 0 and, where the length is known, at the end of the file. Sound from
    // 1.00 to 2.50 s gives 0.95 to 2.55, or 0.95 to 2.52 in a file of 2.52 s.
    const auto span = find_audible_span(peaks);
    if (!span) return std::unexpected(EditError::failed("there is no sound in this file"));
    const double start = std::max(span->first - TRIM_MARGIN, 0.0);
    double end = span->second + TRIM_MARGIN;
    if (duration) end = std::min(end, *duration);
    return std::pair{start, end};
}

}  // namespace

std::optional<std::pair<double, double>> find_audible_span(std::span<const tools::PeakPair> peaks) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (!(pair_peak(peaks[i]) > LOUD_PEAK)) continue;
        if (!first) first = i;
        last = i;
    }
    if (!first) return std::nullopt;
    // The span ends where the last loud pair ends, hence the + 1: loud pairs from 100 to 249 give
    // 1.00 to 2.50 s, and a single loud pair still gives 0.01 s.
    return std::pair{static_cast<double>(*first) * PAIR_SECONDS, static_cast<double>(last + 1) * PAIR_SECONDS};
}

bool takes_audio_bitrate(std::string_view extension) {
    const Args codec = tools::audio_args_for_extension(extension);
    return contains(codec, "-b:a") || contains(codec, "-q:a");
}

// ---------------------------------------------------------------------------------------------
// The jobs

EditResult<ToolJob> audio_trim_job(const AudioTrim& params, const fs::path& input, const MediaInfo& info,
                                   std::span<const tools::PeakPair> peaks) {
    // With `auto_` the `from` and `to` of the request are ignored and `peaks` decides; without it
    // `peaks` is not used. Both ways give a (start, end) or an error.
    auto range = params.auto_ ? sound_stretch(peaks, info.duration)
                              : check_time_range(params.from, params.to, info.duration);
    if (!range) return std::unexpected(std::move(range.error()));
    const auto [start, end] = *range;
    Args args = {"-ss", seconds_arg(start), "-to", seconds_arg(end), "-i", "{in}"};
    if (info.has_video) append(args, {"-c:v", "copy"});
    // stop_periods=-1 makes the filter work on silences in the middle and not just at the end;
    // about half a second of each is kept. The result can then be shorter than the `end - start`
    // given to ffmpeg_job.
    if (params.shorten_pauses)
        append(args, {"-af", "silenceremove=stop_periods=-1:stop_threshold=-50dB:stop_silence=0.5"});
    const std::string extension = platform::extension_lowercase(input);
    append(args, tools::audio_args_for_extension(extension));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (trimmed)", extension, end - start);
}

EditResult<ToolJob> audio_normalize_job(const AudioNormalize& params, const fs::path& input, const MediaInfo& info,
                                        const std::optional<tools::Loudness>& loudness) {
    struct Bound {
        std::string_view name;
        double value;
        ParamRange range;
    };
    // param_range gives an optional that is read unchecked, so each of these members must have a
    // range in the parameter table. The loop comes before the loudness test, so a bad value is
    // reported even when nothing was measured.
    for (const Bound& b : {Bound{"lufs", params.lufs, *param_range(&AudioNormalize::lufs)},
                           Bound{"lra", params.lra, *param_range(&AudioNormalize::lra)},
                           Bound{"peak", params.peak, *param_range(&AudioNormalize::peak)}}) {
        if (!in_range(b.value, b.range))
            return std::unexpected(param_error(b.name, decimal_text(b.value) + ": use " + decimal_text(b.range.low) +
                                                           " to " + decimal_text(b.range.high)));
    }
    if (!loudness) return std::unexpected(EditError::failed("the loudness of this file was not measured"));
    Args args = {"-i", "{in}"};
    if (info.has_video) append(args, {"-c:v", "copy"});
    // The first two values are what was measured and the last three what is wanted, so their order
    // matters. -ar then sets the rate of the result to the file's own, or to 48000 where it is
    // unknown.
    append(args, {"-af", tools::loudness_filter(loudness->integrated, loudness->peak, params.lufs, params.lra, params.peak),
                  "-ar", rate_arg(info)});
    const std::string extension = platform::extension_lowercase(input);
    append(args, tools::audio_args_for_extension(extension));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (normalized)", extension, info.duration);
}

EditResult<ToolJob> audio_bleep_job(const AudioBleep& params, const fs::path& input, const MediaInfo& info) {
    if (params.at.empty()) return std::unexpected(param_error("at", "give at least one section"));
    std::string spans;
    for (const Span& span : params.at) {
        if (!(span.from >= 0 && span.from < span.to))
            return std::unexpected(param_error(
                "at", decimal_text(span.from) + ".." + decimal_text(span.to) + " s is not a stretch of time"));
        if (!spans.empty()) spans += '+';
        // between() is 1 inside its section and 0 outside, so the sum is nonzero inside any of
        // them, even where two overlap and it is 2. Sections 1 to 2 and 5 to 6.5 become
        // "between(t,1.000,2.000)+between(t,5.000,6.500)".
        spans += "between(t," + fixed_text(span.from, 3) + "," + fixed_text(span.to, 3) + ")";
    }
    const std::string layout = info.channels && *info.channels == 1 ? "mono" : "stereo";
    const std::string rate = rate_arg(info);
    // Two branches with opposite switches: the sound is muted inside the sections, the tone
    // outside them, and amix adds the two. The sine has no end of its own, so duration=first stops
    // the mix with the file's sound, and normalize=0 keeps amix from lowering both. The quotes
    // keep the commas of the expression from being read as filter separators.
    const std::string graph = "[0:a]aformat=channel_layouts=" + layout + ",volume=0:enable='" + spans +
                              "'[muted];sine=frequency=" + std::to_string(BLEEP_FREQUENCY) + ":sample_rate=" + rate +
                              ",aformat=channel_layouts=" + layout + ",volume=" + decimal_text(BLEEP_VOLUME) +
                              ",volume=0:enable='not(" + spans +
                              ")'[tone];[muted][tone]amix=inputs=2:duration=first:normalize=0[out]";
    Args args = {"-i", "{in}", "-filter_complex", graph, "-map", "[out]", "-ar", rate};
    const std::string extension = platform::extension_lowercase(input);
    append(args, tools::audio_args_for_extension(extension));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (bleeped)", extension, info.duration);
}

EditResult<ToolJob> audio_channels_job(const AudioChannels& params, const fs::path& input, const MediaInfo& info) {
    struct Volume {
        std::string_view name;
        float value;
        ParamRange range;
    };
    for (const Volume& v : {Volume{"left", params.left, *param_range(&AudioChannels::left)},
                            Volume{"right", params.right, *param_range(&AudioChannels::right)}}) {
        if (!in_range(v.value, v.range))
            return std::unexpected(param_error(v.name, shortest_decimal(v.value) + ": use " + whole_text(v.range.low) +
                                                           " to " + whole_text(v.range.high)));
    }
    // For mono each side is halved before the sum, so both at 1 give "0.500*c0+0.500*c1" and two
    // full-scale sides add up to full scale and no more. For stereo each side just gets its own
    // volume.
    const std::string pan =
        params.mono ? "pan=mono|c0=" + fixed_text(params.left / 2.0, 3) + "*c0+" + fixed_text(params.right / 2.0, 3) + "*c1"
                    : "pan=stereo|c0=" + fixed_text(params.left, 3) + "*c0|c1=" + fixed_text(params.right, 3) + "*c1";
    // The conversion to stereo has to come before pan, which reads channel c1; a mono file would
    // not have one.
    Args args = {"-i", "{in}", "-c:v", "copy", "-af", "aformat=channel_layouts=stereo," + pan};
    const std::string extension = platform::extension_lowercase(input);
    append(args, tools::audio_args_for_extension(extension));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), params.mono ? " (mono)" : " (stereo)", extension, info.duration);
}

EditResult<ToolJob> audio_fade_job(const AudioFade& params, const fs::path& input, const MediaInfo& info) {
    for (auto [name, value] : {std::pair<std::string_view, double>{"fade_in", params.fade_in},
                               {"fade_out", params.fade_out}}) {
        if (!(value >= 0) || std::isinf(value))
            return std::unexpected(param_error(name, decimal_text(value) + ": must be 0 or more seconds"));
        if (info.duration && value > *info.duration)
            return std::unexpected(param_error(name, decimal_text(value) + " s is longer than the file (" +
                                                         fixed_text(*info.duration, 3) + " s)"));
    }
    // Each fade is a factor from 0 to 1 and the two are multiplied, so they may overlap. With a
    // fade-in of 2 s the factor at 1 s is 0.5; with a fade-out of 3 s in a 10 s file it is 0.5 at
    // 8.5 s.
    std::string parts;
    if (params.fade_in > 0) parts = "min(1,t/" + fixed_text(params.fade_in, 3) + ")";
    if (params.fade_out > 0) {
        // Just the fade-out counts back from the end, so a file of unknown length can still be
        // faded in.
        if (!info.duration) return std::unexpected(param_error("fade_out", "this file does not say how long it is"));
        if (!parts.empty()) parts += '*';
        parts += "max(0,min(1,(" + fixed_text(*info.duration, 3) + "-t)/" + fixed_text(params.fade_out, 3) + "))";
    }
    if (parts.empty()) return std::unexpected(param_error("fade_in", "give `fade_in`, `fade_out` or both"));
    // eval=frame makes the filter work out the volume again for each frame; by default it does so
    // once, and the sound would keep one volume throughout.
    Args args = {"-i", "{in}", "-c:v", "copy", "-af", "volume='" + parts + "':eval=frame"};
    const std::string extension = platform::extension_lowercase(input);
    append(args, tools::audio_args_for_extension(extension));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (faded)", extension, info.duration);
}

EditResult<ToolJob> audio_bitrate_job(const AudioBitrate& params, const fs::path& input, const MediaInfo& info) {
    constexpr ParamRange rates = *param_range(&AudioBitrate::kbps);
    if (!in_range(params.kbps, rates))
        return std::unexpected(param_error(
            "kbps", std::to_string(params.kbps) + ": use " + whole_text(rates.low) + " to " + whole_text(rates.high)));
    const std::string extension = platform::extension_lowercase(input);
    const Args codec = tools::audio_args_for_extension(extension);
    if (!takes_audio_bitrate(extension))
        return std::unexpected(EditError::invalid(
            extension + " files have no bitrate: convert to mp3, m4a, ogg or opus first"));
    Args args = {"-i", "{in}", "-c:v", "copy"};
    // Only the first two arguments are taken, so a bitrate or quality that follows them does not
    // stand beside the -b:a added below. This needs the list to put the choice of encoder first.
    // The min keeps the copy inside a shorter list.
    args.insert(args.end(), codec.begin(), codec.begin() + std::min<std::size_t>(2, codec.size()));
    const std::string kbps = std::to_string(params.kbps);
    append(args, {"-b:a", kbps + "k", "{out}"});
    return ffmpeg_job(input, std::move(args), " (" + kbps + " kbps)", extension, info.duration);
}

// ---------------------------------------------------------------------------------------------
// The visualiser

std::pair<std::uint32_t, std::uint32_t> shape_size(Shape shape) {
    switch (shape) {
        case Shape::Portrait: return {1080, 1920};
        case Shape::Square: return {1080, 1080};
        case Shape::Landscape: break;
    }
    return {1920, 1080};
}

codec::RgbaPicture draw_waveform_bars(std::span<const tools::PeakPair> peaks, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t bars, float brightness, Color color) {
    codec::RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    // Four bytes a pixel, multiplied as size_t so that a large picture does not overflow 32 bits.
    // With alpha then set to 255 the background is opaque black.
    picture.pixels.assign(std::size_t{width} * height * 4, 0);
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    if (bars == 0 || width == 0 || height == 0) return picture;

    // Bars are scaled to the loudest pair. The small starting value keeps a silent file, or one
    // without peaks, from dividing by zero.
    float loudest = 0.0001f;
    for (const tools::PeakPair& pair : peaks) loudest = std::max(loudest, pair_peak(pair));
    const std::uint8_t paint[4] = {channel_times(color.r, brightness), channel_times(color.g, brightness),
                                   channel_times(color.b, brightness), 255};

    const std::size_t n = peaks.size();
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // 1920 pixels and 120 bars give a slot of 16, a bar of 8.8 and a margin of 3.6 on each side.
    // In slots narrower than 2 the margin is negative, and `whole` holds the edges inside the
    // picture.
    const float slot = w / static_cast<float>(bars);
    const float bar_width = std::max(0.55f * slot, 2.0f);
    const float margin = (slot - bar_width) / 2;
    for (std::uint32_t i = 0; i < bars; ++i) {
        // Shares the pairs out without gaps: 10 pairs over 4 bars give 0-2, 2-5, 5-7 and 7-10, the
        // end not included. With fewer pairs than bars, from + 1 lets neighbours repeat a pair
        // instead of getting none. With no pairs the range is empty and the bar stays at its least
        // height.
        const std::size_t from = std::size_t{i} * n / bars;
        const std::size_t to = std::min(std::max(from + 1, (std::size_t{i} + 1) * n / bars), n);
        float loud = 0;
        for (std::size_t k = from; k < to; ++k) loud = std::max(loud, pair_peak(peaks[k]));
        // The loudest bar reaches 36% of the height each way from the middle, 388.8 of 1080
        // pixels. A quiet one is kept about as tall as it is wide, so silence still shows as a row
        // of small squares.
        const float half = std::max(loud / loudest * 0.36f * h, bar_width / 2);
        const std::uint32_t top = whole(h / 2 - half, height);
        const std::uint32_t bottom = whole(h / 2 + half, height);
        const std::uint32_t left = whole(static_cast<float>(i) * slot + margin, width);
        // Measured from the rounded left edge, so that rounding does not make some bars wider than
        // others: with a slot of 16 the first runs from 4 up to 13, the next from 20 up to 29.
        const std::uint32_t right = whole(static_cast<float>(left) + bar_width, width);
        for (std::uint32_t y = top; y < bottom; ++y) {
            std::uint8_t* row = picture.pixels.data() + std::size_t{y} * width * 4;
            for (std::uint32_t x = left; x < right; ++x) std::copy(paint, paint + 4, row + std::size_t{x} * 4);
        }
    }
    return picture;
}

platform::CoreResult<void> save_bars_png(codec::RgbaPicture picture, const fs::path& path) {
    try {
        auto saved = codec::save_picture(codec::from_rgba8(std::move(picture)), path, codec::PictureFormat::Png,
                                         BARS_PNG_QUALITY);
        if (!saved)
            return std::unexpected(platform::CoreError::tool_failed(std::string(platform::tool_display_name(platform::ToolKind::Builtin)),
                                                                codec::codec_error_text(saved.error())));
    } catch (const std::bad_alloc&) {
        return std::unexpected(platform::CoreError::tool_failed(
            std::string(platform::tool_display_name(platform::ToolKind::Builtin)), "not enough memory to write the picture"));
    }
    return {};
}

platform::CoreResult<fs::path> visualize_still(const fs::path& input, const fs::path& output_dir,
                                           std::span<const tools::PeakPair> peaks, std::uint32_t width,
                                           std::uint32_t height, Color color) {
    // The picture is drawn into a hidden file beside the result and takes the first free name
    // only once it is whole; anything that fails removes it.
    platform::TempPaths temps;
    auto temp = platform::create_temp_file_in(output_dir, "png");
    if (!temp) return std::unexpected(std::move(temp.error()));
    temps.push(*temp);
    const std::uint32_t bars = width >= FEW_BARS_BELOW ? width / BAR_WIDTH : FEW_BARS;
    auto saved = save_bars_png(draw_waveform_bars(peaks, width, height, bars, 1, color), *temp);
    if (!saved) return std::unexpected(std::move(saved.error()));
    auto made = platform::publish_unique_file(*temp, output_dir, platform::output_stem(input), " (waveform)", "png");
    if (!made) return std::unexpected(std::move(made.error()));
    // Released only after publishing: until then each early return leaves the hidden file
    // registered in `temps`, which removes it.
    temps.release(*temp);
    return *made;
}

std::string visualizer_graph(double seconds, bool ends_with_sound) {
    const std::string length = fixed_text(seconds, 3);
    const std::string shift = "t/" + length;
    // The cut is made only when the length is known; otherwise -shortest in visualize_video ends
    // the video with the sound.
    const std::string end = ends_with_sound ? "trim=duration=" + length + "," : std::string();
    // Each picture is one frame repeated without end. The dim one is padded to double width and
    // cropped by a window that moves right as fast as the overlay does, so it seems to stand still
    // while its left edge uncovers the lit bars. Halfway through at 1920 wide, the window starts
    // at 960 and lies at x 960. `seconds` must not be 0, as the shift divides by it.
    return "[0:v]loop=loop=-1:size=1:start=0[lit];[1:v]loop=loop=-1:size=1:start=0,pad=iw*2:ih:0:0,crop=iw/2:ih:x='iw/2*" +
           shift + "':y=0[dim];[lit][dim]overlay=x='main_w*" + shift + "':y=0," + end + "format=yuv420p[v]";
}

namespace {

// A new private folder (0700, exclusive) in the system's temporary folder. FFmpeg reads the
// pictures in it through its picture-sequence reader, which takes "%" as a number pattern, so a
// temporary folder whose path holds one is passed over for /tmp.
platform::CoreResult<fs::path> make_visualizer_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.native().find('%') != std::string::npos) base = "/tmp";
    auto absolute = platform::absolute_path(base);
    if (!absolute) return std::unexpected(std::move(absolute.error()));
    return platform::make_work_folder(*absolute, "visualizer");
}

EditResult<fs::path> visualize_video(const fs::path& input, const MediaInfo& info, std::span<const tools::PeakPair> peaks,
                                     std::uint32_t width, std::uint32_t height, Color color,
                                     const fs::path& output_dir, const tools::Converters& converters,
                                     const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    const double seconds = std::max(info.duration.value_or(LEAST_VIDEO_SECONDS), LEAST_VIDEO_SECONDS);
    auto folder = make_visualizer_folder();
    if (!folder) return std::unexpected(EditError::failed(platform::core_error_text(folder.error())));
    platform::TempPaths temps;
    // Holds the folder until the function returns, so FFmpeg can read both pictures while it runs;
    // nothing releases it, so it goes after success too.
    temps.push(*folder);

    const fs::path lit = *folder / "lit.png";
    const fs::path dim = *folder / "dim.png";
    const std::uint32_t bars = width / BAR_WIDTH;
    for (auto [path, brightness] : {std::pair{&lit, 1.0f}, std::pair{&dim, DIM_BRIGHTNESS}}) {
        auto saved = save_bars_png(draw_waveform_bars(peaks, width, height, bars, brightness, color), *path);
        if (!saved) return std::unexpected(edit_error_from_core(std::move(saved.error())));
    }
    // The order of the inputs matters: lit is 0 and dim is 1 in the graph, and the sound is mapped
    // from 2.
    Args args = {"-framerate", "30", "-i", lit.native(), "-framerate", "30", "-i", dim.native(), "-i", "{in}",
                 "-filter_complex", visualizer_graph(seconds, info.duration.has_value()), "-map", "[v]", "-map", "2:a"};
    append(args, tools::h264_args(converters));
    append(args, tools::aac_audio_args());
    append(args, {"-shortest", "{out}"});
    const ToolJob job = ffmpeg_job(input, std::move(args), " (visualizer)", "mp4", seconds);
    auto made = tools::run_tool_job(job, output_dir, converters, cancel, progress);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    return std::move(*made);
}

}  // namespace

EditResult<fs::path> run_audio_visualize(const AudioVisualize& params, const fs::path& input, const MediaInfo& info,
                                         std::span<const tools::PeakPair> peaks, const fs::path& output_dir,
                                         const tools::Converters& converters, const platform::CancelFlag& cancel,
                                         const platform::ProgressFn& progress) {
    const auto [width, height] = shape_size(params.shape);
    // The colour is read before a file or folder is made, so a bad one leaves nothing behind.
    auto color = parse_color("color", params.color);
    if (!color) return std::unexpected(std::move(color.error()));
    if (!params.still)
        return visualize_video(input, info, peaks, width, height, *color, output_dir, converters, cancel, progress);
    auto made = visualize_still(input, output_dir, peaks, width, height, *color);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    return std::move(*made);
}

}  // namespace quintavel::ops
