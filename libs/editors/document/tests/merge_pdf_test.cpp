// The PDF merge editor: when Apply may start, the order the move buttons make, what the merge
// gets, and reset.
#include "quintavel/editors/merge_pdf.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Tests the merge editor both by its state and by mouse clicks on its drawn rows. The state that
// matters is `order`, a list of input indexes from top to bottom, which ordered_inputs,
// ordered_counts and the built job all follow. The GUI tests need a drawn frame first, because the
// rows are found through the windows ImGui made for them; they then click at computed button
// centres and read `order` back.
PageCountsMessage counted(std::initializer_list<PageCount> counts) { return PageCountsMessage(counts); }

TEST(MergePdfEditor, ReadyOnlyWithTwoFilesThatAllHavePages) {
    struct Case {
        const char* what;
        std::vector<fs::path> files;
        PageCountsMessage counts;
        bool ready;
    };
    const std::vector<fs::path> two = {"/d/a.pdf", "/d/b.pdf"};
    const std::vector<fs::path> three = {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"};
    // Each refused case breaks one condition alone: at least two files, an answer for every file,
    // no error among the answers, and no count of 0. With three files and counts {2, 3} the third
    // file is still unknown, so Apply has to wait.
    const Case cases[] = {
        {"two counted files", two, counted({2U, 3U}), true},
        {"three counted files", three, counted({1U, 1U, 9U}), true},
        {"a single file", {"/d/a.pdf"}, counted({2U}), false},
        {"no files", {}, counted({}), false},
        {"one unreadable file of three", three, counted({2U, std::unexpected(std::string("not a PDF")), 4U}), false},
        {"a file without pages", two, counted({0U, 3U}), false},
        {"fewer counts than files", three, counted({2U, 3U}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(MergePdfEditor(c.files, c.counts).is_ready(), c.ready) << c.what;
}

TEST(MergePdfEditor, UnreadableFileShowsItsErrorWhileTheOthersShowTheirCounts) {
    MergePdfEditor editor({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"},
                          counted({2U, std::unexpected(std::string("not a PDF")), 4U}));
    const PageCounts rows = editor.ordered_counts();
    EXPECT_EQ(page_info_text(UiLanguage::English, rows, 0), "Pages: 2");
    EXPECT_EQ(page_info_text(UiLanguage::English, rows, 1), "not a PDF");
    EXPECT_EQ(page_info_text(UiLanguage::English, rows, 2), "Pages: 4");
    // Row 0 now shows input 2 and row 2 shows input 1, so the error text moves along with its
    // file.
    editor.order = {2, 0, 1};
    EXPECT_EQ(page_info_text(UiLanguage::English, editor.ordered_counts(), 0), "Pages: 4");
    EXPECT_EQ(page_info_text(UiLanguage::English, editor.ordered_counts(), 2), "not a PDF");
}

class MergePdfGui : public testing::GuiTest {
protected:
    void draw(MergePdfEditor& editor) {
        const EditorContext context{palette_, settings_, UiLanguage::English, services};
        // Drawing and clicking use the same size, so rectangles measured after one frame still fit
        // the next.
        frame([&] { editor.ui(context); }, ImVec2(560, 480));
    }
    void click(MergePdfEditor& editor, ImVec2 point) {
        const EditorContext context{palette_, settings_, UiLanguage::English, services};
        click_at(point, [&] { editor.ui(context); }, ImVec2(560, 480));
    }
    // The drawn rows' rectangles, top to bottom.
    static std::vector<ImRect> rows() {
        std::vector<ImRect> found;
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("merge-row") != std::string_view::npos && window->Active)
                found.push_back(window->Rect());
        // The window list is not in screen order, and the tests take index 0 for the top row.
        std::ranges::sort(found, {}, [](const ImRect& rect) { return rect.Min.y; });
        return found;
    }
    // The centres of a row's move buttons: they sit at the right end, inside 14 points of margin.
    static ImVec2 down_button(const ImRect& row) { return ImVec2(row.Max.x - 14.0F - 16.0F, row.Min.y + 25.0F); }
    static ImVec2 up_button(const ImRect& row) {
        // From the right edge: the margin, the 32 points of the down button, the gap, and half of
        // the up button. With a gap of 8 that is 14 + 32 + 8 + 16 = 70 points, against 30 for the
        // down button.
        return ImVec2(row.Max.x - 14.0F - 32.0F - ImGui::GetStyle().ItemSpacing.x - 16.0F, row.Min.y + 25.0F);
    }

    desktop::Settings settings_;
    EditorServices services;
};

TEST_F(MergePdfGui, MovingTheFirstFileDownPutsItsPagesSecond) {
    const std::vector<fs::path> files = {"/d/first.pdf", "/d/second.pdf"};
    MergePdfEditor editor(files, counted({2U, 3U}));
    draw(editor);
    std::vector<ImRect> drawn = rows();
    ASSERT_EQ(drawn.size(), 2U);
    // The button centres are taken 25 points below the row's top, the middle of a row of this
    // height.
    EXPECT_GE(drawn[0].GetHeight(), 50.0F);

    // The first row's "Move up" and the last row's "Move down" do nothing.
    click(editor, up_button(drawn[0]));
    click(editor, down_button(drawn[1]));
    EXPECT_EQ(editor.order, (std::vector<std::size_t>{0, 1}));

    click(editor, down_button(drawn[0]));
    EXPECT_EQ(editor.order, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(editor.ordered_inputs(), (std::vector<fs::path>{"/d/second.pdf", "/d/first.pdf"}));

    const EditorContext context{palette_, settings_, UiLanguage::English, services};
    auto job = editor.build_job(context);
    ASSERT_TRUE(job.has_value());
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->inputs, (std::vector<fs::path>{"/d/second.pdf", "/d/first.pdf"}));
    EXPECT_EQ(prepared->edit, ops::Edit(ops::PdfMerge{.same_width = false}));
    EXPECT_EQ(prepared->output_dir, fs::path("/d"));
    // The merge job is given no Ghostscript path.
    EXPECT_FALSE(prepared->converters.gs.has_value());

    // Back up again from the second row.
    draw(editor);
    // Measured again after the move; the second row now holds first.pdf.
    drawn = rows();
    click(editor, up_button(drawn[1]));
    EXPECT_EQ(editor.order, (std::vector<std::size_t>{0, 1}));
}

TEST_F(MergePdfGui, ResetRestoresTheInputOrder) {
    MergePdfEditor editor({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}, counted({1U, 2U, 3U}));
    draw(editor);
    const std::vector<ImRect> drawn = rows();
    ASSERT_EQ(drawn.size(), 3U);
    // The first file goes down twice: {0, 1, 2} becomes {1, 0, 2} and then {1, 2, 0}. The
    // rectangles from before the first click still serve, because a move changes which file a row
    // shows and not where the rows are.
    click(editor, down_button(drawn[0]));
    click(editor, down_button(drawn[1]));
    EXPECT_EQ(editor.order, (std::vector<std::size_t>{1, 2, 0}));
    editor.reset();
    EXPECT_EQ(editor.order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(editor.ordered_inputs(), (std::vector<fs::path>{"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}));
}

}  // namespace
}  // namespace quintavel::editors
