// The channels editor: the playback mix, the output channels' peaks, readiness, Reset, the edit,
// and a change stopping the playback.
#include "quintavel/editors/channels.hpp"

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

constexpr const char* INPUT = "/tmp/channels-input.mp3";

// The third right pair is full scale and has no left partner, so a row that read past the shorter
// channel would gain a visible extra pair and fail the size check in the peaks test.
tools::WavePeaks two_sides() {
    tools::WavePeaks peaks;
    peaks.channels[0] = {{-0.4F, 0.2F}, {-0.6F, 0.8F}};
    peaks.channels[1] = {{-0.8F, 0.6F}, {-0.2F, 0.4F}, {-1.0F, 1.0F}};  // one pair longer
    return peaks;
}

// The chunk is interleaved, left then right, and is rewritten in place. Gains come first, then the
// mono mean, then the choice of side, where 2 keeps both sides and 0 or 1 copies one side to both
// ears.
TEST(MixChunk, GainsThenMonoThenTheChosenSide) {
    struct Case {
        const char* name;
        ChannelMix mix;
        std::vector<float> out;
    };
    // Two frames (0.5, -0.25) and (1.0, 0.5), then a trailing odd sample.
    const std::vector<float> in = {0.5F, -0.25F, 1.0F, 0.5F, 0.75F};
    // The mix lists left gain, right gain, stereo and side. With gains 2 and 0.5 the first frame
    // (0.5, -0.25) becomes (1.0, -0.125), and nothing is clamped, so the second frame reaches 2.0.
    // In mono with the left at 0 the mean still divides by two: (0 + -0.25) / 2 = -0.125. The
    // trailing 0.75 has no partner and stays as it is under each mix.
    const std::vector<Case> cases = {
        {"stereo output as it is", {2.0F, 0.5F, true, 2}, {1.0F, -0.125F, 2.0F, 0.25F, 0.75F}},
        {"stereo left in both ears", {2.0F, 0.5F, true, 0}, {1.0F, 1.0F, 2.0F, 2.0F, 0.75F}},
        {"stereo right in both ears", {2.0F, 0.5F, true, 1}, {-0.125F, -0.125F, 0.25F, 0.25F, 0.75F}},
        {"mono: the mean of the scaled sides", {1.0F, 1.0F, false, 2}, {0.125F, 0.125F, 0.75F, 0.75F, 0.75F}},
        {"mono left 0: half the right", {0.0F, 1.0F, false, 0}, {-0.125F, -0.125F, 0.25F, 0.25F, 0.75F}},
        {"mono right row is the same mean", {1.0F, 1.0F, false, 1}, {0.125F, 0.125F, 0.75F, 0.75F, 0.75F}},
        {"unchanged", {1.0F, 1.0F, true, 2}, {0.5F, -0.25F, 1.0F, 0.5F, 0.75F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = in;
        mix_chunk(c.mix, samples);
        // Exact comparison works because the inputs, gains and results are all sums of powers of
        // two, which a float holds without rounding.
        EXPECT_EQ(samples, c.out);
    }
    // Gains of zero would silence this sample if they were applied, so the unchanged 0.3 shows
    // that a chunk without a whole frame is left alone.
    std::vector<float> lone = {0.3F};
    mix_chunk(ChannelMix{0.0F, 0.0F, false, 0}, lone);
    EXPECT_EQ(lone, std::vector<float>{0.3F});
}

TEST(ChannelOutputPeaks, EachRowShowsItsOutputChannel) {
    struct Case {
        const char* name;
        ChannelMix mix;
        std::vector<tools::PeakPair> peaks;
    };
    // Over the shorter channel only.
    const std::vector<Case> cases = {
        {"L row", {1.0F, 1.0F, true, 0}, {{-0.4F, 0.2F}, {-0.6F, 0.8F}}},
        {"L row at 0%: flat", {0.0F, 1.0F, true, 0}, {{-0.0F, 0.0F}, {-0.0F, 0.0F}}},
        {"R row at 50%", {1.0F, 0.5F, true, 1}, {{-0.4F, 0.3F}, {-0.1F, 0.2F}}},
        {"M row: the mean", {1.0F, 1.0F, false, 2}, {{-0.6F, 0.4F}, {-0.4F, 0.6F}}},
        {"M row with the left at 0%: half the right", {0.0F, 1.0F, false, 2}, {{-0.4F, 0.3F}, {-0.1F, 0.2F}}},
    };
    // The mono row averages the lows and the highs separately: (-0.4 + -0.8) / 2 = -0.6 and (0.2 +
    // 0.6) / 2 = 0.4 for the first pair. With the left at 0% the same row gives -0.8 / 2 = -0.4
    // and 0.6 / 2 = 0.3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioPreview preview = answered_audio_preview(INPUT, sound_info(3.0), two_sides());
        const std::vector<tools::PeakPair> peaks = output_peaks(preview, c.mix);
        // The size is asserted first because the loop indexes both lists by it.
        ASSERT_EQ(peaks.size(), c.peaks.size());
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            // The decimal peaks round when scaled and averaged, hence the tolerant comparison. It
            // also takes -0.0 and 0.0 as equal, which the flat row relies on.
            EXPECT_FLOAT_EQ(peaks[i].first, c.peaks[i].first) << i;
            EXPECT_FLOAT_EQ(peaks[i].second, c.peaks[i].second) << i;
        }
    }
    // No waveform answer yet, a failed answer and a missing channel each give an empty list rather
    // than an error, so a caller can draw the result in any state.
    const AudioPreview loading = answered_audio_preview(INPUT, sound_info(3.0), std::nullopt);
    EXPECT_TRUE(output_peaks(loading, ChannelMix{}).empty()) << "loading";
    const AudioPreview failed = answered_audio_preview(INPUT, sound_info(3.0), std::unexpected(std::string("no")));
    EXPECT_TRUE(output_peaks(failed, ChannelMix{}).empty());
    // The right channel stays empty here, so the shorter channel has no pairs and there is nothing
    // to show, even though the left has one.
    tools::WavePeaks one_side;
    one_side.channels[0] = {{-0.5F, 0.5F}};
    EXPECT_TRUE(output_peaks(answered_audio_preview(INPUT, sound_info(3.0), one_side), ChannelMix{}).empty());
}

TEST(ChannelsEditorState, ReadyWithSoundResetAndTheEdit) {
    struct Case {
        const char* name;
        std::optional<ProbeMessage> probe;
        bool ready;
    };
    // The waveform is answered in each case, so the probe alone decides. An empty optional is a
    // probe still running and an unexpected value is one that failed.
    const std::vector<Case> cases = {
        {"probe running", std::nullopt, false},
        {"probe failed", std::unexpected(std::string("broken")), false},
        {"no sound", sound_info(3.0, false), false},
        {"sound", sound_info(3.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelsEditor editor(answered_audio_preview(INPUT, c.probe, two_sides()), tools::Converters{});
        EXPECT_EQ(editor.is_ready(), c.ready);
    }

    ChannelsEditor editor(answered_audio_preview(INPUT, sound_info(3.0), two_sides()), tools::Converters{});
    // All three settings are moved off the values that Reset restores, so the checks after the
    // reset cannot pass by chance.
    editor.stereo = false;
    editor.left_gain = 0.0F;
    editor.right_gain = 1.5F;
    const auto prepared = testing::prepared_edit(editor);
    ASSERT_TRUE(prepared);
    // The edit's first flag is the reverse of the editor's: stereo is off, so the edit holds true.
    // The gains pass through as they are, including 1.5, which is above full.
    EXPECT_EQ(std::get<ops::AudioChannels>(prepared->edit), (ops::AudioChannels{true, 0.0F, 1.5F}));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/channels-input.mp3"});

    editor.preview().position = 2.0;
    editor.reset();
    EXPECT_TRUE(editor.stereo);
    EXPECT_FLOAT_EQ(editor.left_gain, 1.0F);
    EXPECT_FLOAT_EQ(editor.right_gain, 1.0F);
    EXPECT_DOUBLE_EQ(editor.preview().position, 0.0) << "Reset rewinds";
}

// Plays through the fixture's test device, so a test can check what a click or a reset does to a
// running player.
class ChannelsEditorGui : public testing::SoundGuiTest {
protected:
    ChannelsEditorGui() : editor_(answered_audio_preview(INPUT, sound_info(3.0), two_sides()), tools::Converters{}) {
        editor_.preview().converters.ffmpeg = "/usr/bin/true";  // starts and decodes nothing
    }

    void body() { editor_.ui(context()); }

    // The assertion leaves only this helper when it fails, so the calling test records the failure
    // and runs on.
    void play(std::uint32_t segment) {
        (void)play_segment(editor_.preview(), &device_, segment, false, unchanged_chunks(), 1.0, 3.0);
        ASSERT_TRUE(editor_.preview().player.has_value());
    }

    ChannelsEditor editor_;
};

TEST_F(ChannelsEditorGui, SwitchingToMonoStopsTheRightRowsPlayback) {
    // One frame is drawn before any click so that the widgets have been laid out and can be hit.
    frame([&] { body(); });
    // Down a column through the "Mono" segment; the right row plays before every click (a click on
    // a channel card stops it too).
    bool switched = false;
    // The sweep in steps of 4 points avoids fixing the segment's height in the test. It ends on
    // the click that turns stereo off, so the checks below see the player exactly as that click
    // left it.
    for (float y = 4.0F; y < 600.0F && !switched; y += 4.0F) {
        play(RIGHT_SEGMENT);
        click_at(ImVec2(150.0F, y), [&] { body(); });
        switched = !editor_.stereo;
    }
    // Without this, a sweep that missed the segment would go on to judge a playback that no switch
    // had touched.
    ASSERT_TRUE(switched);
    EXPECT_FALSE(editor_.preview().player.has_value());
    // Segment 0 stands for no playback, so stopping has to clear the number as well as the player.
    EXPECT_EQ(editor_.preview().segment, 0u);
}

TEST_F(ChannelsEditorGui, DrawingAloneLeavesThePlaybackAndResetStopsIt) {
    play(OUTPUT_SEGMENT);
    // Several frames are drawn because a change is noticed while drawing; settings that stay the
    // same must not be taken for one on a later frame.
    for (int i = 0; i < 3; ++i) frame([&] { body(); });
    EXPECT_TRUE(editor_.preview().player.has_value());
    EXPECT_EQ(editor_.preview().segment, OUTPUT_SEGMENT);
    editor_.reset();
    EXPECT_FALSE(editor_.preview().player.has_value());
    EXPECT_EQ(editor_.preview().segment, 0u);
    EXPECT_DOUBLE_EQ(editor_.preview().position, 0.0);
}

}  // namespace
}  // namespace quintavel::editors
