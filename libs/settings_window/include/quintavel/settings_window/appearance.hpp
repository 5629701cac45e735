// The Appearance page: the theme on three window pictures, the accent colour and the overlay's
// window style.
#pragma once

#include <string>

#include <imgui.h>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

void theme_card(const ui::Palette& palette, UiLanguage language, core::Theme& theme);
void accent_card(const ui::Palette& palette, UiLanguage language, std::string& accent);
void window_style_card(const ui::Palette& palette, UiLanguage language, core::OverlayStyle& style);
// The small window picture of a theme inside the clip rectangle, (x, y) its top-left corner.
void paint_theme_picture(ImDrawList* painter, ImVec2 clip_min, ImVec2 clip_max, ImVec2 top_left, ui::Color window,
                         ui::Color card, ui::Color lines, ui::Color accent);

}  // namespace quintavel::settings_window
