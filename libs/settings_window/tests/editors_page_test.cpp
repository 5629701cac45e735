// The Editors page: the grid, the search over the editors' texts, the groups and the card that
// starts an editor.
#include "quintavel/settings_window/editors_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "headless_gui.hpp"

namespace quintavel::settings_window {
namespace {

// Tests the Editors page from its plain functions up to whole frames: the grid arithmetic, the
// search and group filter, then cards, search field and chips driven by simulated input. The
// search tests flatten the groups into a set of ids, which ignores order and grouping; tests that
// care about those look at the rows directly. The card fixture replaces the services with ones
// that record each start, so no process is launched.
std::set<std::string_view> ids_of(const std::vector<EditorGroupRows>& groups) {
    std::set<std::string_view> ids;
    for (const auto& group : groups)
        for (const auto* row : group.rows) ids.insert(row->id);
    return ids;
}

TEST(EditorGrid, ColumnsAndCardWidthFollowTheWidth) {
    struct Case {
        float width;
        int columns;
        float card;
    };
    // The results fit gaps of 14, widths rounded down and never fewer than two columns. At 1305
    // there are four cards of (1305 - 42) / 4 = 315.75, so 315; one point more makes room for five
    // of exactly 250. At 100 the minimum of two columns leaves (100 - 14) / 2 = 43.
    for (const Case c : {Case{800, 3, 257}, Case{400, 2, 193}, Case{1500, 5, 288}, Case{513, 2, 249},
                         Case{514, 2, 250}, Case{1305, 4, 315}, Case{1306, 5, 250}, Case{100, 2, 43}}) {
        const EditorGrid grid = editor_grid(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(grid.card_width, c.card) << c.width;
    }
}

TEST(EditorSearch, EmptyOrBlankSearchListsEveryEditorInItsGroup) {
    // The last query is a tab and an ideographic space, so blanks beyond ASCII must count as empty
    // too.
    for (std::string_view query : {"", "   ", "\t\u3000"}) {
        const auto groups = editor_page_groups(std::nullopt, query, UiLanguage::English);
        ASSERT_EQ(groups.size(), 5U) << query;
        const std::vector<std::size_t> counts = {7, 10, 7, 3, 2};
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].group, i);
            EXPECT_EQ(groups[i].rows.size(), counts[i]) << "group " << i;
            // Rows are pointers, so equality here means the same catalogue entries in the same
            // order, not just equal texts.
            EXPECT_EQ(editor_group_rows(static_cast<std::uint8_t>(i), query, UiLanguage::English), groups[i].rows);
        }
        EXPECT_EQ(groups[4].rows[0]->id, "edit.compress");
        EXPECT_EQ(groups[4].rows[1]->id, "edit.metadata");
        EXPECT_EQ(groups[0].rows[0]->id, "edit.crop");  // catalogue order
    }
}

TEST(EditorSearch, FindsByNameDescriptionAndTitleWhateverTheCase) {
    struct Case {
        UiLanguage language;
        std::string_view query;
        std::set<std::string_view> ids;
    };
    const std::vector<Case> cases = {
        // Three by their names, Compress by its description.
        {UiLanguage::English, "pdf", {"edit.organize_pdf", "edit.merge_pdf", "edit.redact_pdf", "edit.compress"}},
        {UiLanguage::English, "  PDF ", {"edit.organize_pdf", "edit.merge_pdf", "edit.redact_pdf", "edit.compress"}},
        {UiLanguage::English, "WAVEFORM", {"edit.trim_audio"}},
        {UiLanguage::English, "no such editor", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(editor_page_groups(std::nullopt, c.query, c.language)), c.ids) << c.query;
    }
    // Cyrillic capitals are lowered too: the same editors as the lower-case query.
    const auto upper = ids_of(editor_page_groups(std::nullopt, "ОБРЕЗКА", UiLanguage::Russian));
    // Checked first, since two empty results would also be equal in the comparison below.
    EXPECT_TRUE(upper.contains("edit.crop"));
    EXPECT_EQ(upper, ids_of(editor_page_groups(std::nullopt, "обрезка", UiLanguage::Russian)));
    // The search is in the window's language, not in English.
    EXPECT_FALSE(ids_of(editor_page_groups(std::nullopt, "crop", UiLanguage::Russian)).contains("edit.crop"));
}

TEST(EditorSearch, UnicodeLowerCase) {
    EXPECT_EQ(lowercase_text("ÉDITEUR Ärger ΣΟΦΙΑ"), "éditeur ärger σοφια");
    EXPECT_EQ(lowercase_text("ПОИСК"), "поиск");
    // Katakana has no letter case and must come through unchanged.
    EXPECT_EQ(lowercase_text("エディター"), "エディター");
    // A byte that is not valid UTF-8 becomes the replacement character and the text after it is
    // still lowered. The literal is split because A is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(lowercase_text("\xff" "A"), "\uFFFD" "a");
}

TEST(EditorSearch, FilterLimitsTheGroups) {
    // Video with a search only PDF editors match: nothing, even though other groups match.
    EXPECT_TRUE(editor_page_groups(std::uint8_t{1}, "pdf", UiLanguage::English).empty());
    const auto pdf = editor_page_groups(std::uint8_t{3}, "pdf", UiLanguage::English);
    ASSERT_EQ(pdf.size(), 1U);
    EXPECT_EQ(pdf[0].group, 3);
    // One fewer than the unfiltered search finds: Compress matches by its description but belongs
    // to group 4.
    EXPECT_EQ(pdf[0].rows.size(), 3U);
    // An empty search with a filter lists that whole group.
    const auto any = editor_page_groups(std::uint8_t{4}, "", UiLanguage::English);
    ASSERT_EQ(any.size(), 1U);
    EXPECT_EQ(any[0].rows.size(), 2U);
}

class EditorCard : public ::testing::Test {
protected:
    void SetUp() override {
        // Both services read the fixture's members when called, so a test can change executable_
        // or start_result_ after SetUp.
        window_.services.executable = [this]() { return executable_; };
        window_.services.start_process = [this](const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
            // Recorded before the result is returned, so a start that reports failure is counted
            // as well.
            starts_.push_back({program, args});
            return start_result_;
        };
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        // A fixed position and size keep the card in the same place on every frame, so a rectangle
        // measured in one frame can be clicked in the next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 700));
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Presses and releases the mouse at the point over three frames of the crop card.
    void click_crop_card(ImVec2 point) {
        ImGuiIO& io = ImGui::GetIO();
        // The point is known from an earlier frame, so the mouse can be placed before the first
        // pass, which only hovers; the next two press and release.
        io.MousePos = point;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            // The lookup is dereferenced unchecked, so the catalogue must contain edit.crop.
            frame([&] { editor_card(window_, *engine::find_operation("edit.crop"), 257, palette_, UiLanguage::English); });
        }
    }

    struct Start {
        std::filesystem::path program;
        std::vector<std::string> args;
    };
    testing::HeadlessGui gui_{800, 700};
    SettingsWindow window_;
    ui::Palette palette_;
    std::optional<std::filesystem::path> executable_ = std::filesystem::path("/opt/quintavel/bin/quintavel");
    bool start_result_ = true;
    std::vector<Start> starts_;
};

TEST_F(EditorCard, ClickStartsTheEditorWithoutFiles) {
    ui::Response card;
    // Drawn once without a click, to measure the card and to show that drawing alone starts
    // nothing.
    frame([&] { card = editor_card(window_, *engine::find_operation("edit.crop"), 257, palette_, UiLanguage::English); });
    // 257 wide: picture 161, then name, description (at least 48) and the button.
    EXPECT_FLOAT_EQ(card.max.x - card.min.x, 257.0F);
    // The parts add up to 285. The name's own line height is not among them, so the card must be
    // taller than that.
    EXPECT_GT(card.max.y - card.min.y, 161.0F + 14 + 4 + 48 + 12 + 32 + 14);
    EXPECT_TRUE(starts_.empty());

    // The button is 32 high and ends 14 above the card's lower edge, so 30 up from that edge is
    // its middle.
    click_crop_card(ImVec2(card.min.x + 128, card.max.y - 30));
    ASSERT_EQ(starts_.size(), 1U);
    EXPECT_EQ(starts_[0].program, "/opt/quintavel/bin/quintavel");
    // The operation id edit.crop becomes two arguments, with no file after them.
    EXPECT_EQ(starts_[0].args, (std::vector<std::string>{"edit", "crop"}));
    EXPECT_FALSE(window_.error_text.has_value());
}

TEST_F(EditorCard, NoExecutableOrFailedStartShowsNothing) {
    // The start is attempted once and reported as failed, and the window shows no error for it.
    start_result_ = false;
    start_editor(window_, "crop");
    ASSERT_EQ(starts_.size(), 1U);
    EXPECT_FALSE(window_.error_text.has_value());

    executable_.reset();
    start_editor(window_, "crop");
    EXPECT_EQ(starts_.size(), 1U);  // nothing started without a program
    EXPECT_FALSE(window_.error_text.has_value());
}

TEST_F(EditorCard, SearchFieldTakesTypedTextOfAnyLength) {
    ui::Response box;
    frame([&] { box = editor_search_field(window_.editor_search, palette_, UiLanguage::English); });
    // The field takes the available width, 800 less the padding on both sides, but no more than
    // 560.
    EXPECT_FLOAT_EQ(box.max.x - box.min.x, std::min(560.0F, ImGui::GetStyle().WindowPadding.x * -2 + 800));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(box.min.x + 100, (box.min.y + box.max.y) / 2);
    // Typed characters go to the focused field, so it has to be clicked first.
    for (bool down : {false, true, false}) {
        io.MouseDown[0] = down;
        frame([&] { editor_search_field(window_.editor_search, palette_, UiLanguage::English); });
    }
    // Longer than any first buffer: the text grows as it is typed.
    const std::string typed = "Обрезка and a much longer query that goes on past sixty-four bytes ÉÉÉ";
    // The characters are only queued here; the field receives them in the frame drawn next.
    io.AddInputCharactersUTF8(typed.c_str());
    frame([&] { editor_search_field(window_.editor_search, palette_, UiLanguage::English); });
    EXPECT_EQ(window_.editor_search, typed);
}

TEST_F(EditorCard, ChipsSetAndClearTheFilter) {
    // A chip is its label in 13-point bold plus 28 of padding. Measuring it here keeps the click
    // points right when the font's widths change.
    auto chip_width = [](std::string_view label) {
        return ui::font_for(ui::FontFamily::Bold, 13)->CalcTextSizeA(13, FLT_MAX, 0, label.data(),
                                                                    label.data() + label.size()).x + 28.0F;
    };
    ImVec2 start;
    ImGuiIO& io = ImGui::GetIO();
    auto click = [&](float x) {
        // As the chips' position is known only after a frame, the first pass measures and the
        // following ones hover, press and release.
        for (bool down : {false, false, true, false}) {
            io.MouseDown[0] = down;
            frame([&] {
                start = ImGui::GetCursorScreenPos();
                editor_group_chips(window_.editor_group, palette_, UiLanguage::English);
            });
            io.MousePos = ImVec2(start.x + x, start.y + 18);
        }
    };
    const float all = chip_width("All");
    const float video = all + 6 + chip_width("Images") + 6;  // the left edge of "Video"
    click(video + 5);
    EXPECT_EQ(window_.editor_group, std::optional<std::uint8_t>(1));
    click(video + 5);  // the chosen chip stays chosen
    EXPECT_EQ(window_.editor_group, std::optional<std::uint8_t>(1));
    // 5 from the start lies in "All", which clears the filter instead of choosing a group.
    click(5);
    EXPECT_EQ(window_.editor_group, std::nullopt);
}

TEST_F(EditorCard, WholePageDrawsInEveryStateAndKeepsItsState) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Japanese, UiLanguage::Russian}) {
        // Without a filter the search is empty and every group is drawn; with group 2 the search
        // is "zzz", meant to leave nothing to list. Neither value may be changed by drawing.
        for (std::optional<std::uint8_t> filter : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{2}}) {
            window_.editor_group = filter;
            window_.editor_search = filter ? "zzz" : "";
            frame([&] { editors_page(window_, palette_, language); });
            EXPECT_EQ(window_.editor_group, filter);
            EXPECT_EQ(window_.editor_search, filter ? "zzz" : "");
        }
    }
    EXPECT_TRUE(starts_.empty());
}

}  // namespace
}  // namespace quintavel::settings_window
