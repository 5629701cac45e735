// Media facts the edits' tests plan with, as a probe would give them.
#pragma once

#include <utility>

#include "quintavel/tools/media.hpp"

namespace quintavel::testing {

// A 1920x1080 video of 90 s at 25 fps with AAC sound at 44100 Hz in two channels.
inline tools::MediaInfo hd_video() {
    tools::MediaInfo info;
    info.duration = 90;
    info.frame_rate = 25;
    info.size = std::pair{1920u, 1080u};
    info.has_video = true;
    info.has_audio = true;
    info.audio_codec = "aac";
    info.sample_rate = 44100;
    info.channels = 2;
    return info;
}

}  // namespace quintavel::testing
