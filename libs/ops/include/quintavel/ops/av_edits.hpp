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

#include "quintavel/core/media.hpp"
#include "quintavel/core/runner.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// What is measured of the first input before a job is built.
struct AvMeasurements {
    std::optional<core::Loudness> loudness;  // audio_normalize only
    std::vector<core::PeakPair> peaks;       // merged waveform: audio_trim with `auto`, audio_visualize
};

// One MediaInfo per input, in order; the first probe error stops.
core::CoreResult<std::vector<core::MediaInfo>> probe_inputs(const core::Converters& converters,
                                                            std::span<const std::filesystem::path> inputs);

// The two channels merged index by index up to the longer one: min(0, mins), max(0, maxes); a
// missing pair and a NaN are left out.
std::vector<core::PeakPair> merge_peaks(const core::WavePeaks& peaks);

// The measurements the edit needs of the first input (none for the video edits).
core::CoreResult<AvMeasurements> take_measurements(const Edit& edit, const core::Converters& converters,
                                                   const std::filesystem::path& first_input);

// The FFmpeg job of an edit that runs as one job; checks the edit's parameters against the
// inputs' facts first. Args hold "{in}" where the input goes and end with "{out}".
EditResult<core::ToolJob> build_av_job(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                       const AvMeasurements& measurements, std::span<const core::MediaInfo> infos,
                                       const core::Converters& converters);

// A job of FFmpeg on one input.
core::ToolJob ffmpeg_job(const std::filesystem::path& input, std::vector<std::string> args, std::string suffix,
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

}  // namespace quintavel::ops
