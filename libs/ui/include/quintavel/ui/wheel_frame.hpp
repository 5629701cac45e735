// What the overlay window draws on each frame while the wheel is shown: the wheel, the centre (a
// text pill, or a card after a failed job), clickable areas over the sectors and the bar of three
// ring tabs with their modifier keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/rings.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/wheel.hpp"

struct ImDrawList;

namespace quintavel::ui {

// Short fixed texts of the frame in the language.
std::string_view failure_title_text(desktop::UiLanguage language);
std::string_view dismiss_hint_text(desktop::UiLanguage language);
std::string_view no_files_text(desktop::UiLanguage language);
std::string_view tab_title(desktop::UiLanguage language, std::size_t ring);

// The name of a ring key as shown ("⇧ Shift", "Ctrl", ...) and its badge (the text up to the
// first blank).
std::string_view modifier_key_name(desktop::ModifierKey key);
std::string_view modifier_key_badge(desktop::ModifierKey key);
// The key of each ring by the settings.
desktop::ModifierKey ring_key(const desktop::Modifiers& modifiers, std::size_t ring);

// The width of one ring tab for a window whose wheel centre is at x = cx (unscaled points).
float tab_width(float cx);

// What the centre pill shows now.
struct PillContent {
    std::string text;
    Color color;
    std::optional<Icon> icon;
    bool upper_bold = false;  // upper-cased, family "bold" at 12 (else proportional at 16.5)
};
// None after a failed job (the frame shows the failure card instead).
std::optional<PillContent> pill_content(const OverlayState& state);

// What a frame's clicks asked for.
struct FrameClicks {
    std::optional<std::size_t> sector;  // a sector clicked: drop the files on it
};

// Draws one frame of the wheel and handles the clicks on its tabs (switching rings) and sectors
// (reported back so the overlay can drop the files on the sector). `opacity` is the window's fade.
FrameClicks wheel_frame(float opacity, OverlayState& state);

// The pill in the middle of the wheel.
void centre_pill(const OverlayState& state, ImDrawList* painter, std::string_view text, Color text_color,
                 std::optional<Icon> icon, bool upper_bold);

}  // namespace quintavel::ui
