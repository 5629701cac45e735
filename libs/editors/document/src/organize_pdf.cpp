// The PDF page organizer.
#include "quintavel/editors/organize_pdf.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <variant>

#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

constexpr float CARD_ROUNDING = 12.0F;
constexpr float PAGE_INSET_X = 12.0F;
constexpr float PAGE_INSET_Y = 14.0F;
constexpr float BADGE_RADIUS = 14.0F;
// Measured inwards from two edges of a card to the centre of a circle: the badge at the top left,
// rotate at the top right and remove at the bottom right.
constexpr float BADGE_OFFSET = 22.0F;
constexpr float BADGE_TEXT_SIZE = 13.0F;
constexpr float PAGE_NUMBER_SIZE = 28.0F;
constexpr float ROUND_BUTTON_SIZE = 28.0F;
constexpr float ROUND_ICON_SIZE = 15.0F;
// Distance of the duplicate button's centre from the card's right edge. Remove sits at 22, so the
// centres are 34 apart and the 28 wide buttons keep a gap of 6.
constexpr float DUPLICATE_OFFSET = 56.0F;
constexpr float DROP_LINE_WIDTH = 3.0F;
// Used twice on purpose: drag_step draws the drop line this far beside a card, and drop_slot adds
// it back to the pointer's x. Changing it in one place would put the line and the chosen slot out
// of step.
constexpr float DROP_LINE_OFFSET = 7.0F;

// Every channel (alpha included) times the factor, rounded.
ui::Color scaled(ui::Color color, float factor) {
    // The factor must stay within 0 to 1, since a product above 255 does not fit the cast back to
    // eight bits. At 0.5 a channel of 255 gives 127.5, which lround turns into 128.
    const auto channel = [factor](std::uint8_t value) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(value) * factor));
    };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

// A round button with a white icon, centred on the point; true when clicked.
bool round_button(const char* id, ImVec2 centre, ui::Icon icon, std::string_view hover_text) {
    const float half = ROUND_BUTTON_SIZE * 0.5F;
    // Moves the layout cursor to the button's top left and does not restore it, so a caller must
    // position whatever it submits next.
    ImGui::SetCursorScreenPos(ImVec2(centre.x - half, centre.y - half));
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(ROUND_BUTTON_SIZE, ROUND_BUTTON_SIZE));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // A string_view need not end in a null character, so the length is passed along with the
        // pointer.
        ImGui::SetTooltip("%.*s", static_cast<int>(hover_text.size()), hover_text.data());
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const int grey = hovered ? 36 : 72;
    painter->AddCircleFilled(centre, half, IM_COL32(grey, grey, grey, 230));
    ui::paint_icon(painter, icon, ui::WHITE, centre.x, centre.y, ROUND_ICON_SIZE);
    return clicked;
}

// Text centred on a point at the size, in the proportional family.
void centred_text(ImDrawList* painter, ImVec2 centre, float size, ImU32 color, std::string_view text) {
    ImFont* font = ui::font_for(ui::FontFamily::Proportional, size);
    if (font == nullptr) font = ImGui::GetFont();
    // FLT_MAX lifts the width limit and 0 turns wrapping off, so the extent is that of the
    // unwrapped text, and half of it is taken off each coordinate to centre it.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
    painter->AddText(font, size, ImVec2(centre.x - extent.x * 0.5F, centre.y - extent.y * 0.5F), color, text.data(),
                     text.data() + text.size());
}

}  // namespace

// Each page once, in file order and unturned. This is both the starting state and the yardstick
// that order_changed compares against.
std::vector<PageCard> initial_cards(std::size_t page_count) {
    std::vector<PageCard> cards;
    cards.reserve(page_count);
    for (std::size_t page = 0; page < page_count; ++page) cards.push_back(PageCard{page, 0});
    return cards;
}

// Joins the cards with commas, page numbers counted from 1 and a turn added after '@' when it is
// not zero. Cards {0, 0}, {2, 90}, {2, 90} give "1,3@90,3@90"; a removed page is simply absent,
// and no cards give an empty string.
std::string page_list_text(const std::vector<PageCard>& cards) {
    std::string text;
    for (const PageCard& card : cards) {
        if (!text.empty()) text += ',';
        text += std::to_string(card.page + 1);
        if (card.turn != 0) {
            text += '@';
            text += std::to_string(card.turn);
        }
    }
    return text;
}

std::size_t grid_columns(float available_width) {
    // The last card of a row needs no gap after it, so one gap is added to the width before
    // dividing by the pitch.
    const float columns = std::floor((available_width + CARD_GAP) / CARD_PITCH_X);
    // At least one column even in a very narrow window, because card_grid and drag_step divide by
    // this number.
    return columns < 1.0F ? 1 : static_cast<std::size_t>(columns);
}

// Turns a point relative to the grid's corner into an insertion slot from 0 to card_count, where
// slot n means before card n and card_count means after the last one. With 3 columns, row 1 and
// column 2 give slot 5. A point above the grid counts as row 0, one below the cards as the end.
std::size_t drop_slot(ImVec2 point, std::size_t columns, std::size_t card_count) {
    const float row = std::max(std::floor(point.y / CARD_PITCH_Y), 0.0F);
    // Rounding picks the nearest gap between cards, not the card under the pointer. The offset
    // makes a pointer exactly on a drop line divide to a whole number. The result may equal
    // columns: the right end of row 0 with 3 columns is slot 3, the same as the start of row 1.
    const float column = std::round(std::clamp((point.x + DROP_LINE_OFFSET) / CARD_PITCH_X, 0.0F,
                                               static_cast<float>(columns)));  // half away from zero
    const std::size_t slot = static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column);
    return std::min(slot, card_count);
}

// The slot is counted in the list as it stands before the card is taken out. In A B C D, moving
// from 1 to slot 3 erases B, lowers the target to 2 and gives A C B D. Slots from and from + 1
// both leave the order as it was.
void move_card(std::vector<PageCard>& cards, std::size_t from, std::size_t slot) {
    if (from >= cards.size()) return;
    // A copy, because the erase below destroys the element.
    const PageCard card = cards[from];
    cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(from));
    // Erasing shifts the later cards down by one, so a slot behind the old position has to drop by
    // one as well.
    std::size_t to = from < slot ? slot - 1 : slot;
    to = std::min(to, cards.size());
    cards.insert(cards.begin() + static_cast<std::ptrdiff_t>(to), card);
}

// The jobs read path_ because input has already been moved from. Members are initialised in
// declaration order, so path_ has to be declared before page_sizes_ and thumbnails_.
OrganizePdfEditor::OrganizePdfEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : path_(std::move(input)),
      page_sizes_(start_page_sizes(jobs, path_)),
      thumbnails_(start_page_thumbnails_job(jobs, converters, path_)) {}

// Takes slots that are already made instead of starting jobs, so the caller decides what they
// hold.
OrganizePdfEditor::OrganizePdfEditor(fs::path input, PageSizesSlot page_sizes, std::optional<ThumbnailsSlot> thumbnails)
    : path_(std::move(input)), page_sizes_(std::move(page_sizes)), thumbnails_(std::move(thumbnails)) {
    // A slot without an outcome is marked as loading, because ui dereferences the outcome without
    // testing it.
    if (!page_sizes_.outcome) page_sizes_.outcome.emplace(PageSizesLoading{});
}

// Null when there is no outcome yet or when it holds something other than a size list, such as the
// loading state. The pointer leads into page_sizes_ and must not be kept once that outcome is
// replaced.
const std::vector<pdf::PdfPageSize>* OrganizePdfEditor::sizes() const {
    if (!page_sizes_.outcome) return nullptr;
    return std::get_if<std::vector<pdf::PdfPageSize>>(&*page_sizes_.outcome);
}

std::size_t OrganizePdfEditor::page_count() const {
    const auto* pages = sizes();
    return pages != nullptr ? pages->size() : 0;
}

// Called at the start of each ui pass. It picks up the page sizes and the pictures independently,
// so the cards can be arranged before the pictures arrive.
void OrganizePdfEditor::poll(TextureStore* store) {
    poll_page_sizes(page_sizes_);
    // The flag makes this happen once. Testing cards_ for emptiness instead would bring all pages
    // back after the user removed the last card, and filling it on each call would undo every
    // edit.
    if (!cards_made_ && page_count() > 0) {
        cards_ = initial_cards(page_count());
        cards_made_ = true;
    }
    if (textures_.empty() && thumbnails_) {
        // A null pointer means no message to use, and a message that tests false carries no
        // pictures. In both cases textures_ stays empty and card_grid draws page numbers instead.
        if (const ThumbnailsMessage* pictures = poll_job_slot(*thumbnails_); pictures != nullptr && *pictures) {
            // Pushes one entry per picture, null handles included, so that an index in textures_
            // remains the page index.
            for (std::size_t i = 0; i < (*pictures)->size(); ++i)
                textures_.push_back(texture_from_rgba(store, "page" + std::to_string(i), (**pictures)[i]));
            // Without a texture store there is nothing to show; the pictures are not needed again.
            if (std::ranges::all_of(textures_, [](const TextureHandle& t) { return t == nullptr; })) textures_.clear();
            thumbnails_->outcome.emplace();  // the pictures live on in the textures
        }
    }
}

// Goes further than reset_order: it also clears the same-width choice and drops a drag in
// progress, whose index would refer to the old list.
void OrganizePdfEditor::reset() {
    cards_ = initial_cards(page_count());
    same_width = false;
    dragging_.reset();
}

// Compares by value, so moves, turns, copies and removals all count, and undoing them by hand
// makes it false again. Four quarter turns of one card, for example, bring it back to unchanged.
bool OrganizePdfEditor::order_changed() const { return cards_ != initial_cards(page_count()); }

void OrganizePdfEditor::reset_order() { cards_ = initial_cards(page_count()); }

void OrganizePdfEditor::apply_action(std::size_t index, CardAction action) {
    // The index is a position in cards_, not a page number; one past the end is ignored.
    if (index >= cards_.size()) return;
    switch (action) {
        case CardAction::Rotate:
            // Keeps the turn at 0, 90, 180 or 270: from 270 the sum 360 wraps to 0. page_list_text
            // leaves out the 0, and card_grid divides the turn by 90.
            cards_[index].turn = (cards_[index].turn + 90) % 360;
            break;
        case CardAction::Duplicate:
            // The copy goes right behind its original and keeps the turn. Handing insert an
            // element of the same vector is allowed, even if the vector has to grow.
            cards_.insert(cards_.begin() + static_cast<std::ptrdiff_t>(index) + 1, cards_[index]);
            break;
        case CardAction::Remove:
            cards_.erase(cards_.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        case CardAction::DragStart:
            // Only notes the position. The grid has already been drawn in this pass, so drag_step
            // first sees the drag in the next one.
            dragging_ = index;
            break;
    }
}

std::expected<std::unique_ptr<EditJob>, std::string> OrganizePdfEditor::build_job(const EditorContext& context) {
    ops::PdfPages params;
    // Order, copies, removals and turns all travel in this one string.
    params.pages = page_list_text(cards_);
    params.same_width = same_width;
    // The edit needs no external program.
    return make_edit_job(context, ops::Edit(params), {path_}, tools::Converters{}, {});
}

void OrganizePdfEditor::header_row(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const float top = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    const float right = left + ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();

    const std::string reset_label = message(context.lang, MessageId::ResetOrder);
    // The width is worked out before the button is drawn, since the button is right-aligned and
    // the note is placed to its left.
    const float button_width = ImGui::CalcTextSize(reset_label.c_str()).x + style.FramePadding.x * 2.0F;
    const float row_height = std::max(30.0F, ImGui::GetFrameHeight());
    const float text_y = top + (row_height - ImGui::GetTextLineHeight()) * 0.5F;

    const std::string count = ui::catalogue_message_n(context.lang, MessageId::PagesN, cards_.size());
    ImGui::SetCursorPos(ImVec2(left, text_y));
    ImGui::TextColored(ui::to_imgui_vec(palette.text_muted), "%s", count.c_str());

    ImGui::SetCursorPos(ImVec2(right - button_width, top));
    // Read once before the click is handled, so the disabled state and the test on the click
    // agree. A reset takes effect at once, and card_grid draws the restored order in the same
    // pass.
    const bool changed = order_changed();
    ImGui::BeginDisabled(!changed);
    if (ui::plain_button(reset_label).clicked && changed) reset_order();
    ImGui::EndDisabled();

    std::string note;
    bool muted = false;
    // An ellipsis while the pictures are awaited, the muted install hint when there is no picture
    // job at all, and no note otherwise.
    if (thumbnails_ && thumbnails_->waiting()) {
        note = "…";
    } else if (!thumbnails_) {
        note = message(context.lang, MessageId::InstallGhostscriptSeePage);
        muted = true;
    }
    if (!note.empty()) {
        const float width = ImGui::CalcTextSize(note.c_str()).x;
        ImGui::SetCursorPos(ImVec2(right - button_width - style.ItemSpacing.x - width, text_y));
        if (muted)
            ImGui::TextColored(ui::to_imgui_vec(palette.text_muted), "%s", note.c_str());
        else
            ImGui::TextUnformatted(note.c_str());
    }
    ImGui::SetCursorPos(ImVec2(left, top + row_height));
    // Dear ImGui expects an item after the cursor has been moved by hand; the empty one makes the
    // row's height count towards the layout.
    ImGui::Dummy(ImVec2(0, 0));
}

// Draws the cards at computed positions and returns at most one requested action instead of
// carrying it out, so cards_ does not change while the loop holds references into it. A drop does
// change cards_, but in drag_step, after the loop.
std::optional<std::pair<std::size_t, CardAction>> OrganizePdfEditor::card_grid(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const std::size_t columns = grid_columns(width);
    // Division rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows.
    const std::size_t rows = (cards_.size() + columns - 1) / columns;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const auto* pages = sizes();
    const std::string rotate_text = message(context.lang, MessageId::RotatePage);
    const std::string duplicate_text = message(context.lang, MessageId::Duplicate);
    const std::string remove_text = message(context.lang, MessageId::RemovePage);

    std::optional<std::pair<std::size_t, CardAction>> action;
    for (std::size_t k = 0; k < cards_.size(); ++k) {
        const PageCard& card = cards_[k];
        const ImVec2 min(origin.x + static_cast<float>(k % columns) * CARD_PITCH_X,
                         origin.y + static_cast<float>(k / columns) * CARD_PITCH_Y);
        const ImVec2 max(min.x + CARD_WIDTH, min.y + CARD_HEIGHT);
        const bool dragged = dragging_ == k;
        ImGui::PushID("page-card");
        // The position, not the page, tells the cards' equally named buttons apart, because
        // duplicated cards share a page.
        ImGui::PushID(static_cast<int>(k));

        // Face.
        if (dragged) {
            painter->AddRectFilled(min, max, ui::to_imgui(scaled(palette.card, 0.5F)), CARD_ROUNDING);
        } else {
            painter->AddRectFilled(min, max, ui::to_imgui(palette.card), CARD_ROUNDING);
            painter->AddRect(min, max, ui::to_imgui(palette.line), CARD_ROUNDING, 0, 1.0F);
        }

        // The page box, fitted into the card less its insets.
        const ImVec2 inner_min(min.x + PAGE_INSET_X, min.y + PAGE_INSET_Y);
        const ImVec2 inner_size(CARD_WIDTH - 2.0F * PAGE_INSET_X, CARD_HEIGHT - 2.0F * PAGE_INSET_Y);
        // Without a known size the box is square. Sides are held to at least 1 so that the scale
        // below never divides by zero.
        float page_w = 1.0F;
        float page_h = 1.0F;
        if (pages != nullptr && card.page < pages->size()) {
            page_w = std::max((*pages)[card.page].width, 1.0F);
            page_h = std::max((*pages)[card.page].height, 1.0F);
        }
        // A turn of 90 or 270 puts the page on its side, so a 600 by 800 page is fitted as 800 by
        // 600.
        if (card.turn % 180 != 0) std::swap(page_w, page_h);
        // The smaller ratio lets both sides fit. In an area of 150 by 180, a 600 by 800 page gets
        // min(0.25, 0.225) = 0.225 and becomes 135 by 180, centred across the width.
        const float scale = std::min(inner_size.x / page_w, inner_size.y / page_h);
        const ImVec2 box_size(page_w * scale, page_h * scale);
        const ImVec2 box_min(inner_min.x + (inner_size.x - box_size.x) * 0.5F,
                             inner_min.y + (inner_size.y - box_size.y) * 0.5F);
        const ImVec2 box_max(box_min.x + box_size.x, box_min.y + box_size.y);
        painter->AddRectFilled(box_min, box_max, IM_COL32_WHITE, 2.0F);
        const Texture* texture = card.page < textures_.size() ? textures_[card.page].get() : nullptr;
        if (texture != nullptr) {
            // The picture's corners, clockwise from the top left; the box's top left takes the
            // one `turn / 90` places before it, so a quarter turn shows the bottom left there.
            const std::array<ImVec2, 4> corners = {ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1)};
            const std::size_t shift = card.turn / 90;
            // At turn 90 the shift is 1 and corner 0 reads index (0 + 4 - 1) % 4 = 3, the bottom
            // left; at 270 it reads index 1, the top right. The added 4 keeps the unsigned
            // subtraction from wrapping below zero.
            const auto uv = [&corners, shift](std::size_t corner) { return corners[(corner + 4 - shift % 4) % 4]; };
            painter->AddImageQuad(texture->id(), box_min, ImVec2(box_max.x, box_min.y), box_max,
                                  ImVec2(box_min.x, box_max.y), uv(0), uv(1), uv(2), uv(3));
        } else {
            // The number in the file, which stays with the page when cards move, unlike the badge,
            // which shows the place in the new order.
            centred_text(painter, ImVec2((box_min.x + box_max.x) * 0.5F, (box_min.y + box_max.y) * 0.5F),
                         PAGE_NUMBER_SIZE, IM_COL32(150, 150, 150, 255), std::to_string(card.page + 1));
        }
        painter->AddRect(box_min, box_max, ui::to_imgui(palette.line), 2.0F, 0, 1.0F);

        // Badge with the card's position.
        const ImVec2 badge(min.x + BADGE_OFFSET, min.y + BADGE_OFFSET);
        painter->AddCircleFilled(badge, BADGE_RADIUS, ui::to_imgui(palette.accent));
        centred_text(painter, badge, BADGE_TEXT_SIZE, ui::to_imgui(palette.on_accent), std::to_string(k + 1));

        // The buttons come before the card's own area so that they take the pointer first.
        const bool over_card = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                               ImGui::IsMouseHoveringRect(min, max);
        bool rotate = false;
        bool duplicate = false;
        bool remove = false;
        if (!dragged) {
            rotate = round_button("rotate", ImVec2(max.x - BADGE_OFFSET, min.y + BADGE_OFFSET), ui::Icon::Rotate,
                                  rotate_text);
            if (over_card) {
                remove = round_button("remove", ImVec2(max.x - BADGE_OFFSET, max.y - BADGE_OFFSET), ui::Icon::Delete,
                                      remove_text);
                duplicate = round_button("duplicate", ImVec2(max.x - DUPLICATE_OFFSET, max.y - BADGE_OFFSET),
                                         ui::Icon::Copy, duplicate_text);
            }
        }

        // The round buttons have moved the cursor, so it returns to the card's corner before the
        // card's own area is submitted.
        ImGui::SetCursorScreenPos(min);
        (void)ImGui::InvisibleButton("card", ImVec2(CARD_WIDTH, CARD_HEIGHT));
        // Being pressed is not enough: the pointer must also pass Dear ImGui's drag threshold, so
        // a plain click on a card starts nothing.
        const bool drag_started = !dragging_ && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        ImGui::PopID();
        ImGui::PopID();

        // A button's click wins over a drag. The hover test at the end still refers to the card's
        // area, as no other item has been submitted since.
        std::optional<CardAction> asked;
        if (duplicate)
            asked = CardAction::Duplicate;
        else if (remove)
            asked = CardAction::Remove;
        else if (rotate)
            asked = CardAction::Rotate;
        else if (drag_started)
            asked = CardAction::DragStart;
        else if (ImGui::IsItemHovered() && !dragging_)
            context.services.request_cursor(Cursor::Grab);
        if (asked && !action) action = std::pair(k, *asked);
    }

    ImGui::SetCursorScreenPos(origin);
    // Gives the child window the grid's full height to scroll over, with room for one row even
    // when no cards are left.
    ImGui::Dummy(ImVec2(width, static_cast<float>(std::max<std::size_t>(rows, 1)) * CARD_PITCH_Y));
    if (dragging_) drag_step(context, origin, columns);
    return action;
}

// Needs dragging_ to be set, which card_grid checks. It shows where the card would land and moves
// it on release.
void OrganizePdfEditor::drag_step(const EditorContext& context, ImVec2 grid_min, std::size_t columns) {
    const std::optional<ImVec2> pointer = pointer_pos();
    // With no pointer position, or an index the list no longer has, the drag ends without moving
    // anything.
    if (!pointer || *dragging_ >= cards_.size()) {
        dragging_.reset();
        return;
    }
    context.services.request_cursor(Cursor::Grab);
    const std::size_t slot =
        drop_slot(ImVec2(pointer->x - grid_min.x, pointer->y - grid_min.y), columns, cards_.size());
    // The slot behind the last card has no card to stand before, so the line goes to the right of
    // the last one. With 5 cards in 3 columns, slot 5 uses card 4, in row 1 and column 1.
    const bool after_last = slot == cards_.size() && slot > 0;
    const std::size_t at = after_last ? slot - 1 : slot;
    const float card_x = grid_min.x + static_cast<float>(at % columns) * CARD_PITCH_X;
    const float card_y = grid_min.y + static_cast<float>(at / columns) * CARD_PITCH_Y;
    const float x = after_last ? card_x + CARD_WIDTH + DROP_LINE_OFFSET : card_x - DROP_LINE_OFFSET;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x - DROP_LINE_WIDTH * 0.5F, card_y),
                                              ImVec2(x + DROP_LINE_WIDTH * 0.5F, card_y + CARD_HEIGHT),
                                              ui::to_imgui(context.palette.accent));
    bool released = false;
    // Releasing any mouse button drops the card, not just the left one that began the drag.
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) released = released || ImGui::IsMouseReleased(button);
    if (released) {
        move_card(cards_, *dragging_, slot);
        dragging_.reset();
    }
}

void OrganizePdfEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll(context.services.textures);
    if (const auto status = page_sizes_status(*page_sizes_.outcome, context.lang)) {
        message_panel(300.0F, *status, palette.text_muted, palette.card);
        return;
    }
    header_row(context);
    ImGui::Dummy(ImVec2(0, 4.0F));

    // Holds back 130 units for the switch and note below the grid, but never makes the grid lower
    // than 200.
    const float area_height = std::max(ImGui::GetContentRegionAvail().y - 130.0F, 200.0F);
    std::optional<std::pair<std::size_t, CardAction>> action;
    // EndChild has to follow whatever BeginChild returns; only the grid itself is skipped when the
    // child is not visible.
    if (ImGui::BeginChild("organize-pages", ImVec2(0, area_height))) action = card_grid(context);
    ImGui::EndChild();
    // Applied after the child is closed, when nothing refers into cards_ any more. The changed
    // list shows in the next pass.
    if (action) apply_action(action->first, action->second);

    ImGui::Separator();
    (void)ui::toggle_switch(same_width, palette);
    ImGui::SameLine();
    // SameLine submits no item, so this is still the switch's height, used to centre the label
    // beside it.
    const float switch_height = ImGui::GetItemRectSize().y;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                         std::max(0.0F, (switch_height - ImGui::GetTextLineHeight()) * 0.5F));
    ImGui::TextUnformatted(message(context.lang, MessageId::MakeAllPagesSame).c_str());
    const std::string note = message(context.lang, MessageId::PagesScaledProportionallyMatch);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    ui::wrapped_text(note);
    ImGui::PopStyleColor();
}

std::unique_ptr<Editor> make_organize_pdf_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<OrganizePdfEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
