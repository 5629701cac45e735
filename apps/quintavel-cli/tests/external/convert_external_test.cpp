// `convert` and `run` with the real FFmpeg and Ghostscript, run as the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

using quintavel::testing::names_in;

// Makes small media files with the real tools, converts them with the built program and checks
// status, printed path and files on disk. Each test skips itself when its tool is missing. Members
// are built in the order declared, so `home_dir` must come before `home`, which points HOME at it.
class ConvertExternal : public ::testing::Test {
protected:
    std::string file(std::string_view name) const { return (dir / name).string(); }
    TempDir dir;
    TempDir home_dir;  // the converter cache of the runs goes here
    ScopedEnv home{"HOME", home_dir.path().string()};
};

TEST_F(ConvertExternal, VideoGoesThroughFfmpeg) {
    const auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed here";
    ASSERT_EQ(testing::run_ffmpeg(*ffmpeg, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f",
                                            "lavfi", "-i", "sine=duration=2", "-c:v", "mjpeg", "-shortest", file("clip.mov")}),
              "");
    const Outcome o = run_binary({"convert", file("clip.mov"), "--to", "mp4"});
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, file("clip.mp4") + "\n");
    EXPECT_EQ(o.err, "[1/1] " + file("clip.mov") + " -> " + file("clip.mp4") + "\n");
    // An MP4 file starts with a four-byte box length followed by the box type, so bytes 4 to 7
    // show that the content, not just the name, is MP4.
    EXPECT_EQ(testing::read_file(file("clip.mp4")).substr(4, 4), "ftyp");

    // A video FFmpeg cannot read: the failure names no program and leaves nothing.
    testing::write_file(file("broken.mov"), "not a video");
    // Text under a video extension gets past the name and fails only once its content is read.
    const Outcome broken = run_binary({"convert", file("broken.mov"), "--to", "mkv"});
    EXPECT_EQ(broken.status, 1) << broken;
    EXPECT_EQ(broken.out, "");
    // No `broken.mkv`, whole or partial, may stand beside the inputs.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"broken.mov", "clip.mov", "clip.mp4"}));
}

TEST_F(ConvertExternal, PdfPagesThroughGhostscript) {
    const auto gs = tools::find_tool(platform::ToolKind::Ghostscript);
    if (!gs) GTEST_SKIP() << "Ghostscript is not installed here";
    ASSERT_EQ(testing::make_numbered_pdf(*gs, file("report.pdf"), 2), "");
    const Outcome pictures = run_binary({"convert", file("report.pdf"), "--to", "png"});
    EXPECT_EQ(pictures.status, 0) << pictures;
    // Several pages make several pictures, so the printed result is one folder named after the
    // input without its extension.
    EXPECT_EQ(pictures.out, file("report") + "\n");
    EXPECT_EQ(names_in(file("report")), (std::vector<std::string>{"report-001.png", "report-002.png"}));

    // Runs a tool by its id. Its folder has a suffix, so it does not collide with the `report`
    // folder made above.
    const Outcome split = run_binary({"run", "tool.split_pdf", file("report.pdf")});
    EXPECT_EQ(split.status, 0) << split;
    EXPECT_EQ(split.out, file("report (pages)") + "\n");
}

}  // namespace
}  // namespace quintavel::cli
