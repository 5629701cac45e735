/*
 * Turns the theme and accent settings into the full colour set of the interface, and holds the
 * colour arithmetic behind it. resolve_palette settles dark or light, picks an accent, darkens it
 * until text on it can be read, and then fills one of two fixed tables. Settings left to the
 * system are asked through a reader function. read_defaults_ahead wraps such a reader so that the
 * questions run on another thread; handing its result to resolve_palette makes that call wait for
 * the answers instead of asking itself.
 */
#include "quintavel/ui/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace quintavel::ui {

namespace {

// Indexed by the system's accent number plus one, so -1 is the first entry and 6 the last. The
// range check in first_accent has to change together with this table.
constexpr std::array<Color, 8> SYSTEM_ACCENTS = {
    Color::rgb(0x8C, 0x8C, 0x8C),  // -1
    Color::rgb(0xFF, 0x3B, 0x30), Color::rgb(0xFF, 0x95, 0x00), Color::rgb(0xFF, 0xCC, 0x00),
    Color::rgb(0x28, 0xCD, 0x41), Color::rgb(0x00, 0x7A, 0xFF), Color::rgb(0xAF, 0x52, 0xDE),
    Color::rgb(0xFF, 0x2D, 0x55),
};

// The narrowing casts keep the low eight bits of each shift: 0x34C759 >> 8 is 0x34C7, which
// becomes 0xC7.
constexpr Color rgb(std::uint32_t hex) {
    return Color::rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                      static_cast<std::uint8_t>(hex));
}

// Folds A to Z only; other bytes must match exactly. The sizes are compared first because
// std::equal takes its length from a and would otherwise read past a shorter b.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// A 32-bit decimal whole number with an optional sign; a sign alone is not a number.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is one above the largest int32, since 2147483648 is still valid after a minus
        // sign. Testing inside the loop also stops a long run of digits before the 64-bit value
        // can overflow.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // Turns away what the loop let through for the other sign: "+2147483648" fails here,
    // "-2147483648" passes.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// An explicit theme wins without calling the reader. Otherwise the two unanswered cases differ:
// NotRun gives dark, Failed gives light.
bool is_dark_theme(desktop::Theme theme, const DefaultReader& read) {
    if (theme == desktop::Theme::Dark) return true;
    if (theme == desktop::Theme::Light) return false;
    const auto answer = read("AppleInterfaceStyle");
    switch (answer.kind) {
        case desktop::GlobalDefault::Kind::NotRun: return true;
        case desktop::GlobalDefault::Kind::Failed: return false;
        case desktop::GlobalDefault::Kind::Text: break;
    }
    return equals_ignoring_case(answer.text, "dark");
}

Color first_accent(std::string_view setting, const DefaultReader& read) {
    if (setting == "system") {
        const auto answer = read("AppleAccentColor");
        if (answer.kind != desktop::GlobalDefault::Kind::Text) return FALLBACK_ACCENT;
        // The text "4" parses to 4 and picks index 5, the colour 0x007AFF. Text that is no number,
        // or a number outside -1 to 6, falls back before the table is indexed.
        const auto number = parse_i32(answer.text);
        if (!number || *number < -1 || *number > 6) return FALLBACK_ACCENT;
        return SYSTEM_ACCENTS[static_cast<std::size_t>(*number + 1)];
    }
    return parse_hex_color(setting).value_or(FALLBACK_ACCENT);
}

// Moves the accent 4% towards black per round until white or DARK_ON_ACCENT reaches a contrast of
// 4.5 on it. The test comes before the step, so an accent that already passes is returned
// unchanged. The cap of 20 rounds ends the loop even if the target is not met.
Color readable_accent(Color accent) {
    for (int round = 0; round < 20; ++round) {
        if (std::max(contrast_ratio(accent, WHITE), contrast_ratio(accent, DARK_ON_ACCENT)) >= 4.5F) break;
        accent = lerp_color(accent, Color{0, 0, 0, 255}, 0.04F);
    }
    return accent;
}

// Undoes the sRGB transfer curve, giving 0 to 1. Channel values up to 10 take the straight segment
// (10/255 is about 0.039); from 11 on the power curve applies.
float linear_channel(std::uint8_t value) {
    const float c = static_cast<float>(value) / 255.0F;
    return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

}  // namespace

Palette resolve_palette(const desktop::Appearance& appearance, const DefaultReader& read_default) {
    const DefaultReader read = read_default ? read_default : DefaultReader(desktop::read_global_default);
    const bool dark = is_dark_theme(appearance.theme, read);
    const Color accent = readable_accent(first_accent(appearance.accent, read));
    const float on_white = contrast_ratio(accent, WHITE);
    // White text wins from a contrast of 3.0 even where the dark one would contrast more; below
    // that it must be at least as good as the dark one. 0x007AFF has about 4.0 against white, so
    // it gets white text.
    const Color on_accent = on_white >= 3.0F || on_white >= contrast_ratio(accent, DARK_ON_ACCENT) ? WHITE : DARK_ON_ACCENT;

    Palette p;
    if (dark) {
        // The values are positional and must follow the order of Palette's fields in both
        // branches. In the translucent entries no channel exceeds alpha, as premultiplied colour
        // requires: Color{22, 22, 22, 22} is white at alpha 22.
        p = Palette{Color{22, 22, 22, 22}, accent,          on_accent,       Color{26, 26, 29, 238},
                    rgb(0x343439),         rgb(0x242428),   rgb(0xF5F5F7),   rgb(0x9898A0),
                    Color{22, 22, 22, 22}, Color{0, 0, 0, 150}, rgb(0x34C759), rgb(0xFF453A),
                    rgb(0x18181B),         rgb(0x222226),   rgb(0x34343A),   rgb(0x404048)};
    } else {
        p = Palette{Color{0, 0, 0, 20},    accent,          on_accent,       Color{233, 233, 237, 242},
                    rgb(0xE0E0E7),         rgb(0xFCFCFE),   rgb(0x1D1D1F),   rgb(0x6E6E76),
                    Color{0, 0, 0, 28},    Color{0, 0, 0, 70}, rgb(0x1C8A3A), rgb(0xDC3545),
                    rgb(0xFFFFFF),         rgb(0xF8F8FA),   rgb(0xFFFFFF),   rgb(0xF4F5F8)};
    }
    p.dark = dark;
    p.floating = false;
    p.in_overlay = false;
    return p;
}

// Starts the reads that resolve_palette will need for this appearance and returns a reader that
// serves them. If nothing is left to the system, or the thread cannot start, the plain reader
// comes back and reads happen at the time of asking.
DefaultReader read_defaults_ahead(const desktop::Appearance& appearance, platform::OwnedThreads& owner,
                                  DefaultReader read) {
    if (!read) read = desktop::read_global_default;
    std::vector<std::string> keys;
    if (appearance.theme == desktop::Theme::System) keys.emplace_back("AppleInterfaceStyle");
    if (appearance.accent == "system") keys.emplace_back("AppleAccentColor");
    if (keys.empty()) return read;
    using Answers = std::vector<std::pair<std::string, desktop::GlobalDefault>>;
    // A promise cannot be copied; sharing it lets the thread's lambda be copied and lets its const
    // call operator still set the result.
    auto promise = std::make_shared<std::promise<Answers>>();
    // Shared, because the returned reader is copied by resolve_palette and may be asked several
    // times, while a plain future gives its value once.
    std::shared_future<Answers> answers = promise->get_future().share();
    try {
        owner.start([promise, keys, read] {
            try {
                Answers got;
                for (const std::string& key : keys) got.emplace_back(key, read(key));
                promise->set_value(std::move(got));
            } catch (...) {
                // Passing the exception on wakes the waiting reader, which then falls back to its
                // own read.
                promise->set_exception(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        return read;
    }
    // The first question blocks until all keys have been read, not just the one asked for. A key
    // that was not read ahead goes to the plain reader after that wait.
    return [answers = std::move(answers), read](std::string_view key) {
        try {
            for (const auto& [asked, answer] : answers.get())
                if (asked == key) return answer;
        } catch (...) {
            // The thread's read failed: the caller's own read says why.
        }
        return read(key);
    };
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored.
float relative_luminance(Color color) {
    return 0.2126F * linear_channel(color.r) + 0.7152F * linear_channel(color.g) + 0.0722F * linear_channel(color.b);
}

// The order of the arguments does not matter, as the lighter one goes on top. Black against white
// gives 1.05 / 0.05 = 21, and equal colours give 1.
float contrast_ratio(Color a, Color b) {
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05F) / (std::min(la, lb) + 0.05F);
}

// Mixes alpha along with the colour channels, and holds t within 0 to 1. With t = 0.04, a channel
// of 200 moving towards 0 becomes 192.
Color lerp_color(Color a, Color b, float t) {
    t = std::clamp(t, 0.0F, 1.0F);
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        const float v = std::round(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F));
    };
    return Color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// Takes exactly "#" and six hex digits in either case; short forms such as "#FFF" give none.
std::optional<Color> parse_hex_color(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return rgb(value);
}

// Alpha is dropped, so a translucent colour does not survive a round trip through parse_hex_color.
std::string color_to_hex(Color color) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "#";
    for (std::uint8_t channel : {color.r, color.g, color.b}) {
        out += DIGITS[channel >> 4];
        out += DIGITS[channel & 0xF];
    }
    return out;
}

// Scales alpha together with the other channels, which keeps a premultiplied colour valid:
// Color{22, 22, 22, 22} at 0.5 becomes 11 in all four.
Color faded(Color color, float factor) {
    factor = std::clamp(factor, 0.0F, 1.0F);
    const auto times = [factor](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(channel) * factor));
    };
    return Color{times(color.r), times(color.g), times(color.b), times(color.a)};
}

}  // namespace quintavel::ui
