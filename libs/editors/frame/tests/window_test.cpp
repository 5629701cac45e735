// The editor window's rules that need no display: the screen fit, the automatic apply's clock and
// line, the frame's texts, and whole frames drawn in a window-less GUI context.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "fakes.hpp"
#include "headless_gui.hpp"
#include "quintavel/editors/window.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

using testing::FakeEditor;

TEST(WindowFit, ShrinksToTheScreenAndCentres) {
    const auto fit = fit_window(1280, 800, 620, 760);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->width, 620);
    EXPECT_EQ(fit->height, 690);
    EXPECT_EQ(fit->x, 330);
    EXPECT_EQ(fit->y, 25);
    EXPECT_FALSE(fit_window(1280, 1024, 620, 760)) << "a window that fits is left alone";
    // On a tiny screen the limits stay at the minimum size 420 x 480.
    const auto tiny = fit_window(400, 500, 620, 760);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 420);
    EXPECT_EQ(tiny->height, 480);
    EXPECT_EQ(tiny->x, 0);
    EXPECT_EQ(tiny->y, 0);
}

// The clock of the automatic apply, frame by frame: strict comparisons at 3 s, 4 s, 30 s, 240 s.
TEST(Autoapply, Clock) {
    FakeEditor editor;
    editor.ready = false;
    editor.ready_after_demo = true;
    ApplyState state = ApplyIdle{};
    bool started = false;
    int starts = 0;
    const auto start = [&] {
        ++starts;
        state = ApplyRunning{};
    };
    EXPECT_FALSE(autoapply_step(3.000, state, editor, started, start));
    EXPECT_EQ(editor.demos, 0) << "no demonstration input at exactly 3 s";
    EXPECT_FALSE(autoapply_step(3.001, state, editor, started, start));
    EXPECT_EQ(editor.demos, 1);
    EXPECT_FALSE(autoapply_step(4.000, state, editor, started, start));
    EXPECT_EQ(starts, 0) << "no start at exactly 4 s, even when ready";
    EXPECT_FALSE(autoapply_step(4.001, state, editor, started, start));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(started);
    EXPECT_FALSE(autoapply_step(100.0, state, editor, started, start)) << "a running edit has 240 s";
    EXPECT_EQ(autoapply_step(240.001, state, editor, started, start), "TIMEOUT");
    EXPECT_EQ(starts, 1);

    state = ApplyDone{"/tmp/p/a (resized).png"};
    EXPECT_EQ(autoapply_step(5.0, state, editor, started, start), "OK /tmp/p/a (resized).png");
    state = ApplyFailed{"the picture is too large"};
    EXPECT_EQ(autoapply_step(5.0, state, editor, started, start), "FAILED the picture is too large");
}

TEST(Autoapply, NeverReady) {
    FakeEditor editor;
    editor.ready = false;
    ApplyState state = ApplyIdle{};
    bool started = false;
    const auto start = [] { FAIL() << "an editor that is not ready is not applied"; };
    EXPECT_FALSE(autoapply_step(30.0, state, editor, started, start));
    EXPECT_EQ(autoapply_step(30.001, state, editor, started, start), "NOT READY");
    EXPECT_EQ(editor.demos, 2) << "the demonstration input is filled every frame after 3 s";
}

TEST(Autoapply, LineAndFile) {
    EXPECT_EQ(autoapply_line("Resize Image", 4.25, "OK /tmp/a (resized).png"),
              "Resize Image\t4.2s\tOK /tmp/a (resized).png\n");
    EXPECT_EQ(autoapply_line("Crop Image", 30.06, "NOT READY"), "Crop Image\t30.1s\tNOT READY\n");
    quintavel::testing::TempDir dir;
    const auto file = dir / "aa.txt";
    append_autoapply_line(file, "one\n");
    append_autoapply_line(file, "two\n");
    append_autoapply_line(dir / "missing" / "aa.txt", "ignored\n");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one\ntwo\n");
}

TEST(FrameTexts, TablesAndSavedAs) {
    EXPECT_EQ(frame_text(FrameText::HelpButton, UiLanguage::English), "How it works");
    EXPECT_EQ(frame_text(FrameText::Reset, UiLanguage::German), "Zurücksetzen");
    EXPECT_EQ(frame_text(FrameText::Cancel, UiLanguage::Japanese), "キャンセル");
    EXPECT_EQ(saved_as_line(UiLanguage::English, "/tmp/pics/a (cropped).png"), "Saved as a (cropped).png");
    EXPECT_EQ(saved_as_line(UiLanguage::Chinese, "/tmp/x.png"), "已保存为 x.png");
    EXPECT_EQ(saved_as_line(UiLanguage::English, "/tmp/"), "Saved as ");
}

TEST(FooterPercent, NoDecimals) {
    EXPECT_EQ(percent_text(0.42F), "42%");
    EXPECT_EQ(percent_text(0.0F), "0%");
    EXPECT_EQ(percent_text(1.5F), "150%") << "a job reporting more than 1.0 shows more than 100";
}

// A failure wraps at blanks onto a second line, so that the reason after an FFmpeg message's
// context is shown; a word wider than the line is cut between characters, and what does not fit
// in the lines ends in an ellipsis.
TEST(FooterFailure, WrapsSoTheReasonIsShown) {
    quintavel::testing::HeadlessGui gui(620, 760);
    ImGui::NewFrame();
    const std::string ffmpeg =
        "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe "
        "incorrect parameters such as bit_rate, rate, width or height";
    const float width = ImGui::CalcTextSize("Error initializing output stream 0:0 -- Error while opening").x;
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::size_t max_lines;
        std::vector<std::string> contains;  // texts the lines show
        std::size_t lines;
        bool cut;  // the last line ends in an ellipsis
    };
    const std::vector<Case> cases = {
        {"short", "disk full", width, 2, {"disk full"}, 1, false},
        {"the reason follows the context", ffmpeg, width, 2, {"Error initializing", "opening encoder"}, 2, true},
        {"everything fits in three", ffmpeg, width, 3, {"opening encoder", "width or height"}, 3, false},
        {"line breaks are blanks", "first\nsecond", width, 2, {"first second"}, 1, false},
        {"one line", ffmpeg, width, 1, {"Error initializing"}, 1, true},
        {"a word wider than the line", std::string(300, 'x'), width / 2, 2, {"xxxx"}, 2, true},
        {"a path wider than the line", "cannot open /" + std::string(120, 'p') + "/a.png", width / 2, 3,
         {"cannot open /pppp", "pppp"}, 3, true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = failure_lines(c.text, c.width, c.max_lines);
        std::string shown;
        for (const std::string& line : lines) {
            EXPECT_LE(ImGui::CalcTextSize(line.c_str()).x, c.width) << c.name << ": " << line;
            shown += (shown.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(lines.size(), c.lines) << c.name << ": " << shown;
        for (const std::string& part : c.contains) EXPECT_NE(shown.find(part), std::string::npos) << c.name << ": " << shown;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back().ends_with("…"), c.cut) << c.name << ": " << shown;
    }
    EXPECT_TRUE(failure_lines("", width, 2).empty());
    ImGui::EndFrame();
}

// Closing while an edit runs keeps the window (hidden) until the edit's answer; then it closes.
TEST(CloseWhileApplying, WaitsForTheAnswer) {
    EditorWindow window;
    EXPECT_EQ(close_step(window, false), CloseStep::None);
    auto [sender, receiver] = platform::make_channel<ApplyMessage>(0);
    auto alive = std::make_shared<int>(0);
    window.apply = ApplyRunning{std::move(receiver), std::nullopt, platform::CancelFlag(), alive};
    EXPECT_EQ(close_step(window, true), CloseStep::HideAndWait);
    EXPECT_EQ(close_step(window, false), CloseStep::None) << "still running";
    sender.send(ApplyMessage::done("/tmp/a (resized).png"));
    EXPECT_FALSE(poll_apply(window.apply));
    EXPECT_EQ(close_step(window, false), CloseStep::Close);

    EditorWindow idle;
    EXPECT_EQ(close_step(idle, true), CloseStep::None) << "an idle window closes the shell's own way";
}

TEST(EditorSlot, TakenOnce) {
    EditorSlot slot = make_editor_slot(std::make_unique<FakeEditor>());
    EditorSlot copy = slot;
    quintavel::testing::HeadlessGui gui(620, 760);
    auto signal = std::make_shared<platform::RepaintSignal>();
    platform::WindowFrame frame(nullptr, ImGui::GetCurrentContext(), signal);
    auto first = create_editor_app(frame, slot, desktop::Settings{}, "crop");
    ASSERT_TRUE(first);
    auto second = create_editor_app(frame, copy, desktop::Settings{}, "crop");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the editor was already started");
    drop_editor_slot(slot);
    EXPECT_FALSE(slot);
}

// Whole frames of the window around a fake editor: every state of the footer is drawn with
// balanced GUI calls, Reset clears the outcome, the body is disabled while an edit runs, and the
// help overlay opens from the environment.
class WindowFrames : public ::testing::Test {
protected:
    quintavel::testing::ScopedEnv autoapply{"QUINTAVEL_AUTOAPPLY", std::nullopt};
    quintavel::testing::ScopedEnv snapshot{"QUINTAVEL_SNAPSHOT", std::nullopt};
    quintavel::testing::ScopedEnv help{"QUINTAVEL_SNAPSHOT_HELP", std::nullopt};
    quintavel::testing::HeadlessGui gui{620, 760};
    std::shared_ptr<platform::RepaintSignal> signal = std::make_shared<platform::RepaintSignal>();
    platform::WindowFrame frame{nullptr, ImGui::GetCurrentContext(), signal};

    void draw(EditorWindow& window) {
        ImGui::NewFrame();
        update_editor_window(window, frame);
        ImGui::Render();
    }
};

TEST_F(WindowFrames, EveryApplyStateDraws) {
    auto owned = std::make_unique<FakeEditor>();
    FakeEditor* editor = owned.get();
    EditorWindow window = make_editor_window(std::move(owned), desktop::Settings{}, "crop");
    EXPECT_FALSE(window.help_open);
    draw(window);
    EXPECT_EQ(editor->frames, 1);

    auto [sender, receiver] = platform::make_channel<ApplyMessage>(0);
    auto alive = std::make_shared<int>(0);
    window.apply = ApplyRunning{std::move(receiver), std::nullopt, platform::CancelFlag(), alive};
    draw(window);
    sender.send(ApplyMessage::progress(0.42F));
    draw(window);
    ASSERT_TRUE(apply_running(window.apply));
    EXPECT_EQ(std::get<ApplyRunning>(window.apply).progress, 0.42F);
    EXPECT_TRUE(signal->time_to_next()) << "a running edit asks for the next frame";
    sender.send(ApplyMessage::done("/tmp/pics/a (cropped).png"));
    draw(window);
    ASSERT_TRUE(std::holds_alternative<ApplyDone>(window.apply));
    window.apply = ApplyFailed{std::string(400, 'x')};
    draw(window);
    EXPECT_EQ(editor->frames, 5);
}

// Reset (at the footer's left) clears a shown outcome and resets the editor, but not while an
// edit runs; the body is drawn disabled meanwhile.
TEST_F(WindowFrames, ResetAndDisabledBody) {
    auto owned = std::make_unique<FakeEditor>();
    FakeEditor* editor = owned.get();
    EditorWindow window = make_editor_window(std::move(owned), desktop::Settings{}, "crop");
    const auto click_reset = [&] {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(30, 760 - 27);
        io.MouseDown[0] = true;
        draw(window);
        io.MouseDown[0] = false;
        draw(window);
        draw(window);
    };
    draw(window);
    window.apply = ApplyDone{"/tmp/a (cropped).png"};
    click_reset();
    EXPECT_TRUE(std::holds_alternative<ApplyIdle>(window.apply));
    EXPECT_EQ(editor->resets, 1);
    EXPECT_FALSE(editor->drawn_disabled);

    auto [sender, receiver] = platform::make_channel<ApplyMessage>(0);
    auto alive = std::make_shared<int>(0);
    window.apply = ApplyRunning{std::move(receiver), std::nullopt, platform::CancelFlag(), alive};
    click_reset();
    EXPECT_TRUE(apply_running(window.apply));
    EXPECT_EQ(editor->resets, 1) << "Reset is disabled while an edit runs";
    EXPECT_TRUE(editor->drawn_disabled);
}

TEST_F(WindowFrames, HelpOverlayFromTheEnvironment) {
    quintavel::testing::ScopedEnv open{"QUINTAVEL_SNAPSHOT_HELP", ""};
    EditorWindow window = make_editor_window(std::make_unique<FakeEditor>(), desktop::Settings{}, "resize");
    EXPECT_TRUE(window.help_open);
    draw(window);
    draw(window);
    EXPECT_TRUE(window.help_open);
}

// The help overlay shows the editor's help panel: a click on the panel's text keeps it open, while
// its "Got it" button, a click on the dimmed part around the card and Escape each close it.
TEST_F(WindowFrames, HelpOverlayCloses) {
    ImGuiIO& io = ImGui::GetIO();
    const auto click = [&](EditorWindow& window, ImVec2 point) {
        io.MousePos = point;
        for (const bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            draw(window);
        }
    };
    const auto open_window = [] {
        EditorWindow window = make_editor_window(std::make_unique<FakeEditor>(), desktop::Settings{}, "resize");
        window.help_open = true;
        return window;
    };

    // The card is centred: the panel is 420 wide, its buttons sit at its bottom-left.
    EditorWindow inside = open_window();
    click(inside, ImVec2(310, 300));
    EXPECT_TRUE(inside.help_open) << "a click on the panel's text";

    EditorWindow got_it = open_window();
    click(got_it, ImVec2(150, 680));
    EXPECT_FALSE(got_it.help_open) << "\"Got it\"";

    EditorWindow outside = open_window();
    click(outside, ImVec2(8, 8));
    EXPECT_FALSE(outside.help_open) << "a click outside the card";

    EditorWindow escape = open_window();
    constexpr ImGuiKey ESCAPE = ImGuiKey_Escape;
    draw(escape);
    io.AddKeyEvent(ESCAPE, true);
    draw(escape);
    io.AddKeyEvent(ESCAPE, false);
    EXPECT_FALSE(escape.help_open) << "Escape";
}

}  // namespace
}  // namespace quintavel::editors
