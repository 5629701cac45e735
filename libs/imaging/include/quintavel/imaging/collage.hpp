// Collage: several pictures laid out on one canvas (grid, row, column or one featured picture
// beside a stack of the others), each filling its cell or shown whole inside it, with even
// spacing, rounded cell corners and a background colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quintavel/codec/picture.hpp"

namespace quintavel::imaging {

using codec::RgbaPicture;

struct CollageSpec {
    std::uint32_t layout = 0;   // 0 grid, 1 row, 2 column, 3 featured
    std::uint32_t columns = 0;  // columns of the grid (0 counts as 1)
    std::uint32_t width = 0;    // canvas size (0 counts as 1)
    std::uint32_t height = 0;
    std::uint32_t spacing = 0;  // between cells and around the edge
    std::uint32_t corners = 0;  // corner radius of each cell
    std::array<std::uint8_t, 4> background = {255, 255, 255, 255};
    bool whole = false;         // true: each picture whole in its cell; false: it fills the cell
};

// A cell of the canvas in pixels.
struct CollageCell {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const CollageCell&) const = default;
};

// One cell per picture, in picture order, for `count` pictures.
std::vector<CollageCell> collage_cells(std::size_t count, const CollageSpec& spec);

// The canvas of max(width, 1) x max(height, 1) pixels with the pictures in their cells.
RgbaPicture make_collage(std::span<const RgbaPicture> pictures, const CollageSpec& spec);
// The same for `count` pictures asked for one at a time, in order (each is let go once its tile
// is drawn, so that one picture at a time is held); none as soon as `picture_at` gives none.
std::optional<RgbaPicture> make_collage(std::size_t count,
                                        const std::function<std::optional<RgbaPicture>(std::size_t)>& picture_at,
                                        const CollageSpec& spec);

}  // namespace quintavel::imaging
