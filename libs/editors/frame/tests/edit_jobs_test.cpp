// The prepared edit of Apply (output folder, the runner's answers and errors) and the panels of
// the previews.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/apply.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

// context() builds a new EditorContext at each call, so a test can change the settings between two
// jobs and the next job sees them.
struct Fixture {
    ui::Palette palette{};
    desktop::Settings settings{};
    mutable EditorServices services;  // nothing is drawn: lent untouched
    EditorContext context() const { return EditorContext{palette, settings, desktop::UiLanguage::English, services}; }
};

void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, width, height);
    // The bytes wrap at 256 (sample 37 gives 259, stored as 3), so the picture has varied content
    // instead of one flat colour.
    for (std::size_t i = 0; i < picture.samples.size(); ++i) picture.samples[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(codec::save_picture(std::move(picture), path, codec::PictureFormat::Png, 90));
}

// Builds the job and runs it on the calling thread, dropping its progress. The default converters
// are empty, which is how a test gets a run without FFmpeg.
std::expected<std::string, platform::CoreError> run_job(const Fixture& fixture, ops::Edit edit,
                                                    std::vector<fs::path> inputs, tools::Converters converters = {},
                                                    platform::CancelFlag cancel = {}) {
    auto job = make_edit_job(fixture.context(), std::move(edit), std::move(inputs), std::move(converters), {});
    // A job that could not be built comes back as an io error with its own prefix, so it can't be
    // mistaken for one of the runner's errors the tests expect.
    if (!job) return std::unexpected(platform::CoreError::io("no job: " + job.error()));
    return (*job)->run(cancel, [](std::optional<float>) {});
}

// The jobs are built but not run here, so the paths serve only as names. The location setting
// decides first: a folder that is set has no effect while the location is NextToSource.
TEST(MakeEditJob, NoInputFailsWithAnEmptyTextAndTheFolderFollowsTheSettings) {
    Fixture fixture;
    auto none = make_edit_job(fixture.context(), ops::ImageResize{}, {}, {}, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "");

    struct Case {
        desktop::OutputLocation location;
        std::optional<fs::path> folder;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {desktop::OutputLocation::NextToSource, std::nullopt, "/photos"},
        {desktop::OutputLocation::NextToSource, fs::path("/results"), "/photos"},
        {desktop::OutputLocation::Folder, fs::path("/results"), "/results"},
        {desktop::OutputLocation::Folder, std::nullopt, "/photos"},  // no folder set: beside the input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.string());
        fixture.settings.output.location = c.location;
        fixture.settings.output.folder = c.folder;
        // The inputs lie in two folders to show that the first one decides: "beside the input"
        // gives /photos, not /other.
        auto job = make_edit_job(fixture.context(), ops::ImageResize{}, {"/photos/a.png", "/other/b.png"}, {}, {});
        ASSERT_TRUE(job);
        // The output folder and the inputs are fields of PreparedEdit, not of the job type that
        // make_edit_job returns, hence the cast.
        auto* prepared = dynamic_cast<PreparedEdit*>(job->get());
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(prepared->output_dir, c.expected);
        EXPECT_EQ(prepared->inputs, (std::vector<fs::path>{"/photos/a.png", "/other/b.png"}));
    }
}

TEST(RunPreparedEdit, ResizesARealPictureBesideItsInput) {
    TempDir dir;
    const fs::path input = dir / "a.png";
    write_png(input, 10, 6);
    Fixture fixture;
    std::vector<std::optional<float>> progress;
    // Only the width is given, so the height follows the picture's ratio: 10 x 6 at width 5 gives
    // 6 * 5 / 10 = 3.
    auto job = make_edit_job(fixture.context(), ops::ImageResize{.width = 5, .height = {}, .percent = {}}, {input},
                             {}, {});
    ASSERT_TRUE(job);
    auto made = (*job)->run(platform::CancelFlag{}, [&](std::optional<float> f) { progress.push_back(f); });
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    const fs::path result(*made);
    EXPECT_EQ(result.parent_path(), dir.path());
    EXPECT_EQ(result.filename(), "a (resized).png");
    // The result is decoded again from disk, so the sizes checked are those of the written file
    // and not those the edit asked for.
    auto decoded = codec::decode_picture(result);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture.width, 5u);
    EXPECT_EQ(decoded->picture.height, 3u);
    ASSERT_FALSE(progress.empty());
    // The last report must be the full fraction; how many come before it is left open.
    EXPECT_EQ(progress.back(), std::optional<float>(1.0F));
}

TEST(RunPreparedEdit, TheRunnersErrorsBecomeTheApplysErrors) {
    TempDir dir;
    const fs::path picture = dir / "a.png";
    write_png(picture, 4, 4);
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    platform::CancelFlag cancelled;
    // Cancelled before the table copies it, so the run of that case starts with its flag already
    // set.
    cancelled.cancel();
    Fixture fixture;

    struct Case {
        const char* name;
        ops::Edit edit;
        std::vector<fs::path> inputs;
        platform::CancelFlag cancel;
        platform::CoreError::Kind kind;
        std::string text;     // the error's program or tool name
        std::string message;  // the start of its message
    };
    // The clip is not a real video, yet the first case expects ToolNotFound: the missing program
    // is reported rather than the bad content.
    const std::vector<Case> cases = {
        {"a video edit without FFmpeg", ops::VideoMute{}, {clip}, {}, platform::CoreError::Kind::ToolNotFound, "FFmpeg", ""},
        {"a refused parameter", ops::ImageResize{.width = 0, .height = {}, .percent = {}}, {picture}, {},
         platform::CoreError::Kind::ToolFailed, "Quintavel", "`width`"},
        {"both a width and a percent", ops::ImageResize{.width = 2, .height = {}, .percent = 50.0}, {picture}, {},
         platform::CoreError::Kind::ToolFailed, "Quintavel", "`percent`: give `percent`, or `width` and `height`"},
        {"a missing input", ops::ImageResize{.width = 2, .height = {}, .percent = {}}, {dir / "gone.png"}, {},
         platform::CoreError::Kind::ToolFailed, "Quintavel", ""},
        {"cancelled", ops::ImageResize{.width = 2, .height = {}, .percent = {}}, {picture}, cancelled,
         platform::CoreError::Kind::Cancelled, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = run_job(fixture, c.edit, c.inputs, {}, c.cancel);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, c.kind) << platform::core_error_text(made.error());
        EXPECT_EQ(made.error().text, c.text);
        // An empty expected message matches every text, so the cases with "" check only the kind
        // and the name.
        EXPECT_TRUE(made.error().message.starts_with(c.message)) << made.error().message;
    }
    // The failed Apply shows a missing program's full text, but only the message of the app's own
    // failure.
    const platform::CoreError missing = run_job(fixture, ops::VideoMute{}, {clip}).error();
    EXPECT_EQ(platform::core_error_text(missing), "required tool `FFmpeg` was not found");
    EXPECT_EQ(apply_failure_text(missing), platform::core_error_text(missing));
    const platform::CoreError refused =
        run_job(fixture, ops::ImageResize{.width = 2, .height = {}, .percent = 50.0}, {picture}).error();
    // The whole text would begin with "Quintavel failed: "; the Apply's text leaves that out and
    // keeps the message alone.
    EXPECT_EQ(apply_failure_text(refused), "`percent`: give `percent`, or `width` and `height`");
    // Nothing was written beside the inputs.
    EXPECT_EQ(quintavel::testing::name_set(dir.path()), (std::set<std::string>{"a.png", "clip.mp4"}));
}

// Success without a made path names the edit; a runner giving several paths gives the first; a
// cancel stays a cancel.
TEST(RunPreparedEdit, SuccessWithoutAPathNamesTheEditAndExtraPathsAreDropped) {
    const ops::Edit trim = ops::VideoTrim{};
    // The runner reports success here but names no file. An Apply has to show a path, so this is
    // turned into an error that carries the edit's own name, `video_trim`.
    auto empty = prepared_edit_result(trim, std::vector<fs::path>{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(platform::core_error_text(empty.error()), "operation `video_trim` is not a conversion job");
    auto two = prepared_edit_result(trim, std::vector<fs::path>{"/out/a.mp4", "/out/b.mp4"});
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, "/out/a.mp4");
    auto failed = prepared_edit_result(trim, std::unexpected(ops::EditError::failed("the clip is empty")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::core_error_text(failed.error()), "Quintavel failed: the clip is empty");
    // Comparing the whole error pins its kind, program name and message, which the text alone
    // would not: apply_failure_text treats a tool failure differently from other kinds.
    EXPECT_EQ(failed.error(), platform::CoreError::tool_failed("Quintavel", "the clip is empty"));
    auto cancelled = prepared_edit_result(trim, std::unexpected(ops::EditError::cancelled()));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), platform::CoreError::cancelled());
}

// Follows a slot through start, poll and drop. Its outcome is empty or holds one of three states:
// loading, the pages, or a failure with its text.
TEST(PageSizes, LoadingThenThePagesOrTheTextAndLoadingForGoodWhenTheJobVanishes) {
    TempDir dir;
    // The second page is 842 x 595 with a quarter turn, so that the rotation has a value other
    // than zero to report.
    const fs::path pdf = quintavel::testing::write_pdf(
        dir / "two.pdf", quintavel::testing::simple_pdf({{"[0 0 612 792]", ""}, {"[0 0 842 595]", "/Rotate 90"}}));
    quintavel::testing::write_file(dir / "junk.pdf", "junk");
    const auto english = desktop::UiLanguage::English;

    PageSizesSlot two = start_page_sizes(JobMode::Inline, pdf);
    // With JobMode::Inline a single poll is enough to find the outcome, so the test needs no
    // waiting loop.
    poll_page_sizes(two);
    ASSERT_TRUE(two.outcome);
    const auto* pages = std::get_if<std::vector<pdf::PdfPageSize>>(&*two.outcome);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].width, 612.0F);
    EXPECT_EQ((*pages)[1].rotation, 90);
    // No status means that there is nothing to write in place of the preview: the pages can be
    // drawn.
    EXPECT_EQ(page_sizes_status(*two.outcome, english), std::nullopt);

    PageSizesSlot junk = start_page_sizes(JobMode::Inline, dir / "junk.pdf");
    poll_page_sizes(junk);
    ASSERT_TRUE(junk.outcome);
    const auto* failed = std::get_if<PageSizesFailed>(&*junk.outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->text.empty());
    // The status is a fixed first line with the job's own text below it. That text is compared
    // with itself, not spelled out, so that other wording from the PDF reader doesn't break the
    // test.
    EXPECT_EQ(page_sizes_status(*junk.outcome, english), "Can't open this file\n" + failed->text);

    PageSizesSlot vanished;
    // Sets up by hand a slot whose job ends without an answer: it shows loading and holds a
    // receiver.
    vanished.outcome.emplace(PageSizesLoading{});
    {
        // The sender dies at the end of this block without having sent anything, while the
        // receiver lives on in the slot. That closed, empty channel is what the poll has to
        // recognise.
        auto [sender, receiver] = platform::make_channel<PageSizesState>(0);
        vanished.receiver.emplace(std::move(receiver));
    }
    poll_page_sizes(vanished);
    // The poll gives up the wait but leaves the outcome as it was, so the panel goes on showing
    // "Loading…" and no error.
    EXPECT_FALSE(vanished.waiting());
    ASSERT_TRUE(vanished.outcome);
    EXPECT_EQ(page_sizes_status(*vanished.outcome, english), "Loading…");
    // Dropping the slot clears the outcome too, which returns it to the state before any start.
    drop_page_sizes_slot(vanished);
    EXPECT_FALSE(vanished.outcome);
}

// The scale is the smallest of inner width / width, inner height / height and 4, where the inner
// box is the panel less 20 on each side. In a 620 x 300 panel that box is 580 x 260: a 100 x 50
// picture could grow 5.2 times but stops at 4, giving 400 x 200 with its corner at (110, 50).
TEST(PictureFit, ScalesIntoThePanelLessTwentyPointsAtMostFourTimesCentred) {
    struct Case {
        ImVec2 panel_min, panel_max;
        float width, height;
        float scale;
        ImVec2 min, max;
    };
    const std::vector<Case> cases = {
        // Small pictures grow at most four times.
        {{0, 0}, {620, 300}, 100, 50, 4.0F, {110, 50}, {510, 250}},
        // Large ones shrink to the inner box's height: 260 / 3000.
        {{0, 0}, {620, 300}, 4000, 3000, 260.0F / 3000.0F, {310 - 173.333F, 20}, {310 + 173.333F, 280}},
        // A tall picture; the panel placed elsewhere on screen.
        {{10, 40}, {630, 340}, 50, 100, 2.6F, {10 + 310 - 65, 60}, {10 + 310 + 65, 320}},
        // A wide one limited by the inner width: 580 / 2000.
        {{0, 0}, {620, 300}, 2000, 100, 0.29F, {20, 150 - 14.5F}, {600, 150 + 14.5F}},
        // A panel too small for the margins shows nothing.
        {{0, 0}, {30, 30}, 100, 100, 0.0F, {15, 15}, {15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // In the 30 x 30 panel the margins take 40, so the inner size would be negative. The scale
        // must then be 0, with both corners on the panel's centre at (15, 15), and not a mirrored
        // rectangle.
        const PictureFit fit = fit_picture(c.panel_min, c.panel_max, c.width, c.height);
        EXPECT_NEAR(fit.scale, c.scale, 1e-4);
        // The corners get a wider tolerance than the scale because the table gives them rounded,
        // such as 173.333 for half of 4000 * 260 / 3000.
        EXPECT_NEAR(fit.min.x, c.min.x, 1e-2);
        EXPECT_NEAR(fit.min.y, c.min.y, 1e-2);
        EXPECT_NEAR(fit.max.x, c.max.x, 1e-2);
        EXPECT_NEAR(fit.max.y, c.max.y, 1e-2);
    }
}

TEST(PreviewPanels, DrawInTheWindowsWidthAndMapPointsToPictureUnits) {
    quintavel::testing::HeadlessGui gui(800, 600);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The padding is added on both sides so that the content is exactly 620 wide, the panel width
    // in the PictureFit cases.
    ImGui::SetNextWindowSize(ImVec2(620 + 2 * ImGui::GetStyle().WindowPadding.x, 600));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    const float top = ImGui::GetCursorScreenPos().y;
    message_panel(120, "Can't open this file\na long line of text that has to wrap inside a narrow panel",
                  ui::Color::rgb(0, 0, 0), ui::Color::rgb(240, 240, 240));
    // The panel takes the height it was given plus the usual spacing, however many lines the
    // wrapped text needs.
    EXPECT_NEAR(ImGui::GetCursorScreenPos().y - top, 120 + ImGui::GetStyle().ItemSpacing.y, 0.5);
    // Read before picture_view draws, since drawing moves the cursor on; the picture's corner is
    // checked relative to this point.
    const ImVec2 panel = ImGui::GetCursorScreenPos();
    PictureView view = picture_view(ImTextureID{}, 100, 50, 300, ui::Color::rgb(240, 240, 240));
    // The response covers the panel's full width of 620, not just the 400 of the scaled picture,
    // so the pointer is also noticed in the margins beside it.
    EXPECT_NEAR(view.response.max.x - view.response.min.x, 620, 0.5);
    EXPECT_NEAR(view.scale, 4.0F, 1e-4);
    EXPECT_NEAR(view.min.x, panel.x + 110, 0.01);
    EXPECT_NEAR(view.min.y, panel.y + 50, 0.01);
    // Goes from screen to picture units by taking off the picture's corner and dividing by the
    // scale: 40 / 4 = 10 and 20 / 4 = 5.
    const ImVec2 picture_point = view.to_picture(ImVec2(view.min.x + 40, view.min.y + 20));
    EXPECT_NEAR(picture_point.x, 10, 1e-4);
    EXPECT_NEAR(picture_point.y, 5, 1e-4);
    // ImGui needs each Begin matched by an End, and the frame closed, before the context goes.
    ImGui::End();
    ImGui::Render();
}

TEST(PreviewPanels, MessagesWrapAtTheWidthLessFortyEightButNeverUnderForty) {
    // The limit takes over at 88, where 88 - 48 is exactly 40. Below that the subtraction gives 12
    // for a width of 60 and -48 for 0, and the floor of 40 keeps the wrap width usable.
    const std::vector<std::pair<float, float>> cases = {{620, 572}, {100, 52}, {88, 40}, {60, 40}, {0, 40}};
    for (const auto& [panel, wrap] : cases) EXPECT_EQ(message_wrap_width(panel), wrap) << panel;
}

}  // namespace
}  // namespace quintavel::editors
