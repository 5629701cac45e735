// The rows of the join and merge_pdf input lists.
#include "quintavel/editors/file_list.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Text centred in a cell of the size.
void centred_cell(ui::Color color, std::string_view text, ImVec2 cell) {
    // Read before the Dummy moves the cursor on. The text goes straight to the draw list, so the
    // Dummy stays the last item, and a hover check after the call covers the whole cell.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Dummy(cell);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(ImVec2(start.x + (cell.x - size.x) * 0.5F, start.y + (cell.y - size.y) * 0.5F),
                                        ui::to_imgui(color), text.data(), text.data() + text.size());
}

// Starts the right-to-left area at the row's right edge for buttons of the widths, centred on a
// row `height` high starting at `top`.
void right_aligned(float top, float height, float row_right, std::initializer_list<float> widths, float button_height) {
    float total = 0.0F;
    for (float width : widths) total += width;
    // Needs at least one width, since the unsigned size less one would wrap for an empty list. Two
    // buttons of 32 with a spacing of 8 make 72.
    total += ImGui::GetStyle().ItemSpacing.x * static_cast<float>(widths.size() - 1);
    ImGui::SameLine();
    // With the row ending at 500 and a total of 72 the buttons start at 428. When the content
    // before them reaches further, they follow it instead of covering it.
    const float x = std::max(ImGui::GetCursorScreenPos().x, row_right - total);
    ImGui::SetCursorScreenPos(ImVec2(x, top + std::max(0.0F, (height - button_height) * 0.5F)));
}

// The text cut at a character boundary so that it fits the width, with an ellipsis when cut.
std::string fitted(std::string_view text, float width) {
    const auto size = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    if (size(text) <= width) return std::string(text);
    const std::string_view ellipsis = "…";
    // Can be negative in a very narrow cell; then the first character already fails the test below
    // and only the ellipsis is left.
    const float room = width - size(ellipsis);
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Steps over UTF-8 continuation bytes, which have the form 10xxxxxx, so a character of
        // several bytes is kept or dropped whole.
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0U) == 0x80U) ++next;
        if (size(text.substr(0, next)) > room) break;
        end = next;
        at = next;
    }
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

// The file name cut to the width, its whole text shown on hover when it was cut, in a cell
// `height` high (the text centred in it).
void name_cell(ui::Color color, const std::string& name, float width, float height) {
    const std::string shown = fitted(name, width);
    centred_cell(color, shown, ImVec2(ImGui::CalcTextSize(shown.c_str()).x, height));
    // Asks about the cell just drawn, which is as wide as the shortened text, so nothing may be
    // drawn between the two.
    if (shown != name && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
}

// Text wrapped in a column `width` wide from the cursor, in the colour, by the windows' line
// breaker; `wrapped_cell_height` is the height it takes.
void wrapped_cell(ui::Color color, std::string_view text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(color));
    // The limit is an x position in the window, not a width, so the cursor's own position is
    // added.
    ui::wrapped_text(text, ImGui::GetCursorPosX() + width);
    ImGui::PopStyleColor();
}

float wrapped_cell_height(std::string_view text, float width) { return ui::wrapped_text_height(text, width); }

// The room a row's name column has: from the cursor to the move buttons of the widths (and the
// spacing before them), less `reserved`; at least one point.
float name_room(float row_right, std::initializer_list<float> buttons, float reserved) {
    // Keep in step with right_aligned. For a row ending at 600, the cursor at 100, two buttons of
    // 40, a spacing of 8 and nothing reserved, 96 points are used and 404 are left for the name.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float used = reserved + spacing;
    for (const float width : buttons) used += width;
    used += spacing * static_cast<float>(buttons.size() - 1);
    return std::max(row_right - used - ImGui::GetCursorScreenPos().x, 1.0F);
}

}  // namespace

std::string_view move_up_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, MessageId::MoveUp));
}
std::string_view move_down_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, MessageId::MoveDown));
}

std::string page_count_text(UiLanguage language, std::uint64_t count) {
    return ui::catalogue_message_n(language, MessageId::PagesN, count);
}

std::string list_file_name(const std::string& path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
    std::string text = name.string();
    // A path that ends in a separator has an empty file name already; the two dot names are
    // treated the same way.
    return text == "." || text == ".." ? std::string() : text;
}

ImVec2 thumbnail_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return ImVec2(0, 0);
    // The smaller ratio keeps the whole picture inside 64 by 40: 1920 by 1080 becomes 64 by 36,
    // and 1080 by 1920 becomes 22.5 by 40. Smaller pictures are enlarged to the same box.
    const float scale = std::min(64.0F / static_cast<float>(width), 40.0F / static_cast<float>(height));
    return ImVec2(static_cast<float>(width) * scale, static_cast<float>(height) * scale);
}

std::string page_info_text(UiLanguage language, const PageCounts& counts, std::size_t index) {
    // Empty while the counts have not arrived, and also for a row they do not cover. After that
    // the text is the page count or the file's own error.
    if (!counts || index >= counts->size()) return {};
    const auto& entry = (*counts)[index];
    return entry ? page_count_text(language, *entry) : entry.error();
}

MoveButtons move_buttons(std::size_t index, std::size_t count) {
    // Of three rows the first can only go down, the middle one both ways and the last only up; a
    // single row cannot move. An index past the end gets neither.
    return {.up = index > 0 && index < count, .down = index + 1 < count};
}

// Reorders nothing itself: a click writes the row's index and its neighbour's into `move`, which
// is otherwise left as it was.
void join_list_row(std::size_t index, std::size_t count, const std::string& path, const ui::Palette& palette,
                   UiLanguage language, ListMove& move, const JoinRowFile& file) {
    ImGui::PushID(static_cast<int>(index));
    // The row's right edge and top are read before anything is drawn, because each item moves the
    // cursor they come from.
    const float row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorScreenPos().y;
    const std::string number = std::to_string(index + 1);
    centred_cell(palette.text_muted, number, ImVec2(16.0F, 40.0F));
    ImGui::SameLine();
    // Until there is a thumbnail with a real size, an ellipsis fills the whole 64 by 40 box.
    if (file.thumbnail && file.thumbnail->width > 0 && file.thumbnail->height > 0) {
        ImGui::Image(file.thumbnail->texture, thumbnail_size(file.thumbnail->width, file.thumbnail->height));
    } else {
        centred_cell(palette.text_muted, "…", ImVec2(64.0F, 40.0F));
    }
    ImGui::SameLine();
    // The name, cut to the room left of the move buttons, and under it the error of a failed
    // probe, wrapped in the same column.
    const float back_width = icon_button_width(ui::Icon::SkipBack);
    const float forward_width = icon_button_width(ui::Icon::SkipForward);
    const float column = name_room(row_right, {back_width, forward_width}, 0.0F);
    // The group makes the name and the error under it one item, so the buttons can continue on the
    // same line after both.
    ImGui::BeginGroup();
    ImGui::AlignTextToFramePadding();
    const std::string name = list_file_name(path);
    name_cell(palette.text, name, column, ImGui::GetFrameHeight());
    if (file.probe_error) wrapped_cell(palette.danger, *file.probe_error, column);
    ImGui::EndGroup();
    const MoveButtons enabled = move_buttons(index, count);
    // Centred on the first 40 points from the row's top, so a long error below the name does not
    // push the buttons down.
    right_aligned(top, 40.0F, row_right, {back_width, forward_width}, 36.0F);
    ImGui::BeginDisabled(!enabled.up);
    // The second test keeps index - 1 from wrapping round in the first row.
    if (icon_button(ui::Icon::SkipBack, move_up_text(language), false, palette).clicked && enabled.up) {
        move = std::pair{index, index - 1};
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled.down);
    if (icon_button(ui::Icon::SkipForward, move_down_text(language), false, palette).clicked && enabled.down) {
        move = std::pair{index, index + 1};
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Repeats the column sum of join_list_row and must change with it: at a width of 600 with a
// spacing of 8, a thumbnail of 64 and buttons of 40, the lead and the buttons take 96 each and the
// text gets 408. Only the text column is counted, not the 40 points of the thumbnail.
float join_row_text_height(const JoinRowFile& file, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float thumbnail = file.thumbnail && file.thumbnail->width > 0 && file.thumbnail->height > 0
                                ? thumbnail_size(file.thumbnail->width, file.thumbnail->height).x
                                : 64.0F;
    const float lead = 16.0F + style.ItemSpacing.x + thumbnail + style.ItemSpacing.x;
    const float buttons = icon_button_width(ui::Icon::SkipBack) + icon_button_width(ui::Icon::SkipForward) +
                          2.0F * style.ItemSpacing.x;
    const float column = std::max(width - lead - buttons, 1.0F);
    float height = ImGui::GetFrameHeight();
    if (file.probe_error) {
        const std::string& error = *file.probe_error;
        height += style.ItemSpacing.y + wrapped_cell_height(error, column);
    }
    return height;
}

float merge_row_height(std::size_t index, UiLanguage language, const PageCounts& counts, float width) {
    constexpr float ROW_HEIGHT = 30.0F;
    // Only an entry that holds an error makes the row taller; a count not yet known keeps it at
    // 30.
    const bool failed = counts && index < counts->size() && !(*counts)[index].has_value();
    if (!failed) return ROW_HEIGHT;
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string number = std::to_string(index + 1);
    float glyph_width = 0.0F;
    {
        // The icon font is limited to this block, because the number and the error are measured in
        // the text font.
        ui::ScopedFont font(ui::FontFamily::Icons, 18.0F);
        const std::string_view glyph = ui::icon_text(ui::Icon::Document);
        glyph_width = ImGui::CalcTextSize(glyph.data(), glyph.data() + glyph.size()).x;
    }
    const float lead = ImGui::CalcTextSize(number.c_str()).x + 8.0F + glyph_width + style.ItemSpacing.x;
    // Matches the column merge_list_row gives a failed row: two buttons of 32 and two spacings are
    // taken off, and no room for a page count, as such a row shows none beside the name.
    const float column = std::max(width - lead - 2.0F * 32.0F - 2.0F * style.ItemSpacing.x, 1.0F);
    const std::string error = page_info_text(language, counts, index);
    return ROW_HEIGHT + style.ItemSpacing.y + wrapped_cell_height(error, column);
}

void merge_list_row(std::size_t index, std::size_t count, const std::string& path, const ui::Palette& palette,
                    UiLanguage language, ListMove& move, const PageCounts& counts) {
    // The rows use the same button labels, so the index keeps their IDs apart.
    ImGui::PushID(static_cast<int>(index));
    const float row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorScreenPos().y;
    constexpr float ROW_HEIGHT = 30.0F;
    // The row is at least 30 points high: an empty item of that height opens it.
    ImGui::Dummy(ImVec2(0.0F, ROW_HEIGHT));
    ImGui::SameLine(0.0F, 0.0F);
    const std::string number = std::to_string(index + 1);
    centred_cell(palette.text_muted, number, ImVec2(ImGui::CalcTextSize(number.c_str()).x, ROW_HEIGHT));
    ImGui::SameLine(0.0F, 8.0F);
    {
        ui::ScopedFont font(ui::FontFamily::Icons, 18.0F);
        const std::string_view glyph = ui::icon_text(ui::Icon::Document);
        centred_cell(palette.text_muted, glyph, ImVec2(ImGui::CalcTextSize(glyph.data(), glyph.data() + glyph.size()).x, ROW_HEIGHT));
    }
    ImGui::SameLine();
    // The name, cut to the room the page count and the move buttons leave; a file's error goes
    // under the name, wrapped in the same column.
    const ImVec2 button(32.0F, 26.0F);
    const std::string info = page_info_text(language, counts, index);
    const bool failed = counts && index < counts->size() && !(*counts)[index].has_value();
    // A page count 50 wide reserves 58 with a spacing of 8. An error reserves nothing here,
    // because it goes under the name and may use the full column.
    const float info_width =
        failed || info.empty() ? 0.0F : ImGui::CalcTextSize(info.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
    const float column = name_room(row_right, {button.x, button.x}, info_width);
    const std::string name = list_file_name(path);
    ImGui::BeginGroup();
    name_cell(palette.text, name, column, ROW_HEIGHT);
    if (failed) wrapped_cell(palette.text_muted, info, column);
    ImGui::EndGroup();
    if (!failed) {
        ImGui::SameLine();
        centred_cell(palette.text_muted, info, ImVec2(ImGui::CalcTextSize(info.c_str()).x, ROW_HEIGHT));
    }

    const MoveButtons enabled = move_buttons(index, count);
    // Buttons 26 high sit 2 points below the top of the 30-point line, whatever the height of an
    // error under the name.
    right_aligned(top, ROW_HEIGHT, row_right, {button.x, button.x}, button.y);
    ImGui::BeginDisabled(!enabled.up);
    if (ImGui::Button("▲", button) && enabled.up) move = std::pair{index, index - 1};
    // Has to follow its button directly, since it asks about the last item. The flag lets the hint
    // show on a disabled button as well.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", std::string(move_up_text(language)).c_str());
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled.down);
    // The test on `enabled` keeps the target index inside the list, just as the one for the upward
    // move does.
    if (ImGui::Button("▼", button) && enabled.down) move = std::pair{index, index + 1};
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", std::string(move_down_text(language)).c_str());
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

}  // namespace quintavel::editors
