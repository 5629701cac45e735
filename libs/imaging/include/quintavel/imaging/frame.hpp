// Frame and background: a picture centred on a larger opaque canvas with a margin, an optional
// aspect ratio, a background of one colour, a gradient or a blurred picture, rounded corners and
// a soft drop shadow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quintavel/codec/picture.hpp"

namespace quintavel::imaging {

using codec::RgbaPicture;

struct FrameBackground {
    struct Solid {
        std::uint8_t r = 0, g = 0, b = 0;
        bool operator==(const Solid&) const = default;
    };
    // Colour stops R, G, B, A (A is not used), from the top-left corner to the bottom-right one;
    // an empty list counts as one white stop.
    struct Gradient {
        std::vector<std::array<std::uint8_t, 4>> stops;
        bool operator==(const Gradient&) const = default;
    };
    // A picture that covers the canvas, scaled and cropped to its middle.
    struct Image {
        RgbaPicture picture;
        bool operator==(const Image&) const = default;
    };

    std::variant<Solid, Gradient, Image> kind = Solid{255, 255, 255};
    bool operator==(const FrameBackground&) const = default;
};

// Every length in pixels of the picture.
struct FrameStyle {
    FrameBackground background;
    std::uint32_t blur = 0;       // box-blur radius of an image background; 0: none
    std::optional<float> ratio;   // canvas width / height; none, 0 or negative: the shape stays
    std::uint32_t padding = 0;    // margin on every side
    std::uint32_t corners = 0;    // corner radius of the picture
    std::uint32_t shadow = 0;     // shadow size; 0: no shadow
};

// The canvas size and the picture's place on it.
struct FrameGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    bool operator==(const FrameGeometry&) const = default;
};

// The canvas of a W x H picture: W and H plus twice the padding (32-bit arithmetic), then one
// side enlarged to the ratio (rounded half away from zero, limited to 32 bits); the picture
// centred (integer halves).
FrameGeometry frame_geometry(std::uint32_t width, std::uint32_t height, const FrameStyle& style);

// The picture on its canvas; every pixel of the result is opaque.
RgbaPicture frame_picture(const RgbaPicture& picture, const FrameStyle& style);

}  // namespace quintavel::imaging
