// The Wheel page's cards (how the wheel opens, the keys that switch rings, its size) and the
// Saving page's card (where converted files go).
#pragma once

#include <functional>
#include <optional>
#include <filesystem>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

void wheel_opening_card(const ui::Palette& palette, UiLanguage language, core::TriggerMode& mode);
void ring_keys_card(const ui::Palette& palette, UiLanguage language, core::Modifiers& modifiers);
// Gives ring (0 Convert, 1 Tools, 2 Actions) the key; a ring that had it takes the ring's old key.
void assign_ring_key(core::Modifiers& modifiers, int ring, core::ModifierKey key);
void wheel_size_card(const ui::Palette& palette, UiLanguage language, float& wheel_scale, bool& reduce_motion);
// The slider's stored value: v / 100 with v a multiple of 5 within 75..150.
float wheel_scale_from_percent(float percent);
using FolderPicker =
    std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>& start)>;
void output_location_card(const ui::Palette& palette, UiLanguage language, core::Output& output,
                          const FolderPicker& pick_folder);

}  // namespace quintavel::settings_window
