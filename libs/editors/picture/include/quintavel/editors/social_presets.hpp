// The social networks of the crop editors: a row of small marked chips, one per network; a click
// on a network picks its first format at once and opens the frame with all its format tiles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/social_tiles.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

inline constexpr std::size_t SOCIAL_NETWORK_COUNT = 7;

struct SocialNetwork {
    std::string_view name;            // the chip's hover text
    std::optional<ui::Color> brand;   // none: near-black
};

inline constexpr std::array<SocialNetwork, SOCIAL_NETWORK_COUNT> SOCIAL_NETWORKS = {{
    {"Instagram", ui::Color::rgb(0xE4, 0x40, 0x5F)},
    {"TikTok", std::nullopt},
    {"YouTube", ui::Color::rgb(0xFF, 0x00, 0x00)},
    {"Facebook", ui::Color::rgb(0x08, 0x66, 0xFF)},
    {"X", std::nullopt},
    {"LinkedIn", ui::Color::rgb(0x0A, 0x66, 0xC2)},
    {"Pinterest", ui::Color::rgb(0xBD, 0x08, 0x1C)},
}};

// The stops of the Instagram chip's diagonal gradient, from the bottom-left to the top-right.
inline constexpr std::array<ui::Color, 5> INSTAGRAM_GRADIENT = {{
    ui::Color::rgb(0xFE, 0xDA, 0x75),
    ui::Color::rgb(0xFA, 0x7E, 0x1E),
    ui::Color::rgb(0xD6, 0x29, 0x76),
    ui::Color::rgb(0x96, 0x2F, 0xBF),
    ui::Color::rgb(0x4F, 0x5B, 0xD5),
}};

// The first row of SOCIAL_FORMATS that belongs to the network (what a click on its chip picks);
// none for an index past the networks.
std::optional<std::size_t> first_social_format(std::size_t network);

// The network's colour: its brand colour, or near-black (#141414 in the dark theme, the palette's
// text colour in the light one).
ui::Color social_network_colour(std::size_t network, const ui::Palette& palette);

// The colour of a diagonal gradient over the rectangle at the point: 0 at the bottom-left corner,
// 1 at the top-right (clamped), spread evenly over the stops. No stops give transparent black.
ui::Color social_gradient_colour(ImVec2 min, ImVec2 max, ImVec2 point, std::span<const ui::Color> stops);

// The network's mark: a 64 x 64 white picture whose alpha draws a small shape of our own (tinted
// when drawn); an empty picture for an index past the networks.
codec::RgbaPicture social_mark_picture(std::size_t network);

// The mark's texture in the window's store ("social-mark-" and the index), made on first use and
// kept for the window's life; none without a store or for an empty mark.
std::optional<ImTextureID> social_mark_texture(TextureStore* store, std::size_t network);

// The network row and, when a network is chosen, the frame of its format tiles. `network` is the
// caller's choice, changed only by a click on a network chip; `current` is the caller's format
// when its ratio is a social preset. Gives a format only in the frame the user picked one. The
// marks are textures of the store (none without one).
std::optional<std::size_t> social_presets(TextureStore* store, const ui::Palette& palette, UiLanguage language,
                                          std::optional<std::size_t>& network, std::optional<std::size_t> current,
                                          const std::optional<TilePicture>& preview);

}  // namespace quintavel::editors
