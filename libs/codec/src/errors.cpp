// The codec's error values and their texts.
#include <limits>

#include "internal.hpp"

namespace quintavel::codec {

CodecError CodecError::picture(std::string description) {
    return CodecError{Kind::Picture, std::move(description), {}};
}

// Keeps the code beside its message; the other factories leave it empty, so tell I/O errors by
// their kind, not by the code.
CodecError CodecError::io(std::error_code code) { return CodecError{Kind::Io, code.message(), code}; }

CodecError CodecError::io_text(std::string text) { return CodecError{Kind::Io, std::move(text), {}}; }

CodecError CodecError::unknown_format() { return CodecError{Kind::UnknownFormat, {}, {}}; }

// The text shown to users. Picture errors get a common frame, so their descriptions should read
// well inside brackets, as in "not an image this build can read (the rows were not taken)". I/O
// texts are passed on unchanged.
std::string codec_error_text(const CodecError& error) {
    switch (error.kind) {
    case CodecError::Kind::Picture:
        return "not an image this build can read (" + error.text + ")";
    case CodecError::Kind::Io:
        return error.text;
    case CodecError::Kind::UnknownFormat:
        return "cannot tell the output format";
    }
    return error.text;
}

namespace detail {

CodecError decode_error(SourceKind kind, std::string_view detail) {
    return CodecError::picture("format error decoding " + std::string(source_kind_name(kind)) + ": " +
                               std::string(detail));
}

CodecError truncated(SourceKind kind) { return decode_error(kind, "unexpected end of file"); }

// The figure is fixed text and is not read from ctx.budget, so a change of the budget has to be
// made here too.
CodecError limit_error() {
    return CodecError::picture("memory limit exceeded: the picture needs more than 512 MiB");
}

CodecError rows_refused() { return CodecError::picture("the rows were not taken"); }

CodecError unsupported_format(SourceKind kind) {
    return CodecError::picture("the image format " + std::string(source_kind_name(kind)) + " is not supported");
}

CodecError unknown_picture_format() { return CodecError::picture("the image format could not be determined"); }

CodecError encode_error(std::string_view format, std::string_view detail) {
    return CodecError::picture("the " + std::string(format) + " encoder cannot write this picture: " +
                               std::string(detail));
}

// A failed read can look like a file that ends early. The source's own error therefore wins over
// the reader's guess, and the fallback is used only when the source reports none.
CodecError source_failure(const ByteSource& source, CodecError fallback) {
    if (source.error()) return CodecError::io(source.error());
    return fallback;
}

// Size in bytes, held at the largest 64-bit value instead of wrapping to a small number that would
// pass the budget check. 4000 x 3000 in Rgba8 gives 48,000,000. Two full 32-bit sides still fit as
// a pixel count, but multiplying by 4 bytes would overflow, so the second test catches them. The
// zero test avoids dividing by a zero width.
std::uint64_t picture_bytes(PixelLayout layout, std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t bpp = bytes_per_pixel(layout);
    if (width != 0 && height > max / width) return max;
    std::uint64_t pixels = width * height;
    if (pixels > max / bpp) return max;
    return pixels * bpp;
}

// The budget runs down over the whole decode, and nothing here adds to it again. With 100 left,
// taking 60 leaves 40; a further 50 is refused and the 40 stays. Comparing before subtracting
// keeps the unsigned value from wrapping.
CodecResult<void> take_budget(DecodeContext& ctx, std::uint64_t bytes) {
    if (bytes > ctx.budget) return std::unexpected(limit_error());
    ctx.budget -= bytes;
    return {};
}

namespace {

// The checks of a new picture: its size against the budget.
CodecResult<Picture> checked_picture(DecodeContext& ctx, PixelLayout layout, std::uint32_t width,
                                     std::uint32_t height) {
    // Every encoder refuses an empty picture, and a reader's row loop over a zero-width picture
    // would read nothing for up to 2^32 rows: such headers are refused here.
    if (width == 0 || height == 0) {
        return std::unexpected(CodecError::picture("the picture has no pixels (" + std::to_string(width) + " x " +
                                                   std::to_string(height) + ")"));
    }
    // The charge is made even for header-only and streamed pictures, so an oversized header is
    // refused in those modes as well. The picture returned has its layout and size but no samples
    // yet.
    if (auto r = take_budget(ctx, picture_bytes(layout, width, height)); !r) return std::unexpected(r.error());
    Picture picture;
    picture.layout = layout;
    picture.width = width;
    picture.height = height;
    return picture;
}

// Call this only after checked_picture has accepted the size. The reservation covers the first
// picture's bytes alone; later pictures of the same decode are bounded by ctx.budget and are not
// added to the pool.
void allocate_checked(DecodeContext& ctx, Picture& picture) {
    const std::uint64_t bytes = picture_bytes(picture.layout, picture.width, picture.height);
    // Room in the process-wide pool comes first; only the first picture of a decode waits, so a
    // decode never waits while it holds a reservation.
    if (ctx.pool != nullptr && !ctx.hold) ctx.hold = ctx.pool->acquire(bytes);
    allocate_samples(picture.samples, static_cast<std::size_t>(bytes));
}

}  // namespace

// With header_only set, the result carries the size and layout with empty samples, so a reader
// must return before writing any rows.
CodecResult<Picture> new_picture(DecodeContext& ctx, PixelLayout layout, std::uint32_t width,
                                 std::uint32_t height) {
    auto picture = checked_picture(ctx, layout, width, height);
    if (picture && !ctx.header_only) allocate_checked(ctx, *picture);
    return picture;
}

// Offers the picture to ctx.rows first and allocates only if there is no receiver or begin
// declines. When streaming comes back true, the picture has no samples and the reader must hand
// its rows to the receiver instead of storing them.
CodecResult<Picture> new_picture_or_rows(DecodeContext& ctx, SourceKind kind, PixelLayout layout,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint16_t exif_orientation, std::span<const std::uint8_t> icc,
                                         bool& streaming) {
    // Set first, so that error and header-only returns also report false.
    streaming = false;
    auto picture = checked_picture(ctx, layout, width, height);
    if (!picture || ctx.header_only) return picture;
    if (ctx.rows != nullptr && ctx.rows->begin(kind, layout, width, height, exif_orientation, icc)) {
        streaming = true;
        return picture;
    }
    allocate_checked(ctx, *picture);
    return picture;
}

}  // namespace detail
}  // namespace quintavel::codec
