/*
 * Checks how resolve_palette turns an Appearance and the desktop's preferences into colours,
 * together with the colour arithmetic beneath it. Preferences reach the palette through a
 * DefaultReader, so the tests replace the real desktop with lambdas that answer from a map, report
 * that nothing ran, or record which keys were asked. Most tests build an Appearance, pass it with
 * such a reader and compare fields of the result. The last test puts read_defaults_ahead between
 * the two, and joins its thread before it looks at the shared list of asked keys.
 */
#include "quintavel/ui/palette.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

namespace quintavel::ui {
namespace {

using desktop::GlobalDefault;

// A desktop whose preferences are the given answers (a missing key: the preference is not set).
DefaultReader desktop(std::map<std::string, GlobalDefault> answers) {
    // The map is moved into the lambda, so the reader owns its answers and stays usable after this
    // call returns. The key is turned into a std::string because this map's default ordering
    // cannot look up a string_view.
    return [answers = std::move(answers)](std::string_view key) {
        auto found = answers.find(std::string(key));
        // Failed is not interchangeable with NotRun: under Theme::System the first gives a light
        // palette and the second a dark one.
        return found == answers.end() ? GlobalDefault{GlobalDefault::Kind::Failed, {}} : found->second;
    };
}

GlobalDefault text(std::string value) { return {GlobalDefault::Kind::Text, std::move(value)}; }

// The function desktop above does not get in the way of desktop::Theme here, since a name before
// :: is looked up among namespaces and types only.
desktop::Appearance appearance(desktop::Theme theme, std::string accent) {
    desktop::Appearance a;
    a.theme = theme;
    a.accent = std::move(accent);
    return a;
}

TEST(Palette, ThemeFromTheSettingOrTheDesktop) {
    // The odd capitals show that the answer is compared without regard to case. The whole word
    // must match, though: "Darker" below gives a light palette.
    const auto dark_desktop = desktop({{"AppleInterfaceStyle", text("DaRk")}});
    EXPECT_TRUE(resolve_palette(appearance(desktop::Theme::System, "#ffb400"), dark_desktop).dark);
    EXPECT_FALSE(resolve_palette(appearance(desktop::Theme::Light, "#ffb400"), dark_desktop).dark);
    EXPECT_FALSE(resolve_palette(appearance(desktop::Theme::System, "#ffb400"), desktop({})).dark);
    // No answer could be had at all, which resolves to dark, whereas a preference that is merely
    // not set means light.
    const DefaultReader no_program = [](std::string_view) { return GlobalDefault{GlobalDefault::Kind::NotRun, {}}; };
    EXPECT_TRUE(resolve_palette(appearance(desktop::Theme::System, "#ffb400"), no_program).dark);
    EXPECT_TRUE(resolve_palette(appearance(desktop::Theme::Dark, "#ffb400"), desktop({})).dark);
    EXPECT_FALSE(resolve_palette(appearance(desktop::Theme::System, "#ffb400"),
                                 desktop({{"AppleInterfaceStyle", text("Darker")}}))
                     .dark);
}

TEST(Palette, ColoursOfTheTwoThemes) {
    const auto dark = resolve_palette(appearance(desktop::Theme::Dark, "#FFB400"), desktop({}));
    EXPECT_EQ(dark.backdrop, (Color{26, 26, 29, 238}));
    // Channels are already multiplied by alpha, so this is white at 22/255 opacity and not a dark
    // grey.
    EXPECT_EQ(dark.backdrop_outline, (Color{22, 22, 22, 22}));
    EXPECT_EQ(color_to_hex(dark.sector), "#343439");
    EXPECT_EQ(color_to_hex(dark.text), "#F5F5F7");
    EXPECT_EQ(color_to_hex(dark.window), "#18181B");
    EXPECT_EQ(color_to_hex(dark.control_hover), "#404048");
    EXPECT_EQ(dark.shadow, (Color{0, 0, 0, 150}));
    EXPECT_FALSE(dark.floating);
    EXPECT_FALSE(dark.in_overlay);
    const auto light = resolve_palette(appearance(desktop::Theme::Light, "#FFB400"), desktop({}));
    EXPECT_EQ(light.backdrop, (Color{233, 233, 237, 242}));
    EXPECT_EQ(light.line, (Color{0, 0, 0, 28}));
    EXPECT_EQ(color_to_hex(light.hub), "#FCFCFE");
    EXPECT_EQ(color_to_hex(light.success), "#1C8A3A");
    EXPECT_EQ(color_to_hex(light.danger), "#DC3545");
    EXPECT_EQ(color_to_hex(light.control_hover), "#F4F5F8");
    // color_to_hex leaves alpha out, so the opacity of a colour compared by its hex text needs a
    // check of its own.
    EXPECT_EQ(light.text.a, 255);
}

TEST(Palette, AccentIsDarkenedUntilItIsReadable) {
    struct Case {
        std::string setting;
        std::map<std::string, GlobalDefault> desktop;
        std::string accent;
        std::string on_accent;
    };
    // A "system" accent comes from AppleAccentColor, which must be a whole number that is known:
    // signs are accepted ("+0", "-1"), while "7", "blue" and a lone "-" give the same #FF8A1F as
    // an unset preference. A setting that is not # and six hex digits falls back to it too.
    // #777777 reaches only 4.48 against white, under the 4.5 WCAG asks of normal text, and comes
    // out as #727272, which reaches 4.81.
    const Case cases[] = {
        {"system", {{"AppleAccentColor", text("4")}}, "#0070EB", "#FFFFFF"},
        {"system", {}, "#FF8A1F", "#1E160C"},
        {"system", {{"AppleAccentColor", text("7")}}, "#FF8A1F", "#1E160C"},
        {"system", {{"AppleAccentColor", text("blue")}}, "#FF8A1F", "#1E160C"},
        {"system", {{"AppleAccentColor", text("-")}}, "#FF8A1F", "#1E160C"},
        {"system", {{"AppleAccentColor", text("-1")}}, "#8C8C8C", "#FFFFFF"},
        {"system", {{"AppleAccentColor", text("+0")}}, "#FF3B30", "#FFFFFF"},
        {"#ffb400", {}, "#FFB400", "#1E160C"},
        {"#FFB400", {}, "#FFB400", "#1E160C"},
        {"#FFFF00", {}, "#FFFF00", "#1E160C"},
        {"#777777", {}, "#727272", "#FFFFFF"},
        {"#FFFFF", {}, "#FF8A1F", "#1E160C"},
        {"orange", {}, "#FF8A1F", "#1E160C"},
    };
    for (const auto& c : cases) {
        const auto palette = resolve_palette(appearance(desktop::Theme::Light, c.setting), desktop(c.desktop));
        EXPECT_EQ(color_to_hex(palette.accent), c.accent) << c.setting;
        EXPECT_EQ(palette.accent.a, 255) << c.setting;
        EXPECT_EQ(color_to_hex(palette.on_accent), c.on_accent) << c.setting;
    }
    // For the accent, unlike the theme, NotRun and an unset preference end in the same fallback.
    const DefaultReader no_program = [](std::string_view) { return GlobalDefault{GlobalDefault::Kind::NotRun, {}}; };
    EXPECT_EQ(color_to_hex(resolve_palette(appearance(desktop::Theme::Light, "system"), no_program).accent), "#FF8A1F");
}

TEST(Palette, ContrastFollowsWcag) {
    EXPECT_FLOAT_EQ(relative_luminance(WHITE), 1.0F);
    EXPECT_NEAR(relative_luminance(DARK_ON_ACCENT), 0.008763823F, 1e-6F);
    // The ratio is (lighter + 0.05) / (darker + 0.05) over the luminances. For #777777, whose
    // luminance is about 0.1845, white gives 1.05 / 0.2345, or 4.48.
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x00, 0x7A, 0xFF), WHITE), 4.02F, 0.01F);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x00, 0x7A, 0xFF), DARK_ON_ACCENT), 4.45F, 0.01F);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x77, 0x77, 0x77), WHITE), 4.48F, 0.01F);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x72, 0x72, 0x72), WHITE), 4.81F, 0.01F);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x8C, 0x8C, 0x8C), DARK_ON_ACCENT), 5.31F, 0.01F);
}

TEST(Palette, ColourHelpers) {
    // Half of 255 is 127.5, which rounds up to 128; the next two lines show that the factor is
    // held within 0..1.
    EXPECT_EQ(lerp_color(Color{0, 0, 0, 0}, Color{255, 255, 255, 255}, 0.5F), (Color{128, 128, 128, 128}));
    EXPECT_EQ(lerp_color(Color{10, 20, 30, 40}, Color{0, 0, 0, 255}, 2.0F), (Color{0, 0, 0, 255}));
    EXPECT_EQ(lerp_color(Color{10, 20, 30, 40}, Color{0, 0, 0, 255}, -1.0F), (Color{10, 20, 30, 40}));
    EXPECT_EQ(parse_hex_color("#1a2B3c"), Color::rgb(0x1A, 0x2B, 0x3C));
    for (std::string_view bad : {"1A2B3C", "#123", "#11223344", " #112233", "#11223G", ""})
        EXPECT_FALSE(parse_hex_color(bad)) << bad;
    EXPECT_EQ(color_to_hex(Color{1, 2, 254, 0}), "#0102FE");
}

// Premultiplied colours fade as a whole: every channel, alpha included, rounded to the nearest;
// factors outside 0..1 are kept within it.
TEST(Palette, FadedColours) {
    // 22 * 0.35 is 7.7 and must become 8, which tells rounding from cutting off; 249 * 0.35 is
    // 87.15 and becomes 87.
    EXPECT_EQ(faded(Color{249, 115, 22, 255}, 0.35F), (Color{87, 40, 8, 89}));
    EXPECT_EQ(faded(Color{100, 100, 100, 100}, 0.15F), (Color{15, 15, 15, 15}));
    EXPECT_EQ(faded(Color{10, 20, 30, 40}, 1.5F), (Color{10, 20, 30, 40}));
    EXPECT_EQ(faded(Color{10, 20, 30, 40}, -1.0F), (Color{0, 0, 0, 0}));
}
// The preferences a palette needs are read once each, on the thread, before the palette asks;
// other keys are read when asked.
TEST(Palette, DesktopDefaultsReadAhead) {
    struct Case {
        desktop::Theme theme;
        std::string accent;
        std::vector<std::string> read_ahead;
    };
    // A key is read ahead only if its setting defers to the desktop, so a fixed theme or a hex
    // accent drops its key. The order in each list matters, as the vectors are compared whole.
    const Case cases[] = {
        {desktop::Theme::System, "system", {"AppleInterfaceStyle", "AppleAccentColor"}},
        {desktop::Theme::System, "#336699", {"AppleInterfaceStyle"}},
        {desktop::Theme::Dark, "system", {"AppleAccentColor"}},
        {desktop::Theme::Light, "#336699", {}},
    };
    const auto answers = desktop({{"AppleInterfaceStyle", text("Dark")}, {"AppleAccentColor", text("3")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accent + " " + std::to_string(static_cast<int>(c.theme)));
        // The reader runs on a thread held by threads while the keys are read ahead, and later on
        // the test's own thread, so the list is guarded.
        std::mutex mutex;
        std::vector<std::string> asked;
        const DefaultReader counting = [&](std::string_view key) {
            std::lock_guard lock(mutex);
            asked.emplace_back(key);
            return answers(key);
        };
        const desktop::Appearance wanted = appearance(c.theme, c.accent);
        platform::OwnedThreads threads;
        const DefaultReader ahead = read_defaults_ahead(wanted, threads, counting);
        // Once the thread is joined, nothing else appends to asked, and it can be compared without
        // the lock.
        threads.stop_and_join();
        EXPECT_EQ(asked, c.read_ahead);
        // The expected palette is resolved with answers and not with counting, so that working it
        // out adds nothing to asked.
        EXPECT_EQ(resolve_palette(wanted, ahead), resolve_palette(wanted, answers));
        EXPECT_EQ(asked, c.read_ahead) << "a preference read ahead was read again";
        EXPECT_EQ(ahead("Other").kind, GlobalDefault::Kind::Failed);
        // The key "Other" was passed on to the counting reader, which adds exactly one entry to
        // those read ahead.
        EXPECT_EQ(asked.size(), c.read_ahead.size() + 1);
    }
}

}  // namespace
}  // namespace quintavel::ui
