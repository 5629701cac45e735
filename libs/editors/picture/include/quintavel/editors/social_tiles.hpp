// The ready-made social network formats of the crop editors and the tiles that offer them: each
// tile shows the format's shape (filled with the user's picture when there is one), its name and
// its pixel size; a click picks it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;

struct SocialFormat {
    std::uint8_t network;  // 0 Instagram, 1 TikTok, 2 YouTube, 3 Facebook, 4 X, 5 LinkedIn, 6 Pinterest
    std::uint32_t width;
    ui::MessageId name;
    std::uint32_t height;
};

inline constexpr std::array<SocialFormat, 13> SOCIAL_FORMATS = {{
    {0, 1080, ui::MessageId::SquarePost, 1080},
    {0, 1080, ui::MessageId::PortraitPost, 1350},
    {0, 1080, ui::MessageId::StoryReels, 1920},
    {1, 1080, ui::MessageId::VideoCover, 1920},
    {2, 1280, ui::MessageId::VideoThumbnail, 720},
    {2, 2560, ui::MessageId::ChannelBanner, 1440},
    {3, 1200, ui::MessageId::Post, 630},
    {3, 851, ui::MessageId::Cover, 315},
    {4, 1600, ui::MessageId::Post, 900},
    {4, 1500, ui::MessageId::Header, 500},
    {5, 1200, ui::MessageId::Post, 627},
    {5, 1584, ui::MessageId::Cover, 396},
    {6, 1000, ui::MessageId::Pin, 1500},
}};

// The texts of one tile, laid out: the name cut to one line (ending in "…" when it does not fit)
// and the size text ("1080×1350") with their sizes in points.
struct TileText {
    std::size_t row = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string name;
    std::string size;
    ImVec2 name_size;
    ImVec2 size_size;
};
// The tiles of the network in table order, for a tile row `available` points wide.
std::vector<TileText> preset_tile_texts(std::uint8_t network, UiLanguage language, float available);

// The tile sizes: the common height of a network's tiles and one tile's width.
float preset_tile_height(const std::vector<TileText>& texts);
float preset_tile_width(const TileText& text);

// The format's shape rectangle: 30 points wide for formats wider than 15:11, else 22 high.
ImVec2 social_shape_size(std::uint32_t width, std::uint32_t height);

// The part of a picture shown in a format's shape, as texture coordinates: the picture cropped
// about its centre to the format's proportions.
struct UvRect {
    ImVec2 min;
    ImVec2 max;
};
UvRect social_picture_crop(std::uint32_t format_width, std::uint32_t format_height, std::uint32_t picture_width,
                           std::uint32_t picture_height);

// The user's picture for the shapes.
struct TilePicture {
    ImTextureID texture{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Draws the network's tiles in a wrapping row; `picked` gets the row of a clicked tile (none when
// nothing was clicked).
void preset_tiles(std::uint8_t network, const ui::Palette& palette, UiLanguage language,
                  std::optional<std::size_t> current, const std::optional<TilePicture>& picture,
                  std::optional<std::size_t>& picked);

}  // namespace quintavel::editors
