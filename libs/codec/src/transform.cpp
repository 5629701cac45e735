// Turning, mirroring, cropping and the other picture transforms, and the EXIF orientation.
#include <algorithm>
#include <cstring>

#include "internal.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::codec {

namespace {

// A picture of the same layout and the given size whose every byte is written by the caller.
Picture same_layout(const Picture& src, std::uint32_t out_w, std::uint32_t out_h) {
    Picture out;
    out.layout = src.layout;
    out.width = out_w;
    out.height = out_h;
    detail::allocate_samples(out.samples, src.samples.size());
    return out;
}

// Source pixel (x, y) goes to pixel index origin + x * step_x + y * step_y of the result. The
// picture is walked in square tiles, so both the rows read and the rows written stay in cache
// when a turn makes the writes run down a column.
template <std::size_t N>
void remap_tiles(const Picture& src, Picture& out, std::ptrdiff_t origin, std::ptrdiff_t step_x,
                 std::ptrdiff_t step_y) {
    constexpr std::uint32_t TILE = N <= 4 ? 64 : 32;
    const std::uint8_t* in = src.samples.data();
    std::uint8_t* o = out.samples.data();
    const std::size_t row_bytes = std::size_t{src.width} * N;
    const std::ptrdiff_t step = step_x * static_cast<std::ptrdiff_t>(N);
    for (std::uint32_t ty = 0; ty < src.height; ty += TILE) {
        const std::uint32_t y_end = std::min(src.height, ty + TILE);
        for (std::uint32_t tx = 0; tx < src.width; tx += TILE) {
            const std::uint32_t x_end = std::min(src.width, tx + TILE);
            for (std::uint32_t y = ty; y < y_end; ++y) {
                const std::uint8_t* from = in + y * row_bytes + std::size_t{tx} * N;
                std::uint8_t* to = o + (origin + static_cast<std::ptrdiff_t>(y) * step_y +
                                        static_cast<std::ptrdiff_t>(tx) * step_x) *
                                           static_cast<std::ptrdiff_t>(N);
                // A copy of a size known here is a plain load and store.
                for (std::uint32_t x = tx; x < x_end; ++x, from += N, to += step) std::memcpy(to, from, N);
            }
        }
    }
}

// Moves every pixel: the destination of source pixel (x, y) is pixel
// origin + x * step_x + y * step_y of a result of size out_w x out_h.
Picture remap(const Picture& src, std::uint32_t out_w, std::uint32_t out_h, std::ptrdiff_t origin,
              std::ptrdiff_t step_x, std::ptrdiff_t step_y) {
    Picture out = same_layout(src, out_w, out_h);
    if (src.samples.empty()) return out;
    detail::with_pixel_bytes(src.layout, [&]<std::size_t N>() { remap_tiles<N>(src, out, origin, step_x, step_y); });
    return out;
}

}  // namespace

// The mappings, with w and h the source's size:
Picture turn_clockwise(const Picture& p) {  // (x, y) -> (h - 1 - y, x)
    const std::ptrdiff_t h = p.height;
    return remap(p, p.height, p.width, h - 1, h, -1);
}

Picture turn_counter_clockwise(const Picture& p) {  // (x, y) -> (y, w - 1 - x)
    const std::ptrdiff_t w = p.width, h = p.height;
    return remap(p, p.height, p.width, (w - 1) * h, -h, 1);
}

Picture turn_half(const Picture& p) {  // (x, y) -> (w - 1 - x, h - 1 - y)
    const std::ptrdiff_t w = p.width, h = p.height;
    return remap(p, p.width, p.height, w * h - 1, -1, -w);
}

Picture mirror_left_right(const Picture& p) {  // (x, y) -> (w - 1 - x, y)
    const std::ptrdiff_t w = p.width;
    return remap(p, p.width, p.height, w - 1, -1, w);
}

Picture mirror_top_bottom(const Picture& p) {
    Picture out = same_layout(p, p.width, p.height);
    const std::size_t rb = p.row_bytes();
    for (std::uint32_t y = 0; y < p.height; ++y) {
        if (rb != 0) std::memcpy(out.row(p.height - 1 - y), p.row(y), rb);
    }
    return out;
}

Picture transpose(const Picture& p) {  // (x, y) -> (y, x)
    const std::ptrdiff_t h = p.height;
    return remap(p, p.height, p.width, 0, h, 1);
}

Picture transverse(const Picture& p) {  // (x, y) -> (h - 1 - y, w - 1 - x)
    const std::ptrdiff_t w = p.width, h = p.height;
    return remap(p, p.height, p.width, (w - 1) * h + h - 1, -h, -1);
}

Picture crop_picture(const Picture& p, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                     std::uint32_t height) {
    left = std::min(left, p.width);
    top = std::min(top, p.height);
    width = std::min(width, p.width - left);
    height = std::min(height, p.height - top);
    Picture out = make_picture(p.layout, width, height);
    const std::size_t bpp = bytes_per_pixel(p.layout);
    const std::size_t rb = out.row_bytes();
    for (std::uint32_t y = 0; y < height; ++y) {
        if (rb != 0) std::memcpy(out.row(y), p.row(top + y) + std::size_t{left} * bpp, rb);
    }
    return out;
}

Picture half_size(const Picture& p) {
    const std::uint32_t w = std::max<std::uint32_t>(p.width / 2, 1);
    const std::uint32_t h = std::max<std::uint32_t>(p.height / 2, 1);
    if (w == p.width && h == p.height) return p;
    return resize_picture(p, w, h, ResampleFilter::Lanczos3);
}

Picture gray_picture(const Picture& p) {
    return convert_layout(p, has_alpha(p.layout) ? PixelLayout::GrayAlpha8 : PixelLayout::Gray8);
}

Picture centred_square(const Picture& p) {
    const std::uint32_t s = std::min(p.width, p.height);
    return crop_picture(p, (p.width - s) / 2, (p.height - s) / 2, s, s);
}

Picture apply_transform(Picture picture, PictureTransform transform) {
    switch (transform) {
    case PictureTransform::None: return picture;
    case PictureTransform::HalfSize: return half_size(picture);
    case PictureTransform::TurnClockwise: return turn_clockwise(picture);
    case PictureTransform::TurnCounterClockwise: return turn_counter_clockwise(picture);
    case PictureTransform::Mirror: return mirror_left_right(picture);
    case PictureTransform::Gray: return gray_picture(picture);
    case PictureTransform::CentredSquare: return centred_square(picture);
    }
    return picture;
}

Picture apply_orientation(Picture picture, std::uint8_t orientation) {
    switch (orientation) {
    case 1: return turn_clockwise(picture);
    case 2: return turn_half(picture);
    case 3: return turn_counter_clockwise(picture);
    case 4: return mirror_left_right(picture);
    case 5: return mirror_top_bottom(picture);
    case 6: return transpose(picture);   // turn clockwise, then mirror left to right
    case 7: return transverse(picture);  // turn counter-clockwise, then mirror left to right
    default: return picture;
    }
}

std::uint8_t orientation_from_exif(std::uint16_t exif_value) {
    switch (exif_value) {
    case 6: return 1;
    case 3: return 2;
    case 8: return 3;
    case 2: return 4;
    case 4: return 5;
    case 5: return 6;
    case 7: return 7;
    default: return 0;
    }
}

std::uint16_t exif_orientation_tag(std::span<const std::uint8_t> exif) {
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 0;
    bool little;
    if (exif[0] == 'I' && exif[1] == 'I') little = true;
    else if (exif[0] == 'M' && exif[1] == 'M') little = false;
    else return 0;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? (exif[at] | (exif[at + 1] << 8)) : ((exif[at] << 8) | exif[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint64_t {
        return little ? (std::uint64_t{u16(at)} | (std::uint64_t{u16(at + 2)} << 16))
                      : ((std::uint64_t{u16(at)} << 16) | std::uint64_t{u16(at + 2)});
    };
    if (u16(2) != 42) return 0;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > exif.size()) return 0;
    const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
        if (entry + 12 > exif.size()) return 0;
        const auto at = static_cast<std::size_t>(entry);
        if (u16(at) != 0x0112) continue;
        const std::uint32_t type = u16(at + 2);
        if (type == 3) return static_cast<std::uint16_t>(u16(at + 8));          // SHORT
        if (type == 4) return static_cast<std::uint16_t>(u32(at + 8) & 0xFFFF);  // LONG, seen in the wild
        return 0;
    }
    return 0;
}

}  // namespace quintavel::codec
