// The video and sound edits: probe the inputs, measure what the edit needs, build one FFmpeg job
// and run it through the job runner (progress, cancel, result naming).
#include "quintavel/ops/av_edits.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "bodies.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/subtitles/subtitles.hpp"
#include "quintavel/ops/param_table.hpp"
#include "text_util.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;
using tools::fixed_text;
using tools::MediaInfo;
using tools::decimal_text;
using tools::ToolJob;
using Args = std::vector<std::string>;

namespace {

constexpr double TIME_SLACK = 0.001;
constexpr std::uint32_t JOIN_DEFAULT_WIDTH = 1280;
constexpr std::uint32_t JOIN_DEFAULT_HEIGHT = 720;
constexpr double JOIN_DEFAULT_FPS = 30;
constexpr double JOIN_MAX_FPS = 60;
constexpr std::uint32_t RESIZE_MIN = 16;
constexpr std::uint32_t RESIZE_MAX = 8192;
constexpr std::uint32_t CROP_SIZE_MAX = 16384;

void append(Args& args, const Args& more) { args.insert(args.end(), more.begin(), more.end()); }

std::string seconds_arg(double seconds) { return fixed_text(std::max(seconds, 0.0), 3); }

std::uint32_t even_down(std::uint32_t value) { return value & ~std::uint32_t{1}; }

std::string path_text(const fs::path& path) { return platform::utf8_lossy(path.native()); }

// The picture size of the info, or the edit's Failed error.
EditResult<std::pair<std::uint32_t, std::uint32_t>> picture_size(const MediaInfo& info) {
    if (!info.size) return std::unexpected(EditError::failed("no picture in this file"));
    return *info.size;
}

// The whole file, or the system's error.
std::expected<std::string, std::error_code> read_whole_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    platform::UniqueFd owned(fd);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Whether a subtitle file's text has anything to show: a cue of SRT or WebVTT, a dialogue line
// of ASS or SSA.
bool has_subtitle_lines(std::string_view text, std::string_view extension) {
    if (extension == "ass" || extension == "ssa") {
        for (std::string_view line : platform::detail::text_lines(text)) {
            if (detail::trim_white(line).starts_with("Dialogue:")) return true;
        }
        return false;
    }
    return !subtitles::parse_subtitles(text).empty();
}

// The suffix " (2x)": two decimals without trailing zeros or point.
std::string speed_suffix(double factor) {
    std::string text = fixed_text(factor, 2);
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        if (text.ends_with('.')) text.pop_back();
    }
    return " (" + text + "x)";
}

// ---------------------------------------------------------------------------------------------
// The jobs of the video edits

EditResult<ToolJob> video_trim_job(const VideoTrim& p, const fs::path& input, const MediaInfo& info,
                                   const tools::Converters& converters) {
    auto range = check_time_range(p.from, p.to, info.duration);
    if (!range) return std::unexpected(range.error());
    auto [start, end] = *range;
    Args args = {"-ss", seconds_arg(start), "-to", seconds_arg(end), "-i", "{in}"};
    std::string extension;
    if (p.exact) {
        append(args, {"-vf", std::string(tools::EVEN_SIDES_FILTER)});
        append(args, tools::h264_args(converters));
        append(args, p.keep_audio ? tools::mp4_audio_args(info) : Args{"-an"});
        extension = "mp4";
    } else {
        append(args, {"-map", "0:v:0"});
        if (p.keep_audio) append(args, {"-map", "0:a?"});
        append(args, {"-c", "copy", "-avoid_negative_ts", "make_zero"});
        extension = platform::extension_lowercase(input);
    }
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (trimmed)", std::move(extension), end - start);
}

EditResult<ToolJob> video_crop_job(const VideoCrop& p, const fs::path& input, const MediaInfo& info,
                                   const tools::Converters& converters) {
    auto size = picture_size(info);
    if (!size) return std::unexpected(size.error());
    auto [width, height] = *size;
    const Area& a = p.area;
    if (a.w == 0 || a.h == 0 || std::uint64_t{a.x} + a.w > width || std::uint64_t{a.y} + a.h > height)
        return std::unexpected(param_error(
            "area", "must fit in the " + std::to_string(width) + "x" + std::to_string(height) + " picture"));
    std::string filter = "crop=" + std::to_string(std::max(even_down(a.w), 2u)) + ":" +
                         std::to_string(std::max(even_down(a.h), 2u)) + ":" + std::to_string(even_down(a.x)) + ":" +
                         std::to_string(even_down(a.y));
    switch (p.turn) {
        case 0: break;
        case 90: filter += ",transpose=1"; break;
        case 180: filter += ",transpose=1,transpose=1"; break;
        case 270: filter += ",transpose=2"; break;
        default: return std::unexpected(param_error("turn", std::to_string(p.turn) + ": use 0, 90, 180 or 270"));
    }
    if (p.size) {
        auto fits = [](std::uint32_t side) { return side >= 2 && side <= CROP_SIZE_MAX; };
        if (!fits(p.size->w) || !fits(p.size->h))
            return std::unexpected(param_error("size", "use 2 to 16384 pixels a side"));
        filter += ",scale=" + std::to_string(even_down(p.size->w)) + ":" + std::to_string(even_down(p.size->h)) +
                  ":flags=lanczos,setsar=1";
    }
    Args args = {"-i", "{in}", "-vf", std::move(filter)};
    append(args, tools::h264_args(converters));
    append(args, tools::mp4_audio_args(info));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (cropped)", "mp4", info.duration);
}

EditResult<ToolJob> video_speed_job(const VideoSpeed& p, const fs::path& input, const MediaInfo& info,
                                    const tools::Converters& converters) {
    constexpr ParamRange factors = *param_range(&VideoSpeed::factor);
    if (!in_range(p.factor, factors))
        return std::unexpected(param_error(
            "factor", decimal_text(p.factor) + ": use " + decimal_text(factors.low) + " to " + decimal_text(factors.high)));
    Args args = {"-i", "{in}", "-filter:v", tools::with_even_sides("setpts=PTS/" + fixed_text(p.factor, 4))};
    append(args, tools::h264_args(converters));
    if (info.has_audio) {
        std::string sound;
        if (p.keep_pitch) {
            sound = atempo_chain(p.factor);
        } else {
            const std::uint32_t rate = info.sample_rate.value_or(48000);
            sound = "asetrate=" + fixed_text(static_cast<double>(rate) * p.factor, 0) +
                    ",aresample=" + std::to_string(rate);
        }
        append(args, {"-filter:a", std::move(sound)});
        append(args, tools::aac_audio_args());
    } else {
        args.emplace_back("-an");
    }
    args.emplace_back("{out}");
    std::optional<double> duration;
    if (info.duration) duration = *info.duration / p.factor;
    return ffmpeg_job(input, std::move(args), speed_suffix(p.factor), "mp4", duration);
}

EditResult<ToolJob> video_split_job(const VideoSplit& p, const fs::path& input, const MediaInfo& info,
                                    const tools::Converters& converters) {
    const double duration = info.duration.value_or(0);
    std::vector<double> cuts;
    if (p.parts) {
        if (!p.at.empty()) return std::unexpected(param_error("parts", "give `at` or `parts`, not both"));
        constexpr ParamRange counts = *param_range(&VideoSplit::parts);
        if (!in_range(*p.parts, counts))
            return std::unexpected(param_error("parts", std::to_string(*p.parts) + ": use " + whole_text(counts.low) +
                                                            " to " + whole_text(counts.high)));
        // Equal parts of an unknown length would all be cut at 0.
        if (!info.duration) return std::unexpected(param_error("parts", "this file does not say how long it is"));
        cuts = equal_cut_times(*p.parts, duration);
    } else {
        if (p.at.empty()) return std::unexpected(param_error("at", "say where to cut, or how many `parts`"));
        for (double t : p.at) {
            if (!(t > 0 && t < duration))
                return std::unexpected(param_error(
                    "at", decimal_text(t) + " s is not inside the video (" + fixed_text(duration, 3) + " s)"));
        }
        cuts = p.at;
    }
    const std::string times = segment_times_text(cuts);
    Args args = {"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", std::string(tools::EVEN_SIDES_FILTER)};
    Args video = tools::h264_args(converters);
    if (auto flags = std::find(video.begin(), video.end(), "-movflags"); flags != video.end())
        video.erase(flags, std::min(flags + 2, video.end()));
    append(args, video);
    append(args, info.has_audio ? tools::aac_audio_args() : Args{"-an"});
    append(args, {"-force_key_frames", times, "-f", "segment", "-segment_times", times, "-reset_timestamps", "1",
                  "{out}"});
    ToolJob job = ffmpeg_job(input, std::move(args), " (clips)", "mp4", info.duration);
    job.multi_output = true;
    return job;
}

EditResult<ToolJob> video_join_job(std::span<const fs::path> inputs, std::span<const MediaInfo> infos,
                                   const tools::Converters& converters) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!infos[i].has_video) return std::unexpected(EditError::invalid(path_text(inputs[i]) + " has no picture"));
    }
    const MediaInfo& first = infos.front();
    const std::string w = std::to_string(first.size ? even_down(first.size->first) : JOIN_DEFAULT_WIDTH);
    const std::string h = std::to_string(first.size ? even_down(first.size->second) : JOIN_DEFAULT_HEIGHT);
    const std::string fps = fixed_text(first.frame_rate ? std::min(*first.frame_rate, JOIN_MAX_FPS) : JOIN_DEFAULT_FPS, 3);

    std::string graph;
    std::string pairs;
    std::optional<double> total;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string n = std::to_string(i);
        graph += "[" + n + ":v]scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
                 ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + fps + ",format=yuv420p[v" + n + "];";
        if (infos[i].has_audio) {
            graph += "[" + n + ":a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
        } else {
            graph += "anullsrc=r=48000:cl=stereo,atrim=duration=" + fixed_text(infos[i].duration.value_or(0), 3) +
                     "[a" + n + "];";
        }
        pairs += "[v" + n + "][a" + n + "]";
        if (infos[i].duration) total = total.value_or(0) + *infos[i].duration;
    }
    graph += pairs + "concat=n=" + std::to_string(inputs.size()) + ":v=1:a=1[v][a]";

    // FFmpeg gets absolute paths only, so no input can read as an option or a protocol.
    auto absolute = platform::absolute_paths(inputs);
    if (!absolute) return std::unexpected(edit_error_from_core(absolute.error()));
    Args args;
    for (const fs::path& path : *absolute) append(args, {"-i", path.native()});
    append(args, {"-filter_complex", std::move(graph), "-map", "[v]", "-map", "[a]"});
    append(args, tools::h264_args(converters));
    append(args, tools::aac_audio_args());
    args.emplace_back("{out}");

    ToolJob job;
    job.tool = platform::ToolKind::Ffmpeg;
    job.args = std::move(args);
    job.inputs.assign(inputs.begin(), inputs.end());
    job.suffix = " (joined)";
    job.extension = "mp4";
    job.duration = total;
    return job;
}

EditResult<ToolJob> video_resize_job(const VideoResize& p, const fs::path& input, const MediaInfo& info,
                                     const tools::Converters& converters) {
    auto size = picture_size(info);
    if (!size) return std::unexpected(size.error());
    auto [width, height] = *size;
    auto bounded = [](std::string_view name, std::optional<std::uint32_t> value) -> std::optional<EditError> {
        if (value && (*value < RESIZE_MIN || *value > RESIZE_MAX))
            return param_error(name, std::to_string(*value) + ": use 16 to 8192 pixels");
        return std::nullopt;
    };
    if (auto error = bounded("width", p.width)) return std::unexpected(std::move(*error));
    if (auto error = bounded("height", p.height)) return std::unexpected(std::move(*error));
    double scale = 0;
    if (p.width && p.height) {
        scale = std::min(static_cast<double>(*p.width) / width, static_cast<double>(*p.height) / height);
    } else if (p.width) {
        scale = static_cast<double>(*p.width) / width;
    } else if (p.height) {
        scale = static_cast<double>(*p.height) / height;
    } else {
        return std::unexpected(param_error("height", "give `width`, `height` or both"));
    }
    const double new_width = std::max(std::round(width * scale), 1.0);
    const double new_height = std::max(std::round(height * scale), 1.0);
    if (new_width > RESIZE_MAX || new_height > RESIZE_MAX)
        return std::unexpected(param_error("height", "the result would pass 8192 pixels"));
    auto even_up = [](double side) {
        auto whole = static_cast<std::uint32_t>(side);
        return std::max(whole + (whole & 1u), 2u);
    };
    Args args = {"-i", "{in}", "-vf",
                 "scale=" + std::to_string(even_up(new_width)) + ":" + std::to_string(even_up(new_height)) +
                     ":flags=lanczos"};
    append(args, tools::h264_args(converters));
    append(args, tools::mp4_audio_args(info));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (resized)", "mp4", info.duration);
}

EditResult<ToolJob> video_mute_job(const fs::path& input, const MediaInfo& info) {
    if (!info.has_video) return std::unexpected(EditError::failed("no picture in this file"));
    if (!info.has_audio) return std::unexpected(EditError::failed("this video has no sound"));
    return ffmpeg_job(input, {"-i", "{in}", "-map", "0:v", "-c", "copy", "{out}"}, " (no sound)",
                      platform::extension_lowercase(input), info.duration);
}

EditResult<ToolJob> video_subtitles_job(const VideoSubtitles& p, const fs::path& input, const MediaInfo& info,
                                        const tools::Converters& converters) {
    if (!tools::has_capability(converters, "filter:subtitles"))
        return std::unexpected(EditError::failed("this FFmpeg cannot draw subtitles: it was built without libass"));
    const std::string file(detail::trim_white(p.file));
    if (file.empty()) return std::unexpected(param_error("file", "say which subtitles to draw"));
    const std::string extension = platform::extension_lowercase(fs::path(file));
    if (extension != "srt" && extension != "vtt" && extension != "ass" && extension != "ssa")
        return std::unexpected(param_error("file", file + ": use an SRT, VTT, ASS or SSA file"));
    auto content = read_whole_file(file);
    if (!content) return std::unexpected(param_error("file", file + " cannot be read: " + content.error().message()));
    if (!platform::is_valid_utf8(*content))
        return std::unexpected(param_error("file", file + " is not UTF-8: save it as UTF-8"));
    if (!has_subtitle_lines(*content, extension))
        return std::unexpected(param_error("file", file + ": no subtitles found in this file"));
    // The filter opens the file itself: give it the absolute path, escaped once for the
    // filter's option and once more for the filter graph.
    auto absolute = platform::absolute_path(fs::path(file));
    if (!absolute) return std::unexpected(edit_error_from_core(absolute.error()));
    std::string filter = "subtitles=filename=" +
                         escape_filter_text(escape_filter_text(path_text(*absolute), "\\':"), "\\'[],;");
    if (p.size) {
        constexpr ParamRange sizes = *param_range(&VideoSubtitles::size);
        if (!in_range(*p.size, sizes))
            return std::unexpected(param_error("size", std::to_string(*p.size) + ": use " + whole_text(sizes.low) +
                                                           " to " + whole_text(sizes.high)));
        filter += ":force_style=FontSize\\=" + std::to_string(*p.size);
    }
    Args args = {"-i", "{in}", "-vf", tools::with_even_sides(filter)};
    append(args, tools::h264_args(converters));
    append(args, tools::mp4_audio_args(info));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (subtitled)", "mp4", info.duration);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

platform::CoreResult<std::vector<MediaInfo>> probe_inputs(const tools::Converters& converters,
                                                      std::span<const fs::path> inputs) {
    std::vector<MediaInfo> infos;
    infos.reserve(inputs.size());
    for (const fs::path& input : inputs) {
        auto info = tools::probe_media(converters, input);
        if (!info) return std::unexpected(std::move(info.error()));
        infos.push_back(std::move(*info));
    }
    return infos;
}

std::vector<tools::PeakPair> merge_peaks(const tools::WavePeaks& peaks) {
    const auto& [left, right] = peaks.channels;
    std::vector<tools::PeakPair> merged(std::max(left.size(), right.size()));
    for (std::size_t i = 0; i < merged.size(); ++i) {
        float low = 0;
        float high = 0;
        for (const auto* channel : {&left, &right}) {
            if (i >= channel->size()) continue;
            auto [min, max] = (*channel)[i];
            if (!std::isnan(min)) low = std::min(low, min);
            if (!std::isnan(max)) high = std::max(high, max);
        }
        merged[i] = {low, high};
    }
    return merged;
}

platform::CoreResult<AvMeasurements> take_measurements(const Edit& edit, const tools::Converters& converters,
                                                   const fs::path& first_input) {
    AvMeasurements measured;
    if (std::holds_alternative<AudioNormalize>(edit)) {
        auto loudness = tools::measure_loudness(converters, first_input);
        if (!loudness) return std::unexpected(std::move(loudness.error()));
        measured.loudness = *loudness;
    }
    const auto* trim = std::get_if<AudioTrim>(&edit);
    if ((trim && trim->auto_) || std::holds_alternative<AudioVisualize>(edit)) {
        auto peaks = tools::read_waveform(converters, first_input);
        if (!peaks) return std::unexpected(std::move(peaks.error()));
        measured.peaks = merge_peaks(*peaks);
    }
    return measured;
}

ToolJob ffmpeg_job(const fs::path& input, std::vector<std::string> args, std::string suffix, std::string extension,
                   std::optional<double> duration) {
    ToolJob job;
    job.tool = platform::ToolKind::Ffmpeg;
    job.args = std::move(args);
    job.inputs = {input};
    job.suffix = std::move(suffix);
    job.extension = std::move(extension);
    job.multi_output = false;
    job.duration = duration;
    return job;
}

EditResult<std::pair<double, double>> check_time_range(double from, std::optional<double> to,
                                                       std::optional<double> duration) {
    const double limit = duration.value_or(INFINITY);
    const double end = to ? *to : duration.value_or(0);
    if (!(from >= 0 && from < limit))
        return std::unexpected(param_error(
            "from", decimal_text(from) + " s is outside the file (" + fixed_text(limit, 3) + " s long)"));
    if (!(end > from && end <= limit + TIME_SLACK))
        return std::unexpected(param_error(
            "to", decimal_text(end) + " s must be after `from` and within " + fixed_text(limit, 3) + " s"));
    return std::pair{from, end};
}

std::string atempo_chain(double factor) {
    std::string chain;
    auto add = [&](std::string_view item) {
        if (!chain.empty()) chain += ',';
        chain += item;
    };
    while (factor > 2) {
        add("atempo=2");
        factor /= 2;
    }
    while (factor < 0.5) {
        add("atempo=0.5");
        factor *= 2;
    }
    add("atempo=" + fixed_text(factor, 4));
    return chain;
}

std::string segment_times_text(std::span<const double> times) {
    std::string text;
    for (double t : times) {
        if (!text.empty()) text += ',';
        text += seconds_arg(t);
    }
    return text;
}

std::vector<double> equal_cut_times(std::uint32_t parts, double duration) {
    std::vector<double> cuts;
    for (std::uint32_t k = 1; k < parts; ++k) cuts.push_back(duration * k / parts);
    return cuts;
}

std::string escape_filter_text(std::string_view text, std::string_view characters) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (characters.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The runner

EditResult<ToolJob> build_av_job(const Edit& edit, std::span<const fs::path> inputs, const AvMeasurements& measured,
                                 std::span<const MediaInfo> infos, const tools::Converters& converters) {
    if (inputs.empty() || infos.size() != inputs.size()) return std::unexpected(EditError::invalid("no input"));
    const fs::path& input = inputs.front();
    const MediaInfo& info = infos.front();
    if (const auto* p = std::get_if<VideoTrim>(&edit)) return video_trim_job(*p, input, info, converters);
    if (const auto* p = std::get_if<VideoCrop>(&edit)) return video_crop_job(*p, input, info, converters);
    if (const auto* p = std::get_if<VideoSpeed>(&edit)) return video_speed_job(*p, input, info, converters);
    if (const auto* p = std::get_if<VideoSplit>(&edit)) return video_split_job(*p, input, info, converters);
    if (std::holds_alternative<VideoJoin>(edit)) return video_join_job(inputs, infos, converters);
    if (const auto* p = std::get_if<VideoResize>(&edit)) return video_resize_job(*p, input, info, converters);
    if (std::holds_alternative<VideoMute>(edit)) return video_mute_job(input, info);
    if (const auto* p = std::get_if<VideoSubtitles>(&edit)) return video_subtitles_job(*p, input, info, converters);
    if (const auto* p = std::get_if<VideoRedact>(&edit)) return video_redact_job(*p, input, info, converters);
    if (const auto* p = std::get_if<AudioTrim>(&edit)) return audio_trim_job(*p, input, info, measured.peaks);
    if (const auto* p = std::get_if<AudioNormalize>(&edit))
        return audio_normalize_job(*p, input, info, measured.loudness);
    if (const auto* p = std::get_if<AudioBleep>(&edit)) return audio_bleep_job(*p, input, info);
    if (const auto* p = std::get_if<AudioChannels>(&edit)) return audio_channels_job(*p, input, info);
    if (const auto* p = std::get_if<AudioFade>(&edit)) return audio_fade_job(*p, input, info);
    if (const auto* p = std::get_if<AudioBitrate>(&edit)) return audio_bitrate_job(*p, input, info);
    return std::unexpected(EditError::failed("this edit does not run as one FFmpeg job"));
}

std::optional<ToolJob> early_av_job(const Edit& edit, std::span<const fs::path> inputs,
                                   const tools::Converters& converters) {
    const auto* trim = std::get_if<VideoTrim>(&edit);
    if (trim == nullptr || !trim->to || inputs.size() != 1) return std::nullopt;
    // Without a duration only the request's own order of `from` and `to` is checked.
    MediaInfo guess;
    if (trim->exact && trim->keep_audio) {
        auto header = tools::media_header_guess(inputs.front());
        if (!header) return std::nullopt;
        guess = std::move(*header);
    }
    auto job = video_trim_job(*trim, inputs.front(), guess, converters);
    if (!job) return std::nullopt;
    return std::move(*job);
}

namespace {

// The job the inputs' facts give: FFmpeg's reading of every input, the measurements the edit
// needs, then the edit's job.
EditResult<ToolJob> job_from_facts(const Edit& edit, Paths inputs, const tools::Converters& converters) {
    auto infos = probe_inputs(converters, inputs);
    if (!infos) return std::unexpected(edit_error_from_core(std::move(infos.error())));
    auto measured = take_measurements(edit, converters, inputs.front());
    if (!measured) return std::unexpected(edit_error_from_core(std::move(measured.error())));
    return build_av_job(edit, inputs, *measured, *infos, converters);
}

// Starts FFmpeg on the early job and reads the input's facts while it starts (loading FFmpeg's
// libraries here takes about as long as FFmpeg's own start). The job the facts give must be the
// early one: when it is not, the early run is ended and that job runs instead; when the facts
// refuse the edit (a file FFmpeg cannot read, a range past its end), the early run is ended and
// its output removed. Errors come in the order they come without the early start: the facts'
// first, then the job's.
EditResult<Path> run_early_av_job(const Edit& edit, Paths inputs, const ToolJob& early, const Path& output_dir,
                                  const tools::Converters& converters, const platform::CancelFlag& cancel,
                                  const platform::ProgressFn& progress) {
    std::optional<EditResult<ToolJob>> confirmed;
    const tools::StartedCheck confirm = [&] {
        confirmed = job_from_facts(edit, inputs, converters);
        return *confirmed && **confirmed == early;
    };
    auto made = tools::run_tool_job(early, output_dir, converters, cancel, progress, confirm);
    // FFmpeg did not start (a result folder that cannot be written to, ...): the facts are read now.
    if (!confirmed) confirmed = job_from_facts(edit, inputs, converters);
    if (!*confirmed) return std::unexpected(std::move(confirmed->error()));
    if (**confirmed != early) made = tools::run_tool_job(**confirmed, output_dir, converters, cancel, progress);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    return std::move(*made);
}

}  // namespace

EditResult<Path> run_av_edit(const Edit& edit, Paths inputs, const Path& output_dir,
                             const tools::Converters& converters, const platform::CancelFlag& cancel,
                             const platform::ProgressFn& progress) {
    if (auto early = early_av_job(edit, inputs, converters))
        return run_early_av_job(edit, inputs, *early, output_dir, converters, cancel, progress);
    auto infos = probe_inputs(converters, inputs);
    if (!infos) return std::unexpected(edit_error_from_core(std::move(infos.error())));
    auto measured = take_measurements(edit, converters, inputs.front());
    if (!measured) return std::unexpected(edit_error_from_core(std::move(measured.error())));
    if (const auto* frames = std::get_if<VideoFrames>(&edit))
        return run_video_frames(*frames, inputs.front(), infos->front(), output_dir, converters, cancel, progress);
    if (const auto* visualize = std::get_if<AudioVisualize>(&edit))
        return run_audio_visualize(*visualize, inputs.front(), infos->front(), measured->peaks, output_dir, converters,
                                   cancel, progress);
    auto job = build_av_job(edit, inputs, *measured, *infos, converters);
    if (!job) return std::unexpected(std::move(job.error()));
    auto made = tools::run_tool_job(*job, output_dir, converters, cancel, progress);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    return std::move(*made);
}

}  // namespace quintavel::ops
