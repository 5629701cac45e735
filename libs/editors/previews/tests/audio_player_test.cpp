// Starting a sound playback: the decoder's arguments and every way it gives no player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sound_device.hpp"
#include "quintavel/editors/audio_player.hpp"

namespace quintavel::editors {
namespace {

using testing::FakeSoundDevice;

// The start time is written with three decimals, rounded and never below zero: 1.23456 gives
// 1.235, 3599.9996 carries over to 3600.000 and -2 gives 0.000.
TEST(AudioPlayer, TheDecoderStartsAtTheTimeAndDecodesFloatStereoAtTheDevicesRate) {
    struct Case {
        double from;
        std::uint32_t rate;
        const char* seek;
    };
    const std::vector<Case> cases = {
        {0.0, 48000, "0.000"}, {1.23456, 44100, "1.235"}, {-2.0, 48000, "0.000"}, {3599.9996, 96000, "3600.000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seek);
        const std::string rate = std::to_string(c.rate);
        // The path with a space has to remain a single argument. The seek option stands before the
        // input so that FFmpeg applies it to reading the input, and the closing dash sends the
        // samples to standard output.
        EXPECT_EQ(sound_playback_args("/music/a b.mp3", c.from, c.rate),
                  (std::vector<std::string>{"-v", "error", "-ss", c.seek, "-i", "/music/a b.mp3", "-vn", "-ac", "2",
                                            "-ar", rate, "-f", "f32le", "-"}));
    }
}

// Each case breaks one requirement and keeps the others good, so the refusal can be traced to it.
TEST(AudioPlayer, AnythingMissingGivesNoPlayer) {
    struct Case {
        const char* name;
        std::optional<OutputFormat> format;
        std::optional<std::filesystem::path> ffmpeg;
        bool refuse_open;
    };
    const OutputFormat stereo{48000, 2, SampleKind::F32};
    const std::vector<Case> cases = {
        {"no output device", std::nullopt, "/usr/bin/true", false},
        {"a 24-bit device", OutputFormat{48000, 2, SampleKind::Other}, "/usr/bin/true", false},
        {"a rate of 0", OutputFormat{0, 2, SampleKind::F32}, "/usr/bin/true", false},
        {"no FFmpeg", stereo, std::nullopt, false},
        {"FFmpeg that does not start", stereo, "/nonexistent/ffmpeg", false},
        {"a stream that does not open", stereo, "/usr/bin/true", true},
    };
    // In the last case the decoder starts and just the stream fails to open, so a late failure
    // must also end with no player and a silent device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSoundDevice device(c.format);
        device.refuse_open = c.refuse_open;
        tools::Converters converters;
        converters.ffmpeg = c.ffmpeg;
        EXPECT_FALSE(start_audio_player(&device, converters, "/tmp/sound.wav", false, unchanged_chunks(), 0.0, 1.0));
        EXPECT_FALSE(device.playing());
    }
    SCOPED_TRACE("no device lent");
    tools::Converters converters;
    converters.ffmpeg = "/usr/bin/true";
    EXPECT_FALSE(start_audio_player(nullptr, converters, "/tmp/sound.wav", false, unchanged_chunks(), 0.0, 1.0));
}

// The device is neither stereo nor float, and the stream must still be opened in the device's own
// format. No frame has been played right after the start, so the position equals the start time of
// 2.5. Dropping empties the optional and stops the device.
TEST(AudioPlayer, APlayerPlaysOnTheDeviceInItsFormatUntilDropped) {
    FakeSoundDevice device(OutputFormat{44100, 6, SampleKind::I16});
    tools::Converters converters;
    converters.ffmpeg = "/usr/bin/true";  // decodes nothing
    std::optional<AudioPlayer> player =
        start_audio_player(&device, converters, "/tmp/sound.wav", true, unchanged_chunks(), 2.5, 4.0);
    ASSERT_TRUE(player);
    EXPECT_EQ(device.opened_format, (OutputFormat{44100, 6, SampleKind::I16}));
    EXPECT_EQ(player->rate, 44100u);
    EXPECT_DOUBLE_EQ(player->start, 2.5);
    EXPECT_DOUBLE_EQ(player->position(), 2.5);
    EXPECT_FALSE(player->has_finished());
    EXPECT_TRUE(device.playing());
    drop_audio_player(player);
    EXPECT_FALSE(player);
    EXPECT_FALSE(device.playing());
}

}  // namespace
}  // namespace quintavel::editors
