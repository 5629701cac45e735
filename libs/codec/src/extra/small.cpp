// farbfeld, QOI and DDS, our own.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "../internal.hpp"

namespace quintavel::codec::detail {

// ---------------------------------------------------------------------------------------------
// farbfeld: "farbfeld", width and height (big-endian 32-bit), then RGBA of 16-bit big-endian.

CodecResult<RawPicture> read_farbfeld(ByteSource& s, DecodeContext& ctx) {
    constexpr SourceKind K = SourceKind::Farbfeld;
    std::uint8_t magic[8];
    std::uint32_t width = 0, height = 0;
    if (!s.read_exact(magic, 8) || !s.be32(width) || !s.be32(height)) return std::unexpected(source_failure(s, truncated(K)));
    if (std::memcmp(magic, "farbfeld", 8) != 0) return std::unexpected(decode_error(K, "not a farbfeld file"));
    auto picture = new_picture(ctx, PixelLayout::Rgba16, width, height);
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};
    const std::size_t row = picture->row_bytes();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = picture->row(y);
        if (!s.read_exact(out, row)) return std::unexpected(source_failure(s, truncated(K)));
        // The row was read straight into the picture and is converted in place. Both bytes are
        // fetched before store_u16 overwrites them, and steps of 2 keep the pairs apart.
        for (std::size_t i = 0; i < row; i += 2) store_u16(out + i, static_cast<std::uint16_t>((out[i] << 8) | out[i + 1]));
    }
    return RawPicture{std::move(*picture), 0};
}

// ---------------------------------------------------------------------------------------------
// QOI

CodecResult<RawPicture> read_qoi(ByteSource& s, DecodeContext& ctx) {
    constexpr SourceKind K = SourceKind::Qoi;
    std::uint8_t magic[4];
    std::uint32_t width = 0, height = 0;
    std::uint8_t channels = 0, colourspace = 0;
    if (!s.read_exact(magic, 4) || !s.be32(width) || !s.be32(height) || !s.u8(channels) || !s.u8(colourspace)) {
        return std::unexpected(source_failure(s, truncated(K)));
    }
    if (std::memcmp(magic, "qoif", 4) != 0) return std::unexpected(decode_error(K, "not a QOI file"));
    if (channels != 3 && channels != 4) return std::unexpected(decode_error(K, "bad channel count"));
    if (colourspace > 1) return std::unexpected(decode_error(K, "bad colour space"));
    auto picture = new_picture(ctx, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8, width, height);
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};
    // State the stream relies on: a table of colours seen earlier, all zero at first, and the
    // previous pixel, opaque black at first. Other start values would change what the first chunks
    // decode to.
    std::array<std::array<std::uint8_t, 4>, 64> index{};
    std::array<std::uint8_t, 4> px = {0, 0, 0, 255};
    const std::size_t pixels = std::size_t{width} * height;
    // Written straight through without row(), so the picture's rows must lie next to each other
    // with no padding.
    std::uint8_t* out = picture->samples.data();
    std::uint32_t run = 0;
    auto fail = [&] { return std::unexpected(source_failure(s, truncated(K))); };
    for (std::size_t i = 0; i < pixels; ++i) {
        if (run > 0) {
            --run;
        } else {
            std::uint8_t b1 = 0;
            if (!s.u8(b1)) return fail();
            // The two full-byte tags have to be tested before the two-bit ones. Their top bits are
            // 11 as well, so they would otherwise be taken for runs of 63 and 64 pixels.
            if (b1 == 0xFE) {
                if (!s.read_exact(px.data(), 3)) return fail();
            } else if (b1 == 0xFF) {
                if (!s.read_exact(px.data(), 4)) return fail();
            } else if ((b1 & 0xC0) == 0x00) {
                px = index[b1];
            } else if ((b1 & 0xC0) == 0x40) {
                // Each two-bit field is a difference plus 2, and the cast wraps modulo 256. For
                // 0x5B the fields are 1, 2 and 3, so red falls by 1, green stays and blue rises by
                // 1; a red of 0 becomes 255.
                px[0] = static_cast<std::uint8_t>(px[0] + ((b1 >> 4) & 3) - 2);
                px[1] = static_cast<std::uint8_t>(px[1] + ((b1 >> 2) & 3) - 2);
                px[2] = static_cast<std::uint8_t>(px[2] + (b1 & 3) - 2);
            } else if ((b1 & 0xC0) == 0x80) {
                std::uint8_t b2 = 0;
                if (!s.u8(b2)) return fail();
                // The green difference is stored plus 32; red and blue are stored relative to it,
                // plus 8. For the bytes 0xA5 0x79, vg is 37 - 32 = 5, red changes by 5 - 8 + 7 = 4
                // and blue by 5 - 8 + 9 = 6.
                const int vg = (b1 & 0x3F) - 32;
                px[0] = static_cast<std::uint8_t>(px[0] + vg - 8 + ((b2 >> 4) & 0x0F));
                px[1] = static_cast<std::uint8_t>(px[1] + vg);
                px[2] = static_cast<std::uint8_t>(px[2] + vg - 8 + (b2 & 0x0F));
            } else {
                // The field is the run length minus one, and this pass of the loop writes the
                // first pixel itself: 0xC5 sets run to 5, for six pixels in all.
                run = b1 & 0x3F;
            }
            // Each chunk ends here whatever its kind, so that later index chunks find the colour
            // by its hash. Repeats within a run can skip this, because the slot already holds px.
            index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
        }
        std::memcpy(out, px.data(), channels);
        out += channels;
    }
    return RawPicture{std::move(*picture), 0};
}

// ---------------------------------------------------------------------------------------------
// DDS: the top surface of DXT1/DXT3/DXT5 (BC1 to BC3) files and of uncompressed RGB(A) and
// luminance files; the result is 8-bit RGBA.

namespace {

constexpr SourceKind DK = SourceKind::Dds;

// Built from single bytes, so neither alignment nor the host's byte order matters.
std::uint32_t le32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Decodes eight bytes into 16 texels, row by row from the top left: two 5-6-5 colours, then 32
// bits of two-bit palette indexes. It sets alpha as well, so a separate alpha block has to be
// applied afterwards. four_always is for DXT3 and DXT5, where the order of the two colours selects
// nothing.
void colour_block(const std::uint8_t* b, std::uint8_t out[16][4], bool four_always) {
    const std::uint32_t c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
    std::uint8_t pal[4][4];
    auto expand = [](std::uint32_t c, std::uint8_t* p) {
        const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
        // Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7
        // = 255, and 16 gives 128 | 4 = 132.
        p[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
        p[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
        p[2] = static_cast<std::uint8_t>((bl << 3) | (bl >> 2));
        p[3] = 255;
    };
    expand(c0, pal[0]);
    expand(c1, pal[1]);
    // The order of the endpoints selects the mode. c0 > c1 gives two blends at thirds, 170 and 85
    // between 255 and 0; otherwise entry 2 is the midpoint and entry 3 is transparent black.
    if (c0 > c1 || four_always) {
        for (int k = 0; k < 3; ++k) {
            pal[2][k] = static_cast<std::uint8_t>((2 * pal[0][k] + pal[1][k] + 1) / 3);
            pal[3][k] = static_cast<std::uint8_t>((pal[0][k] + 2 * pal[1][k] + 1) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k) pal[2][k] = static_cast<std::uint8_t>((pal[0][k] + pal[1][k]) / 2);
        pal[2][3] = 255;
        pal[3][0] = pal[3][1] = pal[3][2] = pal[3][3] = 0;
    }
    const std::uint32_t bits = le32_at(b + 4);
    for (int i = 0; i < 16; ++i) std::memcpy(out[i], pal[(bits >> (2 * i)) & 3], 4);
}

// Four bits per texel, low nibble first. Multiplying by 17 spreads 0..15 over 0..255: 8 becomes
// 136 and 15 becomes 255.
void alpha_block_explicit(const std::uint8_t* b, std::uint8_t out[16][4]) {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t v = (b[i / 2] >> (4 * (i & 1))) & 15;
        out[i][3] = static_cast<std::uint8_t>(v * 17);
    }
}

// Two endpoint bytes, then 48 bits of three-bit table indexes, lowest bits first. Only the alpha
// byte of each texel is written, so the colours stay.
void alpha_block_interpolated(const std::uint8_t* b, std::uint8_t out[16][4]) {
    std::uint8_t a[8];
    a[0] = b[0];
    a[1] = b[1];
    // With a[0] > a[1], six blends fill the table: 140 and 0 give 120, 100 and so on down to 20.
    // Otherwise, equal endpoints included, there are four blends, and the last two entries are
    // fixed at 0 and 255.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = static_cast<std::uint8_t>(((7 - i) * a[0] + i * a[1] + 3) / 7);
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = static_cast<std::uint8_t>(((5 - i) * a[0] + i * a[1] + 2) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t{b[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = a[(bits >> (3 * i)) & 7];
}

enum class DdsFormat { Dxt1, Dxt3, Dxt5, Masks };

}  // namespace

// Settles on block decoding or on bit masks before the picture is created. Both paths then read
// one row of blocks or pixels at a time and stop after the first surface, so data behind it stays
// unread.
CodecResult<RawPicture> read_dds(ByteSource& s, DecodeContext& ctx) {
    std::uint8_t head[128];
    if (!s.read_exact(head, 128)) return std::unexpected(source_failure(s, truncated(DK)));
    if (std::memcmp(head, "DDS ", 4) != 0 || le32_at(head + 4) != 124) {
        return std::unexpected(decode_error(DK, "not a DDS file"));
    }
    const std::uint32_t height = le32_at(head + 12), width = le32_at(head + 16);
    const std::uint8_t* pf = head + 76;
    const std::uint32_t pf_flags = le32_at(pf + 4);
    const std::uint32_t fourcc = le32_at(pf + 8);
    std::uint32_t bit_count = le32_at(pf + 12);
    std::uint32_t masks[4] = {le32_at(pf + 16), le32_at(pf + 20), le32_at(pf + 24), le32_at(pf + 28)};
    // The literal is read the same way as the header field, so the comparison holds on any host
    // byte order.
    auto cc = [](const char* t) { return le32_at(reinterpret_cast<const std::uint8_t*>(t)); };
    DdsFormat format = DdsFormat::Masks;
    if ((pf_flags & 0x4) != 0) {
        if (fourcc == cc("DXT1")) format = DdsFormat::Dxt1;
        else if (fourcc == cc("DXT2") || fourcc == cc("DXT3")) format = DdsFormat::Dxt3;
        else if (fourcc == cc("DXT4") || fourcc == cc("DXT5")) format = DdsFormat::Dxt5;
        else if (fourcc == cc("DX10")) {
            // This extension sits between the header and the pixels, so all 20 bytes have to be
            // consumed although only the first four are used.
            std::uint8_t ext[20];
            if (!s.read_exact(ext, 20)) return std::unexpected(source_failure(s, truncated(DK)));
            switch (le32_at(ext)) {
            case 71: case 72: format = DdsFormat::Dxt1; break;          // BC1
            case 74: case 75: format = DdsFormat::Dxt3; break;          // BC2
            case 77: case 78: format = DdsFormat::Dxt5; break;          // BC3
            case 28: case 29:                                           // R8G8B8A8
                bit_count = 32;
                masks[0] = 0xFF; masks[1] = 0xFF00; masks[2] = 0xFF0000; masks[3] = 0xFF000000;
                break;
            case 87: case 91:                                           // B8G8R8A8
                bit_count = 32;
                masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; masks[3] = 0xFF000000;
                break;
            default: return std::unexpected(decode_error(DK, "DXGI format " + std::to_string(le32_at(ext)) + " is not supported"));
            }
        } else {
            return std::unexpected(decode_error(DK, "the compression of this file is not supported"));
        }
    } else if ((pf_flags & (0x40 | 0x20000 | 0x2)) == 0) {
        return std::unexpected(decode_error(DK, "the pixel format is not supported"));
    } else if ((pf_flags & 0x1) == 0) {
        // A zero mask makes the mask path write 255, so unused bits in the pixel do not turn it
        // transparent.
        masks[3] = 0;
    }
    // Limits a pixel to one to four whole bytes, which is what the 32-bit v below can hold.
    if (format == DdsFormat::Masks && bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32) {
        return std::unexpected(decode_error(DK, "unsupported bit count " + std::to_string(bit_count)));
    }
    if ((pf_flags & 0x20000) != 0 && format == DdsFormat::Masks && (pf_flags & 0x40) == 0) {
        masks[1] = masks[2] = masks[0];  // luminance
    }
    auto picture = new_picture(ctx, PixelLayout::Rgba8, width, height);
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};

    if (format == DdsFormat::Masks) {
        const std::uint32_t bpp = bit_count / 8;
        if (auto r = take_budget(ctx, std::uint64_t{width} * bpp); !r) return std::unexpected(r.error());
        std::vector<std::uint8_t> line(std::size_t{width} * bpp);
        struct Ch {
            std::uint32_t mask;
            int shift, bits;
        } chs[4];
        for (int k = 0; k < 4; ++k) {
            chs[k].mask = masks[k];
            // For the mask 0x07E0 this gives shift 5 and bits 6.
            chs[k].shift = masks[k] != 0 ? std::countr_zero(masks[k]) : 0;
            chs[k].bits = masks[k] != 0 ? std::popcount(masks[k]) : 0;
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!s.read_exact(line.data(), line.size())) return std::unexpected(source_failure(s, truncated(DK)));
            std::uint8_t* out = picture->row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t v = 0;
                for (std::uint32_t b = 0; b < bpp; ++b) v |= std::uint32_t{line[std::size_t{x} * bpp + b]} << (8 * b);
                for (int k = 0; k < 4; ++k) {
                    std::uint8_t c = 255;
                    if (chs[k].bits > 0) {
                        const std::uint32_t raw = (v & chs[k].mask) >> chs[k].shift;
                        const std::uint32_t max = chs[k].bits >= 32 ? 0xFFFFFFFFu : (1u << chs[k].bits) - 1;
                        // Channels of eight bits or more keep their top eight; narrower ones are
                        // scaled with rounding: 16 of 31 gives (4080 + 15) / 31 = 132.
                        c = static_cast<std::uint8_t>(chs[k].bits >= 8 ? raw >> (chs[k].bits - 8)
                                                                       : (raw * 255 + max / 2) / max);
                    } else if (k < 3) {
                        c = 0;
                    }
                    out[std::size_t{x} * 4 + k] = c;
                }
            }
        }
        return RawPicture{std::move(*picture), 0};
    }

    const std::size_t block_bytes = format == DdsFormat::Dxt1 ? 8 : 16;
    // Blocks cover 4 by 4 pixels, and partial ones at the edges are stored whole: a width of 5
    // takes 2 blocks.
    const std::uint32_t bw = (width + 3) / 4;
    if (auto r = take_budget(ctx, std::uint64_t{bw} * block_bytes); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> row(std::size_t{bw} * block_bytes);
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        if (!s.read_exact(row.data(), row.size())) return std::unexpected(source_failure(s, truncated(DK)));
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            const std::uint8_t* b = row.data() + std::size_t{bx} * block_bytes;
            std::uint8_t texel[16][4];
            if (format == DdsFormat::Dxt1) {
                colour_block(b, texel, false);
            } else {
                // The colour half comes second in the block but is decoded first, because
                // colour_block writes the alpha bytes too and the alpha decoder must have the last
                // word.
                colour_block(b + 8, texel, true);
                if (format == DdsFormat::Dxt3) alpha_block_explicit(b, texel);
                else alpha_block_interpolated(b, texel);
            }
            for (std::uint32_t ty = 0; ty < 4; ++ty) {
                const std::uint32_t y = by * 4 + ty;
                // Texels outside the picture are the padding of an edge block; copying them would
                // write past the row or the last line.
                if (y >= height) break;
                for (std::uint32_t tx = 0; tx < 4; ++tx) {
                    const std::uint32_t x = bx * 4 + tx;
                    if (x >= width) break;
                    std::memcpy(picture->row(y) + std::size_t{x} * 4, texel[ty * 4 + tx], 4);
                }
            }
        }
    }
    return RawPicture{std::move(*picture), 0};
}

}  // namespace quintavel::codec::detail
