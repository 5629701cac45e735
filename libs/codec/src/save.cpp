// save_picture, convert_picture and write_output_file.
#include <cmath>

#include "internal.hpp"
#include "quintavel/codec/pdf.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::codec {

using namespace detail;

namespace {

// ICO holds at most 256 x 256: larger pictures are fitted inside with their aspect ratio.
Picture fit_icon(Picture picture) {
    if (picture.width <= 256 && picture.height <= 256) return picture;
    const double r = std::min(256.0 / picture.width, 256.0 / picture.height);
    const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.width * r)));
    const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.height * r)));
    return resize_picture(picture, w, h, ResampleFilter::Lanczos3);
}

CodecResult<void> write_pdf(Picture picture, const std::filesystem::path& path) {
    Picture rgb = flatten_on_white(std::move(picture));
    const std::uint32_t w = rgb.width, h = rgb.height;
    auto bytes = picture_pdf_bytes(PdfPicture::rgb(std::move(rgb.samples), w, h));
    if (!bytes) return std::unexpected(CodecError::io_text(bytes.error().text));
    return write_output_file(path, std::move(*bytes));
}

}  // namespace

CodecResult<void> save_picture(Picture picture, const std::filesystem::path& path, PictureFormat format,
                               std::uint8_t quality) {
    if (static_cast<std::uint8_t>(format) > 7) return std::unexpected(CodecError::unknown_format());
    if (format == PictureFormat::Pdf) return write_pdf(std::move(picture), path);

    FileSink sink(path);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    CodecResult<void> encoded;
    switch (format) {
    case PictureFormat::Png: encoded = write_png(picture, sink); break;
    case PictureFormat::Jpeg: {
        Picture rgb = flatten_on_white(std::move(picture));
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
    auto closed = sink.finish();
    // A write error explains an encoder's failure better than the encoder does.
    if (!closed) return closed;
    return encoded;
}

CodecResult<void> write_output_file(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    FileSink sink(path);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    sink.write(bytes.data(), bytes.size());
    std::vector<std::uint8_t>().swap(bytes);
    return sink.finish();
}

CodecResult<void> convert_picture(const std::filesystem::path& input, const std::filesystem::path& output,
                                  const ConvertOptions& options) {
    DecodeContext ctx;
    ctx.pool = &DecodeBudget::shared();
    auto file = decode_file(input, ctx);
    if (!file) return std::unexpected(file.error());
    DecodedPicture* decoded = &file->decoded;
    PictureFormat format = options.format;
    if (format == PictureFormat::None) format = decoded->source_format;
    if (format == PictureFormat::None) return std::unexpected(CodecError::unknown_format());

    Picture picture = apply_transform(std::move(decoded->picture), options.transform);

    if (format == PictureFormat::Pdf && options.transform == PictureTransform::None && decoded->orientation == 0 &&
        decoded->source_format == PictureFormat::Jpeg && file->srgb_source) {
        FileSource source(input);
        if (source.open_error()) return std::unexpected(CodecError::io(source.open_error()));
        auto bytes = read_all(source, UINT64_MAX);
        if (source.error()) return std::unexpected(CodecError::io(source.error()));
        const auto components = jpeg_component_count(*bytes);
        if (components == std::optional<std::uint8_t>{1} || components == std::optional<std::uint8_t>{3}) {
            auto pdf = picture_pdf_bytes(PdfPicture::jpeg(std::move(*bytes), picture.width, picture.height));
            if (!pdf) return std::unexpected(CodecError::io_text(pdf.error().text));
            return write_output_file(output, std::move(*pdf));
        }
    }
    return save_picture(std::move(picture), output, format, options.quality);
}

}  // namespace quintavel::codec
