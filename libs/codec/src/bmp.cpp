// BMP and ICO, our own: Windows bitmaps of 1 to 32 bits (palettes, bit fields, RLE4 and RLE8),
// icons holding bitmaps or PNG files; 24-bit BMP and PNG-in-ICO writing.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// Reads and writes Windows bitmaps and icons. Both readers end in one bitmap routine: the BMP
// reader checks the file header and hands over the pixel offset, while the icon reader picks one
// directory entry and passes it either there or to the PNG reader. The bitmap routine consumes its
// source strictly in order: header, masks, palette, pixels and, for icons, the transparency mask.
// Buffers are charged to the decode context before they are allocated. The writers put out 24-bit
// bottom-up bitmaps and icons with a single PNG entry.
constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// One colour channel of a 16- or 32-bit pixel, cut out by its mask. The bit count is a popcount,
// which equals the field's width only for a mask without gaps; read_dib rejects other masks before
// it builds channels. A zero mask gives a channel that reads as 0.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
        }
    }
    std::uint8_t get(std::uint32_t px) const {
        if (bits == 0) return 0;
        std::uint32_t v = (px & mask) >> shift;
        // Wide fields keep their top 8 bits: a 10-bit value is shifted right by 2.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        // Narrow fields are scaled to 0..255 with rounding, so the largest value becomes exactly
        // 255. For 5 bits max is 31, and 16 becomes (4080 + 15) / 31 = 132.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// The header fields that decide how pixels are read. The height keeps its sign, negative meaning
// rows from the top, and 64 bits leave room to negate it. The masks are in the order red, green,
// blue, alpha.
struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bpp = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colours_used = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool core = false;
};

}  // namespace

// Expects the source at the header's size field. A pixel_offset of 0 means that the pixels
// directly follow the palette, as in an icon; otherwise it is a position in the source to seek to.
// ico_mask selects the icon rules: a stored height that covers picture and mask, an alpha channel
// in the result, and a mask after the pixels.
CodecResult<RawPicture> read_dib(ByteSource& source, DecodeContext& ctx, bool ico_mask, std::uint64_t pixel_offset) {
    const SourceKind kind = ico_mask ? SourceKind::Ico : SourceKind::Bmp;
    auto fail_short = [&] { return std::unexpected(source_failure(source, truncated(kind))); };
    const std::uint64_t header_start = source.tell();
    std::uint32_t hsize = 0;
    if (!source.le32(hsize)) return fail_short();
    Header h;
    // The short header has unsigned 16-bit sides, so its rows always run from the bottom, and its
    // palette entries take 3 bytes instead of 4.
    if (hsize == 12) {
        std::uint16_t w = 0, ht = 0, planes = 0;
        if (!source.le16(w) || !source.le16(ht) || !source.le16(planes) || !source.le16(h.bpp)) return fail_short();
        h.width = w;
        h.height = ht;
        h.core = true;
    } else if (hsize >= 40 && hsize <= 1024) {
        std::uint32_t w = 0, ht = 0, image_size = 0, xppm = 0, yppm = 0, important = 0;
        std::uint16_t planes = 0;
        if (!source.le32(w) || !source.le32(ht) || !source.le16(planes) || !source.le16(h.bpp) ||
            !source.le32(h.compression) || !source.le32(image_size) || !source.le32(xppm) || !source.le32(yppm) ||
            !source.le32(h.colours_used) || !source.le32(important)) {
            return fail_short();
        }
        h.width = static_cast<std::int32_t>(w);
        h.height = static_cast<std::int32_t>(ht);
        // In the 64-byte OS/2 header the compression numbers from 3 up do not have their Windows
        // meaning, so they must not reach the bit-field code below.
        if (hsize == 64 && h.compression > BI_RLE4) {
            return std::unexpected(decode_error(kind, "OS/2 compression " + std::to_string(h.compression) + " is not supported"));
        }
        // Headers of 52 bytes or more carry the masks inside themselves: three from 52 bytes, a
        // fourth for alpha from 56.
        const int header_masks = hsize >= 56 ? 4 : hsize >= 52 ? 3 : 0;
        for (int i = 0; i < header_masks; ++i) {
            if (!source.le32(h.masks[i])) return fail_short();
        }
        // Skips header fields that were not read, so that the next read starts right behind the
        // header whatever its size. The position is relative to header_start because an icon's
        // bitmap lies somewhere inside the file.
        if (!source.seek(header_start + hsize)) return fail_short();
        // With a 40-byte header the masks come after the header, so they are read only once the
        // seek above is done.
        if (hsize == 40 && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS)) {
            const int n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
            for (int i = 0; i < n; ++i) {
                if (!source.le32(h.masks[i])) return fail_short();
            }
        }
    } else {
        return std::unexpected(decode_error(kind, "unsupported header size " + std::to_string(hsize)));
    }

    // Checks of the header.
    if (h.width <= 0) return std::unexpected(decode_error(kind, "the width is not positive"));
    if (h.height == 0 || h.height == INT32_MIN) return std::unexpected(decode_error(kind, "the height is zero"));
    const bool top_down = h.height < 0;
    std::int64_t height = top_down ? -h.height : h.height;
    if (ico_mask) {
        if (top_down) return std::unexpected(decode_error(kind, "a top-down icon bitmap"));
        // An icon's stored height counts the colour rows and the mask rows together: a 32 x 32
        // icon says 64. A stored height of 1 halves to 0, hence the second check for zero.
        height /= 2;
        if (height == 0) return std::unexpected(decode_error(kind, "the height is zero"));
    }
    switch (h.bpp) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::unexpected(decode_error(kind, "unsupported bit depth " + std::to_string(h.bpp)));
    }
    switch (h.compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (h.bpp != 8) return std::unexpected(decode_error(kind, "RLE8 needs 8 bits per pixel"));
        break;
    case BI_RLE4:
        if (h.bpp != 4) return std::unexpected(decode_error(kind, "RLE4 needs 4 bits per pixel"));
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (h.bpp != 16 && h.bpp != 32) return std::unexpected(decode_error(kind, "bit fields need 16 or 32 bits per pixel"));
        break;
    default:
        return std::unexpected(decode_error(kind, "compression " + std::to_string(h.compression) + " is not supported"));
    }
    if ((h.compression == BI_RLE8 || h.compression == BI_RLE4) && top_down) {
        return std::unexpected(decode_error(kind, "a top-down RLE bitmap"));
    }

    // The palette.
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (h.bpp <= 8) {
        // Zero colours used stands for the full palette of the depth, such as 16 entries at 4
        // bits. The limit of 256 comes before the loop, so a huge count in the header cannot make
        // the palette grow.
        std::uint32_t count = h.colours_used == 0 ? (1u << h.bpp) : h.colours_used;
        if (count > 256) return std::unexpected(decode_error(kind, "more than 256 palette colours"));
        const int entry = h.core ? 3 : 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t e[4];
            if (!source.read_exact(e, static_cast<std::size_t>(entry))) return fail_short();
            // Entries are stored blue, green, red and kept as red, green, blue.
            palette.push_back({e[2], e[1], e[0]});
        }
        // Filling up to 256 entries with black lets the pixel loops look up any 8-bit index
        // without a range check, even when the file has a shorter palette.
        palette.resize(256, {0, 0, 0});
    }

    // Masks of the direct-colour depths.
    if (h.compression == BI_RGB) {
        // Without bit fields the layout is fixed: 5 bits per channel at 16 bits, 8 per channel at
        // 32. These values replace masks that a longer header may have brought along. The top byte
        // of a 32-bit pixel counts as alpha only in an icon.
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00;
            h.masks[1] = 0x03E0;
            h.masks[2] = 0x001F;
            h.masks[3] = 0;
        } else if (h.bpp == 32) {
            h.masks[0] = 0x00FF0000;
            h.masks[1] = 0x0000FF00;
            h.masks[2] = 0x000000FF;
            h.masks[3] = ico_mask ? 0xFF000000 : 0;
        }
    } else if (h.compression == BI_BITFIELDS && hsize < 56 && !ico_mask) {
        h.masks[3] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t m = h.masks[i];
        // Shifted down to bit 0, a mask without gaps is one less than a power of two and shares no
        // bit with its successor. 0x0500 becomes 5, and 5 & 6 is 4, so it is rejected.
        if (m != 0 && ((m >> std::countr_zero(m)) & ((m >> std::countr_zero(m)) + 1)) != 0) {
            return std::unexpected(decode_error(kind, "a colour mask is not contiguous"));
        }
    }
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha_ch(h.masks[3]);
    // Icons need the alpha channel at any depth, because the mask step at the end writes the
    // fourth byte of each pixel.
    const bool alpha = ico_mask || (h.bpp >= 16 && h.masks[3] != 0);

    const auto width = static_cast<std::uint32_t>(h.width);
    const auto rows = static_cast<std::uint32_t>(height);
    if (static_cast<std::uint64_t>(h.width) > UINT32_MAX || static_cast<std::uint64_t>(height) > UINT32_MAX) {
        return std::unexpected(limit_error());
    }
    auto picture = new_picture(ctx, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, width, rows);
    if (!picture) return std::unexpected(picture.error());
    // A header-only call ends here, after the header, palette and masks have been checked but
    // before any pixel is read.
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};
    const std::uint32_t ch = alpha ? 4 : 3;
    if (pixel_offset != 0 && !source.seek(pixel_offset)) return fail_short();

    // Stored rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 +
    // 31) / 32 * 4 = 16 bytes.
    const std::uint64_t stride = (std::uint64_t{width} * h.bpp + 31) / 32 * 4;
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        if (auto r = take_budget(ctx, std::uint64_t{width} * rows); !r) return std::unexpected(r.error());
        // RLE data can jump over pixels or stop early, so indexes are collected in a full-size
        // buffer first. Pixels that the data never reaches keep index 0 and take the first palette
        // colour.
        std::vector<std::uint8_t> index(std::size_t{width} * rows, 0);
        std::uint32_t x = 0, y = 0;  // y counts from the bottom
        bool done = false;
        const bool four = h.compression == BI_RLE4;
        // The loop ends at the end marker or once y passes the last row, so a file without an end
        // marker is accepted when its rows are complete.
        while (!done && y < rows) {
            std::uint8_t count = 0, value = 0;
            if (!source.u8(count) || !source.u8(value)) return fail_short();
            if (count > 0) {
                for (std::uint32_t i = 0; i < count && x < width; ++i, ++x) {
                    // In RLE4 the two halves of the value alternate, high half first: count 3 with
                    // value 0x5A gives 5, 10, 5. The part of a run beyond the right edge is
                    // dropped and does not wrap to the next row.
                    index[std::size_t{y} * width + x] = four ? ((i & 1) ? (value & 15) : (value >> 4)) : value;
                }
                continue;
            }
            // A count of zero is an escape: 0 ends the row, 1 ends the picture, 2 moves right and
            // up by the next two bytes, and 3 or more is the number of literal pixels that follow.
            if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                done = true;
            } else if (value == 2) {
                std::uint8_t dx = 0, dy = 0;
                if (!source.u8(dx) || !source.u8(dy)) return fail_short();
                x += dx;
                // The move can lead outside the picture. The loop condition catches y, and both
                // run loops check x before they store.
                y += dy;
            } else {
                const std::uint32_t n = value;
                const std::uint32_t bytes = four ? (n + 1) / 2 : n;
                std::uint8_t run[256];
                if (!source.read_exact(run, bytes)) return fail_short();
                // Literal runs are padded to an even number of bytes. Five RLE4 pixels take 3
                // bytes and one of padding; without this read the following pairs would be out of
                // step.
                if (bytes & 1) source.get();
                for (std::uint32_t i = 0; i < n; ++i, ++x) {
                    // Skips the store but keeps counting, since the whole run has already been
                    // taken from the source.
                    if (x >= width) continue;
                    const std::uint8_t v = four ? ((i & 1) ? (run[i / 2] & 15) : (run[i / 2] >> 4)) : run[i];
                    index[std::size_t{y} * width + x] = v;
                }
            }
        }
        for (std::uint32_t yy = 0; yy < rows; ++yy) {
            // Row 0 of the index buffer is the bottom row, so the rows are turned over here.
            std::uint8_t* out = picture->row(rows - 1 - yy);
            for (std::uint32_t xx = 0; xx < width; ++xx, out += ch) {
                const auto& c = palette[index[std::size_t{yy} * width + xx]];
                out[0] = c[0];
                out[1] = c[1];
                out[2] = c[2];
                if (alpha) out[3] = 255;
            }
        }
    } else {
        // Uncompressed pixels need just one stored row in memory at a time, which is what is
        // charged.
        if (auto r = take_budget(ctx, stride); !r) return std::unexpected(r.error());
        std::vector<std::uint8_t> line(static_cast<std::size_t>(stride));
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (!source.read_exact(line.data(), line.size())) return fail_short();
            std::uint8_t* out = picture->row(top_down ? i : rows - 1 - i);
            const std::uint8_t* in = line.data();
            for (std::uint32_t x = 0; x < width; ++x, out += ch) {
                switch (h.bpp) {
                case 1: case 2: case 4: case 8: {
                    const std::uint64_t bit = std::uint64_t{x} * h.bpp;
                    // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 3
                    // starts at bit 12, so the shift is 8 - 4 - 4 = 0 and it is the low half of
                    // byte 1.
                    const std::uint32_t shift = 8 - h.bpp - static_cast<std::uint32_t>(bit % 8);
                    const std::uint8_t v = static_cast<std::uint8_t>((in[bit / 8] >> shift) & ((1u << h.bpp) - 1));
                    const auto& c = palette[v];
                    out[0] = c[0];
                    out[1] = c[1];
                    out[2] = c[2];
                    if (alpha) out[3] = 255;
                    break;
                }
                case 24:
                    out[0] = in[x * 3 + 2];
                    out[1] = in[x * 3 + 1];
                    out[2] = in[x * 3];
                    if (alpha) out[3] = 255;
                    break;
                case 16:
                case 32: {
                    std::uint32_t px;
                    if (h.bpp == 16) {
                        // Pixels are put together byte by byte, lowest first, so the result does
                        // not depend on the machine's byte order.
                        px = std::uint32_t{in[x * 2]} | (std::uint32_t{in[x * 2 + 1]} << 8);
                    } else {
                        px = std::uint32_t{in[x * 4]} | (std::uint32_t{in[x * 4 + 1]} << 8) |
                             (std::uint32_t{in[x * 4 + 2]} << 16) | (std::uint32_t{in[x * 4 + 3]} << 24);
                    }
                    out[0] = red.get(px);
                    out[1] = green.get(px);
                    out[2] = blue.get(px);
                    // Without an alpha mask the pixel is opaque; the channel itself would give 0,
                    // which is fully transparent.
                    if (alpha) out[3] = alpha_ch.bits != 0 ? alpha_ch.get(px) : 255;
                    break;
                }
                default: break;
                }
            }
        }
    }

    if (ico_mask) {
        // A 32-bit icon whose alpha is all zero relies on its AND mask like the others.
        bool has_alpha_values = false;
        // Lower depths go straight to the mask. At 32 bits a single non-zero alpha value is enough
        // to keep the stored alpha and leave the mask unread.
        if (h.bpp == 32) {
            for (std::size_t i = 3; i < picture->samples.size(); i += 4) {
                if (picture->samples[i] != 0) {
                    has_alpha_values = true;
                    break;
                }
            }
        }
        if (!has_alpha_values) {
            // The mask has one bit per pixel with its own padding to 4 bytes: a 48-pixel row takes
            // 8 bytes. It follows the colour rows, so the source is already in place.
            const std::uint64_t mask_stride = (std::uint64_t{width} + 31) / 32 * 4;
            if (auto r = take_budget(ctx, mask_stride); !r) return std::unexpected(r.error());
            std::vector<std::uint8_t> line(static_cast<std::size_t>(mask_stride));
            bool mask_ok = true;
            for (std::uint32_t i = 0; i < rows && mask_ok; ++i) {
                // A mask that cannot be read in full does not fail the icon. Rows already applied
                // are undone below, so the picture never ends up partly masked.
                if (!source.read_exact(line.data(), line.size())) {
                    mask_ok = false;
                    break;
                }
                std::uint8_t* out = picture->row(rows - 1 - i);
                for (std::uint32_t x = 0; x < width; ++x) {
                    // A set bit means transparent, highest bit first: pixel 10 is bit 5 of byte 1.
                    const bool transparent = (line[x / 8] >> (7 - x % 8)) & 1;
                    out[std::size_t{x} * 4 + 3] = transparent ? 0 : 255;
                }
            }
            if (!mask_ok) {
                // No mask: the icon is opaque.
                for (std::size_t i = 3; i < picture->samples.size(); i += 4) picture->samples[i] = 255;
            }
        }
    }
    return RawPicture{std::move(*picture), 0};
}

// Checks the 14-byte file header and leaves the source at the bitmap header, where read_dib
// starts. The stored file size and the reserved field are read past without being checked.
CodecResult<RawPicture> read_bmp(ByteSource& source, DecodeContext& ctx) {
    std::uint8_t magic[2];
    std::uint32_t file_size = 0, reserved = 0, offset = 0;
    if (!source.read_exact(magic, 2) || !source.le32(file_size) || !source.le32(reserved) || !source.le32(offset)) {
        return std::unexpected(source_failure(source, truncated(SourceKind::Bmp)));
    }
    if (magic[0] != 'B' || magic[1] != 'M') return std::unexpected(decode_error(SourceKind::Bmp, "not a bitmap file"));
    // 14 bytes of file header and at least 12 of bitmap header come before the pixels. The check
    // also keeps the offset from being 0, which read_dib would take as pixels directly behind the
    // palette.
    if (offset < 14 + 12) return std::unexpected(decode_error(SourceKind::Bmp, "the pixel data offset is inside the header"));
    return read_dib(source, ctx, false, offset);
}

// Chooses one entry from the directory and decodes it alone. The sides and depth in the directory
// serve for the choice; the size of the result comes from the embedded picture's own header.
CodecResult<RawPicture> read_ico(ByteSource& source, DecodeContext& ctx) {
    std::uint16_t reserved = 0, type = 0, count = 0;
    if (!source.le16(reserved) || !source.le16(type) || !source.le16(count)) {
        return std::unexpected(source_failure(source, truncated(SourceKind::Ico)));
    }
    if (reserved != 0 || (type != 1 && type != 2)) return std::unexpected(decode_error(SourceKind::Ico, "not an icon file"));
    if (count == 0) return std::unexpected(decode_error(SourceKind::Ico, "the icon holds no picture"));
    // The largest entry, then the deepest.
    std::uint32_t best_size = 0, best_offset = 0;
    std::uint64_t best_area = 0;
    std::uint16_t best_bpp = 0;
    bool found = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t e[16];
        if (!source.read_exact(e, 16)) return std::unexpected(source_failure(source, truncated(SourceKind::Ico)));
        // A side is stored in one byte, so 256 is written as 0.
        const std::uint32_t w = e[0] == 0 ? 256 : e[0];
        const std::uint32_t h = e[1] == 0 ? 256 : e[1];
        const std::uint16_t bpp = static_cast<std::uint16_t>(e[6] | (e[7] << 8));
        const std::uint32_t size = std::uint32_t{e[8]} | (std::uint32_t{e[9]} << 8) | (std::uint32_t{e[10]} << 16) |
                                   (std::uint32_t{e[11]} << 24);
        const std::uint32_t offset = std::uint32_t{e[12]} | (std::uint32_t{e[13]} << 8) | (std::uint32_t{e[14]} << 16) |
                                     (std::uint32_t{e[15]} << 24);
        const std::uint64_t area = std::uint64_t{w} * h;
        // Both comparisons are strict, so among entries equal in area and depth the first one
        // wins.
        if (!found || area > best_area || (area == best_area && bpp > best_bpp)) {
            found = true;
            best_area = area;
            best_bpp = bpp;
            best_size = size;
            best_offset = offset;
        }
    }
    if (!source.seek(best_offset)) return std::unexpected(source_failure(source, truncated(SourceKind::Ico)));
    std::uint8_t head[8];
    if (!source.read_exact(head, 8)) return std::unexpected(source_failure(source, truncated(SourceKind::Ico)));
    // Goes back over the bytes just looked at, because both readers below start at the first byte
    // of the picture.
    source.seek(best_offset);
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        // Eight bytes were just read from best_offset, so the subtraction cannot go below zero. An
        // entry size that runs past the end of the file is cut to what is there.
        const std::uint64_t available = source.size() - best_offset;
        const std::uint64_t length = std::min<std::uint64_t>(best_size, available);
        if (auto r = take_budget(ctx, length); !r) return std::unexpected(r.error());
        std::vector<std::uint8_t> png(static_cast<std::size_t>(length));
        if (!source.read_exact(png.data(), png.size())) return std::unexpected(source_failure(source, truncated(SourceKind::Ico)));
        // The PNG reader gets a source of its own that ends with the entry, so it cannot read on
        // into the next picture.
        MemorySource inner(png);
        auto r = read_png(inner, ctx);
        if (!r) {
            CodecError e = r.error();
            const std::string prefix = "format error decoding PNG";
            // Makes the message name the file the user gave: "format error decoding PNG: x"
            // becomes "format error decoding ICO: embedded PNG: x". Errors of another kind or
            // wording pass unchanged.
            if (e.kind == CodecError::Kind::Picture && e.text.rfind(prefix, 0) == 0) {
                e.text = "format error decoding ICO: embedded PNG" + e.text.substr(prefix.size());
            }
            return std::unexpected(e);
        }
        // Bitmap entries report orientation 0 as well, so an icon gives the same value whichever
        // form its entry has.
        r->exif_orientation = 0;
        return r;
    }
    return read_dib(source, ctx, true, 0);
}

// ---------------------------------------------------------------------------------------------
// Writing

CodecResult<void> write_bmp(const Picture& rgb8, FileSink& sink) {
    const std::uint64_t stride = (std::uint64_t{rgb8.width} * 3 + 3) / 4 * 4;
    const std::uint64_t image = stride * rgb8.height;
    const std::uint64_t total = 54 + image;
    // The file's size field has 32 bits and its sides are signed, hence the limits. With both
    // sides below 2^31 the 64-bit products above cannot have wrapped, so the test of the total
    // holds.
    if (rgb8.width == 0 || rgb8.height == 0 || rgb8.width > INT32_MAX || rgb8.height > INT32_MAX || total > UINT32_MAX) {
        return std::unexpected(encode_error("BMP", "a picture of " + std::to_string(rgb8.width) + " x " +
                                                       std::to_string(rgb8.height) + " pixels does not fit in a BMP file"));
    }
    sink.write("BM", 2);
    sink.le32(static_cast<std::uint32_t>(total));
    sink.le32(0);
    sink.le32(54);
    sink.le32(40);
    sink.le32(rgb8.width);
    // A positive height announces rows from the bottom, which is why the loop below begins with
    // the last one.
    sink.le32(rgb8.height);
    sink.le16(1);
    sink.le16(24);
    sink.le32(BI_RGB);
    sink.le32(static_cast<std::uint32_t>(image));
    sink.le32(2835);  // 72 dots per inch
    sink.le32(2835);
    sink.le32(0);
    sink.le32(0);
    // The line starts zeroed and the loop writes just the colour bytes, so the padding at its end
    // stays zero.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stride), 0);
    for (std::uint32_t i = 0; i < rgb8.height && sink.ok(); ++i) {
        const std::uint8_t* in = rgb8.row(rgb8.height - 1 - i);
        for (std::uint32_t x = 0; x < rgb8.width; ++x) {
            line[x * 3] = in[x * 3 + 2];
            line[x * 3 + 1] = in[x * 3 + 1];
            line[x * 3 + 2] = in[x * 3];
        }
        sink.write(line.data(), line.size());
    }
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    return {};
}

CodecResult<void> write_ico(const Picture& picture, FileSink& sink) {
    if (picture.width == 0 || picture.height == 0 || picture.width > 256 || picture.height > 256) {
        return std::unexpected(encode_error("ICO", "a picture of " + std::to_string(picture.width) + " x " +
                                                       std::to_string(picture.height) +
                                                       " pixels is out of its range (1 to 256 a side)"));
    }
    // The PNG is made before the first byte is written, because the directory entry needs its
    // length and a failed encoding then leaves the sink untouched.
    auto png = png_bytes(convert_layout(picture, PixelLayout::Rgba8));
    if (!png) return std::unexpected(png.error());
    sink.le16(0);
    sink.le16(1);
    sink.le16(1);
    sink.put(static_cast<std::uint8_t>(picture.width == 256 ? 0 : picture.width));
    sink.put(static_cast<std::uint8_t>(picture.height == 256 ? 0 : picture.height));
    sink.put(0);
    sink.put(0);
    sink.le16(1);
    sink.le16(32);
    sink.le32(static_cast<std::uint32_t>(png->size()));
    // The picture starts right after the 6-byte file header and the single 16-byte directory
    // entry.
    sink.le32(22);
    sink.write(png->data(), png->size());
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    return {};
}

}  // namespace quintavel::codec::detail
