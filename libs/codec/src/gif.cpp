// GIF through giflib: the first frame on the logical screen, and one-frame files with a palette
// of at most 256 colours (one of them transparent when the picture has transparency).
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// Callback through which giflib pulls its input; `UserData` is the ByteSource passed to DGifOpen.
// A count of zero or less returns 0 before the cast, since a negative int would become a huge
// size_t. A short count is how giflib learns that the data ended or a read failed.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
    auto* source = static_cast<ByteSource*>(gif->UserData);
    return n <= 0 ? 0 : static_cast<int>(source->read(buf, static_cast<std::size_t>(n)));
}

// GifErrorString returns null for codes it does not know, and building a std::string from null is
// undefined, hence the fallback text.
std::string gif_error_text(int code) {
    const char* s = GifErrorString(code);
    return s != nullptr ? s : "unknown error";
}

// Closes the decoder on every return path of the two reading functions. `gif` stays null when
// DGifOpen fails, and then there is nothing to close.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        if (gif != nullptr) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};

// Chooses the error for a failed giflib call. Both branches go through source_failure, so an I/O
// error kept by the source takes precedence over any complaint about the data.
CodecError gif_failure(ByteSource& source, int code) {
    // giflib reports a short read under several names ("no screen descriptor", ...).
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON || source.tell() >= source.size()) {
        return source_failure(source, truncated(SourceKind::Gif));
    }
    return source_failure(source, decode_error(SourceKind::Gif, gif_error_text(code)));
}

}  // namespace

CodecResult<RawPicture> read_gif(ByteSource& source, DecodeContext& ctx) {
    int err = 0;
    GifCloser closer;
    closer.gif = DGifOpen(&source, gif_read, &err);
    GifFileType* gif = closer.gif;
    if (gif == nullptr) return std::unexpected(gif_failure(source, err));
    // Palette index that is not drawn, or -1 for none. It has to live outside the loop because the
    // graphics control extension that sets it comes before the image descriptor it applies to.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(gif_failure(source, gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(decode_error(SourceKind::Gif, "the file has no frame"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(gif_failure(source, gif->Error));
            // `ext[0]` is the length of the block and the data follows it: `ext[1]` holds the
            // flags, with bit 0 meaning a transparent index is present, and `ext[4]` is that
            // index. A later control block without the bit resets the value to -1, so the last one
            // before the frame counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                transparent = (ext[1] & 1) != 0 ? ext[4] : -1;
            }
            // All sub-blocks of the extension must be consumed, up to the null that ends them, or
            // the next record type would be read from the middle of the extension.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(gif_failure(source, gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_failure(source, gif->Error));
        const GifImageDesc& desc = gif->Image;
        // The frame's own colour table takes precedence over the one of the whole file. Both may
        // be absent, which matters only once pixels are wanted, so the null check comes after the
        // header-only return.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
            return std::unexpected(decode_error(SourceKind::Gif, "the frame has no size"));
        }
        // The picture is the logical screen, grown when the frame reaches beyond it.
        const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, desc.Left + desc.Width));
        // With a screen height of 100 and a frame of 20 rows at top 90, the picture gets 110 rows.
        // Together with the check for negative offsets this keeps the frame's rows and columns
        // inside the picture, which `put_row` relies on.
        const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, desc.Top + desc.Height));
        auto picture = new_picture(ctx, PixelLayout::Rgba8, width, height);
        if (!picture) return std::unexpected(picture.error());
        if (ctx.header_only) return RawPicture{std::move(*picture), 0};
        if (map == nullptr) return std::unexpected(decode_error(SourceKind::Gif, "the frame has no colour table"));
        // The row buffer is charged to the same budget as the picture, before it is allocated.
        if (auto r = take_budget(ctx, static_cast<std::uint64_t>(desc.Width)); !r) return std::unexpected(r.error());
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Copies the decoded `line` to its place on the screen: `row` counts within the frame, so
        // Top is added to it and Left moves the start by 4 bytes a pixel.
        auto put_row = [&](int row) {
            std::uint8_t* out = picture->row(static_cast<std::uint32_t>(desc.Top + row)) + std::size_t(desc.Left) * 4;
            for (int x = 0; x < desc.Width; ++x, out += 4) {
                const int index = line[static_cast<std::size_t>(x)];
                // A colour table may have fewer than 256 entries while the data still holds larger
                // indices; such pixels are skipped rather than read past the end of the table.
                if (index == transparent || index >= map->ColorCount) continue;  // stays transparent
                const GifColorType& c = map->Colors[index];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = 255;
            }
        };
        if (desc.Interlace) {
            static constexpr int START[] = {0, 4, 2, 1};
            static constexpr int STEP[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4,
                // then 2, 6, then 1, 3, 5, 7, 9, so each row is written once.
                for (int row = START[pass]; row < desc.Height; row += STEP[pass]) {
                    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                        return std::unexpected(gif_failure(source, gif->Error));
                    }
                    put_row(row);
                }
            }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                    return std::unexpected(gif_failure(source, gif->Error));
                }
                put_row(row);
            }
        }
        // Returning from inside the loop is what limits the reader to the first frame; later
        // records are not looked at.
        return RawPicture{std::move(*picture), 0};
    }
}

// Walks the record structure from the source's current position and leaves the source moved, so a
// caller that wants to decode from it afterwards has to seek back. Any giflib failure counts as no
// second frame.
bool gif_has_frames_after_first(ByteSource& source) {
    int err = 0;
    GifCloser closer;
    closer.gif = DGifOpen(&source, gif_read, &err);
    GifFileType* gif = closer.gif;
    if (gif == nullptr) return false;
    int frames = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return false;
        GifByteType* block = nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            // The second descriptor is enough for the answer, so it is not parsed and damage
            // behind it does not matter.
            if (++frames == 2) return true;
            // The frame's compressed data is stepped over, not decoded.
            int size = 0;
            // The descriptor has to be read before the compressed data, and then every data block
            // must be drained so that the next record type is read from the right place.
            if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
            while (block != nullptr) {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Colours in index order. `transparent` is the index of the transparent entry, which is placed
// last, or -1 when every pixel is opaque.
struct Palette {
    std::vector<std::array<std::uint8_t, 3>> colours;
    int transparent = -1;
};

// 6 bits per channel: the histogram and the colour-to-index cache have 2^18 entries.
constexpr int BITS = 6;
constexpr int LEVELS = 1 << BITS;
// Packs the top 6 bits of red, green and blue into one number, red highest. For (255, 128, 3) the
// levels are 63, 32 and 0, giving 63 * 4096 + 32 * 64 + 0 = 260096.
constexpr std::uint32_t key_of(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} >> (8 - BITS) << (2 * BITS)) | (std::uint32_t{p[1]} >> (8 - BITS) << BITS) |
           (std::uint32_t{p[2]} >> (8 - BITS));
}

// The sums keep the full 8-bit values, so an averaged colour is finer than the bin's own step of
// 4. At most 65535 x 65535 pixels reach the histogram, which still fits the 32-bit count, while
// the sums need 64 bits.
struct Bin {
    std::uint32_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

// A group of bins that will become one palette colour. `lo` and `hi` are inclusive levels from 0
// to 63 per channel; they and `pixels` are derived from `keys`, so measure must run again whenever
// the keys change.
struct Box {
    std::vector<std::uint32_t> keys;  // non-empty bins
    std::uint64_t pixels = 0;
    int lo[3], hi[3];
};

void measure(Box& box, const std::vector<Bin>& bins) {
    box.pixels = 0;
    for (int c = 0; c < 3; ++c) {
        // Start values beyond both ends of the range, so the first key replaces them.
        box.lo[c] = LEVELS;
        box.hi[c] = -1;
    }
    for (std::uint32_t key : box.keys) {
        const int v[3] = {static_cast<int>(key >> (2 * BITS)), static_cast<int>((key >> BITS) & (LEVELS - 1)),
                          static_cast<int>(key & (LEVELS - 1))};
        for (int c = 0; c < 3; ++c) {
            box.lo[c] = std::min(box.lo[c], v[c]);
            box.hi[c] = std::max(box.hi[c], v[c]);
        }
        box.pixels += bins[key].count;
    }
}

// Median cut over the 18-bit histogram of the opaque pixels.
std::vector<std::array<std::uint8_t, 3>> median_cut(const std::vector<Bin>& bins, std::size_t wanted) {
    std::vector<Box> boxes(1);
    // Going upwards through the histogram collects the occupied bins; when there is no opaque
    // pixel the box stays empty, is never split and yields no colour.
    for (std::uint32_t k = 0; k < bins.size(); ++k) {
        if (bins[k].count != 0) boxes[0].keys.push_back(k);
    }
    measure(boxes[0], bins);
    while (boxes.size() < wanted) {
        // Split the box with the most pixels times its widest range.
        std::size_t best = boxes.size();
        std::uint64_t best_score = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // A box with a single bin cannot be divided, however many pixels it holds.
            if (boxes[i].keys.size() < 2) continue;
            int range = 0;
            for (int c = 0; c < 3; ++c) range = std::max(range, boxes[i].hi[c] - boxes[i].lo[c]);
            // For example, 1000 pixels over a range of 9 score 10000 and beat 3000 pixels over a
            // range of 2, which score 9000. On equal scores the earlier box is kept.
            const std::uint64_t score = boxes[i].pixels * static_cast<std::uint64_t>(range + 1);
            if (score > best_score) {
                best_score = score;
                best = i;
            }
        }
        // No box has two bins left, so the palette ends up with fewer colours than wanted.
        if (best == boxes.size()) break;
        Box& box = boxes[best];
        int axis = 0;
        for (int c = 1; c < 3; ++c) {
            if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
        }
        // Moves the chosen channel's 6 bits to the bottom of the key: 12 for red, 6 for green, 0
        // for blue.
        const int shift = (2 - axis) * BITS;
        // Equal levels are ordered by the whole key, which makes the order total; otherwise the
        // cut could vary between implementations of std::sort.
        std::sort(box.keys.begin(), box.keys.end(), [shift](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t va = (a >> shift) & (LEVELS - 1), vb = (b >> shift) & (LEVELS - 1);
            return va != vb ? va < vb : a < b;
        });
        // Cut at the pixel median, keeping at least one bin on each side.
        std::uint64_t half = box.pixels / 2, acc = 0;
        std::size_t cut = 1;
        // The loop stops before the last bin so the right side is not empty. Bins of 5, 1, 1, 1
        // pixels have half = 4 and are cut after the first; bins of 1, 1, 1, 5 never reach 4 and
        // are cut after the third.
        for (std::size_t i = 0; i + 1 < box.keys.size(); ++i) {
            acc += bins[box.keys[i]].count;
            cut = i + 1;
            if (acc >= half) break;
        }
        Box other;
        other.keys.assign(box.keys.begin() + static_cast<std::ptrdiff_t>(cut), box.keys.end());
        box.keys.resize(cut);
        measure(box, bins);
        measure(other, bins);
        // May reallocate `boxes` and leave `box` dangling, so both halves are measured first and
        // `box` is not used after this.
        boxes.push_back(std::move(other));
    }
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (const Box& box : boxes) {
        std::uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (std::uint32_t key : box.keys) {
            for (int c = 0; c < 3; ++c) sum[c] += bins[key].sum[c];
            n += bins[key].count;
        }
        if (n == 0) continue;
        // Adding n / 2 rounds to the nearest value instead of down: a sum of 301 over 2 pixels
        // gives 151.
        colours.push_back({static_cast<std::uint8_t>((sum[0] + n / 2) / n), static_cast<std::uint8_t>((sum[1] + n / 2) / n),
                           static_cast<std::uint8_t>((sum[2] + n / 2) / n)});
    }
    return colours;
}

// Linear search by weighted squared distance, with green counting most: a difference of 10 costs
// 400 in green, 300 in blue and 200 in red. Equal distances keep the lower index, and an empty
// list gives 0. The largest distance is 9 * 255 * 255 = 585225, well below the start value.
int nearest(const std::vector<std::array<std::uint8_t, 3>>& colours, const std::uint8_t* p) {
    int best = 0;
    int best_d = 1 << 30;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int dr = colours[i][0] - p[0], dg = colours[i][1] - p[1], db = colours[i][2] - p[2];
        const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Index pixels (one byte each) and the palette. Alpha below 128 is the transparent index.
void quantise(const Picture& rgba, Palette& palette, std::vector<std::uint8_t>& indices) {
    const std::size_t pixels = std::size_t{rgba.width} * rgba.height;
    const std::uint8_t* px = rgba.samples.data();
    bool any_transparent = false;
    // Distinct opaque colours, gathered until a 257th one shows that an exact palette is
    // impossible. The map's values are filled in later, once the colours have been sorted.
    std::unordered_map<std::uint32_t, int> exact;
    bool small = true;
    for (std::size_t i = 0; i < pixels; ++i, px += 4) {
        if (px[3] < 128) {
            any_transparent = true;
            continue;
        }
        if (small) {
            const std::uint32_t rgb = (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
            if (exact.find(rgb) == exact.end()) {
                if (exact.size() >= 256) small = false;
                else exact.emplace(rgb, 0);
            }
        }
    }
    // The transparent entry takes one of the 256 indices that fit a byte, so 256 opaque colours
    // plus transparency no longer qualify for the exact path.
    const std::size_t room = any_transparent ? 255 : 256;
    indices.resize(pixels);
    px = rgba.samples.data();
    if (small && exact.size() <= room) {
        std::vector<std::uint32_t> sorted;
        for (auto& [rgb, _] : exact) sorted.push_back(rgb);
        // The iteration order of an unordered_map is unspecified; sorting makes the same picture
        // give the same palette and indices.
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            exact[sorted[i]] = static_cast<int>(i);
            palette.colours.push_back({static_cast<std::uint8_t>(sorted[i] >> 16),
                                       static_cast<std::uint8_t>(sorted[i] >> 8), static_cast<std::uint8_t>(sorted[i])});
        }
        // Appended after the opaque colours so that their indices do not shift. With no opaque
        // pixel at all it is the only entry, index 0.
        if (any_transparent) {
            palette.transparent = static_cast<int>(palette.colours.size());
            palette.colours.push_back({0, 0, 0});
        }
        for (std::size_t i = 0; i < pixels; ++i, px += 4) {
            if (px[3] < 128) {
                indices[i] = static_cast<std::uint8_t>(palette.transparent);
            } else {
                indices[i] = static_cast<std::uint8_t>(exact[(std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2]]);
            }
        }
        return;
    }
    // From here on colours are approximated: a histogram of 262144 bins is filled from the opaque
    // pixels and reduced to at most `room` colours.
    std::vector<Bin> bins(std::size_t{1} << (3 * BITS));
    for (std::size_t i = 0; i < pixels; ++i, px += 4) {
        if (px[3] < 128) continue;
        Bin& b = bins[key_of(px)];
        ++b.count;
        for (int c = 0; c < 3; ++c) b.sum[c] += px[c];
    }
    palette.colours = median_cut(bins, room);
    if (palette.colours.empty()) palette.colours.push_back({0, 0, 0});
    if (any_transparent) {
        palette.transparent = static_cast<int>(palette.colours.size());
        palette.colours.push_back({0, 0, 0});
    }
    const std::size_t opaque_colours = palette.colours.size() - (any_transparent ? 1 : 0);
    // The search list leaves out the transparent entry: its stored colour is black, and a dark
    // opaque pixel could otherwise be matched to it and vanish.
    std::vector<std::array<std::uint8_t, 3>> opaque(palette.colours.begin(),
                                                    palette.colours.begin() + static_cast<std::ptrdiff_t>(opaque_colours));
    // Palette index per bin, -1 until first needed, so the search runs at most once for each bin.
    // It is signed and 16 bits wide to hold both -1 and 0 to 255.
    std::vector<std::int16_t> cache(bins.size(), -1);
    px = rgba.samples.data();
    for (std::size_t i = 0; i < pixels; ++i, px += 4) {
        if (px[3] < 128) {
            indices[i] = static_cast<std::uint8_t>(palette.transparent);
            continue;
        }
        const std::uint32_t key = key_of(px);
        if (cache[key] < 0) {
            // The bin's centre stands for every colour of the bin.
            const std::uint8_t centre[3] = {
                static_cast<std::uint8_t>(((key >> (2 * BITS)) << (8 - BITS)) | (1 << (7 - BITS))),
                static_cast<std::uint8_t>((((key >> BITS) & (LEVELS - 1)) << (8 - BITS)) | (1 << (7 - BITS))),
                static_cast<std::uint8_t>(((key & (LEVELS - 1)) << (8 - BITS)) | (1 << (7 - BITS)))};
            // The centre is the bin's lowest value plus 2 in each channel: level 10 covers 40 to
            // 43 and is searched as 42.
            cache[key] = static_cast<std::int16_t>(nearest(opaque, centre));
        }
        indices[i] = static_cast<std::uint8_t>(cache[key]);
    }
}

// Callback through which giflib hands over its output; `UserData` is the FileSink given to
// EGifOpen. The sink reports no count of its own, so its error state is turned into one, with 0
// telling giflib that the write failed.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* sink = static_cast<FileSink*>(gif->UserData);
    sink->write(data, static_cast<std::size_t>(n));
    return sink->ok() ? n : 0;
}

}  // namespace

CodecResult<void> write_gif(const Picture& picture, FileSink& sink) {
    // GIF stores width and height in 16 bits. The check comes before any conversion, so the later
    // casts to int and the pixel counts stay in range.
    if (picture.width == 0 || picture.height == 0 || picture.width > 65535 || picture.height > 65535) {
        return std::unexpected(encode_error("GIF", "a picture of " + std::to_string(picture.width) + " x " +
                                                       std::to_string(picture.height) +
                                                       " pixels is out of its range (1 to 65535 a side)"));
    }
    const Picture rgba = convert_layout(picture, PixelLayout::Rgba8);
    Palette palette;
    std::vector<std::uint8_t> indices;
    quantise(rgba, palette, indices);

    // A GIF colour table has a power of two of entries, from 2 to 256, and GifMakeMapObject
    // rejects other counts. A palette of 5 colours goes 2, 4, 8, and the 3 spare entries remain
    // black.
    int size = 2;
    while (size < static_cast<int>(palette.colours.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.colours.size(); ++i) {
        colours[i] = GifColorType{palette.colours[i][0], palette.colours[i][1], palette.colours[i][2]};
    }
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (map == nullptr) return std::unexpected(encode_error("GIF", "cannot make the colour table"));

    int err = 0;
    GifFileType* gif = EGifOpen(&sink, gif_write, &err);
    if (gif == nullptr) {
        // The map belongs to this function and not to the encoder, so it must be freed on this
        // path as well as after closing.
        GifFreeMapObject(map);
        return std::unexpected(encode_error("GIF", gif_error_text(err)));
    }
    bool ok = true;
    // Must come before the screen descriptor, because that call writes the version header.
    // Transparency needs the 89a version, as its extension does not exist in 87a.
    EGifSetGifVersion(gif, palette.transparent >= 0);
    ok = EGifPutScreenDesc(gif, static_cast<int>(picture.width), static_cast<int>(picture.height), 8, 0, map) != GIF_ERROR;
    if (ok && palette.transparent >= 0) {
        // Flags with only the transparency bit set, a delay of zero in two bytes, then the
        // transparent index. It has to be written before the image descriptor to apply to that
        // frame.
        const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(palette.transparent)};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
    }
    if (ok) {
        // A null colour map makes the frame use the table written with the screen descriptor.
        ok = EGifPutImageDesc(gif, 0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height), false,
                              nullptr) != GIF_ERROR;
    }
    for (std::uint32_t y = 0; ok && y < picture.height; ++y) {
        ok = EGifPutLine(gif, indices.data() + std::size_t{y} * picture.width, static_cast<int>(picture.width)) != GIF_ERROR;
    }
    // Read before closing, since EGifCloseFile frees `gif`.
    const int code = gif->Error;
    err = 0;
    // Runs even after a failure, because it also releases the encoder; its result is looked at
    // only when the earlier steps succeeded.
    const bool closed = EGifCloseFile(gif, &err) != GIF_ERROR;
    GifFreeMapObject(map);
    // The sink is asked first: when the file could not be written, giflib's own codes would only
    // say that a write failed, while the sink holds the system's reason.
    if (!sink.ok()) return std::unexpected(CodecError::io(sink.error()));
    if (!ok) return std::unexpected(encode_error("GIF", gif_error_text(code)));
    if (!closed) return std::unexpected(encode_error("GIF", gif_error_text(err)));
    return {};
}

}  // namespace quintavel::codec::detail
