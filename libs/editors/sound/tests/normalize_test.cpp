// The normalize editor: the preview gain and its limit, the normalized waveform, the chunk gain,
// the status line, the loudness answer (or none), readiness, and the playback that stops when
// the listening choice or the gain changes.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio_editor_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/normalize.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/platform/channel.hpp"

namespace quintavel::editors {
namespace {

using testing::sound_info;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The default peak suits tests that look only at the loudness; the remaining fields keep their own
// defaults.
LoudnessState measured(double integrated, double peak = -3.0) {
    tools::Loudness loudness;
    loudness.integrated = integrated;
    loudness.peak = peak;
    return LoudnessMeasured{loudness};
}

// The gain is a plain factor, 10^(dB / 20), of the target minus the measured loudness, and that
// difference is held between -30 and +30 dB before it is converted.
TEST(NormalizeGain, TheDifferenceToTheTargetCappedAt30Decibels) {
    struct Case {
        const char* name;
        LoudnessState loudness;
        double lufs;
        double gain;
    };
    // From -23 to -16 is 7 dB, a factor of 2.2387. From -60 to -5 would be 55 dB, so the cap gives
    // 31.6228. Silence needs its own case: its difference is infinite, and the cap alone would
    // turn that into the full 30 dB instead of a factor of 1.
    const std::vector<Case> cases = {
        {"7 dB up", measured(-23.0), -16.0, 2.2387},
        {"capped at +30 dB", measured(-60.0), -5.0, 31.6228},
        {"capped at -30 dB", measured(20.0), -30.0, 0.031623},
        {"down 10 dB", measured(-6.0), -16.0, 0.31623},
        {"silent: no gain", measured(-INF), -16.0, 1.0},
        {"undefined: no gain", measured(NaN), -16.0, 1.0},
        {"still measuring", LoudnessMeasuring{}, -16.0, 1.0},
        {"failed", LoudnessFailed{"no"}, -16.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NormalizedGain gain = preview_gain(c.loudness, c.lufs, -1.5);
        // The tolerance is relative because the expected factors run from about 0.03 to 31.6.
        EXPECT_NEAR(gain.gain, c.gain, c.gain * 1e-4);
        // The limit comes from the peak setting alone, 10^(-1.5 / 20) = 0.8414, so it holds even
        // while the loudness is still being measured or has failed.
        EXPECT_NEAR(gain.limit, 0.8414, 1e-4);
    }
    EXPECT_FLOAT_EQ(preview_gain(measured(-23.0), -16.0, 0.0).limit, 1.0F);
}

TEST(NormalizeGain, NoNormalizedBarReachesBeyondTheLimit) {
    const NormalizedGain gain = preview_gain(measured(-23.0), -16.0, -1.5);
    // With a gain of 2.2387, 0.5 would become 1.12 and is cut to 0.8414, while 0.2 becomes 0.4477
    // and stays. Each side of a pair is limited by itself: -0.9 is cut, but its partner 0.05
    // simply grows to 0.1119.
    const std::vector<tools::PeakPair> peaks = {{-0.5F, 0.5F}, {-0.1F, 0.2F}, {-0.9F, 0.05F}, {0.0F, 0.0F}};
    const std::vector<tools::PeakPair> normalized = normalized_peaks(peaks, gain);
    ASSERT_EQ(normalized.size(), peaks.size());
    EXPECT_FLOAT_EQ(normalized[0].first, -gain.limit);
    EXPECT_FLOAT_EQ(normalized[0].second, gain.limit);
    EXPECT_NEAR(normalized[1].first, -0.2239, 1e-4) << "quiet pairs only get louder";
    EXPECT_NEAR(normalized[1].second, 0.4477, 1e-4);
    EXPECT_FLOAT_EQ(normalized[2].first, -gain.limit);
    EXPECT_NEAR(normalized[2].second, 0.1119, 1e-4);

    // Drawn over a strip whose full scale is 40 points each way from the middle.
    const WaveStrip strip{0, 0, 300, 96};
    // The strip is 96 points high, so its middle is at 48. With a limit of 0.8414 a bar may reach
    // at most about 33.7 points from there; the small allowance covers rounding.
    for (const WaveBar& bar : waveform_bars(strip, normalized)) {
        EXPECT_LE(bar.bottom - 48.0F, 40.0F * gain.limit + 1e-3F);
        EXPECT_GE(bar.top - 48.0F, -40.0F * gain.limit - 1e-3F);
    }
}

TEST(NormalizeGain, ChunksAreScaledAndKeptWithinTheLimit) {
    std::vector<float> samples = {0.1F, -0.2F, 0.3F, -0.9F, 0.0F, 1.0F};
    // Each sample is multiplied and then clamped on its own: 0.3 becomes 0.6 and is cut to 0.5,
    // and -0.9 becomes -1.8 and is cut to -0.5. The second chunk shows that a gain below 1 leaves
    // nothing for the limit to do.
    gain_chunk(NormalizedGain{2.0F, 0.5F}, samples);
    EXPECT_EQ(samples, (std::vector<float>{0.2F, -0.4F, 0.5F, -0.5F, 0.0F, 0.5F}));
    std::vector<float> quieter = {0.8F, -0.8F};
    gain_chunk(NormalizedGain{0.5F, 1.0F}, quieter);
    EXPECT_EQ(quieter, (std::vector<float>{0.4F, -0.4F}));
}

TEST(NormalizeStatus, EachStateHasItsLine) {
    struct Case {
        const char* name;
        LoudnessState loudness;
        double lufs;
        double peak;
        std::string text;
    };
    // Measured values are rounded to one decimal, so -9.96 reads -10.0, while the target is
    // written without decimals. A limit of -0.0 must read 0.0, with no stray minus sign. Silence
    // replaces the whole line, since there are no useful numbers to show.
    const std::vector<Case> cases = {
        {"measuring", LoudnessMeasuring{}, -16.0, -1.5, "Measuring loudness…"},
        {"now and after", measured(-23.4, -3.2), -16.0, -1.5,
         "Now and after: -23.4 LUFS · -3.2 dBTP → -16 LUFS · ≤ -1.5 dBTP"},
        {"other choices, a limit of zero", measured(-9.96, 0.04), -23.0, -0.0,
         "Now and after: -10.0 LUFS · 0.0 dBTP → -23 LUFS · ≤ 0.0 dBTP"},
        {"silent", measured(-INF), -16.0, -1.5, "The file is silent: there is nothing to normalize."},
        {"failed", LoudnessFailed{"FFmpeg was not found"}, -16.0, -1.5, "FFmpeg was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_status_text(c.loudness, c.lufs, c.peak, UiLanguage::English), c.text);
    }
}

// An editor whose jobs never ran: the test hands it the answers.
NormalizeEditor idle_editor() {
    tools::Converters converters;
    converters.ffmpeg = "/usr/bin/true";  // starts and decodes nothing
    // Refusing the jobs keeps threads out of the test, so the probe and waveform answers below are
    // the ones the editor sees.
    NormalizeEditor editor("/tmp/speech.wav", converters, JobMode::Refused);
    editor.preview.probe.outcome = sound_info(4.0);
    tools::WavePeaks peaks;
    peaks.channels[0] = {{-0.3F, 0.3F}, {-0.1F, 0.1F}, {-0.2F, 0.25F}};
    peaks.channels[1] = peaks.channels[0];
    editor.preview.waveform.outcome = peaks;
    // A refused measurement leaves a failure waiting in the slot. The empty slot throws it away;
    // otherwise the first poll would turn the state from measuring to failed.
    editor.loudness_rx = LoudnessSlot{};
    return editor;
}

TEST(NormalizeEditor, TheMeasurementsAnswerDecidesReadiness) {
    {
        SCOPED_TRACE("a channel that closes without an answer keeps measuring");
        NormalizeEditor editor = idle_editor();
        // The test keeps the sending end, so it decides when the measurement answers, closes or
        // stays quiet.
        auto [sender, receiver] = platform::make_channel<LoudnessMessage>(0);
        editor.loudness_rx.receiver.emplace(std::move(receiver));
        editor.poll_loudness();
        // An open channel with nothing in it must not end the wait, since the answer may still
        // come.
        EXPECT_TRUE(editor.loudness_rx.waiting()) << "the job still runs";
        sender.close();
        editor.poll_loudness();
        // The closed channel is given up, but the state stays at measuring: no answer is not
        // reported as a failure, and the editor does not become ready.
        EXPECT_FALSE(editor.loudness_rx.waiting());
        EXPECT_EQ(editor.loudness, LoudnessState(LoudnessMeasuring{}));
        EXPECT_FALSE(editor.is_ready());
        EXPECT_EQ(normalize_status_text(editor.loudness, editor.lufs, editor.peak, UiLanguage::English),
                  "Measuring loudness…");
    }
    {
        SCOPED_TRACE("a measurement makes it ready");
        NormalizeEditor editor = idle_editor();
        auto [sender, receiver] = platform::make_channel<LoudnessMessage>(0);
        editor.loudness_rx.receiver.emplace(std::move(receiver));
        tools::Loudness loudness;
        loudness.integrated = -23.0;
        // The answer is sent before the poll on the same thread, so a single poll has to pick it
        // up, with no waiting or timing involved.
        ASSERT_TRUE(sender.send(LoudnessMessage(loudness)));
        editor.poll_loudness();
        EXPECT_FALSE(editor.loudness_rx.waiting());
        // The peak is given as 0.0 because the loudness that was sent never set one; the helper's
        // default of -3 would not match.
        EXPECT_EQ(editor.loudness, measured(-23.0, 0.0));
        EXPECT_TRUE(editor.is_ready());

        // Readiness is worked out from the current probe at each call, so a finished measurement
        // does not keep the editor ready once the probe says there is no sound.
        editor.preview.probe.outcome = sound_info(4.0, false);
        EXPECT_FALSE(editor.is_ready()) << "a file without sound";
        editor.preview.probe.outcome = ProbeMessage(std::unexpect, "broken");
        EXPECT_FALSE(editor.is_ready()) << "a failed probe";
    }
    {
        SCOPED_TRACE("a failure is shown and never ready");
        NormalizeEditor editor = idle_editor();
        auto [sender, receiver] = platform::make_channel<LoudnessMessage>(0);
        editor.loudness_rx.receiver.emplace(std::move(receiver));
        ASSERT_TRUE(sender.send(LoudnessMessage(std::unexpect, "FFmpeg was not found")));
        editor.poll_loudness();
        // The error's text is kept unchanged in the state, which is also where the status line
        // takes it from.
        EXPECT_EQ(editor.loudness, LoudnessState(LoudnessFailed{"FFmpeg was not found"}));
        EXPECT_FALSE(editor.is_ready());
    }
    {
        SCOPED_TRACE("without a thread the failure comes at once");
        // The editor is built directly here because idle_editor discards the very failure this
        // case is about.
        NormalizeEditor editor("/tmp/speech.wav", tools::Converters{}, JobMode::Refused);
        editor.poll_loudness();
        EXPECT_TRUE(std::holds_alternative<LoudnessFailed>(editor.loudness));
    }
}

TEST(NormalizeEditor, ResetKeepsTheMeasurementAndTheEditCarriesTheChoices) {
    NormalizeEditor editor = idle_editor();
    editor.loudness = measured(-20.0);
    // These values differ from the defaults, so the edit shows that it carries the choices and the
    // reset shows that it restores them. Turning off what is heard has no counterpart in the edit.
    editor.lufs = -23.0;
    editor.lra = 7.0;
    editor.peak = -2.0;
    editor.hear_normalized = false;
    editor.preview.position = 1.5;

    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    // The job is built before the reset, while the changed values are still in place.
    auto job = editor.build_job(context);
    ASSERT_TRUE(job);
    // The job comes back through a base pointer, so the cast both checks its kind and gives access
    // to the edit and its inputs without running it.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    ops::AudioNormalize expected;
    expected.lufs = -23.0;
    expected.lra = 7.0;
    expected.peak = -2.0;
    EXPECT_EQ(prepared->edit, ops::Edit(expected));
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/tmp/speech.wav"});

    editor.reset();
    EXPECT_EQ(editor.lufs, -16.0);
    EXPECT_EQ(editor.lra, 11.0);
    EXPECT_EQ(editor.peak, -1.5);
    EXPECT_TRUE(editor.hear_normalized);
    EXPECT_EQ(editor.preview.position, 0.0);
    // The measurement describes the file and not the choices, so it stays valid and the editor can
    // be used again at once.
    EXPECT_EQ(editor.loudness, measured(-20.0)) << "Reset does not measure again";
}

// Draws the editor with a known loudness and finds its controls by position. Each frame and click
// uses the same 600 by 720 size, because a point found in one frame is only valid for the next if
// the layout does not move.
class NormalizeGui : public testing::SoundGuiTest {
protected:
    NormalizeGui() : editor_(idle_editor()) {
        editor_.loudness = measured(-23.0);
    }

    void body() { editor_.ui(context()); }
    void draw() {
        frame([&] { body(); }, ImVec2(600, 720));
    }
    void click(ImVec2 point) {
        click_at(point, [&] { body(); }, ImVec2(600, 720));
    }

    // The play button sits at the left end of the row under the waveform card.
    ImVec2 play_button() const { return ImVec2(editor_.strip().left + 10.0F, editor_.strip().bottom + 26.0F); }

    // Where a slider (by its row's id) is under the pointer: found by hovering down the column.
    ImVec2 slider_at(const char* row) {
        ImGuiID id = 0;
        // An ImGui id depends on the window and the id stack, so it has to be computed inside the
        // frame, right after the editor has drawn into the same window, under the id its row uses.
        frame([&] {
            body();
            ImGui::PushID(row);
            id = ImGui::GetID("##slider");
            ImGui::PopID();
        }, ImVec2(600, 720));
        ImGuiIO& io = ImGui::GetIO();
        for (float y = editor_.strip().bottom; y < 720.0F; y += 4.0F) {
            io.MousePos = ImVec2(450.0F, y);
            // Two frames are needed for each position: the first finds what lies under the moved
            // pointer, and the start of the second hands that over to HoveredIdPreviousFrame.
            draw();
            draw();
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return io.MousePos;
        }
        // The failure is recorded but does not end the test, so the caller goes on with a point in
        // the corner.
        ADD_FAILURE() << "no slider " << row;
        return ImVec2(0, 0);
    }

    // The editor's own playback is segment 1, so a player running for another segment does not
    // count.
    bool playing() const { return editor_.preview.player.has_value() && editor_.preview.segment == 1; }

    NormalizeEditor editor_;
};

TEST_F(NormalizeGui, ChangingWhatIsHeardStopsTheSound) {
    draw();
    click(play_button());
    ASSERT_TRUE(playing());
    // The device is checked as well as the editor's state, because a player could be dropped while
    // the sound goes on, or the other way round.
    EXPECT_TRUE(device_.playing());
    // "Original" is the first segment, to the right of the play button.
    click(ImVec2(play_button().x + 70.0F, play_button().y));
    EXPECT_FALSE(editor_.hear_normalized);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(device_.playing());
    // The choice is still the original sound, so this shows that the stop was a single event and
    // does not repeat on the next frames.
    click(play_button());
    EXPECT_TRUE(playing()) << "play starts again, unchanged";
}

TEST_F(NormalizeGui, TheTargetAndTheLimitStopTheSoundButTheRangeDoesNot) {
    draw();
    // The sliders are looked up before playback starts, since each search draws many frames and
    // moves the pointer.
    const ImVec2 range = slider_at("normalize-lra");
    const ImVec2 target = slider_at("normalize-lufs");
    const ImVec2 limit = slider_at("normalize-peak");
    click(play_button());
    ASSERT_TRUE(playing());

    // The range is clicked first because the playback must survive it; the same playback then
    // serves for the target. After the target stops it, the limit needs a fresh start.
    click(range);
    EXPECT_NE(editor_.lra, 11.0);
    EXPECT_TRUE(playing()) << "the range does not change what is heard";

    click(target);
    EXPECT_NE(editor_.lufs, -16.0);
    EXPECT_FALSE(playing());

    click(play_button());
    ASSERT_TRUE(playing());
    click(limit);
    EXPECT_NE(editor_.peak, -1.5);
    EXPECT_FALSE(playing());
}

TEST_F(NormalizeGui, AClickOnTheWaveformSeeksAndStops) {
    draw();
    click(play_button());
    ASSERT_TRUE(playing());
    const WaveStrip strip = editor_.strip();
    // The middle of the strip is half of the 4-second duration set by idle_editor, so the position
    // has to become 0.5 × 4 = 2 s.
    click(ImVec2(strip.left + (strip.right - strip.left) * 0.5F, (strip.top + strip.bottom) * 0.5F));
    EXPECT_FALSE(playing());
    EXPECT_NEAR(editor_.preview.position, 2.0, 1e-3);
}

}  // namespace
}  // namespace quintavel::editors
