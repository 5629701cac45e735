// The normalize and trim audio editors on sound files FFmpeg made: what they measure and find,
// and what their Apply writes, as FFmpeg's own meter and ffprobe read it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "editor_job_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/normalize.hpp"
#include "quintavel/editors/trim_audio.hpp"
#include "quintavel/media_testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

class SoundEditorsWithFfmpeg : public testing::SoundEditorTest {};

// Waits for the editor's probe, waveform and measurement.
void wait_until_measured(NormalizeEditor& editor) {
    for (int i = 0; i < 1000 && !(editor.is_ready() && editor.preview.waveform.outcome); ++i) {
        poll_audio_preview(editor.preview, EditorServices{});
        editor.poll_loudness();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(SoundEditorsWithFfmpeg, AQuietToneIsBroughtToTheTarget) {
    // A tone at 20 % of lavfi's level: about -36 LUFS.
    const std::string input = sound("quiet.wav", "sine=frequency=440:sample_rate=44100:duration=4",
                                    {"-af", "volume=0.2"});
    NormalizeEditor editor(input, converters_);
    wait_until_measured(editor);
    ASSERT_TRUE(editor.is_ready());
    const auto& measured = std::get<LoudnessMeasured>(editor.loudness).loudness;
    EXPECT_NEAR(measured.integrated, *quintavel::testing::ebur128_integrated(ffmpeg_, input), 1.0);
    EXPECT_GT(editor.gain().gain, 3.0F) << "about 20 dB";

    const fs::path made = made_by(editor);
    const auto after = quintavel::testing::ebur128_integrated(ffmpeg_, made);
    ASSERT_TRUE(after) << made;
    EXPECT_NEAR(*after, -16.0, 1.0);
    EXPECT_NEAR(*quintavel::testing::ffprobe_duration(ffmpeg_, made), 4.0, 0.1);
}

TEST_F(SoundEditorsWithFfmpeg, AVeryQuietToneGetsAtMost30Decibels) {
    // At 5 %: about -48 LUFS, 32 dB below the target.
    const std::string input = sound("faint.wav", "sine=frequency=440:sample_rate=44100:duration=4",
                                    {"-af", "volume=0.05"});
    NormalizeEditor editor(input, converters_);
    wait_until_measured(editor);
    ASSERT_TRUE(editor.is_ready());
    const double before = std::get<LoudnessMeasured>(editor.loudness).loudness.integrated;
    ASSERT_LT(before, -46.0);
    EXPECT_NEAR(editor.gain().gain, 31.62F, 0.01F);
    const auto after = quintavel::testing::ebur128_integrated(ffmpeg_, made_by(editor));
    ASSERT_TRUE(after);
    EXPECT_NEAR(*after, before + 30.0, 0.5);
}

TEST_F(SoundEditorsWithFfmpeg, TheSilentEndsAreFoundAndCutOff) {
    // One second of silence, three of a tone, one of silence.
    const std::string input =
        sound("talk.wav", "aevalsrc=if(between(t\\,1\\,4)\\,0.5*sin(2*PI*330*t)\\,0):s=44100:d=5");
    TrimAudioEditor editor(input, converters_);
    for (int i = 0; i < 1000 && !(editor.is_ready() && editor.preview.waveform.outcome); ++i) {
        poll_audio_preview(editor.preview, EditorServices{});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(editor.is_ready());
    EXPECT_NEAR(editor.end_value(), 5.0, 0.05);
    editor.switch_auto_trim(true);
    EXPECT_NEAR(editor.start, 0.95, 0.02);
    ASSERT_TRUE(editor.end);
    EXPECT_NEAR(*editor.end, 4.05, 0.02);

    const fs::path made = made_by(editor);
    EXPECT_NEAR(*quintavel::testing::ffprobe_duration(ffmpeg_, made), 3.1, 0.06);
}

}  // namespace
}  // namespace quintavel::editors
