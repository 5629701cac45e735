// The video preview without FFmpeg: still-frame requests (counted through a grab start the test
// answers by hand), the clamping of times, the frame grid, the filmstrip start, the playback
// command, and the playback's passes over a frame channel the test fills at a clock it chooses.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

// Solid pictures whose width works as a label: the tests give each picture its own width and read
// it back from the texture store to learn which one was uploaded. The size is computed as
// `std::size_t` so that the product does not wrap in 32 bits.
codec::RgbaPicture picture(std::uint32_t width, std::uint32_t height = 2) {
    return codec::RgbaPicture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)};
}

using testing::sound_info;
using testing::video_info;

// Grabs that run until the test answers them, in the order they were started.
struct Grabs {
    // `times` and `senders` grow together, so index i in both is the same grab. Answered grabs
    // stay in the lists, which lets a test count every grab ever started.
    std::vector<double> times;
    std::vector<platform::Sender<FrameMessage>> senders;

    // The returned function keeps a pointer to this object, so the object has to stay where it is
    // while a preview can still start grabs. Assigning `grabs = Grabs{}` is fine: it empties the
    // lists but keeps the address.
    FrameGrabStart start() {
        return [this](double time) {
            auto [sender, receiver] = platform::make_channel<FrameMessage>(0);
            times.push_back(time);
            senders.push_back(std::move(sender));
            FrameSlot slot;
            slot.receiver.emplace(std::move(receiver));
            return slot;
        };
    }
    // Closing after the message mirrors a grab that gives one answer and ends. A failed ASSERT
    // leaves just this function and marks the test as failed; the caller runs on.
    void answer(std::size_t index, FrameMessage message) {
        ASSERT_LT(index, senders.size());
        ASSERT_TRUE(senders[index].send(std::move(message)));
        senders[index].close();
    }
};

class VideoPreviewTest : public testing::GuiTest {
protected:
    // A preview whose probe (without FFmpeg) has failed; `probe` replaces that outcome.
    VideoPreview make(std::optional<tools::MediaInfo> probe = std::nullopt) {
        // With `JobMode::Inline` the probe has already run and failed when this returns, while the
        // first frame, asked for at 0.0, goes through `grabs` and stays open until the test
        // answers it.
        VideoPreview preview = new_video_preview("/videos/clip.mp4", tools::Converters{}, grabs.start(), JobMode::Inline);
        if (probe) set_probe(preview, *probe);
        return preview;
    }
    // Replacing the whole slot first drops any receiver left in it, so the slot counts as answered
    // and a later poll has no channel to read.
    static void set_probe(VideoPreview& preview, const tools::MediaInfo& info) {
        preview.probe_job = ProbeSlot{};
        preview.probe_job.outcome = ProbeMessage(info);
    }
    // Answers the running grab with a picture and takes it.
    void finish_grab(VideoPreview& preview) {
        // With no grab started, `size() - 1` wraps to the largest index and the ASSERT_LT in
        // `answer` catches it. The poll that follows may start the pending grab at once, so
        // `grabs.times.back()` can differ before and after this helper.
        grabs.answer(grabs.senders.size() - 1, picture(8));
        poll_still_frame(preview, services);
    }

    EditorContext context() { return EditorContext{palette_, settings_, desktop::UiLanguage{}, services}; }

    // `services` holds a pointer to `store`, so the store is declared first and destroyed after
    // it.
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    desktop::Settings settings_;
    Grabs grabs;
};

TEST_F(VideoPreviewTest, RequestsDuringAGrabGiveExactlyOneMoreGrabForTheLastTime) {
    VideoPreview preview = make(video_info(20.0, 25.0, true, {1920, 1080}));
    ASSERT_EQ(grabs.times, std::vector<double>{0.0}) << "the first frame is asked for when the preview is made";

    // The grab for 0.0 is still open, so each request just overwrites the single pending time:
    // 1.0, then 2.0, then 3.0, which is the one that survives.
    for (double t : {1.0, 2.0, 3.0}) request_frame(preview, t);
    poll_still_frame(preview, services);
    EXPECT_EQ(grabs.times, std::vector<double>{0.0}) << "no second grab while one runs";

    grabs.answer(0, picture(4));
    // One poll does both halves: it uploads the picture that came and starts the pending grab for
    // 3.0, which empties `pending`.
    poll_still_frame(preview, services);
    EXPECT_EQ(grabs.times, (std::vector<double>{0.0, 3.0}));
    EXPECT_FALSE(preview.pending);
    ASSERT_TRUE(preview.frame_texture);
    ASSERT_EQ(store.made.size(), 1u);
    EXPECT_EQ(store.made.begin()->second.name, "frame");
    EXPECT_EQ(store.made.begin()->second.width, 4u);

    // A grab that fails keeps the frame on screen and asks for nothing more.
    grabs.answer(1, FrameMessage(std::unexpect, "FFmpeg failed: past the end"));
    poll_still_frame(preview, services);
    EXPECT_EQ(grabs.times.size(), 2u);
    EXPECT_FALSE(preview.frame_job);
    EXPECT_EQ(store.made.begin()->second.width, 4u);
    EXPECT_EQ(store.made.begin()->second.replacements, 0u);

    // Ten moves in one grab: one further grab, for the last of them.
    request_frame(preview, 0.5);
    for (int i = 1; i <= 10; ++i) (void)show_frame_at(preview, i);
    EXPECT_EQ(grabs.times.size(), 3u);
    finish_grab(preview);
    ASSERT_EQ(grabs.times.size(), 4u);
    EXPECT_EQ(grabs.times.back(), 10.0);
    // The position follows a move at once and does not wait for the picture: the grab for 10.0 is
    // still unanswered here.
    EXPECT_EQ(preview.position, 10.0);
    // The first picture created the texture, the failed grab left it alone, and the picture for
    // 0.5 replaced its pixels, which makes one replacement.
    EXPECT_EQ(store.made.begin()->second.replacements, 1u) << "the one texture gets the new pixels";
    EXPECT_EQ(store.made.size(), 1u);

    // A grab thread gone without a word does not hold up the next request.
    finish_grab(preview);
    ASSERT_FALSE(preview.frame_job);
    request_frame(preview, 4.0);
    ASSERT_EQ(grabs.times.size(), 5u);
    // Closing without sending stands for a thread that ended silently. The poll has to treat the
    // closed channel as an end and clear `frame_job`; otherwise the request for 5.0 would wait as
    // pending forever.
    grabs.senders.back().close();
    poll_still_frame(preview, services);
    EXPECT_FALSE(preview.frame_job);
    request_frame(preview, 5.0);
    ASSERT_EQ(grabs.times.size(), 6u);
    EXPECT_EQ(grabs.times.back(), 5.0);
}

// A snapshot waits for this: nothing the preview asked for may still be on its way.
TEST_F(VideoPreviewTest, SettledOnceTheProbeTheFrameAndThePendingFrameHaveCome) {
    // Even a file with sound alone has a first frame on its way, because that frame is asked for
    // while the preview is made, before this probe result is put in.
    VideoPreview preview = make(sound_info(20.0));
    EXPECT_FALSE(video_preview_settled(preview)) << "the first frame is on its way";
    request_frame(preview, 2.0);
    // Taking the first frame starts the grab for 2.0 in the same poll, so the preview goes from
    // one open grab straight to the next without counting as settled in between.
    finish_grab(preview);
    EXPECT_FALSE(video_preview_settled(preview)) << "the pending frame is on its way";
    finish_grab(preview);
    EXPECT_TRUE(video_preview_settled(preview));

    auto [sender, receiver] = platform::make_channel<ProbeMessage>(0);
    // An open receiver without an outcome is what a running probe looks like. The frame work is
    // finished by now, so the probe alone decides the answer below.
    preview.probe_job = ProbeSlot{};
    preview.probe_job.receiver.emplace(std::move(receiver));
    EXPECT_FALSE(video_preview_settled(preview)) << "the probe has not answered";
    sender.close();
    poll_video_preview(preview, services);
    EXPECT_TRUE(video_preview_settled(preview)) << "a probe gone without a word holds nothing up";
}

TEST_F(VideoPreviewTest, ShowFrameAtClampsToTheProbedDuration) {
    struct Case {
        std::optional<double> duration;  // none: the probe has not answered
        double asked;
        double shown;
    };
    // A time that is not a number becomes 0. An unknown duration counts as 0, so every asked time
    // ends at 0 until the probe has answered.
    const Case cases[] = {
        {8.0, -3.0, 0.0}, {8.0, 100.0, 8.0}, {8.0, 2.5, 2.5}, {8.0, std::nan(""), 0.0},
        {std::nullopt, 5.0, 0.0}, {std::nullopt, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        grabs = Grabs{};
        VideoPreview preview = make();
        // `make()` leaves a failed probe behind, so the slot is emptied for the cases in which the
        // probe is to be still running.
        if (c.duration) set_probe(preview, video_info(*c.duration, 25.0, true, {1920, 1080}));
        else preview.probe_job = ProbeSlot{};
        // The first grab must be out of the way: while it ran, the move below would just be stored
        // as pending and `grabs.times.back()` would still be the 0.0 of the first frame.
        finish_grab(preview);
        EXPECT_EQ(show_frame_at(preview, c.asked), c.shown) << c.asked;
        EXPECT_EQ(preview.position, c.shown) << c.asked;
        EXPECT_EQ(grabs.times.back(), c.shown) << c.asked;
    }

    // Any move stops a playback.
    VideoPreview playing = make(video_info(8.0, 25.0, true, {1920, 1080}));
    auto [sender, receiver] = platform::make_channel<tools::TimedFrame>(0);
    // The playback is put together by hand, with a channel whose sending end the test keeps,
    // because no decoder can be started without FFmpeg.
    playing.playback.emplace();
    playing.playback->frames = std::move(receiver);
    (void)show_frame_at(playing, 1.0);
    EXPECT_FALSE(playing.playback);
    // A send fails once the receiver is gone, which shows that the move destroyed the playback's
    // channel and did not merely mark the playback as stopped.
    EXPECT_FALSE(sender.send(tools::TimedFrame{0.0, picture(2)})) << "the frame channel is closed";
}

TEST_F(VideoPreviewTest, StepFrameMovesOnTheFrameGrid) {
    struct Case {
        std::optional<double> frame_rate;
        double position;
        std::int32_t n;
        double expected;
    };
    // The position is rounded to a whole frame, n is added and the sum is turned back into
    // seconds. At 25 frames a second, 0.5 s is 12.5 frames, which rounds to 13; less 3 that is 10,
    // or 0.4 s. Rounding halves to even would give 12 and end at 0.36. In the last case 99.99 s is
    // 2499.75 frames, rounded to 2500; 5 more make 100.2 s, cut to 100.
    const Case cases[] = {
        {std::nullopt, 1.0, 1, 1.04},  // no rate: 0.04 s frames
        {std::nullopt, 0.0, -1, 0.0},  // never before 0
        {0.0, 1.0, 1, 1.04},           // a rate of 0 counts as none
        {25.0, 1.01, 1, 1.04},         // 25.25 frames round to 25
        {25.0, 1.02, 1, 1.08},         // 25.5 frames round away from zero to 26
        {25.0, 0.5, -3, 0.4},
        {30.0, 2.0, 1, 61.0 / 30.0},
        {25.0, 99.99, 5, 100.0},       // clamped at the end
    };
    for (const Case& c : cases) {
        grabs = Grabs{};
        VideoPreview preview = make(video_info(100.0, c.frame_rate, true, {1920, 1080}));
        finish_grab(preview);
        // Written directly so that no grab is started for it; the step then starts its own grab at
        // once, and its time can be compared with the new position.
        preview.position = c.position;
        step_frame(preview, c.n);
        EXPECT_NEAR(preview.position, c.expected, 1e-9) << c.position << " by " << c.n;
        EXPECT_NEAR(grabs.times.back(), c.expected, 1e-9) << c.position << " by " << c.n;
    }
}

TEST_F(VideoPreviewTest, ArrowKeysStepFramesShiftStepsOneSecondAndSpacePlays) {
    constexpr ImGuiKey LEFT = ImGuiKey_LeftArrow;
    constexpr ImGuiKey RIGHT = ImGuiKey_RightArrow;
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        std::optional<double> frame_rate;
        ImGuiKey key;
        bool shift;
        double expected;  // from 2 s
    };
    // With Shift the number of frames follows the rate so that the step stays one second: at 60
    // frames a second, 2 s is frame 120, and 60 more give frame 180, which is 3 s.
    const Case cases[] = {
        {25.0, RIGHT, true, 3.0},        // 25 frames
        {25.0, RIGHT, false, 2.04},
        {25.0, LEFT, true, 1.0},
        {60.0, RIGHT, true, 3.0},        // 60 frames
        {std::nullopt, RIGHT, true, 3.0},  // 25 frames of 0.04 s
    };
    for (const Case& c : cases) {
        grabs = Grabs{};
        VideoPreview preview = make(video_info(10.0, c.frame_rate, true, {1920, 1080}));
        finish_grab(preview);
        preview.position = 2.0;
        const auto body = [&] { transport_row(preview, context(), true); };
        frame(body);
        // ImGui queues key events and hands them out when the next frame begins, so both events
        // must come before the `frame` call that is to react to them.
        io.AddKeyEvent(ImGuiMod_Shift, c.shift);
        io.AddKeyEvent(c.key, true);
        frame(body);
        // The keys are released and one more frame is run, so that the next case begins with a
        // fresh press and without Shift held.
        io.AddKeyEvent(c.key, false);
        io.AddKeyEvent(ImGuiMod_Shift, false);
        frame(body);
        EXPECT_NEAR(preview.position, c.expected, 1e-9) << c.key << (c.shift ? " with Shift" : "");
    }

    // Space is play/pause only with the play button. Within a frame of the end, play starts from
    // 0 (and without FFmpeg nothing plays).
    constexpr ImGuiKey SPACE = ImGuiKey_Space;
    for (const bool with_play : {false, true}) {
        grabs = Grabs{};
        VideoPreview preview = make(video_info(10.0, 25.0, true, {1920, 1080}));
        finish_grab(preview);
        // 0.01 s before the end is less than one frame of 0.04 s. Starting here makes Space
        // visible in a test in which nothing can play: the jump to 0 is the trace that play
        // leaves.
        preview.position = 9.99;
        const auto body = [&] { transport_row(preview, context(), with_play); };
        frame(body);
        io.AddKeyEvent(SPACE, true);
        frame(body);
        io.AddKeyEvent(SPACE, false);
        frame(body);
        EXPECT_EQ(preview.position, with_play ? 0.0 : 9.99) << with_play;
    }
}

TEST_F(VideoPreviewTest, FilmstripStartsOnlyForAVideoStreamWithADuration) {
    const tools::MediaInfo sound = sound_info(30.0);
    struct Case {
        const char* name;
        std::optional<ProbeMessage> probe;
        bool starts;
    };
    const Case cases[] = {
        {"audio only", ProbeMessage(sound), false},
        {"video without a duration", ProbeMessage(video_info(std::nullopt, 25.0, true, {1920, 1080})), false},
        {"failed probe", ProbeMessage(std::unexpect, "FFmpeg failed: no audio or video in this file"), false},
        {"probe running", std::nullopt, false},
        {"video", ProbeMessage(video_info(4.0, 25.0, true, {1920, 1080})), true},
    };
    for (const Case& c : cases) {
        VideoPreview preview = make();
        preview.probe_job = ProbeSlot{};
        preview.probe_job.outcome = c.probe;
        // The first poll starts the job, which runs inline and has its outcome at once; the second
        // gives the preview the chance to take that outcome up. The slot stays filled afterwards,
        // so `has_value()` still tells whether a strip was started.
        poll_video_preview(preview, services);
        poll_video_preview(preview, services);
        EXPECT_EQ(preview.filmstrip_job.has_value(), c.starts) << c.name;
        EXPECT_TRUE(preview.strip_textures.empty()) << c.name << ": without FFmpeg the strip is empty";
    }

    // An arrived strip becomes one texture per picture, in order.
    VideoPreview preview = make(video_info(4.0, 25.0, true, {1920, 1080}));
    // Filling the slot by hand keeps the poll from starting a job of its own. The widths 96, 97
    // and 98 mark the order of the pictures.
    preview.filmstrip_job.emplace();
    preview.filmstrip_job->outcome = FilmstripMessage{picture(96, 54), picture(97, 54), picture(98, 54)};
    poll_video_preview(preview, services);
    ASSERT_EQ(preview.strip_textures.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& made = store.made.at(preview.strip_textures[i]->id());
        EXPECT_EQ(made.name, "strip" + std::to_string(i));
        EXPECT_EQ(made.width, 96u + i);
    }
}

TEST_F(VideoPreviewTest, StatusTextWhileProbingAfterAFailureAndWithoutVideo) {
    const tools::MediaInfo sound = sound_info(3.0);
    struct Case {
        std::optional<ProbeMessage> probe;
        std::optional<std::string> text;
    };
    // No text means that there is a video to show. After a failure the tool's own error follows
    // the general sentence on a second line.
    const Case cases[] = {
        {std::nullopt, "Loading\u2026"},
        {ProbeMessage(std::unexpect, "required tool `FFmpeg` was not found"),
         "Can't open this file\nrequired tool `FFmpeg` was not found"},
        {ProbeMessage(sound), "There is no video in this file"},
        {ProbeMessage(video_info(3.0, 25.0, true, {1920, 1080})), std::nullopt},
    };
    for (const Case& c : cases) {
        VideoPreview preview = make();
        preview.probe_job = ProbeSlot{};
        preview.probe_job.outcome = c.probe;
        EXPECT_EQ(video_status_text(preview, desktop::UiLanguage{}), c.text);
        bool shown = false;
        // The drawing function has to agree with the text function: it returns true exactly for
        // the states that have a text.
        frame([&] { shown = video_status_message(preview, palette_, desktop::UiLanguage{}, 200.0F); });
        EXPECT_EQ(shown, c.text.has_value());
    }
}

TEST_F(VideoPreviewTest, TransportButtonsStepBackAndForward) {
    VideoPreview preview = make(video_info(10.0, 25.0, true, {1920, 1080}));
    finish_grab(preview);
    preview.position = 2.0;
    // Without the play button: previous frame at the row's left, next frame beside it.
    const auto body = [&] { transport_row(preview, context(), false); };
    frame(body);  // a new window is laid out in its first frame before it takes the pointer
    // The points are fixed to the row's layout in the test window, so a change of button size,
    // spacing or padding moves the buttons away from them.
    click_at(ImVec2(28, 26), body);
    EXPECT_NEAR(preview.position, 1.96, 1e-9);
    // Each click steps on from the position the one before it left: frame 49 (1.96 s) to 50 to 51,
    // which is 2.04 s. The grabs these steps ask for are never answered, and the position moves
    // all the same.
    click_at(ImVec2(76, 26), body);
    click_at(ImVec2(76, 26), body);
    EXPECT_NEAR(preview.position, 2.04, 1e-9);
}

TEST(VideoPlaybackCommand, FilterAndArguments) {
    // `min(640,iw)` and its twin for the height keep small videos from being enlarged, and the
    // aspect ratio option shrinks one side further where needed, so the picture fits a box of 640
    // by 640.
    EXPECT_EQ(playback_filter(25.0),
              "fps=25.000,scale='min(640,iw)':'min(640,ih)':force_original_aspect_ratio=decrease:flags=bilinear");
    struct Rate {
        std::optional<double> rate;
        double fps;
    };
    // A rate that is absent, zero or negative becomes 25 and one above 30 is cut to 30; 24000/1001
    // passes through unrounded.
    for (const Rate& r : {Rate{std::nullopt, 25.0}, Rate{60.0, 30.0}, Rate{25.0, 25.0}, Rate{24000.0 / 1001.0,
                                                                                             24000.0 / 1001.0},
                          Rate{0.0, 25.0}, Rate{-5.0, 25.0}})
        EXPECT_EQ(playback_fps(r.rate), r.fps) << (r.rate ? *r.rate : -1.0);

    // The path is one element of the list, so its space needs no quoting. `-ss` stands before
    // `-i`, which makes FFmpeg seek in the input instead of decoding everything up to the start.
    // The start is rounded to milliseconds: 1.23456 gives 1.235.
    EXPECT_EQ(playback_args("/videos/a b.mp4", 1.23456, 30.0),
              (std::vector<std::string>{"-v", "error", "-ss", "1.235", "-i", "/videos/a b.mp4", "-an", "-sn", "-vf",
                                        "fps=30.000,scale='min(640,iw)':'min(640,ih)':force_original_aspect_ratio="
                                        "decrease:flags=bilinear",
                                        "-f", "image2pipe", "-c:v", "bmp", "-"}));
    // Element 3 is the start time, where a negative value becomes 0, and element 9 in the next
    // check is the filter. Both indices shift if an argument is put in before them.
    EXPECT_EQ(playback_args("/v.mp4", -2.0, 23.976)[3], "0.000");
    EXPECT_EQ(playback_args("/v.mp4", 0.0, 24000.0 / 1001.0)[9].substr(0, 10), "fps=23.976");
}

TEST_F(VideoPreviewTest, PlaybackShowsDueFramesSkipsLateOnesAndEndsAfterTheLastFrame) {
    VideoPreview preview = make(video_info(0.3, 25.0, true, {1920, 1080}));
    // This creates the frame texture that the playback writes into; the replacement count taken
    // next is the baseline for the uploads below.
    finish_grab(preview);
    const std::size_t frame_texture_replacements = store.made.begin()->second.replacements;
    auto [sender, receiver] = platform::make_channel<tools::TimedFrame>(0);
    preview.playback.emplace();
    preview.playback->frames = std::move(receiver);
    const auto texture_width = [&] { return store.made.at((*preview.frame_texture)->id()).width; };

    // 0.00 is late and skipped, 0.04 is the latest due frame, 0.08 is held for later.
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(sender.send(tools::TimedFrame{0.04 * i, picture(10 + i)}));
    // The clock is on the same scale as the frame times, so the wait is the held frame's time less
    // the clock: 0.08 - 0.05 = 0.03.
    EXPECT_NEAR(advance_playback(preview, services, 0.05), 0.03, 1e-9) << "the wait runs to the held frame";
    EXPECT_EQ(preview.position, 0.04);
    EXPECT_EQ(texture_width(), 11u);
    EXPECT_EQ(store.made.begin()->second.replacements, frame_texture_replacements + 1) << "0.00 was never uploaded";
    ASSERT_TRUE(preview.playback->held_frame);

    // Not yet due: it waits, nothing changes.
    EXPECT_NEAR(advance_playback(preview, services, 0.07), 0.01, 1e-9);
    EXPECT_EQ(preview.position, 0.04);
    EXPECT_EQ(texture_width(), 11u);

    // Nothing more decoded yet: the next look comes a 60th of a second later.
    EXPECT_NEAR(advance_playback(preview, services, 0.08), 1.0 / 60.0, 1e-9);
    EXPECT_EQ(texture_width(), 12u);
    EXPECT_EQ(preview.position, 0.08);
    // A frame far ahead is waited for at most 0.05 s at a time.
    ASSERT_TRUE(sender.send(tools::TimedFrame{0.2, picture(13)}));
    // The frame is 0.11 s ahead, and the limit cuts the wait to 0.05.
    EXPECT_NEAR(advance_playback(preview, services, 0.09), 0.05, 1e-9);
    EXPECT_EQ(preview.position, 0.08);

    // The stream ends in the same pass as the last due frame: that frame first, the end next.
    sender.close();
    (void)advance_playback(preview, services, 0.1);
    // The closed channel alone does not end the playback: the frame for 0.2 has been read from it
    // but not yet shown.
    EXPECT_TRUE(preview.playback) << "a held frame is still to come";
    (void)advance_playback(preview, services, 0.25);
    EXPECT_TRUE(preview.playback);
    EXPECT_EQ(preview.position, 0.2);
    EXPECT_EQ(texture_width(), 13u);
    (void)advance_playback(preview, services, 0.26);
    EXPECT_FALSE(preview.playback);
    // The last frame was at 0.2, yet the position jumps to the probed duration, so the next play
    // counts as starting from the end.
    EXPECT_EQ(preview.position, 0.3) << "the end moves to the duration";
    EXPECT_EQ(texture_width(), 13u) << "the last frame stays on screen";
}

TEST_F(VideoPreviewTest, PlayNearTheEndStartsAtZeroAndPauseFetchesTheFrameAfresh) {
    struct Case {
        double position;
        double expected;
    };
    // The limit is one frame, 0.04 s at this rate: 9.97 leaves 0.03 s and starts over, while 9.95
    // leaves 0.05 s and stays.
    for (const Case& c : {Case{9.97, 0.0}, Case{10.0, 0.0}, Case{9.95, 9.95}, Case{0.0, 0.0}}) {
        VideoPreview preview = make(video_info(10.0, 25.0, true, {1920, 1080}));
        preview.position = c.position;
        start_video_playback(preview, services);  // without FFmpeg nothing plays
        EXPECT_FALSE(preview.playback);
        EXPECT_EQ(preview.position, c.expected) << c.position;
    }

    VideoPreview preview = make(video_info(10.0, 25.0, true, {1920, 1080}));
    // With the first grab finished, the one that the pause asks for starts immediately and is the
    // last entry in `grabs.times`.
    finish_grab(preview);
    preview.position = 4.2;
    // An empty playback is enough to count as playing, so the same call that starts a playback now
    // stops it.
    preview.playback.emplace();
    start_video_playback(preview, services);
    EXPECT_FALSE(preview.playback) << "pause";
    EXPECT_EQ(preview.position, 4.2);
    EXPECT_EQ(grabs.times.back(), 4.2);
}

TEST_F(VideoPreviewTest, PlaceholderMapsTheDisplaySizeBeforeTheFirstFrame) {
    VideoPreview preview = make(video_info(10.0, 25.0, true, {1920, 1080}));
    PictureView view;
    frame([&] { view = frame_view(preview, palette_.card, 300.0F); });
    const float width = view.response.max.x - view.response.min.x;
    EXPECT_FLOAT_EQ(view.response.max.y - view.response.min.y, 300.0F);
    // The picture keeps 8 points free on each side, so 300 points leave 284, and the tighter side
    // sets the scale. 284/1080 is about 0.263, so the height decides once the view is about 521
    // points wide. The check that the picture begins 8 points below the top relies on that.
    const float scale = std::min(284.0F / 1080.0F, (width - 16.0F) / 1920.0F);
    EXPECT_FLOAT_EQ(view.scale, scale);
    EXPECT_FLOAT_EQ(view.min.y, view.response.min.y + 8.0F);
    EXPECT_FLOAT_EQ(view.max.x - view.min.x, 1920.0F * scale);
    EXPECT_FLOAT_EQ((view.min.x + view.max.x) / 2, (view.response.min.x + view.response.max.x) / 2);

    // The picture that arrives is 8 by 2, a ratio of 4, so the 16:9 result below can come only
    // from the probed size.
    finish_grab(preview);
    frame([&] { view = frame_view(preview, palette_.card, 300.0F); });
    EXPECT_NEAR((view.max.x - view.min.x) / (view.max.y - view.min.y), 16.0 / 9.0, 1e-3)
        << "the frame is fitted by the display size, not by the 8 x 2 picture";
}

// A preview's jobs run where it was told when it was made: the probe and the first frame, and as
// much the frames and the filmstrip it starts later, whatever mode another preview has.
TEST(VideoPreviewJobs, EveryJobOfAPreviewRunsInItsOwnMode) {
    // HOME points to an empty directory before the previews are made, because inline jobs already
    // run inside `new_video_preview`. The directory is declared first and so outlives the changed
    // variable.
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env("HOME", home.path().string());
    const std::string missing = "required tool `FFmpeg` was not found";
    const std::string refused = "could not start a background task: ";
    // No grab start is passed here, so frame requests go through the preview's own job mode, which
    // is what the test is about.
    VideoPreview inline_preview = new_video_preview("/videos/a.mp4", tools::Converters{}, {}, JobMode::Inline);
    VideoPreview refused_preview = new_video_preview("/videos/b.mp4", tools::Converters{}, {}, JobMode::Refused);
    struct Case {
        VideoPreview* preview;
        std::string error_start;
    };
    // The inline preview comes again after the refused one, to show that using one preview leaves
    // the other's mode unchanged. The loop must therefore put back the state it changes.
    const Case cases[] = {{&inline_preview, missing}, {&refused_preview, refused}, {&inline_preview, missing}};
    EditorServices services;
    for (const Case& c : cases) {
        VideoPreview& preview = *c.preview;
        SCOPED_TRACE(preview.path.string());
        ASSERT_TRUE(preview.probe_job.outcome);
        ASSERT_FALSE(preview.probe_job.outcome->has_value());
        EXPECT_TRUE(preview.probe_job.outcome->error().starts_with(c.error_start)) << preview.probe_job.outcome->error();

        // A later frame: answered when it is asked for.
        poll_still_frame(preview, services);
        // The poll has taken the failed first frame. With the slot empty, the request below starts
        // its job at once instead of becoming pending.
        ASSERT_FALSE(preview.frame_job);
        request_frame(preview, 2.0);
        ASSERT_TRUE(preview.frame_job);
        ASSERT_TRUE(preview.frame_job->outcome);
        ASSERT_FALSE(preview.frame_job->outcome->has_value());
        EXPECT_TRUE(preview.frame_job->outcome->error().starts_with(c.error_start));
        poll_still_frame(preview, services);

        // The filmstrip, once the probe knows the video.
        preview.filmstrip_job.reset();
        preview.strip_textures.clear();
        // The failed probe is set aside and a known video put in its place, since a strip starts
        // only after a probe that found a video with a duration.
        const ProbeSlot probe = std::exchange(preview.probe_job, ProbeSlot{});
        preview.probe_job.outcome = ProbeMessage(video_info(4.0, 25.0, false, {64, 36}));
        poll_video_preview(preview, services);
        ASSERT_TRUE(preview.filmstrip_job);
        EXPECT_FALSE(preview.filmstrip_job->waiting());
        ASSERT_TRUE(preview.filmstrip_job->outcome);
        // A strip carries no error text: a failure is an empty list in both modes, so the check is
        // that the job has answered, not why it failed.
        EXPECT_TRUE(preview.filmstrip_job->outcome->empty());
        // Puts the failed probe back, because the third case looks at the first preview's probe
        // outcome again.
        preview.probe_job.outcome = probe.outcome;
    }
}

}  // namespace
}  // namespace quintavel::editors
