// The Editors page: the 29 editors as cards grouped by the kind of file, with search and filter
// chips; a card starts its editor as a process of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

// Columns and card width of the grid for the available width.
struct EditorGrid {
    int columns = 2;
    float card_width = 0;
};
EditorGrid editor_grid(float available_width);
// True when the query (trimmed, lower-cased) is empty or found in the editor's name, description
// or title, in the language or in English.
bool editor_matches_search(std::string_view query, UiLanguage language, const core::Operation& operation);
// The rows of the group (0 Images, 1 Video, 2 Audio, 3 PDF, 4 Any file) that match the query.
std::vector<const core::Operation*> editor_group_rows(std::uint8_t group, std::string_view query,
                                                      UiLanguage language);

void editors_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);

}  // namespace quintavel::settings_window
