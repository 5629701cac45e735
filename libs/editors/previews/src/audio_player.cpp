// Sound playback of the editors: FFmpeg decodes the stretch to float stereo at the device's rate,
// a reader thread hands its output over in 50 ms chunks, and the device's data callback plays
// them.
#include "quintavel/editors/audio_player.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/media.hpp"

namespace quintavel::editors {

namespace {

// Chunks the reader thread may be ahead of the sound.
constexpr std::size_t CHUNK_QUEUE = 8;

// rate x seconds frames, saturating; an undefined value gives 0.
std::uint64_t frame_limit(std::uint32_t rate, double seconds) {
    const double frames = static_cast<double>(rate) * std::max(seconds, 0.0);
    if (std::isnan(frames)) return 0;
    if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

}  // namespace

ChunkCallback unchanged_chunks() {
    return [](std::span<float>, std::uint32_t, double) {};
}

double AudioPlayer::position() const {
    const std::uint64_t frames = played_frames ? played_frames->load() : 0;
    return rate == 0 ? start : start + static_cast<double>(frames) / static_cast<double>(rate);
}

bool AudioPlayer::has_finished() const { return finished && finished->load(); }

std::vector<std::string> sound_playback_args(const std::filesystem::path& path, double from, std::uint32_t rate) {
    char seek[64];
    std::snprintf(seek, sizeof seek, "%.3f", std::isnan(from) ? 0.0 : std::max(from, 0.0));
    return {"-v", "error", "-ss", seek, "-i", path.native(), "-vn", "-ac", "2", "-ar", std::to_string(rate),
            "-f", "f32le", "-"};
}

std::optional<AudioPlayer> start_audio_player(SoundDevice* device, const tools::Converters& converters,
                                              const std::filesystem::path& path, bool stop_at_end,
                                              ChunkCallback on_chunk, double from, double to) {
    if (device == nullptr) return std::nullopt;
    try {
        const std::optional<OutputFormat> format = device->default_format();
        if (!format || format->kind == SampleKind::Other || format->rate == 0) return std::nullopt;
        const std::uint32_t rate = format->rate;

        if (!converters.ffmpeg) return std::nullopt;
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (error) return std::nullopt;
        platform::Command command = platform::tool_command(*converters.ffmpeg, sound_playback_args(absolute, from, rate));
        // Nobody reads what FFmpeg reports while it decodes for playback; a pipe left unread
        // could stall it.
        command.stderr_mode = platform::Stdio::Null;
        auto child = platform::spawn(command);
        if (!child) return std::nullopt;
        platform::UniqueFd pipe = child->take_stdout();
        if (!pipe) return std::nullopt;

        auto [sender, receiver] = platform::make_channel<std::vector<float>>(CHUNK_QUEUE);
        tools::SampleSource source{std::move(pipe), static_cast<std::size_t>(rate / 10) * 4, std::move(sender)};

        auto played = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto feed = std::make_unique<PlaybackFeed>();
        if (stop_at_end) feed->limit = frame_limit(rate, to - from);
        feed->chunks = std::move(receiver);
        feed->decoder.emplace(std::move(*child));
        feed->on_chunk = std::move(on_chunk);
        feed->played_frames = played;
        feed->finished = finished;
        feed->chunk_time = from;
        feed->rate = rate;
        feed->channels = format->channels;

        // Started once the feed holds the decoder and the receiving end: whatever fails from here
        // on drops them first, so the reader sees its pipe end and is joined on the way out.
        std::jthread reader(tools::stream_f32_samples, std::move(source));
        std::unique_ptr<OutputStream> stream = open_output_stream(*device, *format, std::move(feed));
        if (!stream) return std::nullopt;
        return AudioPlayer{std::move(reader), std::move(stream), std::move(played), std::move(finished), from, rate};
    } catch (...) {
        // A thread or an allocation that failed: no playback, like every other failure.
        return std::nullopt;
    }
}

void drop_audio_player(std::optional<AudioPlayer>& player) {
    if (!player) return;
    player->stream.reset();
    player.reset();
}

}  // namespace quintavel::editors
