// The Editors page.
#include "quintavel/settings_window/editors_page.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <locale.h>
#include <wctype.h>

#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::settings_window {

namespace {

// Used between cards, below each row and in the arithmetic of editor_grid, so the grid and the
// drawing have to share this value.
constexpr float GAP = 14.0F;
constexpr float CARD_RADIUS = 14.0F;
constexpr std::size_t GROUP_COUNT = 5;
constexpr std::array<ui::MessageId, GROUP_COUNT> GROUP_TITLES = {ui::MessageId::Images, ui::MessageId::Video,
                                                                 ui::MessageId::AudioGroup, ui::MessageId::PDF,
                                                                 ui::MessageId::AnyFile};
// In the same order as the first four titles. The fifth group has no kind of its own, so its index
// lies past the end, and in_group relies on that.
constexpr std::array<platform::FileKind, 4> GROUP_KINDS = {platform::FileKind::Image, platform::FileKind::Video,
                                                      platform::FileKind::Audio, platform::FileKind::Pdf};
constexpr ui::MessageId SEARCH_HINT = ui::MessageId::SearchEditors;
constexpr ui::MessageId ALL_CHIP = ui::MessageId::All;
constexpr ui::MessageId NOTHING_FOUND = ui::MessageId::NothingFound;
constexpr ui::MessageId CARD_BUTTON = ui::MessageId::ChooseAFileButton;
constexpr ui::MessageId INTRODUCTION = ui::MessageId::EachEditorOpensOwn;

std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// The C library's full Unicode case tables; none on a system without the C.UTF-8 locale.
locale_t unicode_ctype() {
    // Created on the first call and kept until the program ends, so it is not freed. A failed
    // newlocale leaves null, and that result is kept as well.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// True when the row belongs to the group: exactly the group's one kind, or (Any file) two or more.
bool in_group(const engine::Operation& operation, std::uint8_t group) {
    if (!operation.kind.is_editor()) return false;
    // An editor that accepts images and PDF is listed under Any file and not under either kind, so
    // no editor appears in two groups.
    if (group >= GROUP_KINDS.size()) return operation.accepts.size() >= 2;
    return operation.accepts.size() == 1 && operation.accepts[0] == GROUP_KINDS[group];
}

// The search on an already trimmed and lower-cased query.
bool matches_lowered(std::string_view query, UiLanguage language, const engine::Operation& operation) {
    // An empty query keeps every row, so the page shows the full list before anything is typed.
    if (query.empty()) return true;
    const auto texts = ui::editor_texts(language, operation.id);
    const std::string_view title = ui::op_title(language, operation.id, operation.label);
    // Editors without texts of their own are searched by their title, which is also the name that
    // the card shows.
    const std::string_view name = texts ? texts->name : title;
    if (lowercase_text(name).find(query) != std::string::npos) return true;
    if (texts && lowercase_text(texts->description).find(query) != std::string::npos) return true;
    // The title is searched even when a separate name exists, so an editor can be found by either
    // wording.
    return lowercase_text(title).find(query) != std::string::npos;
}

std::vector<const engine::Operation*> rows_of_group(std::uint8_t group, std::string_view lowered,
                                                  UiLanguage language) {
    std::vector<const engine::Operation*> rows;
    for (const auto& operation : engine::OPERATIONS) {
        // The loop variable has to stay a reference: the pointers lead into the engine's table and
        // stay good as long as it does. The group test comes first and spares the lower-casing of
        // texts from other groups.
        if (in_group(operation, group) && matches_lowered(lowered, language, operation)) rows.push_back(&operation);
    }
    return rows;
}

ImVec2 text_size(ui::FontFamily family, float size, std::string_view text, float wrap = 0.0F) {
    return ui::wrapped_text_size(family, size, text, wrap);
}

void draw_text(ImDrawList* painter, ui::FontFamily family, float size, ImVec2 at, ui::Color color,
               std::string_view text, float wrap = 0.0F) {
    ui::paint_wrapped_text(painter, family, size, at, ui::to_imgui(color), text, wrap);
}

// Text laid out at the cursor in the family, size and colour, wrapped at `wrap` (0: one line).
void layout_text(ui::FontFamily family, float size, ui::Color color, std::string_view text, float wrap = 0.0F) {
    // Read before the dummy item moves the cursor. Measuring and painting take the same font, size
    // and wrap, so the reserved box matches the drawn text.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 box = text_size(family, size, text, wrap);
    draw_text(ImGui::GetWindowDrawList(), family, size, at, color, text, wrap);
    ImGui::Dummy(ImVec2(box.x, box.y));
}

void space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }

// A soft shadow of a rounded rectangle: layers that grow by the blur and fade out.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, ImVec2 offset, float blur, float radius,
                  std::uint8_t alpha) {
    if (alpha == 0) return;
    constexpr int LAYERS = 8;
    const float step = blur / LAYERS;
    // The layers pile up to the full alpha where all of them overlap.
    const float layer = 1.0F - std::pow(1.0F - static_cast<float>(alpha) / 255.0F, 1.0F / LAYERS);
    for (int i = LAYERS; i >= 1; --i) {
        // With a blur of 18 the layers reach from 9 points outside the rectangle to 6.75 inside
        // it. The number of overlapping layers falls towards the outside, and that makes the soft
        // edge.
        const float grow = step * static_cast<float>(i) - blur * 0.5F;
        const auto layer_alpha = static_cast<std::uint8_t>(std::lround(layer * 255.0F));
        // The corner radius grows with the layer, which keeps the corners concentric; it is held
        // at 0 when a layer shrinks by more than the radius.
        painter->AddRectFilled(ImVec2(min.x + offset.x - grow, min.y + offset.y - grow),
                               ImVec2(max.x + offset.x + grow, max.y + offset.y + grow),
                               IM_COL32(0, 0, 0, layer_alpha), std::max(0.0F, radius + grow));
    }
}

// Each channel a * (1 - t) + b * t + 0.5, truncated.
ui::Color mix_truncated(ui::Color a, ui::Color b, float t) {
    auto channel = [t](std::uint8_t x, std::uint8_t y) {
        const float value = static_cast<float>(x) * (1.0F - t) + static_cast<float>(y) * t + 0.5F;
        // From 100 to 200 at 0.7 the sum is 170.5, which is cut to 170.
        return static_cast<std::uint8_t>(std::clamp(value, 0.0F, 255.0F));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

ui::Color scaled(ui::Color color, float factor) {
    auto channel = [factor](std::uint8_t x) {
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(x) * factor), 0.0F, 255.0F));
    };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

}  // namespace

std::string lowercase_text(std::string_view text) {
    std::string lowered;
    // A first estimate: a lower-case letter may need more bytes than its capital, and the string
    // then grows by itself.
    lowered.reserve(text.size());
    const locale_t locale = unicode_ctype();
    std::size_t i = 0;
    while (i < text.size()) {
        // Moves `i` past the character it reads, which is what advances the loop.
        char32_t c = platform::next_code_point(text, i);
        if (locale != static_cast<locale_t>(nullptr)) {
            // Maps one character to one, so the queries and texts that pass through here are
            // lowered alike and can be compared as bytes.
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
        } else if (c >= U'A' && c <= U'Z') {
            // Without the locale just A to Z change: "ÉDIT" becomes "Édit", so accented capitals
            // are matched as typed.
            c = c - U'A' + U'a';
        }
        platform::append_utf8(lowered, c);
    }
    return lowered;
}

ui::Response editor_search_field(std::string& search, const ui::Palette& palette, UiLanguage language) {
    const float width = std::min(560.0F, ImGui::GetContentRegionAvail().x);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float field_height = ImGui::GetFrameHeight();
    // The text field may be lower than the icon's 18 points, so the larger of the two sets the
    // height. With a frame of 20 the box is 8 + 20 + 8 = 36 high.
    const float inner = std::max(18.0F, field_height);
    const ImVec2 max(min.x + width, min.y + 8.0F + inner + 8.0F);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(min, max, ui::to_imgui(palette.card), 10.0F);
    painter->AddRect(min, max, ui::to_imgui(palette.line), 10.0F, 0, 1.0F);
    const float centre_y = min.y + 8.0F + inner * 0.5F;
    ui::paint_icon(painter, ui::Icon::Search, palette.text_muted, min.x + 12.0F + 9.0F, centre_y, 16.0F);

    const float field_x = min.x + 12.0F + 18.0F + 6.0F;
    ImGui::SetCursorScreenPos(ImVec2(field_x, centre_y - field_height * 0.5F));
    // At least 1, because 0 means the default width to the GUI and a negative width counts from
    // the right edge.
    ImGui::SetNextItemWidth(std::max(1.0F, max.x - 12.0F - field_x));
    // The rounded box is already painted, so the field's own frame is made transparent in its
    // three states and its border removed.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0F);
    const std::string hint(message(language, SEARCH_HINT));
    ui::string_field_with_hint("##editor-search", hint.c_str(), search);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ui::Response response;
    // Has to be read here, since the dummy item below becomes the last item. `clicked` is not set
    // by this function.
    response.hovered = ImGui::IsItemHovered();
    response.min = min;
    response.max = max;
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, max.y - min.y));
    return response;
}

void editor_group_chips(std::optional<std::uint8_t>& filter, const ui::Palette& palette, UiLanguage language) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    constexpr float CHIP_HEIGHT = 36.0F;
    ImVec2 at = start;
    auto chip = [&](std::string_view label, bool selected) {
        const float width = text_size(ui::FontFamily::Bold, 13.0F, label).x + 28.0F;
        // Wraps by hand. The test against the start keeps a chip that is wider than the line where
        // it is instead of moving it down again.
        if (at.x > start.x && at.x + width > right) at = ImVec2(start.x, at.y + CHIP_HEIGHT + 6.0F);
        ImGui::SetCursorScreenPos(at);
        const bool clicked = ui::chip_button(label, selected, palette).clicked;
        // The next place is worked out from the measured width, so it does not depend on where the
        // chip button leaves the cursor.
        at.x += width + 6.0F;
        return clicked;
    };
    // An empty filter stands for all groups.
    if (chip(message(language, ALL_CHIP), !filter.has_value())) filter.reset();
    for (std::uint8_t group = 0; group < GROUP_COUNT; ++group) {
        // An empty optional equals no group, so under All none of these is marked. Every chip is
        // drawn in each pass, whichever is chosen.
        if (chip(message(language, GROUP_TITLES[group]), filter == group)) filter = group;
    }
    ImGui::SetCursorScreenPos(start);
    // Covers all lines of chips: one line takes 36 points, two take 36 + 6 + 36 = 78.
    ImGui::Dummy(ImVec2(right - start.x, at.y + CHIP_HEIGHT - start.y));
}

EditorGrid editor_grid(float available_width) {
    // Another column is added once every card can be 250 wide: n cards and their gaps need 264n -
    // 14, so the gap is added before dividing. Below 514 points there are still two columns, with
    // narrower cards.
    const int columns = std::clamp(static_cast<int>(std::floor((available_width + GAP) / 264.0F)), 2, 5);
    // 1500 points give 5 columns and (1500 - 56) / 5 = 288.8, cut to 288. Rounding down keeps the
    // row from running past the right edge.
    const float width = std::floor((available_width - static_cast<float>(columns - 1) * GAP) / static_cast<float>(columns));
    return {columns, width};
}

bool editor_matches_search(std::string_view query, UiLanguage language, const engine::Operation& operation) {
    return matches_lowered(lowercase_text(platform::trim_unicode(query)), language, operation);
}

std::vector<const engine::Operation*> editor_group_rows(std::uint8_t group, std::string_view query,
                                                      UiLanguage language) {
    return rows_of_group(group, lowercase_text(platform::trim_unicode(query)), language);
}

std::vector<EditorGroupRows> editor_page_groups(std::optional<std::uint8_t> filter, std::string_view query,
                                                UiLanguage language) {
    // The query is trimmed and lowered once for all groups, as rows_of_group expects it in that
    // form.
    const std::string lowered = lowercase_text(platform::trim_unicode(query));
    std::vector<EditorGroupRows> groups;
    for (std::uint8_t group = 0; group < GROUP_COUNT; ++group) {
        if (filter && *filter != group) continue;
        auto rows = rows_of_group(group, lowered, language);
        // Groups without a match are left out, so no heading stands alone and an empty result
        // tells the page that nothing was found.
        if (!rows.empty()) groups.push_back({group, std::move(rows)});
    }
    return groups;
}

void start_editor(SettingsWindow& window, std::string_view editor) {
    // The services are optional callbacks, and calling an empty one would throw, so they are
    // tested first.
    if (!window.services.executable || !window.services.start_process) return;
    const auto executable = window.services.executable();
    if (!executable || executable->empty()) return;
    // A failed start is the editor's own business: nothing to show here.
    (void)window.services.start_process(*executable, {"edit", std::string(editor)});
}

ui::Response editor_card(SettingsWindow& window, const engine::Operation& operation, float width,
                         const ui::Palette& palette, UiLanguage language) {
    const auto texts = ui::editor_texts(language, operation.id);
    const std::string_view name = texts ? texts->name : ui::op_title(language, operation.id, operation.label);
    const std::string_view description = texts ? texts->description : std::string_view{};
    // Leaves a margin of 14 on each side. The sizes measured with it are used again for drawing,
    // so both need the same wrap.
    const float wrap = std::max(1.0F, width - 28.0F);
    const ImVec2 name_size = text_size(ui::FontFamily::Bold, 15.0F, name, wrap);
    const ImVec2 description_size = text_size(ui::FontFamily::Proportional, 12.5F, description, wrap);
    const float picture = std::round(width * 0.625F);
    // The sum follows the drawing below from top to bottom, and a change there has to be repeated
    // here. A card 288 wide has a picture of 180 and is 304 high plus its name. The description
    // counts for at least 48, which evens out cards with short texts.
    const float height =
        picture + 14.0F + name_size.y + 4.0F + std::max(description_size.y, 48.0F) + 12.0F + 32.0F + 14.0F;

    // Requires an operation that is an editor, which in_group has made sure of for the rows of the
    // page.
    const std::string_view editor = operation.kind.editor()->editor;
    ImGui::PushID(editor.data(), editor.data() + editor.size());
    // Must stand between PushID and PopID to give the ID that the button below gets. The animation
    // is stored under it, so each card moves on its own.
    const ImGuiID id = ImGui::GetID("card");
    const ImVec2 place = ImGui::GetCursorScreenPos();
    ui::Response response;
    // The whole card is one button, and this is the item that the layout sees. The rest is painted
    // on top, including what looks like a button at the bottom.
    response.clicked = ImGui::InvisibleButton("card", ImVec2(width, height));
    ImGui::PopID();
    response.hovered = ImGui::IsItemHovered();
    response.min = place;
    response.max = ImVec2(place.x + width, place.y + height);
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float v = ui::hover_animation(id, response.hovered, 0.15F);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The painted card rises by up to 3 points while the clickable area stays put. If both moved,
    // a pointer at the lower edge would lose the card and make it flicker.
    const ImVec2 min(place.x, place.y - 3.0F * v);
    const ImVec2 max(min.x + width, min.y + height);
    if (v > 0.0F) {
        const float alpha = std::clamp((palette.dark ? 120.0F : 40.0F) * v, 0.0F, 255.0F);
        paint_shadow(painter, min, max, ImVec2(0.0F, 6.0F), 18.0F, CARD_RADIUS, static_cast<std::uint8_t>(alpha));
    }
    painter->AddRectFilled(min, max, ui::to_imgui(palette.card), CARD_RADIUS);
    painter->AddRect(min, max, ui::to_imgui(mix_truncated(palette.line, palette.accent, 0.7F * v)), CARD_RADIUS, 0,
                     1.0F);

    // The picture area: the editor's picture, or its icon in the middle when it has none.
    const ImVec2 picture_min(min.x + 1.0F, min.y + 1.0F);
    // The picture stays one point inside the card so that the border remains visible; its corner
    // radius is one smaller for the same reason.
    const ImVec2 picture_max(max.x - 1.0F, min.y + picture - 1.0F);
    if (const auto texture = ui::editor_icon(editor, palette.dark)) {
        painter->AddImageRounded(*texture, picture_min, picture_max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                                 CARD_RADIUS - 1.0F, ImDrawFlags_RoundCornersTop);
    } else {
        ui::paint_icon(painter, ui::icon_by_name(operation.icon), palette.text_muted,
                       (picture_min.x + picture_max.x) * 0.5F, (picture_min.y + picture_max.y) * 0.5F, 44.0F);
    }

    const float name_y = min.y + picture + 14.0F;
    draw_text(painter, ui::FontFamily::Bold, 15.0F, ImVec2(min.x + 14.0F, name_y), palette.text, name, wrap);
    draw_text(painter, ui::FontFamily::Proportional, 12.5F, ImVec2(min.x + 14.0F, name_y + name_size.y + 4.0F),
              palette.text_muted, description, wrap);

    // Counted from the bottom of the card, so the free space under a short description ends up
    // above the button.
    const ImVec2 button_min(min.x + 14.0F, max.y - 14.0F - 32.0F);
    const ImVec2 button_max(max.x - 14.0F, max.y - 14.0F);
    painter->AddRectFilled(button_min, button_max, ui::to_imgui(scaled(palette.accent, 0.84F * v + 0.16F)), 9.0F);
    const std::string label = std::string(message(language, CARD_BUTTON)) + "  \u2192";
    const ImVec2 label_size = text_size(ui::FontFamily::Bold, 13.5F, label);
    draw_text(painter, ui::FontFamily::Bold, 13.5F,
              ImVec2((button_min.x + button_max.x - label_size.x) * 0.5F,
                     (button_min.y + button_max.y - label_size.y) * 0.5F),
              v <= 0.5F ? palette.accent : palette.on_accent, label);

    if (response.clicked) start_editor(window, editor);
    return response;
}

void editor_card_row(SettingsWindow& window, std::span<const engine::Operation* const> rows, float width,
                     const ui::Palette& palette, UiLanguage language) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Works because the invisible button is the last layout item of a card; an item added
        // after it in editor_card would shift the next card.
        if (i > 0) ImGui::SameLine(0.0F, GAP);
        editor_card(window, *rows[i], width, palette, language);
    }
    space(GAP);
}

void editors_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    space(6.0F);
    {
        const float wrap = std::min(640.0F, ImGui::GetContentRegionAvail().x);
        layout_text(ui::FontFamily::Proportional, ImGui::GetFontSize(), palette.text_muted,
                    message(language, INTRODUCTION), std::max(1.0F, wrap));
    }
    space(14.0F);
    // The field and the chips come before the groups are worked out, so typing or choosing a group
    // shows its effect in the same frame.
    editor_search_field(window.editor_search, palette, language);
    space(10.0F);
    editor_group_chips(window.editor_group, palette, language);

    const auto groups = editor_page_groups(window.editor_group, window.editor_search, language);
    for (const auto& [group, rows] : groups) {
        space(20.0F);
        layout_text(ui::FontFamily::Bold, 13.0F, palette.text_muted, message(language, GROUP_TITLES[group]));
        space(8.0F);
        const EditorGrid grid = editor_grid(ImGui::GetContentRegionAvail().x);
        const std::span<const engine::Operation* const> all(rows);
        // Cuts the group into rows: 7 editors in 3 columns give rows of 3, 3 and 1. The last row
        // keeps the card width and is not stretched.
        for (std::size_t first = 0; first < all.size(); first += static_cast<std::size_t>(grid.columns)) {
            const std::size_t count = std::min(all.size() - first, static_cast<std::size_t>(grid.columns));
            editor_card_row(window, all.subspan(first, count), grid.card_width, palette, language);
        }
    }
    if (groups.empty()) {
        space(30.0F);
        layout_text(ui::FontFamily::Proportional, 14.0F, palette.text_muted, message(language, NOTHING_FOUND));
    }
}

}  // namespace quintavel::settings_window
