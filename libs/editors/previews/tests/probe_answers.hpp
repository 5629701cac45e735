// The probe answers tests hand to previews in place of FFmpeg's: a sound file and a video.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "quintavel/tools/media.hpp"

namespace quintavel::editors::testing {

// A sound file of the duration (none: the probe found none); without `has_audio` the file has no
// sound stream either.
inline tools::MediaInfo sound_info(std::optional<double> duration, bool has_audio = true) {
    tools::MediaInfo info;
    info.duration = duration;
    info.has_audio = has_audio;
    return info;
}

// A video of the duration, frame rate and displayed size, with or without sound.
inline tools::MediaInfo video_info(std::optional<double> duration, std::optional<double> frame_rate = 25.0,
                                  bool has_audio = true, std::pair<std::uint32_t, std::uint32_t> size = {1280, 720}) {
    tools::MediaInfo info;
    info.duration = duration;
    info.frame_rate = frame_rate;
    info.size = size;
    info.has_video = true;
    info.has_audio = has_audio;
    return info;
}

}  // namespace quintavel::editors::testing
