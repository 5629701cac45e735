// The collage editor: the preview's size and scaled lengths, its start values and reset, the
// order handed to the edit, the edit's values, and its drawing.
#include <gtest/gtest.h>

#include "headless_gui.hpp"
#include "quintavel/editors/collage.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/textures.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Makes a successful load result without reading files: each path gets a 4 x 3 picture of 48 equal
// bytes. The names therefore need not exist on disk, and the order of the paths is kept.
CollageMessage pictures_of(const std::vector<fs::path>& paths) {
    std::vector<CollagePicture> pictures;
    for (const fs::path& path : paths)
        pictures.push_back({path, codec::RgbaPicture{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200)}});
    return pictures;
}

// The edit a built job carries, with its inputs.
const PreparedEdit& prepared(const std::expected<std::unique_ptr<EditJob>, std::string>& job) {
    // EXPECT is used because gtest's ASSERT macros only work in functions returning void. A failed
    // check does not stop the dereferences below, so callers must pass a job that was built. The
    // returned reference belongs to that job and must not outlive it.
    EXPECT_TRUE(job.has_value());
    const auto* edit = dynamic_cast<const PreparedEdit*>(job->get());
    EXPECT_NE(edit, nullptr);
    return *edit;
}

TEST(CollagePreview, HeightFollowsTheCanvasRatio) {
    struct Case {
        std::uint32_t width, height, expected;
    };
    // The height is 720 x height / width, so 4:5 gives 900 and 16:9 gives 405. The last two cases
    // hold the result at 1: 1000:1 works out to only 0.72, and a zero width has no quotient at
    // all.
    for (const Case& c : {Case{1, 1, 720}, Case{4, 5, 900}, Case{3, 2, 480}, Case{16, 9, 405}, Case{9, 16, 1280},
                          Case{1000, 1, 1}, Case{0, 1, 1}})
        EXPECT_EQ(collage_preview_height(c.width, c.height), c.expected) << c.width << ":" << c.height;
}

TEST(CollagePreview, LengthsScaleToThePreviewWidth) {
    struct Case {
        std::uint32_t value, width, expected;
    };
    // 120 x 720 / 4096 = 21.09; 16 x 720 / 2048 = 5.625; 2 x 720 / 4096 = 0.35; 120 at 1080 = 80.
    for (const Case& c : {Case{120, 4096, 21}, Case{16, 2048, 6}, Case{2, 4096, 0}, Case{120, 1080, 80},
                          Case{0, 3000, 0}})
        EXPECT_EQ(collage_preview_length(c.value, c.width), c.expected) << c.value << " at " << c.width;

    const tools::Converters converters;
    CollageEditor editor({"a.png", "b.png"}, converters, pictures_of({"a.png", "b.png"}));
    // Spacing and corners are set in pixels of the final width. The preview is 720 wide whatever
    // that width is, so both shrink by 720 / 4096, or the gaps would look far too large.
    editor.width = 4096;
    editor.spacing = 120;
    editor.corners = 60;
    const imaging::CollageSpec spec = editor.preview_spec();
    EXPECT_EQ(spec.spacing, 21u);
    EXPECT_EQ(spec.corners, 11u);  // 10.55
    EXPECT_EQ(spec.width, 720u);
}

TEST(CollageEditor, StartValuesAndReset) {
    const tools::Converters converters;
    struct Case {
        std::size_t inputs;
        std::uint32_t columns;
    };
    // The column count starts from the number of inputs and is 2 even with none. Four and five
    // pictures sit on either side of the step from 2 to 3.
    for (const Case& c : {Case{0, 2}, Case{2, 2}, Case{4, 2}, Case{5, 3}, Case{9, 3}}) {
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < c.inputs; ++i) paths.emplace_back("p" + std::to_string(i) + ".png");
        CollageEditor editor(paths, converters, pictures_of(paths));
        EXPECT_EQ(editor.columns, c.columns) << c.inputs << " pictures";
    }

    const std::vector<fs::path> paths = {"a.png", "b.png", "c.png"};
    CollageEditor editor(paths, converters, pictures_of(paths));
    // Only these two fields are set by hand; the others keep the defaults of the edit's own
    // struct. Comparing whole structs thus also ties the editor's start values to those defaults.
    ops::ImageCollage start;
    start.columns = 2;
    start.background = "#FFFFFF";
    EXPECT_EQ(editor.collage_params(), start);
    // The settings and the order are both changed before the reset, because they are checked
    // separately: collage_params covers the values and ordered_inputs the sequence.
    editor.layout = ops::CollageLayout::Featured;
    editor.columns = 3;
    editor.ratio = {9, 16};
    editor.width = 4096;
    editor.spacing = 120;
    editor.corners = 40;
    editor.background = ui::Color{0x12, 0xab, 0x34, 0x80};
    editor.whole = true;
    editor.move_up(2);
    editor.reset();
    EXPECT_EQ(editor.collage_params(), start);
    EXPECT_EQ(editor.ordered_inputs(), paths);
}

TEST(CollageEditor, EditGetsTheOrderAndTheValues) {
    const tools::Converters converters;
    const desktop::Settings settings{};
    const ui::Palette palette{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    const std::vector<fs::path> paths = {"/in/a.png", "/in/b.png", "/in/c.png"};
    CollageEditor editor(paths, converters, pictures_of(paths));
    ASSERT_TRUE(editor.is_ready());

    // The last picture moved up once: the last two paths change places.
    editor.move_up(2);
    // Moves at either end are ignored rather than wrapping round, so the order stays a, c, b after
    // these two calls.
    editor.move_up(0);    // the first cannot move up
    editor.move_down(2);  // nor the last down
    editor.layout = ops::CollageLayout::Row;
    editor.ratio = {9, 16};
    editor.width = 1080;
    editor.background = ui::Color{0x12, 0xab, 0x34, 0x80};
    const auto job = editor.build_job(context);
    // job is a named variable because the reference returned here points into it.
    const PreparedEdit& edit = prepared(job);
    EXPECT_EQ(edit.inputs, (std::vector<fs::path>{"/in/a.png", "/in/c.png", "/in/b.png"}));
    // The output folder matches the one the inputs are in.
    EXPECT_EQ(edit.output_dir, fs::path("/in"));
    const auto* params = std::get_if<ops::ImageCollage>(&edit.edit);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->ratio, "9:16");
    EXPECT_EQ(params->layout, ops::CollageLayout::Row);
    EXPECT_EQ(params->columns, std::optional<std::uint32_t>(2)) << "passed for every layout";
    EXPECT_EQ(params->width, 1080u);
    EXPECT_EQ(params->background, "#12AB34") << "the alpha is not written";

    // Indexes mean positions in the current order, not in the original list: from a, c, b, moving
    // position 0 down gives c, a, b.
    editor.move_down(0);
    EXPECT_EQ(editor.ordered_inputs(), (std::vector<fs::path>{"/in/c.png", "/in/a.png", "/in/b.png"}));
}

TEST(CollageEditor, NotReadyUntilLoadedOrAfterAFailure) {
    const tools::Converters converters;
    const desktop::Settings settings{};
    const ui::Palette palette{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    // One unreadable picture fails the load as a whole, so the editor is not ready even though the
    // other name is not reported.
    CollageEditor failed({"a.png", "b.png"}, converters, std::unexpected(std::string("b.png: not an image")));
    EXPECT_FALSE(failed.is_ready());
    const auto refused = failed.build_job(context);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "");
}

// The real loading job reads the files, and the frame lays the preview out at 720 pixels wide.
TEST(CollageEditor, LoadsAndDrawsTheStoryPreview) {
    quintavel::testing::HeadlessGui gui(620, 760);
    const std::vector<fs::path> paths = {"/nonexistent/a.png"};
    const tools::Converters converters;
    // This constructor gets no pictures and has to load them itself. Inline mode lets the result
    // be checked at once, and a missing file leaves the editor not ready.
    auto missing = std::make_unique<CollageEditor>(paths, converters, JobMode::Inline);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->is_ready());

    const std::vector<fs::path> three = {"a.png", "b.png", "c.png"};
    CollageEditor editor(three, converters, pictures_of(three));
    editor.ratio = {9, 16};
    editor.width = 4096;
    editor.spacing = 120;
    // Records uploads by texture name, which lets the test read sizes and counts. The services
    // hold only a pointer to it, so it must outlive the drawing.
    FakeTextureStore store;
    EditorServices services{.textures = &store};
    const ui::Palette palette{};
    const desktop::Settings settings{};
    const auto draw = [&] {
        ImGui::NewFrame();
        ImGui::Begin("body");
        editor.ui(EditorContext{palette, settings, UiLanguage::English, services});
        ImGui::End();
        ImGui::Render();
    };
    // The second frame changes no setting. It is there to show that an unchanged preview is
    // reused, which the upload count below confirms.
    draw();
    draw();
    // Checked first because the lookups with [] below would quietly add an empty entry if the name
    // were absent.
    ASSERT_TRUE(store.entries.contains("collage"));
    EXPECT_EQ(store.entries["collage"].width, 720u);
    // From the 9:16 ratio: 720 x 16 / 9 = 1280. The output width of 4096 has no effect on the
    // texture's size.
    EXPECT_EQ(store.entries["collage"].height, 1280u);
    EXPECT_EQ(store.uploads, 1u) << "the preview is built once until a setting changes";

    // Reset drops the preview; the next frame builds the square one.
    editor.reset();
    // A single frame is enough after the reset, with no separate call to mark a change. The ratio
    // is square again, so the height drops from 1280 to 720, and the count rises by exactly one.
    draw();
    EXPECT_EQ(store.uploads, 2u);
    EXPECT_EQ(store.entries["collage"].width, 720u);
    EXPECT_EQ(store.entries["collage"].height, 720u);
}

}  // namespace
}  // namespace quintavel::editors
