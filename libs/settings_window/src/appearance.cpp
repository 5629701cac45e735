// The Appearance page's cards.
#include "quintavel/settings_window/appearance.hpp"

namespace quintavel::settings_window {

void theme_card(const ui::Palette&, UiLanguage, core::Theme&) {}
void accent_card(const ui::Palette&, UiLanguage, std::string&) {}
void window_style_card(const ui::Palette&, UiLanguage, core::OverlayStyle&) {}
void paint_theme_picture(ImDrawList*, ImVec2, ImVec2, ImVec2, ui::Color, ui::Color, ui::Color, ui::Color) {}

}  // namespace quintavel::settings_window
