// The bitrate editor: the size estimate, the formats that take a bitrate (in any case), readiness,
// Reset and the edit.
#include "quintavel/editors/bitrate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <limits>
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

// Checks the number and its text together. The size is kbps times 125 bytes for each second: 128 *
// 125 * 180 = 2,880,000.
TEST(BitrateEstimate, KilobitsTimesSecondsInWholeBytes) {
    struct Case {
        std::uint32_t kbps;
        double seconds;
        std::uint64_t bytes;
        const char* text;
    };
    // NaN fails every ordered comparison, so it is tested apart from zero and negative lengths.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 64 kbps for 1.00001 s is 8000.08 bytes, cut to 8000. Lengths that are no use give 0 bytes
    // but still a text of 1 KB, and a product too large for 64 bits stops at the largest value
    // instead of wrapping round.
    const std::vector<Case> cases = {
        {128, 180.0, 2'880'000, "About 2.9 MB"},  // three minutes at 128 kbps
        {320, 180.0, 7'200'000, "About 7.2 MB"},
        {64, 1.00001, 8'000, "About 8 KB"},  // truncated to whole bytes
        {128, 0.0, 0, "About 1 KB"},         // unknown duration: the smallest text
        {128, -5.0, 0, "About 1 KB"},
        {128, nan, 0, "About 1 KB"},
        {320, 1e300, std::numeric_limits<std::uint64_t>::max(), "About 18446744073.7 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kbps << " kbps for " << c.seconds << " s");
        EXPECT_EQ(estimated_bytes(c.kbps, c.seconds), c.bytes);
        EXPECT_EQ(bitrate_estimate_text(UiLanguage::English, c.kbps, c.seconds), c.text);
    }
}

// Only the path is passed, so no file has to exist. A missing or unknown extension counts as a
// format without a bitrate.
TEST(BitrateFormats, TheExtensionDecidesInAnyCase) {
    struct Case {
        const char* path;
        bool takes;
    };
    const std::vector<Case> cases = {
        {"/m/a.mp3", true},  {"/m/A.MP3", true},   {"/m/a.m4a", true},  {"/m/a.ogg", true},
        {"/m/a.opus", true}, {"/m/a.Opus", true},  {"/m/a.wav", false}, {"/m/A.WAV", false},
        {"/m/a.flac", false}, {"/m/a.aiff", false}, {"/m/noext", false}, {"/m/a.xyz", false},
    };
    for (const Case& c : cases) EXPECT_EQ(file_takes_bitrate(c.path), c.takes) << c.path;
}

// An empty probe stands for one still running and an unexpected value for one that failed. Both
// keep the editor from being ready, even with a format that would do.
TEST(BitrateEditorState, ReadyWithASucceededProbeOfAFormatWithABitrate) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<ProbeMessage> probe;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"probe running", "/m/a.mp3", std::nullopt, false},
        {"probe failed", "/m/a.mp3", std::unexpected(std::string("broken")), false},
        {"mp3", "/m/a.mp3", sound_info(180.0), true},
        {"WAV in capitals", "/m/A.WAV", sound_info(180.0), false},
        {"flac", "/m/a.flac", sound_info(180.0), false},
        // The sound is not looked at: a picture-only mp4 is ready all the same.
        {"mp4 without sound", "/m/clip.mp4", sound_info(4.0, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peaks are empty in all cases, which shows that readiness does not wait for a
        // waveform.
        BitrateEditor editor(answered_audio_preview(c.path, c.probe, tools::WavePeaks{}), tools::Converters{});
        EXPECT_EQ(editor.is_ready(), c.ready);
    }
}

// Starts from the default, so the first check and the last one together show that Reset and a new
// editor agree.
TEST(BitrateEditorState, ResetGoesBackTo128AndApplyEncodesAtTheChoice) {
    BitrateEditor editor(answered_audio_preview("/m/song.mp3", sound_info(180.0), tools::WavePeaks{}),
                         tools::Converters{});
    EXPECT_EQ(editor.kbps, 128u);
    // A value other than the default, so the edit cannot pass by ignoring the choice.
    editor.kbps = 192;
    const auto prepared = testing::prepared_edit(editor);
    // Stops here if there is no edit, because the next lines read through the pointer.
    ASSERT_TRUE(prepared);
    // std::get throws if the edit is of another kind, so this checks the kind as well as the
    // number.
    EXPECT_EQ(std::get<ops::AudioBitrate>(prepared->edit).kbps, 192u);
    EXPECT_EQ(prepared->inputs, std::vector<std::filesystem::path>{"/m/song.mp3"});

    editor.reset();
    EXPECT_EQ(editor.kbps, 128u);
}

}  // namespace
}  // namespace quintavel::editors
