// The fade editor: the gain curve shared by the drawing and the sound, the envelope over played
// chunks, the sliders' range, readiness and the edit, and a slider stopping the playback.
#include "quintavel/editors/fade.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "editor_job.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"

namespace quintavel::editors {
namespace {

using testing::answered_audio_preview;
using testing::sound_info;

constexpr const char* INPUT = "/tmp/fade-input.mp3";

// Peaks of a steady sound in both channels.
tools::WavePeaks steady_peaks() {
    tools::WavePeaks peaks;
    peaks.channels[0].assign(300, {-0.8F, 0.8F});
    peaks.channels[1] = peaks.channels[0];
    return peaks;
}

TEST(FadeGain, RisesFallsAndMultipliesWhereTheFadesOverlap) {
    struct Case {
        double fade_in;
        double fade_out;
        double duration;
        double t;
        double gain;
    };
    const std::vector<Case> cases = {
        {2.0, 2.0, 3.0, 1.5, 0.75 * 0.75},  // both fades reach the middle of a short file
        {2.0, 2.0, 3.0, 0.0, 0.0},
        {2.0, 2.0, 3.0, 3.0, 0.0},
        {1.0, 0.0, 3.0, 0.25, 0.25},
        {1.0, 0.0, 3.0, 2.9, 1.0},  // no fade out: full to the end
        {0.0, 1.0, 3.0, 0.0, 1.0},  // no fade in: full from the start
        {0.0, 1.0, 3.0, 2.5, 0.5},
        {0.0, 0.0, 3.0, 1.0, 1.0},
        {1.0, 1.0, 3.0, -1.0, 0.0},  // before the start and after the end stay within 0..1
        {1.0, 1.0, 3.0, 4.0, 0.0},
        {1.0, 1.0, 0.0, 0.5, 0.0},   // no duration yet: the fade out covers everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fade_in << "/" << c.fade_out << " of " << c.duration << " at " << c.t);
        EXPECT_DOUBLE_EQ((FadeEnvelope{c.fade_in, c.fade_out, c.duration}.gain(c.t)), c.gain);
    }
    // The editor's own gain uses the probed duration.
    FadeEditor editor(answered_audio_preview(INPUT, sound_info(3.0), steady_peaks()), tools::Converters{});
    editor.fade_in = 2.0;
    editor.fade_out = 2.0;
    EXPECT_DOUBLE_EQ(editor.fade_gain(1.5), 0.5625);
}

TEST(FadeEnvelope, ScalesEachFrameByItsOwnTimeIncludingAnOddLastSample) {
    // Fade in over 2 s at 4 frames a second from the start: frames at 0, 0.25 and 0.5 s, and a
    // lone sample at 0.75 s.
    std::vector<float> samples = {1.0F, -1.0F, 1.0F, -1.0F, 0.5F, 0.5F, 1.0F};
    FadeEnvelope{2.0, 0.0, 10.0}.apply(samples, 4, 0.0);
    const std::vector<float> expected = {0.0F, 0.0F, 0.125F, -0.125F, 0.125F, 0.125F, 0.375F};
    EXPECT_EQ(samples, expected);

    // A fade out over the last second of a 2-second file: the chunk of the end goes silent.
    std::vector<float> tail = {1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
    FadeEnvelope{0.0, 1.0, 2.0}.apply(tail, 2, 1.0);
    const std::vector<float> faded = {1.0F, 1.0F, 0.5F, 0.5F, 0.0F};
    EXPECT_EQ(tail, faded);
}

TEST(FadeDrawing, PeaksFadeByTheirShareOfTheDurationAndSlidersStopAtThirtySeconds) {
    const std::vector<tools::PeakPair> peaks(4, {-1.0F, 1.0F});
    // Pairs at 0, 1, 2 and 3 s of a 4-second file, fading in over 2 s.
    const std::vector<tools::PeakPair> faded = faded_peaks(peaks, FadeEnvelope{2.0, 0.0, 4.0});
    const std::vector<tools::PeakPair> expected = {{-0.0F, 0.0F}, {-0.5F, 0.5F}, {-1.0F, 1.0F}, {-1.0F, 1.0F}};
    EXPECT_EQ(faded, expected);
    EXPECT_TRUE(faded_peaks({}, FadeEnvelope{2.0, 0.0, 4.0}).empty());

    EXPECT_DOUBLE_EQ(fade_slider_max(0.0), 0.0);
    EXPECT_DOUBLE_EQ(fade_slider_max(3.0), 3.0);
    EXPECT_DOUBLE_EQ(fade_slider_max(29.5), 29.5);
    EXPECT_DOUBLE_EQ(fade_slider_max(600.0), 30.0);
    EXPECT_EQ(fade_length_text(1.5), "1.5 s");
    EXPECT_EQ(fade_length_text(0.0), "0.0 s");
}

TEST(FadeEditorState, ReadyOnlyWithAProbedFileAndSomeFade) {
    struct Case {
        const char* name;
        std::optional<ProbeMessage> probe;
        double fade_in;
        double fade_out;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"probe running", std::nullopt, 1.0, 1.0, false},
        {"probe failed", std::unexpected(std::string("broken")), 1.0, 1.0, false},
        {"no fade", sound_info(3.0), 0.0, 0.0, false},
        {"fade in only", sound_info(3.0), 0.5, 0.0, true},
        {"fade out only", sound_info(3.0), 0.0, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FadeEditor editor(answered_audio_preview(INPUT, c.probe, steady_peaks()), tools::Converters{});
        editor.fade_in = c.fade_in;
        editor.fade_out = c.fade_out;
        EXPECT_EQ(editor.is_ready(), c.ready);
    }

    FadeEditor editor(answered_audio_preview(INPUT, sound_info(3.0), steady_peaks()), tools::Converters{});
    EXPECT_FALSE(editor.is_ready());
    editor.fill_demo_input();
    EXPECT_DOUBLE_EQ(editor.fade_in, 1.0);
    EXPECT_DOUBLE_EQ(editor.fade_out, 1.0);
    EXPECT_TRUE(editor.is_ready());
    editor.reset();
    EXPECT_DOUBLE_EQ(editor.fade_in, 0.0);
    EXPECT_DOUBLE_EQ(editor.fade_out, 0.0);
}

TEST(FadeEditorState, ApplyFadesTheInputByTheLengthsAsTheyAre) {
    FadeEditor editor(answered_audio_preview(INPUT, sound_info(3.0), steady_peaks()), tools::Converters{});
    editor.fade_in = 1.5;
    editor.fade_out = 40.0;  // the edit runner judges lengths, not the editor
    const auto prepared = testing::prepared_edit(editor);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(std::get<ops::AudioFade>(prepared->edit), (ops::AudioFade{1.5, 40.0}));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/fade-input.mp3"});
}

class FadeEditorGui : public testing::SoundGuiTest {
protected:
    FadeEditorGui() : editor_(answered_audio_preview(INPUT, sound_info(3.0), steady_peaks()), tools::Converters{}) {
        editor_.preview().converters.ffmpeg = "/usr/bin/true";  // starts and decodes nothing
    }

    void body() { editor_.ui(context()); }

    FadeEditor editor_;
};

TEST_F(FadeEditorGui, MovingASliderStopsTheFadedPlayback) {
    frame([&] { body(); });
    // From the bottom up, the first point where a click moves a slider is the fade-out row; the
    // own playback runs before every click.
    bool moved = false;
    for (float y = 596.0F; y > 0.0F && !moved; y -= 4.0F) {
        (void)play_segment(editor_.preview(), &device_, 1, false, unchanged_chunks(), 0.0, 3.0);
        ASSERT_TRUE(editor_.preview().player.has_value());
        click_at(ImVec2(600.0F, y), [&] { body(); });
        moved = editor_.fade_out > 0.0;
    }
    ASSERT_TRUE(moved);
    EXPECT_LE(editor_.fade_out, 3.0) << "the slider ends at the duration";
    EXPECT_FALSE(editor_.preview().player.has_value());
    EXPECT_EQ(editor_.preview().segment, 0u);
}

TEST_F(FadeEditorGui, DrawingAloneLeavesThePlaybackAndResetStopsIt) {
    (void)play_segment(editor_.preview(), &device_, 1, false, unchanged_chunks(), 0.0, 3.0);
    for (int i = 0; i < 3; ++i) frame([&] { body(); });
    EXPECT_TRUE(editor_.preview().player.has_value()) << "drawing alone stops nothing";
    EXPECT_EQ(editor_.preview().segment, 1u);
    editor_.reset();
    EXPECT_FALSE(editor_.preview().player.has_value());
    EXPECT_EQ(editor_.preview().segment, 0u);
}

}  // namespace
}  // namespace quintavel::editors
