// Cards that report on the computer: the converters found, the open-source notices and the card
// about keeping the wheel under the pointer (with the window-arrangement state).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

// The status line of a converter: "…" while discovery runs, "Found · <path>" or "Not found".
struct ConverterStatus {
    std::string text;
    bool found = false;
};
ConverterStatus converter_status(const std::optional<tools::Converters>& converters, platform::ToolKind tool,
                                 UiLanguage language);

void converters_card(const ui::Palette& palette, const std::optional<tools::Converters>& converters,
                     UiLanguage language);
// "Show": writes THIRD-PARTY-NOTICES.txt into the log folder and opens it; a failure becomes the
// window's error text.
void notices_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// Writes the notices file into the folder; its path, or "{path}: {error}".
std::expected<std::filesystem::path, std::string> write_notices_file(const std::filesystem::path& folder);
// The open-source notices built into the program.
std::string_view notices_text();
void stage_manager_card(const ui::Palette& palette, UiLanguage language, bool& pin_to_pointer,
                        bool stage_manager_on);
// Reads the window-arrangement state once (while `stage_manager` is 2).
void check_stage_manager(SettingsWindow& window);

}  // namespace quintavel::settings_window
