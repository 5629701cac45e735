// Fixture pictures and files for the codec tests, made with our own writers or, where a test
// needs something our writers never produce (CMYK or gray JPEG, EXIF segments, TIFF tags), with
// the reference libraries directly.
#pragma once

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::codec::fixtures {

// Makes pictures with computable pixels and wraps them, or metadata, into encoded files that tests
// then decode. The picture makers supply known samples, and the JPEG and TIFF makers encode such
// samples through libjpeg and libtiff with chosen tags and segments. The PNG and WebP helpers take
// finished file bytes and splice extra chunks into them. EXIF data is built separately and handed
// to whichever container needs it. Nothing is shared between calls. The builders do not check
// their input, so callers must pass sizes and layouts that fit.
inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string text_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Every pixel different: (x * 37 + y, y * 53 + x, (x + y) * 11, 255 - x - y).
inline Picture pattern(PixelLayout layout, std::uint32_t w, std::uint32_t h) {
    // The values are made once in 8-bit RGBA and converted afterwards, so pictures of different
    // layouts come from the same pixels.
    Picture rgba = make_picture(PixelLayout::Rgba8, w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.row(y) + x * 4;
            // The casts keep the low eight bits, so values wrap: at x = 7, y = 0 the sum 259 is
            // stored as 3.
            p[0] = static_cast<std::uint8_t>(x * 37 + y);
            p[1] = static_cast<std::uint8_t>(y * 53 + x);
            p[2] = static_cast<std::uint8_t>((x + y) * 11);
            p[3] = static_cast<std::uint8_t>(255 - x - y);
        }
    }
    if (layout == PixelLayout::Rgba8) return rgba;
    Picture out = convert_layout(rgba, layout);
    // Give the wide layouts low bits of their own, so a round trip through 8 bits shows.
    if (bytes_per_sample(layout) == 2) {
        // The sample's byte offset is mixed into its low byte: 0xFFFF at offset 6 becomes 0xFFF9.
        // A reader that went through 8 bits would lose that. The high byte does not change, and
        // four-byte float layouts skip this step.
        for (std::size_t i = 0; i < out.samples.size(); i += 2) {
            store_u16(out.samples.data() + i, static_cast<std::uint16_t>(load_u16(out.samples.data() + i) ^ (i & 0xFF)));
        }
    }
    return out;
}

// Blocks of 8 x 8 pixels of one colour each, so JPEG keeps them nearly exact.
inline Picture blocks(std::uint32_t bw, std::uint32_t bh) {
    // Sizes are given in blocks, so `blocks(2, 1)` is 16 x 8 pixels.
    Picture p = make_picture(PixelLayout::Rgb8, bw * 8, bh * 8);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Blocks are numbered row by row, and the number alone sets the colour: block 1 is
            // (97, 99, 241).
            const std::uint32_t b = (y / 8) * bw + x / 8;
            std::uint8_t* px = p.row(y) + x * 3;
            px[0] = static_cast<std::uint8_t>((b * 97) % 256);
            px[1] = static_cast<std::uint8_t>((b * 59 + 40) % 256);
            px[2] = static_cast<std::uint8_t>((b * 151 + 90) % 256);
        }
    }
    return p;
}

// An EXIF block holding only IFD0 with the Orientation tag.
inline std::vector<std::uint8_t> exif_block(std::uint16_t orientation, bool big_endian = true, bool with_prefix = true) {
    std::vector<std::uint8_t> v;
    // A JPEG APP1 segment needs this prefix. A PNG eXIf chunk holds the TIFF data alone, so pass
    // false for it.
    if (with_prefix) v = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](std::uint16_t x) {
        if (big_endian) {
            v.push_back(static_cast<std::uint8_t>(x >> 8));
            v.push_back(static_cast<std::uint8_t>(x));
        } else {
            v.push_back(static_cast<std::uint8_t>(x));
            v.push_back(static_cast<std::uint8_t>(x >> 8));
        }
    };
    // Both the order of the halves and the order inside each half follow the flag: 4 becomes 00 00
    // 00 04 or 04 00 00 00.
    auto u32 = [&](std::uint32_t x) {
        if (big_endian) {
            u16(static_cast<std::uint16_t>(x >> 16));
            u16(static_cast<std::uint16_t>(x));
        } else {
            u16(static_cast<std::uint16_t>(x));
            u16(static_cast<std::uint16_t>(x >> 16));
        }
    };
    v.push_back(big_endian ? 'M' : 'I');
    v.push_back(big_endian ? 'M' : 'I');
    u16(42);
    // The directory starts 8 bytes after the byte order mark. Offsets count from that mark, so the
    // optional prefix does not change this number.
    u32(8);
    // Two entries follow, Make before Orientation, because TIFF wants tags in rising order.
    u16(2);
    u16(0x010F);  // Make, ASCII, 4 bytes inline
    u16(2);
    u32(4);
    // Text has no byte order, so these bytes go in directly. Four bytes just fit the entry's value
    // field, and no offset is needed.
    v.insert(v.end(), {'Q', 'V', 0, 0});
    u16(0x0112);  // Orientation, SHORT
    u16(3);
    u32(1);
    // A SHORT sits at the start of the four-byte value field with padding after it. Writing it
    // with `u32` would put it in the wrong half for big-endian data.
    u16(orientation);
    u16(0);
    // A next-directory offset of zero ends the chain.
    u32(0);
    return v;
}

// Settings for `jpeg_file`. The defaults give a non-progressive RGB file of quality 95 with no
// added segments.
struct JpegSpec {
    int components = 3;                       // 1 gray, 3 RGB, 4 CMYK
    std::vector<std::uint8_t> exif;           // APP1 payload, when not empty
    std::vector<std::uint8_t> icc;            // colour profile (APP2 segments), when not empty
    std::vector<std::string> extra;           // further segments, each "marker byte + payload"
    bool progressive = false;
    int quality = 95;
};

// A JPEG made with libjpeg directly.
inline std::vector<std::uint8_t> jpeg_file(const std::uint8_t* samples, std::uint32_t w, std::uint32_t h,
                                           const JpegSpec& spec) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error handler must be in place before the compressor is created. This standard one ends
    // the process on a fatal libjpeg error, so no failure is returned to the caller.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the memory and updates both variables, whose values are final only after
    // compression finishes.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = spec.components;
    // Must be set before `jpeg_set_defaults`, which derives the file's colour space from it.
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.components == 3) {
        // The defaults store colour at half resolution. Factors of 1 keep it at full size, so
        // colours do not bleed between neighbouring pixels. This must follow the defaults, which
        // would overwrite it.
        for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    }
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (!spec.exif.empty()) {
        // Extra segments may be written only after compression starts and before the first row.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.exif.data(), static_cast<unsigned>(spec.exif.size()));
    }
    if (!spec.icc.empty()) jpeg_write_icc_profile(&cinfo, spec.icc.data(), static_cast<unsigned>(spec.icc.size()));
    for (const std::string& segment : spec.extra) {
        // The first byte is the marker code and the rest the payload, so a segment string must not
        // be empty.
        jpeg_write_marker(&cinfo, static_cast<std::uint8_t>(segment[0]),
                          reinterpret_cast<const JOCTET*>(segment.data() + 1), static_cast<unsigned>(segment.size() - 1));
    }
    const std::size_t stride = std::size_t{w} * spec.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are expected without padding, `w * components` bytes each. libjpeg only reads them,
        // but its row type is not const. The loop moves on because the library advances
        // `next_scanline`.
        JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the output buffer, so it is freed here, after the
    // copy.
    std::free(buffer);
    return out;
}

// A TIFF made with libtiff directly: 8-bit RGB (or other layouts) with an Orientation tag.
inline void tiff_file(const std::filesystem::path& path, const Picture& p, std::uint16_t orientation,
                      std::uint16_t compression = COMPRESSION_NONE, bool tiled = false, bool separate = false,
                      const std::vector<std::uint8_t>& icc = {}) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
    const std::uint32_t ch = channel_count(p.layout);
    const std::uint32_t bps = bytes_per_sample(p.layout);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(ch));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bps * 8));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(bps == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(ch >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    // The pixels are stored as given; the tag merely tells a reader how to turn them.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The fourth (or second) channel has to be declared, here as alpha that is not multiplied into
    // the colours.
    if (has_alpha(p.layout)) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        // The size depends on the tags set so far, so it is asked for after them. With separate
        // planes it covers one channel.
        const tmsize_t tile_size = TIFFTileSize(tif);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        const std::uint32_t planes = separate ? ch : 1;
        const std::uint32_t per = separate ? 1 : ch;
        for (std::uint32_t s = 0; s < planes; ++s) {
            for (std::uint32_t ty = 0; ty < p.height; ty += 16) {
                for (std::uint32_t tx = 0; tx < p.width; tx += 16) {
                    // Tiles at the right and bottom edges reach past the picture. Clearing keeps
                    // the previous tile's pixels out of that part: in a picture 20 wide, the
                    // second tile has 4 real columns and 12 of zeros.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = ty; y < std::min(ty + 16, p.height); ++y) {
                        for (std::uint32_t x = tx; x < std::min(tx + 16, p.width); ++x) {
                            for (std::uint32_t k = 0; k < per; ++k) {
                                const std::uint32_t sample = separate ? s : k;
                                // For interleaved 8-bit RGB, pixel (18, 1) falls in the tile at x
                                // = 16 and lands at byte (1 * 16 + 2) * 3 = 54.
                                std::memcpy(tile.data() + (((y - ty) * 16 + (x - tx)) * per + k) * bps,
                                            p.row(y) + (x * ch + sample) * bps, bps);
                            }
                        }
                    }
                    TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s));
                }
            }
        }
    } else if (separate) {
        std::vector<std::uint8_t> line(std::size_t{p.width} * bps);
        for (std::uint32_t s = 0; s < ch; ++s) {
            for (std::uint32_t y = 0; y < p.height; ++y) {
                for (std::uint32_t x = 0; x < p.width; ++x) std::memcpy(line.data() + x * bps, p.row(y) + (x * ch + s) * bps, bps);
                // One whole channel is written before the next, with rows in order, as compressed
                // data requires.
                TIFFWriteScanline(tif, line.data(), y, static_cast<std::uint16_t>(s));
            }
        }
    } else {
        std::vector<std::uint8_t> line(p.row_bytes());
        for (std::uint32_t y = 0; y < p.height; ++y) {
            // libtiff takes a writable buffer, so each row is copied and the const picture stays
            // untouched.
            std::memcpy(line.data(), p.row(y), line.size());
            TIFFWriteScanline(tif, line.data(), y, 0);
        }
    }
    // Closing writes the tag directory; until then the file cannot be read.
    TIFFClose(tif);
}

// A PNG chunk with its CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(data.size());
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
    out += type + data;
    // The checksum covers the type and the data but not the length. The type must be four
    // characters long.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    out.push_back(static_cast<char>(crc >> 24));
    out.push_back(static_cast<char>(crc >> 16));
    out.push_back(static_cast<char>(crc >> 8));
    out.push_back(static_cast<char>(crc));
    return out;
}

// Our PNG with an eXIf chunk put right after IHDR.
inline std::string png_with_exif(const std::string& png, const std::vector<std::uint8_t>& tiff_exif) {
    // Signature, then the length and type of IHDR, its 13 data bytes and its CRC: 33 bytes. A
    // shorter input makes `substr` throw.
    const std::size_t after_ihdr = 8 + 8 + 13 + 4;
    return png.substr(0, after_ihdr) + png_chunk("eXIf", text_of(tiff_exif)) + png.substr(after_ihdr);
}

// Our lossless WebP turned into an extended file with an EXIF chunk (when `exif` is not empty)
// and a colour profile (when `icc` is not empty).
inline std::string webp_with_exif(const std::string& webp, std::uint32_t w, std::uint32_t h, bool alpha,
                                  const std::vector<std::uint8_t>& exif, const std::vector<std::uint8_t>& icc = {}) {
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto le24 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
    };
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        if (data.empty()) return std::string();
        // The size leaves out the padding byte: three data bytes are announced as 3 but take four.
        std::string out = type + le32(static_cast<std::uint32_t>(data.size())) + text_of(data);
        if (data.size() % 2) out.push_back('\0');
        return out;
    };
    const int flags = (exif.empty() ? 0 : 0x08) | (alpha ? 0x10 : 0) | (icc.empty() ? 0 : 0x20);
    std::string vp8x = "VP8X" + le32(10) + std::string(1, static_cast<char>(flags)) + std::string(3, '\0') +
                       le24(w - 1) + le24(h - 1);
    // The first 12 bytes, the old RIFF header with its size and "WEBP", are dropped and the image
    // chunk kept. The profile has to come before the image data. The input must be a simple file
    // without a VP8X chunk of its own.
    std::string body = "WEBP" + vp8x + chunk("ICCP", icc) + webp.substr(12) + chunk("EXIF", exif);
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A tiny QOI file of RGB pixels written with QOI_OP_RGB only.
inline std::string qoi_file(const Picture& rgb8) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string out = "qoif" + be32(rgb8.width) + be32(rgb8.height) + std::string{'\3', '\0'};
    // Three bytes are taken per pixel, so the picture must have the Rgb8 layout.
    for (std::size_t i = 0; i < rgb8.samples.size(); i += 3) {
        out.push_back('\xfe');
        out.append(reinterpret_cast<const char*>(rgb8.samples.data() + i), 3);
    }
    out += std::string(7, '\0') + "\1";
    return out;
}

}  // namespace quintavel::codec::fixtures
