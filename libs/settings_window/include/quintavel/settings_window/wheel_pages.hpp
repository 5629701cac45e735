// The Wheel page's cards (how the wheel opens, the keys that switch rings, its size) and the
// Saving page's card (where converted files go).
#pragma once

#include <array>
#include <functional>
#include <span>
#include <optional>
#include <filesystem>

#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

void wheel_opening_card(const ui::Palette& palette, UiLanguage language, desktop::TriggerMode& mode);
void ring_keys_card(const ui::Palette& palette, UiLanguage language, desktop::Modifiers& modifiers);
// The keys in the order of the segments: shift, cmd, ctrl, alt.
inline constexpr std::array<desktop::ModifierKey, 4> RING_KEY_ORDER = {desktop::ModifierKey::Shift, desktop::ModifierKey::Cmd,
                                                                    desktop::ModifierKey::Ctrl, desktop::ModifierKey::Alt};
// The segmented control of one ring (0 Convert, 1 Tools, 2 Actions) over the keys; a click on
// another key gives it to the ring (`assign_ring_key`).
void ring_key_row(const ui::Palette& palette, int ring, std::span<const desktop::ModifierKey> keys,
                  desktop::Modifiers& modifiers);
// The control's width for the keys: each segment its bold 13-point label + 28, and 6 more.
float ring_key_row_width(std::span<const desktop::ModifierKey> keys);
// The ring's key in the settings.
desktop::ModifierKey ring_key_of(const desktop::Modifiers& modifiers, int ring);
// Gives ring (0 Convert, 1 Tools, 2 Actions) the key; a ring that had it takes the ring's old key.
void assign_ring_key(desktop::Modifiers& modifiers, int ring, desktop::ModifierKey key);
void wheel_size_card(const ui::Palette& palette, UiLanguage language, float& wheel_scale, bool& reduce_motion);
// The slider's stored value: v / 100 with v a multiple of 5 within 75..150.
float wheel_scale_from_percent(float percent);
using FolderPicker =
    std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>& start)>;
void output_location_card(const ui::Palette& palette, UiLanguage language, desktop::Output& output,
                          const FolderPicker& pick_folder);
// "Browse…" (a picked folder replaces the folder; cancelling changes nothing) and the folder's path.
void output_folder_row(const ui::Palette& palette, UiLanguage language, std::optional<std::filesystem::path>& folder,
                       const FolderPicker& pick_folder);

}  // namespace quintavel::settings_window
