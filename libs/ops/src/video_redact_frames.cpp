// Covering areas of a video for stretches of time, and saving single frames as PNG pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <expected>
#include <system_error>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ops/av_edits.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;
using tools::fixed_text;
using tools::decimal_text;

namespace {

// Caps only the times worked out from `every`; a list given in `at` is not shortened.
constexpr std::size_t MOST_FRAMES = 10000;
// Used when the file states no positive rate. It affects the numbers in the picture names, not the
// moments taken.
constexpr double DEFAULT_FRAME_RATE = 25;
// The floor applies up to a longer side of 720 (720 / 60 = 12); at 1920 the sigma is 32.
constexpr float LEAST_SIGMA = 12;

// The quotes keep the commas inside between() from ending the filter in FFmpeg's graph syntax.
// Both ends count as inside.
std::string between(const RedactArea& area) {
    return "enable='between(t," + fixed_text(area.from, 3) + "," + fixed_text(area.to, 3) + ")'";
}

std::string hex_byte(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// Creates the file, empty, unless it is there already (two times can fall on one frame).
std::expected<void, std::error_code> make_empty_file(const fs::path& path) {
    // Without O_EXCL or O_TRUNC an existing picture is opened and left as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    ::close(fd);
    return {};
}

}  // namespace

// Needs at least one area, which video_redact_job ensures. Solid boxes form a single chain of
// drawbox filters; blurring needs a branch for each area. Either way the graph ends in "[v]",
// which the caller maps and cuts into.
std::string redaction_graph(std::span<const RedactArea> areas, bool blur, Color color, float sigma) {
    std::string graph = "[0:v]";
    if (!blur) {
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const RedactArea& a = areas[i];
            if (i > 0) graph += ',';
            graph += "drawbox=x=" + std::to_string(a.x) + ":y=" + std::to_string(a.y) + ":w=" + std::to_string(a.w) +
                     ":h=" + std::to_string(a.h) + ":color=0x" + hex_byte(color.r) + hex_byte(color.g) +
                     hex_byte(color.b) + "@1:t=fill:" + between(a);
        }
        return graph + "[v]";
    }
    // One copy of the picture serves as the base and one more goes to each area, so every blurred
    // piece is cut from the untouched input. Two areas give split=3[base][c0][c1].
    graph += "split=" + std::to_string(areas.size() + 1) + "[base]";
    for (std::size_t i = 0; i < areas.size(); ++i) graph += "[c" + std::to_string(i) + "]";
    graph += ';';
    // The label of the picture covered so far. Each overlay reads it and writes the next: with two
    // areas base becomes o0, and o0 becomes v.
    std::string picture = "base";
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const RedactArea& a = areas[i];
        const std::string n = std::to_string(i);
        graph += "[c" + n + "]crop=" + std::to_string(a.w) + ":" + std::to_string(a.h) + ":" + std::to_string(a.x) +
                 ":" + std::to_string(a.y) + ",gblur=sigma=" + fixed_text(sigma, 1) + "[k" + n + "];";
        const std::string label = i + 1 == areas.size() ? "v" : "o" + n;
        graph += "[" + picture + "][k" + n + "]overlay=" + std::to_string(a.x) + ":" + std::to_string(a.y) + ":" +
                 between(a) + "[" + label + "];";
        picture = label;
    }
    // Drops the last semicolon, so that the text ends exactly in "[v]".
    graph.pop_back();
    return graph;
}

EditResult<tools::ToolJob> video_redact_job(const VideoRedact& params, const fs::path& input,
                                           const tools::MediaInfo& info, const tools::Converters& converters) {
    if (!info.size) return std::unexpected(EditError::failed("no picture in this file"));
    const auto [width, height] = *info.size;
    if (params.areas.empty()) return std::unexpected(param_error("areas", "give at least one area"));
    // With an unknown duration, an area without `to` ends at 0 and is refused below as an empty
    // stretch.
    const double duration = info.duration.value_or(0);
    std::vector<RedactArea> areas;
    for (const TimedArea& a : params.areas) {
        // The sums are made in 64 bits, since x + w could wrap in 32 bits and seem to fit. A zero
        // side is refused because drawbox reads it as the full width or height.
        if (a.w == 0 || a.h == 0 || std::uint64_t{a.x} + a.w > width || std::uint64_t{a.y} + a.h > height)
            return std::unexpected(param_error(
                "areas", "each must fit in the " + std::to_string(width) + "x" + std::to_string(height) + " picture"));
        const double end = a.to.value_or(duration);
        // Written as a negation so that a NaN time is refused too.
        if (!(a.from >= 0 && a.from < end))
            return std::unexpected(
                param_error("areas", decimal_text(a.from) + ".." + decimal_text(end) + " s is not a stretch of time"));
        areas.push_back(RedactArea{a.x, a.y, a.w, a.h, a.from, end});
    }
    float sigma = 0;
    if (params.blur) sigma = std::max(static_cast<float>(std::max(width, height)) / 60.0f, LEAST_SIGMA);
    // Parsed even when blurring, so a bad colour is refused in either mode.
    auto color = parse_color("color", params.color);
    if (!color) return std::unexpected(color.error());

    // The graph's last chain ends in its output label "[v]"; the picture is made even before it.
    std::string graph = redaction_graph(areas, params.blur, *color, sigma);
    // The 3 is the length of "[v]": the filter goes in just before the label, behind the last
    // drawbox or overlay.
    graph.insert(graph.size() - 3, "," + std::string(tools::EVEN_SIDES_FILTER));
    // The question mark makes the sound optional, so a video without an audio stream does not
    // fail.
    std::vector<std::string> args = {"-i", "{in}", "-filter_complex", std::move(graph), "-map", "[v]", "-map", "0:a?"};
    for (auto& a : tools::h264_args(converters)) args.push_back(std::move(a));
    for (auto& a : tools::mp4_audio_args(info)) args.push_back(std::move(a));
    args.emplace_back("{out}");
    return ffmpeg_job(input, std::move(args), " (redacted)", "mp4", info.duration);
}

// Each time is multiplied out and not summed up, so rounding errors do not pile up. The test
// against `duration` drops a last time that rounding in the caller's count put at the very end.
std::vector<double> frame_times_every(std::size_t count, double every, double duration) {
    std::vector<double> times;
    for (std::size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) * every;
        if (t < duration) times.push_back(t);
    }
    return times;
}

// Runs FFmpeg once for each time, into a folder of its own, and hands over the results only when
// all have succeeded. The first failure or a cancel ends the whole export.
platform::CoreResult<fs::path> export_frames(const FrameExport& request, const tools::Converters& converters,
                                         const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    auto folder = platform::absolute_path(platform::temp_path_in(request.output_dir.empty() ? fs::path(".") : request.output_dir));
    if (!folder) return std::unexpected(folder.error());
    // mkdir fails if the name exists, so the folder is new and empty; it is registered for cleanup
    // only once it is really ours.
    if (::mkdir(folder->c_str(), 0777) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
    platform::TempPaths temps;
    temps.push(*folder);

    // An absolute path starts with a slash, so FFmpeg cannot take a name such as "a:b.mp4" for a
    // protocol.
    auto input = platform::absolute_path(request.input);
    if (!input) return std::unexpected(input.error());
    const std::size_t count = request.times.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Looked at between pictures only: an FFmpeg run that has started is left to finish.
        if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        if (progress) progress(static_cast<float>(static_cast<double>(i) / static_cast<double>(count)));
        if (!converters.ffmpeg) return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
        const double t = request.times[i];
        // The name carries the frame number: 2 s at 25 frames a second gives "-00050.png". Times
        // that round to one frame share a file, and the later one overwrites it.
        const double number = std::max(std::round(t * request.rate), 0.0);
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "-%05.0f.png", number);
        // One picture is written to this very name: "-update" keeps FFmpeg's picture writer from
        // reading a "%" in the folder or the stem as a number pattern (doubling it would not do:
        // a name without a pattern is taken literally, "%%" included).
        const fs::path file = *folder / (request.stem + numbered);
        // FFmpeg reports a name the folder cannot take (too long, say) as an I/O error of its
        // own: the name is made here first, so that the system's error names the file.
        if (auto made = make_empty_file(file); !made) {
            // The message shows the output folder the user knows, not the temporary one.
            const fs::path shown = (request.output_dir.empty() ? fs::path(".") : request.output_dir) / file.filename();
            return std::unexpected(platform::CoreError::io(platform::utf8_lossy(shown.native()) + ": " + made.error().message()));
        }
        // "-y" is needed because the file was just created empty, and FFmpeg would otherwise
        // refuse to overwrite it. "-ss" before "-i" seeks in the input without decoding everything
        // before that time.
        auto ran = platform::run_to_end(platform::tool_command(
            *converters.ffmpeg, {"-v", "error", "-y", "-ss", fixed_text(std::max(t, 0.0), 3), "-i", input->native(),
                                 "-frames:v", "1", "-update", "1", "-c:v", "png", file.native()}));
        if (!ran) return std::unexpected(platform::CoreError::io(ran.error()));
        std::error_code ec;
        if (!ran->status.success() || !fs::is_regular_file(file, ec))
            return std::unexpected(tools::ffmpeg_failure(ran->stderr_bytes));
    }
    // The folder stays registered in `temps` during this call and is not released on success
    // either.
    return tools::collect_sequence_outputs(*folder, request.output_dir, platform::output_stem(request.input), " (frames)",
                                          "png", "FFmpeg");
}

EditResult<fs::path> run_video_frames(const VideoFrames& params, const fs::path& input, const tools::MediaInfo& info,
                                      const fs::path& output_dir, const tools::Converters& converters,
                                      const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    const double duration = info.duration.value_or(0);
    std::vector<double> times;
    if (params.every) {
        if (!params.at.empty()) return std::unexpected(param_error("every", "give `at` or `every`, not both"));
        const double every = *params.every;
        if (!(every > 0)) return std::unexpected(param_error("every", decimal_text(every) + ": must be more than 0"));
        // 10 s with `every` 4 gives ceil(2.5) = 3 pictures, at 0, 4 and 8 s. The cap is applied
        // while still a double, because a tiny `every` can make a number too large to cast.
        const double wanted = std::ceil(duration / every);
        const auto count = static_cast<std::size_t>(std::min(wanted, static_cast<double>(MOST_FRAMES)));
        times = frame_times_every(count, every, duration);
    } else {
        if (params.at.empty()) return std::unexpected(param_error("at", "say when, or `every` how many seconds"));
        for (double t : params.at) {
            // The end itself is outside, as no frame starts there. An unknown duration counts as
            // 0, so each time is then refused.
            if (!(t >= 0 && t < duration))
                return std::unexpected(param_error(
                    "at", decimal_text(t) + " s is not inside the video (" + fixed_text(duration, 3) + " s)"));
        }
        times = params.at;
    }
    FrameExport request;
    request.times = std::move(times);
    request.rate = info.frame_rate && *info.frame_rate > 0 ? *info.frame_rate : DEFAULT_FRAME_RATE;
    request.stem = input.has_stem() ? platform::utf8_lossy(input.stem().native()) : std::string();
    request.input = input;
    request.output_dir = output_dir;
    auto made = export_frames(request, converters, cancel, progress);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    return std::move(*made);
}

}  // namespace quintavel::ops
