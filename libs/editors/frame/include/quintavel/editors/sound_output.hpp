// The sound output of the editors: one stream on the default output device, fed from a decoder's
// chunks by the device's data callback, which converts, mixes and paces the samples and counts
// what it played.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::editors {

// Called on the output thread for every chunk of decoded sound before it plays: the chunk's
// samples (interleaved stereo, changeable in place), the device's rate and the file time of the
// chunk's first frame.
using ChunkCallback = std::function<void(std::span<float> samples, std::uint32_t rate, double time)>;

// An open, started output stream; dropping it stops the sound and releases what feeds it.
class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    virtual ~OutputStream() = default;
};

// The sample kinds a stream can be played in; anything else is `Other` and is not played.
enum class SampleKind : std::uint8_t { F32, I16, Other };

// A device's output format.
struct OutputFormat {
    std::uint32_t rate = 0;      // frames per second
    std::uint16_t channels = 0;  // samples per frame
    SampleKind kind = SampleKind::Other;

    bool operator==(const OutputFormat&) const = default;
};

// Fills one device buffer (raw bytes holding samples of the stream's kind, interleaved by its
// channel count). Runs on the device's thread.
using OutputCallback = std::function<void(std::span<std::byte> buffer)>;

// An output device: its default format, and streams opened on it.
class SoundDevice {
public:
    SoundDevice() = default;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    virtual ~SoundDevice() = default;

    // The default output device's format; none when there is no device.
    virtual std::optional<OutputFormat> default_format() = 0;
    // A started stream in the format whose buffers the callback fills; null when it cannot be
    // opened or started. Dropping the stream stops the callbacks before the callback is dropped.
    virtual std::unique_ptr<OutputStream> open(const OutputFormat& format, OutputCallback callback) = 0;
};

// The system's default output device through the sound library, which is set up on first use
// and shut down with the last such device. Without a device or a working sound system it has no
// format. Streams it opened go before it does.
std::unique_ptr<SoundDevice> make_system_sound_device();

// The kind of a sound library sample format (SDL's AUDIO_* values): its native-order 32-bit
// float and 16-bit signed integer formats are played, nothing else.
SampleKind sample_kind_of_sdl_format(std::uint16_t format);

// What the data callback owns: the decoder's chunks, the samples not yet played, and the shared
// counter and flag of the playback. Dropping it kills the decoder and waits for it, then drops
// the receiving end so that the reader thread ends.
struct PlaybackFeed {
    std::optional<std::uint64_t> limit;  // frames of the file to play; none: to the end
    platform::Receiver<std::vector<float>> chunks;
    std::optional<platform::Child> decoder;
    std::deque<float> buffer;  // received, not yet played
    ChunkCallback on_chunk;
    std::shared_ptr<std::atomic<std::uint64_t>> played_frames;
    std::shared_ptr<std::atomic<bool>> finished;
    double chunk_time = 0.0;  // file time of the next chunk's first frame
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    bool source_ended = false;

    PlaybackFeed() = default;
    PlaybackFeed(const PlaybackFeed&) = delete;
    PlaybackFeed& operator=(const PlaybackFeed&) = delete;
    ~PlaybackFeed();
};

// The data callbacks: take the chunks this buffer needs, then write every sample of it, frame
// by frame (a mono device gets the mean of left and right, channels past the second silence),
// counting the frames played and setting `finished` at the limit or when the decoded sound has
// run out. Never wait and never throw.
void fill_output_f32(PlaybackFeed& feed, std::span<float> out);
void fill_output_i16(PlaybackFeed& feed, std::span<std::int16_t> out);

// Opens and starts a stream on the device in the format, its data callback (by the sample kind)
// owning the feed. Null when the kind is not played or the stream does not open or start (the
// feed is then dropped).
std::unique_ptr<OutputStream> open_output_stream(SoundDevice& device, const OutputFormat& format,
                                                 std::unique_ptr<PlaybackFeed> feed);

}  // namespace quintavel::editors
