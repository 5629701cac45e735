// The background jobs that learn what is in a sound or video file and make its pictures: the
// probe, the still frame at a time, the filmstrip, a frame mark's thumbnail, a join entry, the
// waveform, the loudness, the compress editor's probes and the metadata reader. Each is a plain
// body (what the thread runs) and a start function that copies its inputs into the job. A body
// given a stop token ends early once the stop is requested (the program it runs is ended), with
// an answer nobody reads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/media_metadata.hpp"

namespace quintavel::editors {

// Largest side of a still frame, a frame mark's thumbnail and a join entry's thumbnail.
inline constexpr std::uint32_t STILL_FRAME_SIDE = 960;
inline constexpr std::uint32_t FRAME_MARK_SIDE = 160;
inline constexpr std::uint32_t JOIN_ENTRY_SIDE = 120;
// The filmstrip: this many frames, this many pixels high.
inline constexpr std::uint32_t FILMSTRIP_FRAMES = 12;
inline constexpr std::uint32_t FILMSTRIP_HEIGHT = 54;

using ProbeMessage = std::expected<tools::MediaInfo, std::string>;
using ProbeSlot = JobSlot<ProbeMessage>;
using FrameMessage = std::expected<codec::RgbaPicture, std::string>;
using FrameSlot = JobSlot<FrameMessage>;
using FilmstripMessage = std::vector<codec::RgbaPicture>;
using FilmstripSlot = JobSlot<FilmstripMessage>;
using FrameMarkMessage = std::optional<codec::RgbaPicture>;
using FrameMarkSlot = JobSlot<FrameMarkMessage>;
struct JoinEntry {
    tools::MediaInfo info;
    std::optional<codec::RgbaPicture> picture;
};
using JoinEntryMessage = std::expected<JoinEntry, std::string>;
using JoinEntrySlot = JobSlot<JoinEntryMessage>;
using WaveformMessage = std::expected<tools::WavePeaks, std::string>;
using WaveformSlot = JobSlot<WaveformMessage>;
using LoudnessMessage = std::expected<tools::Loudness, std::string>;
using LoudnessSlot = JobSlot<LoudnessMessage>;
using CompressProbeMessage = std::vector<std::optional<tools::MediaInfo>>;
using CompressProbeSlot = JobSlot<CompressProbeMessage>;
using MetadataMessage = std::expected<metadata::FileMetadata, std::string>;
using MetadataSlot = JobSlot<MetadataMessage>;

// The streams and duration of the file, or the probe's error text.
ProbeMessage probe_job(const tools::Converters& converters, const std::filesystem::path& path,
                       std::stop_token stop = {});
ProbeSlot start_probe_job(JobMode mode, tools::Converters converters, std::filesystem::path path);
// Once per frame: the probe's outcome when it has arrived (asks for a frame after 50 ms while it
// runs; a job gone without answering leaves no outcome).
const ProbeMessage* poll_probe(ProbeSlot& slot);

// The frame at `time`, scaled down (never up) to fit STILL_FRAME_SIDE, or the error text.
FrameMessage still_frame_job(const tools::Converters& converters, const std::filesystem::path& path, double time,
                             std::stop_token stop = {});
FrameSlot start_still_frame_job(JobMode mode, tools::Converters converters, std::filesystem::path path, double time);

// How the filmstrip asks for its frames; `filmstrip_frames` unless a test says otherwise.
using FilmstripSource = std::function<platform::CoreResult<std::vector<codec::RgbaPicture>>(bool keyframes_only)>;
// FILMSTRIP_FRAMES frames over the duration, key frames only first; when that fails or gives
// fewer, once more decoding every frame, whose result (or an empty list) counts; not once more
// when stopped.
FilmstripMessage filmstrip_job(const FilmstripSource& source, std::stop_token stop = {});
FilmstripMessage filmstrip_job(const tools::Converters& converters, const std::filesystem::path& path,
                               double duration, std::stop_token stop = {});
FilmstripSlot start_filmstrip_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                  double duration);

// A marked time's thumbnail (FRAME_MARK_SIDE), none when it cannot be grabbed.
FrameMarkMessage frame_mark_job(const tools::Converters& converters, const std::filesystem::path& path, double time,
                                std::stop_token stop = {});
FrameMarkSlot start_frame_mark_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                   double time);

// A join entry: the probe (its error text ends the job) and the thumbnail at 0 s (JOIN_ENTRY_SIDE;
// a failure only means no picture).
JoinEntryMessage join_entry_job(const tools::Converters& converters, const std::filesystem::path& path,
                                std::stop_token stop = {});
JoinEntrySlot start_join_entry_job(JobMode mode, tools::Converters converters, std::filesystem::path path);

// The sound's peaks, or the error text.
WaveformMessage waveform_job(const tools::Converters& converters, const std::filesystem::path& path,
                             std::stop_token stop = {});
WaveformSlot start_waveform_job(JobMode mode, tools::Converters converters, std::filesystem::path path);

// The measured loudness, or the error text.
LoudnessMessage loudness_job(const tools::Converters& converters, const std::filesystem::path& path,
                             std::stop_token stop = {});
LoudnessSlot start_loudness_job(JobMode mode, tools::Converters converters, std::filesystem::path path);

// One entry per path in order: the probe of a video or sound file (none when it fails), none
// without starting FFmpeg for any other kind (nor for any once stopped).
CompressProbeMessage compress_probe_job(const tools::Converters& converters,
                                        const std::vector<std::filesystem::path>& paths, std::stop_token stop = {});
CompressProbeSlot start_compress_probe_job(JobMode mode, tools::Converters converters,
                                           std::vector<std::filesystem::path> paths);

// The file's metadata entries, each value the plain text a field edits (`metadata_field_text`), or
// the error text.
MetadataMessage metadata_read_job(const tools::Converters& converters, const std::filesystem::path& path);
MetadataSlot start_metadata_read_job(JobMode mode, tools::Converters converters, std::filesystem::path path);

}  // namespace quintavel::editors
