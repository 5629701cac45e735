// The join editor without FFmpeg: clip probes the test answers by hand, readiness, the order the
// move buttons give and the join job's inputs, and the cards' thumbnails.
#include "quintavel/editors/join.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Clip probes are played by hand here: Probes hands the editor one open channel per path and keeps
// the sending ends, so a test can answer, fail or abandon a probe. Answers are taken in by
// poll_clips or by drawing, and readiness, order and thumbnails are looked at after that.
// answered() does the whole round for tests that need a finished editor, while JoinGui draws the
// cards, finds them among ImGui's windows and clicks their move buttons.
codec::RgbaPicture picture(std::uint32_t width, std::uint32_t height) {
    return codec::RgbaPicture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 90)};
}

using testing::sound_info;
using testing::video_info;

// Left without a picture, this is a clip that was probed well but whose first frame could not be
// grabbed; it still counts as a video.
JoinEntryMessage video_entry(std::optional<codec::RgbaPicture> first_frame = std::nullopt) {
    return JoinEntry{video_info(4.0, std::nullopt, true, {640, 360}), std::move(first_frame)};
}

// Probes that wait until the test answers them, by path.
struct Probes {
    std::map<fs::path, platform::Sender<JoinEntryMessage>> senders;

    ClipProbeStart start() {
        // The function keeps a pointer to this Probes, so the object has to be alive whenever the
        // editor starts a probe.
        return [this](const fs::path& path) {
            auto [sender, receiver] = platform::make_channel<JoinEntryMessage>(0);
            // A second probe of the same path replaces the first one's sender, which closes the
            // earlier channel. Tests therefore use different paths for clips they answer
            // separately.
            senders.insert_or_assign(path, std::move(sender));
            JoinEntrySlot slot;
            slot.receiver.emplace(std::move(receiver));
            return slot;
        };
    }
    void answer(const fs::path& path, JoinEntryMessage message) {
        ASSERT_TRUE(senders.contains(path));
        ASSERT_TRUE(senders.at(path).send(std::move(message)));
        // Closing after the one message marks the probe as finished, as when a job's thread ends.
        senders.at(path).close();
    }
};

// An editor whose probes all answered with the messages, in input order.
JoinEditor answered(const std::vector<fs::path>& paths, std::vector<JoinEntryMessage> messages) {
    // The senders live as long as this function, so the probes are answered and polled in before
    // it returns.
    Probes probes;
    JoinEditor editor(paths, tools::Converters{}, probes.start());
    for (std::size_t i = 0; i < paths.size(); ++i) probes.answer(paths[i], std::move(messages[i]));
    // Without a store the answers are taken in but no texture is made. The pictures wait with
    // their clips until a later draw brings a store, as the test of the move buttons shows.
    editor.poll_clips(nullptr);
    return editor;
}

TEST(JoinEditor, ReadyWithTwoOrMoreAnsweredVideos) {
    const std::vector<fs::path> two = {"/v/a.mp4", "/v/b.mp4"};
    struct Case {
        const char* what;
        std::vector<fs::path> paths;
        std::vector<JoinEntryMessage> answers;
        bool ready;
    };
    // Readiness needs at least two clips and a video stream in each, so one sound file or one
    // failed probe among them is enough to hold it back.
    const std::vector<Case> cases = {
        {"two videos", two, {video_entry(), video_entry()}, true},
        {"one video alone", {"/v/a.mp4"}, {video_entry()}, false},
        {"a sound file among them", {"/v/a.mp4", "/v/b.mp3"}, {video_entry(), JoinEntry{sound_info(4.0), std::nullopt}},
         false},
        {"a failed probe", two, {video_entry(), JoinEntryMessage(std::unexpect, "no audio or video in this file")},
         false},
        {"three videos", {"/v/a.mp4", "/v/b.mp4", "/v/c.mkv"}, {video_entry(), video_entry(), video_entry()}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(answered(c.paths, c.answers).is_ready(), c.ready) << c.what;

    // A probe still running, or one whose job went without answering, keeps Apply away.
    Probes probes;
    JoinEditor editor(two, tools::Converters{}, probes.start());
    probes.answer("/v/a.mp4", video_entry());
    editor.poll_clips(nullptr);
    EXPECT_FALSE(editor.is_ready());
    // Closing without a message stands for a job that ended silently. The clip stops waiting but
    // info stays empty, unlike a reported failure, where info is set and holds the error.
    probes.senders.at("/v/b.mp4").close();
    editor.poll_clips(nullptr);
    EXPECT_FALSE(editor.is_ready());
    EXPECT_FALSE(editor.clips()[1].info.has_value());
    EXPECT_FALSE(editor.clips()[1].channel.waiting());
}

TEST(JoinEditor, TraitAnswers) {
    JoinEditor editor(std::vector<fs::path>{"/v/a.mp4"}, tools::Converters{}, Probes{}.start());
    EXPECT_EQ(editor.title_id(), MessageId::JoinVideos);
    EXPECT_EQ(editor.apply_label_id(), MessageId::JoinVideosButton);
    EXPECT_EQ(editor.window_size(), (std::pair<float, float>{560.0F, 520.0F}));
    EXPECT_TRUE(editor.scrolls_itself());
}

class JoinGui : public testing::GuiTest {
protected:
    void draw(JoinEditor& editor) {
        frame([&] { editor.ui(context()); }, size());
    }
    void click(JoinEditor& editor, ImVec2 point) {
        click_at(point, [&] { editor.ui(context()); }, size());
    }
    EditorContext context() { return EditorContext{palette_, settings_, UiLanguage::English, services}; }
    // The drawn cards' rectangles, top to bottom.
    static std::vector<ImRect> cards() {
        std::vector<ImRect> found;
        // Closed windows remain in ImGui's list, so Active limits the search to cards of the
        // latest frame.
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("join-card") != std::string_view::npos && window->Active)
                found.push_back(window->Rect());
        // The window list is not in screen order, so the cards are sorted by their top edge to let
        // an index mean a place on screen.
        std::ranges::sort(found, {}, [](const ImRect& rect) { return rect.Min.y; });
        return found;
    }
    // The move buttons (40 x 36) sit at the card's right end, inside 10 points of margin, centred
    // on the 40-point row.
    static ImVec2 down_button(const ImRect& card) { return ImVec2(card.Max.x - 10.0F - 20.0F, card.Min.y + 30.0F); }
    // Counted from the right edge: the margin, the whole "Move down" button, one item spacing,
    // then half of this button's 40 points to its centre.
    static ImVec2 up_button(const ImRect& card) {
        return ImVec2(card.Max.x - 10.0F - 40.0F - ImGui::GetStyle().ItemSpacing.x - 20.0F, card.Min.y + 30.0F);
    }
    static std::vector<fs::path> order(const JoinEditor& editor) {
        std::vector<fs::path> paths;
        for (const JoinClip& clip : editor.clips()) paths.push_back(clip.path);
        return paths;
    }

    static ImVec2 size() { return ImVec2(560, 520); }
    desktop::Settings settings_;
    FakeTextureStore store;
    EditorServices services{.textures = &store};
};

TEST_F(JoinGui, MovingTheThirdClipUpGivesTheOrderOneThreeTwo) {
    const std::vector<fs::path> paths = {"/v/one.mp4", "/v/two.mp4", "/v/three.mp4"};
    JoinEditor editor = answered(paths, {video_entry(picture(120, 68)), video_entry(), video_entry(picture(90, 120))});
    // The cards have to be drawn once before their rectangles can be found and clicked.
    draw(editor);
    std::vector<ImRect> drawn = cards();
    ASSERT_EQ(drawn.size(), 3u);

    // "Move up" on the first card and "Move down" on the last are disabled.
    click(editor, up_button(drawn[0]));
    click(editor, down_button(drawn[2]));
    EXPECT_EQ(order(editor), paths);

    click(editor, up_button(drawn[2]));
    EXPECT_EQ(order(editor), (std::vector<fs::path>{"/v/one.mp4", "/v/three.mp4", "/v/two.mp4"}));
    auto job = editor.build_job(context());
    ASSERT_TRUE(job.has_value());
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    ASSERT_NE(prepared, nullptr);
    // The job joins the clips in the order of the cards, not in the order the editor was given.
    EXPECT_EQ(prepared->inputs, (std::vector<fs::path>{"/v/one.mp4", "/v/three.mp4", "/v/two.mp4"}));
    EXPECT_EQ(prepared->edit, ops::Edit(ops::VideoJoin{}));
    EXPECT_EQ(prepared->output_dir, fs::path("/v"));

    // The first card moved down swaps with its neighbour only.
    draw(editor);
    drawn = cards();
    click(editor, down_button(drawn[0]));
    // The order was one, three, two; moving the first card down swaps it with three and leaves two
    // where it was.
    EXPECT_EQ(order(editor), (std::vector<fs::path>{"/v/three.mp4", "/v/one.mp4", "/v/two.mp4"}));

    // Thumbnails were made once each, named by the clip's place when they came, and keep that
    // name after the moves.
    std::vector<std::string> names;
    for (const auto& [id, made] : store.made) names.push_back(made.name);
    std::ranges::sort(names);
    // The first draw made both textures, when the clips stood at places 0 and 2. There is no
    // "join1" because the second clip came without a picture.
    EXPECT_EQ(names, (std::vector<std::string>{"join0", "join2"}));
    ASSERT_TRUE(editor.clips()[0].thumbnail);
    // The clip now in front is three.mp4, which carries its texture and its old name along with
    // it.
    EXPECT_EQ(store.made.at(editor.clips()[0].thumbnail->id()).name, "join2");
    EXPECT_FALSE(editor.clips()[2].thumbnail) << "the clip whose first frame could not be grabbed";
}

TEST_F(JoinGui, AnswersArrivingWhileDrawnReachTheirCards) {
    Probes probes;
    JoinEditor editor({"/v/a.mp4", "/v/b.mp4"}, tools::Converters{}, probes.start());
    draw(editor);
    EXPECT_TRUE(store.made.empty());
    EXPECT_FALSE(editor.is_ready());

    // The second clip answers first; answers find their card through the clip's own channel, so
    // their order does not matter.
    probes.answer("/v/b.mp4", JoinEntryMessage(std::unexpect, "FFmpeg failed: Invalid data found"));
    probes.answer("/v/a.mp4", video_entry(picture(120, 68)));
    draw(editor);
    ASSERT_TRUE(editor.clips()[0].thumbnail);
    EXPECT_EQ(store.made.at(editor.clips()[0].thumbnail->id()).name, "join0");
    ASSERT_TRUE(editor.clips()[1].info.has_value());
    // info has two levels: it is set once an answer came, and what it holds is false when that
    // answer was an error.
    EXPECT_FALSE(*editor.clips()[1].info);
    EXPECT_FALSE(editor.is_ready());
    // Cards: a 40-point row inside 10 points of margin, 6 points apart.
    const std::vector<ImRect> drawn = cards();
    ASSERT_EQ(drawn.size(), 2u);
    // 10 + 40 + 10 = 60 points is the least a card can measure; the failed clip's card must not be
    // smaller.
    EXPECT_GE(drawn[0].GetHeight(), 60.0F);
    EXPECT_GE(drawn[1].GetHeight(), 60.0F);
    EXPECT_NEAR(drawn[1].Min.y - drawn[0].Max.y, 6.0F, 0.5F);
}

}  // namespace
}  // namespace quintavel::editors
