// The Appearance page: the theme on three window pictures, the accent colour and the overlay's
// window style.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

// The accent colours offered, in their order.
inline constexpr std::array<std::string_view, 8> ACCENT_PRESETS = {"#FFB400", "#FF8A1F", "#FF5A1F", "#34C759",
                                                                   "#14B8A6", "#3B82F6", "#7C3AED", "#EC4899"};

// The preset the accent names, compared as colours ("#ffb400" is the first); none for "system", an
// unreadable value or another colour.
std::optional<std::size_t> selected_accent_preset(std::string_view accent);

void theme_card(const ui::Palette& palette, UiLanguage language, desktop::Theme& theme);
void accent_card(const ui::Palette& palette, UiLanguage language, std::string& accent);
void window_style_card(const ui::Palette& palette, UiLanguage language, desktop::OverlayStyle& style);
// The small window picture of a theme inside the clip rectangle, (x, y) its top-left corner.
void paint_theme_picture(ImDrawList* painter, ImVec2 clip_min, ImVec2 clip_max, ImVec2 top_left, ui::Color window,
                         ui::Color card, ui::Color lines, ui::Color accent);

}  // namespace quintavel::settings_window
