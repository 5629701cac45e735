// The media editors' background jobs: thin bodies over the FFmpeg services, each answering with
// the value or the service's display text.
#include "quintavel/editors/media_jobs.hpp"

#include <utility>

#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/kinds.hpp"

namespace quintavel::editors {

// Turns the service's error into display text here, so whoever reads the message gets either media
// info or a string and needs no knowledge of the service's error type.
ProbeMessage probe_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto info = tools::probe_media(converters, path);
    if (!info) return std::unexpected(platform::core_error_text(info.error()));
    // The service's result and the message are different types, so the value is moved out of one
    // to build the other without copying it.
    return std::move(*info);
}

// Both arguments are taken by value and moved into the closure, so the job owns its converters and
// path and doesn't depend on the caller's objects staying alive.
ProbeSlot start_probe_job(tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::MediaInfo>(
        [converters = std::move(converters), path = std::move(path)] { return probe_job(converters, path); });
}

const ProbeMessage* poll_probe(ProbeSlot& slot) { return poll_job_slot(slot); }

// Grabs one picture at the given time, with STILL_FRAME_SIDE as the size argument; a failure
// becomes text, unlike in frame_mark_job, which drops the reason.
FrameMessage still_frame_job(const tools::Converters& converters, const std::filesystem::path& path, double time) {
    auto frame = tools::grab_frame(converters, path, STILL_FRAME_SIDE, time);
    if (!frame) return std::unexpected(platform::core_error_text(frame.error()));
    return std::move(*frame);
}

FrameSlot start_still_frame_job(tools::Converters converters, std::filesystem::path path, double time) {
    return start_text_job<codec::RgbaPicture>([converters = std::move(converters), path = std::move(path), time] {
        return still_frame_job(converters, path, time);
    });
}

// Asks the source for keyframes first and accepts them only if there are at least
// FILMSTRIP_FRAMES. A failed or short first pass leads to a second with the flag off, whose result
// is used whatever its length. The two passes are never merged: if the second fails, the message
// is empty even when the first gave some frames.
FilmstripMessage filmstrip_job(const FilmstripSource& source) {
    auto keyframes = source(true);
    if (keyframes && keyframes->size() >= FILMSTRIP_FRAMES) return std::move(*keyframes);
    auto every = source(false);
    if (!every) return {};
    return std::move(*every);
}

FilmstripMessage filmstrip_job(const tools::Converters& converters, const std::filesystem::path& path,
                               double duration) {
    // Capturing by reference works because the other overload calls this source only before it
    // returns, while the arguments are still alive.
    return filmstrip_job([&](bool keyframes_only) {
        return tools::filmstrip_frames(converters, path, FILMSTRIP_FRAMES, duration, FILMSTRIP_HEIGHT,
                                      keyframes_only);
    });
}

FilmstripSlot start_filmstrip_job(tools::Converters converters, std::filesystem::path path, double duration) {
    return start_job<FilmstripMessage>(
        [converters = std::move(converters), path = std::move(path), duration] {
            return filmstrip_job(converters, path, duration);
        },
        [](const std::string&) { return FilmstripMessage{}; });
}

WaveformMessage waveform_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto peaks = tools::read_waveform(converters, path);
    if (!peaks) return std::unexpected(platform::core_error_text(peaks.error()));
    return std::move(*peaks);
}

WaveformSlot start_waveform_job(tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::WavePeaks>(
        [converters = std::move(converters), path = std::move(path)] { return waveform_job(converters, path); });
}

FrameMarkMessage frame_mark_job(const tools::Converters& converters, const std::filesystem::path& path, double time) {
    auto frame = tools::grab_frame(converters, path, FRAME_MARK_SIDE, time);
    // A missing mark picture is an ordinary outcome here, so the error is reduced to an empty
    // optional.
    if (!frame) return std::nullopt;
    return std::move(*frame);
}

FrameMarkSlot start_frame_mark_job(tools::Converters converters, std::filesystem::path path, double time) {
    return start_job<FrameMarkMessage>(
        [converters = std::move(converters), path = std::move(path), time] {
            return frame_mark_job(converters, path, time);
        },
        [](const std::string&) { return FrameMarkMessage{}; });
}

// The probe decides success: without media info the entry fails with text. The picture is optional
// and is tried only after the probe succeeds.
JoinEntryMessage join_entry_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto info = tools::probe_media(converters, path);
    if (!info) return std::unexpected(platform::core_error_text(info.error()));
    JoinEntry entry{std::move(*info), std::nullopt};
    // Takes the frame at time 0. On failure the picture stays empty and the entry is still
    // returned with its info.
    if (auto frame = tools::grab_frame(converters, path, JOIN_ENTRY_SIDE, 0)) entry.picture = std::move(*frame);
    return entry;
}

JoinEntrySlot start_join_entry_job(tools::Converters converters, std::filesystem::path path) {
    return start_text_job<JoinEntry>(
        [converters = std::move(converters), path = std::move(path)] { return join_entry_job(converters, path); });
}

LoudnessMessage loudness_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto loudness = tools::measure_loudness(converters, path);
    if (!loudness) return std::unexpected(platform::core_error_text(loudness.error()));
    return *loudness;
}

LoudnessSlot start_loudness_job(tools::Converters converters, std::filesystem::path path) {
    return start_text_job<tools::Loudness>(
        [converters = std::move(converters), path = std::move(path)] { return loudness_job(converters, path); });
}

// Gives one slot per path, in input order, so a result can be matched to its path by index. For a
// video, an image and a video that fails to probe, the result is info, empty, empty.
CompressProbeMessage compress_probe_job(const tools::Converters& converters,
                                        const std::vector<std::filesystem::path>& paths) {
    CompressProbeMessage infos;
    infos.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        const platform::FileKind kind = platform::file_kind(path);
        std::optional<tools::MediaInfo> info;
        // Other kinds skip the probe but still get their empty slot below.
        if (kind == platform::FileKind::Video || kind == platform::FileKind::Audio) {
            if (auto probed = tools::probe_media(converters, path)) info = std::move(*probed);
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

CompressProbeSlot start_compress_probe_job(tools::Converters converters, std::vector<std::filesystem::path> paths) {
    // The size must be read before the paths are moved into the first closure; the fallback can't
    // ask the vector afterwards.
    const std::size_t count = paths.size();
    return start_job<CompressProbeMessage>(
        [converters = std::move(converters), paths = std::move(paths)] {
            return compress_probe_job(converters, paths);
        },
        [count](const std::string&) { return CompressProbeMessage(count); });
}

MetadataMessage metadata_read_job(const tools::Converters& converters, const std::filesystem::path& path) {
    auto metadata = tools::read_metadata(converters, path);
    if (!metadata) return std::unexpected(platform::core_error_text(metadata.error()));
    // The fields show and edit the plain text of an EXIF string, never its quoted display.
    for (metadata::MetadataEntry& entry : metadata->entries) entry.value = metadata::metadata_field_text(entry);
    return std::move(*metadata);
}

MetadataSlot start_metadata_read_job(tools::Converters converters, std::filesystem::path path) {
    return start_text_job<metadata::FileMetadata>([converters = std::move(converters), path = std::move(path)] {
        return metadata_read_job(converters, path);
    });
}

}  // namespace quintavel::editors
