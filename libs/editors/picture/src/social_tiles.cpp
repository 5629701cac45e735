// The social format tiles of the crop editors.
#include "quintavel/editors/social_tiles.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

constexpr float NAME_SIZE = 13.0F;
constexpr float SIZE_TEXT_SIZE = 11.5F;
constexpr float SPACING = 8.0F;
constexpr float TEXT_LEFT = 46.0F;  // 8 + 30 + 8
// The middle of the 30-point shape column that starts 8 points in: 8 + 15.
constexpr float SHAPE_CENTRE = 23.0F;

// Measures a single line, as the wrap width of 0 turns wrapping off.
ImVec2 extent(ui::FontFamily family, float size, std::string_view text) {
    return ui::font_for(family, size)->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
}

// The text cut to fit `width` on one line, ending in "…" when it was cut.
std::string one_line(std::string_view text, float width) {
    if (extent(ui::FontFamily::Bold, NAME_SIZE, text).x <= width) return std::string(text);
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so each round drops one whole
        // character. In \"aé\" the end moves from 3 past the second byte of é to 1, leaving
        // \"a…\".
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U);
        std::string cut = std::string(text.substr(0, end)) + "…";
        if (extent(ui::FontFamily::Bold, NAME_SIZE, cut).x <= width) return cut;
    }
    // Reached when even the ellipsis is wider than the room, so the result can exceed `width`; an
    // empty text that does not fit ends here too.
    return "…";
}

ui::Color scaled(ui::Color color, float factor) {
    auto channel = [&](std::uint8_t value) {
        // The alpha is scaled along with the colours: at 0.18 an alpha of 255 becomes 46.
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(value) * factor), 0.0F, 255.0F));
    };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

}  // namespace

std::vector<TileText> preset_tile_texts(std::uint8_t network, UiLanguage language, float available) {
    std::vector<TileText> texts;
    // 54 is the 46 points left of the text and 8 to the right of it. Names keep at least 40
    // points, so in a very narrow row a tile can be wider than the row.
    const float wrap = std::max(available - 54.0F, 40.0F);
    for (std::size_t row = 0; row < SOCIAL_FORMATS.size(); ++row) {
        const SocialFormat& format = SOCIAL_FORMATS[row];
        if (format.network != network) continue;
        TileText text;
        // The row in SOCIAL_FORMATS is carried along because a click reports it, not the position
        // among this network's tiles.
        text.row = row;
        text.width = format.width;
        text.height = format.height;
        text.name = one_line(ui::mac_key_names(ui::catalogue_message(language, format.name)), wrap);
        text.size = std::to_string(format.width) + "×" + std::to_string(format.height);
        text.name_size = extent(ui::FontFamily::Bold, NAME_SIZE, text.name);
        text.size_size = extent(ui::FontFamily::Proportional, SIZE_TEXT_SIZE, text.size);
        texts.push_back(std::move(text));
    }
    return texts;
}

// One height for all tiles of the network, set by the tallest. The shape needs 22 points and the
// margins 12, so 34 is the least; texts 28 high give 40.
float preset_tile_height(const std::vector<TileText>& texts) {
    float height = 0.0F;
    for (const TileText& text : texts) {
        height = std::max(height, std::ceil(std::max(text.name_size.y + text.size_size.y, 22.0F) + 12.0F));
    }
    return height;
}

float preset_tile_width(const TileText& text) {
    // The same 54 points that preset_tile_texts sets aside, so a name cut there makes a tile that
    // fills the row at most, apart from the rounding up.
    return std::ceil(std::max(text.name_size.x, text.size_size.x) + 54.0F);
}

ImVec2 social_shape_size(std::uint32_t width, std::uint32_t height) {
    // Fits the format into 30 x 22 points. Above 15:11, the ratio of that box, the width is the
    // limit: 1920 x 1080 gives 30 x 16.875. Otherwise the height is: 1080 x 1920 gives 12.375 x
    // 22. A height of 0 counts as 1.
    const float r = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    if (r > 15.0F / 11.0F) return ImVec2(30.0F, 30.0F / r);
    return ImVec2(22.0F * r, 22.0F);
}

UvRect social_picture_crop(std::uint32_t format_width, std::uint32_t format_height, std::uint32_t picture_width,
                           std::uint32_t picture_height) {
    const float r = static_cast<float>(format_width) / static_cast<float>(std::max<std::uint32_t>(format_height, 1));
    const float s = static_cast<float>(picture_width) / static_cast<float>(std::max<std::uint32_t>(picture_height, 1));
    // The largest centred part of the picture with the format's aspect, in texture coordinates. A
    // wider format cuts top and bottom: 2:1 on a square keeps 0.25 to 0.75 of the height.
    // Otherwise the sides go: a square format on 1600 x 800 keeps 0.25 to 0.75 of the width.
    if (r > s) {
        const float part = s / r;
        return {ImVec2(0.0F, (1.0F - part) * 0.5F), ImVec2(1.0F, (1.0F + part) * 0.5F)};
    }
    const float part = s > 0.0F ? r / s : 1.0F;
    return {ImVec2((1.0F - part) * 0.5F, 0.0F), ImVec2((1.0F + part) * 0.5F, 1.0F)};
}

void preset_tiles(std::uint8_t network, const ui::Palette& palette, UiLanguage language,
                  std::optional<std::size_t> current, const std::optional<TilePicture>& picture,
                  std::optional<std::size_t>& picked) {
    // Cleared on every call, so afterwards it holds a click of this frame or nothing.
    picked.reset();
    const float available = ImGui::GetContentRegionAvail().x;
    const std::vector<TileText> texts = preset_tile_texts(network, language, available);
    if (texts.empty()) return;
    const float height = preset_tile_height(texts);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(SPACING, SPACING));
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + available;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    bool first = true;
    for (const TileText& text : texts) {
        const float width = preset_tile_width(text);
        if (!first) {
            ImGui::SameLine();
            // SameLine comes first to learn where the tile would start; if it would pass the right
            // edge, NewLine moves it down. tiles_height in social_presets.cpp must follow this
            // same rule.
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        first = false;
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + width, min.y + height);
        // The row tells the tiles apart for ImGui, as they share the label \"tile\".
        ImGui::PushID(static_cast<int>(text.row));
        const bool clicked = ImGui::InvisibleButton("tile", ImVec2(width, height));
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (clicked) picked = text.row;

        const bool is_picked = current == text.row;
        painter->AddRectFilled(min, max, ui::to_imgui(is_picked ? scaled(palette.accent, 0.18F) : palette.window), 9.0F);
        painter->AddRect(min, max, ui::to_imgui(is_picked ? palette.accent : palette.line), 9.0F, 0, 1.0F);

        const ImVec2 shape = social_shape_size(text.width, text.height);
        // Shapes are centred in their column, so narrow and wide formats line up and the texts
        // start at one place.
        const ImVec2 centre(min.x + SHAPE_CENTRE, (min.y + max.y) * 0.5F);
        const ImVec2 shape_min(centre.x - shape.x * 0.5F, centre.y - shape.y * 0.5F);
        const ImVec2 shape_max(centre.x + shape.x * 0.5F, centre.y + shape.y * 0.5F);
        // Without a picture, or before it has a texture, a plain box in the same proportions
        // stands in.
        if (picture && picture->texture != ImTextureID{}) {
            const UvRect uv = social_picture_crop(text.width, text.height, picture->width, picture->height);
            painter->AddImage(picture->texture, shape_min, shape_max, uv.min, uv.max, IM_COL32_WHITE);
        } else {
            painter->AddRectFilled(shape_min, shape_max, ui::to_imgui(palette.control), 2.0F);
        }
        painter->AddRect(shape_min, shape_max, ui::to_imgui(is_picked ? palette.accent : palette.text_muted), 2.0F, 0,
                         1.0F);

        // Name and size are centred in the tile as one block, the size directly below the name.
        const float texts_top = (min.y + max.y) * 0.5F - (text.name_size.y + text.size_size.y) * 0.5F;
        painter->AddText(ui::font_for(ui::FontFamily::Bold, NAME_SIZE), NAME_SIZE, ImVec2(min.x + TEXT_LEFT, texts_top),
                         ui::to_imgui(palette.text), text.name.c_str());
        painter->AddText(ui::font_for(ui::FontFamily::Proportional, SIZE_TEXT_SIZE), SIZE_TEXT_SIZE,
                         ImVec2(min.x + TEXT_LEFT, texts_top + text.name_size.y), ui::to_imgui(palette.text_muted),
                         text.size.c_str());
    }
    ImGui::PopStyleVar();
}

}  // namespace quintavel::editors
