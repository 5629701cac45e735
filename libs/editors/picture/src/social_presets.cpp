// The social network chips of the crop editors, their marks and the frame of format tiles.
#include "quintavel/editors/social_presets.hpp"
#include "quintavel/editors/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

constexpr float CHIP_SIDE = 30.0F;
constexpr float CHIP_RADIUS = 9.0F;
constexpr float CHIP_GAP = 8.0F;
constexpr float MARK_SIDE = 16.0F;
// Must equal SPACING in social_tiles.cpp. Otherwise tiles_height would wrap at other places than
// preset_tiles does, and the frame would not fit its tiles.
constexpr float TILE_SPACING = 8.0F;  // between the format tiles, as they lay themselves out
constexpr float FRAME_MARGIN = 8.0F;
constexpr float FRAME_RADIUS = 12.0F;
// inside_mark has its coordinates fixed in a square of this side, so another value here would crop
// or pad the marks rather than scale them.
constexpr std::uint32_t MARK_PIXELS = 64;

constexpr ui::Color NEAR_BLACK_DARK = ui::Color::rgb(0x14, 0x14, 0x14);
constexpr ui::Color CHIP_BASE_LIGHT = ui::Color::rgb(0xF8, 0xF8, 0xFA);
// The chip stays almost white in the dark palette too, so a mark in NEAR_BLACK_DARK remains
// visible on it.
constexpr ui::Color CHIP_BASE_DARK = ui::Color::rgb(0xF5, 0xF5, 0xF7);

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// The distance of (px, py) from the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    // t is where the point projects onto the segment, 0 at a and 1 at b, and the clamp turns
    // points beyond an end into distances from that end. For (32, 32) on (15, 15)-(49, 49) t is
    // 0.5 and the distance 0. The two ends must differ, or this divides by zero.
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0F, 1.0F);
    return length(px - (ax + t * dx), py - (ay + t * dy));
}

// Whether the point lies on the inner side of (or on) the edge a-b of a triangle that runs
// clockwise on the screen (y pointing down).
bool left_of(float px, float py, float ax, float ay, float bx, float by) {
    // The sign of a cross product tells the side. For the edge (22, 14)-(50, 32) and the point
    // (32, 32) it is 28 x 18 - 18 x 10 = 324, so the point is inside. With the corners listed the
    // other way round the test would flip.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0.0F;
}

// The shapes of the marks, in the 64 x 64 square: plain geometric figures of our own.
bool inside_mark(std::size_t network, float x, float y) {
    // The case numbers are positions in SOCIAL_NETWORKS, so reordering that table also means
    // reordering the cases. A network without a case gets a fully transparent mark.
    switch (network) {
        case 0:  // a ring
            // Within 5 of radius 18, which makes a band from radius 13 to 23.
            return std::abs(length(x - 32.0F, y - 32.0F) - 18.0F) <= 5.0F;
        case 1:  // a note: a head, a stem and a flag
            return length(x - 24.0F, y - 45.0F) <= 9.0F || (x >= 27.0F && x <= 33.0F && y >= 12.0F && y <= 45.0F) ||
                   segment_distance(x, y, 30.0F, 14.0F, 46.0F, 24.0F) <= 3.5F;
        case 2:  // a play triangle
            return left_of(x, y, 22.0F, 14.0F, 50.0F, 32.0F) && left_of(x, y, 50.0F, 32.0F, 22.0F, 50.0F) &&
                   left_of(x, y, 22.0F, 50.0F, 22.0F, 14.0F);
        case 3:  // a disc
            return length(x - 32.0F, y - 32.0F) <= 21.0F;
        case 4:  // a cross of two bars
            return segment_distance(x, y, 15.0F, 15.0F, 49.0F, 49.0F) <= 5.0F ||
                   segment_distance(x, y, 49.0F, 15.0F, 15.0F, 49.0F) <= 5.0F;
        case 5: {  // a rounded square
            // Distance beyond an inner square of half side 10, per axis. Allowing 10 more rounds
            // the corners: (52, 32) gives 10 and is in, (50, 50) gives about 11.3 and is out.
            const float qx = std::max(std::abs(x - 32.0F) - 10.0F, 0.0F);
            const float qy = std::max(std::abs(y - 32.0F) - 10.0F, 0.0F);
            return length(qx, qy) <= 10.0F;
        }
        case 6:  // a map pin: a disc over a point
            // The triangle hangs from y 30, inside the disc, down to its tip at (32, 56). Its
            // corners run clockwise, as left_of needs.
            return length(x - 32.0F, y - 26.0F) <= 15.0F ||
                   (left_of(x, y, 46.0F, 30.0F, 32.0F, 56.0F) && left_of(x, y, 32.0F, 56.0F, 18.0F, 30.0F) &&
                    left_of(x, y, 18.0F, 30.0F, 46.0F, 30.0F));
        default:
            return false;
    }
}

// The Instagram chip: a rounded square made of a fan of triangles from its centre, each vertex
// coloured by the gradient.
void paint_gradient_square(ImDrawList* painter, ImVec2 min, ImVec2 max) {
    // The corner radius cannot exceed half a side, or the arcs of a small square would cross.
    const float radius = std::min({(max.x - min.x) * 0.5F, (max.y - min.y) * 0.5F, CHIP_RADIUS});
    struct Arc {
        ImVec2 centre;
        float start;  // degrees
    };
    // Clockwise from the top right corner, the angles growing the same way because y points down.
    // The straight sides come from joining the end of one arc to the start of the next.
    const std::array<Arc, 4> arcs = {{
        {ImVec2(max.x - radius, min.y + radius), -90.0F},
        {ImVec2(max.x - radius, max.y - radius), 0.0F},
        {ImVec2(min.x + radius, max.y - radius), 90.0F},
        {ImVec2(min.x + radius, min.y + radius), 180.0F},
    }};
    // Four arcs of seven points, at 0, 15 and so on up to 90 degrees. The size must stay equal to
    // that product, since n is not checked against it.
    std::array<ImVec2, 28> outline{};
    std::size_t n = 0;
    for (const Arc& arc : arcs) {
        for (int step = 0; step < 7; ++step) {
            const float angle = (arc.start + 15.0F * static_cast<float>(step)) * 3.14159265F / 180.0F;
            outline[n++] = ImVec2(arc.centre.x + radius * std::cos(angle), arc.centre.y + radius * std::sin(angle));
        }
    }
    const ImVec2 centre((min.x + max.x) * 0.5F, (min.y + max.y) * 0.5F);
    // A white texel of the font texture, so the vertex colours come out unchanged.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    auto colour_at = [&](ImVec2 point) { return ui::to_imgui(social_gradient_colour(min, max, point, INSTAGRAM_GRADIENT)); };
    const int count = static_cast<int>(outline.size());
    // Has to match the writes below exactly: 84 indices for 28 triangles, and 29 vertices, the
    // centre included.
    painter->PrimReserve(count * 3, count + 1);
    // Read after PrimReserve, which can restart the vertex numbering, and before PrimWriteVtx,
    // which advances it.
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    painter->PrimWriteVtx(centre, uv, colour_at(centre));
    for (const ImVec2& point : outline) painter->PrimWriteVtx(point, uv, colour_at(point));
    for (int i = 0; i < count; ++i) {
        painter->PrimWriteIdx(base);
        painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + i));
        // The remainder closes the fan: for i = 27 it gives 0, the first outline point.
        painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (i + 1) % count));
    }
}

// A soft shadow under a rounded rectangle: rings growing outwards, fading.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, std::uint8_t alpha) {
    constexpr int LAYERS = 4;
    // Filled rectangles 8, 6, 4 and 2 points larger on each side. They overlap, so the shadow is
    // darkest next to the chip. Each has a fifth of the given alpha: 110 gives 22.
    for (int layer = LAYERS; layer >= 1; --layer) {
        const float grow = 2.0F * static_cast<float>(layer);
        const auto a = static_cast<std::uint8_t>(alpha / (LAYERS + 1));
        painter->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                               ui::to_imgui(ui::Color{0, 0, 0, a}), CHIP_RADIUS + grow);
    }
}

// One network chip; true when clicked.
bool network_chip(TextureStore* store, std::size_t network, bool selected, const ui::Palette& palette) {
    // Taken before the button, which moves the cursor on.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(network));
    // Asked for inside the pushed id, so it equals the button's own id and the hover animation is
    // kept apart for each chip.
    const ImGuiID id = ImGui::GetID("network");
    const bool clicked = ImGui::InvisibleButton("network", ImVec2(CHIP_SIDE, CHIP_SIDE));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const float t = ui::hover_animation(id, hovered);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string name(SOCIAL_NETWORKS[network].name);
        ImGui::SetTooltip("%s", name.c_str());
    }

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ui::Color brand = social_network_colour(network, palette);
    ImVec2 min = origin;
    ImVec2 max(origin.x + CHIP_SIDE, origin.y + CHIP_SIDE);
    // The selected chip is painted one point higher, while its click area stays where it was. The
    // shadow rectangle is shifted back down by two, so it shows below the chip.
    if (selected) {
        min.y -= 1.0F;
        max.y -= 1.0F;
        paint_shadow(painter, ImVec2(min.x, min.y + 2.0F), ImVec2(max.x, max.y + 2.0F), palette.dark ? 110 : 50);
        if (network == 0) paint_gradient_square(painter, min, max);
        else painter->AddRectFilled(min, max, ui::to_imgui(brand), CHIP_RADIUS);
    } else {
        const ui::Color base = palette.dark ? CHIP_BASE_DARK : CHIP_BASE_LIGHT;
        // At t = 1 the base takes on 8 percent of the brand colour.
        painter->AddRectFilled(min, max, ui::to_imgui(ui::lerp_color(base, brand, 0.08F * t)), CHIP_RADIUS);
        painter->AddRect(min, max, ui::to_imgui(palette.line), CHIP_RADIUS, 0, 1.0F);
    }
    // The texture is white with the shape in its alpha, so the tint gives the colour: white on a
    // selected chip, the brand on the others. Without a texture the chip is still drawn and can be
    // clicked.
    if (const auto mark = social_mark_texture(store, network)) {
        const ImVec2 centre((min.x + max.x) * 0.5F, (min.y + max.y) * 0.5F);
        painter->AddImage(*mark, ImVec2(centre.x - MARK_SIDE * 0.5F, centre.y - MARK_SIDE * 0.5F),
                          ImVec2(centre.x + MARK_SIDE * 0.5F, centre.y + MARK_SIDE * 0.5F), ImVec2(0, 0), ImVec2(1, 1),
                          selected ? IM_COL32_WHITE : ui::to_imgui(brand));
    }
    return clicked;
}

// The height of the network's tiles laid out in a row `available` points wide, wrapping as the
// tiles do.
float tiles_height(std::size_t network, UiLanguage language, float available) {
    // Repeats the wrapping of preset_tiles without drawing, so that the frame can be painted
    // first. `available` must be the width the tiles will really get, as it also decides where
    // names are cut.
    const std::vector<TileText> texts = preset_tile_texts(static_cast<std::uint8_t>(network), language, available);
    if (texts.empty()) return 0.0F;
    const float tile_height = preset_tile_height(texts);
    int rows = 1;
    float x = 0.0F;
    bool first = true;
    for (const TileText& text : texts) {
        const float width = preset_tile_width(text);
        if (!first) {
            x += TILE_SPACING;
            // Three tiles 100 wide in 210 points: the second ends at 208 and fits, the third would
            // end at 316 and opens row two. The height is then two tiles and one spacing. The
            // first tile never wraps, however wide it is.
            if (x + width > available) {
                ++rows;
                x = 0.0F;
            }
        }
        first = false;
        x += width;
    }
    return static_cast<float>(rows) * tile_height + static_cast<float>(rows - 1) * TILE_SPACING;
}

}  // namespace

// The lowest row in SOCIAL_FORMATS wins, so the order of that table decides which format a click
// on a chip picks. A network without formats gives none.
std::optional<std::size_t> first_social_format(std::size_t network) {
    for (std::size_t row = 0; row < SOCIAL_FORMATS.size(); ++row)
        if (SOCIAL_FORMATS[row].network == network) return row;
    return std::nullopt;
}

// A network without a brand colour, or an index past the table, gets a near-black in the dark
// palette and the text colour otherwise.
ui::Color social_network_colour(std::size_t network, const ui::Palette& palette) {
    if (network < SOCIAL_NETWORKS.size() && SOCIAL_NETWORKS[network].brand) return *SOCIAL_NETWORKS[network].brand;
    return palette.dark ? NEAR_BLACK_DARK : palette.text;
}

ui::Color social_gradient_colour(ImVec2 min, ImVec2 max, ImVec2 point, std::span<const ui::Color> stops) {
    if (stops.empty()) return {};
    if (stops.size() == 1) return stops.front();
    const float span = (max.y - min.y) + (max.x - min.x);
    // Runs from 0 at the bottom left corner to 1 at the top right; the middle of a square gives
    // 0.5.
    const float along = ((max.y - point.y) + (point.x - min.x)) / span;
    // An empty rectangle makes this 0 / 0, which clamp would pass through as not a number; it
    // becomes the first stop.
    const float t = std::isfinite(along) ? std::clamp(along, 0.0F, 1.0F) : 0.0F;
    const float s = t * static_cast<float>(stops.size() - 1);
    // Held to the last pair so that stops[k + 1] exists. With three stops, t = 1 gives s = 2, k =
    // 1 and a fraction of 1, which is the last colour.
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(s)), stops.size() - 2);
    return ui::lerp_color(stops[k], stops[k + 1], s - static_cast<float>(k));
}

codec::RgbaPicture social_mark_picture(std::size_t network) {
    if (network >= SOCIAL_NETWORKS.size()) return {};
    codec::RgbaPicture picture{MARK_PIXELS, MARK_PIXELS,
                               std::vector<std::uint8_t>(std::size_t{MARK_PIXELS} * MARK_PIXELS * 4, 0)};
    constexpr int SAMPLES = 4;  // per side of a pixel, for smooth edges
    for (std::uint32_t y = 0; y < MARK_PIXELS; ++y) {
        for (std::uint32_t x = 0; x < MARK_PIXELS; ++x) {
            // Counts how many of the 16 sample points in the pixel lie inside the mark, at offsets
            // 0.125, 0.375, 0.625 and 0.875 on both axes.
            int covered = 0;
            for (int sy = 0; sy < SAMPLES; ++sy)
                for (int sx = 0; sx < SAMPLES; ++sx)
                    covered += inside_mark(network, static_cast<float>(x) + (static_cast<float>(sx) + 0.5F) / SAMPLES,
                                           static_cast<float>(y) + (static_cast<float>(sy) + 0.5F) / SAMPLES)
                                   ? 1
                                   : 0;
            std::uint8_t* pixel = picture.pixels.data() + (std::size_t{y} * MARK_PIXELS + x) * 4;
            // White even where the alpha is 0, so texture filtering at the edges does not mix in
            // black.
            pixel[0] = pixel[1] = pixel[2] = 255;
            // The share covered, rounded to 0..255: 8 of 16 gives (2040 + 8) / 16 = 128, and 16 of
            // 16 gives 255.
            pixel[3] = static_cast<std::uint8_t>((covered * 255 + SAMPLES * SAMPLES / 2) / (SAMPLES * SAMPLES));
        }
    }
    return picture;
}

// The store serves as the cache: the mark is drawn when its name is not found there, and the index
// in the name keeps the networks apart.
std::optional<ImTextureID> social_mark_texture(TextureStore* store, std::size_t network) {
    if (store == nullptr || network >= SOCIAL_NETWORKS.size()) return std::nullopt;
    const std::string name = "social-mark-" + std::to_string(network);
    if (auto made = store->find(name)) return made;
    const codec::RgbaPicture mark = social_mark_picture(network);
    if (mark.width == 0 || mark.height == 0) return std::nullopt;
    return store->put(name, mark);
}

// Returns the row of SOCIAL_FORMATS picked in this frame, if any. `network` is read and written: a
// click on a chip changes it here, while `current` is left for the caller to update from the
// result.
std::optional<std::size_t> social_presets(TextureStore* store, const ui::Palette& palette, UiLanguage language,
                                          std::optional<std::size_t>& network, std::optional<std::size_t> current,
                                          const std::optional<TilePicture>& preview) {
    std::optional<std::size_t> picked;
    ImGui::PushID("social");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(CHIP_GAP, CHIP_GAP));
    // The row sits in the middle of a 36-point option row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3.0F);
    for (std::size_t i = 0; i < SOCIAL_NETWORKS.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (network_chip(store, i, network == i, palette)) {
            // Set before the frame below is laid out, so the new network's tiles appear in the
            // same frame, with its first format picked.
            network = i;
            picked = first_social_format(i);
        }
    }
    ImGui::PopStyleVar();

    if (network && *network < SOCIAL_NETWORKS.size()) {
        gap_after_item(6.0F);
        const float available = ImGui::GetContentRegionAvail().x;
        const float inner = std::max(available - 2.0F * FRAME_MARGIN, 1.0F);
        // Needed ahead of the tiles, because the background has to be painted beneath them.
        // `inner` is the width left in the child after its padding, the same width preset_tiles
        // measures there.
        const float height = tiles_height(*network, language, inner) + 2.0F * FRAME_MARGIN;
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + available, min.y + height);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(min, max, ui::to_imgui(palette.card), FRAME_RADIUS);
        painter->AddRect(min, max, ui::to_imgui(palette.line), FRAME_RADIUS, 0, 1.0F);

        // The padding must be pushed before BeginChild, which reads it. A child without borders
        // ignores it unless the flag below asks for it. The clear background lets the painted
        // frame show through.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(FRAME_MARGIN, FRAME_MARGIN));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        if (ImGui::BeginChild("formats", ImVec2(available, height), ImGuiChildFlags_AlwaysUseWindowPadding,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            // A variable of its own, because preset_tiles resets its output first: handing over
            // `picked` would lose the format a chip has just chosen.
            std::optional<std::size_t> tile;
            preset_tiles(static_cast<std::uint8_t>(*network), palette, language, current, preview, tile);
            if (tile) picked = tile;
        }
        // Called whatever BeginChild returned, as ImGui requires.
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    ImGui::PopID();
    return picked;
}

}  // namespace quintavel::editors
