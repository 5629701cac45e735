// Pictures in memory: the decoded picture in the layout its file has, the shared 8-bit RGBA
// picture of the imaging operations, and the conversions between layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quintavel::codec {

// Sample layouts, in this order. 16-bit samples are stored in the machine's byte order, 32-bit
// float samples as `float`.
enum class PixelLayout : std::uint8_t {
    Gray8,
    GrayAlpha8,
    Rgb8,
    Rgba8,
    Gray16,
    GrayAlpha16,
    Rgb16,
    Rgba16,
    Rgb32f,
    Rgba32f,
};

// Channels per pixel (1 to 4).
std::uint32_t channel_count(PixelLayout layout);
// Bytes per sample: 1, 2 or 4.
std::uint32_t bytes_per_sample(PixelLayout layout);
// Bytes per pixel.
std::uint32_t bytes_per_pixel(PixelLayout layout);
// True for the layouts whose last channel is alpha.
bool has_alpha(PixelLayout layout);
// True for gray8 / gray_alpha8 / gray16 / gray_alpha16.
bool is_gray(PixelLayout layout);
// "gray8", "rgba16", ...
const char* layout_name(PixelLayout layout);

// A decoded picture: its layout, its size and its samples, row by row from the top-left corner,
// rows packed without padding.
struct Picture {
    PixelLayout layout = PixelLayout::Rgba8;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> samples;

    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(layout); }
    std::uint8_t* row(std::uint32_t y) { return samples.data() + std::size_t{y} * row_bytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return samples.data() + std::size_t{y} * row_bytes(); }

    bool operator==(const Picture&) const = default;
};

// A picture of the given layout and size with every sample zero.
Picture make_picture(PixelLayout layout, std::uint32_t width, std::uint32_t height);

// Reads and writes samples of the wider layouts without aliasing problems.
inline std::uint16_t load_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline float load_f32(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store_f32(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// The shared 8-bit RGBA picture of the imaging operations: straight (not premultiplied) alpha,
// rows from the top, 4 bytes per pixel.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const RgbaPicture&) const = default;
};

// Sample conversions used everywhere a layout changes: 16-bit to 8-bit rounds (v + 128) / 257;
// 8-bit to 16-bit multiplies by 257; floats are limited to 0..1 and scaled with rounding.
std::uint8_t u16_to_u8(std::uint16_t v);
std::uint8_t f32_to_u8(float v);
std::uint16_t f32_to_u16(float v);

// The picture converted to another layout: gray is copied into R, G and B; colour becomes gray
// by the Rec. 709 luma (0.2126 R + 0.7152 G + 0.0722 B); missing alpha is opaque; dropped alpha
// is dropped (not flattened). A picture moved in that already has the layout is given back
// without a copy.
Picture convert_layout(const Picture& picture, PixelLayout layout);
Picture convert_layout(Picture&& picture, PixelLayout layout);

// The picture as 8-bit RGBA. A picture moved in that is already rgba8 gives its samples over
// without a copy; any other is converted and let go before the result is returned.
RgbaPicture to_rgba8(const Picture& picture);
RgbaPicture to_rgba8(Picture&& picture);
// An 8-bit RGBA picture as a `Picture` of layout rgba8 (the pixels are taken over).
Picture from_rgba8(RgbaPicture picture);

// The picture converted to 8-bit RGBA and then put on white: each channel becomes
// (c x a + 255 x (255 - a) + 127) / 255; the result is an RGB8 picture of the same size. The
// picture's own buffer is reused when it is moved in and its layout allows.
Picture flatten_on_white(const Picture& picture);
Picture flatten_on_white(Picture&& picture);

}  // namespace quintavel::codec
