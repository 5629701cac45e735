// An editor's edit through the app's runner: the runner's errors as the apply thread shows them.
#include <gtest/gtest.h>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/apply.hpp"
#include "quintavel/editors/prepared_edit.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

class PreparedEdit : public ::testing::Test {
protected:
    quintavel::testing::TempDir dir;
    core::Converters no_programs;
    core::CancelFlag cancel;

    std::expected<std::string, core::CoreError> run(const ops::Edit& edit, const std::vector<fs::path>& inputs,
                                                    const EditRunner& runner = {}) {
        const ops::EditEnv env{no_programs, {}};
        return run_prepared_edit(edit, inputs, dir.path(), env, cancel, [](std::optional<float>) {}, runner);
    }
};

// Without FFmpeg a video edit is "not found" (its full text is shown); a refused parameter is a
// failure of the app whose message alone is shown.
TEST_F(PreparedEdit, RunnerErrors) {
    const fs::path video = dir / "clip.mp4";
    std::ofstream(video) << "not really a video";
    const auto missing = run(ops::VideoMute{}, {video});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), core::CoreError::tool_not_found("FFmpeg"));
    EXPECT_EQ(apply_failure_text(missing.error()), core::core_error_text(core::CoreError::tool_not_found("FFmpeg")));

    const fs::path picture = dir / "p.png";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 8, 8), picture,
                                    codec::PictureFormat::Png, 90));
    ops::ImageResize both;
    both.width = 4;
    both.percent = 50.0;
    const auto refused = run(both, {picture});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, core::CoreError::Kind::ToolFailed);
    EXPECT_EQ(refused.error().text, "Quintavel");
    EXPECT_EQ(apply_failure_text(refused.error()), "`percent`: give `percent`, or `width` and `height`");

    ops::ImageResize half;
    half.percent = 50.0;
    const auto made = run(half, {picture});
    ASSERT_TRUE(made) << core::core_error_text(made.error());
    EXPECT_EQ(fs::path(*made).filename(), "p (resized).png");
}

// Success without a made path names the edit; a cancel stays a cancel; a runner giving several
// paths gives the first.
TEST_F(PreparedEdit, OutcomeMapping) {
    const ops::Edit trim = ops::VideoTrim{};
    const auto none = prepared_edit_outcome(trim, std::vector<fs::path>{});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), core::CoreError::not_a_conversion_job("video_trim"));
    const auto cancelled = prepared_edit_outcome(trim, std::unexpected(ops::EditError::cancelled()));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), core::CoreError::cancelled());
    const auto failed = prepared_edit_outcome(trim, std::unexpected(ops::EditError::failed("the clip is empty")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), core::CoreError::tool_failed("Quintavel", "the clip is empty"));
    const auto first = run(trim, {}, [](auto&&...) {
        return ops::EditResult<std::vector<fs::path>>(std::vector<fs::path>{"/o/a.mp4", "/o/b.mp4"});
    });
    EXPECT_EQ(first, "/o/a.mp4");
}

}  // namespace
}  // namespace quintavel::editors
