// The reorderable input lists: the pending moves, their enabled buttons and the row texts.
#include "quintavel/editors/file_list.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include <cfloat>
#include <sstream>

#include "gui_fixture.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/ui/line_breaks.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {
namespace {

using desktop::UiLanguage;

// One pending move, as a pair of the index to take from and the index to put at, with the list
// that applying it to a, b, c must give.
struct MoveCase {
    ListMove move;
    std::vector<std::string> result;
};

TEST(FileList, PendingMovesReorderTheList) {
    const std::vector<MoveCase> cases = {
        {std::pair<std::size_t, std::size_t>{0, 1}, {"b", "a", "c"}},  // first one down
        {std::pair<std::size_t, std::size_t>{2, 1}, {"a", "c", "b"}},  // last one up
        {std::pair<std::size_t, std::size_t>{0, 2}, {"b", "c", "a"}},  // first to last
        {std::pair<std::size_t, std::size_t>{2, 0}, {"c", "a", "b"}},  // last to first
        {std::pair<std::size_t, std::size_t>{0, 9}, {"b", "c", "a"}},  // dragged past the end: last
        {std::pair<std::size_t, std::size_t>{3, 0}, {"a", "b", "c"}},  // not in the list: nothing
        {std::pair<std::size_t, std::size_t>{1, 1}, {"a", "b", "c"}},
        {std::nullopt, {"a", "b", "c"}},
    };
    // Each case is copied because `apply_list_move` clears the move it is given, and the table is
    // const. Clearing is part of what is checked: it must happen for moves that change nothing
    // too, such as 3 to 0 or 1 to 1, or the same move would still be pending on the next frame.
    for (MoveCase c : cases) {
        std::vector<std::string> list = {"a", "b", "c"};
        apply_list_move(list, c.move);
        EXPECT_EQ(list, c.result);
        EXPECT_FALSE(c.move.has_value());
    }
    // In an empty list even index 0 is outside, so the move has nothing to take and the list must
    // stay empty.
    std::vector<int> empty;
    ListMove move = std::pair<std::size_t, std::size_t>{0, 1};
    apply_list_move(empty, move);
    EXPECT_TRUE(empty.empty());
}

TEST(FileList, OnlyTheMovesThatStayInTheListAreEnabled) {
    struct Case {
        std::size_t index, count;
        bool up, down;
    };
    // A row can go up unless it is first and down unless it is last. Row 0 of 1 is both, so
    // neither button is enabled; row 1 of 3 is neither, so both are.
    for (const Case c : {Case{0, 1, false, false}, Case{0, 3, false, true}, Case{2, 3, true, false},
                         Case{1, 3, true, true}}) {
        const MoveButtons buttons = move_buttons(c.index, c.count);
        EXPECT_EQ(buttons.up, c.up) << c.index << " of " << c.count;
        EXPECT_EQ(buttons.down, c.down) << c.index << " of " << c.count;
    }
}

TEST(FileList, RowTexts) {
    // The name is what follows the last slash, so a path that ends in a slash gives an empty name
    // and not the folder's.
    EXPECT_EQ(list_file_name("/home/u/a.pdf"), "a.pdf");
    EXPECT_EQ(list_file_name("/home/u/"), "");
    EXPECT_EQ(list_file_name("/"), "");
    EXPECT_EQ(move_up_text(UiLanguage::German), "Nach oben");
    EXPECT_EQ(move_down_text(UiLanguage::Italian), "Sposta giù");

    // Counts that are not there at all give an empty text, just as an index past their end does
    // below: the list may hold a row before its count is known.
    EXPECT_EQ(page_info_text(UiLanguage::English, std::nullopt, 0), "");
    const PageCounts counts = std::vector<std::expected<std::uint32_t, std::string>>{
        12U, std::unexpected(std::string("the file is not a PDF"))};
    EXPECT_EQ(page_info_text(UiLanguage::English, counts, 0), "Pages: 12");
    EXPECT_EQ(page_info_text(UiLanguage::English, counts, 1), "the file is not a PDF");
    EXPECT_EQ(page_info_text(UiLanguage::English, counts, 2), "");
}

TEST(FileList, ThumbnailsFitTheirCell) {
    struct Case {
        std::uint32_t width, height;
        float shown_width, shown_height;
    };
    // The picture is scaled by the smaller of 64/width and 40/height, which keeps its proportions.
    // For 200 by 100 that is min(0.32, 0.4), giving 64 by 32; for 100 by 200 it is min(0.64, 0.2),
    // giving 20 by 40. Small pictures are enlarged as well: 16 by 10 grows four times to 64 by 40.
    for (const Case c : {Case{200, 100, 64, 32}, Case{100, 200, 20, 40}, Case{64, 40, 64, 40}, Case{16, 10, 64, 40}}) {
        const ImVec2 size = thumbnail_size(c.width, c.height);
        EXPECT_FLOAT_EQ(size.x, c.shown_width);
        EXPECT_FLOAT_EQ(size.y, c.shown_height);
    }
}

class FileListGui : public testing::GuiTest {};

// The rows are drawn once to learn where the last button is, then drawn again with clicks at that
// place. All three rows share one `move`, so a click on any of them would show up in it.
TEST_F(FileListGui, MergeRowButtonsSetThePendingMove) {
    const PageCounts counts = std::vector<std::expected<std::uint32_t, std::string>>{3U, 4U, 5U};
    ListMove move;
    ImVec2 down_min, down_max;
    const auto draw_last = [&] {
        merge_list_row(0, 3, "/tmp/a.pdf", palette_, UiLanguage::English, move, counts);
        merge_list_row(1, 3, "/tmp/b.pdf", palette_, UiLanguage::English, move, counts);
        merge_list_row(2, 3, "/tmp/c.pdf", palette_, UiLanguage::English, move, counts);
        // ImGui's item rectangle is that of the item submitted last, so this must directly follow
        // the last row, whose final item is its "Move down" button.
        down_min = ImGui::GetItemRectMin();
        down_max = ImGui::GetItemRectMax();
    };
    frame(draw_last);
    EXPECT_FLOAT_EQ(down_max.x - down_min.x, 32.0F);
    EXPECT_FLOAT_EQ(down_max.y - down_min.y, 26.0F);
    // The button hugs the row's right edge.
    EXPECT_NEAR(down_max.x, ImGui::GetStyle().WindowPadding.x + (800 - 2 * ImGui::GetStyle().WindowPadding.x), 1.0F);

    // The last row's "Move down" is disabled.
    click_at(centre(down_min, down_max), draw_last);
    EXPECT_FALSE(move.has_value());

    // Its "Move up" sits just left of it.
    const float step = 32.0F + ImGui::GetStyle().ItemSpacing.x;
    click_at(ImVec2(centre(down_min, down_max).x - step, centre(down_min, down_max).y), draw_last);
    ASSERT_TRUE(move.has_value());
    // Row 2 asks to go to place 1. The row only records the request here; the list itself is
    // reordered by `apply_list_move`.
    EXPECT_EQ(*move, (std::pair<std::size_t, std::size_t>{2, 1}));
}

// With one file both buttons are disabled, so clicks on each must leave `move` empty. The same
// file is then drawn as the first of two, to show that the click does work once there is somewhere
// to go.
TEST_F(FileListGui, JoinRowOfASingleFileMovesNothing) {
    ListMove move;
    ImVec2 min, max;
    const JoinRowFile file{std::nullopt, std::string("no video stream")};
    const auto draw = [&] {
        join_list_row(0, 1, "/tmp/a.mp4", palette_, UiLanguage::English, move, file);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    frame(draw);
    EXPECT_GE(max.x - min.x, 40.0F);
    click_at(centre(min, max), draw);
    // The distance between the two buttons is taken from the drawn width, because join buttons are
    // at least 40 wide but may be wider with the style's padding.
    const float step = (max.x - min.x) + ImGui::GetStyle().ItemSpacing.x;
    click_at(ImVec2(centre(min, max).x - step, centre(min, max).y), draw);
    EXPECT_FALSE(move.has_value());

    // With a second file the first row's "Move down" (the last button) asks to move it.
    const auto draw_two = [&] {
        join_list_row(0, 2, "/tmp/a.mp4", palette_, UiLanguage::English, move, file);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    frame(draw_two);
    click_at(centre(min, max), draw_two);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(*move, (std::pair<std::size_t, std::size_t>{0, 1}));
}

// The error is found by its colour: every vertex in the danger colour is taken as part of it, and
// the smallest x and y give its top left corner.
TEST_F(FileListGui, JoinRowShowsTheProbeErrorUnderTheName) {
    ListMove move;
    const JoinRowFile file{std::nullopt, std::string("no video stream")};
    float top = 0.0F;
    // Starts far outside the window, so that the minimum works and a value still at 1e9 afterwards
    // means that no vertex had the danger colour.
    float error_top = 1e9F;
    float error_left = 1e9F;
    float name_left = 0.0F;
    frame([&] {
        top = ImGui::GetCursorScreenPos().y;
        join_list_row(0, 2, "/tmp/a.mp4", palette_, UiLanguage::English, move, file);
        // The name's column starts after a 16 wide and a 64 wide part, each followed by one item
        // spacing. With a spacing of 8 that is 16 + 64 + 16 = 96 from the window's padding.
        name_left = ImGui::GetStyle().WindowPadding.x + 16.0F + 64.0F + 2.0F * ImGui::GetStyle().ItemSpacing.x;
        // Read inside the frame and after the row, when the window's draw list already holds the
        // row's vertices.
        const ImDrawList* painter = ImGui::GetWindowDrawList();
        const ImU32 danger = ui::to_imgui(palette_.danger);
        for (const ImDrawVert& vertex : painter->VtxBuffer) {
            if (vertex.col != danger) continue;
            error_top = std::min(error_top, vertex.pos.y);
            error_left = std::min(error_left, vertex.pos.x);
        }
    });
    ASSERT_LT(error_top, 1e9F) << "the error is drawn";
    EXPECT_GE(error_top, top + ImGui::GetFrameHeight() - 1.0F) << "on the line under the name";
    EXPECT_NEAR(error_left, name_left, 2.0F) << "lined up with the name";
}

TEST_F(FileListGui, JoinRowButtonsStayInsideTheRow) {
    ListMove move;
    const JoinRowFile file{};
    float row_right = 0.0F;
    float last_right = 0.0F;
    frame([&] {
        // Padding as wide as the window's style gives it, so the buttons are wider than 40 points.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0F, 6.0F));
        // Taken before the row is drawn, because drawing moves the cursor and with it the space
        // that remains.
        row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        join_list_row(0, 2, "/tmp/a.mp4", palette_, UiLanguage::English, move, file);
        last_right = ImGui::GetItemRectMax().x;
        ImGui::PopStyleVar();
    });
    // The two checks together pin the edge to within half a point: the first catches buttons that
    // stick out, the second buttons that stop short.
    EXPECT_LE(last_right, row_right + 0.5F) << "the last move button ends at the row's right edge";
    EXPECT_GE(last_right, row_right - 0.5F);
}

// A Japanese probe error under a join row is broken by the windows' line breaker both where it is
// drawn and where the row's height is measured: the row is the name's line and one font size for
// each line the breaker makes of the error in the name's column, and exactly those lines are
// drawn. The error is one the GUI's own wrapping breaks differently: it keeps "読めません。"
// apart on a line of its own.
TEST_F(FileListGui, JoinRowBreaksACjkErrorAsItMeasuresIt) {
    const std::string error = "読めません。このファイルには映像のストリームも音声のストリームも見つかりませんでした"
                              "別のファイルを選んでください";
    const ImVec2 size(420, 600);
    const JoinRowFile file{std::nullopt, error};
    float needed = 0.0F;
    float row_width = 0.0F;
    std::string logged;
    ListMove move;
    // ImGui's log collects the text as it is drawn, which shows where the lines were really
    // broken. The buffer has to be copied before `LogFinish`, which clears it. The height is
    // measured with the same width that the row then gets.
    const auto body = [&] {
        row_width = ImGui::GetContentRegionAvail().x;
        needed = join_row_text_height(file, row_width);
        ImGui::LogToBuffer();
        join_list_row(0, 2, "/tmp/a.mp4", palette_, UiLanguage::English, move, file);
        logged = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    };
    frame(body, size);
    frame(body, size);

    const ImGuiStyle& style = ImGui::GetStyle();
    // The width left for the error: the row less the 80 points and two spacings before the name,
    // and less both icon buttons and the two spacings that go with them. If the row's layout
    // changes, this sum has to change with it, or `expected` is broken at another width.
    const float column = row_width - (16.0F + 64.0F + 2.0F * style.ItemSpacing.x) -
                         (icon_button_width(ui::Icon::SkipBack) + icon_button_width(ui::Icon::SkipForward) +
                          2.0F * style.ItemSpacing.x);
    const float font_size = ImGui::GetFontSize();
    const auto expected = ui::break_lines(error, column, ui::FontFamily::Proportional, font_size);
    ASSERT_GE(expected.size(), 2U);
    ImFont* font = ui::font_for(ui::FontFamily::Proportional, font_size);
    // Guards the test itself: if ImGui's own wrapping gave the same height as the line breaker, a
    // row that used the wrong one could pass unnoticed.
    const float gui_wrapped = font->CalcTextSizeA(font_size, FLT_MAX, column, error.data(), error.data() + error.size()).y;
    ASSERT_NE(gui_wrapped, static_cast<float>(expected.size()) * font_size) << "a case where the wrappings differ";

    EXPECT_FLOAT_EQ(needed, ImGui::GetFrameHeight() + style.ItemSpacing.y + static_cast<float>(expected.size()) * font_size);
    // The drawn lines: the logged lines that are pieces of the error.
    std::vector<std::string> drawn;
    // The log also holds the file name and may pad lines with spaces, so each line is trimmed and
    // kept only if it occurs in the error text.
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        if (!line.empty() && error.find(line) != std::string::npos) drawn.push_back(line);
    }
    // Stops here on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(drawn.size(), expected.size()) << logged;
    for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], expected[i]) << i;
}

// A long file name or error never pushes a row's move buttons (or merge's page count) out of
// view: the name is cut with an ellipsis, and an error wraps under the name, left of the buttons.
TEST_F(FileListGui, LongNamesAndErrorsStayLeftOfTheButtons) {
    const std::string long_name = "/tmp/" + std::string(300, 'n') + ".pdf";
    // The 40 letters without a space make a long word inside the error, and the rest has enough
    // words to need several lines in a window 420 wide.
    const std::string long_error = "cannot read the file: " + std::string(40, 'e') + " " +
                                   "the document's cross-reference table is damaged beyond repair, and so on";
    // What one drawn row is judged by. The y values are screen positions, except `needed`, which
    // is a height and has to be added to `row_top` before it can be compared with them.
    struct Drawn {
        float row_right = 0.0F;
        float row_top = 0.0F;
        float needed = 0.0F;  // the height the editor gives the row's card content
        float last_right = 0.0F;
        float row_bottom = 0.0F;
        float error_bottom = 0.0F;       // the lowest vertex in the error's colour
        std::size_t by_the_buttons = 0;  // text vertices from the buttons' left edge on
    };
    const ImVec2 size(420, 600);
    // Draws a single merge or join row in a frame of its own and measures it: positions are taken
    // while the row is laid out, vertices from the finished draw data afterwards.
    const auto draw = [&](bool merge, const std::string& path, const std::optional<std::string>& error) {
        Drawn d;
        ListMove move;
        frame(
            [&] {
                d.row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
                d.row_top = ImGui::GetCursorScreenPos().y;
                const float row_width = ImGui::GetContentRegionAvail().x;
                if (merge) {
                    PageCounts counts = std::vector<std::expected<std::uint32_t, std::string>>{7U};
                    // The error takes the place of the page count, so a merge row shows one or the
                    // other.
                    if (error) (*counts)[0] = std::unexpected(*error);
                    d.needed = merge_row_height(0, UiLanguage::English, counts, row_width);
                    merge_list_row(0, 2, path, palette_, UiLanguage::English, move, counts);
                } else {
                    const JoinRowFile file{std::nullopt, error};
                    d.needed = join_row_text_height(file, row_width);
                    join_list_row(0, 2, path, palette_, UiLanguage::English, move, file);
                }
                d.last_right = ImGui::GetItemRectMax().x;
                // An empty item placed after the row: its top is where the next row would start,
                // which tells how far down this row reached.
                ImGui::Dummy(ImVec2(0, 0));
                d.row_bottom = ImGui::GetItemRectMin().y;
            },
            size);
        const float button_width = merge ? 32.0F : 40.0F;
        // The left edge of the first of the two buttons. With a spacing of 8 it lies 72 from the
        // right edge for merge and 88 for join.
        const float buttons_left = d.row_right - 2.0F * button_width - ImGui::GetStyle().ItemSpacing.x;
        const ImU32 colours[] = {ui::to_imgui(palette_.text), ui::to_imgui(palette_.text_muted),
                                 ui::to_imgui(palette_.danger), ImGui::GetColorU32(ImGuiCol_Text)};
        // Merge writes its error in the muted colour that its page count also uses, join in the
        // danger colour. That is why `error_bottom` is only updated when the case has an error.
        const ImU32 error_colour = merge ? ui::to_imgui(palette_.text_muted) : ui::to_imgui(palette_.danger);
        const ImDrawData* drawn = ImGui::GetDrawData();
        for (int list = 0; list < drawn->CmdListsCount; ++list) {
            for (const ImDrawVert& vertex : drawn->CmdLists[list]->VtxBuffer) {
                if (vertex.pos.y < d.row_top) continue;
                // Only text colours count, so backgrounds and borders that run across the whole
                // row do not. The buttons' own icons may still be among the hits, which is why the
                // number is compared with that of a plain row and not with zero.
                if (std::ranges::find(colours, vertex.col) != std::end(colours) && vertex.pos.x >= buttons_left)
                    ++d.by_the_buttons;
                if (error && vertex.col == error_colour) d.error_bottom = std::max(d.error_bottom, vertex.pos.y);
            }
        }
        return d;
    };
    struct Case {
        const char* name;
        bool merge;
        std::string path;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"merge, a long name with its page count", true, long_name, std::nullopt},
        {"merge, a long name and a long error", true, long_name, long_error},
        {"merge, a short name and a long error", true, "/tmp/a.pdf", long_error},
        {"join, a long name", false, long_name, std::nullopt},
        {"join, a long name and a long error", false, long_name, long_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn shown = draw(c.merge, c.path, c.error);
        // The reference is the same kind of row with a short name and no error. A name or error
        // that ran into the buttons would add vertices to the first count and make the two differ.
        const Drawn plain = draw(c.merge, "/tmp/a.pdf", std::nullopt);
        EXPECT_NEAR(shown.last_right, shown.row_right, 0.5F) << "the last button ends at the row's right edge";
        EXPECT_EQ(shown.by_the_buttons, plain.by_the_buttons) << "nothing but the buttons is drawn there";
        if (c.error) {
            EXPECT_GT(shown.error_bottom, shown.row_top + 40.0F) << "the error wraps onto lines under the name";
            EXPECT_GE(shown.row_bottom, shown.error_bottom) << "the row grows with the error";
            EXPECT_GE(shown.row_top + shown.needed + 0.5F, shown.error_bottom) << "its card holds the error";
        } else {
            // Without an error a row must fit in 40 points however long its name is, as the name
            // is cut and not wrapped.
            EXPECT_LE(shown.needed, 40.0F);
        }
    }
}

}  // namespace
}  // namespace quintavel::editors
