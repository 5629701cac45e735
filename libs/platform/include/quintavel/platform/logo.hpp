// The program's logo: a 256 x 256 RGBA picture (our own artwork, drawn by code once per process)
// and icons of any size made from it.
#pragma once

#include <cstdint>
#include <vector>

namespace quintavel::platform {

// 8-bit RGBA pixels, rows from the top, straight alpha.
struct LogoPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The side of the logo in pixels.
inline constexpr std::uint32_t LOGO_SIDE = 256;

// The logo, made once per process (every caller gets the same pixels).
const LogoPixels& decode_logo();

// The logo as an N x N icon: each output pixel averages the source box it covers, colours
// weighted by alpha, alpha the plain mean. N = 0 gives no pixels.
std::vector<std::uint8_t> logo_icon(std::uint32_t size);

}  // namespace quintavel::platform
