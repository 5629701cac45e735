// WebP through libwebp: still pictures, the first frame of animations, the EXIF chunk; lossless
// writing.
#include <algorithm>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// Returns string literals, so the pointer stays valid for good. A status outside the listed ones
// falls past the switch to "unknown error".
const char* vp8_status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "unexpected end of file";
    }
    return "unknown error";
}

// The EXIF orientation and the colour profile of an extended file.
struct WebpMetadata {
    // The raw value of the EXIF tag, 0 when there is none. It is not the code that
    // apply_orientation takes: orientation_from_exif turns a 6 here into a 1 there.
    std::uint16_t orientation = 0;
    // Empty when the file has no ICCP chunk and when only the header is wanted.
    std::vector<std::uint8_t> icc;
};

// Metadata is optional: when the container cannot be parsed the defaults come back, and the caller
// goes on to decode the picture. The demuxer reads straight from the given bytes, which must stay
// unchanged until it is deleted.
WebpMetadata webp_metadata(const std::vector<std::uint8_t>& bytes) {
    WebpMetadata meta;
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) return meta;
    WebPChunkIterator chunk;
    // libwebp counts chunks from 1, so this asks for the first one. An iterator is released only
    // after a successful get, and before the demuxer goes.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        meta.orientation = exif_orientation_tag(std::span<const std::uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // A copy is needed because the chunk's payload lies inside the file's bytes, which
        // read_webp drops when it returns.
        meta.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return meta;
}

// Decodes just the first frame, already composed onto the full canvas, so the result has the
// canvas's size even if the frame covers only a part of it. Once the decoder exists, each way out
// has to delete it.
CodecResult<RawPicture> read_animation(const std::vector<std::uint8_t>& bytes, DecodeContext& ctx,
                                       WebpMetadata meta) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(decode_error(SourceKind::Webp, "cannot start the decoder"));
    // Matches the Rgba8 layout of the result, so the frame can be copied below without reordering
    // channels.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return std::unexpected(decode_error(SourceKind::Webp, "damaged animation"));
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        WebPAnimDecoderDelete(decoder);
        return std::unexpected(decode_error(SourceKind::Webp, "damaged animation"));
    }
    // The decoder keeps its own canvas and the previous one besides ours.
    auto picture = new_picture(ctx, PixelLayout::Rgba8, info.canvas_width, info.canvas_height);
    // Two more canvases at four bytes a pixel: for 1000 x 500 that is 4,000,000 bytes on top of
    // the result. A refusal is stored in picture, so it leaves through the shared exit below.
    if (picture && !ctx.header_only) {
        if (auto r = take_budget(ctx, picture_bytes(PixelLayout::Rgba8, info.canvas_width, info.canvas_height) * 2); !r) {
            picture = std::unexpected(r.error());
        }
    }
    // Shared exit for a refused budget and for a header-only read. The latter returns the size and
    // orientation with samples that were never decoded, and no profile.
    if (!picture || ctx.header_only) {
        WebPAnimDecoderDelete(decoder);
        if (!picture) return std::unexpected(picture.error());
        return RawPicture{std::move(*picture), meta.orientation, {}};
    }
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The frame belongs to the decoder, so it must be copied out before the decoder is deleted.
    // The timestamp is required by the call but not used.
    if (!WebPAnimDecoderGetNext(decoder, &frame, &timestamp) || frame == nullptr) {
        WebPAnimDecoderDelete(decoder);
        return std::unexpected(decode_error(SourceKind::Webp, "damaged first frame"));
    }
    std::memcpy(picture->samples.data(), frame, picture->samples.size());
    WebPAnimDecoderDelete(decoder);
    return RawPicture{std::move(*picture), meta.orientation, std::move(meta.icc)};
}

}  // namespace

// Checks the header, collects the metadata, then either hands over to read_animation or decodes a
// still picture directly into the result's samples.
CodecResult<RawPicture> read_webp(ByteSource& source, DecodeContext& ctx) {
    // The decoder works on the whole file in memory; its bytes count against the budget.
    if (source.size() > ctx.budget) return std::unexpected(limit_error());
    auto bytes = read_all(source, ctx.budget);
    // Asked before the null check, so that a failed read is reported as an I/O error and not as an
    // exceeded limit.
    if (source.error()) return std::unexpected(CodecError::io(source.error()));
    if (!bytes) return std::unexpected(limit_error());
    if (auto r = take_budget(ctx, bytes->size()); !r) return std::unexpected(r.error());

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes->data(), bytes->size(), &features);
    if (status != VP8_STATUS_OK) {
        if (status == VP8_STATUS_NOT_ENOUGH_DATA) return std::unexpected(truncated(SourceKind::Webp));
        return std::unexpected(decode_error(SourceKind::Webp, vp8_status_text(status)));
    }
    WebpMetadata meta = webp_metadata(*bytes);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    if (ctx.header_only) std::vector<std::uint8_t>().swap(meta.icc);
    // libwebp's plain decoding calls used below do not take animations.
    if (features.has_animation) return read_animation(*bytes, ctx, std::move(meta));

    const PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    auto picture = new_picture(ctx, layout, width, height);
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), meta.orientation, {}};
    // A lossless bitstream is decoded into a full ARGB buffer first.
    if (features.format == 2) {
        // Format 2 is libwebp's mark for lossless. The buffer has four bytes a pixel even when the
        // result is Rgb8: 1000 x 500 takes 2,000,000 bytes besides the 1,500,000 of the result.
        if (auto r = take_budget(ctx, picture_bytes(PixelLayout::Rgba8, width, height)); !r) return std::unexpected(r.error());
    }
    const int stride = static_cast<int>(picture->row_bytes());
    std::uint8_t* out = features.has_alpha
                            ? WebPDecodeRGBAInto(bytes->data(), bytes->size(), picture->samples.data(),
                                                 picture->samples.size(), stride)
                            : WebPDecodeRGBInto(bytes->data(), bytes->size(), picture->samples.data(),
                                                picture->samples.size(), stride);
    if (out == nullptr) {
        // Tell a cut-off file from a damaged one by asking the incremental decoder.
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        // The calls above report failure only as a null pointer, while this one returns a status.
        // It decodes into a buffer of its own, which is freed at once since only the status
        // matters.
        const VP8StatusCode why = WebPDecode(bytes->data(), bytes->size(), &config);
        WebPFreeDecBuffer(&config.output);
        if (why == VP8_STATUS_NOT_ENOUGH_DATA) return std::unexpected(truncated(SourceKind::Webp));
        // Should the second decode succeed, its status text would read "no error", so a fixed text
        // is used instead.
        return std::unexpected(decode_error(SourceKind::Webp, why == VP8_STATUS_OK ? "damaged bitstream" : vp8_status_text(why)));
    }
    return RawPicture{std::move(*picture), meta.orientation, std::move(meta.icc)};
}

// ---------------------------------------------------------------------------------------------
// Writing: always lossless, and exact (colours under transparent pixels are kept too).

namespace {

// Called by libwebp repeatedly with successive pieces of the file. Returning 0 makes WebPEncode
// stop and fail, so nothing more is encoded once the sink has failed. custom_ptr must hold the
// FileSink that write_webp puts there.
int webp_writer(const std::uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* sink = static_cast<FileSink*>(picture->custom_ptr);
    sink->write(data, size);
    return sink->ok() ? 1 : 0;
}

const char* encoding_error_text(WebPEncodingError e) {
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be too big";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    default: return "unknown error";
    }
}

}  // namespace

// A lossy_quality above 0 selects lossy coding, with values over 100 taken as 100; 0 or less
// selects lossless.
CodecResult<void> write_webp(const Picture& input, FileSink& sink, int lossy_quality) {
    if (input.width == 0 || input.height == 0 || input.width > WEBP_MAX_DIMENSION || input.height > WEBP_MAX_DIMENSION) {
        return std::unexpected(encode_error("WebP", "a picture of " + std::to_string(input.width) + " x " +
                                                        std::to_string(input.height) + " pixels is out of its range (1 to " +
                                                        std::to_string(WEBP_MAX_DIMENSION) + " a side)"));
    }
    const bool alpha = has_alpha(input.layout);
    Picture converted;
    // Points at the input when its layout already fits, which spares a copy, and otherwise at
    // converted.
    const Picture* picture = &input;
    const PixelLayout wanted = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (input.layout != wanted) {
        converted = convert_layout(input, wanted);
        picture = &converted;
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) return std::unexpected(encode_error("WebP", "cannot start the encoder"));
    if (lossy_quality > 0) {
        // Lossy as FFmpeg's libwebp encoder makes it: libwebp's defaults (method 4) at the quality
        // asked for, the colours turned into YUV by libwebp.
        config.quality = static_cast<float>(std::min(lossy_quality, 100));
        config.method = 4;
    } else {
        // Lossless preset 3 (method 3): on photos about as small as libwebp's default (method 4,
        // effort 75) in well under half the time.
        if (!WebPConfigLosslessPreset(&config, 3)) return std::unexpected(encode_error("WebP", "cannot start the encoder"));
        // Without this the encoder may change the colours of fully transparent pixels to compress
        // better.
        config.exact = 1;
    }
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return std::unexpected(encode_error("WebP", "cannot start the encoder"));
    // Lossy: the samples go straight to YUV on import, which gives the very YUV planes the
    // encoder would make from an ARGB copy, without that copy. Lossless works on ARGB.
    pic.use_argb = lossy_quality > 0 ? 0 : 1;
    // The size, like use_argb, has to be set before the import, which allocates its planes from
    // them.
    pic.width = static_cast<int>(picture->width);
    pic.height = static_cast<int>(picture->height);
    const int stride = static_cast<int>(picture->row_bytes());
    const int imported = alpha ? WebPPictureImportRGBA(&pic, picture->samples.data(), stride)
                               : WebPPictureImportRGB(&pic, picture->samples.data(), stride);
    if (!imported) {
        WebPPictureFree(&pic);
        return std::unexpected(encode_error("WebP", "out of memory"));
    }
    // The import made its own copy, so a converted picture can be freed before the encoder takes
    // its memory. From here on the picture pointer may refer to an emptied object and must not be
    // read.
    converted = Picture{};
    pic.writer = webp_writer;
    pic.custom_ptr = &sink;
    const int ok = WebPEncode(&config, &pic);
    const WebPEncodingError error = pic.error_code;
    WebPPictureFree(&pic);
    // Checked before the encoder's result: a failed write also makes WebPEncode fail, and the sink
    // knows the actual I/O error where the encoder would only say "write failed".
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    if (!ok) return std::unexpected(encode_error("WebP", encoding_error_text(error)));
    return {};
}

}  // namespace quintavel::codec::detail
