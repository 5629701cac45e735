// The frames editor without FFmpeg: a preview whose probe the test sets, still frames and
// thumbnail grabs the test answers by hand; the picks' de-duplication and order, thumbnails
// arriving, failing or never coming, the demonstration input, reset, and the strip's buttons.
#include "quintavel/editors/frames.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The tests play the background jobs themselves: Grabs hands the editor slots whose sending ends
// it keeps, so a test decides when, in which order and whether a grab answers. FramesTest::make
// puts an editor on a preview with the probe state the test asks for. An answer reaches its pick
// when poll_thumbnails runs or the editor is drawn, so tests send, then poll or draw, then look at
// the picks and at the textures recorded in the store. Pictures here are one flat value, since the
// tests look at their sizes and not their pixels.
codec::RgbaPicture picture(std::uint32_t width, std::uint32_t height) {
    return codec::RgbaPicture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 120)};
}

using testing::video_info;

// Grabs (still frames or thumbnails) that run until the test answers them, in start order.
template <class Message>
struct Grabs {
    std::vector<double> times;
    std::vector<platform::Sender<Message>> senders;

    std::function<JobSlot<Message>(double)> start() {
        // The returned function keeps a pointer to this Grabs, which must therefore stay in place
        // for as long as an editor may start grabs. The fixture's members outlive the editors
        // local to each test body.
        return [this](double time) {
            // No one is receiving when answer() sends on this same thread, so the channel has to
            // take a message without a waiting reader.
            auto [sender, receiver] = platform::make_channel<Message>(0);
            // times and senders grow together, so one index means the same grab in both. It counts
            // grabs in the order they started, not places in the strip.
            times.push_back(time);
            senders.push_back(std::move(sender));
            JobSlot<Message> slot;
            // The slot owns the one receiving end. When the editor drops the slot, a later send
            // returns false, which tests use to see that a pick's grab was let go.
            slot.receiver.emplace(std::move(receiver));
            return slot;
        };
    }
    void answer(std::size_t index, Message message) {
        ASSERT_LT(index, senders.size());
        // Sending must succeed, so this helper fits grabs whose pick still exists; tests of a
        // removed pick call send on the sender directly.
        ASSERT_TRUE(senders[index].send(std::move(message)));
        senders[index].close();
    }
};

class FramesTest : public testing::GuiTest {
protected:
    // An editor on a preview whose probe gave `probe` (none: the probe failed, as it does
    // without FFmpeg); `waiting` leaves the probe running.
    FramesEditor make(std::optional<tools::MediaInfo> probe, bool waiting = false) {
        VideoPreview preview = new_video_preview("/videos/clip.mp4", tools::Converters{}, frames.start(), JobMode::Inline);
        if (waiting) {
            auto [sender, receiver] = platform::make_channel<ProbeMessage>(0);
            // The fixture holds the sending end so that the channel stays open after make()
            // returns. Were it destroyed here, the probe would count as gone instead of running.
            probe_sender.emplace(std::move(sender));
            // A fresh slot drops whatever the preview's own probe left behind before the waiting
            // receiver goes in.
            preview.probe_job = ProbeSlot{};
            preview.probe_job.receiver.emplace(std::move(receiver));
        } else if (probe) {
            preview.probe_job = ProbeSlot{};
            // Setting the outcome directly makes the probe count as answered at once, with no
            // channel or poll.
            preview.probe_job.outcome = ProbeMessage(*probe);
        }
        // Pick thumbnails are recorded in thumbs and the preview's still frames in frames, so
        // counts in thumbs are not disturbed by moving the preview.
        return FramesEditor(std::move(preview), tools::Converters{}, thumbs.start());
    }
    static std::vector<double> times(const FramesEditor& editor) {
        std::vector<double> found;
        for (const FramePick& pick : editor.picks()) found.push_back(pick.time);
        return found;
    }
    static void add_at(FramesEditor& editor, double time) {
        (void)show_frame_at(editor.preview(), time);
        // The editor adds the frame at the preview's position, so the preview has to be moved
        // there first.
        editor.add_current_frame();
    }
    EditorContext context() { return EditorContext{palette_, settings_, UiLanguage::English, services}; }
    void draw(FramesEditor& editor) {
        frame([&] { editor.ui(context()); }, size());
    }
    void click(FramesEditor& editor, ImVec2 point) {
        click_at(point, [&] { editor.ui(context()); }, size());
    }
    // The strip's scroll area as drawn in the last frame.
    static std::optional<ImRect> strip() {
        // ImGui puts the parent's name and a slash before a child window's own name, hence the
        // search inside the name. Windows stay in this list after they stop being drawn, so Active
        // is needed to leave out a strip from an earlier frame.
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("/picks_") != std::string_view::npos && window->Active)
                return window->Rect();
        return std::nullopt;
    }

    static ImVec2 size() { return ImVec2(620, 600); }  // within the display
    FakeTextureStore store;
    // Drawing through context() puts textures into the same store that tests pass to
    // poll_thumbnails.
    EditorServices services{.textures = &store};
    Grabs<FrameMessage> frames;
    Grabs<FrameMarkMessage> thumbs;
    std::optional<platform::Sender<ProbeMessage>> probe_sender;
    desktop::Settings settings_;
};

TEST_F(FramesTest, PicksAreKeptOncePerFrameAndInTimeOrder) {
    FramesEditor editor = make(video_info(10.0, 25.0, false, {640, 360}));
    EXPECT_FALSE(editor.is_ready());
    for (double t : {5.0, 1.0, 3.0}) add_at(editor, t);
    EXPECT_EQ(times(editor), (std::vector<double>{1.0, 3.0, 5.0}));
    // Grabs start in the order of adding, while the picks above are sorted by time.
    EXPECT_EQ(thumbs.times, (std::vector<double>{5.0, 1.0, 3.0})) << "one grab per added frame";

    // "Add Frame" again at the same place, or less than a microsecond away, adds nothing.
    editor.add_current_frame();
    // Both times lie half a microsecond from the pick at 3.0, one on each side.
    add_at(editor, 3.0000005);
    add_at(editor, 2.9999995);
    EXPECT_EQ(times(editor), (std::vector<double>{1.0, 3.0, 5.0}));
    EXPECT_EQ(thumbs.times.size(), 3u);
    // Two microseconds away makes a new pick, although at 25 frames a second both times fall into
    // the same 0.04 s frame: picks are compared by time here.
    add_at(editor, 3.000002);
    EXPECT_EQ(times(editor), (std::vector<double>{1.0, 3.0, 3.000002, 5.0}));
    // Index 2 in time order is the pick at 3.000002, which leaves 1, 3 and 5 for the job.
    editor.remove_pick(2);
    EXPECT_TRUE(editor.is_ready());

    auto job = editor.build_job(context());
    ASSERT_TRUE(job.has_value());
    // The job is looked into through its concrete type and is not run, so no FFmpeg is needed.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    // The picks travel as a list of times in strip order, with no interval set.
    EXPECT_EQ(prepared->edit, ops::Edit(ops::VideoFrames{.at = {1.0, 3.0, 5.0}, .every = std::nullopt}));
    EXPECT_EQ(prepared->inputs, (std::vector<fs::path>{"/videos/clip.mp4"}));
    EXPECT_EQ(prepared->output_dir, fs::path("/videos"));
}

TEST_F(FramesTest, ThumbnailsArriveFailOrNeverCome) {
    FramesEditor editor = make(video_info(10.0, 25.0, false, {640, 360}));
    for (double t : {1.0, 2.0, 3.0, 4.0}) add_at(editor, t);
    editor.poll_thumbnails(&store);
    // Polling passes over grabs that still wait and makes no texture for them.
    EXPECT_TRUE(store.made.empty());

    // The picks were added in rising time, so here grab number and strip place agree.
    thumbs.answer(0, picture(160, 90));
    thumbs.answer(1, std::nullopt);     // the grab failed
    thumbs.senders[2].close();          // the grab's thread went without a word
    thumbs.answer(3, picture(90, 160));
    editor.poll_thumbnails(&store);
    const std::vector<FramePick>& picks = editor.picks();
    ASSERT_EQ(picks.size(), 4u);
    // A picture, a reported failure and a closed channel all end the waiting, so none of these
    // picks is polled for ever.
    for (const FramePick& pick : picks) EXPECT_FALSE(pick.grab.waiting()) << pick.time;
    ASSERT_TRUE(picks[0].thumbnail && picks[0].picture);
    EXPECT_EQ(store.made.at(picks[0].thumbnail->id()).name, "pick0");
    EXPECT_EQ(picks[0].picture->width, 160u);
    EXPECT_FALSE(picks[1].thumbnail || picks[1].picture) << "a failed grab keeps the pick waiting";
    EXPECT_FALSE(picks[2].thumbnail || picks[2].picture);
    ASSERT_TRUE(picks[3].thumbnail);
    // The number in the name is the pick's place in the strip, not a count of textures: the second
    // texture made is "pick3".
    EXPECT_EQ(store.made.at(picks[3].thumbnail->id()).name, "pick3");
    EXPECT_EQ(store.made.size(), 2u);
    EXPECT_TRUE(editor.is_ready()) << "picks without pictures still count";

    // Removing the second of three pictured picks leaves the others with their pictures.
    FramesEditor three = make(video_info(10.0, 25.0, false, {640, 360}));
    for (double t : {1.0, 2.0, 3.0}) add_at(three, t);
    // thumbs is shared with the first editor, which started grabs 0 to 3, so this editor's three
    // grabs are 4 to 6.
    for (std::size_t i = 4; i < 7; ++i) thumbs.answer(i, picture(16, 9));
    three.poll_thumbnails(&store);
    const ImTextureID first = three.picks()[0].thumbnail->id();
    const ImTextureID last = three.picks()[2].thumbnail->id();
    three.remove_pick(1);
    // Polling again after the removal shows that the remaining picks keep their own textures and
    // are not matched anew by place.
    three.poll_thumbnails(&store);
    ASSERT_EQ(times(three), (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(three.picks()[0].thumbnail->id(), first);
    EXPECT_EQ(three.picks()[1].thumbnail->id(), last);
    EXPECT_TRUE(three.picks()[1].picture);
    // There is no pick 5 among the two left; such an index is ignored.
    three.remove_pick(5);
    EXPECT_EQ(three.picks().size(), 2u);

    // A pick removed before its grab answers: the late answer goes nowhere.
    add_at(three, 6.0);
    // 6.0 sorts behind 1.0 and 3.0, so the new pick is at index 2.
    three.remove_pick(2);
    EXPECT_FALSE(thumbs.senders.back().send(picture(4, 4)));
}

// The slider and the frame steps reach the end of the video, where no frame is: a pick there is
// the last frame, inside the video as saving frames needs.
TEST_F(FramesTest, APickAtTheVeryEndIsTheLastFrame) {
    FramesEditor editor = make(video_info(4.0, 25.0, false, {640, 360}));
    // At 25 frames a second the last frame starts at 4.0 - 1 / 25 = 3.96, and that is the time
    // stored.
    add_at(editor, 4.0);
    add_at(editor, 3.96);  // the same frame again
    ASSERT_EQ(editor.picks().size(), 1u);
    // The time is worked out in floating point, so it is compared with a tiny tolerance and not
    // exactly.
    EXPECT_NEAR(editor.picks()[0].time, 3.96, 1e-9);
    const auto job = editor.build_job(context());
    ASSERT_TRUE(job.has_value()) << job.error();
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    const auto& edit = std::get<ops::VideoFrames>(prepared->edit);
    ASSERT_EQ(edit.at.size(), 1u);
    EXPECT_LT(edit.at[0], 4.0);
}

TEST_F(FramesTest, DemoInputTakesTheMiddleFrameOnce) {
    struct Case {
        const char* what;
        std::optional<tools::MediaInfo> probe;
        bool waiting;
        // The expected picks also decide the expected readiness: an empty list means the editor
        // must not be ready.
        std::vector<double> picks;
    };
    const std::vector<Case> cases = {
        {"a 10 s video", video_info(10.0, 25.0, false, {640, 360}), false, {5.0}},
        {"no known duration", video_info(std::nullopt, 25.0, false, {640, 360}), false, {0.0}},
        {"the probe failed", std::nullopt, false, {}},
        {"the probe still runs", std::nullopt, true, {}},
    };
    // With a known length the pick is at half of it, 10.0 / 2 = 5.0; with none it falls back to
    // 0.0. Without a successful probe there is no pick at all.
    for (const Case& c : cases) {
        FramesEditor editor = make(c.probe, c.waiting);
        editor.fill_demo_input();
        EXPECT_EQ(times(editor), c.picks) << c.what;
        EXPECT_EQ(editor.is_ready(), !c.picks.empty()) << c.what;
        if (!c.picks.empty()) {
            // The demonstration input also moves the preview, so the frame shown is the one
            // picked.
            EXPECT_EQ(editor.preview().position, c.picks[0]) << c.what;
        }
    }

    // Nothing more once a pick exists.
    FramesEditor editor = make(video_info(10.0, 25.0, false, {640, 360}));
    add_at(editor, 2.0);
    // The pick at 2.0 stops the demonstration input from adding 5.0 and from moving the preview.
    editor.fill_demo_input();
    EXPECT_EQ(times(editor), std::vector<double>{2.0});
    EXPECT_EQ(editor.preview().position, 2.0);
}

TEST_F(FramesTest, ResetEmptiesTheStripAndLeavesThePreview) {
    FramesEditor editor = make(video_info(10.0, 25.0, false, {640, 360}));
    add_at(editor, 1.0);
    add_at(editor, 7.5);
    thumbs.answer(0, picture(16, 9));
    // One grab is answered and one still waits, so reset has to drop a pick of either kind.
    editor.poll_thumbnails(&store);
    editor.reset();
    EXPECT_TRUE(editor.picks().empty());
    EXPECT_FALSE(editor.is_ready());
    // 7.5 is where the second add left the preview.
    EXPECT_EQ(editor.preview().position, 7.5);
    EXPECT_FALSE(thumbs.senders[1].send(std::nullopt)) << "the waiting pick's receiving end is gone";
}

TEST_F(FramesTest, StripButtonsAddShowAndRemoveFrames) {
    FramesEditor editor = make(video_info(10.0, 25.0, false, {640, 360}));
    (void)show_frame_at(editor.preview(), 4.0);
    // The strip's rectangle exists only after a frame was drawn, and the click points below are
    // worked out from it.
    draw(editor);
    std::optional<ImRect> area = strip();
    ASSERT_TRUE(area);
    // The empty strip already has room for the tallest thumbnail, 64 points.
    EXPECT_GE(area->GetHeight(), 64.0F);

    // "Add Frame" sits at the right end of the row just above the strip.
    const float row_y = area->Min.y - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight() / 2.0F;
    const ImVec2 add(area->Max.x - 8.0F, row_y);
    click(editor, add);
    click(editor, add);
    EXPECT_EQ(times(editor), std::vector<double>{4.0}) << "twice at the same position adds one pick";

    (void)show_frame_at(editor.preview(), 2.0);
    // The pick at 2.0 goes in front, so the pick at 4.0 moves to index 1 while its grab stays
    // number 0.
    click(editor, add);
    ASSERT_EQ(times(editor), (std::vector<double>{2.0, 4.0}));

    // The second pick's picture arrives while drawn; clicking it shows its frame.
    thumbs.answer(0, picture(160, 90));
    draw(editor);
    ASSERT_TRUE(editor.picks()[1].thumbnail);
    EXPECT_EQ(store.made.at(editor.picks()[1].thumbnail->id()).name, "pick1");
    area = strip();
    ASSERT_TRUE(area);
    // The first pick still waits, so its column is as wide as the waiting box, and the second
    // begins one spacing further on.
    const float column = PICK_WAITING_WIDTH + ImGui::GetStyle().ItemSpacing.x;
    // The 160x90 picture is drawn at 96x54, so a point 40 across and 20 down lies inside it.
    click(editor, ImVec2(area->Min.x + column + 40.0F, area->Min.y + 20.0F));
    EXPECT_EQ(editor.preview().position, 4.0);

    // The "×" of the first column (under the waiting box, right of the time) removes that pick.
    float time_width = 0.0F;
    frame([&] {
        // The width depends on the font, so the text is measured inside a frame and with the
        // monospace font at the size this sum assumes for the label.
        ui::ScopedFont mono(ui::FontFamily::Monospace, 13.0F);
        time_width = ImGui::CalcTextSize("0:02.00").x;
    });
    // Across: the time's width, one spacing, then 6 points into the button. Down: the waiting box,
    // one spacing, then half the button's height.
    const ImVec2 remove(area->Min.x + time_width + ImGui::GetStyle().ItemSpacing.x + 6.0F,
                        area->Min.y + PICK_WAITING_HEIGHT + ImGui::GetStyle().ItemSpacing.y +
                            ImGui::GetFrameHeight() / 2.0F);
    click(editor, remove);
    EXPECT_EQ(times(editor), std::vector<double>{4.0});
    ASSERT_TRUE(editor.picks()[0].thumbnail) << "the other pick keeps its picture";
}

TEST_F(FramesTest, OnlyTheMessageShowsWhileTheProbeRunsOrAfterItFailed) {
    // The same must hold for a running probe and for a failed one: no strip is drawn and the
    // demonstration input adds nothing.
    for (const bool waiting : {true, false}) {
        FramesEditor editor = make(std::nullopt, waiting);
        draw(editor);
        EXPECT_FALSE(strip()) << waiting;
        editor.fill_demo_input();
        EXPECT_TRUE(editor.picks().empty());
    }
}

TEST(FramesEditor, TraitAnswersAndThumbnailSizes) {
    FramesEditor editor(new_video_preview("/videos/clip.mp4", tools::Converters{}, {}, JobMode::Inline), tools::Converters{});
    EXPECT_EQ(editor.title_id(), MessageId::VideoFrames);
    EXPECT_EQ(editor.apply_label_id(), MessageId::SaveFrames);
    EXPECT_EQ(editor.window_size(), (std::pair<float, float>{620.0F, 760.0F}));
    EXPECT_FALSE(editor.scrolls_itself());
    struct Case {
        std::uint32_t width, height;
        float shown_width, shown_height;
    };
    // Pictures shrink to fit 96x64 with their shape kept. For 160x90 the width decides, 96 / 160 =
    // 0.6, giving 96x54; for 90x160 the height decides, 64 / 160 = 0.4, giving 36x64. A side of
    // zero gives an empty size instead of a division by zero.
    for (const Case c : {Case{160, 90, 96.0F, 54.0F}, Case{90, 160, 36.0F, 64.0F}, Case{160, 160, 64.0F, 64.0F},
                         Case{0, 10, 0.0F, 0.0F}}) {
        const ImVec2 size = pick_thumbnail_size(c.width, c.height);
        EXPECT_FLOAT_EQ(size.x, c.shown_width) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(size.y, c.shown_height) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace quintavel::editors
