// The sound editors' preview: its status panel, waveform drawing, play head, seeking, the play
// button, and the size text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/audio_preview.hpp"

namespace quintavel::editors {
namespace {

using testing::answered_audio_preview;
using testing::FakeSoundDevice;
using testing::sound_info;

// Anything below a kilobyte, zero included, shows as 1 KB. The unit is chosen before rounding, so
// 999'999 bytes become 1000 KB and not 1.0 MB. GB is the largest unit, so the biggest 64-bit count
// is a long number of GB.
TEST(FormatSize, DecimalUnitsWithHalvesToEven) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "1 KB"},
        {400, "1 KB"},
        {2'500, "2 KB"},  // halfway: the even one
        {3'500, "4 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1.0 MB"},
        {1'250'000, "1.2 MB"},  // halfway: the even one
        {1'750'000, "1.8 MB"},
        {999'999'999, "1000.0 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'234'567'890, "1.2 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// A known failure or a lack of sound is shown at once, even while the other answer is still
// awaited. If both have something to say, the probe's text wins. No text means that both answers
// are in and good, which lets the waveform be drawn.
TEST(AudioPreviewStatus, TheProbeSpeaksFirstThenTheWaveform) {
    struct Case {
        const char* name;
        std::optional<ProbeMessage> probe;
        std::optional<WaveformMessage> waveform;
        std::optional<std::string> text;
    };
    const ProbeMessage with_sound = sound_info(2.0);
    const ProbeMessage without_sound = sound_info(2.0, false);
    const ProbeMessage bad_probe = std::unexpected(std::string("probe broke"));
    const WaveformMessage peaks = tools::WavePeaks{};
    const WaveformMessage bad_waveform = std::unexpected(std::string("waveform broke"));
    const std::vector<Case> cases = {
        {"both loading", std::nullopt, std::nullopt, "Loading…"},
        {"no sound while the waveform still runs", without_sound, std::nullopt, "This file has no sound."},
        {"no sound before the waveform's failure", without_sound, bad_waveform, "This file has no sound."},
        {"the probe's failure before the waveform's", bad_probe, bad_waveform, "Can't open this file\nprobe broke"},
        {"the probe's failure while the waveform runs", bad_probe, std::nullopt, "Can't open this file\nprobe broke"},
        {"the waveform's failure", with_sound, bad_waveform, "Can't open this file\nwaveform broke"},
        {"the waveform's failure while the probe runs", std::nullopt, bad_waveform,
         "Can't open this file\nwaveform broke"},
        {"the waveform still loading", with_sound, std::nullopt, "Loading…"},
        {"the probe still loading", std::nullopt, peaks, "Loading…"},
        {"ready", with_sound, peaks, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is left empty since none of the expected texts mentions it.
        const AudioPreview preview = answered_audio_preview({}, c.probe, c.waveform);
        EXPECT_EQ(audio_status_text(preview, UiLanguage::English), c.text);
    }
}

// For each index the lowest low and the highest high over both channels are taken, with zero
// included and NaN skipped. Index 2 has NaN in one channel and (-0.4, -0.1) in the other, so its
// high is raised to 0. Index 3 exists in the second channel alone and its low of 0.2 is brought
// down to 0.
TEST(AudioPreviewPeaks, ChannelsMergeToTheLongestAndIncludeZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AudioPreview preview;
    EXPECT_TRUE(merged_peaks(preview).empty()) << "while the waveform is waiting";
    tools::WavePeaks peaks;
    peaks.channels[0] = {{-0.5F, 0.25F}, {0.1F, 0.3F}, {nan, nan}};
    peaks.channels[1] = {{-0.2F, 0.6F}, {-0.7F, nan}, {-0.4F, -0.1F}, {0.2F, 0.9F}};
    preview.waveform.outcome = peaks;
    const std::vector<tools::PeakPair> expected = {{-0.5F, 0.6F}, {-0.7F, 0.3F}, {-0.4F, 0.0F}, {0.0F, 0.9F}};
    EXPECT_EQ(merged_peaks(preview), expected);

    // A failed waveform gives the same empty list as one still waiting, so drawing code needs no
    // separate case for it.
    AudioPreview failed;
    failed.waveform.outcome = std::unexpected(std::string("no"));
    EXPECT_TRUE(merged_peaks(failed).empty());
}

TEST(AudioPreviewDrawing, BarsShareThePeaksAcrossTheStrip) {
    {
        SCOPED_TRACE("no peaks, no bars");
        EXPECT_TRUE(waveform_bars({0, 0, 300, 100}, {}).empty());
    }
    {
        SCOPED_TRACE("a strip narrower than 15 points still draws one bar, over all peaks");
        const std::vector<tools::PeakPair> peaks = {{0.0F, 0.1F}, {-2.0F, 0.0F}, {0.0F, 0.2F}};
        // The strip is 40 high, so its centre is at 20 and a full bar reaches 20 - 8 = 12 points
        // each way, from 8 to 32. The peak of -2 is cut to full scale, and without that the bar
        // would leave the strip.
        const std::vector<WaveBar> bars = waveform_bars({100, 0, 110, 40}, peaks);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_FLOAT_EQ(bars[0].x, 107.0F);
        EXPECT_FLOAT_EQ(bars[0].top, 8.0F);  // full scale reaches 8 points in
        EXPECT_FLOAT_EQ(bars[0].bottom, 32.0F);
    }
    {
        SCOPED_TRACE("bars 3 points apart, each over its share, silence a short bar");
        // (36 - 6 - 6) / 3 = 8 bars over 4 peaks: each peak covers two bars.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<tools::PeakPair> peaks = {{-0.5F, 0.25F}, {0.0F, 0.0F}, {nan, 0.75F}, {-1.0F, 1.0F}};
        const std::vector<WaveBar> bars = waveform_bars({0, 10, 36, 50}, peaks);
        ASSERT_EQ(bars.size(), 8u);
        // The centre is at 30, a full bar reaches 12 points each way.
        const std::vector<float> halves = {6.0F, 6.0F, 0.75F, 0.75F, 9.0F, 9.0F, 12.0F, 12.0F};
        for (std::size_t g = 0; g < bars.size(); ++g) {
            SCOPED_TRACE(g);
            EXPECT_FLOAT_EQ(bars[g].x, 7.0F + 3.0F * static_cast<float>(g));
            EXPECT_FLOAT_EQ(bars[g].top, 30.0F - halves[g]);
            EXPECT_FLOAT_EQ(bars[g].bottom, 30.0F + halves[g]);
        }
    }
    {
        SCOPED_TRACE("more peaks than bars: each bar shows the largest of its range");
        std::vector<tools::PeakPair> peaks(10, {0.0F, 0.0F});
        // Index 4 lies in the second range alone, so its neighbours must stay at the silent
        // height. With a strip 36 high a full bar reaches 18 - 8 = 10 points each way, and 0.5
        // makes a bar 10 high in total.
        peaks[4] = {-0.5F, 0.0F};
        // 4 bars over 10 peaks: ranges 0-1, 2-4, 5-6, 7-9.
        const std::vector<WaveBar> bars = waveform_bars({0, 0, 24, 36}, peaks);
        ASSERT_EQ(bars.size(), 4u);
        EXPECT_FLOAT_EQ(bars[0].bottom - bars[0].top, 1.5F);
        EXPECT_FLOAT_EQ(bars[1].bottom - bars[1].top, 10.0F);
        EXPECT_FLOAT_EQ(bars[2].bottom - bars[2].top, 1.5F);
    }
}

// The share is position over duration, held between 0 and 1, then laid over the 200 points of the
// strip: 2.5 of 10 gives 100 + 50 = 150. A zero duration and a NaN position both go to the left
// edge, so no undefined number reaches the drawing.
TEST(AudioPreviewDrawing, ThePlayHeadSitsAtItsShareOfTheStrip) {
    struct Case {
        double position;
        double duration;
        float x;
    };
    const std::vector<Case> cases = {
        {5.0, 0.0, 100.0F},   // no duration: the left edge
        {0.0, 10.0, 100.0F},  {2.5, 10.0, 150.0F}, {12.0, 10.0, 300.0F}, {-1.0, 10.0, 100.0F},
        {std::numeric_limits<double>::quiet_NaN(), 10.0, 100.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " of " << c.duration);
        EXPECT_FLOAT_EQ(play_head_x({100, 0, 300, 50}, c.position, c.duration), c.x);
    }
}

class AudioPreviewGui : public testing::SoundGuiTest {
protected:
    // The preview begins fully answered, with 2 seconds of sound and equal peaks in both channels;
    // a test that needs another state changes it afterwards.
    AudioPreviewGui() {
        tools::WavePeaks peaks;
        peaks.channels[0] = {{-0.5F, 0.5F}, {-0.1F, 0.2F}};
        peaks.channels[1] = peaks.channels[0];
        preview_ = answered_audio_preview("/tmp/sound.wav", sound_info(2.0), peaks);
        preview_.converters.ffmpeg = "/usr/bin/true";  // starts and decodes nothing
    }

    void row() { button_ = playback_row(preview_, context()); }

    // The first frame is there to learn where the button lies, since its rectangle is known only
    // after it has been laid out. The click then runs the same row again, so the button's action
    // happens within these frames.
    void click_play() {
        frame([&] { row(); });
        click_at(centre(button_.min, button_.max), [&] { row(); });
    }

    // Shared by all frames of a test: the play button, seeking and polling each change its player,
    // segment and position.
    AudioPreview preview_;
    ui::Response button_;
};

TEST_F(AudioPreviewGui, TheStatusPanelShowsOnlyWhileThereIsSomethingToSay) {
    // Starts as true so that the first expectation can pass only if the call itself returned
    // false.
    bool shown = true;
    frame([&] { shown = audio_status_message(preview_, palette_, UiLanguage::English, 120.0F); });
    EXPECT_FALSE(shown);
    preview_.waveform.outcome.reset();
    frame([&] { shown = audio_status_message(preview_, palette_, UiLanguage::English, 120.0F); });
    EXPECT_TRUE(shown);
}

TEST_F(AudioPreviewGui, PlayStartsFromTheStartAfterTheEndAndElseWhereItStopped) {
    struct Case {
        double position;
        double from;
    };
    // Within 0.05 s of the end counts as the end.
    const std::vector<Case> cases = {{2.0, 0.0}, {1.96, 0.0}, {1.9, 1.9}, {0.7, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        preview_.position = c.position;
        click_play();
        ASSERT_TRUE(preview_.player);
        // The play row runs as segment 1, and 0 means that nothing plays. The two must change
        // together with the player.
        EXPECT_EQ(preview_.segment, 1u);
        EXPECT_DOUBLE_EQ(preview_.player->start, c.from);
        EXPECT_DOUBLE_EQ(preview_.position, c.from);
        EXPECT_TRUE(device_.playing());

        // The same button now pauses: the position stays where it was.
        preview_.position = c.from + 0.01;
        click_play();
        EXPECT_FALSE(preview_.player);
        EXPECT_EQ(preview_.segment, 0u);
        EXPECT_DOUBLE_EQ(preview_.position, c.from + 0.01);
        EXPECT_FALSE(device_.playing());
    }
}

// The returned pair is the segment now playing and the new position. On failure the segment is 0,
// but the position still moves to the requested start.
TEST_F(AudioPreviewGui, APlaySegmentThatCannotStartStillMovesThePosition) {
    EXPECT_EQ(play_segment(preview_, &device_, 2, true, unchanged_chunks(), 0.5, 1.0), std::make_pair(2u, 0.5));
    ASSERT_TRUE(device_.playing());

    FakeSoundDevice silent(std::nullopt);
    // The earlier sound plays on another device than the one passed here. It stops all the same,
    // because the preview's old player is dropped whether or not a new one can start.
    EXPECT_EQ(play_segment(preview_, &silent, 3, true, unchanged_chunks(), 1.25, 1.5), std::make_pair(0u, 1.25));
    EXPECT_FALSE(device_.playing()) << "the old sound stops";
    EXPECT_FALSE(preview_.player);
    EXPECT_EQ(preview_.segment, 0u);
    EXPECT_DOUBLE_EQ(preview_.position, 1.25);
}

TEST_F(AudioPreviewGui, PollingFollowsThePlaybackAndDropsItAtTheEnd) {
    (void)play_segment(preview_, &device_, 1, false, unchanged_chunks(), 0.5, 0.0);
    ASSERT_TRUE(preview_.player);
    // The counter that playback advances is set by hand: 24000 frames at 48000 a second are 0.5 s,
    // added to the start of 0.5.
    preview_.player->played_frames->store(24000);
    poll_audio_preview(preview_, services_);
    EXPECT_DOUBLE_EQ(preview_.position, 1.0);
    EXPECT_EQ(preview_.segment, 1u);

    // Past the probed duration the position stays at its end.
    preview_.player->played_frames->store(144000);
    preview_.player->finished->store(true);
    poll_audio_preview(preview_, services_);
    EXPECT_DOUBLE_EQ(preview_.position, 2.0);
    EXPECT_FALSE(preview_.player);
    EXPECT_EQ(preview_.segment, 0u);
    EXPECT_FALSE(device_.playing());
}

// A seek ends the playback and leaves the new position for the next start, so the player must be
// gone after the click.
TEST_F(AudioPreviewGui, AClickOnTheWaveformStopsAndSeeks) {
    (void)play_segment(preview_, &device_, 1, false, unchanged_chunks(), 0.0, 0.0);
    ASSERT_TRUE(preview_.player);
    WaveStrip strip;
    // The strip is copied out so that the test can aim at it once a frame has been laid out. The
    // play head is painted after the bars and so lies on top of them. Seeking uses the same left
    // and right bounds as the painting, which keeps a click and the play head in agreement.
    const auto card = [&] {
        auto [response, inner] = waveform_card(palette_.card, 80.0F);
        strip = inner;
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        paint_waveform(painter, inner, merged_peaks(preview_), palette_.accent);
        paint_play_head(painter, inner, palette_.text, preview_.position, preview_.duration());
        seek_on_waveform(preview_, response, inner.left, inner.right);
    };
    frame(card);
    EXPECT_TRUE(preview_.player) << "no click, no seek";
    // A quarter of the strip stands for a quarter of the 2-second sound, hence the expected 0.5.
    const float quarter = strip.left + (strip.right - strip.left) * 0.25F;
    click_at(ImVec2(quarter, (strip.top + strip.bottom) / 2), card);
    EXPECT_FALSE(preview_.player);
    EXPECT_EQ(preview_.segment, 0u);
    EXPECT_NEAR(preview_.position, 0.5, 1e-6);
}

}  // namespace
}  // namespace quintavel::editors
