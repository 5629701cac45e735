// A picture editor's loaded input for the tests: a black RGB picture of the full size and a
// preview of its own size filled with one grey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/picture_load.hpp"

namespace quintavel::editors::testing {

inline PictureLoadMessage loaded_picture(std::uint32_t width, std::uint32_t height, std::uint32_t preview_width,
                                         std::uint32_t preview_height, std::uint8_t fill = 255) {
    LoadedPicture picture;
    picture.full = std::make_shared<const codec::Picture>(codec::make_picture(codec::PixelLayout::Rgb8, width, height));
    picture.preview = {preview_width, preview_height,
                       std::vector<std::uint8_t>(std::size_t{preview_width} * preview_height * 4, fill)};
    return picture;
}

}  // namespace quintavel::editors::testing
