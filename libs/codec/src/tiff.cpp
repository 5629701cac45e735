// TIFF through libtiff. Gray and RGB files of 8 or 16 bits (and 32-bit floats) keep their
// layout; 16-bit CMYK, and CMYK with a profile, become 8-bit RGB; everything else (palettes,
// 8-bit CMYK, YCbCr, bilevel, ...) is read through libtiff's RGBA interface. The first directory
// is the picture.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// One for each read or write, given to libtiff as the handler's user data. It must outlive the
// TIFF handle, so both users declare it before they open one.
struct TiffMessages {
    std::string error;
};

// Keeps the first message only, as the one nearest to the cause; later calls leave it alone. Text
// beyond 511 characters is cut by vsnprintf.
int tiff_error_handler(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
    auto* messages = static_cast<TiffMessages*>(user_data);
    if (messages != nullptr && messages->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        messages->error = buf;
        (void)module;
    }
    // A nonzero return tells libtiff that the message has been dealt with, so its global handler
    // is not called as well.
    return 1;
}

// Warnings are dropped, and the 1 keeps them from libtiff's global handler too.
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reading procedures over a ByteSource.
tmsize_t src_read(thandle_t h, void* buf, tmsize_t size) {
    auto* source = static_cast<ByteSource*>(h);
    // tmsize_t is signed, and a negative size would turn into a huge count in the cast below.
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(source->read(buf, static_cast<std::size_t>(size)));
}

tmsize_t no_write(thandle_t, void*, tmsize_t) { return 0; }

// toff_t is unsigned, so a step back arrives as a huge number and the addition wraps round to the
// right place: from 100, an offset of -10 gives 90.
toff_t src_seek(thandle_t h, toff_t off, int whence) {
    auto* source = static_cast<ByteSource*>(h);
    std::uint64_t target = off;
    if (whence == SEEK_CUR) target = source->tell() + off;
    else if (whence == SEEK_END) target = source->size() + off;
    if (target > source->size()) {
        // libtiff seeks past the end only to write; reading there finds nothing.
        source->seek(source->size());
        return target;
    }
    source->seek(target);
    return target;
}

// The source or sink belongs to the caller, so TIFFClose must leave it open; 0 reports success.
int no_close(thandle_t) { return 0; }

toff_t src_size(thandle_t h) { return static_cast<ByteSource*>(h)->size(); }

// Returning 0 says that mapping is not possible, and libtiff then uses the read procedure.
int no_map(thandle_t, void**, toff_t*) { return 0; }

void no_unmap(thandle_t, void*, toff_t) {}

// Closes the handle on each of read_tiff's many returns. Declared there after the messages and the
// options, it is destroyed first, while the error handler still has somewhere to write.
struct TiffCloser {
    TIFF* tif = nullptr;
    ~TiffCloser() {
        if (tif != nullptr) TIFFClose(tif);
    }
};

// libtiff copies the options when it opens a file, so they may be freed independently of the
// handle.
struct OptionsHolder {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    ~OptionsHolder() { TIFFOpenOptionsFree(opts); }
};

// The first message from libtiff says more than the caller's fallback, which serves only when
// libtiff failed silently.
CodecError tiff_failure(ByteSource& source, const TiffMessages& messages, const char* fallback) {
    std::string text = messages.error.empty() ? fallback : messages.error;
    return source_failure(source, decode_error(SourceKind::Tiff, text));
}

// Divides the colours by alpha, the last channel, in place. Samples are copied out and back with
// memcpy because the byte buffer promises no alignment for T.
template <class T>
void unpremultiply(Picture& p) {
    const std::uint32_t ch = channel_count(p.layout);
    const std::size_t pixels = std::size_t{p.width} * p.height;
    std::uint8_t* px = p.samples.data();
    const double full = sizeof(T) == 1 ? 255.0 : sizeof(T) == 2 ? 65535.0 : 1.0;
    for (std::size_t i = 0; i < pixels; ++i, px += ch * sizeof(T)) {
        T a;
        std::memcpy(&a, px + (ch - 1) * sizeof(T), sizeof(T));
        // Opaque pixels need no change, and a zero alpha would be a division by zero, so both keep
        // their colours.
        if (a == T(full) || a == T(0)) continue;
        for (std::uint32_t k = 0; k + 1 < ch; ++k) {
            T c;
            std::memcpy(&c, px + k * sizeof(T), sizeof(T));
            // For 8 bits, c = 64 with a = 128 gives 127.5, which the + 0.5 turns into 128; c = 200
            // with a = 100 gives 510 and is cut to 255. Floats are neither rounded nor cut.
            double v = static_cast<double>(c) * full / static_cast<double>(a);
            if constexpr (sizeof(T) == 4) {
                c = static_cast<T>(v);
            } else {
                c = static_cast<T>(std::min(full, v + 0.5));
            }
            std::memcpy(px + k * sizeof(T), &c, sizeof(T));
        }
    }
}

// Layouts the direct path reads; none for files that go through the RGBA interface.
std::optional<PixelLayout> direct_layout(std::uint16_t photometric, std::uint16_t spp, std::uint16_t bits,
                                         std::uint16_t format) {
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    if (!gray && !rgb) return std::nullopt;
    // These two checks also keep the table lookups below in range: spp is 1 or 2 for gray and 3 or
    // 4 for RGB from here on.
    if (gray && spp != 1 && spp != 2) return std::nullopt;
    if (rgb && spp != 3 && spp != 4) return std::nullopt;
    // A gray float takes an RGB layout, and place_samples repeats its value in the three colours.
    if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
        if (gray) return spp == 1 ? PixelLayout::Rgb32f : PixelLayout::Rgba32f;
        return spp == 3 ? PixelLayout::Rgb32f : PixelLayout::Rgba32f;
    }
    // Signed integers, and floats that are not 32 bits wide, leave here for the RGBA interface.
    if (format != SAMPLEFORMAT_UINT) return std::nullopt;
    if (bits == 8) {
        static constexpr PixelLayout L[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8};
        // The table is ordered by samples per pixel: spp = 2 picks L[1], GrayAlpha8.
        return L[spp - 1];
    }
    if (bits == 16) {
        static constexpr PixelLayout L[] = {PixelLayout::Gray16, PixelLayout::GrayAlpha16, PixelLayout::Rgb16,
                                            PixelLayout::Rgba16};
        return L[spp - 1];
    }
    return std::nullopt;
}

// Puts `count` stored samples of one row (as read: `spp` per pixel when interleaved, one when
// `plane` >= 0) at column x0 of picture row y. Gray floats are spread over R, G and B.
void place_samples(Picture& p, std::uint32_t y, std::uint32_t x0, std::uint32_t pixels, const std::uint8_t* in,
                   std::uint16_t spp, int plane, std::uint32_t bytes) {
    const std::uint32_t ch = channel_count(p.layout);
    std::uint8_t* out = p.row(y) + std::size_t{x0} * ch * bytes;
    const bool spread = spp <= 2 && ch >= 3;  // gray float into RGB(A)
    // Interleaved samples already lie as the picture wants them, so one copy does the row. This
    // relies on spp being the channel count, which holds for the unspread layouts of direct_layout
    // and for the four-channel inks of read_cmyk.
    if (!spread && plane < 0) {
        std::memcpy(out, in, std::size_t{pixels} * ch * bytes);
        return;
    }
    for (std::uint32_t x = 0; x < pixels; ++x) {
        for (std::uint16_t s = 0; s < spp; ++s) {
            if (plane >= 0 && s != plane) continue;
            // A separate plane has one sample a pixel, and only channel `plane` is written. For
            // 16-bit RGB with plane = 1, x = 5 and x0 = 0, the sample comes from byte 10 of the
            // input and goes to byte 5 * 3 * 2 + 2 = 32 of the row.
            const std::uint8_t* src = plane >= 0 ? in + std::size_t{x} * bytes : in + (std::size_t{x} * spp + s) * bytes;
            std::uint8_t* px = out + std::size_t{x} * ch * bytes;
            if (spread) {
                if (s == 0) {
                    for (int k = 0; k < 3; ++k) std::memcpy(px + k * bytes, src, bytes);
                } else {
                    // The second sample of a gray float is its alpha, which belongs in the fourth
                    // channel.
                    std::memcpy(px + 3 * bytes, src, bytes);
                }
            } else {
                std::memcpy(px + std::size_t{s} * bytes, src, bytes);
            }
        }
    }
}

CodecResult<void> read_direct(TIFF* tif, ByteSource& source, DecodeContext& ctx, TiffMessages& messages,
                              Picture& p, std::uint16_t spp, std::uint32_t bytes) {
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // With one sample a pixel the two arrangements are the same, so such a file is read as
    // interleaved.
    const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    const int planes = separate ? spp : 1;
    const std::uint32_t per_pixel = separate ? 1 : spp;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tile_size = TIFFTileSize(tif);
        // The rows below are taken from the buffer at a stride of tw pixels, so libtiff's tile
        // size has to cover a full tile; with a smaller one place_samples would read past the end.
        if (tw == 0 || th == 0 || tile_size <= 0 ||
            static_cast<std::uint64_t>(tile_size) < std::uint64_t{tw} * th * per_pixel * bytes) {
            return std::unexpected(tiff_failure(source, messages, "bad tile size"));
        }
        // Charged to the budget before the buffer is allocated, so a tile too large for it is
        // refused first.
        if (auto r = take_budget(ctx, static_cast<std::uint64_t>(tile_size)); !r) return r;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        for (int plane = 0; plane < planes; ++plane) {
            for (std::uint32_t ty = 0; ty < p.height; ty += th) {
                for (std::uint32_t tx = 0; tx < p.width; tx += tw) {
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane)) < 0) {
                        return std::unexpected(tiff_failure(source, messages, "cannot read a tile"));
                    }
                    // Tiles at the right and bottom edges are stored whole and cut here: a width
                    // of 1000 with tiles of 256 leaves w = 232 at tx = 768. The input still
                    // advances by the full tw for each row.
                    const std::uint32_t w = std::min(tw, p.width - tx);
                    const std::uint32_t h = std::min(th, p.height - ty);
                    for (std::uint32_t r = 0; r < h; ++r) {
                        place_samples(p, ty + r, tx, w, tile.data() + std::size_t{r} * tw * per_pixel * bytes, spp,
                                      separate ? plane : -1, bytes);
                    }
                }
                // Near the top of the 32-bit range ty + th wraps to a small number, which would
                // pass the loop's test and start the plane again.
                if (ty + th < ty) break;
            }
        }
        return {};
    }
    const tmsize_t line_size = TIFFScanlineSize(tif);
    // place_samples takes p.width pixels from the line, so a shorter line is refused before
    // anything is read.
    if (line_size <= 0 || static_cast<std::uint64_t>(line_size) < std::uint64_t{p.width} * per_pixel * bytes) {
        return std::unexpected(tiff_failure(source, messages, "bad row size"));
    }
    if (auto r = take_budget(ctx, static_cast<std::uint64_t>(line_size)); !r) return r;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
    // Each plane is stored apart, so it is read from top to bottom before the next. Compressed
    // strips are decoded forwards, and going back to an earlier row would mean starting a strip
    // again.
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < p.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, static_cast<std::uint16_t>(plane)) < 0) {
                return std::unexpected(tiff_failure(source, messages, "cannot read a row"));
            }
            place_samples(p, y, 0, p.width, line.data(), spp, separate ? plane : -1, bytes);
        }
    }
    return {};
}

// CMYK files of 8 or 16 bits with four samples a pixel, read by the direct path into a
// four-channel picture and turned into 8-bit RGB: through the file's CMYK profile when it has
// one, else as the RGBA interface does 8-bit CMYK (the 16-bit samples rounded to 8 bits first).
CodecResult<Picture> read_cmyk(TIFF* tif, ByteSource& source, DecodeContext& ctx, TiffMessages& messages,
                               std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                               std::span<const std::uint8_t> icc) {
    // A header-only call reports the layout that a full decode ends with, not that of the inks.
    if (ctx.header_only) return new_picture(ctx, PixelLayout::Rgb8, width, height);
    // The inks first: the larger of the two is what a decode pool reserves.
    const std::uint32_t bytes = bits / 8;
    auto inks = new_picture(ctx, bytes == 2 ? PixelLayout::Rgba16 : PixelLayout::Rgba8, width, height);
    if (!inks) return std::unexpected(inks.error());
    auto picture = new_picture(ctx, PixelLayout::Rgb8, width, height);
    if (!picture) return picture;
    // The RGBA layout only lends its four channels: cyan, magenta, yellow and black land in that
    // order.
    if (auto r = read_direct(tif, source, ctx, messages, *inks, 4, bytes); !r) return std::unexpected(r.error());
    CmykToRgb profile(icc, bytes, 0, false);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = inks->row(y);
        std::uint8_t* out = picture->row(y);
        // A usable profile converts the whole row at once; the arithmetic below is for files
        // without one.
        if (profile.usable()) {
            profile.row(in, out, width);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x, in += 4 * bytes, out += 3) {
            std::uint32_t ink[4];
            for (std::uint32_t k = 0; k < 4; ++k) ink[k] = bytes == 2 ? u16_to_u8(load_u16(in + 2 * k)) : in[k];
            // Black scales what the other inks leave: K = 51 gives white = 204, and C = 102 then
            // gives red = 204 * 153 / 255 = 122, with the fraction dropped.
            const std::uint32_t white = 255 - ink[3];
            for (std::uint32_t k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(white * (255 - ink[k]) / 255);
        }
    }
    return picture;
}

std::vector<std::uint8_t> tiff_icc(TIFF* tif) {
    std::uint32_t length = 0;
    void* data = nullptr;
    // The data still belongs to libtiff and goes when the handle is closed, so the caller gets a
    // copy. A file without a profile gives an empty vector.
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) || data == nullptr) return {};
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return {begin, begin + length};
}

}  // namespace

CodecResult<RawPicture> read_tiff(ByteSource& source, DecodeContext& ctx) {
    TiffMessages messages;
    OptionsHolder options;
    // Limits any single allocation inside libtiff to the decode budget, so a header that claims
    // enormous sizes ends in an error.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.opts, static_cast<tmsize_t>(ctx.budget));
    // The handlers are set for this handle and not globally, so decodes on several threads keep
    // their messages apart.
    TIFFOpenOptionsSetErrorHandlerExtR(options.opts, tiff_error_handler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.opts, tiff_warning_handler, nullptr);
    TiffCloser closer;
    // The "m" turns memory mapping off. Each procedure receives `&source` as its handle, so the
    // source must stay valid until the closer has run.
    closer.tif = TIFFClientOpenExt("picture", "rm", &source, src_read, no_write, src_seek, no_close, src_size, no_map,
                                   no_unmap, options.opts);
    TIFF* tif = closer.tif;
    if (tif == nullptr) return std::unexpected(tiff_failure(source, messages, "cannot read the header"));

    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        return std::unexpected(tiff_failure(source, messages, "the picture has no size"));
    }
    // The defaulted calls supply the TIFF default for a missing tag; a file without BitsPerSample,
    // for instance, counts as 1 bit and so goes to the RGBA interface.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // This tag has no default, so the kind is inferred from the number of samples: three or more
    // mean RGB, fewer mean gray.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Values outside 1 .. 8 are not orientations and are taken as upright.
    if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
    if (width == 0 || height == 0) return std::unexpected(decode_error(SourceKind::Tiff, "the picture has no size"));
    std::vector<std::uint8_t> icc;
    if (!ctx.header_only) icc = tiff_icc(tif);

    std::uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    // The ink set matters because separated files may hold inks other than CMYK. 8-bit files come
    // here only for the sake of their profile; without one the RGBA interface converts them.
    if (photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && spp == 4 && format == SAMPLEFORMAT_UINT &&
        (bits == 16 || (bits == 8 && !icc.empty()))) {
        auto picture = read_cmyk(tif, source, ctx, messages, width, height, bits, icc);
        if (!picture) return std::unexpected(picture.error());
        // The profile is not passed on: it describes the inks, and the samples are RGB by now.
        return RawPicture{std::move(*picture), orientation, {}};
    }

    if (auto layout = direct_layout(photometric, spp, bits, format)) {
        auto picture = new_picture(ctx, *layout, width, height);
        if (!picture) return std::unexpected(picture.error());
        if (ctx.header_only) return RawPicture{std::move(*picture), orientation};
        const std::uint32_t bytes = bits / 8;
        if (auto r = read_direct(tif, source, ctx, messages, *picture, spp, bytes); !r) return std::unexpected(r.error());
        if (photometric == PHOTOMETRIC_MINISWHITE) {
            // Invert the gray channel (not alpha).
            const std::uint32_t ch = channel_count(picture->layout);
            const std::size_t pixels = std::size_t{width} * height;
            for (std::size_t i = 0; i < pixels; ++i) {
                std::uint8_t* px = picture->samples.data() + i * ch * bytes;
                // A gray float was spread over three equal colours, and all three have to be
                // inverted; other gray layouts have one. An 8-bit 10 becomes 245.
                const std::uint32_t colours = ch >= 3 ? 3 : 1;
                for (std::uint32_t k = 0; k < colours; ++k) {
                    if (bytes == 1) px[k] = static_cast<std::uint8_t>(255 - px[k]);
                    else if (bytes == 2) store_u16(px + 2 * k, static_cast<std::uint16_t>(65535 - load_u16(px + 2 * k)));
                    else store_f32(px + 4 * k, 1.0f - load_f32(px + 4 * k));
                }
            }
        }
        // Two or four samples mean that the last one was read as alpha. Only colours stored
        // multiplied by it (associated alpha) are divided; other extra samples leave them as they
        // are.
        if (spp == 2 || spp == 4) {
            std::uint16_t count = 0;
            std::uint16_t* kinds = nullptr;
            if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count >= 1 && kinds != nullptr &&
                kinds[0] == EXTRASAMPLE_ASSOCALPHA) {
                if (bytes == 1) unpremultiply<std::uint8_t>(*picture);
                else if (bytes == 2) unpremultiply<std::uint16_t>(*picture);
                else unpremultiply<float>(*picture);
            }
        }
        return RawPicture{std::move(*picture), orientation, std::move(icc)};
    }

    char emsg[1024] = {0};
    if (!TIFFRGBAImageOK(tif, emsg)) {
        return std::unexpected(decode_error(SourceKind::Tiff, emsg[0] != '\0' ? emsg : "unsupported layout"));
    }
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
        return std::unexpected(tiff_failure(source, messages, emsg[0] != '\0' ? emsg : "unsupported layout"));
    }
    const bool alpha = img.alpha != 0;
    // Four channels even without alpha, because TIFFRGBAImageGet writes a 32-bit word for each
    // pixel; the spare byte is packed away at the end.
    auto picture = new_picture(ctx, PixelLayout::Rgba8, width, height);
    // Once TIFFRGBAImageBegin has succeeded, every way out must call TIFFRGBAImageEnd, and a
    // refused allocation is one of them.
    if (!picture || ctx.header_only) {
        TIFFRGBAImageEnd(&img);
        if (!picture) return std::unexpected(picture.error());
        // Only the layout is corrected here, so that a header-only call names the one a full
        // decode ends with.
        picture->layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
        return RawPicture{std::move(*picture), orientation};
    }
    // Rows as stored: the orientation is applied afterwards like every other format's.
    img.req_orientation = img.orientation;
    const int got = TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t*>(picture->samples.data()), width, height);
    TIFFRGBAImageEnd(&img);
    if (!got) return std::unexpected(tiff_failure(source, messages, "cannot read the picture data"));
    // Red is in the lowest byte of libtiff's word, so little-endian memory already reads R, G, B,
    // A. Elsewhere each word is copied out whole before its four bytes are overwritten.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < picture->samples.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, picture->samples.data() + i, 4);
            picture->samples[i] = static_cast<std::uint8_t>(TIFFGetR(v));
            picture->samples[i + 1] = static_cast<std::uint8_t>(TIFFGetG(v));
            picture->samples[i + 2] = static_cast<std::uint8_t>(TIFFGetB(v));
            picture->samples[i + 3] = static_cast<std::uint8_t>(TIFFGetA(v));
        }
    }
    if (alpha) {
        // The RGBA interface hands out premultiplied colours.
        unpremultiply<std::uint8_t>(*picture);
        return RawPicture{std::move(*picture), orientation, std::move(icc)};
    }
    // No alpha: pack to RGB in place.
    std::uint8_t* s = picture->samples.data();
    const std::size_t pixels = std::size_t{width} * height;
    // Going forwards is what makes this work in place, since i * 3 is never beyond i * 4: pixel 2
    // moves from bytes 8 .. 10 to 6 .. 8, and pixel 3 at byte 12 is still intact.
    for (std::size_t i = 0; i < pixels; ++i) {
        s[i * 3] = s[i * 4];
        s[i * 3 + 1] = s[i * 4 + 1];
        s[i * 3 + 2] = s[i * 4 + 2];
    }
    // Cut only after packing: the last quarter of the buffer holds leftovers by then.
    picture->samples.resize(pixels * 3);
    picture->samples.shrink_to_fit();
    picture->layout = PixelLayout::Rgb8;
    return RawPicture{std::move(*picture), orientation, std::move(icc)};
}

// ---------------------------------------------------------------------------------------------
// Writing: LZW with the horizontal predictor for integer samples; floats uncompressed.

namespace {

// A sink that has failed is reported as 0 bytes written, which libtiff takes as a write error and
// passes back up to write_tiff_rows.
tmsize_t sink_write(thandle_t h, void* buf, tmsize_t size) {
    auto* sink = static_cast<FileSink*>(h);
    if (size <= 0) return 0;
    sink->write(buf, static_cast<std::size_t>(size));
    return sink->ok() ? size : 0;
}

tmsize_t no_read(thandle_t, void*, tmsize_t) { return 0; }

// libtiff goes back to places already written, such as the header that points to the directory, so
// the sink must be able to move in both directions. Steps back wrap round as in src_seek.
toff_t sink_seek(thandle_t h, toff_t off, int whence) {
    auto* sink = static_cast<FileSink*>(h);
    std::uint64_t target = off;
    if (whence == SEEK_CUR) target = sink->tell() + off;
    else if (whence == SEEK_END) target = sink->size() + off;
    sink->seek(target);
    return target;
}

toff_t sink_size(thandle_t h) { return static_cast<FileSink*>(h)->size(); }

}  // namespace

// A picture in memory is fed through the row interface, so a single encoder serves both.
CodecResult<void> write_tiff(const Picture& picture, FileSink& sink) {
    PictureRows rows(picture);
    return write_tiff_rows(rows, sink);
}

CodecResult<void> write_tiff_rows(RowFeed& picture, FileSink& sink) {
    // Refused before libtiff is opened on the sink, so an empty picture writes nothing.
    if (picture.width == 0 || picture.height == 0) {
        return std::unexpected(encode_error("TIFF", "a picture of " + std::to_string(picture.width) + " x " +
                                                        std::to_string(picture.height) + " pixels is empty"));
    }
    TiffMessages messages;
    OptionsHolder options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.opts, tiff_error_handler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.opts, tiff_warning_handler, nullptr);
    // Files beyond 4 GiB need BigTIFF.
    const bool big = std::uint64_t{picture.width} * picture.height * bytes_per_pixel(picture.layout) >
                     (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24);
    // "w8" asks for BigTIFF. The choice is made from the size before compression against 2^32 -
    // 2^24 = 4278190080 bytes, which leaves 16 MiB for the tags: 40000 x 40000 Rgb8 is 4800000000
    // bytes and goes to BigTIFF.
    TIFF* tif = TIFFClientOpenExt("picture", big ? "w8" : "w", &sink, no_read, sink_write, sink_seek, no_close,
                                  sink_size, no_map, no_unmap, options.opts);
    if (tif == nullptr) {
        if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
        return std::unexpected(encode_error("TIFF", messages.error.empty() ? "cannot start the encoder" : messages.error));
    }
    const std::uint32_t ch = channel_count(picture.layout);
    const std::uint32_t bps = bytes_per_sample(picture.layout);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(ch));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bps * 8));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(bps == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    // One or two channels are gray, three or four RGB; the alpha of either is declared below as an
    // extra sample.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(ch >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
    // The feed hands over rows from the top, so the file always says upright.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
    // Without this tag a reader cannot tell what the additional sample is. Unassociated means that
    // the colours are not multiplied by alpha, and read_tiff then leaves them undivided.
    if (has_alpha(picture.layout)) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_LZW));
    // The predictor tag belongs to the codec, so libtiff knows it only after the compression has
    // been set. It takes differences between integer samples, and 32-bit floats go without it.
    if (bps != 4) TIFFSetField(tif, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(PREDICTOR_HORIZONTAL));
    // The default is worked out from the bytes in a row, so width, channels and bits must be set
    // before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    bool ok = true;
    bool stopped = false;
    std::vector<std::uint8_t> row(picture.row_bytes());
    for (std::uint32_t y = 0; ok && y < picture.height; ++y) {
        // Null before the last row means that the feed gave up, as StripPipe's does when the
        // reader fails. That is kept apart from a libtiff failure because it returns a different
        // error.
        const std::uint8_t* next = picture.next_row();
        if (next == nullptr) {
            stopped = true;
            break;
        }
        // libtiff may change the row in place (the predictor), so it gets a copy.
        std::memcpy(row.data(), next, row.size());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    if (stopped) {
        TIFFClose(tif);  // the unfinished file is the caller's to remove
        return std::unexpected(rows_refused());
    }
    // Writes out the last strip and then the tags; skipped when a row has failed, since the file
    // is lost anyway.
    if (ok) ok = TIFFWriteDirectory(tif) != 0;
    // Closed before the sink is checked, so that a failure of the last writes is seen too. The
    // sink's error comes first because libtiff's message would only be its consequence. Finishing
    // the sink is left to the caller.
    TIFFClose(tif);
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    if (!ok) return std::unexpected(encode_error("TIFF", messages.error.empty() ? "write failed" : messages.error));
    return {};
}

}  // namespace quintavel::codec::detail
