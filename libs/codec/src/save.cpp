// save_picture, convert_picture and write_output_file.
#include <cmath>
#include <optional>
#include <span>

#include "internal.hpp"
#include "quintavel/codec/pdf.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::codec {

using namespace detail;

namespace {

// ICO holds at most 256 x 256: larger pictures are fitted inside with their aspect ratio.
Picture fit_icon(Picture picture) {
    // The test comes first so that a picture that already fits is handed back as it is, never
    // enlarged. The ICO case of save_until refuses empty pictures before it calls, which keeps
    // zero out of the divisions below.
    if (picture.width <= 256 && picture.height <= 256) return picture;
    // The smaller ratio wins, so both sides fit: 1000 x 500 gives min(0.256, 0.512) = 0.256 and an
    // icon of 256 x 128.
    const double r = std::min(256.0 / picture.width, 256.0 / picture.height);
    // Rounding can reach zero for a very thin picture, so each side is held at 1 or more: 10000 x
    // 10 gives r = 0.0256, and a height of 0.256 would round to 0.
    const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.width * r)));
    const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.height * r)));
    return resize_picture(picture, w, h, ResampleFilter::Lanczos3);
}

// The whole document is built in memory before write_output_file is given the path, so a failure
// while building it leaves a file already there as it was.
CodecResult<void> write_pdf(Picture picture, const std::filesystem::path& path) {
    Picture rgb = flatten_on_white(std::move(picture));
    const std::uint32_t w = rgb.width, h = rgb.height;
    auto bytes = picture_pdf_bytes(PdfPicture::rgb(std::move(rgb.samples), w, h));
    if (!bytes) return std::unexpected(CodecError::io_text(bytes.error().text));
    return write_output_file(path, std::move(*bytes));
}

// Where the entropy-coded data of a JPEG starts (just after its first SOS segment); none when the
// markers before it do not hold together.
std::optional<std::size_t> jpeg_scan_start(std::span<const std::uint8_t> bytes) {
    std::size_t pos = 2;
    // A marker and its length take four bytes, and a turn reads nothing beyond them. Every turn
    // moves pos forward or returns, so the walk ends on any input.
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // The length is big-endian and counts its own two bytes but not the marker, hence 2 +
        // length for a segment: FF E0 00 10 at pos 2 has length 16 and moves pos to 20.
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (length < 2) return std::nullopt;
        pos += 2 + length;
        // The segment may claim more bytes than there are, so pos is checked before it is given
        // out. A pos equal to the size passes, and jpeg_into_pdf then finds no end marker.
        if (marker == 0xDA) return pos <= bytes.size() ? std::optional(pos) : std::nullopt;
    }
    return std::nullopt;
}

// A JPEG goes into a PDF as it is when its header says so: one or three components, no turn from
// EXIF, sRGB colours (no profile, an sRGB one or one that cannot be read) and an end marker after
// its data, so a cut-off file is never passed on. Decided from the header alone; when the answer
// is no (or the header cannot be read), none, and the picture is decoded and written as any other.
std::optional<CodecResult<void>> jpeg_into_pdf(const std::filesystem::path& input,
                                               const std::filesystem::path& output) {
    // Each nullopt from here on sends convert_picture to the ordinary decode with nothing written.
    // Once picture_pdf_bytes has been called the result is final, good or bad.
    FileSource source(input);
    if (source.open_error()) return std::nullopt;
    std::uint8_t head[3];
    if (!source.read_exact(head, 3) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return std::nullopt;
    // The signature check used up the first three bytes, and the copy for the PDF has to begin at
    // byte 0.
    source.seek(0);
    auto bytes = read_all(source, UINT64_MAX);
    if (!bytes || source.error()) return std::nullopt;
    const auto components = jpeg_component_count(*bytes);
    if (components != std::optional<std::uint8_t>{1} && components != std::optional<std::uint8_t>{3}) {
        return std::nullopt;
    }
    const auto scan = jpeg_scan_start(*bytes);
    if (!scan) return std::nullopt;
    bool ended = false;
    // Searching from the back tolerates bytes after the end marker. The bound keeps both marker
    // bytes at or after the scan start, so the end marker of an EXIF thumbnail, which sits in an
    // earlier segment, does not count.
    for (std::size_t i = bytes->size(); i >= *scan + 2; --i) {
        if ((*bytes)[i - 2] == 0xFF && (*bytes)[i - 1] == 0xD9) {
            ended = true;
            break;
        }
    }
    if (!ended) return std::nullopt;
    MemorySource memory(*bytes);
    DecodeContext ctx;
    ctx.header_only = true;
    auto header = read_jpeg(memory, ctx);
    if (!header || orientation_from_exif(header->exif_orientation) != 0 || !profile_is_srgb(header->icc)) {
        return std::nullopt;
    }
    const std::uint32_t width = header->picture.width, height = header->picture.height;
    // The compressed bytes are moved into the PDF without being decoded, so neither `bytes` nor
    // `memory`, which was made from them, may be read after this.
    auto pdf = picture_pdf_bytes(PdfPicture::jpeg(std::move(*bytes), width, height));
    if (!pdf) return std::unexpected(CodecError::io_text(pdf.error().text));
    return write_output_file(output, std::move(*pdf));
}

}  // namespace

namespace {

// save_picture, asking `stop` while the file is written.
CodecResult<void> save_until(Picture picture, const std::filesystem::path& path, PictureFormat format,
                             std::uint8_t quality, StopCheck stop) {
    // Checked before the sink is made, so a number above 7 cast to PictureFormat never touches the
    // output path.
    if (static_cast<std::uint8_t>(format) > 7) return std::unexpected(CodecError::unknown_format());
    if (format == PictureFormat::Pdf) return write_pdf(std::move(picture), path);

    FileSink sink(path, stop);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    CodecResult<void> encoded;
    switch (format) {
    case PictureFormat::Png: encoded = write_png(picture, sink); break;
    case PictureFormat::Jpeg: {
        Picture rgb = flatten_on_white(std::move(picture));
        // The quality is held to 1 .. 100: 0 becomes 1 and 250 becomes 100. write_rows_as does the
        // same, so both routes give a JPEG the same quality.
        const int q = quality == 0 ? 1 : std::min<int>(quality, 100);
        encoded = write_jpeg(rgb, sink, q);
        break;
    }
    case PictureFormat::Webp: encoded = write_webp(picture, sink); break;
    case PictureFormat::Bmp: {
        Picture rgb = flatten_on_white(std::move(picture));
        encoded = write_bmp(rgb, sink);
        break;
    }
    case PictureFormat::Tiff: encoded = write_tiff(picture, sink); break;
    case PictureFormat::Gif: encoded = write_gif(picture, sink); break;
    case PictureFormat::Ico:
        if (picture.width == 0 || picture.height == 0) {
            encoded = std::unexpected(encode_error("ICO", "the picture is empty"));
        } else {
            encoded = write_ico(fit_icon(std::move(picture)), sink);
        }
        break;
    default: break;
    }
    // Called even when the encoder failed, so that the sink's own error is known before one of the
    // two is chosen.
    auto closed = sink.finish();
    // A write error explains an encoder's failure better than the encoder does.
    if (!closed) return closed;
    return encoded;
}

}  // namespace

CodecResult<void> save_picture(Picture picture, const std::filesystem::path& path, PictureFormat format,
                               std::uint8_t quality) {
    return save_until(std::move(picture), path, format, quality, nullptr);
}

CodecResult<void> write_output_file(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    FileSink sink(path);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    sink.write(bytes.data(), bytes.size());
    // Swapping with an empty vector gives the memory back before the sink finishes; clear() would
    // keep the capacity.
    std::vector<std::uint8_t>().swap(bytes);
    return sink.finish();
}

CodecResult<void> convert_picture(const std::filesystem::path& input, const std::filesystem::path& output,
                                  const ConvertOptions& options) {
    // Points into the caller's options, which outlive this call; null when no stop function was
    // given.
    const StopCheck stop = options.stopped ? &options.stopped : nullptr;
    if (stop_requested(stop)) return std::unexpected(stopped_error());
    if (options.format == PictureFormat::Pdf && options.transform == PictureTransform::None) {
        if (auto passed = jpeg_into_pdf(input, output)) return *passed;
    }
    DecodeContext ctx;
    ctx.pool = &DecodeBudget::shared();
    ctx.stop = stop;
    // A placeholder error that every branch below replaces. The two row converters fill `file`
    // through the reference before they return none, so the input need not be decoded again here.
    CodecResult<DecodedFile> file = std::unexpected(CodecError::unknown_format());
    // None counts as fitting because the real format is known only once the source has been
    // opened; the row sink's begin() then resolves it and declines other formats.
    const bool fits_rows = options.format == PictureFormat::None || options.format == PictureFormat::Png ||
                           options.format == PictureFormat::Jpeg || options.format == PictureFormat::Tiff;
    const bool quarter = options.transform == PictureTransform::TurnClockwise ||
                         options.transform == PictureTransform::TurnCounterClockwise;
    if (fits_rows && options.transform == PictureTransform::None) {
        if (auto done = convert_in_strips(input, output, options.format, options.quality, ctx, file)) return *done;
    } else if (fits_rows && quarter) {
        const bool clockwise = options.transform == PictureTransform::TurnClockwise;
        if (auto done = convert_turned(input, output, options.format, options.quality, clockwise, ctx, file)) {
            return *done;
        }
    } else {
        file = decode_file(input, ctx);
    }
    if (!file) return std::unexpected(file.error());
    if (stop_requested(stop)) return std::unexpected(stopped_error());
    DecodedPicture* decoded = &file->decoded;
    PictureFormat format = options.format;
    if (format == PictureFormat::None) format = decoded->source_format;
    if (format == PictureFormat::None) return std::unexpected(CodecError::unknown_format());
    // Reached by a quarter turn that convert_turned declined, for example for an EXIF turn or a
    // profile that is not sRGB.
    if (quarter && (format == PictureFormat::Png || format == PictureFormat::Jpeg || format == PictureFormat::Tiff)) {
        // The writer takes the turned rows a strip at a time: no turned copy of the picture.
        const Picture source = std::move(decoded->picture);
        // The view points into the samples of `source`, which must therefore live until the last
        // row has been written.
        auto rows = turned_rows(PictureView{source.layout, source.width, source.height, source.samples.data()},
                                options.transform == PictureTransform::TurnClockwise);
        FileSink sink(output, stop);
        if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
        auto encoded = write_rows_as(*rows, sink, format, options.quality);
        auto closed = sink.finish();
        if (!closed) return closed;
        return encoded;
    }
    Picture picture = apply_transform(std::move(decoded->picture), options.transform);
    if (stop_requested(stop)) return std::unexpected(stopped_error());
    // save_until has no parameter for this quality, so a value other than 0 is handled here; with
    // 0 the call at the end uses write_webp without one.
    if (format == PictureFormat::Webp && options.webp_quality != 0) {
        FileSink sink(output, stop);
        if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
        auto encoded = write_webp(picture, sink, options.webp_quality);
        // The samples are of no use once encoded, so they are freed before the sink finishes.
        picture = Picture{};
        auto closed = sink.finish();
        if (!closed) return closed;
        return encoded;
    }
    return save_until(std::move(picture), output, format, options.quality, stop);
}

}  // namespace quintavel::codec
