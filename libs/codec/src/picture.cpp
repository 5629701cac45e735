// Layouts and the conversions between them.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include <sys/mman.h>

#include "internal.hpp"
#include "quintavel/codec/picture.hpp"

namespace quintavel::codec {

// The switch names the layouts without a default, so that a compiler can warn when a new one is
// left out; the return after it serves values outside the enum.
std::uint32_t channel_count(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16: return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::GrayAlpha16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgb32f: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32f: return 4;
    }
    return 4;
}

std::uint32_t bytes_per_sample(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::GrayAlpha8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8: return 1;
    case PixelLayout::Gray16:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    case PixelLayout::Rgb32f:
    case PixelLayout::Rgba32f: return 4;
    }
    return 1;
}

std::uint32_t bytes_per_pixel(PixelLayout layout) { return channel_count(layout) * bytes_per_sample(layout); }

// Unlike the counts above, this switch has a default: a new layout with alpha must be added here,
// or its alpha is treated as absent.
bool has_alpha(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::GrayAlpha8:
    case PixelLayout::Rgba8:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32f: return true;
    default: return false;
    }
}

bool is_gray(PixelLayout layout) { return channel_count(layout) <= 2; }

const char* layout_name(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8: return "gray8";
    case PixelLayout::GrayAlpha8: return "gray_alpha8";
    case PixelLayout::Rgb8: return "rgb8";
    case PixelLayout::Rgba8: return "rgba8";
    case PixelLayout::Gray16: return "gray16";
    case PixelLayout::GrayAlpha16: return "gray_alpha16";
    case PixelLayout::Rgb16: return "rgb16";
    case PixelLayout::Rgba16: return "rgba16";
    case PixelLayout::Rgb32f: return "rgb32f";
    case PixelLayout::Rgba32f: return "rgba32f";
    }
    return "?";
}

void detail::advise_huge_pages(void* data, std::size_t bytes) {
    // Large blocks come straight from the kernel: asking for huge pages before the first touch
    // turns thousands of page faults into a few (the first touch is most of the cost of a fresh
    // picture buffer).
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    // A block of 4 MiB holds at least one whole aligned 2 MiB page wherever it starts; smaller
    // ones may hold none.
    if (bytes < 2 * HUGE_PAGE) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down, so that the advice covers only pages lying wholly
    // in the block: 4 MiB starting at 1 MiB leave the range from 2 to 4 MiB. It is a hint, so the
    // result of madvise is not looked at.
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void detail::allocate_samples(std::vector<std::uint8_t>& samples, std::size_t bytes) {
    std::vector<std::uint8_t> fresh;
    // reserve obtains the memory without writing to it and resize fills it with zeros, so the
    // advice has to fall between the two. A fresh vector is used because one with enough capacity
    // would keep its old block.
    fresh.reserve(bytes);
    advise_huge_pages(fresh.data(), bytes);
    fresh.resize(bytes);
    samples = std::move(fresh);
}

Picture make_picture(PixelLayout layout, std::uint32_t width, std::uint32_t height) {
    Picture p;
    p.layout = layout;
    p.width = width;
    p.height = height;
    // The width is widened before multiplying: 40000 by 40000 pixels at 4 bytes are 6.4 billion,
    // more than 32 bits hold.
    detail::allocate_samples(p.samples, std::size_t{width} * height * bytes_per_pixel(layout));
    return p;
}

// Divides by 257 (65535 / 255) and rounds to the nearest: 128 gives 0, 129 gives 1 and 65535 gives
// 255. The sum is taken in 32 bits, so adding 128 cannot wrap.
std::uint8_t u16_to_u8(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257); }

std::uint8_t f32_to_u8(float v) {
    // The negated test also catches NaN, for which v > 0 is false and the cast below would be
    // undefined. Values from 1 up are cut to 255, and 0.5 gives 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

std::uint16_t f32_to_u16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
}

namespace {

// Only the three sample types below have a definition, so use with another type does not build.
template <class T>
T load(const std::uint8_t* p);
template <>
std::uint8_t load<std::uint8_t>(const std::uint8_t* p) {
    return *p;
}
template <>
std::uint16_t load<std::uint16_t>(const std::uint8_t* p) {
    return load_u16(p);
}
template <>
float load<float>(const std::uint8_t* p) {
    return load_f32(p);
}

inline void store(std::uint8_t* p, std::uint8_t v) { *p = v; }
inline void store(std::uint8_t* p, std::uint16_t v) { store_u16(p, v); }
inline void store(std::uint8_t* p, float v) { store_f32(p, v); }

// The alpha given to pixels whose layout has none: fully opaque.
template <class T>
constexpr T full();
template <>
constexpr std::uint8_t full<std::uint8_t>() {
    return 255;
}
template <>
constexpr std::uint16_t full<std::uint16_t>() {
    return 65535;
}
template <>
constexpr float full<float>() {
    return 1.0f;
}

template <class D, class S>
D depth(S v) {
    if constexpr (std::is_same_v<D, S>) {
        return v;
    } else if constexpr (std::is_same_v<S, std::uint8_t> && std::is_same_v<D, std::uint16_t>) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
        // 32896; u16_to_u8 turns the result back without loss.
        return static_cast<std::uint16_t>(v * 257u);
    } else if constexpr (std::is_same_v<S, std::uint8_t> && std::is_same_v<D, float>) {
        return static_cast<float>(v) / 255.0f;
    } else if constexpr (std::is_same_v<S, std::uint16_t> && std::is_same_v<D, std::uint8_t>) {
        return u16_to_u8(v);
    } else if constexpr (std::is_same_v<S, std::uint16_t> && std::is_same_v<D, float>) {
        return static_cast<float>(v) / 65535.0f;
    } else if constexpr (std::is_same_v<S, float> && std::is_same_v<D, std::uint8_t>) {
        return f32_to_u8(v);
    } else {
        return f32_to_u16(v);
    }
}

template <class S>
S luma(S r, S g, S b) {
    if constexpr (std::is_same_v<S, float>) {
        return 0.2126f * r + 0.7152f * g + 0.0722f * b;
    } else {
        // The weights add up to 10000, so equal channels keep their value, and 65535 * 10000 still
        // fits 32 bits. The division rounds down: pure red of 255 gives 542130 / 10000 = 54.
        std::uint32_t l = (2126u * r + 7152u * g + 722u * b) / 10000u;
        return static_cast<S>(l);
    }
}

// Brings a pixel to r, g, b and a in the source's sample type S, then writes it at the depth of D.
// The buffer of dst must already be sized for the same width and height, as nothing is checked
// here. Example: the gray_alpha8 pixel (100, 50) becomes 25700, 25700, 25700, 12850 in rgba16.
template <class S, class D>
void convert_rows(const Picture& src, Picture& dst) {
    const std::uint32_t sc = channel_count(src.layout);
    const std::uint32_t dc = channel_count(dst.layout);
    const bool s_alpha = has_alpha(src.layout);
    const bool d_alpha = has_alpha(dst.layout);
    const bool s_gray = sc <= 2;
    const bool d_gray = dc <= 2;
    const std::size_t pixels = std::size_t{src.width} * src.height;
    const std::uint8_t* in = src.samples.data();
    std::uint8_t* out = dst.samples.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        S c[4];
        for (std::uint32_t k = 0; k < sc; ++k) c[k] = load<S>(in + k * sizeof(S));
        in += sc * sizeof(S);
        S r, g, b, a;
        if (s_gray) {
            r = g = b = c[0];
            a = s_alpha ? c[1] : full<S>();
        } else {
            r = c[0];
            g = c[1];
            b = c[2];
            a = s_alpha ? c[3] : full<S>();
        }
        if (d_gray) {
            // Luma is taken at the source's depth, before the change to D, so that 16-bit and
            // float sources keep their finer steps until then.
            S l = s_gray ? r : luma<S>(r, g, b);
            store(out, depth<D, S>(l));
            out += sizeof(D);
        } else {
            store(out, depth<D, S>(r));
            store(out + sizeof(D), depth<D, S>(g));
            store(out + 2 * sizeof(D), depth<D, S>(b));
            out += 3 * sizeof(D);
        }
        // A target without alpha simply loses it, with no blending; flatten_on_white is the way to
        // blend.
        if (d_alpha) {
            store(out, depth<D, S>(a));
            out += sizeof(D);
        }
    }
}

// Together with converted, this picks one of nine instances of convert_rows per picture, which
// keeps the choice of types out of the pixel loop.
template <class S>
void convert_from(const Picture& src, Picture& dst) {
    switch (bytes_per_sample(dst.layout)) {
    case 1: convert_rows<S, std::uint8_t>(src, dst); break;
    case 2: convert_rows<S, std::uint16_t>(src, dst); break;
    default: convert_rows<S, float>(src, dst); break;
    }
}

}  // namespace

namespace {

Picture converted(const Picture& picture, PixelLayout layout) {
    Picture out = make_picture(layout, picture.width, picture.height);
    switch (bytes_per_sample(picture.layout)) {
    case 1: convert_from<std::uint8_t>(picture, out); break;
    case 2: convert_from<std::uint16_t>(picture, out); break;
    default: convert_from<float>(picture, out); break;
    }
    return out;
}

// An 8-bit RGBA picture put on white in its own buffer: each 4-byte pixel becomes 3 bytes at or
// before where it was read.
void flatten_in_place(Picture& rgba) {
    const std::size_t pixels = std::size_t{rgba.width} * rgba.height;
    const std::uint8_t* in = rgba.samples.data();
    std::uint8_t* o = rgba.samples.data();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, o += 3) {
        const std::uint32_t a = in[3];
        const std::uint32_t c[3] = {in[0], in[1], in[2]};
        // Adding 127 before the division rounds to the nearest: black at alpha 128 gives (0 + 255
        // * 127 + 127) / 255 = 127. Alpha 255 keeps the colour and alpha 0 gives 255.
        for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>((c[k] * a + 255u * (255u - a) + 127u) / 255u);
    }
    rgba.layout = PixelLayout::Rgb8;
    rgba.samples.resize(pixels * 3);
}

}  // namespace

Picture convert_layout(const Picture& picture, PixelLayout layout) {
    if (picture.layout == layout) return picture;
    return converted(picture, layout);
}

Picture convert_layout(Picture&& picture, PixelLayout layout) {
    if (picture.layout == layout) return std::move(picture);
    Picture out = converted(picture, layout);
    // Frees the source's samples now instead of when the caller's object ends. During the
    // conversion both buffers exist.
    picture = Picture{};
    return out;
}

RgbaPicture to_rgba8(const Picture& picture) {
    RgbaPicture out;
    out.width = picture.width;
    out.height = picture.height;
    if (picture.layout == PixelLayout::Rgba8) {
        out.pixels = picture.samples;
    } else {
        out.pixels = converted(picture, PixelLayout::Rgba8).samples;
    }
    return out;
}

RgbaPicture to_rgba8(Picture&& picture) {
    // A picture already in Rgba8 passes through by move, so its samples change owner without being
    // copied.
    Picture owned = convert_layout(std::move(picture), PixelLayout::Rgba8);
    RgbaPicture out;
    out.width = owned.width;
    out.height = owned.height;
    out.pixels = std::move(owned.samples);
    return out;
}

Picture from_rgba8(RgbaPicture picture) {
    Picture out;
    out.layout = PixelLayout::Rgba8;
    out.width = picture.width;
    out.height = picture.height;
    out.samples = std::move(picture.pixels);
    return out;
}

Picture flatten_on_white(const Picture& picture) {
    // Opaque pixels keep their colour: only the layout changes.
    if (!has_alpha(picture.layout)) return convert_layout(picture, PixelLayout::Rgb8);
    // The blending overwrites its buffer, so it works on a copy even when the picture is already
    // Rgba8. Deeper pictures are reduced to 8 bits before they are blended.
    Picture out = convert_layout(picture, PixelLayout::Rgba8);
    flatten_in_place(out);
    return out;
}

Picture flatten_on_white(Picture&& picture) {
    if (!has_alpha(picture.layout)) return convert_layout(std::move(picture), PixelLayout::Rgb8);
    // Here an Rgba8 picture is blended in the buffer it came with, without a second allocation.
    Picture out = convert_layout(std::move(picture), PixelLayout::Rgba8);
    flatten_in_place(out);
    return out;
}

}  // namespace quintavel::codec
