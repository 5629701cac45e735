// The annotate editor: stroke widths and text sizes, readiness and the demonstration mark,
// numbering, hit tests, drawing and moving marks, the magnifier's smallest radius, placing
// pictures, undo, colours and fonts in the edit, and the pointer on a drawn frame.
#include <gtest/gtest.h>

#include <cfloat>

#include "gui_fixture.hpp"
#include "editor_job.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/annotate.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"
#include "loaded_picture.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using imaging::Annotation;
using imaging::MarkPoint;
using K = imaging::AnnotationKind;

// A finished load without any file: the stated size is the full picture's, while the preview is
// scaled down by fit_size.
PictureLoadMessage picture_of(std::uint32_t width, std::uint32_t height) {
    const auto [pw, ph] = fit_size(width, height, 64);
    return testing::loaded_picture(width, height, pw, ph);
}

// A fonts slot whose job has not answered yet; sending on `sender` delivers the list.
struct PendingFonts {
    // The slot gets the receiving end and the test keeps the sending end, so the test decides when
    // the fonts arrive. The sender is optional because it is filled in the constructor's body.
    PendingFonts() {
        auto [s, r] = platform::make_channel<FontsMessage>(0);
        sender.emplace(std::move(s));
        slot.receiver.emplace(std::move(r));
    }
    std::optional<platform::Sender<FontsMessage>> sender;
    FontsSlot slot;
};

// A slot that already has its outcome, by default an empty one, so tests that do not care about
// fonts have nothing to wait for.
FontsSlot arrived_fonts(FontsMessage fonts = {}) {
    FontsSlot slot;
    slot.outcome = std::move(fonts);
    return slot;
}

// Both picture and fonts are there from the start, so marks can be made without polling. The path
// comes back in the edit's inputs.
AnnotateEditor editor_of(std::uint32_t width, std::uint32_t height) {
    return AnnotateEditor("a.png", tools::Converters{}, picture_of(width, height), arrived_fonts());
}

// Looks at the edit an editor would hand over without running it, so these tests write no output.
class AnnotateJob : public ::testing::Test {
protected:
    // The edit the editor's Apply would run, or the failure text.
    std::expected<PreparedEdit, std::string> prepared(AnnotateEditor& editor) {
        // The context only refers to the palette and the services, which therefore have to outlive
        // the build_job call.
        const ui::Palette palette{};
        EditorServices services;
        const EditorContext context{palette, settings_, UiLanguage::English, services};
        auto job = editor.build_job(context);
        if (!job) return std::unexpected(job.error());
        // build_job returns the base type. The cast reaches the prepared edit, which is then moved
        // out of the job; any other kind of job becomes a failure text.
        auto* edit = dynamic_cast<PreparedEdit*>(job->get());
        if (edit == nullptr) return std::unexpected(std::string("not a prepared edit"));
        return std::move(*edit);
    }
    static const ops::ImageAnnotate& marks_of(const PreparedEdit& edit) {
        return std::get<ops::ImageAnnotate>(edit.edit);
    }
    desktop::Settings settings_{};
};

TEST(AnnotateWidths, StrokeAndTextFollowTheLongerSide) {
    struct Case {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // none: not loaded
        float stroke;
        float text;
    };
    // The stroke is 0.004 of the longer side, so 3000 gives 12, and the text is six times the
    // stroke. The text follows the stroke after the minimum is applied: for 200 x 100 it is 6 x 1,
    // not 6 x 0.8.
    const std::vector<Case> cases = {
        {std::pair{3000u, 2000u}, 12.0F, 72.0F},
        {std::pair{2000u, 3000u}, 12.0F, 72.0F},  // portrait: the longer side is the height
        {std::pair{200u, 100u}, 1.0F, 6.0F},      // 0.8 rounds up to the minimum of 1
        {std::nullopt, 4.0F, 24.0F},              // 1000 assumed before loading
    };
    for (const Case& c : cases) {
        // A failed load stands for the case without a size, as the editor then has no picture to
        // measure.
        AnnotateEditor editor = c.size ? editor_of(c.size->first, c.size->second)
                                       : AnnotateEditor("a.png", tools::Converters{},
                                                        std::unexpected(std::string("unreadable")), arrived_fonts());
        EXPECT_FLOAT_EQ(editor.stroke_width(), c.stroke);
        EXPECT_FLOAT_EQ(editor.text_size(), c.text);
    }
    // 3000 x 0.02.
    EXPECT_FLOAT_EQ(annotate_stroke_width(3000, 0.02F), 60.0F) << "the largest size on the slider";
}

TEST_F(AnnotateJob, DemoArrowMakesItReadyAndReachesTheEditInTheStartColour) {
    AnnotateEditor editor = editor_of(3000, 2000);
    EXPECT_FALSE(editor.is_ready()) << "no marks";
    editor.fill_demo_input();
    // Called twice on purpose: the second call must leave the first arrow as the only mark.
    editor.fill_demo_input();
    ASSERT_EQ(editor.marks().size(), 1u) << "the demo adds one arrow only when there are none";
    EXPECT_TRUE(editor.is_ready());

    const auto edit = prepared(editor);
    ASSERT_TRUE(edit) << edit.error();
    ASSERT_EQ(marks_of(*edit).marks.size(), 1u);
    const ops::Mark& mark = marks_of(*edit).marks[0];
    EXPECT_EQ(mark.shape, ops::MarkShape(ops::MarkArrow{{10, 10}, {60, 40}}));
    // The colour reaches the edit as hex text with the alpha last, here fully opaque.
    EXPECT_EQ(mark.color, "#ef4444ff");
    // The stroke for a longer side of 3000, the same 12 as in the widths test.
    EXPECT_FLOAT_EQ(mark.width, 12.0F);
    EXPECT_EQ(edit->inputs, std::vector<fs::path>{"a.png"});
}

TEST_F(AnnotateJob, NothingIsReadyOrBuiltBeforeThePictureHasLoaded) {
    AnnotateEditor failed("a.png", tools::Converters{}, std::unexpected(std::string("unreadable")), arrived_fonts());
    // With no picture the demo call must not make the editor ready either.
    failed.fill_demo_input();
    EXPECT_FALSE(failed.is_ready());
    const auto edit = prepared(failed);
    ASSERT_FALSE(edit);
    // The error is there but its text is empty, so there is no message to show.
    EXPECT_EQ(edit.error(), "");
}

TEST(AnnotateEditor, NumberedLabelsCountTheNumbersThere) {
    AnnotateEditor editor = editor_of(3000, 2000);
    editor.choose_tool(AnnotateTool::Number);
    // The clicks in this test are far apart, because a click on or near an existing mark would
    // select that mark instead of adding a number.
    editor.click({100, 100});
    editor.click({1000, 1000});
    ASSERT_EQ(editor.marks().size(), 2u);
    EXPECT_EQ(std::get<K::Number>(editor.marks()[0].kind).n, 1u);
    EXPECT_EQ(std::get<K::Number>(editor.marks()[1].kind).n, 2u);
    // A number mark takes the text size, 72 for a longer side of 3000.
    EXPECT_FLOAT_EQ(std::get<K::Number>(editor.marks()[1].kind).size, 72.0F);
    // The mark just made is the selected one.
    EXPECT_EQ(editor.selection(), 1u);

    // Index 1 was selected, not the mark removed, yet the selection is cleared: it is an index,
    // and the removal shifts the marks behind it.
    editor.delete_mark(0);
    EXPECT_EQ(editor.selection(), std::nullopt);
    editor.click({2000, 1500});
    ASSERT_EQ(editor.marks().size(), 2u);
    // The new label is the count of number marks plus one, not the highest label plus one.
    EXPECT_EQ(std::get<K::Number>(editor.marks()[1].kind).n, 2u) << "one number is left, so the new one is 2";

    // Other marks do not count.
    editor.choose_tool(AnnotateTool::Text);
    editor.click({2500, 100});
    editor.choose_tool(AnnotateTool::Number);
    editor.click({2500, 1900});
    // Two numbers and a text are there by now; counting the text as well would give 4.
    EXPECT_EQ(std::get<K::Number>(editor.marks().back().kind).n, 3u);
}

TEST(AnnotateEditor, AClickOnAMarkSelectsItInsteadOfMakingOne) {
    AnnotateEditor editor = editor_of(3000, 2000);
    editor.fill_demo_input();  // arrow (10, 10) - (60, 40), stroke 12: tolerance 30
    editor.choose_tool(AnnotateTool::Text);
    editor.click({1500, 1000});
    ASSERT_EQ(editor.marks().size(), 2u);
    // The arrow's box is 10..60 by 10..40; widened by 30 it reaches to (90, 70), so (85, 65) still
    // hits it.
    editor.click({85, 65});  // inside the arrow's box widened by 30
    EXPECT_EQ(editor.marks().size(), 2u) << "no text over an existing mark";
    EXPECT_EQ(editor.selection(), 0u);
    // The one copy comes from making the text. Neither the demonstration arrow nor the selecting
    // click added any.
    EXPECT_EQ(editor.undo_depth(), 1u) << "selecting takes no undo copy";

    // Any tool but text and number clears the selection on an empty spot.
    editor.choose_tool(AnnotateTool::Rectangle);
    editor.click({2900, 1900});
    EXPECT_EQ(editor.selection(), std::nullopt);
    EXPECT_EQ(editor.marks().size(), 2u);
}

TEST(AnnotateBounds, BoxesOfEachKind) {
    struct Case {
        const char* name;
        Annotation mark;
        std::optional<MarkBox> box;
    };
    // Corners given in any order come out sorted. Text counts 0.6 of its size per character and
    // 1.3 per line, so 3 characters and 2 lines at size 10 make 18 x 26, and an empty text still
    // counts as one character on one line. A number's half side is 0.75 of its size. The literal
    // is split after \\xA9 because the d would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"arrow", {K::Arrow{{60, 40}, {10, 10}}}, MarkBox{10, 10, 60, 40}},
        {"rectangle", {K::Rectangle{{5, 50}, {25, 5}}}, MarkBox{5, 5, 25, 50}},
        {"pen", {K::Pen{{{3, 9}, {7, 1}, {5, 4}}}}, MarkBox{3, 1, 7, 9}},
        {"empty stroke", {K::Highlight{}}, std::nullopt},
        // Longest line 3 characters (a two-byte character counts once), 2 lines, size 10.
        {"text", {K::Text{"ab\nc\xC3\xA9" "d", {100, 200}, 10}}, MarkBox{100, 200, 118, 226}},
        {"empty text", {K::Text{"", {0, 0}, 10}}, MarkBox{0, 0, 6, 13}},
        // Bubble from (100, 100): 10 + 4 x 6 wide, 23 high; the tip below-left widens it.
        {"callout", {K::Callout{"Text", {100, 100}, {50, 300}, 10}}, MarkBox{50, 100, 134, 300}},
        {"number", {K::Number{{100, 100}, 1, 20}}, MarkBox{85, 85, 115, 115}},
        {"magnifier", {K::Magnifier{{50, 60}, 10, 2}}, MarkBox{40, 50, 60, 70}},
    };
    for (const Case& c : cases) EXPECT_EQ(mark_bounds(c.mark), c.box) << c.name;
}

TEST(AnnotateBounds, TheTopmostMarkWithinTheToleranceIsHit) {
    // The stroke without points comes last and so lies on top. Having no box, it must be passed
    // over rather than hide the marks below it.
    const std::vector<Annotation> marks = {
        {K::Rectangle{{0, 0}, {100, 100}}},
        {K::Rectangle{{50, 50}, {150, 150}}},
        {K::Pen{}},
    };
    // The point is well inside both rectangles, so the whole box counts for a hit and not just its
    // outline.
    EXPECT_EQ(mark_at(marks, {75, 75}, 0), 1u) << "the later mark lies on top";
    EXPECT_EQ(mark_at(marks, {10, 10}, 0), 0u);
    // The point is 5 past the corner at (150, 150) on both axes, so a tolerance of 4 misses and
    // one of exactly 5 hits.
    EXPECT_EQ(mark_at(marks, {155, 155}, 4), std::nullopt);
    EXPECT_EQ(mark_at(marks, {155, 155}, 5), 1u);
    EXPECT_EQ(mark_at(marks, {-200, -200}, 5), std::nullopt) << "a stroke without points is never hit";
}

TEST(AnnotateEditor, DragsDrawEachKindAndMoveMarks) {
    AnnotateEditor editor = editor_of(3000, 2000);  // stroke 12, size 72
    struct Case {
        AnnotateTool tool;
        K::Variant want;
    };
    // Start and end of every drag in the table. The stop between them, (1200, 1050), must stay in
    // the strokes and leave no trace in the other kinds.
    const MarkPoint s{1000, 1000};
    const MarkPoint p{1300, 1100};
    const std::vector<Case> cases = {
        {AnnotateTool::Arrow, K::Arrow{s, p}},
        {AnnotateTool::Rectangle, K::Rectangle{s, p}},
        {AnnotateTool::Ellipse, K::Ellipse{s, p}},
        {AnnotateTool::Draw, K::Pen{{s, {1200, 1050}, p}}},
        {AnnotateTool::Highlighter, K::Highlight{{s, {1200, 1050}, p}}},
        {AnnotateTool::Callout, K::Callout{"Text", p, s, 72}},  // the bubble follows, the tip stays
    };
    for (const Case& c : cases) {
        // Clears the previous case's mark; otherwise the drag would begin on it and move it
        // instead of drawing.
        editor.reset();
        editor.choose_tool(c.tool);
        editor.start_drag(s);
        EXPECT_EQ(editor.drag_mode(), AnnotateEditor::DragMode::Drawing);
        editor.drag_to({1200, 1050});
        editor.drag_to(p);
        editor.end_drag();
        EXPECT_EQ(editor.drag_mode(), AnnotateEditor::DragMode::Idle);
        ASSERT_EQ(editor.marks().size(), 1u);
        const Annotation& made = editor.marks()[0];
        // Shows a wrong kind as a plain failure, before std::get below throws on it.
        EXPECT_EQ(made.kind.index(), c.want.index());
        EXPECT_FLOAT_EQ(made.width, 12.0F);
        EXPECT_EQ(made.color, ANNOTATE_START_COLOR);
        EXPECT_EQ(editor.selection(), 0u);
        // Each branch compares the fields of its kind. A kind added to the table without a branch
        // here would be checked for its type, width and colour alone.
        std::visit(
            [&](const auto& want) {
                using T = std::decay_t<decltype(want)>;
                const T& got = std::get<T>(made.kind);
                if constexpr (std::is_same_v<T, K::Arrow>) {
                    EXPECT_EQ(got.from, want.from);
                    EXPECT_EQ(got.to, want.to);
                } else if constexpr (std::is_same_v<T, K::Rectangle> || std::is_same_v<T, K::Ellipse>) {
                    EXPECT_EQ(got.a, want.a);
                    EXPECT_EQ(got.b, want.b);
                } else if constexpr (std::is_same_v<T, K::Pen> || std::is_same_v<T, K::Highlight>) {
                    EXPECT_EQ(got.points, want.points);
                } else if constexpr (std::is_same_v<T, K::Callout>) {
                    EXPECT_EQ(got.at, want.at);
                    EXPECT_EQ(got.tip, want.tip);
                    EXPECT_EQ(got.text, want.text);
                    EXPECT_FLOAT_EQ(got.size, want.size);
                }
            },
            c.want);
    }

    // A drag that starts on the callout moves both of its points by the pointer's movement.
    const std::size_t depth = editor.undo_depth();
    editor.choose_tool(AnnotateTool::Arrow);
    // Ten points inside the bubble, so the drag grabs the callout although the arrow tool is
    // chosen.
    editor.start_drag({1310, 1110});
    EXPECT_EQ(editor.drag_mode(), AnnotateEditor::DragMode::Moving);
    editor.drag_to({1320, 1105});
    // The whole movement from the start is (20, 20), and both points must shift by just that. The
    // stop at (1320, 1105) lies off the straight line, so an error in adding up the steps would
    // show.
    editor.drag_to({1330, 1130});
    editor.end_drag();
    ASSERT_EQ(editor.marks().size(), 1u) << "moving makes no arrow";
    const auto& callout = std::get<K::Callout>(editor.marks()[0].kind);
    EXPECT_EQ(callout.at, (MarkPoint{1320, 1120}));
    EXPECT_EQ(callout.tip, (MarkPoint{1020, 1020}));
    EXPECT_EQ(editor.undo_depth(), depth + 1) << "a move takes one copy";
    // One step back undoes the entire drag, not just its last movement.
    editor.undo();
    EXPECT_EQ(std::get<K::Callout>(editor.marks()[0].kind).at, p);

    // Text and number tools make nothing by dragging.
    editor.reset();
    for (const AnnotateTool tool : {AnnotateTool::Text, AnnotateTool::Number}) {
        editor.choose_tool(tool);
        editor.start_drag({100, 100});
        // The drag never starts with these tools, so the later drag_to and end_drag calls must do
        // nothing as well.
        EXPECT_EQ(editor.drag_mode(), AnnotateEditor::DragMode::Idle);
        editor.drag_to({300, 300});
        editor.end_drag();
        EXPECT_TRUE(editor.marks().empty());
    }
}

TEST(AnnotateEditor, MagnifierStartsAtTwiceTheTextSizeAndStopsAtRadiusTen) {
    AnnotateEditor editor = editor_of(3000, 2000);
    editor.choose_tool(AnnotateTool::Magnifier);
    editor.start_drag({500, 500});
    // The magnifier exists as soon as the drag starts, before any movement: its radius is twice
    // the text size of 72.
    const auto& magnifier = std::get<K::Magnifier>(editor.marks()[0].kind);
    EXPECT_FLOAT_EQ(magnifier.radius, 144.0F);
    EXPECT_FLOAT_EQ(magnifier.zoom, 2.0F);
    // From here on the radius is the distance from the start: 30 across and 40 down make 50.
    editor.drag_to({530, 540});
    EXPECT_FLOAT_EQ(std::get<K::Magnifier>(editor.marks()[0].kind).radius, 50.0F);
    // Distances of 3 and then 0 both stop at the minimum, so a magnifier cannot shrink to nothing.
    editor.drag_to({503, 500});
    EXPECT_FLOAT_EQ(std::get<K::Magnifier>(editor.marks()[0].kind).radius, MAGNIFIER_MIN_RADIUS);
    editor.drag_to({500, 500});
    EXPECT_FLOAT_EQ(std::get<K::Magnifier>(editor.marks()[0].kind).radius, MAGNIFIER_MIN_RADIUS);
}

TEST_F(AnnotateJob, APlacedPictureKeepsItsAspectAndIsUsedUp) {
    AnnotateEditor editor = editor_of(3000, 2000);
    // Twice as wide as high, so the placed height is half the horizontal distance: 300 across
    // gives 150, and the pointer's own 50 down is ignored.
    auto picture = std::make_shared<const codec::RgbaPicture>(
        codec::RgbaPicture{400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 0)});
    editor.add_picture(picture, "/pictures/stamp.png");
    EXPECT_EQ(editor.tool(), AnnotateTool::Picture);
    editor.start_drag({0, 0});
    editor.drag_to({300, 50});
    const auto& placed = std::get<K::Picture>(editor.marks()[0].kind);
    EXPECT_EQ(placed.b, (MarkPoint{300, 150}));
    // Going left, the corner's x is negative while the height stays positive: 100 / 2 = 50.
    editor.drag_to({-100, 50});
    EXPECT_EQ(std::get<K::Picture>(editor.marks()[0].kind).b, (MarkPoint{-100, 50})) << "leftward: |dx| counts";
    editor.end_drag();
    // Placing uses the picture up and returns to the arrow tool, so the next drag does not place
    // it again.
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow);
    EXPECT_EQ(editor.picture_to_place(), nullptr);

    // The picture tool without a picture to place draws nothing.
    editor.set_picture_chooser([] { return std::optional<fs::path>(); });
    editor.choose_tool(AnnotateTool::Picture);
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow) << "a cancelled dialog changes nothing";

    auto edit = prepared(editor);
    ASSERT_TRUE(edit) << edit.error();
    ASSERT_EQ(marks_of(*edit).marks.size(), 1u);
    // The edit names the picture by the path given to add_picture, not by its pixels.
    EXPECT_EQ(marks_of(*edit).marks[0].shape,
              ops::MarkShape(ops::MarkPicture{{0, 0}, {-100, 50}, "/pictures/stamp.png"}));

    // A picture mark whose picture was never added cannot be saved.
    editor.marks().push_back(Annotation{K::Picture{{0, 0}, {10, 10}, picture}});
    // The copy has the same pixels but is another object. Pictures are matched to their paths by
    // the object, so this one has no path, and one such mark makes the whole edit fail.
    editor.marks().push_back(Annotation{
        K::Picture{{0, 0}, {10, 10}, std::make_shared<const codec::RgbaPicture>(*picture)}});
    edit = prepared(editor);
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), "");
}

TEST(AnnotateEditor, ChosenFilesAreDecodedOrIgnored) {
    quintavel::testing::TempDir dir;
    const fs::path good = dir / "stamp.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 40, 20), good,
                                    codec::PictureFormat::Png, 90));
    // The name ends in .png but the content is text, so the decoding has to reject it and not the
    // ending.
    const fs::path bad = dir / "notes.png";
    quintavel::testing::write_file(bad, "not a picture");

    AnnotateEditor editor = editor_of(300, 200);
    editor.set_picture_chooser([&] { return std::optional<fs::path>(bad); });
    editor.choose_tool(AnnotateTool::Picture);
    // After a file that cannot be decoded the tool stays as it was and there is nothing to place.
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow);
    EXPECT_EQ(editor.picture_to_place(), nullptr);

    editor.set_picture_chooser([&] { return std::optional<fs::path>(good); });
    editor.choose_tool(AnnotateTool::Picture);
    EXPECT_EQ(editor.tool(), AnnotateTool::Picture);
    ASSERT_NE(editor.picture_to_place(), nullptr);
    // The size proves that the chosen file itself was decoded.
    EXPECT_EQ(editor.picture_to_place()->width, 40u);
    EXPECT_EQ(editor.picture_to_place()->height, 20u);
}

TEST(AnnotateEditor, UndoKeepsTheLastHundredCopies) {
    AnnotateEditor editor = editor_of(3000, 2000);
    editor.choose_tool(AnnotateTool::Text);
    // A grid of ten columns, 300 by 180 apart, which keeps each click clear of the earlier texts;
    // a hit would select and the count would fall short of 101.
    for (int i = 0; i < 101; ++i) editor.click({float(i % 10) * 300.0F, float(i / 10) * 180.0F});
    ASSERT_EQ(editor.marks().size(), 101u);
    EXPECT_EQ(editor.undo_depth(), ANNOTATE_UNDO_LIMIT);
    // 101 clicks made 101 copies, and the limit dropped the oldest, the empty list. The 100 left
    // lead back to the list with one mark, and a further undo finds nothing.
    for (int i = 0; i < 100; ++i) editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u) << "100 steps back; the copy before the first is gone";
    editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u);

    // Reset keeps its marks for Undo; tool, colour and width stay.
    editor.set_color({1, 2, 3, 255});
    editor.set_width_fraction(0.01F);
    editor.reset();
    EXPECT_TRUE(editor.marks().empty());
    EXPECT_EQ(editor.tool(), AnnotateTool::Text);
    EXPECT_EQ(editor.color(), (MarkColor{1, 2, 3, 255}));
    EXPECT_FLOAT_EQ(editor.width_fraction(), 0.01F);
    editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u);
    // The first reset stores the one mark and the second finds none. Had the second taken a copy
    // as well, the undo would bring back an empty list.
    editor.reset();
    editor.reset();
    editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u) << "a reset without marks takes no copy";
}

TEST_F(AnnotateJob, SelectedMarkTakesColourSizeAndText) {
    AnnotateEditor editor = editor_of(3000, 2000);
    editor.choose_tool(AnnotateTool::Text);
    // The new text is selected at once, so the setters below act on it.
    editor.click({100, 100});
    const std::size_t depth = editor.undo_depth();
    editor.set_color({0x3B, 0x82, 0xF6, 128});
    editor.set_width_fraction(0.01F);
    editor.set_selected_text("Look\nhere");
    EXPECT_EQ(editor.undo_depth(), depth) << "changes of the selected mark take no copy";
    const auto& text = std::get<K::Text>(editor.marks()[0].kind);
    EXPECT_EQ(text.text, "Look\nhere");
    // Stroke 3000 x 0.01 = 30, and the text six times that. A text mark takes on both values.
    EXPECT_FLOAT_EQ(text.size, 180.0F);
    EXPECT_FLOAT_EQ(editor.marks()[0].width, 30.0F);

    // Without a selection only the current values change.
    editor.choose_tool(AnnotateTool::Rectangle);
    // Clears the selection, so the black and the thin width set next must not reach the text; the
    // edit below still shows the earlier values.
    editor.click({2900, 1900});
    editor.set_color({0, 0, 0, 255});
    editor.set_width_fraction(0.002F);

    const auto edit = prepared(editor);
    ASSERT_TRUE(edit) << edit.error();
    const ops::Mark& mark = marks_of(*edit).marks[0];
    // The alpha 128 is written as 80 in hex.
    EXPECT_EQ(mark.color, "#3b82f680") << "the alpha picked is kept";
    EXPECT_FLOAT_EQ(mark.width, 30.0F);
    EXPECT_EQ(mark.shape, ops::MarkShape(ops::MarkText{{100, 100}, "Look\nhere", 180.0F}));
}

TEST_F(AnnotateJob, FontsReachTheEditOnlyOnceTheyHaveArrived) {
    PendingFonts fonts;
    // The slot moves into the editor while the sender stays with the test, so the editor starts
    // out with its fonts still pending.
    AnnotateEditor editor("a.png", tools::Converters{}, picture_of(300, 200), std::move(fonts.slot));
    editor.fill_demo_input();
    EXPECT_FALSE(editor.fonts().has_value());
    auto edit = prepared(editor);
    ASSERT_TRUE(edit) << edit.error();
    // Pending fonts do not hold up the edit: it is built with an empty list.
    EXPECT_TRUE(edit->fonts.empty());

    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(fonts.sender->send(FontsMessage{platform::FontFace{bytes, 0}}));
    // The message waits in the channel until this poll, and edits built afterwards carry the
    // fonts.
    editor.poll_fonts();
    ASSERT_TRUE(editor.fonts().has_value());
    edit = prepared(editor);
    ASSERT_TRUE(edit) << edit.error();
    ASSERT_EQ(edit->fonts.size(), 1u);
    // Compares the pointers, so the edit has to share the font's bytes and not copy them.
    EXPECT_EQ(edit->fonts[0].bytes, bytes);
}

// Apply on a real file: a copy of the same size with the demonstration arrow drawn in red, and
// the input untouched.
TEST(AnnotateApply, TheCopyHasTheArrowAndTheInputsSize) {
    quintavel::testing::TempDir dir;
    const fs::path input = dir / "shot.png";
    codec::Picture white = codec::make_picture(codec::PixelLayout::Rgba8, 200, 120);
    // Fills the alpha as well, so the input is opaque white and any other colour in the result
    // comes from the arrow.
    std::fill(white.samples.begin(), white.samples.end(), std::uint8_t{255});
    ASSERT_TRUE(codec::save_picture(white, input, codec::PictureFormat::Png, 90));
    // The file's bytes are kept to be compared after the apply.
    const std::string before = quintavel::testing::read_file(input);

    // Runs the load directly, so the editor gets a real decoded file with no job to wait for.
    auto loaded = picture_load_job(input, tools::Converters{});
    ASSERT_TRUE(loaded) << loaded.error();
    AnnotateEditor editor(input, tools::Converters{}, std::move(loaded), arrived_fonts());
    editor.fill_demo_input();
    const auto made = testing::apply_editor(editor);
    ASSERT_TRUE(made) << made.error();

    auto out = codec::decode_picture(fs::path(*made));
    ASSERT_TRUE(out);
    const codec::RgbaPicture rgba = codec::to_rgba8(out->picture);
    ASSERT_EQ(rgba.width, 200u);
    ASSERT_EQ(rgba.height, 120u);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Four bytes per pixel, row by row; the alpha is left out of the comparison.
        const std::size_t at = (std::size_t{y} * rgba.width + x) * 4;
        return std::array<int, 3>{rgba.pixels[at], rgba.pixels[at + 1], rgba.pixels[at + 2]};
    };
    // Halfway along the shaft from (10, 10) to (60, 40): red; far from it: still white.
    const auto middle = pixel(35, 25);
    // The arrow's red is 239, 68, 68, but at this size the stroke is just 1 wide and its edge
    // pixels may mix with the white, so the limits are loose.
    EXPECT_GT(middle[0], 200);
    EXPECT_LT(middle[1], 120);
    EXPECT_LT(middle[2], 120);
    EXPECT_EQ(pixel(150, 100), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(quintavel::testing::read_file(input), before);
}

// A 300 x 200 picture in the 800 x 600 test window: the pointer on the drawn preview.
class AnnotateFrame : public testing::GuiTest {
protected:
    AnnotateFrame() {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui's way of saying there is no mouse, so the first frame hovers nothing.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        // A first frame is drawn here, so each test starts with the preview already made.
        draw();
    }

    void draw() {
        frame([&] {
            editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services});
        });
    }
    // The screen point of a picture point: the picture is fitted 20 points in from the panel's
    // sides, so it is found from the panel's width.
    ImVec2 at(float x, float y) const {
        const float panel_width = 800.0F - 2.0F * ImGui::GetStyle().WindowPadding.x;
        const float panel_height = std::max(600.0F - 2.0F * ImGui::GetStyle().WindowPadding.y - 150.0F, 200.0F);
        const ImVec2 origin = ImGui::GetStyle().WindowPadding;
        const PictureFit fit = fit_picture(origin, ImVec2(origin.x + panel_width, origin.y + panel_height), 300, 200);
        return ImVec2(fit.min.x + x * fit.scale, fit.min.y + y * fit.scale);
    }
    // Every change of the pointer gets a frame of its own, so the editor sees press, movement and
    // release one after another.
    void move(ImVec2 p) {
        ImGui::GetIO().MousePos = p;
        draw();
    }
    void set_down(bool down) {
        ImGui::GetIO().MouseDown[0] = down;
        draw();
    }

    FakeTextureStore store_;
    EditorServices services{.textures = &store_};
    desktop::Settings settings_{};
    AnnotateEditor editor_ = editor_of(300, 200);
};

TEST_F(AnnotateFrame, DragsAndClicksLandOnThePicturePoints) {
    ASSERT_EQ(store_.entries.count("annotate"), 1u) << "the preview is drawn once loaded";
    EXPECT_FALSE(editor_.preview_stale());
    // The baseline for the two checks below: an idle frame must not upload again, a new mark must.
    const std::size_t uploads = store_.uploads;
    draw();
    EXPECT_EQ(store_.uploads, uploads) << "no change, no new drawing";

    move(at(50, 50));
    set_down(true);
    // The press was seen at (50, 50) in the frame before, so this movement stretches the arrow
    // from there.
    move(at(150, 100));
    EXPECT_EQ(editor_.drag_mode(), AnnotateEditor::DragMode::Drawing);
    set_down(false);
    EXPECT_EQ(editor_.drag_mode(), AnnotateEditor::DragMode::Idle);
    ASSERT_EQ(editor_.marks().size(), 1u);
    const auto& arrow = std::get<K::Arrow>(editor_.marks()[0].kind);
    // The points go from picture to screen and back in floating point, hence the half pixel of
    // tolerance.
    EXPECT_NEAR(arrow.from.x, 50, 0.5);
    EXPECT_NEAR(arrow.from.y, 50, 0.5);
    EXPECT_NEAR(arrow.to.x, 150, 0.5);
    EXPECT_NEAR(arrow.to.y, 100, 0.5);
    EXPECT_GT(store_.uploads, uploads) << "the new arrow is drawn into the preview";

    // A click with the text tool: a text at the point, and no arrow from the release.
    editor_.choose_tool(AnnotateTool::Text);
    click_at(at(250, 180), [&] { editor_.ui(EditorContext{palette_, settings_, UiLanguage::English, services}); });
    ASSERT_EQ(editor_.marks().size(), 2u);
    const auto& text = std::get<K::Text>(editor_.marks()[1].kind);
    EXPECT_NEAR(text.at.x, 250, 0.5);
    EXPECT_NEAR(text.at.y, 180, 0.5);
    EXPECT_EQ(editor_.selection(), 1u);

    // Delete removes the selected mark while no text field has the keyboard.
    ImGuiIO& io = ImGui::GetIO();
    // The key is pressed for one frame and released in the next, and exactly one mark goes: the
    // selected text, leaving the arrow.
    io.AddKeyEvent(ImGuiKey_Delete, true);
    draw();
    io.AddKeyEvent(ImGuiKey_Delete, false);
    draw();
    EXPECT_EQ(editor_.marks().size(), 1u);
    EXPECT_EQ(editor_.selection(), std::nullopt);
}

}  // namespace
}  // namespace quintavel::editors
