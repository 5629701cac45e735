// FFmpeg's piped output as values: BMP frames one after another, and raw 32-bit float samples.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "quintavel/codec/codec.hpp"
#include "quintavel/tools/media.hpp"

namespace quintavel::tools {

namespace {

constexpr std::size_t FRAME_READ_BUFFER = 8192;
// The two signature letters plus the four-byte size after them: the least that must be read to
// learn how long a frame is.
constexpr std::size_t BMP_HEAD = 6;

// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more never lands in a
// sign bit. The bytes 36 10 00 00 (hex) give 0x1036, that is 4150.
std::uint32_t u32_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A pipe read through a buffer of its own.
class BufferedPipe {
public:
    explicit BufferedPipe(int fd) : fd_(fd), buffer_(FRAME_READ_BUFFER) {}

    // Fills `out` completely; false at the end of the pipe or on a read error.
    bool read_exact(std::uint8_t* out, std::size_t count) {
        // A count of zero succeeds without touching the pipe. On failure `out` may be partly
        // written, and those bytes are gone from the pipe.
        while (count > 0) {
            if (start_ == end_ && !refill()) return false;
            std::size_t n = std::min(count, end_ - start_);
            std::memcpy(out, buffer_.data() + start_, n);
            start_ += n;
            out += n;
            count -= n;
        }
        return true;
    }

private:
    // Must run only once start_ has caught up with end_, because the new bytes overwrite the
    // buffer from its beginning. A pipe may deliver less than asked for, so end_ records how much
    // is valid.
    bool refill() {
        for (;;) {
            ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

platform::CoreResult<codec::RgbaPicture> decode_bmp_frame(std::span<const std::uint8_t> bytes) {
    // The format is BMP by contract; anything else is refused rather than guessed.
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::unexpected(platform::CoreError::tool_failed("FFmpeg", "not a BMP picture"));
    auto decoded = codec::decode_picture_bytes(bytes, "bmp");
    if (!decoded) return std::unexpected(platform::CoreError::tool_failed("FFmpeg", codec::codec_error_text(decoded.error())));
    return codec::to_rgba8(decoded->picture);
}

// Walks frames laid end to end by their own size fields: with 100 bytes left and a size of 60, the
// next call starts on the last 40. A short rest, a wrong signature or an impossible size ends the
// walk without setting error_; a frame that fails to decode sets it and empties rest_, so later
// calls end at once.
std::optional<codec::RgbaPicture> BmpFrameIter::next() {
    if (rest_.size() < BMP_HEAD) return std::nullopt;
    if (rest_[0] != 'B' || rest_[1] != 'M') return std::nullopt;
    const std::uint32_t size = u32_le(rest_.data() + 2);
    if (size < BMP_HEAD || size > rest_.size()) return std::nullopt;
    auto frame = rest_.first(size);
    rest_ = rest_.subspan(size);
    auto picture = decode_bmp_frame(frame);
    if (!picture) {
        error_ = std::move(picture.error());
        rest_ = {};
        return std::nullopt;
    }
    return std::move(*picture);
}

void stream_bmp_frames(BmpFrameSource source) {
    BufferedPipe pipe(source.pipe.get());
    for (std::uint64_t n = 0;; ++n) {
        std::uint8_t head[BMP_HEAD];
        if (!pipe.read_exact(head, BMP_HEAD)) break;
        const std::uint32_t size = u32_le(head + 2);
        // Checked before the allocation, so a corrupt size field cannot ask for a huge buffer; the
        // lower bound keeps the subtraction below from wrapping.
        if (size < BMP_HEAD || size > BMP_FRAME_LIMIT) break;
        std::vector<std::uint8_t> frame(size);
        std::memcpy(frame.data(), head, BMP_HEAD);
        if (!pipe.read_exact(frame.data() + BMP_HEAD, size - BMP_HEAD)) break;
        auto picture = decode_bmp_frame(frame);
        if (!picture) break;
        // Computed from the frame number instead of summed up, so rounding errors do not build up:
        // start 10, 25 fps and frame 50 give 12.0 seconds.
        const double time = source.start + static_cast<double>(n) / source.fps;
        if (!source.sender.send(TimedFrame{time, std::move(*picture)})) break;
    }
    source.pipe.reset();
    source.sender.close();
}

void stream_f32_samples(SampleSource source) {
    std::vector<std::uint8_t> buffer(source.block_size);
    for (;;) {
        std::size_t filled = 0;
        // A pipe read can return less than a block, so reads repeat until the block is full; a
        // shorter block is sent when the stream ends or fails.
        while (filled < buffer.size()) {
            ssize_t n = ::read(source.pipe.get(), buffer.data() + filled, buffer.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        if (filled == 0) break;
        // Up to three trailing bytes are dropped: 10 bytes give 2 samples. The block size must be
        // a multiple of four, or later blocks would start in the middle of a sample.
        std::vector<float> samples(filled / 4);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::bit_cast<float>(u32_le(buffer.data() + 4 * i));
        if (!source.sender.send(std::move(samples))) break;
    }
    source.pipe.reset();
    source.sender.close();
}

}  // namespace quintavel::tools
