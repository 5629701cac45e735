// Conversions that change only the format, in strips: the reader decodes a few rows at a time into
// a small ring of strips and the writer, on a second thread, encodes them as they come. The time
// is about that of the slower of the two codecs, and the memory grows with the width of the
// picture, not its size.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

namespace fs = std::filesystem;

// Strips in the ring: the reader fills one while the writer encodes another.
constexpr std::uint32_t SLOTS = 4;
// About this many bytes a strip.
constexpr std::size_t STRIP_BYTES = std::size_t{512} << 10;

class StripPipe final : public RowSink {
public:
    StripPipe(const fs::path& output, PictureFormat format, std::uint8_t quality, StopCheck stop)
        : output_(output), format_(format), quality_(quality), stop_(stop) {}

    ~StripPipe() override { stop(); }
    StripPipe(const StripPipe&) = delete;
    StripPipe& operator=(const StripPipe&) = delete;

    bool begin(SourceKind kind, PixelLayout layout, std::uint32_t width, std::uint32_t height,
               std::uint16_t exif_orientation, std::span<const std::uint8_t> icc) override {
        // A turn from EXIF, or colours to convert, needs the whole picture.
        if (orientation_from_exif(exif_orientation) != 0 || !profile_is_srgb(icc)) return false;
        const PictureFormat format = format_ == PictureFormat::None ? source_output_format(kind) : format_;
        if (format != PictureFormat::Png && format != PictureFormat::Jpeg && format != PictureFormat::Tiff) {
            return false;
        }
        layout_ = layout;
        width_ = width;
        height_ = height;
        row_bytes_ = std::size_t{width} * bytes_per_pixel(layout);
        // Small pictures still go through at least SLOTS strips, so the ring is never much larger
        // than the picture.
        strip_rows_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(STRIP_BYTES / row_bytes_, 1, 64));
        strip_rows_ = std::min(strip_rows_, std::max<std::uint32_t>((height + SLOTS - 1) / SLOTS, 1));
        try {
            ring_.resize(std::size_t{SLOTS} * strip_rows_ * row_bytes_);
            encoder_ = std::thread([this, format] { encode(format); });
        } catch (const std::exception&) {
            // No second thread (or no room for the ring): the picture is decoded whole instead.
            std::vector<std::uint8_t>().swap(ring_);
            return false;
        }
        return true;
    }

    std::uint8_t* row(std::uint32_t y) override {
        const std::uint32_t strip = y / strip_rows_;
        if (y % strip_rows_ == 0) {
            std::unique_lock lock(mutex_);
            ready_ = y;  // every row before this one is complete
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopped_ || strip < taken_ + SLOTS; });
            if (stopped_) {
                refused_ = true;
                return nullptr;
            }
        }
        return slot_row(y);
    }

    bool started() const { return encoder_.joinable(); }

    // After the reader: `decoded` when it read every row. Waits for the writer and gives its
    // result; an exception of the writer comes out here.
    CodecResult<void> finish(bool decoded) {
        {
            std::lock_guard lock(mutex_);
            if (decoded) ready_ = height_;
            reader_done_ = true;
        }
        changed_.notify_all();
        encoder_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return result_;
    }

    // Lets the writer run out of rows and waits for it (for a reader that left by an exception).
    void stop() {
        if (!encoder_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            reader_done_ = true;
        }
        changed_.notify_all();
        encoder_.join();
    }

    // True when the reader stopped because the writer had stopped first.
    bool refused() const { return refused_; }

private:
    class Feed final : public RowFeed {
    public:
        explicit Feed(StripPipe& pipe) : RowFeed(pipe.layout_, pipe.width_, pipe.height_), pipe_(pipe) {}
        const std::uint8_t* next_row() override { return pipe_.take_row(next_++); }

    private:
        StripPipe& pipe_;
        std::uint32_t next_ = 0;
    };

    std::uint8_t* slot_row(std::uint32_t y) {
        const std::uint32_t slot = (y / strip_rows_) % SLOTS;
        return ring_.data() + (std::size_t{slot} * strip_rows_ + y % strip_rows_) * row_bytes_;
    }

    const std::uint8_t* take_row(std::uint32_t y) {
        if (y >= height_) return nullptr;
        if (y % strip_rows_ == 0) {
            const std::uint32_t need = std::min(height_ - y, strip_rows_) + y;
            std::unique_lock lock(mutex_);
            taken_ = y / strip_rows_;  // the strips before this one are free again
            changed_.notify_all();
            changed_.wait(lock, [&] { return ready_ >= need || reader_done_; });
            if (ready_ < need) return nullptr;  // the reader failed
        }
        return slot_row(y);
    }

    void encode(PictureFormat format) {
        CodecResult<void> result;
        std::exception_ptr failure;
        try {
            FileSink sink(output_, stop_);
            if (!sink.ok()) {
                result = std::unexpected(CodecError::io(sink.error()));
            } else {
                Feed feed(*this);
                auto encoded = write_rows_as(feed, sink, format, quality_);
                auto closed = sink.finish();
                // A write error explains an encoder's failure better than the encoder does.
                result = !closed ? closed : encoded;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            failure_ = failure;
            stopped_ = true;
        }
        changed_.notify_all();
    }

    const fs::path& output_;
    const PictureFormat format_;
    const std::uint8_t quality_;
    const StopCheck stop_;

    PixelLayout layout_ = PixelLayout::Rgb8;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t row_bytes_ = 0;
    std::uint32_t strip_rows_ = 1;
    std::vector<std::uint8_t> ring_;
    std::thread encoder_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t ready_ = 0;   // rows the reader has completed
    std::uint32_t taken_ = 0;   // strips the writer is done with
    bool reader_done_ = false;
    bool stopped_ = false;      // the writer has returned
    bool refused_ = false;
    CodecResult<void> result_;
    std::exception_ptr failure_;
};

// The unfinished output goes; a device or pipe named as the output is left alone.
// The rows of a picture that must be whole before it is written (a quarter turn) in one buffer
// that is never zeroed first: the reader writes every byte of it.
class WholeRows final : public RowSink {
public:
    WholeRows(PictureFormat format, DecodeBudget* pool) : format_(format), pool_(pool) {}

    bool begin(SourceKind kind, PixelLayout layout, std::uint32_t width, std::uint32_t height,
               std::uint16_t exif_orientation, std::span<const std::uint8_t> icc) override {
        if (orientation_from_exif(exif_orientation) != 0 || !profile_is_srgb(icc)) return false;
        format_ = format_ == PictureFormat::None ? source_output_format(kind) : format_;
        if (format_ != PictureFormat::Png && format_ != PictureFormat::Jpeg && format_ != PictureFormat::Tiff) {
            return false;
        }
        // The reader has checked the size against the budget.
        const std::size_t bytes = static_cast<std::size_t>(picture_bytes(layout, width, height));
        if (pool_ != nullptr) hold_ = pool_->acquire(bytes);
        samples_.reset(new std::uint8_t[bytes]);  // left uninitialised on purpose
        advise_huge_pages(samples_.get(), bytes);
        view_ = PictureView{layout, width, height, samples_.get()};
        return true;
    }

    std::uint8_t* row(std::uint32_t y) override { return const_cast<std::uint8_t*>(view_.row(y)); }

    bool taken() const { return samples_ != nullptr; }
    void release() {
        samples_.reset();
        hold_.release();
    }
    PictureFormat format() const { return format_; }
    const PictureView& view() const { return view_; }

private:
    PictureFormat format_;
    DecodeBudget* pool_;
    DecodeBudget::Reservation hold_;
    std::unique_ptr<std::uint8_t[]> samples_;
    PictureView view_;
};

void remove_output(const fs::path& output) {
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(output, ignored))) fs::remove(output, ignored);
}

}  // namespace

std::optional<CodecResult<void>> convert_in_strips(const fs::path& input, const fs::path& output,
                                                   PictureFormat format, std::uint8_t quality, DecodeContext& ctx,
                                                   CodecResult<DecodedFile>& file) {
    // Writing the file being read would destroy it.
    std::error_code ec;
    if (fs::equivalent(input, output, ec)) {
        file = decode_file(input, ctx);
        return std::nullopt;
    }
    StripPipe pipe(output, format, quality, ctx.stop);
    ctx.rows = &pipe;
    try {
        file = decode_file(input, ctx);
    } catch (...) {
        ctx.rows = nullptr;
        if (pipe.started()) {
            pipe.stop();
            remove_output(output);
        }
        throw;
    }
    ctx.rows = nullptr;
    if (!pipe.started()) return std::nullopt;
    CodecResult<void> written;
    try {
        written = pipe.finish(file.has_value());
    } catch (...) {
        remove_output(output);
        throw;
    }
    if (file && file->decoded.orientation == 0 && written) return written;
    remove_output(output);
    if (!file && !pipe.refused()) return std::unexpected(file.error());
    if (!written) return written;
    // An EXIF turn found after the rows (PNG allows it at the end): decoded again, whole.
    const StopCheck stop = ctx.stop;
    ctx = DecodeContext{};
    ctx.pool = &DecodeBudget::shared();
    ctx.stop = stop;
    file = decode_file(input, ctx);
    return std::nullopt;
}

std::optional<CodecResult<void>> convert_turned(const fs::path& input, const fs::path& output,
                                                PictureFormat format, std::uint8_t quality, bool clockwise,
                                                DecodeContext& ctx, CodecResult<DecodedFile>& file) {
    WholeRows whole(format, ctx.pool);
    ctx.rows = &whole;
    file = decode_file(input, ctx);
    ctx.rows = nullptr;
    if (!whole.taken()) return std::nullopt;
    if (!file) return std::unexpected(file.error());
    if (file->decoded.orientation != 0) {
        // An EXIF turn found after the rows (PNG allows it at the end): decoded again, whole.
        whole.release();
        const StopCheck stop = ctx.stop;
        ctx = DecodeContext{};
        ctx.pool = &DecodeBudget::shared();
        ctx.stop = stop;
        file = decode_file(input, ctx);
        return std::nullopt;
    }
    auto rows = turned_rows(whole.view(), clockwise);
    FileSink sink(output, ctx.stop);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    auto encoded = write_rows_as(*rows, sink, whole.format(), quality);
    auto closed = sink.finish();
    if (!closed) return closed;
    return encoded;
}

}  // namespace quintavel::codec::detail
