// JPEG through libjpeg-turbo. Errors come back by longjmp; as with PNG, the functions holding the
// setjmp point keep their C++ objects in a record owned by the caller.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// A hostile progressive file can hold thousands of tiny scans; real ones have about ten.
constexpr int MAX_SCANS = 1000;

// pub must stay the first member: libjpeg knows only the jpeg_error_mgr, and the callbacks cast
// its address back to JpegError. An empty message means that none has been recorded.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool eof;
};

// libjpeg does not expect this to return, so it jumps to the setjmp point set last. That function
// must still be running, which is why each body function sets its own.
void jpeg_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (err->message[0] == '\0') (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpeg_output_message(j_common_ptr) {}

// Warnings are neither printed nor counted, so damaged data that libjpeg can work around doesn't
// stop the decoding.
void jpeg_emit_message(j_common_ptr, int) {}

// ---------------------------------------------------------------------------------------------
// Reading

struct JpegSource {
    // First for the same reason as in JpegError: cinfo->src is cast back to JpegSource.
    jpeg_source_mgr pub;
    ByteSource* source;
    JOCTET buffer[IO_BUFFER];
};

void src_init(j_decompress_ptr) {}

// Returning FALSE would ask libjpeg to suspend, which read_jpeg does not handle, so running dry
// jumps out instead. A failed or cancelled read also gives 0 bytes and takes this path; read_jpeg
// hands the source to source_failure for that reason.
boolean src_fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    const std::size_t got = src->source->read(src->buffer, IO_BUFFER);
    if (got == 0) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        err->eof = true;
        std::snprintf(err->message, sizeof err->message, "%s", "unexpected end of file");
        std::longjmp(err->jump, 1);
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void src_skip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    // Skipping 5000 bytes with 1200 buffered leaves 3800 to take from the next fills. A skip past
    // the end can't loop forever, because src_fill jumps when nothing comes.
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
        src_fill(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void src_term(j_decompress_ptr) {}

void progress_monitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        // Scan 1000 still passes and scan 1001 jumps out. libjpeg calls this while it works
        // through the data, so the check also runs while jpeg_start_decompress takes in a
        // progressive file.
        if (d->input_scan_number > MAX_SCANS) {
            auto* err = reinterpret_cast<JpegError*>(cinfo->err);
            std::snprintf(err->message, sizeof err->message, "more than %d scans", MAX_SCANS);
            std::longjmp(err->jump, 1);
        }
    }
}

// A longjmp runs no destructors and can leave changed locals of the setjmp function undefined, so
// whatever owns memory or must outlive the jump sits here, in read_jpeg's frame. failure holds
// errors raised by our own code; those of libjpeg are in JpegError.
struct JpegReadJob {
    DecodeContext* ctx = nullptr;
    Picture picture;
    std::vector<std::uint8_t> cmyk_row;
    std::uint16_t exif_orientation = 0;
    std::vector<std::uint8_t> icc;
    std::unique_ptr<CmykToRgb> cmyk_profile;
    std::optional<CodecError> failure;
    bool streaming = false;  // the rows go to ctx->rows
};

// The colour profile, joined from its APP2 segments.
void find_icc(j_decompress_ptr cinfo, JpegReadJob& job) {
    JOCTET* data = nullptr;
    unsigned int length = 0;
    // libjpeg allocates the joined profile with malloc and leaves it to the caller, hence the copy
    // and the free below. It works only if the APP2 markers were saved before the header was read.
    if (jpeg_read_icc_profile(cinfo, &data, &length) && data != nullptr) job.icc.assign(data, data + length);
    std::free(data);
}

void find_exif(j_decompress_ptr cinfo, JpegReadJob& job) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        // APP1 also carries other data such as XMP, so the prefix decides. The length is tested
        // first to keep memcmp inside the marker. The first match wins.
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            job.exif_orientation = exif_orientation_tag(std::span<const std::uint8_t>(m->data, m->data_length));
            return;
        }
    }
}

// Adobe files store CMYK inverted; others plainly.
void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        std::uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
        // The formula wants 255 for no ink, which is how inverted files already hold it, so only
        // plain values are flipped.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Adding 127 rounds to the nearest value. Plain c = 155 and k = 127 become 100 and 128,
        // and (12800 + 127) / 255 gives 50.
        out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// Lets libjpeg scale the picture down by 8, 4 or 2 while decoding (whichever is the most that
// keeps it at least the size the caller wants) when the caller makes it smaller afterwards.
void choose_scale(j_decompress_ptr cinfo, const SizeWanted& wanted, std::uint16_t exif_orientation) {
    // EXIF orientations 5 to 8 turn the picture a quarter: the caller's width is our height.
    const bool turned = exif_orientation >= 5 && exif_orientation <= 8;
    // For a stored 4000 x 3000 with orientation 6, the caller is asked about 3000 x 4000. If it
    // wants 600 x 800, the swap below gives 800 x 600. An eighth is 500 x 375, too small; a
    // quarter is 1000 x 750, and is taken.
    auto [want_w, want_h] = turned ? wanted(cinfo->image_height, cinfo->image_width)
                                   : wanted(cinfo->image_width, cinfo->image_height);
    if (turned) std::swap(want_w, want_h);
    for (const unsigned int denom : {8U, 4U, 2U}) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = denom;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width >= want_w && cinfo->output_height >= want_h) return;
    }
    // No reduction was big enough, so the full size is restored and the output dimensions left by
    // the last attempt are worked out again.
    cinfo->scale_denom = 1;
    jpeg_calc_output_dimensions(cinfo);
}

// The setjmp point is valid only while this function runs, so jpeg_decode_body sets a new one.
bool jpeg_create_decoder(jpeg_decompress_struct* cinfo, JpegError* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    return true;
}

// False covers both a jump out of libjpeg and an error of our own; read_jpeg tells them apart by
// job.failure and err.
bool jpeg_decode_body(jpeg_decompress_struct* cinfo, JpegError* err, JpegReadJob& job) {
    if (setjmp(err->jump)) return false;
    // Must come before jpeg_read_header, as libjpeg otherwise discards these markers while it
    // passes them. 0xFFFF is enough for the longest segment.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    find_exif(cinfo, job);
    find_icc(cinfo, job);

    PixelLayout layout = PixelLayout::Rgb8;
    bool cmyk = false;
    // The output colours are chosen before the output dimensions are calculated, since those
    // include the number of components. libjpeg turns YCCK into CMYK but not CMYK into RGB, so
    // that last step is done here, row by row.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        layout = PixelLayout::Gray8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default: cinfo->out_color_space = JCS_RGB; break;
    }
    // Asking for the header alone reports the full size, and streamed rows also come at full size,
    // so neither is scaled.
    if (job.ctx->wanted != nullptr && !job.ctx->header_only && !job.streaming) {
        choose_scale(cinfo, *job.ctx->wanted, job.exif_orientation);
    } else {
        jpeg_calc_output_dimensions(cinfo);
    }
    {
        // CMYK files spend their profile on the inks: the colours that come out are sRGB.
        auto picture = new_picture_or_rows(*job.ctx, SourceKind::Jpeg, layout, cinfo->output_width,
                                           cinfo->output_height, job.exif_orientation,
                                           cmyk ? std::span<const std::uint8_t>() : std::span(job.icc), job.streaming);
        if (!picture) {
            job.failure = picture.error();
            return false;
        }
        // The picture moves into the job and the local ends with this block, before the libjpeg
        // calls below that may jump.
        job.picture = std::move(*picture);
    }
    if (job.ctx->header_only) return true;
    if (cmyk) {
        // The row is charged to the budget before it is allocated. The product is taken in 64 bits
        // so that it can't wrap.
        if (auto r = take_budget(*job.ctx, std::uint64_t{cinfo->output_width} * 4); !r) {
            job.failure = r.error();
            return false;
        }
        // libjpeg delivers four bytes a pixel while the output has three, so the inks need a row
        // of their own.
        job.cmyk_row.resize(std::size_t{cinfo->output_width} * 4);
        // A CMYK profile turns the inks into colours; without one (or with one that cannot be
        // read) the plain formula below does.
        if (!job.icc.empty()) {
            job.cmyk_profile = std::make_unique<CmykToRgb>(job.icc, 1, 0, cinfo->saw_Adobe_marker);
            // With no profile object left, the row loop falls back to cmyk_to_rgb.
            if (!job.cmyk_profile->usable()) job.cmyk_profile.reset();
            // Swapping with an empty vector gives the memory back, which clear() would not. It
            // also keeps the ink profile out of the result, whose pixels are now RGB.
            std::vector<std::uint8_t>().swap(job.icc);
        }
    }
    // Whatever libjpeg allocates itself (coefficient buffers of progressive files) comes out of
    // the same budget.
    cinfo->mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(job.ctx->budget, 0x7fffffff));
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        // jpeg_read_scanlines moves output_scanline on, so the row number is taken first.
        const std::uint32_t y = cinfo->output_scanline;
        std::uint8_t* out = job.streaming ? job.ctx->rows->row(y) : job.picture.row(y);
        if (out == nullptr) {
            job.failure = rows_refused();
            return false;
        }
        // Gray and RGB rows are decoded straight into their destination; only CMYK takes the
        // detour.
        JSAMPROW row = cmyk ? job.cmyk_row.data() : out;
        // The source never suspends, so one row is expected from each call and any other count
        // ends the decoding.
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (job.cmyk_profile) {
            job.cmyk_profile->row(job.cmyk_row.data(), out, cinfo->output_width);
        } else if (cmyk) {
            cmyk_to_rgb(job.cmyk_row.data(), out, cinfo->output_width, cinfo->saw_Adobe_marker);
        }
    }
    // jpeg_finish_decompress is not called: once the last row is out, read_jpeg destroys the
    // decoder, which is allowed at any stage.
    return true;
}

}  // namespace

CodecResult<RawPicture> read_jpeg(ByteSource& source, DecodeContext& ctx) {
    JpegReadJob job;
    job.ctx = &ctx;
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // jpeg_std_error fills in the default handlers, so ours must be set after it. cinfo.err must
    // be in place before the decoder is created, since creation can already fail.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_error_exit;
    err.pub.output_message = jpeg_output_message;
    err.pub.emit_message = jpeg_emit_message;
    if (!jpeg_create_decoder(&cinfo, &err)) {
        return std::unexpected(decode_error(SourceKind::Jpeg, "cannot start the decoder"));
    }
    // The permanent pool frees this in jpeg_destroy_decompress. No constructor runs on it, so the
    // fields are filled in by hand.
    auto* src = static_cast<JpegSource*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->pub.init_source = src_init;
    src->pub.fill_input_buffer = src_fill;
    src->pub.skip_input_data = src_skip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = src_term;
    // An empty buffer makes libjpeg call src_fill for the very first byte, which is why src_init
    // has nothing to do.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->source = &source;
    // src and progress are set only now because jpeg_create_decompress clears the struct, keeping
    // little more than err.
    cinfo.src = &src->pub;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = progress_monitor;
    cinfo.progress = &progress;

    const bool ok = jpeg_decode_body(&cinfo, &err, job);
    // Runs on success and failure alike. The message and the job live in this frame, so they can
    // still be read afterwards.
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        // Our own error comes first as the most exact one, then the end of the input, then
        // libjpeg's message.
        if (job.failure) return std::unexpected(*job.failure);
        if (err.eof) return std::unexpected(source_failure(source, truncated(SourceKind::Jpeg)));
        std::string message = err.message;
        // rfind with position 0 tests for a prefix. These messages mean that libjpeg could not get
        // its memory, for instance under max_memory_to_use, so they count as a limit and not as a
        // broken file.
        if (message.rfind("Insufficient memory", 0) == 0 || message.rfind("Backing store not supported", 0) == 0) {
            return std::unexpected(limit_error());
        }
        return std::unexpected(source_failure(source, decode_error(SourceKind::Jpeg, message)));
    }
    return RawPicture{std::move(job.picture), job.exif_orientation, std::move(job.icc)};
}

// ---------------------------------------------------------------------------------------------
// Writing: baseline, YCbCr, JFIF, standard Huffman tables.

namespace {

struct JpegSink {
    // Must stay first, as cinfo->dest is cast back to JpegSink.
    jpeg_destination_mgr pub;
    FileSink* sink;
    JOCTET buffer[IO_BUFFER];
};

void dst_init(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegSink*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = IO_BUFFER;
}

boolean dst_empty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegSink*>(cinfo->dest);
    // The whole buffer is written without looking at free_in_buffer, which libjpeg need not keep
    // current when it calls this. Write errors stay in the sink, so the answer is TRUE even then.
    d->sink->write(d->buffer, IO_BUFFER);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = IO_BUFFER;
    return TRUE;
}

void dst_term(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegSink*>(cinfo->dest);
    // Only the filled part goes out: with 100 bytes free, that is IO_BUFFER - 100. The sink may
    // still buffer them until it is flushed.
    d->sink->write(d->buffer, IO_BUFFER - d->pub.free_in_buffer);
}

bool jpeg_create_body(jpeg_compress_struct* cinfo, JpegError* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    return true;
}

bool jpeg_encode_body(jpeg_compress_struct* cinfo, JpegError* err, RowFeed& rgb8, int quality, bool& stopped) {
    if (setjmp(err->jump)) return false;
    cinfo->image_width = rgb8.width;
    cinfo->image_height = rgb8.height;
    cinfo->input_components = 3;
    // The input colours must be set before jpeg_set_defaults, which derives the file's colour
    // space and sampling from them.
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    // Has to follow jpeg_set_defaults, which sets a quality of its own. TRUE holds the quantizer
    // steps to 255, as baseline requires.
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg reads the row and never writes to it.
        JSAMPROW row = const_cast<JSAMPROW>(rgb8.next_row());
        // A null row means that the feed gave up. jpeg_finish_compress is left out here because it
        // raises an error when rows are missing.
        if (row == nullptr) {
            stopped = true;
            return false;
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

CodecResult<void> write_jpeg(const Picture& rgb8, FileSink& sink, int quality) {
    PictureRows rows(rgb8);
    return write_jpeg_rows(rows, sink, quality);
}

CodecResult<void> write_jpeg_rows(RowFeed& rgb8, FileSink& sink, int quality) {
    // Tested before any libjpeg object exists, so this return has nothing to free.
    if (rgb8.width == 0 || rgb8.height == 0 || rgb8.width > 65535 || rgb8.height > 65535) {
        return std::unexpected(encode_error("JPEG", "a picture of " + std::to_string(rgb8.width) + " x " +
                                                        std::to_string(rgb8.height) +
                                                        " pixels is out of its range (1 to 65535 a side)"));
    }
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_error_exit;
    err.pub.output_message = jpeg_output_message;
    err.pub.emit_message = jpeg_emit_message;
    if (!jpeg_create_body(&cinfo, &err)) return std::unexpected(encode_error("JPEG", "cannot start the encoder"));
    auto* dest = static_cast<JpegSink*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JpegSink)));
    dest->pub.init_destination = dst_init;
    dest->pub.empty_output_buffer = dst_empty;
    dest->pub.term_destination = dst_term;
    dest->sink = &sink;
    // Set after creation, since jpeg_create_compress clears the struct too.
    cinfo.dest = &dest->pub;
    bool stopped = false;
    const bool ok = jpeg_encode_body(&cinfo, &err, rgb8, quality, stopped);
    jpeg_destroy_compress(&cinfo);
    // A stop also makes ok false but leaves err.message empty, so it is tested first.
    if (stopped) return std::unexpected(rows_refused());
    if (!ok) return std::unexpected(encode_error("JPEG", err.message));
    // Success covers only the encoding: a failed write is kept in the sink and comes out of its
    // finish(), which the caller has to call.
    return {};
}

}  // namespace quintavel::codec::detail
