// The media editors' background jobs: thin bodies over the FFmpeg services, each answering with
// the value or the service's display text.
#include "quintavel/editors/media_jobs.hpp"

#include <utility>

namespace quintavel::editors {

ProbeMessage probe_job(const core::Converters& converters, const std::filesystem::path& path) {
    auto info = core::probe_media(converters, path);
    if (!info) return std::unexpected(core::core_error_text(info.error()));
    return std::move(*info);
}

ProbeSlot start_probe_job(core::Converters converters, std::filesystem::path path) {
    return start_text_job<core::MediaInfo>(
        [converters = std::move(converters), path = std::move(path)] { return probe_job(converters, path); });
}

const ProbeMessage* poll_probe(ProbeSlot& slot) { return poll_job_slot(slot); }

FrameMessage still_frame_job(const core::Converters& converters, const std::filesystem::path& path, double time) {
    auto frame = core::grab_frame(converters, path, STILL_FRAME_SIDE, time);
    if (!frame) return std::unexpected(core::core_error_text(frame.error()));
    return std::move(*frame);
}

FrameSlot start_still_frame_job(core::Converters converters, std::filesystem::path path, double time) {
    return start_text_job<codec::RgbaPicture>([converters = std::move(converters), path = std::move(path), time] {
        return still_frame_job(converters, path, time);
    });
}

FilmstripMessage filmstrip_job(const FilmstripSource& source) {
    auto keyframes = source(true);
    if (keyframes && keyframes->size() >= FILMSTRIP_FRAMES) return std::move(*keyframes);
    auto every = source(false);
    if (!every) return {};
    return std::move(*every);
}

FilmstripMessage filmstrip_job(const core::Converters& converters, const std::filesystem::path& path,
                               double duration) {
    return filmstrip_job([&](bool keyframes_only) {
        return core::filmstrip_frames(converters, path, FILMSTRIP_FRAMES, duration, FILMSTRIP_HEIGHT,
                                      keyframes_only);
    });
}

FilmstripSlot start_filmstrip_job(core::Converters converters, std::filesystem::path path, double duration) {
    return start_job<FilmstripMessage>(
        [converters = std::move(converters), path = std::move(path), duration] {
            return filmstrip_job(converters, path, duration);
        },
        [](const std::string&) { return FilmstripMessage{}; });
}

WaveformMessage waveform_job(const core::Converters& converters, const std::filesystem::path& path) {
    auto peaks = core::read_waveform(converters, path);
    if (!peaks) return std::unexpected(core::core_error_text(peaks.error()));
    return std::move(*peaks);
}

WaveformSlot start_waveform_job(core::Converters converters, std::filesystem::path path) {
    return start_text_job<core::WavePeaks>(
        [converters = std::move(converters), path = std::move(path)] { return waveform_job(converters, path); });
}

}  // namespace quintavel::editors
