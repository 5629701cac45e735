// The split editor without FFmpeg: the margin a split point keeps, adding at the play head, equal
// clips, removing points near a right click, the demo input, and the split it builds.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/split.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "video_editor_fixture.hpp"

namespace quintavel::editors {
namespace {

using testing::video_info;
using Points = std::vector<double>;

class SplitTest : public testing::VideoEditorTest {
protected:
    // A missing info stands for a failed probe, as the margin table below uses it.
    SplitEditor make(std::optional<tools::MediaInfo> info) { return SplitEditor(preview(std::move(info)), {}); }

    void draw(SplitEditor& editor) {
        frame([&] { editor.ui(context()); }, ImVec2(620, 600));
    }
};

TEST_F(SplitTest, MarginIsTwoFramesOrEightHundredthsOfASecond) {
    // Two frames last 2 / 25 = 0.08 seconds at 25 fps and 2 / 60 = 0.033 at 60 fps. An unknown
    // rate or a rate of 0 falls back to 0.08, which also avoids dividing by zero.
    const struct {
        const char* name;
        std::optional<tools::MediaInfo> info;
        double margin;
    } cases[] = {
        {"25 fps", video_info(10.0, 25.0), 0.08},
        {"60 fps", video_info(10.0, 60.0), 2.0 / 60.0},
        {"frame rate unknown", video_info(10.0, std::nullopt), 0.08},
        {"frame rate 0", video_info(10.0, 0.0), 0.08},
        {"probe failed", std::nullopt, 0.08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(split_margin(preview(c.info)), c.margin);
    }
}

TEST_F(SplitTest, PointsKeepTheMarginFromTheEndsAndEachOther) {
    // The distance has to be greater than the margin, not equal to it. At 25 fps that is 0.08, so
    // 0.08 and 9.92 are refused in a 10-second clip while 0.09 is taken. A point at 5.05 is only
    // 0.05 from 5.0 and is refused too.
    const struct {
        const char* name;
        Points before;
        double t;
        Points after;
    } cases[] = {
        {"one margin after the start", {}, 0.08, {}},
        {"just past one margin", {}, 0.09, {0.09}},
        {"one margin before the end", {}, 10.0 - 0.08, {}},
        {"at the end", {}, 10.0, {}},
        {"within a margin of a point", {5.0}, 5.05, {5.0}},
        {"just past a margin from a point", {5.0}, 5.09, {5.0, 5.09}},
        {"between two points, kept in order", {1.0, 3.0}, 2.0, {1.0, 2.0, 3.0}},
        {"before the first point", {4.0, 6.0}, 1.0, {1.0, 4.0, 6.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitEditor editor = make(video_info(10.0, 25.0));
        // The starting points are written straight into the list, past the checks that
        // add_split_point makes.
        editor.points = c.before;
        // The return value has to be true exactly when the list has changed.
        EXPECT_EQ(editor.add_split_point(c.t), c.after != c.before);
        EXPECT_EQ(editor.points, c.after);
    }
}

TEST_F(SplitTest, WithoutADurationNothingIsAddedAndEqualClipsGiveZeros) {
    // The probe succeeded but gave no duration, so there is no end from which to keep a margin.
    SplitEditor editor = make(video_info(std::nullopt));
    EXPECT_FALSE(editor.add_split_point(1.0));
    editor.fill_demo_input();
    EXPECT_TRUE(editor.points.empty());
    EXPECT_FALSE(editor.is_ready());
    editor.equal_parts = 3;
    // Three parts need two points. An unknown duration counts as 0 here, so both land on 0.0, and
    // this path does not apply the margin.
    editor.set_equal_parts();
    EXPECT_EQ(editor.points, (Points{0.0, 0.0}));
}

TEST_F(SplitTest, EqualClipsReplaceThePointsMadeByHand) {
    // For n clips there are n - 1 points at multiples of duration / n: 10 / 4 = 2.5, then 5.0 and
    // 7.5.
    EXPECT_EQ(equal_split_points(4, 10.0), (Points{2.5, 5.0, 7.5}));
    EXPECT_EQ(equal_split_points(2, 9.0), (Points{4.5}));

    SplitEditor editor = make(video_info(10.0));
    // The point at 1.0 is no multiple of 2.5, so it would stand out if the old points were kept.
    ASSERT_TRUE(editor.add_split_point(1.0));
    editor.equal_parts = 4;
    editor.set_equal_parts();
    EXPECT_EQ(editor.points, (Points{2.5, 5.0, 7.5}));

    editor.reset();
    EXPECT_TRUE(editor.points.empty());
    // Reset also puts the number of parts back to 2, not only the points.
    EXPECT_EQ(editor.equal_parts, 2);
    EXPECT_FALSE(editor.is_ready());
}

TEST_F(SplitTest, ARightClickRemovesEveryPointWithinEightPoints) {
    // 10 points a second.
    const WaveStrip strip{0.0F, 0.0F, 1000.0F, 62.0F};
    // Over 1000 points for 100 seconds these times lie at 500, 510, 519 and 600.
    Points points{50.0, 51.0, 51.9, 60.0};
    // The click at 505 is 5 points from each of the first two lines, and both are removed, not
    // just the nearest.
    remove_points_near(points, strip, 505.0F, 100.0);
    EXPECT_EQ(points, (Points{51.9, 60.0})) << "both lines 5 points away go, the one 14 points away stays";
    // From 511 the line at 519 is exactly 8 points away, which tests that the limit itself counts
    // as near.
    remove_points_near(points, strip, 511.0F, 100.0);
    EXPECT_EQ(points, (Points{60.0})) << "8 points away is still near";
}

TEST_F(SplitTest, DemoInputSplitsInTheMiddleOnce) {
    SplitEditor editor = make(video_info(12.0));
    editor.fill_demo_input();
    EXPECT_EQ(editor.points, (Points{6.0}));
    // The middle, 12 / 2 = 6, is already taken, so the second call leaves the list alone.
    editor.fill_demo_input();
    EXPECT_EQ(editor.points, (Points{6.0}));

    auto job = editor.build_job(context());
    ASSERT_TRUE(job.has_value()) << job.error();
    // The job comes back through its base type, so the edit is only reachable after this cast. The
    // pointer belongs to the job and is valid as long as the job lives.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    ASSERT_TRUE(std::holds_alternative<ops::VideoSplit>(prepared->edit));
    const auto& split = std::get<ops::VideoSplit>(prepared->edit);
    EXPECT_EQ(split.at, (Points{6.0}));
    // The split goes by the listed times. The number of parts stays unset, even though the editor
    // has a default for it.
    EXPECT_FALSE(split.parts);
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/videos/a.mp4"});
}

TEST_F(SplitTest, OnTheTimeLineARightClickRemovesAndALeftClickSeeks) {
    SplitEditor editor = make(video_info(10.0));
    editor.points = {5.0, 8.0};
    // The time line's place is recorded while drawing, so it is empty before this frame.
    draw(editor);
    ASSERT_TRUE(editor.timeline);
    // Copied, because the frames drawn below can record the place again.
    const WaveStrip strip = *editor.timeline;
    const float y = (strip.top + strip.bottom) / 2;
    const float at_five = (strip.left + strip.right) / 2;

    ImGuiIO& io = ImGui::GetIO();
    // Three points beside the line at 5.0 is within reach, while the line at 8.0 is much farther
    // away.
    io.MousePos = ImVec2(at_five + 3, y);
    // The first frame, with the button up, lets Dear ImGui register the hover before the press.
    // The last one releases the button. Index 1 is the right button.
    for (const bool down : {false, true, false}) {
        io.MouseDown[1] = down;
        draw(editor);
    }
    EXPECT_EQ(editor.points, (Points{8.0}));
    EXPECT_EQ(editor.preview.position, 0.0) << "a right click does not seek";

    // A quarter of the strip is 2.5 of the 10 seconds.
    click_at(ImVec2(strip.left + (strip.right - strip.left) / 4, y), [&] { editor.ui(context()); }, ImVec2(620, 600));
    EXPECT_NEAR(editor.preview.position, 2.5, 0.01);
    EXPECT_EQ(editor.points, (Points{8.0}));
}

// The closing note under the split points wraps inside the window in Japanese and Chinese: the
// last lines drawn, none wider than the window's content and none starting with closing
// punctuation; the Japanese note is too long for one line.
TEST_F(SplitTest, ClosingNoteWrapsInsideTheWindow) {
    // Wrapping can add or drop blanks at line ends, so texts are compared without them.
    const auto without_blanks = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Chinese}) {
        SCOPED_TRACE(static_cast<int>(lang));
        SplitEditor editor = make(video_info(10.0));
        const std::string note(ui::catalogue_message(lang, ui::MessageId::RightClickSplitPoint));
        std::string logged;
        float right = 0.0F;
        float widest = 0.0F;
        const auto body = [&] {
            // The right edge is taken before the editor draws, while the cursor is still at the
            // start of the content.
            right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            // Vertices before this index were drawn by the window itself and must not count
            // towards the width.
            const int first_vertex = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            // Dear ImGui's log collects the text as it is drawn, one drawn line to a text line,
            // which makes the wrapping readable.
            ImGui::LogToBuffer();
            editor.ui(EditorContext{palette_, settings_, lang, services});
            // Copied before LogFinish, which empties the buffer.
            logged = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            widest = 0.0F;
            const ImDrawList* painter = ImGui::GetWindowDrawList();
            for (int i = first_vertex; i < painter->VtxBuffer.Size; ++i) widest = std::max(widest, painter->VtxBuffer[i].pos.x);
        };
        frame(body, ImVec2(620, 600));
        // Both frames overwrite the results, so the checks see the second one, drawn after the
        // layout had a frame to settle.
        frame(body, ImVec2(620, 600));
        EXPECT_LE(widest, right + 1.5F);

        std::vector<std::string> lines;
        std::istringstream in(logged);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The note's lines, gathered from the end of what was drawn.
        std::vector<std::string> note_lines;
        std::string joined;
        // Walks from the last drawn line upwards until as many bytes are gathered as the note has
        // without blanks. Lines are put in front, so they end up in reading order. Any other text
        // drawn after the note would make the comparison below fail.
        for (auto line = lines.rbegin(); line != lines.rend() && joined.size() < without_blanks(note).size(); ++line) {
            if (without_blanks(*line).empty()) continue;
            note_lines.insert(note_lines.begin(), *line);
            joined = without_blanks(*line) + joined;
        }
        EXPECT_EQ(joined, without_blanks(note)) << logged;
        EXPECT_GE(note_lines.size(), lang == UiLanguage::Japanese ? 2U : 1U) << logged;
        for (const std::string& line : note_lines) {
            // Each of these punctuation marks takes three bytes in UTF-8, so the first three bytes
            // hold exactly one of them.
            const std::string start = without_blanks(line).substr(0, 3);
            EXPECT_TRUE(start != "。" && start != "、" && start != "，") << line;
        }
    }
}

}  // namespace
}  // namespace quintavel::editors
