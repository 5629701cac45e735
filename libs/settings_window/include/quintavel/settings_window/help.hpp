// The help: its content (the Help page and the help panel), the illustration of the wheel, and
// the modal help panel with its Close control.
#pragma once

#include <imgui.h>

#include <array>
#include <string_view>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

// The editors whose pictures the help's "Editors" card shows, in order (tool names).
inline constexpr std::array<std::string_view, 3> HELP_EDITORS = {"crop", "trim_video", "annotate"};

// The help's cards, reading the ring keys from the settings being edited.
void help_content(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// The help panel's content in a panel rectangle of the given size; true when it asks to close.
bool help_panel_content(SettingsWindow& window, const ui::Palette& palette, UiLanguage language, ImVec2 panel_size);
// The panel's content width for a panel rectangle of that width (width - 48, within 240..600).
float help_panel_width(float panel_width);

}  // namespace quintavel::settings_window
