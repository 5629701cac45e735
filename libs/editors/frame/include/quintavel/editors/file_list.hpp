// One row of the reorderable input lists of the join and merge_pdf editors. A row never changes
// the list: a move button records a pending move, which the editor carries out after drawing all
// rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;

// The pending move of a list: from one position to another, counted from 0.
using ListMove = std::optional<std::pair<std::size_t, std::size_t>>;

// Carries out a pending move on the list: the entry leaves its position and is put in at the
// target; a target past the end puts it last. A move whose source is not in the list changes
// nothing. The move is cleared either way.
template <class T>
void apply_list_move(std::vector<T>& list, ListMove& move) {
    const ListMove pending = std::exchange(move, std::nullopt);
    if (!pending || pending->first >= list.size()) return;
    const std::size_t to = std::min(pending->second, list.size() - 1);
    const std::size_t from = pending->first;
    if (from == to) return;
    T entry = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(entry));
}

// The hover texts of the move buttons, in the language (through `mac_key_names`).
std::string_view move_up_text(UiLanguage language);
std::string_view move_down_text(UiLanguage language);

// "Pages: {n}" with the count in place of every "{n}".
std::string page_count_text(UiLanguage language, std::uint64_t count);

// The file name shown in a row: the path's last component, empty when there is none.
std::string list_file_name(const std::string& path);

// A thumbnail of a join row: a texture and its size in pixels.
struct ListThumbnail {
    ImTextureID texture{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The drawn size of a thumbnail: its pixel size fitted into 64 x 40 points, proportions kept.
ImVec2 thumbnail_size(std::uint32_t width, std::uint32_t height);

// What the join editor knows of one input: its thumbnail (none while loading or without a
// picture) and the error of a failed probe.
struct JoinRowFile {
    std::optional<ListThumbnail> thumbnail;
    std::optional<std::string> probe_error;
};

// The page counts of the merge_pdf inputs: missing until the job delivers, then one entry per input.
using PageCounts = std::optional<std::vector<std::expected<std::uint32_t, std::string>>>;
// The page information of the row at the position: empty while the counts are missing (or the
// position has no entry), the page count text, or the file's error text.
std::string page_info_text(UiLanguage language, const PageCounts& counts, std::size_t index);

// Which move buttons of row i of n may be clicked.
struct MoveButtons {
    bool up = false;
    bool down = false;
};
MoveButtons move_buttons(std::size_t index, std::size_t count);

void join_list_row(std::size_t index, std::size_t count, const std::string& path, const ui::Palette& palette,
                   UiLanguage language, ListMove& move, const JoinRowFile& file);
// The height the join row's name column takes in a row `width` points wide: the name's line, and
// the probe error wrapped under it.
float join_row_text_height(const JoinRowFile& file, float width);

void merge_list_row(std::size_t index, std::size_t count, const std::string& path, const ui::Palette& palette,
                    UiLanguage language, ListMove& move, const PageCounts& counts);
// The height the merge row takes in a row `width` points wide: 30 points, more with a file's
// error wrapped under the name.
float merge_row_height(std::size_t index, UiLanguage language, const PageCounts& counts, float width);

}  // namespace quintavel::editors
