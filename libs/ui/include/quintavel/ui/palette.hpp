// The colours of a window: sixteen colours of the light or the dark theme with the user's accent
// worked in, passed to every widget and painter. Colours are 8-bit RGBA with the colour channels
// premultiplied by alpha, as the GUI stores them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/platform/threads.hpp"

namespace quintavel::ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    // The stored (premultiplied) value packed as the GUI's 32-bit colour (A in the high byte).
    constexpr std::uint32_t packed() const {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
    }
    bool operator==(const Color&) const = default;
};

inline constexpr Color WHITE = Color::rgb(255, 255, 255);
// The dark text drawn on light accents.
inline constexpr Color DARK_ON_ACCENT = Color::rgb(0x1E, 0x16, 0x0C);
// The accent when the setting or the desktop gives none.
inline constexpr Color FALLBACK_ACCENT = Color::rgb(0xFF, 0x8A, 0x1F);

// The colour at a share of its strength: every stored channel (the channels are premultiplied, so
// alpha included) times the factor, which is kept within 0..1, rounded to the nearest.
Color faded(Color color, float factor);

struct Palette {
    Color backdrop_outline;
    Color accent;
    Color on_accent;
    Color backdrop;
    Color sector;
    Color hub;
    Color text;
    Color text_muted;
    Color line;
    Color shadow;
    Color success;
    Color danger;
    Color window;
    Color card;
    Color control;
    Color control_hover;
    bool dark = false;
    bool floating = false;
    bool in_overlay = false;

    bool operator==(const Palette&) const = default;
};

// Reads a desktop preference ("AppleInterfaceStyle", "AppleAccentColor").
using DefaultReader = std::function<desktop::GlobalDefault(std::string_view key)>;

// The palette of the appearance settings; the desktop's dark mode and accent are read through
// `read_default` (the desktop's preferences when not given).
Palette resolve_palette(const desktop::Appearance& appearance, const DefaultReader& read_default = {});

// The desktop preferences that `resolve_palette` reads for the appearance, asked at once on a
// thread of `owner` (each answer takes a program run), so that a window is made meanwhile. The
// reader it gives waits for those answers and reads other keys through `read` (the desktop's
// preferences when not given); without a thread it is `read` itself.
DefaultReader read_defaults_ahead(const desktop::Appearance& appearance, platform::OwnedThreads& owner,
                                  DefaultReader read = {});

// WCAG 2 relative luminance of the colour's red, green and blue (alpha ignored).
float relative_luminance(Color color);
// (lighter + 0.05) / (darker + 0.05) of the two luminances.
float contrast_ratio(Color a, Color b);
// a + (b - a) * t per stored channel, t clamped to 0..1, rounded half away from zero.
Color lerp_color(Color a, Color b, float t);
// "#RRGGBB" (either case) as an opaque colour; anything else gives none.
std::optional<Color> parse_hex_color(std::string_view text);
// "#RRGGBB" in upper case; alpha dropped.
std::string color_to_hex(Color color);

}  // namespace quintavel::ui
