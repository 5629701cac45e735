// An output device for tests: a chosen default format (or none), streams that play only when the
// test pulls a buffer through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quintavel/editors/sound_output.hpp"

namespace quintavel::editors::testing {

class FakeSoundDevice final : public SoundDevice {
public:
    explicit FakeSoundDevice(std::optional<OutputFormat> format) : format_(format) {}

    std::optional<OutputFormat> default_format() override { return format_; }

    std::unique_ptr<OutputStream> open(const OutputFormat& format, OutputCallback callback) override {
        if (refuse_open) return nullptr;
        ++opened;
        opened_format = format;
        auto stream = std::make_unique<Stream>(*this, std::move(callback));
        live_ = stream.get();
        return stream;
    }

    // Whether a stream of this device is open.
    bool playing() const { return live_ != nullptr; }

    // One device buffer of `frames` frames from the open stream, as the device's callback
    // would fill it.
    std::vector<float> pull_f32(std::size_t frames) {
        std::vector<float> out(frames * opened_format.channels, -9.0F);
        if (live_ != nullptr) live_->callback(std::as_writable_bytes(std::span<float>(out)));
        return out;
    }
    std::vector<std::int16_t> pull_i16(std::size_t frames) {
        std::vector<std::int16_t> out(frames * opened_format.channels, 99);
        if (live_ != nullptr) live_->callback(std::as_writable_bytes(std::span<std::int16_t>(out)));
        return out;
    }

    bool refuse_open = false;
    int opened = 0;
    OutputFormat opened_format;

private:
    struct Stream final : OutputStream {
        Stream(FakeSoundDevice& device, OutputCallback callback) : device(device), callback(std::move(callback)) {}
        ~Stream() override {
            if (device.live_ == this) device.live_ = nullptr;
        }
        FakeSoundDevice& device;
        OutputCallback callback;
    };

    std::optional<OutputFormat> format_;
    Stream* live_ = nullptr;
};

}  // namespace quintavel::editors::testing
