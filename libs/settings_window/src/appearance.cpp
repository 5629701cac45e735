// The Appearance page's cards.
#include "quintavel/settings_window/appearance.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

// Sizes are in ImGui points. The picture fills the top 84 of a tile's 112, which leaves 28 for the
// label below it. The offsets in paint_theme_picture are tuned to these numbers: a 104-wide card
// set in by 14 leaves 14 on the right of 132, so a new size needs new offsets there.
constexpr float TILE_WIDTH = 132.0F;
constexpr float TILE_HEIGHT = 112.0F;
constexpr float PICTURE_HEIGHT = 84.0F;

struct ThemeColors {
    ui::Color window;
    ui::Color card;
    ui::Color lines;
};
// Both pictures keep these fixed colors whatever palette is active, so each shows its own theme;
// only the accent comes from the palette.
constexpr ThemeColors LIGHT_PICTURE = {ui::Color::rgb(0xF6, 0xF6, 0xF8), ui::Color::rgb(0xFF, 0xFF, 0xFF),
                                       ui::Color::rgb(0xD2, 0xD2, 0xD8)};
constexpr ThemeColors DARK_PICTURE = {ui::Color::rgb(0x1E, 0x1E, 0x22), ui::Color::rgb(0x30, 0x30, 0x36),
                                      ui::Color::rgb(0x4E, 0x4E, 0x56)};

struct ThemeTile {
    desktop::Theme theme;
    ui::MessageId label;
};
// Array order is screen order. Each theme may appear only once, because theme_tile builds its
// ImGui ID from the theme's value.
constexpr std::array<ThemeTile, 3> THEME_TILES = {{
    {desktop::Theme::System, ui::MessageId::System},
    {desktop::Theme::Light, ui::MessageId::LightTheme},
    {desktop::Theme::Dark, ui::MessageId::Dark},
}};

std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// The dummy becomes ImGui's last item, so code that reads GetItemRectMax after a space measures
// the gap. ImGui's own item spacing is added to these points.
void space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }

// Multiplies all four channels, alpha included. Clamping comes before the cast because converting
// an out-of-range float to an integer is undefined: 200 at factor 2 gives 400 and ends as 255.
ui::Color scaled(ui::Color color, float factor) {
    auto channel = [factor](std::uint8_t x) {
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(x) * factor), 0.0F, 255.0F));
    };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

void paint_picture(ImDrawList* painter, ImVec2 clip_min, ImVec2 clip_max, ImVec2 top_left, const ThemeColors& colors,
                   ui::Color accent) {
    paint_theme_picture(painter, clip_min, clip_max, top_left, colors.window, colors.card, colors.lines, accent);
}

// One tile of the theme row; true when it was clicked.
bool theme_tile(const ui::Palette& palette, UiLanguage language, const ThemeTile& tile, bool current) {
    // Read before the button is submitted, since that moves the cursor on; all painting below is
    // relative to this corner.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // All tiles name their button "theme", so the pushed value is what keeps their IDs apart.
    // GetID has to run inside the same scope to give the button's own ID, which keys the hover
    // animation.
    ImGui::PushID(static_cast<int>(tile.theme));
    const ImGuiID id = ImGui::GetID("theme");
    const bool clicked = ImGui::InvisibleButton("theme", ImVec2(TILE_WIDTH, TILE_HEIGHT));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float h = ui::hover_animation(id, hovered, 0.1F);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 picture_max(min.x + TILE_WIDTH, min.y + PICTURE_HEIGHT);
    switch (tile.theme) {
        case desktop::Theme::Light:
            paint_picture(painter, min, picture_max, min, LIGHT_PICTURE, palette.accent);
            break;
        case desktop::Theme::Dark:
            paint_picture(painter, min, picture_max, min, DARK_PICTURE, palette.accent);
            break;
        case desktop::Theme::System: {
            // The whole picture is painted twice at the same origin, clipped to the left 66 points
            // in light colors and the right 66 in dark, so the shapes line up across the seam.
            const float middle = min.x + TILE_WIDTH * 0.5F;
            paint_picture(painter, min, ImVec2(middle, picture_max.y), min, LIGHT_PICTURE, palette.accent);
            paint_picture(painter, ImVec2(middle, min.y), picture_max, min, DARK_PICTURE, palette.accent);
            break;
        }
    }
    if (current) {
        painter->AddRect(min, picture_max, ui::to_imgui(palette.accent), 10.0F, 0, 2.0F);
    } else {
        // At h = 0 the border has the plain line color; h = 0.5 would multiply it by 1.5. The
        // current tile ignores hover.
        painter->AddRect(min, picture_max, ui::to_imgui(scaled(palette.line, 1.0F + h)), 10.0F, 0, 1.0F);
    }

    const std::string_view label = message(language, tile.label);
    const ui::FontFamily family = current ? ui::FontFamily::Bold : ui::FontFamily::Proportional;
    ImFont* font = ui::font_for(family, 13.0F);
    const ImVec2 size = font->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, label.data(), label.data() + label.size());
    // Centers the label across the tile, with its middle 102 points down. A 60-point label starts
    // 36 points in; one wider than the tile spills evenly over both sides.
    const ImVec2 at(min.x + (TILE_WIDTH - size.x) * 0.5F, min.y + TILE_HEIGHT - 10.0F - size.y * 0.5F);
    painter->AddText(font, 13.0F, at, ui::to_imgui(palette.text), label.data(), label.data() + label.size());
    return clicked;
}

}  // namespace

void paint_theme_picture(ImDrawList* painter, ImVec2 clip_min, ImVec2 clip_max, ImVec2 top_left, ui::Color window,
                         ui::Color card, ui::Color lines, ui::Color accent) {
    const float x = top_left.x;
    const float y = top_left.y;
    // Passing true intersects this clip with the one in force, so a partly scrolled-off picture
    // stays inside its window.
    painter->PushClipRect(clip_min, clip_max, true);
    painter->AddRectFilled(ImVec2(x, y), ImVec2(x + TILE_WIDTH, y + PICTURE_HEIGHT), ui::to_imgui(window), 10.0F);
    const ImVec2 card_min(x + 14.0F, y + 16.0F);
    const ImVec2 card_max(card_min.x + 104.0F, card_min.y + 52.0F);
    painter->AddRectFilled(card_min, card_max, ui::to_imgui(card), 6.0F);
    painter->AddRectFilled(ImVec2(x + 24.0F, y + 28.0F), ImVec2(x + 24.0F + 54.0F, y + 28.0F + 6.0F),
                           ui::to_imgui(lines), 3.0F);
    painter->AddRectFilled(ImVec2(x + 24.0F, y + 42.0F), ImVec2(x + 24.0F + 36.0F, y + 42.0F + 6.0F),
                           ui::to_imgui(lines), 3.0F);
    // The center lands at x + 102, y + 31, level with the middle of the upper text line, which
    // spans y + 28 to y + 34.
    painter->AddCircleFilled(ImVec2(card_max.x - 16.0F, card_min.y + 15.0F), 6.0F, ui::to_imgui(accent), 24);
    painter->PopClipRect();
}

void theme_card(const ui::Palette& palette, UiLanguage language, desktop::Theme& theme) {
    space(12.0F);
    // The tiles flow onto a second row in a narrow window.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < THEME_TILES.size(); ++i) {
        // The first tile is skipped because the last item is then the spacer. Three tiles need 3 *
        // 132 + 2 * 12 = 420 points; with 400 the third starts a new row.
        if (i > 0 && ImGui::GetItemRectMax().x + 12.0F + TILE_WIDTH <= right) ImGui::SameLine(0.0F, 12.0F);
        // The tile is drawn before its click is stored, so its highlight appears on the next
        // frame.
        if (theme_tile(palette, language, THEME_TILES[i], theme == THEME_TILES[i].theme)) theme = THEME_TILES[i].theme;
    }
    space(12.0F);
}

// Compares parsed colors instead of text, so different spellings of one color match. Text that
// does not parse selects nothing, and the first of equal presets wins.
std::optional<std::size_t> selected_accent_preset(std::string_view accent) {
    const auto current = ui::parse_hex_color(accent);
    if (!current) return std::nullopt;
    for (std::size_t i = 0; i < ACCENT_PRESETS.size(); ++i) {
        if (ui::parse_hex_color(ACCENT_PRESETS[i]) == current) return i;
    }
    return std::nullopt;
}

void accent_card(const ui::Palette& palette, UiLanguage language, std::string& accent) {
    space(8.0F);
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const auto selected = selected_accent_preset(accent);
    for (std::size_t i = 0; i < ACCENT_PRESETS.size(); ++i) {
        if (i > 0) ImGui::SameLine(0.0F, 2.0F);
        // Dereferenced unchecked, so every entry in ACCENT_PRESETS must be a valid hex color.
        const ui::Color preset = *ui::parse_hex_color(ACCENT_PRESETS[i]);
        // An empty selection compares unequal to every index, so no swatch is marked for a custom
        // color.
        if (ui::color_swatch(preset, selected == i, palette.text).clicked) {
            accent = ui::color_to_hex(preset);
        }
    }
    // The row's 2 points on both sides of an 8-point space; the chip goes under the swatches when
    // it does not fit beside them.
    const std::string_view system_default = message(language, ui::MessageId::SystemDefault);
    // Measured ahead of drawing, because SameLine must be decided before the chip is submitted.
    const float chip_width = ui::wrapped_text_size(ui::FontFamily::Bold, 13.0F, system_default, 0.0F).x + 28.0F;
    if (ImGui::GetItemRectMax().x + 12.0F + chip_width <= right) ImGui::SameLine(0.0F, 2.0F + 8.0F + 2.0F);
    // The accent string holds either a hex color or the word "system". A swatch clicked above has
    // already replaced it, so the chip loses its selection in the same frame.
    if (ui::chip_button(system_default, accent == "system", palette).clicked) accent = "system";
    space(8.0F);
}

void window_style_card(const ui::Palette& palette, UiLanguage language, desktop::OverlayStyle& style) {
    space(10.0F);
    if (radio_row(palette, message(language, ui::MessageId::Translucent), style == desktop::OverlayStyle::Floating)) {
        style = desktop::OverlayStyle::Floating;
    }
    if (radio_row(palette, message(language, ui::MessageId::SolidWindow), style == desktop::OverlayStyle::Solid)) {
        style = desktop::OverlayStyle::Solid;
    }
    // Tested after both rows have run, so the note appears or disappears in the frame of the
    // click.
    if (style == desktop::OverlayStyle::Floating) {
        const std::string_view note = message(language, ui::MessageId::TranslucentNeedsWindowTransparency);
        // Keeps the wrap width positive when no room is left. Measuring and painting must share
        // this width and the font size, or the reserved space would not fit the text.
        const float wrap = std::max(1.0F, ImGui::GetContentRegionAvail().x);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size = ui::wrapped_text_size(ui::FontFamily::Proportional, 12.5F, note, wrap);
        ui::paint_wrapped_text(ImGui::GetWindowDrawList(), ui::FontFamily::Proportional, 12.5F, at,
                               ui::to_imgui(palette.text_muted), note, wrap);
        // Painting into the draw list does not move the layout cursor, so this reserves the note's
        // area; without it the closing space would overlap the text.
        ImGui::Dummy(size);
    }
    space(10.0F);
}

}  // namespace quintavel::settings_window
