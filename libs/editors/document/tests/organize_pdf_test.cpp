// The PDF page organizer: the page list of its edit, the card grid's drop slots and moves, when
// Reset Order is offered, readiness, and the grid driven with the mouse.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "gui_fixture.hpp"
#include "quintavel/editors/organize_pdf.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The slot comes back with its outcome already set, so an editor given it needs no background work
// and finds the sizes on its first poll.
PageSizesSlot sizes_of(std::size_t pages) {
    PageSizesSlot slot;
    slot.outcome.emplace(std::vector<pdf::PdfPageSize>(pages, pdf::PdfPageSize{612, 792, 0}));
    return slot;
}

// The outcome is set here too, but holds the failure. To the editor this is a finished request
// with no pages, unlike an empty slot, which is still loading.
PageSizesSlot failed_sizes() {
    PageSizesSlot slot;
    slot.outcome.emplace(PageSizesFailed{"not a PDF"});
    return slot;
}

ThumbnailsSlot thumbnails_of(std::size_t pages) {
    ThumbnailsSlot slot;
    // 24 bytes are 2 x 3 pixels at four channels; the buffer must be changed together with the
    // picture's size.
    slot.outcome.emplace(std::vector<codec::RgbaPicture>(pages, codec::RgbaPicture{2, 3, std::vector<std::uint8_t>(24, 255)}));
    return slot;
}

TEST(OrganizePdfPageList, CardsAsText) {
    struct Case {
        std::vector<PageCard> cards;
        std::string_view text;
    };
    // Cards hold pages from zero and the text counts from one, so {1, 90} becomes "2@90" and {9,
    // 0} becomes "10". A turn of zero leaves out the "@" part, and a page that appears twice is
    // written twice.
    const Case cases[] = {
        {{{0, 0}, {1, 90}, {1, 0}}, "1,2@90,2"},
        {{{2, 270}, {0, 180}}, "3@270,1@180"},
        {{{9, 0}}, "10"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(page_list_text(c.cards), c.text);
}

TEST(OrganizePdfGrid, ColumnsAndDropSlots) {
    EXPECT_EQ(grid_columns(668), 4u) << "(668 + 14) / 164 = 4.16";
    // (150 + 14) / 164 is exactly 1: the last card in a row needs no gap after it, which is why 14
    // is added before dividing.
    EXPECT_EQ(grid_columns(150), 1u);
    EXPECT_EQ(grid_columns(40), 1u) << "too narrow for one card: still one column";
    // (-20 + 14) / 164 is negative. The result is unsigned, so the lower limit of one has to hold
    // here as well.
    EXPECT_EQ(grid_columns(-20), 1u);

    struct Case {
        ImVec2 point;
        std::size_t columns;
        std::size_t count;
        std::size_t slot;
    };
    // The slot is row * columns + column, then limited to the card count. For {600, 800} the row
    // is 800 / 204 = 3 and the column is (600 + 7) / 164 = 3.7, rounded to 4; 3 * 4 + 4 = 16 is
    // cut to 10. Rows round down while columns round to the nearest gap between cards.
    const Case cases[] = {
        {{0, 10}, 4, 10, 0},       // before the first card
        {{74, 10}, 4, 10, 0},      // (74 + 7) / 164 = 0.494: still before it
        {{75, 10}, 4, 10, 1},      // (75 + 7) / 164 = 0.5 rounds up: after it
        {{-300, 10}, 4, 10, 0},    // left of the grid
        {{1000, 10}, 4, 10, 4},    // right of the row: its end, the next row's first slot
        {{200, 210}, 4, 10, 5},    // second row (y 210 / 204), column 1
        {{200, -50}, 4, 10, 1},    // above the grid counts as the first row
        {{600, 800}, 4, 10, 10},   // below the last row: at most the card count
        {{80, 420}, 1, 3, 3},      // one column: row 2 and the right half of the card
    };
    for (const Case& c : cases)
        EXPECT_EQ(drop_slot(c.point, c.columns, c.count), c.slot) << c.point.x << "," << c.point.y;
}

TEST(OrganizePdfGrid, MovesCardToSlot) {
    struct Case {
        std::size_t from;
        std::size_t slot;
        std::vector<std::size_t> pages;
    };
    // A slot is a gap in the list as it stands before the card is lifted out. Moving card 0 to
    // slot 2 takes it from in front of card 1, which shifts the gap to index 1 and gives 1,0,2,3.
    // For the same reason slots 1 and 2 both leave card 1 where it is.
    const Case cases[] = {
        {1, 1, {0, 1, 2, 3}},  // onto its own slot
        {1, 2, {0, 1, 2, 3}},  // onto the slot right after it
        {0, 4, {1, 2, 3, 0}},  // the first card to after the last
        {3, 0, {3, 0, 1, 2}},  // the last card to the front
        {0, 2, {1, 0, 2, 3}},  // forward: lands before the card at the slot
        {2, 1, {0, 2, 1, 3}},  // backward
        {1, 9, {0, 2, 3, 1}},  // a slot past the end goes to the end
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so that one move cannot affect the next.
        std::vector<PageCard> cards = initial_cards(4);
        move_card(cards, c.from, c.slot);
        std::vector<std::size_t> pages;
        for (const PageCard& card : cards) pages.push_back(card.page);
        EXPECT_EQ(pages, c.pages) << c.from << " to slot " << c.slot;
    }
}

TEST(OrganizePdfEditor, ActionsResetOrderAndReadiness) {
    // No thumbnails are given: the cards and readiness depend on the page sizes alone.
    OrganizePdfEditor editor("/in/a.pdf", sizes_of(3), std::nullopt);
    EXPECT_TRUE(editor.cards().empty()) << "the cards are made on the first poll";
    EXPECT_FALSE(editor.is_ready());
    editor.poll(nullptr);
    // An assertion that stops the test, because the actions below use indexes into these three
    // cards.
    ASSERT_EQ(editor.cards(), initial_cards(3));
    EXPECT_TRUE(editor.is_ready());
    EXPECT_FALSE(editor.order_changed()) << "Reset Order starts disabled";

    // Three quarter turns add up to 270; the fourth one below brings 360 back to 0, so the card
    // equals its initial state again and the "@" part disappears.
    for (int i = 0; i < 3; ++i) editor.apply_action(1, CardAction::Rotate);
    EXPECT_EQ(page_list_text(editor.cards()), "1,2@270,3");
    EXPECT_TRUE(editor.order_changed()) << "a turn alone enables Reset Order";
    editor.apply_action(1, CardAction::Rotate);
    EXPECT_EQ(page_list_text(editor.cards()), "1,2,3") << "four turns are none";
    EXPECT_FALSE(editor.order_changed());

    // The turn comes before the copy, to show that a duplicate takes over the turn of its card.
    editor.apply_action(2, CardAction::Rotate);
    editor.apply_action(2, CardAction::Duplicate);
    EXPECT_EQ(page_list_text(editor.cards()), "1,2,3@90,3@90") << "the copy stands right after its card";
    EXPECT_TRUE(editor.order_changed()) << "a longer list";
    editor.reset_order();
    EXPECT_EQ(editor.cards(), initial_cards(3));
    EXPECT_FALSE(editor.order_changed());

    // The running drag and the width option are set so that reset() below has something to clear
    // besides the cards.
    editor.apply_action(0, CardAction::DragStart);
    EXPECT_EQ(editor.dragging(), std::optional<std::size_t>(0));
    editor.same_width = true;
    editor.apply_action(0, CardAction::Remove);
    EXPECT_EQ(page_list_text(editor.cards()), "2,3");
    EXPECT_TRUE(editor.order_changed()) << "a shorter list";
    // Unlike the check of reset_order() above, this one also covers the width option and the drag.
    editor.reset();
    EXPECT_EQ(editor.cards(), initial_cards(3));
    EXPECT_FALSE(editor.same_width);
    EXPECT_FALSE(editor.dragging());

    // Index 0 each time, since a removal moves the remaining cards one place forward.
    for (int i = 0; i < 3; ++i) editor.apply_action(0, CardAction::Remove);
    EXPECT_TRUE(editor.cards().empty());
    EXPECT_FALSE(editor.is_ready()) << "no page left: no Apply";
    // An empty list must not be mistaken for cards not yet made, or pages the user removed would
    // come back with the next poll.
    editor.poll(nullptr);
    EXPECT_TRUE(editor.cards().empty()) << "the cards are made only once";

    OrganizePdfEditor failed("/in/b.pdf", failed_sizes(), std::nullopt);
    failed.poll(nullptr);
    // With failed sizes there is no initial order to go back to; reset() must cope with that and
    // leave the editor unready.
    failed.reset();
    EXPECT_FALSE(failed.is_ready());
    EXPECT_FALSE(failed.order_changed());
}

TEST(OrganizePdfEditor, BuildsPagesEditWithoutPrograms) {
    OrganizePdfEditor editor("/in/a.pdf", sizes_of(2), std::nullopt);
    editor.poll(nullptr);
    editor.apply_action(1, CardAction::Duplicate);
    // Turning the original after copying it shows that the two cards are independent: the list
    // reads "2@90,2", not "2@90,2@90".
    editor.apply_action(1, CardAction::Rotate);
    editor.same_width = true;
    const desktop::Settings settings{};
    const ui::Palette palette{};
    EditorServices services;
    const auto job = editor.build_job(EditorContext{palette, settings, UiLanguage::English, services});
    ASSERT_TRUE(job.has_value());
    // The job arrives as a pointer to its base type, so its inputs and edit are reached by a cast.
    // The pointers taken here are valid as long as job lives.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->inputs, std::vector<fs::path>{"/in/a.pdf"});
    EXPECT_EQ(prepared->converters, tools::Converters{});
    const auto* params = std::get_if<ops::PdfPages>(&prepared->edit);
    ASSERT_NE(params, nullptr);
    // The closing true is the same_width set above.
    EXPECT_EQ(*params, (ops::PdfPages{"1,2@90,2", "", "", true}));
}

class OrganizePdfGui : public testing::GuiTest {
protected:
    // One frame of the editor. Its size must match the one given to click_at below, or the layout
    // would differ between the two.
    void draw(OrganizePdfEditor& editor) {
        frame([&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(700, 760));
    }

    // The card grid's top left on the screen.
    static ImVec2 grid_origin() {
        // ImGui builds a child window's name from its parent's name and an id, so the grid is
        // found by part of its name. The window exists only after a frame has been drawn.
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("organize-pages") != std::string_view::npos) return window->Pos;
        ADD_FAILURE() << "no card grid";
        return {};
    }

    // Declared before services, which holds its address, so the store is destroyed after it.
    FakeTextureStore store_;
    EditorServices services{.textures = &store_};
    desktop::Settings settings_{};
};

TEST_F(OrganizePdfGui, ThumbnailsBecomeTexturesOnce) {
    OrganizePdfEditor editor("/in/a.pdf", sizes_of(2), thumbnails_of(2));
    draw(editor);
    ASSERT_EQ(editor.textures().size(), 2u);
    ASSERT_EQ(store_.made.size(), 2u);
    std::vector<std::string> names;
    // The textures are keyed by id, whose order need not follow the pages, hence the sort before
    // comparing.
    for (const auto& [id, made] : store_.made) names.push_back(made.name);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"page0", "page1"}));
    draw(editor);
    EXPECT_EQ(store_.made.size(), 2u) << "uploaded once";
}

TEST_F(OrganizePdfGui, LoadingShowsNoCards) {
    // A slot without an outcome stands for sizes still being read.
    OrganizePdfEditor editor("/in/a.pdf", PageSizesSlot{}, std::nullopt);
    draw(editor);
    EXPECT_TRUE(editor.cards().empty());
    EXPECT_FALSE(editor.is_ready());
}

TEST_F(OrganizePdfGui, RotateButtonAndDragToEnd) {
    OrganizePdfEditor editor("/in/a.pdf", sizes_of(3), std::nullopt);
    // The first frame makes the cards and creates the grid window that grid_origin() looks for.
    draw(editor);
    const ImVec2 grid = grid_origin();
    const auto body = [&] { editor.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); };

    // The turn button of the second card.
    click_at(ImVec2(grid.x + CARD_PITCH_X + CARD_WIDTH - 22, grid.y + 22), body, ImVec2(700, 760));
    EXPECT_EQ(page_list_text(editor.cards()), "1,2@90,3");

    // The first card dragged past the right edge of the last one and dropped there.
    ImGuiIO& io = ImGui::GetIO();
    // A frame with the button up comes first, so that ImGui sees the pointer over the card before
    // the press.
    io.MousePos = ImVec2(grid.x + 75, grid.y + 120);
    io.MouseDown[0] = false;
    draw(editor);
    io.MouseDown[0] = true;
    draw(editor);
    // 45 pixels across and 10 down, more than ImGui's default drag threshold of 6, so the press
    // turns into a drag.
    io.MousePos = ImVec2(grid.x + 120, grid.y + 130);
    draw(editor);
    ASSERT_EQ(editor.dragging(), std::optional<std::size_t>(0));
    // x is 2 * 164 + 140 = 468 and (468 + 7) / 164 = 2.9 rounds to 3: the slot after the last of
    // three cards. A frame is drawn here with the button still down, before the release.
    io.MousePos = ImVec2(grid.x + 2 * CARD_PITCH_X + 140, grid.y + 100);
    draw(editor);
    io.MouseDown[0] = false;
    draw(editor);
    EXPECT_FALSE(editor.dragging());
    // The second card keeps its turn although its index has changed: the turn belongs to the card,
    // not to the position.
    EXPECT_EQ(page_list_text(editor.cards()), "2@90,3,1");
}

}  // namespace
}  // namespace quintavel::editors
