// The bleep editor: drags on its Bleep track, what a pointer hits there, the tone of the preview,
// and the edit Apply sends.
#include "quintavel/editors/bleep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/timeline.hpp"

namespace quintavel::editors {
namespace {

using testing::answered_audio_preview;
using testing::sound_info;

constexpr const char* INPUT = "/tmp/in.mp3";

// The size check leaves this helper at once, so the loop never reads past the end of got. The
// calling test still goes on with its own next line.
void expect_sections(const std::vector<ops::Span>& got, const std::vector<ops::Span>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // A pixel of the track is under 0.02 s.
        EXPECT_NEAR(got[i].from, want[i].from, 0.02) << "section " << i;
        EXPECT_NEAR(got[i].to, want[i].to, 0.02) << "section " << i;
    }
}

// Drives the editor through real ImGui frames. Times are turned into pointer positions by way of
// the track the editor last laid out, so a frame must have been drawn before at() is used.
class BleepTrackTest : public testing::GuiTest {
protected:
    // The first frame lays out the track; without it at() would have no rectangle to work from.
    BleepTrackTest() { draw(); }

    void draw() {
        // Calls of click_at pass the same window size, so the track stays where at() found it.
        frame([&] { editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(640, 560));
    }
    // The point on the Bleep track at time t.
    ImVec2 at(double t) const {
        const WaveStrip& track = editor_.track();
        return ImVec2(time_to_x(track, t, editor_.duration()), (track.top + track.bottom) / 2);
    }
    // Plays a whole left-button drag. ImGui finds presses, drags and releases by comparing one
    // frame with the next, so each step gets its own frame, beginning with one that only hovers.
    void drag(double from, const std::vector<double>& path) {
        std::vector<ImVec2> points;
        // All the points are worked out before the press, so they do not depend on what the drag
        // does to the editor.
        for (const double t : path) points.push_back(at(t));
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at(from);
        draw();
        io.MouseDown[0] = true;
        draw();
        for (const ImVec2 point : points) {
            io.MousePos = point;
            draw();
        }
        io.MouseDown[0] = false;
        draw();
    }
    void right_click(double t) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at(t);
        // The first frame only puts the pointer on the track; the press and the release follow in
        // frames of their own.
        for (const bool down : {false, true, false}) {
            io.MouseDown[1] = down;
            draw();
        }
    }

    desktop::Settings settings_{};
    EditorServices services;
    // A sound of 10 s with no peaks: the sections depend on times, not on the waveform.
    BleepEditor editor_{answered_audio_preview(INPUT, sound_info(10.0), tools::WavePeaks{}), tools::Converters{}};
};

TEST_F(BleepTrackTest, DragsMakeMoveAndTrimSections) {
    struct Case {
        const char* name;
        std::vector<ops::Span> before;
        double from;
        std::vector<double> path;
        std::vector<ops::Span> after;
    };
    // In the second case the drag passes 2.0, but only its final length of 0.01 s counts. In the
    // move past the end the section is held 0.5 s from its start; at 10.0 it would begin at 9.5,
    // so it is held back to 9.0 and keeps its length of 1 s.
    const std::vector<Case> cases = {
        {"backwards from 3.0 to 1.0", {}, 3.0, {2.0, 1.0}, {{1.0, 3.0}}},
        {"shorter than 0.05 s is dropped", {}, 1.0, {2.0, 1.01}, {}},
        {"the end edge onto the start leaves 0.05 s", {{2.0, 4.0}}, 4.0, {3.0, 2.0, 1.0}, {{2.0, 2.05}}},
        {"the start edge past the end leaves 0.05 s", {{2.0, 4.0}}, 2.0, {3.0, 6.0}, {{3.95, 4.0}}},
        {"a move past the end stops at the duration", {{2.0, 3.0}}, 2.5, {5.0, 9.9, 10.0}, {{9.0, 10.0}}},
        {"a move before the start stops at 0", {{2.0, 3.0}}, 2.5, {1.0, 0.0}, {{0.0, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one editor, so each starts from a reset before its own sections are put
        // in.
        editor_.reset();
        editor_.sections = c.before;
        drag(c.from, c.path);
        expect_sections(editor_.sections, c.after);
        // The release must end the drag, or the next case would begin with a section still held.
        EXPECT_TRUE(std::holds_alternative<NoSectionDrag>(editor_.drag));
    }
}

// The first click falls on empty track: it adds no section and clears the selection. The second
// falls inside the section and selects it.
TEST_F(BleepTrackTest, AClickWithoutADragAddsNothingAndClearsTheSelection) {
    editor_.sections = {{5.0, 6.0}};
    editor_.selected = 0;
    click_at(at(2.0), [&] { editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(640, 560));
    expect_sections(editor_.sections, {{5.0, 6.0}});
    EXPECT_EQ(editor_.selected, std::nullopt);
    click_at(at(5.5), [&] { editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); }, ImVec2(640, 560));
    EXPECT_EQ(editor_.selected, 0U);
}

// The later section is made first, so the order in the list can come only from sorting, not from
// the order of the drags.
TEST_F(BleepTrackTest, SectionsAreSentInTimeOrderAndTheSelectionFollowsItsSection) {
    drag(5.0, {5.5, 6.0});
    drag(1.0, {1.5, 2.0});
    expect_sections(editor_.sections, {{1.0, 2.0}, {5.0, 6.0}});
    // The section just made, now first.
    EXPECT_EQ(editor_.selected, 0U);
    EXPECT_EQ(editor_.bleep_params().at, editor_.sections);

    const desktop::Settings settings{};
    auto job = editor_.build_job(EditorContext{palette_, settings, UiLanguage::English, services});
    ASSERT_TRUE(job.has_value()) << job.error();
    // The pointer looks into the object that job owns, so job must stay alive while it is used. It
    // is null if the job is of another kind.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->edit, ops::Edit(ops::AudioBleep{editor_.sections}));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/in.mp3"});
}

// 2.5 s lies in the first two sections, so one click removes both. The selected section survives
// but moves from index 2 to 0, and the selection is cleared rather than left at an old index.
TEST_F(BleepTrackTest, RightClickRemovesEverySectionUnderThePointer) {
    editor_.sections = {{1.0, 3.0}, {2.0, 4.0}, {6.0, 7.0}};
    editor_.selected = 2;
    right_click(2.5);
    expect_sections(editor_.sections, {{6.0, 7.0}});
    EXPECT_EQ(editor_.selected, std::nullopt);
}

TEST_F(BleepTrackTest, DeleteRemovesTheSelectedSection) {
    editor_.sections = {{1.0, 2.0}, {6.0, 7.0}};
    editor_.selected = 1;
    ImGuiIO& io = ImGui::GetIO();
    constexpr ImGuiKey key = ImGuiKey_Delete;
    // ImGui queues key events and applies them at the start of a frame, so the press and the
    // release each need a draw.
    io.AddKeyEvent(key, true);
    draw();
    io.AddKeyEvent(key, false);
    draw();
    expect_sections(editor_.sections, {{1.0, 2.0}});
    EXPECT_EQ(editor_.selected, std::nullopt);
}

// Sound alone is not enough to be ready: a section is needed too. The second fill shows that the
// demo section is not added twice.
TEST(BleepEditor, DemoReadinessAndReset) {
    BleepEditor short_file(answered_audio_preview(INPUT, sound_info(0.5), tools::WavePeaks{}), tools::Converters{});
    EXPECT_FALSE(short_file.is_ready());
    short_file.fill_demo_input();
    EXPECT_EQ(short_file.sections, (std::vector<ops::Span>{{0.6, 1.0}}));
    EXPECT_TRUE(short_file.is_ready());
    short_file.fill_demo_input();
    EXPECT_EQ(short_file.sections.size(), 1U);

    short_file.selected = 0;
    short_file.preview.segment = 3;
    short_file.reset();
    EXPECT_TRUE(short_file.sections.empty());
    EXPECT_EQ(short_file.selected, std::nullopt);
    EXPECT_EQ(short_file.preview.segment, 0U);

    // The other way round: there is a section but no sound, so the editor stays unready.
    BleepEditor no_sound(answered_audio_preview(INPUT, sound_info(2.0, false), tools::WavePeaks{}), tools::Converters{});
    no_sound.fill_demo_input();
    EXPECT_FALSE(no_sound.is_ready());
}

// At 3.97 of 4.0 s there is almost nothing left to play, so the position goes back to 0. At 2.0 s
// it is kept.
TEST(BleepEditor, WithBleepsAtTheEndStartsFromTheBeginning) {
    BleepEditor editor(answered_audio_preview(INPUT, sound_info(4.0), tools::WavePeaks{}), tools::Converters{});
    editor.preview.position = 3.97;
    editor.toggle_playback(nullptr, BLEEPED_SEGMENT);
    EXPECT_EQ(editor.preview.position, 0.0);
    editor.preview.position = 2.0;
    editor.toggle_playback(nullptr, ORIGINAL_SEGMENT);
    EXPECT_EQ(editor.preview.position, 2.0);
}

TEST(HitBleepSection, EdgesFirstThenBodies) {
    // 100 points a second from x = 100.
    const WaveStrip track{100, 0, 1100, 46};
    const std::vector<ops::Span> sections = {{2.0, 4.0}, {6.0, 6.02}, {8.0, 9.0}, {8.5, 9.5}};
    struct Case {
        float x;
        BleepHit hit;
    };
    using Part = BleepHit::Part;
    // The first section covers x = 300 to 500. Its start zone takes 287, 13 points away, but not
    // 286, which is exactly 14 away. The second covers 700 to 702, so 702.5 is near both edges,
    // while 704.5 is within 3 points of the end only. For a body the offset is the time from the
    // section's start: x = 975 is 8.75 s, 0.75 after 8.0.
    const std::vector<Case> cases = {
        {287, {Part::StartEdge, 0, 0.0}},  // a wide section's zone is 14 points
        {313, {Part::StartEdge, 0, 0.0}},
        {486.5F, {Part::EndEdge, 0, 0.0}},
        {400, {Part::Body, 0, 1.0}},
        {286, {Part::Nothing, 0, 0.0}},
        {600, {Part::Nothing, 0, 0.0}},
        {697.5F, {Part::StartEdge, 1, 0.0}},  // a narrow one's is 3 points
        {702.5F, {Part::StartEdge, 1, 0.0}},  // the start edge is tested first
        {704.5F, {Part::EndEdge, 1, 0.0}},
        {706, {Part::Nothing, 0, 0.0}},
        {975, {Part::Body, 2, 0.75}},  // inside both: the first in the list
        {1030, {Part::Body, 3, 0.8}},
    };
    for (const Case& c : cases) {
        const BleepHit hit = hit_bleep_section(track, sections, c.x, 10.0);
        EXPECT_EQ(hit.part, c.hit.part) << c.x;
        EXPECT_EQ(hit.section, c.hit.section) << c.x;
        EXPECT_NEAR(hit.offset, c.hit.offset, 1e-6) << c.x;
    }
    // Without a duration every section sits at the left end, a 3-point zone.
    EXPECT_EQ(hit_bleep_section(track, sections, 102, 0.0).part, Part::StartEdge);
    // Far from the left end nothing is hit, though by their times the first section would end
    // here.
    EXPECT_EQ(hit_bleep_section(track, sections, 500, 0.0).part, Part::Nothing);
}

// The chunk starts inside the file and its end cuts the second section short, so the callback has
// to place the sections by file time and stop at the end of the buffer.
TEST(BleepChunk, AOneKilohertzToneInsideTheSectionsOnly) {
    constexpr std::uint32_t RATE = 48000;
    constexpr double START = 0.25;
    // Left and right samples alternate, so 9600 frames at 48000 a second make 0.2 s.
    std::vector<float> samples(2 * 9600);  // 0.25 .. 0.45 s
    // The two channels get opposite values. Equal channels can then come only from the tone, and
    // untouched samples are easy to recognise.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 == 0 ? 0.5F : -0.5F;
    const std::vector<ops::Span> sections = {{0.3, 0.35}, {0.44, 0.5}};
    ChunkCallback callback = bleep_chunks(sections);
    callback(samples, RATE, START);

    int crossings = 0;
    float peak = 0.0F;
    float previous = 0.0F;
    for (std::size_t k = 0; k < samples.size() / 2; ++k) {
        const double t = static_cast<double>(k) / RATE + START;
        const float left = samples[2 * k];
        const float right = samples[2 * k + 1];
        // The second section needs no upper limit, because the chunk ends at 0.45 s, before the
        // section does.
        const bool inside = (t >= 0.3 && t < 0.35) || t >= 0.44;
        if (!inside) {
            // Compared exactly: samples outside the sections must be left as they were, not mixed
            // or scaled.
            ASSERT_EQ(left, 0.5F) << t;
            ASSERT_EQ(right, -0.5F) << t;
            continue;
        }
        ASSERT_EQ(left, right) << t;
        peak = std::max(peak, std::fabs(left));
        if (t >= 0.3 && t < 0.35) {
            // Counts sign changes in the first section only, since the second is cut short. The
            // margin of 2 in the check below allows for a change at either edge.
            if (k > 0 && (previous < 0.0F) != (left < 0.0F)) ++crossings;
            previous = left;
        }
    }
    // 50 ms of 1 kHz: 50 periods, two sign changes each.
    EXPECT_NEAR(crossings, 100, 2);
    EXPECT_NEAR(peak, 0.3F, 0.001F);
}

}  // namespace
}  // namespace quintavel::editors
