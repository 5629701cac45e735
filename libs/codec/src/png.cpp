// PNG through libpng. libpng reports errors by longjmp, so every function that holds a
// setjmp point keeps its C++ objects in a state record owned by its caller: no destructor is
// skipped when libpng jumps back.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// PNG stores 16-bit samples high byte first, while pictures hold them in host order, so on such a
// host they are swapped on the way in and out.
constexpr bool LITTLE_ENDIAN_HOST = std::endian::native == std::endian::little;

// Lives in read_png and reaches the callbacks through libpng's io and error pointers. error holds
// libpng's text, eof marks a short read as its cause, and image_done says that the rows are
// complete; read_png chooses its result from these and failure.
struct PngReadJob {
    ByteSource* source = nullptr;
    DecodeContext* ctx = nullptr;
    std::string error;
    bool eof = false;
    bool image_done = false;
    Picture picture;
    std::vector<png_bytep> rows;
    std::uint16_t exif_orientation = 0;
    std::vector<std::uint8_t> icc;
    std::optional<CodecError> failure;  // set for failures of our own (limits)
    bool streaming = false;             // the rows go to ctx->rows
};

void take_icc(png_structp png, png_infop info, PngReadJob& job) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
        // The profile belongs to libpng and goes when the info struct is destroyed, so the bytes
        // are copied.
        job.icc.assign(profile, profile + length);
    }
}

void png_read_data(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<PngReadJob*>(png_get_io_ptr(png));
    if (job->source->read(data, length) != length) {
        // Set before png_error, which does not return, so that read_png can report a file cut
        // short instead of libpng's text.
        job->eof = true;
        png_error(png, "unexpected end of file");
    }
}

void png_error_fn(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngReadJob*>(png_get_error_ptr(png));
    if (job->error.empty()) job->error = message != nullptr ? message : "unknown error";
    // libpng does not allow an error handler to return; the jump lands at the setjmp in
    // png_read_body, which then returns false.
    png_longjmp(png, 1);
}

// Drops warnings for reading and writing alike; without a handler libpng would print them to
// stderr.
void png_warning_fn(png_structp, png_const_charp) {}

void take_exif(png_structp png, png_infop info, PngReadJob& job) {
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 n = 0;
    png_bytep exif = nullptr;
    // Runs before and after the pixels, since the eXIf chunk may stand on either side of them; an
    // orientation already found is kept.
    if (job.exif_orientation == 0 && png_get_eXIf_1(png, info, &n, &exif) != 0 && exif != nullptr) {
        job.exif_orientation = exif_orientation_tag(std::span<const std::uint8_t>(exif, n));
    }
#else
    (void)png;
    (void)info;
    (void)job;
#endif
}

// Returns false when libpng failed (job.error) or a limit was hit (job.failure).
bool png_read_body(png_structp png, png_infop info, PngReadJob& job) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Replaces libpng's default limit of a million pixels per side with the largest side that PNG
    // allows.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    take_exif(png, info, job);
    if (!job.ctx->header_only) take_icc(png, info, job);

    const int color = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The transformations must be registered before png_read_update_info, after which the info
    // struct describes the rows as delivered. A 4-bit palette picture with a tRNS chunk thus
    // reports 4 channels of 8 bits and becomes Rgba8.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16 && LITTLE_ENDIAN_HOST) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    PixelLayout layout;
    switch (channels) {
    case 1: layout = wide ? PixelLayout::Gray16 : PixelLayout::Gray8; break;
    case 2: layout = wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8; break;
    case 3: layout = wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8; break;
    default: layout = wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8; break;
    }
    {
        // Rows of an interlaced file come in passes: such a file is decoded whole.
        auto picture = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE
                           ? new_picture_or_rows(*job.ctx, SourceKind::Png, layout, width, height,
                                                 job.exif_orientation, job.icc, job.streaming)
                           : new_picture(*job.ctx, layout, width, height);
        if (!picture) {
            job.failure = picture.error();
            return false;
        }
        // The local result ends with this block, ahead of the reading calls whose error jump would
        // skip its destructor.
        job.picture = std::move(*picture);
    }
    if (job.ctx->header_only) return true;
    // libpng writes this many bytes into a row without knowing the size of the buffer, so a larger
    // value than the picture's row would run past its end.
    if (png_get_rowbytes(png, info) != job.picture.row_bytes()) {
        job.failure = decode_error(SourceKind::Png, "unexpected row size");
        return false;
    }
    if (job.streaming) {
        for (png_uint_32 y = 0; y < height; ++y) {
            // The receiver lends the memory that libpng decodes the row into; a null from it ends
            // the decoding.
            std::uint8_t* row = job.ctx->rows->row(y);
            if (row == nullptr) {
                job.failure = rows_refused();
                return false;
            }
            png_read_row(png, row, nullptr);
        }
    } else {
        // png_read_image takes a pointer for each row and runs the passes of an interlaced file
        // itself. The list sits in the job because an error jump would skip the destructor of a
        // local vector.
        job.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) job.rows[y] = job.picture.row(y);
        png_read_image(png, job.rows.data());
    }
    // Set before the trailing chunks are read, so that an error in them does not cost the picture.
    job.image_done = true;
    png_read_end(png, info);
    take_exif(png, info, job);
    return true;
}

}  // namespace

CodecResult<RawPicture> read_png(ByteSource& source, DecodeContext& ctx) {
    PngReadJob job;
    job.source = &source;
    job.ctx = &ctx;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, png_error_fn, png_warning_fn);
    if (png == nullptr) return std::unexpected(decode_error(SourceKind::Png, "cannot start the decoder"));
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::unexpected(decode_error(SourceKind::Png, "cannot start the decoder"));
    }
    png_set_read_fn(png, &job, png_read_data);
    const bool ok = png_read_body(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    // Damage after the last row (a missing end chunk, a bad checksum of a trailing chunk) does
    // not spoil a picture that was read completely.
    if (!ok && !job.image_done) {
        // A failure of our own comes first, as libpng has no text for it. A short read comes next,
        // because job.error then holds only the general message from png_read_data.
        if (job.failure) return std::unexpected(*job.failure);
        if (job.eof) return std::unexpected(source_failure(source, truncated(SourceKind::Png)));
        return std::unexpected(source_failure(source, decode_error(SourceKind::Png, job.error)));
    }
    return RawPicture{std::move(job.picture), job.exif_orientation, std::move(job.icc)};
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// One of sink and memory is set: write_png_rows sets the first, png_bytes the second. Output goes
// to memory when sink is null, so memory must be valid then.
struct PngWriteJob {
    FileSink* sink = nullptr;
    std::vector<std::uint8_t>* memory = nullptr;
    std::string error;
    bool rows_stopped = false;
};

void png_write_data(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    if (job->sink != nullptr) {
        job->sink->write(data, length);
    } else {
        job->memory->insert(job->memory->end(), data, data + length);
    }
}

// Has to be passed although it does nothing: given a null, libpng would use its own flush, which
// takes the io pointer for a FILE.
void png_flush_data(png_structp) {}

void png_write_error_fn(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    if (job->error.empty()) job->error = message != nullptr ? message : "unknown error";
    png_longjmp(png, 1);
}

bool png_write_body(png_structp png, png_infop info, RowFeed& rows, PngWriteJob& job) {
    if (setjmp(png_jmpbuf(png))) return false;
    int color = PNG_COLOR_TYPE_RGBA;
    switch (channel_count(rows.layout)) {
    case 1: color = PNG_COLOR_TYPE_GRAY; break;
    case 2: color = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 3: color = PNG_COLOR_TYPE_RGB; break;
    default: color = PNG_COLOR_TYPE_RGBA; break;
    }
    // Float feeds have been turned into 16 bits by write_png_to, so a sample has one or two bytes
    // here.
    const int depth = bytes_per_sample(rows.layout) == 2 ? 16 : 8;
    png_set_IHDR(png, info, rows.width, rows.height, depth, color, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib level 3 with libpng's adaptive filters: about three times faster than level 6 on
    // photos for files a few per cent larger.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // The feed delivers 16-bit samples in host order. libpng wants row transformations like this
    // one set after png_write_info.
    if (depth == 16 && LITTLE_ENDIAN_HOST) png_set_swap(png);
    // libpng copies each row before filtering it, so the feed's row is never changed.
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* row = rows.next_row();
        if (row == nullptr) {
            // Tells write_png_to that the feed stopped, since libpng has raised no error and
            // job.error is empty.
            job.rows_stopped = true;
            return false;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

CodecResult<void> write_png_to(RowFeed& input, PngWriteJob& job) {
    if (input.width == 0 || input.height == 0 || input.width > 0x7fffffff || input.height > 0x7fffffff) {
        return std::unexpected(encode_error("PNG", "a side of " + std::to_string(input.width == 0 ? input.width
                                                                                               : input.height) +
                                                     " pixels is out of range"));
    }
    // PNG holds 8 and 16 bits per sample; floats go to 16 bits.
    std::optional<ConvertedRows> converted;
    RowFeed* rows = &input;
    if (bytes_per_sample(input.layout) == 4) {
        // The optional keeps the converter alive until the writing ends, because rows points into
        // it. Float layouts have three or four channels, so there is no gray case to choose.
        rows = &converted.emplace(input, has_alpha(input.layout) ? PixelLayout::Rgba16 : PixelLayout::Rgb16, false);
    }
    // Feeds that png_in_blocks accepts go to a separate writer and do not reach the libpng calls
    // below; both routes send their bytes to the target set in the job.
    if (png_in_blocks(*rows)) {
        const PngOut out = [&job](const void* data, std::size_t n) {
            if (job.sink != nullptr) {
                job.sink->write(data, n);
            } else {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                job.memory->insert(job.memory->end(), bytes, bytes + n);
            }
        };
        // The last argument reports whether the sink has failed; for output to memory it is false
        // throughout.
        return write_png_blocks(*rows, out, [&job] { return job.sink != nullptr && !job.sink->ok(); });
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_write_error_fn, png_warning_fn);
    if (png == nullptr) return std::unexpected(encode_error("PNG", "cannot start the encoder"));
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(encode_error("PNG", "cannot start the encoder"));
    }
    png_set_write_fn(png, &job, png_write_data, png_flush_data);
    const bool ok = png_write_body(png, info, *rows, job);
    png_destroy_write_struct(&png, &info);
    // Tested before ok, which is false in this case too but would lead to an error without text.
    if (job.rows_stopped) return std::unexpected(rows_refused());
    if (!ok) return std::unexpected(encode_error("PNG", job.error));
    return {};
}

}  // namespace

CodecResult<void> write_png_rows(RowFeed& rows, FileSink& sink) {
    PngWriteJob job;
    job.sink = &sink;
    return write_png_to(rows, job);
}

CodecResult<void> write_png(const Picture& picture, FileSink& sink) {
    PictureRows rows(picture);
    return write_png_rows(rows, sink);
}

CodecResult<std::vector<std::uint8_t>> png_bytes(const Picture& picture) {
    std::vector<std::uint8_t> out;
    PngWriteJob job;
    job.memory = &out;
    PictureRows rows(picture);
    // The bytes are appended to out through the job. On failure the part written so far is dropped
    // with out, and only the error is returned.
    if (auto r = write_png_to(rows, job); !r) return std::unexpected(r.error());
    return out;
}

}  // namespace quintavel::codec::detail
