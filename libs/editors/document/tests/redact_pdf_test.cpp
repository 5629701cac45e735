// The PDF redaction editor: the areas as the edit takes them (pages in order, sizes, page
// numbers), the colour text, refusal without an area, the demonstration input, readiness, reset,
// paging, pages rendered once each, and drawing an area in page points.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gui_fixture.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/redact_pdf.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// A count of zero gives a document whose sizes are known but which has no pages, a different state
// from loading or failed.
std::vector<pdf::PdfPageSize> pages_of(std::size_t count) {
    return std::vector<pdf::PdfPageSize>(count, pdf::PdfPageSize{400.0F, 300.0F, 0});
}

// Renders that never answer: the editor's model without a GUI.
PageRenderCache::Starter no_renders() {
    return [](std::size_t) { return PageRenderSlot{}; };
}

RedactPdfEditor editor_with(PageSizesState sizes, PageRenderCache::Starter start = no_renders()) {
    // Static, so that the converters outlive the returned editor however it holds on to them.
    static const tools::Converters converters;
    return RedactPdfEditor("/tmp/a.pdf", converters, std::move(sizes), std::move(start));
}

struct Context {
    ui::Palette palette{};
    desktop::Settings settings{};
    // Mutable because get() is const, while the context it returns needs services that can be
    // changed.
    mutable EditorServices services;  // lent to each context
    EditorContext get(UiLanguage language = UiLanguage::English) const {
        return {palette, settings, language, services};
    }
};

// Null stands for a refusal, another kind of job or another kind of edit, so one null check in a
// test covers all three. The result points into the job and must not be used after it.
const ops::PdfRedact* redact_of(const std::expected<std::unique_ptr<EditJob>, std::string>& job) {
    if (!job) return nullptr;
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    return prepared != nullptr ? std::get_if<ops::PdfRedact>(&prepared->edit) : nullptr;
}
// The edit lives in the job: a job that is gone at the end of the call would leave the pointer dangling.
const ops::PdfRedact* redact_of(std::expected<std::unique_ptr<EditJob>, std::string>&& job) = delete;

TEST(RedactPdfAreas, PagesAscendingWithNumbersFromOne) {
    struct Case {
        std::vector<std::vector<AreaRect>> areas;
        std::vector<ops::PageArea> want;
        const char* what;
    };
    // The outer index is the page from zero. An area comes in as two corners and goes out as
    // corner and size: {10, 20, 110, 60} on index 1 becomes 10, 20, 100, 40 on page "2". The
    // fractions used are exact in binary, so they can be compared for equality.
    const Case cases[] = {
        {{}, {}, "no pages"},
        {{{}, {}, {}}, {}, "pages without areas"},
        {{{}, {{10, 20, 110, 60}}, {}, {}, {{1.5F, 2.25F, 3.5F, 4.25F}}},
         {{10, 20, 100, 40, "2"}, {1.5, 2.25, 2, 2, "5"}},
         "pages 2 and 5, in page order"},
        {{{{40, 40, 240, 120}, {0, 0, 5, 5}}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {{1, 1, 2, 3}}},
         {{40, 40, 200, 80, "1"}, {0, 0, 5, 5, "1"}, {1, 1, 1, 2, "11"}},
         "a page's areas in list order; page 11 as decimal text"},
    };
    for (const Case& c : cases) EXPECT_EQ(page_areas(c.areas), c.want) << c.what;
}

// Whatever order the areas were drawn in, the edit lists them by page; the colour loses its alpha
// and is written in lower case; the edit renders at 200 dpi.
TEST(RedactPdfEditor, JobListsAreasByPageInLowerCaseColour) {
    const Context context;
    RedactPdfEditor editor = editor_with(pages_of(6));
    // The later page is added first, so the order checked below cannot come from the order of the
    // calls.
    editor.add_area(4, {100, 200, 150, 260});
    editor.add_area(1, {10, 20, 30, 40});
    // The alpha of 128 has no place in the expected "#3b82f6".
    editor.set_colour({0x3B, 0x82, 0xF6, 128});
    const auto job = editor.build_job(context.get());
    const ops::PdfRedact* redact = redact_of(job);
    ASSERT_NE(redact, nullptr);
    ASSERT_EQ(redact->areas.size(), 2u);
    EXPECT_EQ(redact->areas[0], (ops::PageArea{10, 20, 20, 20, "2"}));
    EXPECT_EQ(redact->areas[1], (ops::PageArea{100, 200, 50, 60, "5"}));
    EXPECT_EQ(redact->color, "#3b82f6");
    EXPECT_EQ(redact->dpi, 200u);
    // No null check is needed: redact_of() has already passed through the same cast on this job.
    const auto* prepared = dynamic_cast<const PreparedEdit*>(job->get());
    EXPECT_EQ(prepared->inputs, std::vector<fs::path>{"/tmp/a.pdf"});

    // A second job from the same editor: building one leaves the areas in place, and the colour is
    // read when the job is built.
    editor.set_colour(ui::Color::rgb(0xEF, 0x44, 0x44));
    const auto red_job = editor.build_job(context.get());
    // The job has a name of its own because redact_of() refuses a temporary.
    const ops::PdfRedact* red = redact_of(red_job);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->color, "#ef4444");
}

TEST(RedactPdfEditor, RefusesWithoutAnAreaAndIsReadyOnlyWithOne) {
    const Context context;
    struct Case {
        PageSizesState sizes;
        const char* what;
    };
    // Four different reasons for having no area, all answered with the same message.
    const Case cases[] = {
        {PageSizesLoading{}, "sizes still loading"},
        {PageSizesFailed{"not a PDF"}, "sizes failed"},
        {pages_of(0), "no pages"},
        {pages_of(3), "pages without areas"},
    };
    for (const Case& c : cases) {
        RedactPdfEditor editor = editor_with(c.sizes);
        EXPECT_FALSE(editor.is_ready()) << c.what;
        const auto refused = editor.build_job(context.get());
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error(), "Add at least one area first") << c.what;
    }
    RedactPdfEditor editor = editor_with(pages_of(3));
    editor.add_area(2, {1, 1, 20, 20});
    EXPECT_TRUE(editor.is_ready());
    editor.add_area(7, {1, 1, 20, 20});
    // areas() has one list per page, so the count would show it if the rejected page 7 had made
    // the list grow.
    EXPECT_EQ(editor.areas().size(), 3u) << "no area on a page the document lacks";
}

TEST(RedactPdfEditor, DemoAddsOneRectangleOnPageOneOnlyWhenThereIsNone) {
    RedactPdfEditor editor = editor_with(pages_of(3));
    editor.fill_demo_input();
    ASSERT_EQ(editor.areas().size(), 3u);
    ASSERT_EQ(editor.outlines().size(), 3u);
    // The corners give a rectangle of 200 x 80 points, well inside the 400 x 300 page.
    EXPECT_EQ(editor.areas()[0], (std::vector<AreaRect>{{40, 40, 240, 120}}));
    // Outlines run parallel to the areas, by page and then by index; a plain rectangle has nothing
    // in its second field.
    EXPECT_EQ(editor.outlines()[0], (std::vector<AreaOutline>{{ops::Outline::Rect, {}}}));
    EXPECT_TRUE(editor.areas()[1].empty());
    EXPECT_TRUE(editor.areas()[2].empty());
    editor.fill_demo_input();
    EXPECT_EQ(editor.areas()[0].size(), 1u) << "an area exists: nothing more";

    RedactPdfEditor elsewhere = editor_with(pages_of(3));
    elsewhere.add_area(2, {1, 1, 2, 2});
    elsewhere.fill_demo_input();
    EXPECT_TRUE(elsewhere.areas()[0].empty()) << "an area on another page counts too";

    // None of these states has a page one, so the demonstration input has nowhere to put its
    // rectangle and must leave the editor as it is.
    for (PageSizesState sizes : {PageSizesState{PageSizesLoading{}}, PageSizesState{PageSizesFailed{"x"}},
                                 PageSizesState{pages_of(0)}}) {
        RedactPdfEditor none = editor_with(sizes);
        none.fill_demo_input();
        EXPECT_FALSE(none.is_ready());
        // all_of is true for an empty range too, so this holds whether or not there are any page
        // lists.
        EXPECT_TRUE(std::all_of(none.areas().begin(), none.areas().end(), [](auto& list) { return list.empty(); }));
    }
}

TEST(RedactPdfEditor, ResetKeepsPageAndListsButClearsAreasAndColour) {
    RedactPdfEditor editor = editor_with(pages_of(5));
    editor.add_area(1, {1, 1, 2, 2});
    editor.add_area(4, {1, 1, 2, 2});
    // Neither the first page nor a page without areas, so both the kept page and the cleared
    // selection can be seen after the reset.
    editor.go_to_page(4);
    editor.select(0);
    // White, because the default is black and a colour left alone would otherwise go unnoticed.
    editor.set_colour(ui::Color::rgb(255, 255, 255));
    editor.reset();
    EXPECT_EQ(editor.page(), 4u);
    // The lists are emptied but stay in number, so that indexing them by page still works after a
    // reset.
    ASSERT_EQ(editor.areas().size(), 5u);
    ASSERT_EQ(editor.outlines().size(), 5u);
    for (std::size_t page = 0; page < 5; ++page) {
        EXPECT_TRUE(editor.areas()[page].empty()) << page;
        EXPECT_TRUE(editor.outlines()[page].empty()) << page;
    }
    EXPECT_FALSE(editor.selected());
    EXPECT_EQ(editor.colour(), ui::Color::rgb(0, 0, 0));
    EXPECT_FALSE(editor.is_ready());
}

TEST(RedactPdfEditor, PagingStaysInTheDocumentAndDropsTheSelection) {
    RedactPdfEditor editor = editor_with(pages_of(2));
    // No area exists here: select() takes the index as given, so a selection alone does not prove
    // that there is an area behind it.
    editor.select(0);
    editor.go_to_page(1);
    EXPECT_EQ(editor.page(), 1u);
    EXPECT_FALSE(editor.selected());
    editor.select(0);
    // Pages count from zero, so in a document of two pages 2 is the first index past the end.
    editor.go_to_page(2);
    EXPECT_EQ(editor.page(), 1u) << "past the last page";
    EXPECT_EQ(editor.selected(), std::optional<std::size_t>(0)) << "no move, the selection stays";
}

class RedactPdfEditorGui : public testing::GuiTest {
protected:
    // Areas, selection and renders live in the editor, so calling this again shows the next frame
    // of the same state.
    void draw(RedactPdfEditor& editor) { frame([&] { editor.ui(context_.get()); }); }
    Context context_;
};

// Page 1 renders to a picture, page 2 fails; each is asked for once however often it is shown,
// and the picture becomes one texture named after the page.
TEST_F(RedactPdfEditorGui, EachPageRendersOnceAndAFailureStays) {
    // Declared before the editor, like the list of started pages, because the editor's context and
    // starter refer to them while it is in use.
    FakeTextureStore store;
    context_.services.textures = &store;
    std::vector<std::size_t> started;
    RedactPdfEditor editor = editor_with(pages_of(2), [&](std::size_t page) {
        started.push_back(page);
        PageRenderSlot slot;
        if (page == 0) {
            // The buffer holds width x height x 4 bytes and must follow the picture's size.
            slot.outcome = codec::RgbaPicture{611, 458, std::vector<std::uint8_t>(611u * 458u * 4u, 255)};
        } else {
            slot.outcome = std::unexpected(std::string("Ghostscript failed"));
        }
        return slot;
    });
    // Two frames on the same page, since a second request or a second texture would not show up
    // until the page is drawn again.
    draw(editor);
    draw(editor);
    ASSERT_EQ(store.made.size(), 1u);
    EXPECT_EQ(store.made.begin()->second.name, "page-0");
    editor.go_to_page(1);
    draw(editor);
    draw(editor);
    // Going back to the first page finds its render kept, so the starter is not called a third
    // time.
    editor.go_to_page(0);
    draw(editor);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    // The count is of finished renders, and the failure is one of them; that is what keeps a
    // failed page from being started again.
    EXPECT_EQ(editor.rendered_pages(), 2u);
    EXPECT_EQ(store.made.size(), 1u) << "the failed page has no texture; page 1 keeps its own";
}

// A drag over the middle of a 400 x 300 point page gives an area around (200, 150) in points,
// whatever the size of the rendered picture.
TEST_F(RedactPdfEditorGui, DrawnAreaIsInPagePoints) {
    FakeTextureStore store;
    context_.services.textures = &store;
    RedactPdfEditor editor = editor_with(pages_of(2), [](std::size_t) {
        PageRenderSlot slot;
        // 611 pixels for 400 points is about 1.53 pixels per point. An area left in picture pixels
        // would lie around (305, 229) and miss the point (200, 150) checked below.
        slot.outcome = codec::RgbaPicture{611, 458, std::vector<std::uint8_t>(611u * 458u * 4u, 255)};
        return slot;
    });
    // On the second page, so that the test also shows the area going to the page in view and not
    // to the first list.
    editor.go_to_page(1);
    // The page has to be drawn once before the drag, so that there is a picture on the panel to
    // draw on.
    draw(editor);
    // The panel fills the width below the window's padding; its height is what is left less 170.
    const float panel_height = 600.0F - 16.0F - 170.0F;
    // 600 - 16 - 170 leaves a panel 414 high that starts below 8 pixels of padding, so its middle
    // is at y = 8 + 207 = 215; x = 400 is half of an 800 pixel wide window.
    const ImVec2 middle(400, 8 + panel_height / 2);
    // The pointer passes through several positions, as a real drag does, from 30 pixels before the
    // middle to 30 pixels after it in both directions.
    testing::drag_through(ImVec2(middle.x - 30, middle.y - 30),
                          {ImVec2(middle.x + 10, middle.y + 10), ImVec2(middle.x + 20, middle.y + 20),
                           ImVec2(middle.x + 30, middle.y + 30)},
                          [&] { draw(editor); });

    ASSERT_EQ(editor.areas().size(), 2u);
    EXPECT_TRUE(editor.areas()[0].empty());
    ASSERT_EQ(editor.areas()[1].size(), 1u);
    ASSERT_EQ(editor.outlines()[1].size(), 1u);
    EXPECT_EQ(editor.outlines()[1][0].kind, ops::Outline::Rect);
    const AreaRect& area = editor.areas()[1][0];
    // The bounds only have to enclose the page's centre, because the exact numbers depend on the
    // scale at which the panel shows the page.
    EXPECT_LT(area.x0, 200.0F);
    EXPECT_GT(area.x1, 200.0F);
    EXPECT_LT(area.y0, 150.0F);
    EXPECT_GT(area.y1, 150.0F);
    EXPECT_LT(area.x1 - area.x0, 60.0F) << "a 60-point drag at a scale above 1 is under 60 points";
    // A newly drawn area becomes the selected one, here the first in its page's list.
    EXPECT_EQ(editor.selected(), std::optional<std::size_t>(0));
    EXPECT_TRUE(editor.is_ready());
    const auto job = editor.build_job(context_.get());
    const ops::PdfRedact* redact = redact_of(job);
    ASSERT_NE(redact, nullptr);
    ASSERT_EQ(redact->areas.size(), 1u);
    // The page at index 1 is written as "2", the same numbering as for areas added by a call.
    EXPECT_EQ(redact->areas[0].pages, "2");
}

}  // namespace
}  // namespace quintavel::editors
