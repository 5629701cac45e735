// The Editors page: the 29 editors as cards grouped by the kind of file, with search and filter
// chips; a card starts its editor as a process of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/settings_window/window.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

// Columns and card width of the grid for the available width.
struct EditorGrid {
    int columns = 2;
    float card_width = 0;
};
EditorGrid editor_grid(float available_width);
// True when the query (trimmed, lower-cased) is empty or found in the editor's name, description
// or title in the language.
bool editor_matches_search(std::string_view query, UiLanguage language, const engine::Operation& operation);
// The rows of the group (0 Images, 1 Video, 2 Audio, 3 PDF, 4 Any file) that match the query.
std::vector<const engine::Operation*> editor_group_rows(std::uint8_t group, std::string_view query,
                                                      UiLanguage language);

// The groups the page shows for the filter and search, in order, each with its rows; groups
// without rows are left out (empty: "Nothing found").
struct EditorGroupRows {
    std::uint8_t group = 0;
    std::vector<const engine::Operation*> rows;
};
std::vector<EditorGroupRows> editor_page_groups(std::optional<std::uint8_t> filter, std::string_view query,
                                                UiLanguage language);

// The text in Unicode lower case (simple case mapping per character); ill-formed bytes become
// U+FFFD.
std::string lowercase_text(std::string_view text);

// Starts the editor as a process of its own (the running executable with "edit" and the editor's
// name, no files); nothing happens when the executable cannot be found or does not start.
void start_editor(SettingsWindow& window, std::string_view editor);
// The search box bound to the search text: the search icon and a one-line field with the hint.
ui::Response editor_search_field(std::string& search, const ui::Palette& palette, UiLanguage language);
// The wrapping row of filter chips: "All" (no filter), then one per group.
void editor_group_chips(std::optional<std::uint8_t>& filter, const ui::Palette& palette, UiLanguage language);
// One card of the width for an editor row; a click starts the editor.
ui::Response editor_card(SettingsWindow& window, const engine::Operation& operation, float width,
                         const ui::Palette& palette, UiLanguage language);
// One horizontal row of cards, 14 points apart, then 14 points of space.
void editor_card_row(SettingsWindow& window, std::span<const engine::Operation* const> rows, float width,
                     const ui::Palette& palette, UiLanguage language);

void editors_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);

}  // namespace quintavel::settings_window
