// Photo adjustments: the eighteen sliders of the photo editor (light, colour and detail) applied
// in floating point to R, G and B of an RGBA picture; alpha is never touched.
#pragma once

#include <cstdint>
#include <vector>

#include "quintavel/codec/picture.hpp"

namespace quintavel::imaging {

using codec::RgbaPicture;

// The sliders, in this order. Each is clamped to its range before use (values outside act like
// the nearest end); `sharpness`, `noise_reduction` and `grain` act only above 0.
struct Adjustments {
    float exposure = 0;         // -3 to 3 stops (a factor of 2 each) in linear light
    float brightness = 0;       // -100 to 100, tone curve exponent
    float contrast = 0;         // -100 to 100, slope around mid-gray
    float highlights = 0;       // -100 to 100
    float shadows = 0;          // -100 to 100
    float whites = 0;           // -100 to 100, white level
    float blacks = 0;           // -100 to 100, black level
    float gamma = 0;            // -100 to 100, tone curve exponent
    float temperature = 0;      // -100 to 100, red against blue in linear light
    float tint = 0;             // -100 to 100, green in linear light
    float saturation = 0;       // -100 to 100, colour strength of all pixels
    float vibrance = 0;         // -100 to 100, colour strength of dull pixels
    float hue = 0;              // -180 to 180 degrees around the gray axis
    float clarity = 0;          // -100 to 100, midtone local contrast
    float sharpness = 0;        // 0 to 100, fine detail
    float noise_reduction = 0;  // 0 to 100, edge-keeping smoothing
    float grain = 0;            // 0 to 100, film grain (the same pattern on every run)
    float dehaze = 0;           // -100 to 100, remove (positive) or add (negative) haze

    bool operator==(const Adjustments&) const = default;
};

// The adjusted copy of the picture, of the same size. All eighteen values exactly 0 (a NaN is
// not 0) give an exact copy.
RgbaPicture adjust_picture(const RgbaPicture& picture, const Adjustments& adjustments);

// The same on an 8-bit RGB or RGBA picture in place (the result equals adjust_picture on its RGBA
// form); false, and nothing changed, for any other layout.
bool adjust_picture_in_place(codec::Picture& picture, const Adjustments& adjustments);

// Three rounds of a horizontal box blur of every row followed by a vertical box blur of every
// column, each over 2r + 1 samples centred on the sample (positions outside take the nearest edge
// sample), kept as a running sum so the cost does not grow with r. Radius 0: the plane unchanged.
std::vector<float> box_blur_plane(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t radius);
// The same in the plane's own samples (one plane-sized buffer more while it works, not two).
void box_blur_plane_in_place(std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                             std::uint32_t radius);

// Adds local luma contrast to an RGB float buffer (3 floats per pixel, row-major): L = luma,
// B = box blur of L, d = (L - B) x amount, with midtone weighting d x (1 - (2 clamp01(L) - 1)^2);
// d is added to R, G and B.
void sharpen_luma(std::vector<float>& rgb, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                  bool midtone_weighting, float amount);

}  // namespace quintavel::imaging
