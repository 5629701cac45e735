// The rings of the wheel for the dragged files: of the operation catalogue only the rows that can
// be done to every one of the files with this computer's converters, ring by ring, in catalogue
// order.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/overlay_state.hpp"
#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {

using engine::Ring;

// Builds the three rings for the files with the state's converters, keeps the files, makes the
// first ring with sectors current (0 when all are empty) and rebuilds the sector views.
void build_rings(OverlayState& state, std::vector<std::filesystem::path> files);

// Whether the row can be offered for every one of the files (true for no files).
bool tool_applies(std::span<const std::filesystem::path> files, const tools::Converters& converters,
                  const engine::Operation& row);

// The file-name extensions of the kinds, kind by kind in the list's order.
std::vector<std::string_view> extension_list_of_kinds(std::span<const platform::FileKind> kinds);

// Rebuilds the sector views of the current ring (all idle) and clears the hovered sector.
void sector_label_and_icon(OverlayState& state);

// The window palette with the overlay's own colours for the style (and the palette's theme), its
// `floating` flag set for the floating style and `in_overlay` set.
Palette overlay_palette(const Palette& palette, desktop::OverlayStyle style);

}  // namespace quintavel::ui
