// The editor of the tool `organize_pdf`: the pages of one PDF as a grid of cards that are
// reordered by dragging, turned, duplicated and removed; Apply saves the new page order as a new
// PDF. Ghostscript, when present, only draws the small page pictures on the cards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// One card of the output: the source page (from 0) and its clockwise turn (0, 90, 180 or 270).
struct PageCard {
    std::size_t page = 0;
    std::uint32_t turn = 0;
    bool operator==(const PageCard&) const = default;
};

// The card grid's geometry in points.
inline constexpr float CARD_WIDTH = 150.0F;
inline constexpr float CARD_HEIGHT = 190.0F;
inline constexpr float CARD_GAP = 14.0F;
inline constexpr float CARD_PITCH_X = CARD_WIDTH + CARD_GAP;
inline constexpr float CARD_PITCH_Y = CARD_HEIGHT + CARD_GAP;

// One card per page, in page order, none turned.
std::vector<PageCard> initial_cards(std::size_t page_count);

// The cards as the page list of the edit: 1-based page numbers joined with ",", each followed by
// "@" and its turn when it is turned ("1,2@90,2").
std::string page_list_text(const std::vector<PageCard>& cards);

// The grid's columns in a width: floor((width + 14) / 164), at least 1.
std::size_t grid_columns(float available_width);

// Where a dragged card would go for a pointer at `point` from the grid's top left: the position
// of the card it would stand before, or `card_count` for after the last.
std::size_t drop_slot(ImVec2 point, std::size_t columns, std::size_t card_count);

// Moves the card at `from` to the drop slot (counted in the list before the move).
void move_card(std::vector<PageCard>& cards, std::size_t from, std::size_t slot);

// What one card asked for in a frame.
enum class CardAction : std::uint8_t { Rotate, Duplicate, Remove, DragStart };

class OrganizePdfEditor : public Editor {
public:
    // Starts reading the page sizes, and the thumbnails when the converters hold Ghostscript, in
    // the mode.
    OrganizePdfEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the jobs' slots given (tests); no thumbnail slot means there are no thumbnails.
    OrganizePdfEditor(std::filesystem::path input, PageSizesSlot page_sizes, std::optional<ThumbnailsSlot> thumbnails);

    MessageId title_id() const override { return MessageId::OrganizePDF; }
    std::pair<float, float> window_size() const override { return {700.0F, 760.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SaveOrganizedPDF; }
    bool is_ready() const override { return !cards_.empty(); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    bool scrolls_itself() const override { return true; }

    // Takes the jobs' answers that have come; makes the cards once the page count is known and
    // the textures once the pictures are there.
    void poll(TextureStore* store);
    // Applies one card's action.
    void apply_action(std::size_t index, CardAction action);
    // Whether the cards differ from one card per page, which enables Reset Order.
    bool order_changed() const;
    // Reset Order: one card per page again (turns and same width are kept as they are).
    void reset_order();

    const std::vector<PageCard>& cards() const { return cards_; }
    std::vector<PageCard>& cards() { return cards_; }
    std::optional<std::size_t> dragging() const { return dragging_; }
    const std::vector<TextureHandle>& textures() const { return textures_; }
    bool same_width = false;

private:
    // The page count once the sizes are known, else 0.
    std::size_t page_count() const;
    const std::vector<pdf::PdfPageSize>* sizes() const;
    void header_row(const EditorContext& context);
    // Draws the grid and gives the one action a card asked for.
    std::optional<std::pair<std::size_t, CardAction>> card_grid(const EditorContext& context);
    void drag_step(const EditorContext& context, ImVec2 grid_min, std::size_t columns);

    std::filesystem::path path_;
    PageSizesSlot page_sizes_;
    std::optional<ThumbnailsSlot> thumbnails_;  // none: no Ghostscript, nothing runs
    std::vector<TextureHandle> textures_;
    std::vector<PageCard> cards_;
    std::optional<std::size_t> dragging_;
    bool cards_made_ = false;
};

}  // namespace quintavel::editors
