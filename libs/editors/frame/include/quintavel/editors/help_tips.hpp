// The help panel an editor window shows beside the editor: the editor's picture, name and
// description, two features with check marks, the numbered steps of "How to use it" and a "Got it"
// button. Its features and steps are the catalogue's (`ui::editor_features`, `ui::editor_steps`).
#pragma once

#include <cstddef>
#include <string_view>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;

// The number of steps the panel of the editor (its tool name, "crop") shows: the editor's own, or
// the three general steps for a name without any.
std::size_t editor_help_step_count(std::string_view tool);

// The steps heading and the close button's text, in the language (through `mac_key_names`).
std::string_view help_steps_heading(UiLanguage language);
std::string_view help_close_text(UiLanguage language);

// The panel's width and the height of its scrolled part in a content area that high.
inline constexpr float HELP_PANEL_WIDTH = 420.0F;
float help_scroll_height(float content_height);

// Draws the help panel of the editor with the tool name into the current window; true when its
// "Got it" button asks to close it.
bool editor_help_overlay(std::string_view tool, const ui::Palette& palette, UiLanguage language);

}  // namespace quintavel::editors
