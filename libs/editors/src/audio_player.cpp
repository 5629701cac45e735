// Sound playback of the editors.
#include "quintavel/editors/audio_player.hpp"

namespace quintavel::editors {

ChunkCallback unchanged_chunks() {
    // Leaves the samples as they are.
    return [](std::span<float>, std::uint32_t, double) {};
}

double AudioPlayer::position() const {
    const std::uint64_t frames = played_frames ? played_frames->load() : 0;
    // A rate of 0 would divide by zero, so the start is returned. From 1.5 s, 24000 frames at
    // 48000 a second give 2.0.
    return rate == 0 ? start : start + static_cast<double>(frames) / static_cast<double>(rate);
}

bool AudioPlayer::has_finished() const { return finished && finished->load(); }

std::optional<AudioPlayer> start_audio_player(const core::Converters&, const std::filesystem::path&, bool,
                                              ChunkCallback, double, double) {
    // No output device yet.
    return std::nullopt;
}

void drop_audio_player(std::optional<AudioPlayer>& player) {
    if (!player) return;
    // The stream goes first, while the player's other members still exist.
    player->stream.reset();
    player.reset();
}

}  // namespace quintavel::editors
