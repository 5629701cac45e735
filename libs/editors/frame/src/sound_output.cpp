// The sound output: the data callbacks over a playback feed, and the system's default output
// device through SDL's audio subsystem (only that subsystem: the windows stay on GLFW).
#include "quintavel/editors/sound_output.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace quintavel::editors {

namespace {

// Takes the chunks a buffer of `samples` device samples needs, without waiting.
void take_chunks(PlaybackFeed& feed, std::size_t needed) {
    while (feed.buffer.size() < needed && !feed.source_ended) {
        std::optional<std::vector<float>> chunk = feed.chunks.try_receive();
        if (!chunk) {
            if (feed.chunks.drained()) feed.source_ended = true;
            return;
        }
        if (feed.on_chunk) feed.on_chunk(std::span<float>(*chunk), feed.rate, feed.chunk_time);
        if (feed.rate > 0) feed.chunk_time += static_cast<double>(chunk->size()) * 0.5 / feed.rate;
        feed.buffer.insert(feed.buffer.end(), chunk->begin(), chunk->end());
    }
}

// One device buffer, written through `put(slot, value)`.
template <class Put>
void fill_output(PlaybackFeed& feed, std::size_t n, Put put) {
    const std::size_t ch = std::max<std::size_t>(feed.channels, 1);
    take_chunks(feed, n / ch * 2);
    std::uint64_t played = feed.played_frames ? feed.played_frames->load() : 0;
    for (std::size_t first = 0; first < n; first += ch) {
        const std::size_t slots = std::min(ch, n - first);
        float left = 0.0F;
        float right = 0.0F;
        if ((!feed.limit || played < *feed.limit) && feed.buffer.size() >= 2) {
            left = feed.buffer.front();
            feed.buffer.pop_front();
            right = feed.buffer.front();
            feed.buffer.pop_front();
            ++played;
        }
        if (slots == 1) {
            put(first, (left + right) * 0.5F);
        } else {
            put(first, left);
            put(first + 1, right);
            for (std::size_t slot = 2; slot < slots; ++slot) put(first + slot, 0.0F);
        }
    }
    if (feed.played_frames) feed.played_frames->store(played);
    if ((feed.limit && played >= *feed.limit) || (feed.source_ended && feed.buffer.size() < 2)) {
        if (feed.finished) feed.finished->store(true);
    }
}

std::int16_t to_i16(float value) {
    if (std::isnan(value)) return 0;
    const float scaled = std::clamp(value * 32768.0F, -32768.0F, 32767.0F);
    return static_cast<std::int16_t>(scaled);  // toward zero
}

// --- SDL ---------------------------------------------------------------------------------------

std::optional<OutputFormat> format_of(const SDL_AudioSpec& spec) {
    if (spec.freq <= 0) return std::nullopt;
    OutputFormat format;
    format.rate = static_cast<std::uint32_t>(spec.freq);
    format.channels = spec.channels;
    format.kind = sample_kind_of_sdl_format(spec.format);
    return format;
}

class SdlStream final : public OutputStream {
public:
    explicit SdlStream(OutputCallback callback) : callback_(std::move(callback)) {}
    ~SdlStream() override {
        // Closing waits for a running callback and stops further ones; only then is the callback
        // (and what it owns) dropped.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    bool open(const OutputFormat& format) {
        SDL_AudioSpec desired{};
        desired.freq = static_cast<int>(std::min<std::uint32_t>(format.rate, std::numeric_limits<int>::max()));
        desired.format = format.kind == SampleKind::F32 ? AUDIO_F32SYS : AUDIO_S16SYS;
        desired.channels = static_cast<Uint8>(std::min<std::uint16_t>(format.channels, 255));
        desired.samples = 0;  // the library's default buffer
        desired.callback = &SdlStream::fill;
        desired.userdata = this;
        SDL_AudioSpec obtained{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void fill(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(userdata);
        const std::span<std::byte> buffer(reinterpret_cast<std::byte*>(stream),
                                          static_cast<std::size_t>(std::max(len, 0)));
        try {
            self->callback_(buffer);
        } catch (...) {
            std::memset(stream, 0, buffer.size());
        }
    }

    OutputCallback callback_;
    SDL_AudioDeviceID device_ = 0;
};

// The audio subsystem is started on first use and stopped with the device (the library counts
// its users, so devices may overlap). SDL would otherwise catch SIGINT and SIGTERM (the audio
// subsystem brings its event queue along) and turn them into a quit event nobody reads, so that
// the editor no longer ends when it is told to.
class SdlDevice final : public SoundDevice {
public:
    SdlDevice() = default;
    ~SdlDevice() override {
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::optional<OutputFormat> default_format() override {
        if (!ready()) return std::nullopt;
#if SDL_VERSION_ATLEAST(2, 24, 0)
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            SDL_free(name);
            return format_of(spec);
        }
#endif
        // Drivers that cannot name their default: open it allowing any format and keep what it
        // gives.
        SDL_AudioSpec desired{};
        desired.freq = 48000;
        desired.format = AUDIO_F32SYS;
        desired.channels = 2;
        desired.samples = 0;
        desired.callback = &silence;
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID probe =
            SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (probe == 0) return std::nullopt;
        SDL_CloseAudioDevice(probe);
        return format_of(obtained);
    }

    std::unique_ptr<OutputStream> open(const OutputFormat& format, OutputCallback callback) override {
        if (!ready() || format.kind == SampleKind::Other || format.rate == 0) return nullptr;
        auto stream = std::make_unique<SdlStream>(std::move(callback));
        if (!stream->open(format)) return nullptr;
        return stream;
    }

private:
    // False when the subsystem cannot start (no driver); tried once.
    bool ready() {
        if (!tried_) {
            tried_ = true;
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        return started_;
    }

    static void silence(void*, Uint8* stream, int len) {
        if (len > 0) std::memset(stream, 0, static_cast<std::size_t>(len));
    }

    bool tried_ = false;
    bool started_ = false;
};

}  // namespace

PlaybackFeed::~PlaybackFeed() {
    if (decoder) {
        (void)decoder->kill();
        (void)decoder->wait();
    }
    chunks.close();
}

void fill_output_f32(PlaybackFeed& feed, std::span<float> out) {
    fill_output(feed, out.size(), [&](std::size_t slot, float value) { out[slot] = value; });
}

void fill_output_i16(PlaybackFeed& feed, std::span<std::int16_t> out) {
    fill_output(feed, out.size(), [&](std::size_t slot, float value) { out[slot] = to_i16(value); });
}

SampleKind sample_kind_of_sdl_format(std::uint16_t format) {
    if (format == AUDIO_F32SYS) return SampleKind::F32;
    if (format == AUDIO_S16SYS) return SampleKind::I16;
    return SampleKind::Other;
}

std::unique_ptr<SoundDevice> make_system_sound_device() { return std::make_unique<SdlDevice>(); }

std::unique_ptr<OutputStream> open_output_stream(SoundDevice& device, const OutputFormat& format,
                                                 std::unique_ptr<PlaybackFeed> feed) {
    if (!feed) return nullptr;
    std::shared_ptr<PlaybackFeed> owned(std::move(feed));
    OutputCallback callback;
    switch (format.kind) {
    case SampleKind::F32:
        callback = [owned](std::span<std::byte> buffer) {
            fill_output_f32(*owned,
                            std::span<float>(reinterpret_cast<float*>(buffer.data()), buffer.size() / sizeof(float)));
        };
        break;
    case SampleKind::I16:
        callback = [owned](std::span<std::byte> buffer) {
            fill_output_i16(*owned, std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(buffer.data()),
                                                            buffer.size() / sizeof(std::int16_t)));
        };
        break;
    case SampleKind::Other:
        return nullptr;
    }
    owned.reset();  // the callback is the only owner now
    return device.open(format, std::move(callback));
}

}  // namespace quintavel::editors
