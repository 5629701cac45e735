// The trim audio editor: its edit, the automatic trim of silent ends, the smallest gap on drags
// and typed times, which end a drag picks, the shorten-pauses row and Reset.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "editor_job.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/trim_audio.hpp"

namespace quintavel::editors {
namespace {

using testing::sound_info;

// Peaks of a file `pairs` x 10 ms long, loud (half scale) from pair `first` to pair `last` and
// at -60 dBFS elsewhere.
tools::WavePeaks peaks_loud_between(std::size_t pairs, std::size_t first, std::size_t last) {
    // Pairs count from 0 and both bounds are loud. Bounds beyond the last pair, such as 1000 in a
    // file of 900 pairs, give a file that is quiet throughout.
    tools::WavePeaks peaks;
    for (std::size_t i = 0; i < pairs; ++i) {
        const float level = i >= first && i <= last ? 0.5F : 0.001F;
        peaks.channels[0].emplace_back(-level, level);
    }
    // Both channels hold the same peaks, so the sound's limits are the same whichever channel is
    // looked at.
    peaks.channels[1] = peaks.channels[0];
    return peaks;
}

// An editor whose jobs never ran, on a file of the duration with those peaks.
TrimAudioEditor editor_on(std::optional<double> duration, tools::WavePeaks peaks = peaks_loud_between(10, 0, 9),
                          std::vector<std::string> capabilities = {}) {
    // The default peaks cover only 0.1 s whatever the duration is. Tests that check where the
    // automatic trim lands pass 100 pairs for each second, so that peaks and duration agree.
    tools::Converters converters;
    converters.ffmpeg = "/usr/bin/true";  // starts and decodes nothing
    converters.capabilities = std::move(capabilities);
    TrimAudioEditor editor("/tmp/talk.wav", converters, JobMode::Refused);
    // Both answers are written in by hand where a job would leave its result. A test can replace
    // or clear the probe's answer afterwards to reach another state.
    editor.preview.probe.outcome = sound_info(duration);
    editor.preview.waveform.outcome = std::move(peaks);
    return editor;
}

TEST(TrimAudioEditor, AFreshEditorKeepsTheWholeFile) {
    TrimAudioEditor editor = editor_on(10.0);
    EXPECT_TRUE(editor.is_ready());
    ops::AudioTrim expected;
    expected.from = 0.0;
    // The test sets no end, yet the edit carries a number: a missing end is sent as the file's
    // duration.
    expected.to = 10.0;
    expected.auto_ = false;
    expected.shorten_pauses = false;
    EXPECT_EQ(editor.trim_params(), expected);

    const auto prepared = testing::prepared_edit(editor);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->edit, ops::Edit(expected));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/talk.wav"});
}

TEST(TrimAudioEditor, ReadyOnlyWithSoundAndALength) {
    // Each case swaps only the probe's answer. The waveform stays good, so a false result can come
    // from the probe alone.
    struct Case {
        const char* name;
        ProbeMessage probe;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"a sound file", sound_info(3.0), true},
        {"no duration", sound_info(std::nullopt), false},
        {"no sound", sound_info(3.0, false), false},
        {"a failed probe", ProbeMessage(std::unexpect, "broken"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrimAudioEditor editor = editor_on(3.0);
        // The answer is replaced after the editor was made, so readiness has to follow the present
        // outcome and not one remembered from construction.
        editor.preview.probe.outcome = c.probe;
        EXPECT_EQ(editor.is_ready(), c.ready);
    }
    TrimAudioEditor waiting = editor_on(3.0);
    // An empty outcome means no answer yet, which differs from the failed probe above, where an
    // answer exists but holds an error.
    waiting.preview.probe.outcome.reset();
    EXPECT_FALSE(waiting.is_ready()) << "while the probe runs";
}

TEST(TrimAudioEditor, AutomaticTrimFindsTheSoundAndSwitchingOffKeepsAll) {
    {
        SCOPED_TRACE("loud from 1.23 s to 8.50 s of 9 s");
        // Pair 123 starts at 1.23 s and pair 849 ends at 8.50 s. The trim leaves 0.05 s of margin
        // on each side, which gives 1.18 and 8.55.
        TrimAudioEditor editor = editor_on(9.0, peaks_loud_between(900, 123, 849));
        editor.switch_auto_trim(true);
        EXPECT_TRUE(editor.auto_trim);
        EXPECT_NEAR(editor.start, 1.18, 1e-9);
        ASSERT_TRUE(editor.end);
        EXPECT_NEAR(*editor.end, 8.55, 1e-9);
        editor.switch_auto_trim(false);
        EXPECT_EQ(editor.start, 0.0);
        // Switching off empties the end instead of storing 9.0 in it; end_value() then falls back
        // to the duration.
        EXPECT_FALSE(editor.end);
        EXPECT_EQ(editor.end_value(), 9.0);
    }
    {
        SCOPED_TRACE("sound at both edges: never before 0, never beyond the duration");
        // Pair 2 starts at 0.02 s, so the margin would reach -0.03 and is held at 0. Pair 899 ends
        // at 9.00 s, so 9.05 is held at 9.
        TrimAudioEditor editor = editor_on(9.0, peaks_loud_between(900, 2, 899));
        editor.switch_auto_trim(true);
        EXPECT_EQ(editor.start, 0.0);
        EXPECT_EQ(editor.end, 9.0);
    }
    {
        SCOPED_TRACE("nothing above -50 dBFS keeps the range");
        TrimAudioEditor editor = editor_on(9.0, peaks_loud_between(900, 1000, 1000));
        // The range is typed before the switch goes on, because typing a time turns the automatic
        // trim off again.
        editor.type_start(2.0);
        editor.type_end(5.0);
        editor.switch_auto_trim(true);
        EXPECT_EQ(editor.start, 2.0);
        EXPECT_EQ(editor.end, 5.0);
    }
}

TEST(TrimAudioEditor, EveryHandMadeRangeKeepsTheGapAndEndsTheAutomaticTrim) {
    // A case gives the range before the action and the range expected after it. An end of nullopt
    // stands for the file's end, both before and after.
    struct Case {
        const char* name;
        double start;
        std::optional<double> end;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each gets the editor as its argument.
        void (*act)(TrimAudioEditor&);
        double new_start;
        std::optional<double> new_end;
    };
    // The smallest gap is 0.05 s, and the end that was moved gives way while the other stays. A
    // start of 7 against an end of 5 becomes 4.95; an end of 1 against a start of 3 becomes 3.05.
    // With no end set, the 10 s duration is the limit, so a start of 10 becomes 9.95 and the end
    // stays empty.
    const std::vector<Case> cases = {
        {"the start dragged past the end", 2.0, 5.0,
         [](TrimAudioEditor& e) { e.drag_end_to(TrimHandle::Start, 7.0); }, 4.95, 5.0},
        {"the start dragged before 0", 2.0, 5.0,
         [](TrimAudioEditor& e) { e.drag_end_to(TrimHandle::Start, -1.0); }, 0.0, 5.0},
        {"the end dragged before the start", 3.0, 5.0, [](TrimAudioEditor& e) { e.drag_end_to(TrimHandle::End, 1.0); },
         3.0, 3.05},
        {"the end dragged beyond the duration", 3.0, std::nullopt,
         [](TrimAudioEditor& e) { e.drag_end_to(TrimHandle::End, 12.0); }, 3.0, 10.0},
        {"an end typed before the start", 3.0, 5.0, [](TrimAudioEditor& e) { e.type_end(1.0); }, 3.0, 3.05},
        {"a start typed past the end", 2.0, 5.0, [](TrimAudioEditor& e) { e.type_start(7.0); }, 4.95, 5.0},
        {"a start typed past the file's end", 2.0, std::nullopt, [](TrimAudioEditor& e) { e.type_start(10.0); }, 9.95,
         std::nullopt},
        {"a start of 0 keeps the end at the file's end", 2.0, std::nullopt,
         [](TrimAudioEditor& e) { e.type_start(0.0); }, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrimAudioEditor editor = editor_on(10.0);
        // The fields are written directly, since switch_auto_trim() would work out a range of its
        // own and overwrite the case's.
        editor.auto_trim = true;
        editor.start = c.start;
        editor.end = c.end;
        c.act(editor);
        EXPECT_NEAR(editor.start, c.new_start, 1e-9);
        // Whether an end is set is compared apart from its value: an empty end and an explicit end
        // of 10 lead to the same time but are different states.
        EXPECT_EQ(editor.end.has_value(), c.new_end.has_value());
        if (editor.end && c.new_end) {
            EXPECT_NEAR(*editor.end, *c.new_end, 1e-9);
        }
        EXPECT_FALSE(editor.auto_trim);
    }
}

TEST(TrimAudioEditor, TheNearerEndIsPickedATieGoingToTheStart) {
    // The strip runs from x 100 to 300, so 2 s lies at 140 and 8 s at 260. At 200 both are 60
    // points away and the start wins; at 200.5 the end is nearer, 59.5 against 60.5.
    const WaveStrip strip{100, 0, 300, 50};  // 20 points a second over 10 s
    EXPECT_EQ(nearer_trim_end(strip, 200.0F, 2.0, 8.0, 10.0), TrimHandle::Start);
    EXPECT_EQ(nearer_trim_end(strip, 200.5F, 2.0, 8.0, 10.0), TrimHandle::End);
    EXPECT_EQ(nearer_trim_end(strip, 50.0F, 2.0, 8.0, 10.0), TrimHandle::Start);
    EXPECT_EQ(nearer_trim_end(strip, 150.0F, 5.0, 5.0, 10.0), TrimHandle::Start) << "both ends at one place";
    // With the 10 s duration this point would be nearer the end, 10 points against 110. Without a
    // duration times have no place on the strip, and the answer is the start.
    EXPECT_EQ(nearer_trim_end(strip, 250.0F, 2.0, 8.0, 0.0), TrimHandle::Start) << "no duration";
}

class TrimAudioGui : public testing::SoundGuiTest {
protected:
    void draw(TrimAudioEditor& editor) {
        // One call is one frame. Tests draw before they ask for strip() or x_of(), so that the
        // places they use come from a real layout.
        frame([&] { editor.ui(context()); }, ImVec2(640, 480));
    }

    // Drags on the waveform from one time through others, at the strip's middle height.
    void drag(TrimAudioEditor& editor, float from_x, std::initializer_list<float> xs) {
        // The strip is read once, before the first frame, so the whole drag stays at one height.
        const WaveStrip strip = editor.strip();
        const float y = (strip.top + strip.bottom) * 0.5F;
        std::vector<ImVec2> points;
        for (const float x : xs) points.emplace_back(x, y);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(from_x, y);
        // The pointer rests on the place for a frame with the button up, so the GUI knows what is
        // under it before the press arrives.
        draw(editor);
        io.MouseDown[0] = true;
        draw(editor);
        // Each point gets a frame of its own; points set without a frame between them would be
        // seen as one jump to the last.
        for (const ImVec2 point : points) {
            io.MousePos = point;
            draw(editor);
        }
        io.MouseDown[0] = false;
        // The editor learns of the release only by drawing once more, which is where the drag
        // ends.
        draw(editor);
    }

    float x_of(const TrimAudioEditor& editor, double t) { return time_to_x(editor.strip(), t, editor.duration()); }

};

TEST_F(TrimAudioGui, ADragHalfwayBetweenTheEndsMovesTheStart) {
    TrimAudioEditor editor = editor_on(10.0);
    // Ends at a quarter and three quarters of the strip: the middle is a whole point, equally far
    // from both.
    editor.start = 2.5;
    editor.end = 7.5;
    draw(editor);
    const float middle = x_of(editor, 5.0);
    // The tie is checked with exact equality before it is used. If a layout change made one side
    // longer by a fraction, the test would stop here and not pass for the wrong reason.
    ASSERT_EQ(middle - x_of(editor, 2.5), x_of(editor, 7.5) - middle);
    ASSERT_EQ(middle, std::floor(middle));
    const WaveStrip strip = editor.strip();
    // The press lands 20 points left of the middle, so that reaching the middle is a movement of
    // the pointer and not just a click.
    testing::drag_through(ImVec2(middle - 20.0F, (strip.top + strip.bottom) * 0.5F),
                          {ImVec2(middle, (strip.top + strip.bottom) * 0.5F),
                           ImVec2(x_of(editor, 3.0), (strip.top + strip.bottom) * 0.5F)},
                          [&] { draw(editor); });
    // The GUI puts the pointer on whole points: within a point's time (about 0.017 s).
    EXPECT_NEAR(editor.start, 3.0, 0.02);
    EXPECT_EQ(editor.end, 7.5);
    EXPECT_EQ(editor.drag, TrimHandle::None) << "the drag ended";

    // A point to the right of the middle takes the end, which stops at the file's end.
    const float new_middle = x_of(editor, (editor.start + 7.5) / 2.0);
    // The last point lies 40 points outside the strip, which asks for a time beyond the file; the
    // end is held at 10.
    drag(editor, new_middle + 20.0F, {new_middle + 1.0F, strip.right + 40.0F});
    EXPECT_NEAR(editor.start, 3.0, 0.02);
    ASSERT_TRUE(editor.end);
    EXPECT_NEAR(*editor.end, 10.0, 1e-9);
}

TEST_F(TrimAudioGui, DraggingKeepsTheGapStopsTheSoundAndEndsTheAutomaticTrim) {
    TrimAudioEditor editor = editor_on(10.0);
    editor.end = 6.0;
    editor.auto_trim = true;
    draw(editor);
    (void)play_segment(editor.preview, &device_, 2, true, unchanged_chunks(), 0.0, 6.0);
    // Without this check the later expectations of silence would also pass if the sound had never
    // started.
    ASSERT_TRUE(device_.playing());
    const float start_x = x_of(editor, 0.0);
    // The start is pulled to 9 s, past the end at 6 s, and stops 0.05 s short of it at 5.95.
    drag(editor, start_x + 2.0F, {start_x + 30.0F, x_of(editor, 9.0)});
    EXPECT_NEAR(editor.start, 5.95, 1e-9);
    EXPECT_EQ(editor.end, 6.0);
    EXPECT_FALSE(editor.auto_trim);
    EXPECT_FALSE(editor.preview.player);
    EXPECT_EQ(editor.preview.segment, 0u);
    EXPECT_FALSE(device_.playing());
}

TEST_F(TrimAudioGui, TheShortenPausesRowNeedsTheFilter) {
    TrimAudioEditor without = editor_on(10.0);
    float end_without = 0.0F;
    frame([&] {
        without.ui(context());
        // The cursor's height after the editor has drawn measures how tall its content is, so two
        // editors can be compared without knowing their rows.
        end_without = ImGui::GetCursorPosY();
    }, ImVec2(640, 480));

    // The filter's entry among the capabilities brings the extra row; the first editor was given
    // no capabilities at all.
    TrimAudioEditor with = editor_on(10.0, peaks_loud_between(10, 0, 9), {"aac", "filter:silenceremove"});
    float end_with = 0.0F;
    frame([&] {
        with.ui(context());
        end_with = ImGui::GetCursorPosY();
    }, ImVec2(640, 480));
    EXPECT_GE(end_with - end_without, 36.0F) << "one more row of a switch";
    EXPECT_FALSE(with.trim_params().shorten_pauses);

    // The row's switch sits under the automatic-trim switch, at the left edge.
    const WaveStrip strip = with.strip();
    float auto_row = 0.0F;
    // The switch is searched for by clicking downwards in steps of 6 points, less than a row's
    // height, so it can't be stepped over. The loop ends at the first hit, as another click would
    // turn the switch off again.
    for (float y = strip.bottom + 20.0F; y < 480.0F && !with.auto_trim; y += 6.0F) {
        click_at(ImVec2(strip.left + 20.0F, y), [&] { with.ui(context()); }, ImVec2(640, 480));
        auto_row = y;
    }
    ASSERT_TRUE(with.auto_trim);
    // The next switch starts one 36-point row and the item spacing further down.
    click_at(ImVec2(strip.left + 20.0F, auto_row + 50.0F), [&] { with.ui(context()); }, ImVec2(640, 480));
    // The automatic trim still being on shows that the second click reached the next row and did
    // not toggle the first switch again.
    EXPECT_TRUE(with.auto_trim);
    EXPECT_TRUE(with.shorten_pauses);
    EXPECT_TRUE(with.trim_params().shorten_pauses);

    // Set before, it stays set where the row is missing.
    without.shorten_pauses = true;
    draw(without);
    EXPECT_TRUE(without.trim_params().shorten_pauses);
}

TEST_F(TrimAudioGui, ResetClearsTheSwitchesAndTheRangeAndStopsTheSound) {
    // The loud part runs from 1.00 to 8.01 s, so the automatic trim gives a range other than the
    // whole file and Reset has something to undo.
    TrimAudioEditor editor = editor_on(10.0, peaks_loud_between(1000, 100, 800));
    draw(editor);
    editor.switch_auto_trim(true);
    editor.shorten_pauses = true;
    (void)play_segment(editor.preview, &device_, 2, true, unchanged_chunks(), editor.start, editor.end_value());
    ASSERT_TRUE(device_.playing());
    editor.reset();
    EXPECT_EQ(editor.start, 0.0);
    EXPECT_FALSE(editor.end);
    EXPECT_FALSE(editor.auto_trim);
    EXPECT_FALSE(editor.shorten_pauses);
    EXPECT_FALSE(editor.preview.player);
    EXPECT_EQ(editor.preview.segment, 0u);
    EXPECT_FALSE(device_.playing());
    // Only the end is filled in; the other fields keep their defaults, which a reset editor has to
    // match.
    ops::AudioTrim whole;
    whole.to = 10.0;
    EXPECT_EQ(editor.trim_params(), whole);
}

TEST_F(TrimAudioGui, ThePlayButtonPlaysTheRangeAndStopsIt) {
    TrimAudioEditor editor = editor_on(10.0);
    editor.start = 1.5;
    editor.end = 4.0;
    draw(editor);
    // The play row is the last thing drawn: its button spans the width at the bottom.
    const auto body = [&] { editor.ui(context()); };
    float button_y = 0.0F;
    frame([&] {
        body();
        // Right after drawing, the last item is the play button. A point 18 points below its top
        // edge is taken as the place to click.
        button_y = ImGui::GetItemRectMin().y + 18.0F;
    }, ImVec2(640, 480));
    const ImVec2 button(320.0F, button_y);
    click_at(button, body, ImVec2(640, 480));
    ASSERT_TRUE(editor.preview.player);
    EXPECT_EQ(editor.preview.segment, 2u);
    // Playing starts at the range's start, not at the beginning of the file.
    EXPECT_DOUBLE_EQ(editor.preview.player->start, 1.5);
    // The same button is clicked at the same place: while the range plays, it stops the sound.
    click_at(button, body, ImVec2(640, 480));
    EXPECT_FALSE(editor.preview.player);
    EXPECT_EQ(editor.preview.segment, 0u);
}

}  // namespace
}  // namespace quintavel::editors
