// Pieces shared by the readers and writers of the picture codec.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/codec/decode_budget.hpp"

namespace quintavel::codec::detail {

inline constexpr std::size_t IO_BUFFER = 8192;

// The caller's question whether to stop (`ConvertOptions::stopped`); null asks nothing.
using StopCheck = const std::function<bool()>*;
inline bool stop_requested(StopCheck stop) { return stop != nullptr && *stop && (*stop)(); }
// The error of work stopped on request.
inline CodecError stopped_error() { return CodecError::io(std::make_error_code(std::errc::operation_canceled)); }

// ---------------------------------------------------------------------------------------------
// Reading: a buffered byte source over a file or a memory block. A read error of the file is
// kept (`error()`), so the caller can report it as an I/O error rather than as damaged data.

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to n bytes; fewer at the end of the data or on an error.
    std::size_t read(void* dst, std::size_t n);
    bool read_exact(void* dst, std::size_t n) { return read(dst, n) == n; }
    // One byte, or -1 at the end.
    int get() {
        if (cur_ == end_ && !refill()) return -1;
        return *cur_++;
    }
    bool skip(std::uint64_t n);
    bool seek(std::uint64_t pos);
    std::uint64_t tell() const { return base_ + static_cast<std::uint64_t>(cur_ - begin_); }
    // Total length of the data.
    virtual std::uint64_t size() const = 0;
    const std::error_code& error() const { return error_; }

    // Little- and big-endian helpers; false at the end of the data.
    bool u8(std::uint8_t& v);
    bool le16(std::uint16_t& v);
    bool le32(std::uint32_t& v);
    bool be16(std::uint16_t& v);
    bool be32(std::uint32_t& v);

protected:
    // Loads the buffer so that it holds the bytes from `base_` on; false at the end or on error.
    virtual bool fill(std::uint64_t pos) = 0;
    bool refill() { return fill(tell()); }

    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* cur_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t base_ = 0;  // file position of begin_
    std::error_code error_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes);
    std::uint64_t size() const override { return bytes_.size(); }

protected:
    bool fill(std::uint64_t pos) override;

private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    // Opens the file; on failure `open_error()` is set.
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    const std::error_code& open_error() const { return open_error_; }
    std::uint64_t size() const override { return size_; }
    // From now on each refill first asks `stop`; a stop reads as a read error.
    void stop_when(StopCheck stop) { stop_ = stop; }

protected:
    bool fill(std::uint64_t pos) override;

private:
    StopCheck stop_ = nullptr;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::error_code open_error_;
    std::uint8_t buffer_[IO_BUFFER];
};

// Reads the rest of a source (at most `limit` bytes) into memory; none when it is longer.
std::optional<std::vector<std::uint8_t>> read_all(ByteSource& source, std::uint64_t limit);

// ---------------------------------------------------------------------------------------------
// Writing: a file created or truncated (mode 0666 before the umask), written through an 8 KiB
// buffer. The first error is kept and later writes do nothing.

class FileSink {
public:
    // Each time the buffer goes out, `stop` (when given) is asked first; a stop is a write error.
    explicit FileSink(const std::filesystem::path& path, StopCheck stop = nullptr);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool ok() const { return !error_; }
    const std::error_code& error() const { return error_; }
    void write(const void* data, std::size_t n);
    void put(std::uint8_t b) {
        if (used_ == IO_BUFFER) flush_buffer();
        buffer_[used_++] = b;
    }
    void le16(std::uint16_t v);
    void le32(std::uint32_t v);
    // Position of the next byte written.
    std::uint64_t tell() const { return written_ + used_; }
    // Moves the write position (flushes first).
    bool seek(std::uint64_t pos);
    // Current length of the file.
    std::uint64_t size();
    // Writes out the buffer and closes; the error, if any, stays readable.
    CodecResult<void> finish();
    int fd() const { return fd_; }

private:
    void flush_buffer();
    bool stop_asked();

    StopCheck stop_ = nullptr;
    int fd_ = -1;
    std::error_code error_;
    std::uint64_t written_ = 0;  // file position of buffer_[0]
    std::size_t used_ = 0;
    std::uint8_t buffer_[IO_BUFFER];
};

// ---------------------------------------------------------------------------------------------
// Formats the readers know. The seven common ones first.

enum class SourceKind : std::uint8_t {
    Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico,
    OpenExr, Hdr, Pnm, Tga, Dds, Farbfeld, Qoi,
    Avif,
};
const char* source_kind_name(SourceKind kind);
PictureFormat source_output_format(SourceKind kind);

// The format by the file's first bytes (up to 16); none when no signature fits.
std::optional<SourceKind> sniff_signature(std::span<const std::uint8_t> head);
// The format by a file extension (no dot, any case); none when the extension is unknown.
std::optional<SourceKind> kind_from_extension(std::string_view extension);

// ---------------------------------------------------------------------------------------------
// Decoding.

class RowSink;

struct DecodeContext {
    bool header_only = false;           // stop after the header: the picture has no samples
    std::uint64_t budget = DECODE_BUDGET;  // bytes the decoder may still allocate
    // When set, the first picture allocated reserves its bytes from this pool first (waiting for
    // room); the reservation is kept in `hold`.
    DecodeBudget* pool = nullptr;
    DecodeBudget::Reservation hold;
    // When set, a reader that can hand its rows out one by one offers them here once it has read
    // the header (see `RowSink`); when they are taken, the picture it returns has no samples.
    RowSink* rows = nullptr;
    // Asked by the file source between reads.
    StopCheck stop = nullptr;
    // When set, a reader that can decode straight to a smaller size asks this the least size
    // wanted (see `decode_picture`).
    const SizeWanted* wanted = nullptr;
};

// Takes the rows of a picture as a reader decodes them, top to bottom, instead of a whole picture
// in memory.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Called once with what the header says; true when the rows are to come here.
    virtual bool begin(SourceKind kind, PixelLayout layout, std::uint32_t width, std::uint32_t height,
                       std::uint16_t exif_orientation, std::span<const std::uint8_t> icc) = 0;
    // Where row y goes (row_bytes of the layout); every row before it is complete. Null when
    // the taker has stopped: the reader then stops with `rows_refused()`.
    virtual std::uint8_t* row(std::uint32_t y) = 0;
};

// The error of a reader whose rows were refused (the taker's own error is what gets reported).
CodecError rows_refused();

struct RawPicture {
    Picture picture;
    std::uint16_t exif_orientation = 0;  // the file's EXIF Orientation value (1..8), 0 for none
    std::vector<std::uint8_t> icc;       // the embedded colour profile, when not yet applied
};

using Reader = CodecResult<RawPicture> (*)(ByteSource&, DecodeContext&);

// The reader of this build for a format; null when the build cannot read it.
Reader reader_for(SourceKind kind);

// Takes `bytes` from the budget; a picture error when it would go below zero.
CodecResult<void> take_budget(DecodeContext& ctx, std::uint64_t bytes);
// Sizes `samples` to `bytes` zero bytes, with huge pages asked for on large buffers.
void allocate_samples(std::vector<std::uint8_t>& samples, std::size_t bytes);
// Asks for huge pages on the whole 2 MiB pages of a large block not touched yet.
void advise_huge_pages(void* data, std::size_t bytes);
// Checks the size against the budget, then allocates the picture (unless header only).
CodecResult<Picture> new_picture(DecodeContext& ctx, PixelLayout layout, std::uint32_t width,
                                 std::uint32_t height);
// The same for a reader that can hand out its rows: when `ctx.rows` takes them (`streaming` set),
// the picture gets no samples and row y goes to `ctx.rows->row(y)`.
CodecResult<Picture> new_picture_or_rows(DecodeContext& ctx, SourceKind kind, PixelLayout layout,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint16_t exif_orientation, std::span<const std::uint8_t> icc,
                                         bool& streaming);
// The bytes a picture of that size and layout needs, saturating.
std::uint64_t picture_bytes(PixelLayout layout, std::uint64_t width, std::uint64_t height);

// Error texts of the readers and writers.
CodecError decode_error(SourceKind kind, std::string_view detail);  // "format error decoding PNG: ..."
CodecError truncated(SourceKind kind);
CodecError limit_error();
CodecError unsupported_format(SourceKind kind);
CodecError unknown_picture_format();
CodecError encode_error(std::string_view format, std::string_view detail);
// A source read error becomes an I/O error; otherwise `fallback`.
CodecError source_failure(const ByteSource& source, CodecError fallback);

// The common readers.
CodecResult<RawPicture> read_png(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_jpeg(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_gif(ByteSource&, DecodeContext&);
// True for a GIF with a second frame (an animation); false for one frame or a file that does
// not read as GIF.
bool gif_has_frames_after_first(ByteSource&);
CodecResult<RawPicture> read_webp(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_tiff(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_bmp(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_ico(ByteSource&, DecodeContext&);
// A BMP without its 14-byte file header (as inside ICO files); `ico_mask` reads the doubled
// height and the AND mask that follows the colours.
CodecResult<RawPicture> read_dib(ByteSource&, DecodeContext&, bool ico_mask, std::uint64_t pixel_offset);

// The readers of the full build (defined only there).
CodecResult<RawPicture> read_openexr(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_hdr(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_tga(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_pnm(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_dds(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_farbfeld(ByteSource&, DecodeContext&);
CodecResult<RawPicture> read_qoi(ByteSource&, DecodeContext&);

// ---------------------------------------------------------------------------------------------
// Colour profiles (colour.cpp).

// Converts the picture's colours from the profile to sRGB (gray stays gray). False, with the
// picture unchanged, when the profile is sRGB, cannot be read or does not fit the samples.
bool convert_to_srgb(Picture& picture, std::span<const std::uint8_t> icc);
// True for no profile, an sRGB one, or one that cannot be read (and so is not applied).
bool profile_is_srgb(std::span<const std::uint8_t> icc);

// CMYK samples (8 or 16 bits, `extra` further samples per pixel that are skipped; `inverted` for
// Adobe's 0-is-full-ink files) to 8-bit sRGB through a CMYK profile.
class CmykToRgb {
public:
    CmykToRgb(std::span<const std::uint8_t> icc, unsigned bytes, unsigned extra, bool inverted);
    ~CmykToRgb();
    CmykToRgb(const CmykToRgb&) = delete;
    CmykToRgb& operator=(const CmykToRgb&) = delete;
    // False when the profile is not a usable CMYK profile.
    bool usable() const;
    void row(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------
// Decoding a file for a conversion (decode.cpp): the picture with its orientation applied and
// its colours in sRGB, and whether the file's own colours were sRGB already (no profile, or an
// sRGB one), which a JPEG must be to go into a PDF unchanged.
struct DecodedFile {
    DecodedPicture decoded;
    bool srgb_source = true;
};
CodecResult<DecodedFile> decode_file(const std::filesystem::path& path, DecodeContext& ctx);

// A conversion that changes only the format (`format` Png, Jpeg, Tiff, or None for the source's),
// in strips: the rows go from the reader to the writer of `output` as they are decoded. When the
// file's rows cannot go that way (another format, an interlaced PNG, an EXIF turn, colours to
// convert), none is returned and `file` holds the picture decoded whole, with `ctx` its context.
// A failed conversion leaves no output behind.
std::optional<CodecResult<void>> convert_in_strips(const std::filesystem::path& input,
                                                   const std::filesystem::path& output, PictureFormat format,
                                                   std::uint8_t quality, DecodeContext& ctx,
                                                   CodecResult<DecodedFile>& file);
// A quarter turn with nothing else (the same formats): the reader's rows go into one buffer that
// is never zeroed first, and the writer takes turned strips of it. Otherwise as above.
std::optional<CodecResult<void>> convert_turned(const std::filesystem::path& input,
                                                const std::filesystem::path& output, PictureFormat format,
                                                std::uint8_t quality, bool clockwise, DecodeContext& ctx,
                                                CodecResult<DecodedFile>& file);

// ---------------------------------------------------------------------------------------------
// Writers: each writes the whole file into the sink; the picture is in a layout they take.

// The rows a writer takes, one at a time from the top.
class RowFeed {
public:
    RowFeed(PixelLayout layout, std::uint32_t width, std::uint32_t height)
        : layout(layout), width(width), height(height) {}
    virtual ~RowFeed() = default;
    // The next row, valid until the next call; null when the rows stopped coming (the owner of
    // the feed knows why and reports that instead of the writer's error).
    virtual const std::uint8_t* next_row() = 0;
    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(layout); }

    const PixelLayout layout;
    const std::uint32_t width;
    const std::uint32_t height;
};

// The rows of a picture in memory.
class PictureRows final : public RowFeed {
public:
    explicit PictureRows(const Picture& picture)
        : RowFeed(picture.layout, picture.width, picture.height), picture_(picture) {}
    const std::uint8_t* next_row() override { return picture_.row(y_++); }

private:
    const Picture& picture_;
    std::uint32_t y_ = 0;
};

// The rows of another feed in another layout, converted as `convert_layout` does (or put on
// white as `flatten_on_white` does, for RGB8).
class ConvertedRows final : public RowFeed {
public:
    ConvertedRows(RowFeed& inner, PixelLayout layout, bool flatten);
    const std::uint8_t* next_row() override;

private:
    RowFeed& inner_;
    bool flatten_;
    Picture row_;
};

// The writers that take their rows one by one.
CodecResult<void> write_png_rows(RowFeed& rows, FileSink& sink);
// Where a writer puts its bytes.
using PngOut = std::function<void(const void*, std::size_t)>;
// PNG of pictures from this many pixels up is compressed by several threads (`write_png_blocks`).
constexpr std::uint64_t PNG_BLOCKS_FROM_PIXELS = std::uint64_t{1} << 20;
bool png_in_blocks(const RowFeed& rows);
// The PNG of 8 or 16-bit rows, compressed in blocks by several threads; `failed` tells when the
// output has failed, and the writer then stops early (with success: the output's owner reports).
CodecResult<void> write_png_blocks(RowFeed& rows, const PngOut& out, const std::function<bool()>& failed);
CodecResult<void> write_jpeg_rows(RowFeed& rgb8, FileSink& sink, int quality);
CodecResult<void> write_tiff_rows(RowFeed& rows, FileSink& sink);
// Writes the rows of a feed as `save_picture` writes a picture of them (Png, Jpeg or Tiff),
// converting the layout where the format needs it.
CodecResult<void> write_rows_as(RowFeed& rows, FileSink& sink, PictureFormat format, std::uint8_t quality);
// Samples of a picture held elsewhere, rows packed from the top.
struct PictureView {
    PixelLayout layout = PixelLayout::Rgb8;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* samples = nullptr;
    const std::uint8_t* row(std::uint32_t y) const {
        return samples + std::size_t{y} * width * bytes_per_pixel(layout);
    }
};

// The rows of a picture turned a quarter (the result of turn_clockwise / turn_counter_clockwise),
// made a strip at a time from the picture, which must outlive the feed.
std::unique_ptr<RowFeed> turned_rows(PictureView picture, bool clockwise);

CodecResult<void> write_png(const Picture& picture, FileSink& sink);
CodecResult<void> write_jpeg(const Picture& rgb8, FileSink& sink, int quality);
// `lossy_quality` 0 writes lossless WebP; 1 to 100 lossy at that quality.
CodecResult<void> write_webp(const Picture& picture, FileSink& sink, int lossy_quality = 0);
CodecResult<void> write_bmp(const Picture& rgb8, FileSink& sink);
CodecResult<void> write_tiff(const Picture& picture, FileSink& sink);
CodecResult<void> write_gif(const Picture& picture, FileSink& sink);
CodecResult<void> write_ico(const Picture& picture, FileSink& sink);

// PNG bytes in memory (for ICO files).
CodecResult<std::vector<std::uint8_t>> png_bytes(const Picture& picture);

// errno as an error_code.
inline std::error_code last_errno() { return {errno, std::system_category()}; }

// Calls `body.template operator()<N>()` with N, the bytes of one pixel of LAYOUT, as a
// compile-time constant, so per-pixel loops can copy fixed-size pixels.
template <class Body>
void with_pixel_bytes(PixelLayout layout, Body&& body) {
    switch (bytes_per_pixel(layout)) {
    case 1: body.template operator()<1>(); break;
    case 2: body.template operator()<2>(); break;
    case 3: body.template operator()<3>(); break;
    case 4: body.template operator()<4>(); break;
    case 6: body.template operator()<6>(); break;
    case 8: body.template operator()<8>(); break;
    case 12: body.template operator()<12>(); break;
    default: body.template operator()<16>(); break;
    }
}

}  // namespace quintavel::codec::detail
