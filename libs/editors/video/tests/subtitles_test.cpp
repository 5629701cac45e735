// The subtitles editor: the inputs split into subtitle files and the rest, loading a subtitle
// file (UTF-8 only; ASS and SSA whole), the cue shown at a position (a cue's end belongs to the
// next one), the letter size on screen, readiness, picks from the dialog, reset and the edit.
#include "editor_job.hpp"
#include "video_editor_fixture.hpp"
#include "quintavel/editors/subtitles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "gui_fixture.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/ops/params.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The first cue ends at the millisecond where the second begins. The second also holds markup, a
// line break and an é written as the UTF-8 bytes C3 A9.
constexpr const char* TWO_CUES =
    "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n2\n00:00:01,000 --> 00:00:02,500\n<i>Two</i> lines\nof caf\xC3\xA9\n";

using testing::video_info;

class SubtitleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("quintavel-subtitles-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode writes the bytes exactly as given, which the encoding tests need. The stream is
    // a temporary, so it is flushed and closed before the path is returned.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Returns the subtitle settings from the prepared edit. A failed preparation or another kind
    // of edit gives default settings, so callers can go on comparing. The subtitle file travels
    // inside these settings and not in the input list.
    ops::VideoSubtitles edit_of(SubtitlesEditor& editor) {
        const auto prepared = testing::prepared_edit(editor);
        if (!prepared) return {};
        EXPECT_EQ(prepared->inputs, std::vector<fs::path>{"/videos/clip.mp4"}) << "the video alone goes to the edit";
        const auto* params = std::get_if<ops::VideoSubtitles>(&prepared->edit);
        EXPECT_NE(params, nullptr);
        return params != nullptr ? *params : ops::VideoSubtitles{};
    }
    fs::path dir_;
};

TEST(SplitSubtitleInputs, SubtitleFilesAndTheRestInInputOrder) {
    struct Case {
        std::vector<fs::path> inputs;
        std::vector<fs::path> subtitles;
        std::vector<fs::path> others;
    };
    // Only the last extension decides, in upper or lower case, and both lists keep the input
    // order. "/a/srt" has no extension and "/a/.srt.mp4" ends in .mp4, so neither is a subtitle
    // file.
    const Case cases[] = {
        {{"/a/subs.srt", "/a/clip.mp4"}, {"/a/subs.srt"}, {"/a/clip.mp4"}},
        {{"/a/clip.mp4", "/a/subs.srt"}, {"/a/subs.srt"}, {"/a/clip.mp4"}},
        {{"/a/b.mov", "/a/X.SRT", "/a/c.ass", "/a/d.txt", "/a/e.vtt", "/a/f.Ssa"},
         {"/a/X.SRT", "/a/c.ass", "/a/e.vtt", "/a/f.Ssa"},
         {"/a/b.mov", "/a/d.txt"}},
        {{"/a/clip.mp4"}, {}, {"/a/clip.mp4"}},
        {{"/a/srt", "/a/.srt.mp4"}, {}, {"/a/srt", "/a/.srt.mp4"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto [subtitles, others] = split_subtitle_inputs(c.inputs);
        EXPECT_EQ(subtitles, c.subtitles) << c.inputs.size();
        EXPECT_EQ(others, c.others) << c.inputs.size();
    }
}

TEST_F(SubtitleFiles, LoadingTakesUtf8OnlyAndAssWhole) {
    const auto utf8 = load_subtitle_file(file("subs.srt", TWO_CUES));
    ASSERT_TRUE(utf8);
    EXPECT_FALSE(utf8->styled);
    ASSERT_EQ(utf8->cues.size(), 2u);
    EXPECT_EQ(utf8->cues[1].start_ms, 1000u);
    EXPECT_EQ(utf8->cues[1].end_ms, 2500u);
    EXPECT_EQ(utf8->path, dir_ / "subs.srt");

    const auto empty = load_subtitle_file(file("empty.vtt", "WEBVTT\n\n"));
    ASSERT_TRUE(empty) << "a file without cues still loads";
    EXPECT_TRUE(empty->cues.empty());

    // The upper-case extension is recognised as well. A styled file is not broken into cues, so
    // its list is empty even though loading succeeded.
    const auto styled = load_subtitle_file(file("subs.ASS", "[Script Info]\nTitle: t\n"));
    ASSERT_TRUE(styled);
    EXPECT_TRUE(styled->styled);
    EXPECT_TRUE(styled->cues.empty());

    struct Failure {
        fs::path path;
        MessageId message;
    };
    // The byte E9 is é in Latin-1, but in UTF-8 it has to be followed by two more bytes, and here
    // a line break or quote mark follows. The encoding is checked for styled files too. A missing
    // file, a directory and an empty path all give the same message.
    const Failure failures[] = {
        {file("latin1.srt", "1\n00:00:00,000 --> 00:00:01,000\ncaf\xE9\n"), MessageId::FileNotUtf8},
        {file("latin1.ssa", "[Script Info]\nTitle: caf\xE9\n"), MessageId::FileNotUtf8},
        {dir_ / "missing.srt", MessageId::CantOpenThisFile},
        {dir_, MessageId::CantOpenThisFile},
        {fs::path(), MessageId::CantOpenThisFile},
    };
    for (const Failure& f : failures) {
        const auto loaded = load_subtitle_file(f.path);
        ASSERT_FALSE(loaded) << f.path;
        EXPECT_EQ(loaded.error(), f.message) << f.path;
    }
}

TEST(SubtitleCues, TheCueAtAPositionEndsBeforeItsEndTime) {
    const std::vector<subtitles::SubtitleCue> cues = {
        {"one", 0, 1000}, {"two", 1000, 2000}, {"later", 3000, 4000}, {"overlapping", 3500, 5000}};
    struct Case {
        double position;
        const char* shown;  // null: nothing
    };
    // A cue covers its start but not its end. At 3.7 seconds two cues apply and the first in the
    // list is shown; at 4.0 that one is over and "overlapping" takes its place. Rounding 0.9999
    // seconds to the nearest millisecond would already give 1000 and show "two".
    const Case cases[] = {
        {0.0, "one"},   {0.9999, "one"},        {1.0, "two"},     // the end of "one" is the start of "two"
        {1.9995, "two"}, {2.0, nullptr},        {2.5, nullptr},   // a gap
        {3.7, "later"}, {4.0, "overlapping"},   {5.0, nullptr},
        {-1.0, "one"},  {std::nan(""), "one"},  // negative and undefined times count as 0
    };
    for (const Case& c : cases) {
        const subtitles::SubtitleCue* cue = cue_at(cues, c.position);
        if (c.shown == nullptr) {
            EXPECT_EQ(cue, nullptr) << c.position;
        } else {
            // ASSERT stops the test here, because the next line reads through the pointer.
            ASSERT_NE(cue, nullptr) << c.position;
            EXPECT_EQ(cue->text, c.shown) << c.position;
        }
    }
    EXPECT_EQ(cue_at({}, 1.0), nullptr);
}

TEST(SubtitleCues, LetterSizeScalesWithThePictureOnScreen) {
    // The letter size is meant for a picture 288 points high and scales with the height: 24 * 360
    // / 288 = 30 and 72 * 144 / 288 = 36.
    EXPECT_FLOAT_EQ(cue_font_size(24, 360.0F), 30.0F);
    EXPECT_FLOAT_EQ(cue_font_size(24, 288.0F), 24.0F);
    EXPECT_FLOAT_EQ(cue_font_size(72, 144.0F), 36.0F);
    // The tags are removed from the shown text, but the line break between them stays.
    EXPECT_EQ(cue_display_text(subtitles::SubtitleCue{"<i>Two</i> lines\n<b>bold</b>", 0, 1}), "Two lines\nbold");
}

// The cue over a picture shown 360 points high at letter size 24: 30-point text, four black
// copies under one white one, each line's copies the same size, the white text's bottom on the
// anchor 6% of the height above the picture's bottom, centred, and nothing outside the picture.
class CuePainting : public testing::GuiTest {};

TEST_F(CuePainting, OutlinedWhiteTextOnTheAnchor) {
    const ImVec2 min(100.0F, 50.0F);
    const ImVec2 max(740.0F, 410.0F);  // 640 x 360
    float size = 0.0F;
    std::vector<ImDrawVert> vertices;
    frame([&] {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        // The count before painting marks where the cue's own vertices begin, since the window has
        // already drawn into the same list.
        const int before = painter.VtxBuffer.Size;
        size = paint_cue_text(painter, min, max, "Hello\nworld", 24);
        // Copied inside the callback, because Dear ImGui reuses the list for the next frame.
        vertices.assign(painter.VtxBuffer.Data + before, painter.VtxBuffer.Data + painter.VtxBuffer.Size);
    });
    EXPECT_FLOAT_EQ(size, 30.0F);
    std::size_t black = 0, white = 0;
    // The extremes start far outside the picture on the opposite side, so the first vertex
    // replaces them.
    float white_left = 1e9F, white_right = -1e9F, white_bottom = -1e9F, black_bottom = -1e9F;
    for (const ImDrawVert& v : vertices) {
        if (v.col == IM_COL32(0, 0, 0, 255)) {
            ++black;
            black_bottom = std::max(black_bottom, v.pos.y);
        } else if (v.col == IM_COL32(255, 255, 255, 255)) {
            ++white;
            white_left = std::min(white_left, v.pos.x);
            white_right = std::max(white_right, v.pos.x);
            white_bottom = std::max(white_bottom, v.pos.y);
        }
    }
    ASSERT_GT(white, 0u);
    // Outline and text use the same glyphs, so the vertex counts must be in the ratio four to one.
    EXPECT_EQ(black, 4 * white) << "four outline copies per white one";
    // Every vertex is either black or white, so nothing else, such as a background box, was
    // painted.
    EXPECT_EQ(black + white, vertices.size());
    // The anchor lies at 410 - 0.06 * 360 = 388.4.
    const float anchor_y = max.y - 0.06F * 360.0F;
    EXPECT_LE(white_bottom, anchor_y + 0.5F);
    EXPECT_GT(white_bottom, anchor_y - 30.0F) << "the last line sits on the anchor";
    // The outline copies are shifted against the white text, so they may reach one point lower
    // than it.
    EXPECT_LE(black_bottom, anchor_y + 1.5F);
    EXPECT_NEAR((white_left + white_right) / 2.0F, (min.x + max.x) / 2.0F, 20.0F);

    // A cue taller than the picture is drawn clipped to it.
    bool clipped = false;
    frame([&] {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        (void)paint_cue_text(painter, min, ImVec2(740.0F, 80.0F), "tall", 72);
        // ClipRect holds left, top, right and bottom in x, y, z and w. A command that draws
        // something must have its top and bottom within the picture's 50 to 80, with half a point
        // of slack. Commands without elements draw nothing and are passed over.
        for (const ImDrawCmd& command : painter.CmdBuffer)
            if (command.ElemCount > 0 && command.ClipRect.y >= 49.5F && command.ClipRect.w <= 80.5F) clipped = true;
    });
    EXPECT_TRUE(clipped);
}

TEST_F(SubtitleFiles, SubtitlesFirstThenVideoIsReadyOnceProbed) {
    const fs::path subs = file("subs.srt", TWO_CUES);
    const auto [subtitles, others] = split_subtitle_inputs({subs, "/videos/clip.mp4"});
    ASSERT_EQ(subtitles.size(), 1u);
    ASSERT_EQ(others, std::vector<fs::path>{"/videos/clip.mp4"});

    // The file is read in the constructor, independently of the probe, so the subtitles are there
    // while readiness still waits.
    SubtitlesEditor probing(subtitles.front(), testing::answered_preview(std::nullopt), tools::Converters{});
    ASSERT_TRUE(probing.subtitle()) << "the subtitles load at once";
    EXPECT_FALSE(probing.is_ready()) << "not before the probe";

    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    SubtitlesEditor editor(subtitles.front(), testing::answered_preview(clip), tools::Converters{});
    EXPECT_TRUE(editor.is_ready());
    EXPECT_EQ(editor.letter_size, 24u);
    editor.letter_size = 40;
    const ops::VideoSubtitles params = edit_of(editor);
    // The edit takes the path as the file system's own string.
    EXPECT_EQ(params.file, subs.native());
    EXPECT_EQ(params.size, std::optional<std::uint32_t>(40));

    // Reset drops the loaded file as well, which makes the editor unready although the probe
    // answer is still there.
    editor.reset();
    EXPECT_FALSE(editor.subtitle());
    EXPECT_EQ(editor.letter_size, 24u);
    EXPECT_FALSE(editor.is_ready());
    // Building does not check readiness itself: without a file it still yields an edit, with an
    // empty path and the default size.
    const ops::VideoSubtitles none = edit_of(editor);
    EXPECT_EQ(none.file, "");
    EXPECT_EQ(none.size, std::optional<std::uint32_t>(24)) << "no file counts as not styled";
}

TEST_F(SubtitleFiles, StyledFilesBuildNoLetterSize) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    SubtitlesEditor editor(file("subs.ssa", "[Script Info]\n"), testing::answered_preview(clip), tools::Converters{});
    ASSERT_TRUE(editor.subtitle());
    EXPECT_TRUE(editor.is_ready());
    // The size is left out for a styled file, so the editor's default of 24 does not get into the
    // edit.
    EXPECT_EQ(edit_of(editor).size, std::nullopt);
}

TEST_F(SubtitleFiles, ALatin1FileShowsItsMessageAndIsNotReady) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    SubtitlesEditor editor(file("latin1.srt", "1\n00:00:00,000 --> 00:00:01,000\ncaf\xE9\n"),
                           testing::answered_preview(clip), tools::Converters{});
    // A file that fails to load in the constructor leaves an editor that works, without subtitles
    // but with a message.
    EXPECT_FALSE(editor.subtitle());
    EXPECT_EQ(editor.message(), std::optional<MessageId>(MessageId::FileNotUtf8));
    EXPECT_FALSE(editor.is_ready());

    // A good file picked in the window clears the message; a bad one drops the file again.
    editor.load(file("good.srt", TWO_CUES));
    EXPECT_TRUE(editor.subtitle());
    EXPECT_EQ(editor.message(), std::nullopt);
    EXPECT_TRUE(editor.is_ready());
    // A failed load does not fall back to the good file loaded before. The old subtitles go and
    // the message takes their place.
    editor.load(dir_ / "gone.srt");
    EXPECT_FALSE(editor.subtitle());
    EXPECT_EQ(editor.message(), std::optional<MessageId>(MessageId::CantOpenThisFile));

    editor.reset();
    EXPECT_EQ(editor.message(), std::nullopt);
}

TEST_F(SubtitleFiles, PicksFromTheDialog) {
    const ProbeMessage clip(video_info(4.0, 25.0, true, {640, 360}));
    // An empty path here means that nothing has been chosen yet. No message is set, although
    // load_subtitle_file reports an error for the same path.
    SubtitlesEditor editor(fs::path(), testing::answered_preview(clip), tools::Converters{});
    EXPECT_FALSE(editor.subtitle());
    EXPECT_EQ(editor.message(), std::nullopt);
    EXPECT_FALSE(editor.is_ready());

    std::optional<fs::path> answer = file("picked.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nhi\n");
    // The chooser holds a reference to the answer, so assigning to it below changes what the next
    // choose() receives. The variable has to outlive those calls.
    editor.set_chooser([&answer] { return answer; });
    editor.choose();
    ASSERT_TRUE(editor.subtitle());
    EXPECT_EQ(editor.subtitle()->path.filename(), "picked.vtt");
    EXPECT_EQ(editor.subtitle()->cues.size(), 1u);

    answer.reset();  // cancelled: nothing changes
    editor.choose();
    EXPECT_TRUE(editor.subtitle());

    // The bytes FF and FE never occur in valid UTF-8, so the pick is refused and the file loaded
    // earlier is dropped.
    answer = file("bad.srt", "\xFF\xFE");
    editor.choose();
    EXPECT_FALSE(editor.subtitle());
    EXPECT_EQ(editor.message(), std::optional<MessageId>(MessageId::FileNotUtf8));
}

TEST(SubtitleDialog, OffersTheFourKinds) {
    const std::vector<std::string> args = subtitle_dialog_args();
    // All four patterns share one argument, so the dialog offers them together as a single filter.
    ASSERT_EQ(args.size(), 1u);
    EXPECT_NE(args[0].find("Subtitles"), std::string::npos);
    for (const char* pattern : {"*.srt", "*.vtt", "*.ass", "*.ssa"}) EXPECT_NE(args[0].find(pattern), std::string::npos);
}

}  // namespace
}  // namespace quintavel::editors
