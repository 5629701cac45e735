// The row controls drawn in a GUI context without a window: clicks, lines between rows, centred
// text and the layout of a setting row.
#include "headless_gui.hpp"
#include "quintavel/settings_window/rows.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <utility>
#include <vector>

namespace quintavel::settings_window {
namespace {

// Draws the row controls into a 600 x 400 window pinned at the origin and checks what they return,
// how much geometry they add and where they end up. Each test hands a drawing closure to frame,
// which runs it inside one whole GUI frame; click_at replays the same closure over several frames
// so that a control can see hover, press and release. Where a click is needed, an earlier frame
// measures the control and the click is aimed at that rectangle, which still holds because the
// window does not move.
class Rows : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookup answers Failed to every query, so no colour is taken from the settings of the
        // machine running the test.
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        // Position and size apply to the next Begin, so they are set before it. Without decoration
        // there is no title bar, and the content begins at the window padding.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Moves the pointer to the point, presses and releases it, one frame each.
    void click_at(ImVec2 point, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        // The first frame, with the button still up, lets the control become hovered before the
        // press; a GUI button by default acts on the release. The body runs three times here and
        // once more below, so a counter inside it sees four frames.
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            frame(body);
        }
        // Moving away with the button up leaves no hover behind for whatever is drawn next.
        io.MousePos = ImVec2(-100, -100);
        frame(body);
    }

    testing::HeadlessGui gui_{600, 400};
    ui::Palette palette_;
};

TEST_F(Rows, SwitchFlipsOnClickUnlessDisabled) {
    for (const bool enabled : {true, false}) {
        bool value = false;
        std::vector<ui::Response> responses;
        frame([&] { responses.push_back(toggle_switch(value, palette_, enabled)); });
        // Copied, because the vector it comes from is cleared before the click.
        const ui::Response first = responses.front();
        EXPECT_FLOAT_EQ(first.max.x - first.min.x, 46.0F);
        EXPECT_FLOAT_EQ(first.max.y - first.min.y, 36.0F);
        responses.clear();
        click_at(ImVec2(first.min.x + 23, first.min.y + 18),
                 [&] { responses.push_back(toggle_switch(value, palette_, enabled)); });
        // The value starts false, so one flip makes it true; a second flip in a later frame would
        // bring it back and fail here.
        EXPECT_EQ(value, enabled) << "enabled " << enabled;
        int clicks = 0;
        // Summed over all four frames of the click, so a click reported twice is caught too.
        for (const auto& response : responses) clicks += response.clicked ? 1 : 0;
        EXPECT_EQ(clicks, enabled ? 1 : 0);
    }
}

TEST_F(Rows, FirstSeparatorOfACardDrawsNothing) {
    std::vector<int> vertices;
    frame([&] {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        for (int card = 0; card < 2; ++card) {
            reset_row_separators();
            for (int row = 0; row < 3; ++row) {
                // The growth of the vertex buffer tells whether a line was drawn: no growth, no
                // line.
                const int before = painter->VtxBuffer.Size;
                row_separator(palette_.line);
                vertices.push_back(painter->VtxBuffer.Size - before);
            }
        }
    });
    ASSERT_EQ(vertices.size(), 6U);
    // Two cards of three rows give indices 0 to 5; 0 and 3 are the rows right after a reset.
    for (const std::size_t first : {0U, 3U}) EXPECT_EQ(vertices[first], 0) << first;
    for (const std::size_t later : {1U, 2U, 4U, 5U}) EXPECT_GT(vertices[later], 0) << later;
}

// A card's rows are counted in its own window: a card drawn meanwhile in another window (of this
// GUI context or of another) neither draws the first line of this one nor hides its second.
TEST_F(Rows, ACardCountsItsRowsInItsOwnWindow) {
    testing::HeadlessGui other_gui(600, 400);
    // The frames below belong to the fixture's own GUI, so its context has to be current again
    // after the second one is set up.
    gui_.use();
    // Draws another card of three rows elsewhere, in the middle of this card.
    const std::vector<std::pair<const char*, std::function<void()>>> elsewhere = {
        {"another window of this context",
         [&] {
             ImGui::Begin("other card");
             reset_row_separators();
             for (int row = 0; row < 3; ++row) row_separator(palette_.line);
             ImGui::End();
         }},
        {"a window of another context",
         [&] {
             other_gui.use();
             ImGui::NewFrame();
             ImGui::Begin("other card");
             reset_row_separators();
             for (int row = 0; row < 3; ++row) row_separator(palette_.line);
             ImGui::End();
             ImGui::Render();
             // Without switching back, the rest of the outer frame, its End and Render included,
             // would run against the other context.
             gui_.use();
         }},
    };
    for (const auto& [name, other_card] : elsewhere) {
        SCOPED_TRACE(name);
        std::vector<int> vertices;
        frame([&] {
            ImDrawList* painter = ImGui::GetWindowDrawList();
            auto separator = [&] {
                const int before = painter->VtxBuffer.Size;
                row_separator(palette_.line);
                vertices.push_back(painter->VtxBuffer.Size - before);
            };
            // The other card comes once between this card's reset and its first row, and once
            // between its two rows. With one count for all windows, the first interruption would
            // leave it at three and the first row here would draw a line.
            reset_row_separators();
            other_card();
            separator();
            other_card();
            separator();
        });
        ASSERT_EQ(vertices.size(), 2U);
        EXPECT_EQ(vertices[0], 0) << "the first row of this card draws no line";
        EXPECT_GT(vertices[1], 0) << "its second does";
    }
}

TEST_F(Rows, CentredTextIsCentredEvenWhenEmpty) {
    frame([&] {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const ImVec2 centre(200, 100);
        int before = painter->VtxBuffer.Size;
        const TextRect empty = paint_centered_text(painter, "", ui::FontFamily::Bold, 13, palette_.text, centre);
        EXPECT_EQ(painter->VtxBuffer.Size, before);
        // Empty text still yields a usable rectangle: zero width at x 200, its vertical middle at
        // y 100.
        EXPECT_FLOAT_EQ(empty.min.x, 200);
        EXPECT_FLOAT_EQ(empty.max.x, 200);
        EXPECT_FLOAT_EQ((empty.min.y + empty.max.y) / 2, 100);

        before = painter->VtxBuffer.Size;
        const TextRect shift = paint_centered_text(painter, "Shift", ui::FontFamily::Bold, 13, palette_.text, centre);
        EXPECT_GT(painter->VtxBuffer.Size, before);
        // Rules out a collapsed rectangle, which would pass the two centring checks below as well.
        EXPECT_GT(shift.max.x - shift.min.x, 10);
        EXPECT_FLOAT_EQ((shift.min.x + shift.max.x) / 2, 200);
        EXPECT_FLOAT_EQ((shift.min.y + shift.max.y) / 2, 100);
    });
}

TEST_F(Rows, RadioReportsAClickOnlyWhenNotChosen) {
    for (const bool chosen : {false, true}) {
        ImVec2 min, max;
        int reported = 0;
        const auto row = [&] {
            min = ImGui::GetCursorScreenPos();
            if (radio_row(palette_, "Next to the original", chosen)) ++reported;
            // The item size is that of the item submitted last, so this measures the row only
            // while radio_row submits its clickable item last.
            max = ImVec2(min.x + ImGui::GetItemRectSize().x, min.y + ImGui::GetItemRectSize().y);
        };
        frame(row);
        EXPECT_GE(max.y - min.y, 32.0F);
        // Far right of the label: the whole row senses clicks.
        click_at(ImVec2(max.x - 5, (min.y + max.y) / 2), row);
        EXPECT_EQ(reported, chosen ? 0 : 1) << "chosen " << chosen;
    }
}

TEST_F(Rows, SettingRowPutsTheControlAtTheRightEndCentred) {
    ImVec2 row_min, control_min, control_max, after;
    const auto draw = [&] {
        row_min = ImGui::GetCursorScreenPos();
        setting_row(palette_, "Reduce motion", 46.0F, [&] {
            bool value = false;
            const ui::Response response = toggle_switch(value, palette_);
            control_min = response.min;
            control_max = response.max;
        });
        after = ImGui::GetCursorScreenPos();
    };
    frame(draw);
    // Each frame overwrites the positions, so the checks below see those of the second.
    frame(draw);
    EXPECT_FLOAT_EQ(control_max.x, 600.0F - ImGui::GetStyle().WindowPadding.x);
    EXPECT_GE(after.y - row_min.y, 46.0F);
    // Half of a 46-point row is 23: a switch 36 high lies from 5 to 41 below the row's top.
    EXPECT_FLOAT_EQ((control_min.y + control_max.y) / 2, row_min.y + 23.0F);
}

}  // namespace
}  // namespace quintavel::settings_window
