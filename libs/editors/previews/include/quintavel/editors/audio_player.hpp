// Playing a stretch of a sound file (or of a video's sound) on the default output device, with
// the position readable at any time from the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/editors/sound_output.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The callback that changes nothing.
ChunkCallback unchanged_chunks();

struct AudioPlayer {
    // Reads the decoder's samples for the stream. First, so that it is joined last: by then the
    // stream and its feed are gone, the decoder with them (its pipe ends, the sends fail).
    std::jthread reader;
    std::unique_ptr<OutputStream> stream;
    // Written by the output thread, read by the UI thread.
    std::shared_ptr<std::atomic<std::uint64_t>> played_frames;
    std::shared_ptr<std::atomic<bool>> finished;
    double start = 0.0;      // file time the playback started from
    std::uint32_t rate = 0;  // the device's frames per second

    // start + played frames / rate.
    double position() const;
    bool has_finished() const;
};

// Plays the file from `from` seconds: to its end, or with `stop_at_end` for (to - from) seconds
// (at least 0), on the device. None when anything fails (no device, a sample format other
// than 32-bit float or 16-bit integer, no FFmpeg, the stream not opening); the failure is not
// reported.
std::optional<AudioPlayer> start_audio_player(SoundDevice* device, const tools::Converters& converters,
                                              const std::filesystem::path& path, bool stop_at_end,
                                              ChunkCallback on_chunk, double from, double to);

// The FFmpeg arguments that decode the file from `from` seconds (three decimals, at least 0) to
// interleaved 32-bit float stereo at `rate` on standard output.
std::vector<std::string> sound_playback_args(const std::filesystem::path& path, double from, std::uint32_t rate);

// Stops the sound at once (and the decoder with it) and empties the slot.
void drop_audio_player(std::optional<AudioPlayer>& player);

}  // namespace quintavel::editors
