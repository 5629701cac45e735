// The sound output's data callbacks, the device formats it plays, and the stream that owns a
// playback's feed.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_audio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_sound_device.hpp"
#include "quintavel/editors/sound_output.hpp"

namespace quintavel::editors {
namespace {

using testing::FakeSoundDevice;

// A feed whose reader is the test: the chunks given are waiting in the channel; `ended` closes
// the channel after them, as a reader thread does at the end of FFmpeg's output.
struct TestFeed {
    // While this end is open, an empty channel means that a chunk is late; once it is closed, an
    // empty channel means the end of the sound.
    platform::Sender<std::vector<float>> sender;
    // Held by pointer so that a test can hand it to a stream. After that move it is null, and the
    // helpers below must not be called.
    std::unique_ptr<PlaybackFeed> feed = std::make_unique<PlaybackFeed>();

    // The chunks are sent before anything reads, so they have to fit in the channel made with 8;
    // the tests here give at most three.
    TestFeed(std::uint16_t channels, std::optional<std::uint64_t> limit, const std::vector<std::vector<float>>& chunks,
             bool ended, std::uint32_t rate = 48000, double start = 0.0) {
        auto [tx, rx] = platform::make_channel<std::vector<float>>(8);
        for (const auto& chunk : chunks) EXPECT_TRUE(tx.send(chunk));
        if (ended) tx.close();
        sender = std::move(tx);
        feed->limit = limit;
        feed->chunks = std::move(rx);
        feed->played_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
        feed->finished = std::make_shared<std::atomic<bool>>(false);
        feed->chunk_time = start;
        feed->rate = rate;
        feed->channels = channels;
    }

    std::vector<float> fill_f32(std::size_t samples) {
        // No expected sample is -9, so a slot that the callback leaves unwritten shows up; silence
        // has to be written as 0.
        std::vector<float> out(samples, -9.0F);
        fill_output_f32(*feed, out);
        return out;
    }
    std::uint64_t played() const { return feed->played_frames->load(); }
    bool finished() const { return feed->finished->load(); }
};

// The source is stereo whatever the device has. For one channel the two sides are averaged: (0.5 -
// 0.25) / 2 = 0.125 and (1.0 + 0.0) / 2 = 0.5. The count is in source frames, so a frame cut to
// one slot still counts, and silent frames do not.
TEST(SoundOutput, FramesAreMixedToTheDevicesChannels) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::size_t samples;
        std::vector<float> expected;
        std::uint64_t played;
    };
    // Two stereo frames: (0.5, -0.25) and (1.0, 0.0).
    const std::vector<Case> cases = {
        {"mono gets the mean", 1, 2, {0.125F, 0.5F}, 2},
        {"stereo as it is", 2, 4, {0.5F, -0.25F, 1.0F, 0.0F}, 2},
        {"six channels, 3 to 6 silent", 6, 12, {0.5F, -0.25F, 0, 0, 0, 0, 1.0F, 0, 0, 0, 0, 0}, 2},
        {"a last frame cut to one slot gets the mean", 2, 3, {0.5F, -0.25F, 0.5F}, 2},
        {"a channel count of 0 counts as 1", 0, 2, {0.125F, 0.5F}, 2},
        {"frames beyond the sound are silent", 2, 6, {0.5F, -0.25F, 1.0F, 0.0F, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFeed feed(c.channels, std::nullopt, {{0.5F, -0.25F, 1.0F, 0.0F}}, false);
        EXPECT_EQ(feed.fill_f32(c.samples), c.expected);
        EXPECT_EQ(feed.played(), c.played);
        // The sender is still open, so running out of samples is not the end.
        EXPECT_FALSE(feed.finished());
    }
}

TEST(SoundOutput, TheLimitStopsThePlayingAndEndsTheStretch) {
    {
        SCOPED_TRACE("limit 0: nothing taken from the buffer, finished by the first callback");
        TestFeed feed(2, 0, {{0.5F, 0.5F, 0.5F, 0.5F}}, false);
        EXPECT_EQ(feed.fill_f32(4), std::vector<float>(4, 0.0F));
        EXPECT_EQ(feed.played(), 0u);
        EXPECT_TRUE(feed.finished());
        // The chunk has moved from the channel to the buffer, but its four samples stay there
        // because the limit lets no frame out.
        EXPECT_EQ(feed.feed->buffer.size(), 4u);
    }
    {
        SCOPED_TRACE("limit 1: one frame, then silence");
        TestFeed feed(2, 1, {{0.5F, 0.25F, 0.5F, 0.25F}}, false);
        EXPECT_EQ(feed.fill_f32(4), (std::vector<float>{0.5F, 0.25F, 0, 0}));
        EXPECT_EQ(feed.played(), 1u);
        EXPECT_TRUE(feed.finished());
    }
    {
        SCOPED_TRACE("the limit counts over callbacks");
        TestFeed feed(2, 3, {{0.1F, 0.1F, 0.2F, 0.2F, 0.3F, 0.3F, 0.4F, 0.4F}}, false);
        EXPECT_EQ(feed.fill_f32(4), (std::vector<float>{0.1F, 0.1F, 0.2F, 0.2F}));
        EXPECT_FALSE(feed.finished());
        // Two of the three frames went out in the first callback, so one is left for this one; the
        // fourth frame is held back although it is there.
        EXPECT_EQ(feed.fill_f32(4), (std::vector<float>{0.3F, 0.3F, 0, 0}));
        EXPECT_EQ(feed.played(), 3u);
        EXPECT_TRUE(feed.finished());
    }
}

TEST(SoundOutput, TheEndOfTheSourcePlaysWhatIsLeftAndNeverTheOddSample) {
    // Five samples: two frames and one sample over.
    TestFeed feed(2, std::nullopt, {}, false);
    {
        SCOPED_TRACE("a chunk that is late leaves silence and does not move the count");
        EXPECT_EQ(feed.fill_f32(4), std::vector<float>(4, 0.0F));
        EXPECT_EQ(feed.played(), 0u);
        EXPECT_FALSE(feed.finished());
    }
    // Two stereo frames take four samples, which leaves 0.5 without a partner.
    EXPECT_TRUE(feed.sender.send({0.1F, 0.2F, 0.3F, 0.4F, 0.5F}));
    feed.sender.close();
    {
        SCOPED_TRACE("the buffer has what this callback needs: the end is not seen yet");
        EXPECT_EQ(feed.fill_f32(4), (std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F}));
        EXPECT_EQ(feed.played(), 2u);
        EXPECT_FALSE(feed.finished());
    }
    {
        SCOPED_TRACE("the end: the odd sample stays, the stretch is finished");
        // One sample is buffered and the channel is closed and empty. Half a frame cannot be
        // played, so the callback gives silence and marks the end.
        EXPECT_EQ(feed.fill_f32(4), std::vector<float>(4, 0.0F));
        EXPECT_EQ(feed.played(), 2u);
        EXPECT_TRUE(feed.finished());
        EXPECT_EQ(feed.feed->buffer.size(), 1u);
    }

    SCOPED_TRACE("played and ended in one callback");
    TestFeed once(2, std::nullopt, {{0.1F, 0.2F, 0.3F, 0.4F, 0.5F}}, true);
    // The callback asks for four frames and the source has two. The fifth sample must not be heard
    // on the left side, so its slot is 0.
    EXPECT_EQ(once.fill_f32(8), (std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F, 0, 0, 0, 0}));
    EXPECT_EQ(once.played(), 2u);
    EXPECT_TRUE(once.finished());
}

// Samples are multiplied by 32768, held within the 16-bit range and cut toward zero. 0.5 gives
// 16384; 1.0 gives 32768, which is held at 32767; 0.1 gives 3276.8 and so 3276; -0.00001 gives
// about -0.33 and so 0.
TEST(SoundOutput, SixteenBitSamplesAreScaledClampedAndTruncated) {
    struct Case {
        std::uint16_t channels;
        float left;
        float right;
        std::vector<std::int16_t> expected;
    };
    // A NaN has no defined conversion to an integer, so it has to become 0 before the cast,
    // without touching the other side of its frame.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {2, 1.0F, -1.0F, {32767, -32768}},
        {2, 0.5F, -0.00001F, {16384, 0}},
        {2, 2.0F, -3.0F, {32767, -32768}},
        {2, 0.99999F, -0.5F, {32767, -16384}},
        {2, 0.1F, -0.1F, {3276, -3276}},  // toward zero, not to the nearest
        {2, nan, 0.25F, {0, 8192}},
        // The mean first, then the conversion.
        {1, 1.0F, 0.0F, {16384}},
        {1, 0.00001F, -0.00003F, {0}},
        {1, 1.0F, 1.0F, {32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.left << ", " << c.right);
        TestFeed feed(c.channels, std::nullopt, {{c.left, c.right}}, false);
        // Room for one frame; 99 is no expected value, so an unwritten slot fails the comparison.
        std::vector<std::int16_t> out(c.channels, 99);
        fill_output_i16(*feed.feed, out);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(feed.played(), 1u);
    }
}

// A chunk's time is the start plus the length of the chunks before it. Four samples are two
// frames, 0.2 s at 10 frames a second, so the times are 1.0, 1.2 and 1.4.
TEST(SoundOutput, EachChunkPassesTheCallbackWithItsTimeBeforeItPlays) {
    // 10 frames a second, two frames a chunk: 0.2 s each.
    TestFeed feed(2, std::nullopt,
                  {{0.1F, 0.1F, 0.1F, 0.1F}, {0.2F, 0.2F, 0.2F, 0.2F}, {0.3F, 0.3F, 0.3F, 0.3F}}, false, 10, 1.0);
    std::vector<double> times;
    // The samples are changed in place, and the doubled values in the output show that the change
    // comes before playing. It runs inside the fill calls on this thread, so it can hold the local
    // list by reference.
    feed.feed->on_chunk = [&](std::span<float> samples, std::uint32_t rate, double time) {
        EXPECT_EQ(rate, 10u);
        times.push_back(time);
        for (float& sample : samples) sample *= 2.0F;
    };
    {
        SCOPED_TRACE("one frame needs one chunk: no more is taken");
        EXPECT_EQ(feed.fill_f32(2), (std::vector<float>{0.2F, 0.2F}));
        EXPECT_EQ(times, (std::vector<double>{1.0}));
    }
    {
        SCOPED_TRACE("four frames: one left over, the next two chunks taken");
        // The frame left from the first chunk gives 0.2, the second chunk gives two frames of 0.4,
        // and the third gives one of 0.6 and keeps its last frame in the buffer.
        EXPECT_EQ(feed.fill_f32(8), (std::vector<float>{0.2F, 0.2F, 0.4F, 0.4F, 0.4F, 0.4F, 0.6F, 0.6F}));
        ASSERT_EQ(times.size(), 3u);
        EXPECT_DOUBLE_EQ(times[1], 1.2);
        EXPECT_DOUBLE_EQ(times[2], 1.4);
    }
    // One frame from the first callback and four from the second.
    EXPECT_EQ(feed.played(), 5u);

    SCOPED_TRACE("six channels: one frame needs two samples, so one chunk");
    // Counting the six output slots as samples needed would take all three chunks; one stereo
    // frame is enough, and the other four slots are silent.
    TestFeed six(6, std::nullopt, {{0.1F, 0.1F}, {0.2F, 0.2F}, {0.3F, 0.3F}}, false);
    int taken = 0;
    six.feed->on_chunk = [&](std::span<float>, std::uint32_t, double) { ++taken; };
    EXPECT_EQ(six.fill_f32(6), (std::vector<float>{0.1F, 0.1F, 0, 0, 0, 0}));
    EXPECT_EQ(taken, 1);
}

// The SYS names stand for the machine's own byte order. On a little-endian machine AUDIO_F32MSB is
// the foreign order, so it counts as Other although its samples are floats.
TEST(SoundOutput, OnlyNativeFloatAndSixteenBitDeviceFormatsPlay) {
    struct Case {
        SDL_AudioFormat format;
        SampleKind kind;
    };
    const std::vector<Case> cases = {
        {AUDIO_F32SYS, SampleKind::F32},  {AUDIO_S16SYS, SampleKind::I16},    {AUDIO_S32SYS, SampleKind::Other},
        {AUDIO_U8, SampleKind::Other},     {AUDIO_U16SYS, SampleKind::Other}, {AUDIO_F32MSB, SampleKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(sample_kind_of_sdl_format(c.format), c.kind);
    }
}

// The decoder of a feed: a program that runs until it is killed.
platform::Child long_running_decoder() {
    // It does not end by itself, so when it is gone, dropping the feed has ended it.
    platform::Command command;
    command.program = "/usr/bin/sleep";
    command.search_path = false;
    command.args = {"infinity"};
    command.stdin_mode = platform::Stdio::Null;
    auto child = platform::spawn(command);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
}

// Signal 0 only asks whether the process is there, and an error other than ESRCH still means that
// it is. A killed child that nobody has waited for also still exists, so false means that it was
// both ended and reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(SoundOutput, TheStreamOwnsTheFeedAndDroppingItEndsTheDecoder) {
    FakeSoundDevice device(std::nullopt);
    {
        SCOPED_TRACE("a stream plays its kind's callback over the feed");
        TestFeed feed(2, std::nullopt, {{0.5F, -0.5F}}, false);
        feed.feed->decoder.emplace(long_running_decoder());
        // The id is read here because the feed moves into the stream below and can no longer be
        // reached through the test.
        const pid_t decoder = feed.feed->decoder->id();
        auto stream = open_output_stream(device, {48000, 2, SampleKind::I16}, std::move(feed.feed));
        ASSERT_NE(stream, nullptr);
        // One frame was given and two are pulled: 0.5 * 32768 = 16384 and its negative, then a
        // silent frame.
        EXPECT_EQ(device.pull_i16(2), (std::vector<std::int16_t>{16384, -16384, 0, 0}));
        // The decoder has to be alive at this point, or its absence after the reset would prove
        // nothing.
        EXPECT_TRUE(process_exists(decoder));
        stream.reset();
        EXPECT_FALSE(process_exists(decoder));
    }
    {
        SCOPED_TRACE("an unplayable kind opens nothing and drops the feed");
        TestFeed feed(2, std::nullopt, {}, false);
        feed.feed->decoder.emplace(long_running_decoder());
        const pid_t decoder = feed.feed->decoder->id();
        // The device already opened a stream in the block above, so the count is compared with its
        // value from before the call.
        const int opened = device.opened;
        EXPECT_EQ(open_output_stream(device, {48000, 2, SampleKind::Other}, std::move(feed.feed)), nullptr);
        EXPECT_EQ(device.opened, opened);
        EXPECT_FALSE(process_exists(decoder));
    }
    {
        SCOPED_TRACE("a stream that does not open drops the feed");
        TestFeed feed(2, std::nullopt, {}, false);
        feed.feed->decoder.emplace(long_running_decoder());
        const pid_t decoder = feed.feed->decoder->id();
        // The refusal stays set on the shared device, so this block comes last.
        device.refuse_open = true;
        EXPECT_EQ(open_output_stream(device, {48000, 2, SampleKind::F32}, std::move(feed.feed)), nullptr);
        EXPECT_FALSE(process_exists(decoder));
    }
}

TEST(SoundOutput, TheSystemDeviceOpensAStreamInItsOwnFormat) {
    // The sound library's stand-in driver, as in every run without a sound card.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL reads the driver's name when its audio starts, so the variable is set before a device is
    // used.
    const std::unique_ptr<SoundDevice> system = make_system_sound_device();
    SoundDevice& device = *system;
    const std::optional<OutputFormat> format = device.default_format();
    ASSERT_TRUE(format.has_value());
    EXPECT_GT(format->rate, 0u);
    EXPECT_GT(format->channels, 0u);
    // The default format is opened next, and a kind of Other would be refused, as the last check
    // shows.
    ASSERT_NE(format->kind, SampleKind::Other);
    std::unique_ptr<OutputStream> stream = device.open(*format, [](std::span<std::byte> buffer) {
        // Zero bytes are silence both as floats and as signed 16-bit samples, so the callback fits
        // either kind.
        std::fill(buffer.begin(), buffer.end(), std::byte{0});
    });
    EXPECT_NE(stream, nullptr);
    stream.reset();
    EXPECT_EQ(device.open({48000, 2, SampleKind::Other}, [](std::span<std::byte>) {}), nullptr);
}

// The sound system runs while a system device that used it lives, and stops with the last one: a
// later device (or a forked process) starts it afresh.
TEST(SoundOutput, TheSoundSystemStopsWithTheLastSystemDevice) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        const std::unique_ptr<SoundDevice> first = make_system_sound_device();
        std::unique_ptr<SoundDevice> second = make_system_sound_device();
        // Asking for the format is what makes each device use the sound system; creating it alone
        // is not relied on here.
        ASSERT_TRUE(first->default_format().has_value());
        ASSERT_TRUE(second->default_format().has_value());
        // The first device still holds the sound system, so dropping the second must not stop it.
        second.reset();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    // The first device went at the end of the block, and with it the last use.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// A process playing through the system's device still ends on SIGTERM: the sound library must not
// take the signal for itself.
TEST(SoundOutput, TerminationStillEndsAProcessThatPlays) {
    // The child writes a byte here once its stream is open. A SIGTERM sent earlier could arrive
    // before the sound library had started and would show nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A fork copies only the calling thread, so a sound thread of the parent would be missing in
    // the child; the child starts the sound system itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::unique_ptr<SoundDevice> system = make_system_sound_device();
        SoundDevice& device = *system;
        const std::optional<OutputFormat> format = device.default_format();
        // _exit leaves at once, without running the test program's exit handlers a second time in
        // the copy.
        if (!format) ::_exit(3);
        std::unique_ptr<OutputStream> stream = device.open(*format, [](std::span<std::byte> buffer) {
            std::fill(buffer.begin(), buffer.end(), std::byte{0});
        });
        if (stream == nullptr) ::_exit(4);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
        // pause returns when a handler has run, so the loop keeps a child that catches SIGTERM
        // alive, and the parent can tell the difference.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd wait_ready{ready[0], POLLIN, 0};
    // Waits at most 20 seconds. A child that ended also wakes the poll, through the closed pipe,
    // so the read below tells the two apart: it gets 0 bytes in that case.
    ASSERT_EQ(::poll(&wait_ready, 1, 20000), 1) << "the child did not start playing";
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child ended before playing";
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    // Up to 500 looks with 10 ms between them, about 5 seconds. WNOHANG gives 0 while the child
    // runs, so a child that ignores the signal cannot hang the test.
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught, so the blocking wait returns and no child is left behind before
    // the test fails.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "SIGTERM did not end the process";
    }
    // waitpid gives -1 on an error, which also ends the loop; the status means something only when
    // the child's own id came back.
    ASSERT_EQ(ended, child);
    // An orderly exit after a caught SIGTERM would fail here: the signal itself has to be what
    // ended the process.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace quintavel::editors
