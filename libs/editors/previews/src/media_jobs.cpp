// The media editors' background jobs: thin bodies over the FFmpeg services, each answering with
// the value or the service's display text.
#include "quintavel/editors/media_jobs.hpp"

#include <utility>

#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/kinds.hpp"

namespace quintavel::editors {

// Runs the FFmpeg services as background jobs, each split into a body that does the work and a
// starter that wraps it. A starter moves its arguments into the job's closure, so the job does not
// depend on the caller's objects, and the editor then polls the slot it gets back. Most bodies
// turn the stop token into a flag that the running service is given. Where the user should see a
// failure the answer carries its display text; where the result is only decoration a failure
// becomes an empty answer.
ProbeMessage probe_job(const tools::Converters& converters, const std::filesystem::path& path, std::stop_token stop) {
    const StopFlag cancel(stop);
    auto info = tools::probe_media(converters, path, cancel.flag());
    if (!info) return std::unexpected(platform::core_error_text(info.error()));
    return std::move(*info);
}

ProbeSlot start_probe_job(JobMode mode, tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::MediaInfo>(mode, [converters = std::move(converters), path = std::move(path)](
                                                     std::stop_token stop) { return probe_job(converters, path, stop); });
}

const ProbeMessage* poll_probe(ProbeSlot& slot) { return poll_job_slot(slot); }

// A failure keeps its text here, unlike in frame_mark_job, which grabs a frame the same way but
// answers with nothing.
FrameMessage still_frame_job(const tools::Converters& converters, const std::filesystem::path& path, double time,
                             std::stop_token stop) {
    const StopFlag cancel(stop);
    auto frame = tools::grab_frame(converters, path, STILL_FRAME_SIDE, time, cancel.flag());
    if (!frame) return std::unexpected(platform::core_error_text(frame.error()));
    return std::move(*frame);
}

FrameSlot start_still_frame_job(JobMode mode, tools::Converters converters, std::filesystem::path path, double time) {
    return start_text_job<codec::RgbaPicture>(
        mode, [converters = std::move(converters), path = std::move(path), time](std::stop_token stop) {
            return still_frame_job(converters, path, time, stop);
        });
}

// Tries the cheap pass first, which decodes keyframes only, and accepts it if it yields at least
// FILMSTRIP_FRAMES pictures. A video with few keyframes falls short, so a second pass considers
// every frame. The short first result is not kept: if the second pass fails, the strip is empty.
FilmstripMessage filmstrip_job(const FilmstripSource& source, std::stop_token stop) {
    auto keyframes = source(true);
    if (keyframes && keyframes->size() >= FILMSTRIP_FRAMES) return std::move(*keyframes);
    // Checked between the passes, so a closed editor does not begin the slower one.
    if (stop.stop_requested()) return {};
    auto every = source(false);
    if (!every) return {};
    return std::move(*every);
}

FilmstripMessage filmstrip_job(const tools::Converters& converters, const std::filesystem::path& path,
                               double duration, std::stop_token stop) {
    // Must outlive both passes, since the source below captures it by reference. That holds
    // because the source is called only within this function.
    const StopFlag cancel(stop);
    return filmstrip_job(
        [&](bool keyframes_only) {
            return tools::filmstrip_frames(converters, path, FILMSTRIP_FRAMES, duration, FILMSTRIP_HEIGHT,
                                          keyframes_only, cancel.flag());
        },
        stop);
}

// The caller has to know the duration already, so this job follows a finished probe or another
// source of the length. A failure gives an empty strip with no text.
FilmstripSlot start_filmstrip_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                  double duration) {
    return start_job<FilmstripMessage>(
        mode,
        [converters = std::move(converters), path = std::move(path), duration](std::stop_token stop) {
            return filmstrip_job(converters, path, duration, stop);
        },
        [](const std::string&) { return FilmstripMessage{}; });
}

// The error text returned here is what audio_status_text shows below its heading when the waveform
// could not be read.
WaveformMessage waveform_job(const tools::Converters& converters, const std::filesystem::path& path,
                             std::stop_token stop) {
    const StopFlag cancel(stop);
    auto peaks = tools::read_waveform(converters, path, cancel.flag());
    if (!peaks) return std::unexpected(platform::core_error_text(peaks.error()));
    return std::move(*peaks);
}

WaveformSlot start_waveform_job(JobMode mode, tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::WavePeaks>(mode, [converters = std::move(converters), path = std::move(path)](
                                                     std::stop_token stop) { return waveform_job(converters, path, stop); });
}

// The reason for a failure is dropped on purpose of the answer's type: an empty value stands for
// any frame that could not be grabbed, a cancelled one included.
FrameMarkMessage frame_mark_job(const tools::Converters& converters, const std::filesystem::path& path, double time,
                                std::stop_token stop) {
    const StopFlag cancel(stop);
    auto frame = tools::grab_frame(converters, path, FRAME_MARK_SIDE, time, cancel.flag());
    if (!frame) return std::nullopt;
    return std::move(*frame);
}

FrameMarkSlot start_frame_mark_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                   double time) {
    return start_job<FrameMarkMessage>(
        mode,
        [converters = std::move(converters), path = std::move(path), time](std::stop_token stop) {
            return frame_mark_job(converters, path, time, stop);
        },
        [](const std::string&) { return FrameMarkMessage{}; });
}

// The probe is required and the picture is not. A failed probe fails the whole entry with its
// text, while a frame that cannot be grabbed leaves an entry with its media info and no picture.
JoinEntryMessage join_entry_job(const tools::Converters& converters, const std::filesystem::path& path,
                                std::stop_token stop) {
    const StopFlag cancel(stop);
    auto info = tools::probe_media(converters, path, cancel.flag());
    if (!info) return std::unexpected(platform::core_error_text(info.error()));
    JoinEntry entry{std::move(*info), std::nullopt};
    // Both calls share one stop flag, so a stop during the probe also reaches the frame grab.
    if (auto frame = tools::grab_frame(converters, path, JOIN_ENTRY_SIDE, 0, cancel.flag()))
        entry.picture = std::move(*frame);
    return entry;
}

JoinEntrySlot start_join_entry_job(JobMode mode, tools::Converters converters, std::filesystem::path path) {
    return start_text_job<JoinEntry>(mode, [converters = std::move(converters), path = std::move(path)](
                                               std::stop_token stop) { return join_entry_job(converters, path, stop); });
}

// Answers with the measured values or the display text of the failure, so the editor can tell a
// failed measurement from one still running.
LoudnessMessage loudness_job(const tools::Converters& converters, const std::filesystem::path& path,
                             std::stop_token stop) {
    const StopFlag cancel(stop);
    auto loudness = tools::measure_loudness(converters, path, cancel.flag());
    if (!loudness) return std::unexpected(platform::core_error_text(loudness.error()));
    return *loudness;
}

LoudnessSlot start_loudness_job(JobMode mode, tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::Loudness>(mode, [converters = std::move(converters), path = std::move(path)](
                                                    std::stop_token stop) { return loudness_job(converters, path, stop); });
}

// The answer has one element per path, in the order of the paths, so the caller can match them by
// index. A video, a text file and a sound give info, empty, info; a failed probe also leaves its
// element empty and the loop goes on.
CompressProbeMessage compress_probe_job(const tools::Converters& converters,
                                        const std::vector<std::filesystem::path>& paths, std::stop_token stop) {
    const StopFlag cancel(stop);
    CompressProbeMessage infos;
    infos.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        // The kind is checked first so that FFmpeg is not started for files that are neither video
        // nor sound.
        const platform::FileKind kind = platform::file_kind(path);
        std::optional<tools::MediaInfo> info;
        // Once stopped, the rest are left unprobed.
        if ((kind == platform::FileKind::Video || kind == platform::FileKind::Audio) && !stop.stop_requested()) {
            if (auto probed = tools::probe_media(converters, path, cancel.flag())) info = std::move(*probed);
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

CompressProbeSlot start_compress_probe_job(JobMode mode, tools::Converters converters,
                                           std::vector<std::filesystem::path> paths) {
    // Read before the paths are moved into the job. The failure answer needs it to return that
    // many empty elements, which keeps the match by index intact.
    const std::size_t count = paths.size();
    return start_job<CompressProbeMessage>(
        mode,
        [converters = std::move(converters), paths = std::move(paths)](std::stop_token stop) {
            return compress_probe_job(converters, paths, stop);
        },
        [count](const std::string&) { return CompressProbeMessage(count); });
}

// Takes no stop token, so once started the read runs to its end.
MetadataMessage metadata_read_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto metadata = tools::read_metadata(converters, path);
    if (!metadata) return std::unexpected(platform::core_error_text(metadata.error()));
    // The fields show and edit the plain text of an EXIF string, never its quoted display.
    for (metadata::MetadataEntry& entry : metadata->entries) entry.value = metadata::metadata_field_text(entry);
    return std::move(*metadata);
}

MetadataSlot start_metadata_read_job(JobMode mode, tools::Converters converters, std::filesystem::path path) {
    // The closure takes no stop token either, in line with the body it calls.
    return start_text_job<metadata::FileMetadata>(mode, [converters = std::move(converters), path = std::move(path)] {
        return metadata_read_job(converters, path);
    });
}

}  // namespace quintavel::editors
