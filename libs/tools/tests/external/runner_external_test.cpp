// The runner with the real programs: Ghostscript page pictures and FFmpeg progress and cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::name_set;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::tools;
using namespace std::chrono_literals;

namespace {

// A PDF of `pages` small numbered pages, made by Ghostscript.
void make_pdf(const fs::path& gs, const fs::path& target, int pages) {
    // The helper answers with an error text, so comparing with "" puts that text in the test's
    // output. A fatal assertion here leaves only this function, and the calling test goes on after
    // it.
    ASSERT_EQ(quintavel::testing::make_numbered_pdf(gs, target, pages), "");
}

// A job with placeholders: run_tool_job puts the real paths where "{in}" and "{out}" stand, so the
// same job works for any PDF and the result's name is chosen by the runner.
ToolJob pdf_png_job(const fs::path& input) {
    ToolJob job;
    job.tool = quintavel::platform::ToolKind::Ghostscript;
    // Ghostscript's -o takes the next argument as its target, so "{out}" must follow it directly.
    // It also turns off the pause after each page, at which an unattended run would wait.
    job.args = {"-sDEVICE=png16m", "-r200", "-o", "{out}", "{in}"};
    job.inputs = {input};
    job.extension = "png";
    // Lets one job end in several files. The tests below see both outcomes: a folder of numbered
    // pictures for many pages, a plain file for one.
    job.multi_output = true;
    return job;
}

// Either program may be missing, which leaves its member empty. Each test must therefore check the
// one it needs before it dereferences it.
Converters found_converters() {
    Converters c;
    c.ffmpeg = find_tool(quintavel::platform::ToolKind::Ffmpeg);
    c.gs = find_tool(quintavel::platform::ToolKind::Ghostscript);
    return c;
}

}  // namespace

TEST(GhostscriptPages, TwelvePagesMakeAFolderOnePageAFile) {
    Converters converters = found_converters();
    if (!converters.gs) GTEST_SKIP() << "Ghostscript not found";
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    make_pdf(*converters.gs, dir / "in" / "report.pdf", 12);
    make_pdf(*converters.gs, dir / "in" / "single.pdf", 1);

    // The fresh cancel flag is never set and no progress function is given, so the job simply runs
    // to its end.
    auto folder = run_tool_job(pdf_png_job(dir / "in" / "report.pdf"), dir / "out", converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(folder.has_value()) << quintavel::platform::core_error_text(folder.error());
    EXPECT_EQ(*folder, dir / "out" / "report");
    std::set<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        // Numbers start at 1 and are padded to three digits: page 1 is report-001.png and page 12
        // is report-012.png, so sorting by name keeps the page order.
        std::snprintf(name, sizeof name, "report-%03d.png", i);
        expected.insert(name);
    }
    EXPECT_EQ(name_set(*folder), expected);

    // The same again: the folder name is taken.
    auto again = run_tool_job(pdf_png_job(dir / "in" / "report.pdf"), dir / "out", converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(again.has_value()) << quintavel::platform::core_error_text(again.error());
    // A second run must not mix its pages into the first result; it gets a folder of its own with
    // the next free number.
    EXPECT_EQ(*again, dir / "out" / "report 2");

    auto single = run_tool_job(pdf_png_job(dir / "in" / "single.pdf"), dir / "out", converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(single.has_value()) << quintavel::platform::core_error_text(single.error());
    EXPECT_EQ(*single, dir / "out" / "single.png");
    EXPECT_GT(fs::file_size(*single), 0u);
    // Comparing the whole listing also proves that no work file or half-made folder is left beside
    // the results.
    EXPECT_EQ(name_set(dir / "out"), (std::set<std::string>{"report", "report 2", "single.png"}));
}

TEST(GhostscriptPages, PercentInTheNameIsKept) {
    Converters converters = found_converters();
    if (!converters.gs) GTEST_SKIP() << "Ghostscript not found";
    TempDir dir;
    // The percent sign is in the output folder as well as in the PDF's name. Ghostscript reads "%"
    // in an output name as the start of a page number pattern, and "% o" in "50% off" could pass
    // for one.
    fs::path results = dir / "50% folder";
    fs::create_directory(results);
    make_pdf(*converters.gs, dir / "50% off.pdf", 2);
    auto folder = run_tool_job(pdf_png_job(dir / "50% off.pdf"), results, converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(folder.has_value()) << quintavel::platform::core_error_text(folder.error());
    EXPECT_EQ(*folder, results / "50% off");
    EXPECT_EQ(name_set(*folder), (std::set<std::string>{"50% off-001.png", "50% off-002.png"}));
}

TEST(GhostscriptPages, BrokenPdfGivesOneLineError) {
    Converters converters = found_converters();
    if (!converters.gs) GTEST_SKIP() << "Ghostscript not found";
    TempDir dir;
    fs::create_directory(dir / "out");
    write_file(dir / "broken.pdf", "this is not a PDF at all");
    auto r = run_tool_job(pdf_png_job(dir / "broken.pdf"), dir / "out", converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    const std::string text = quintavel::platform::core_error_text(r.error());
    EXPECT_TRUE(text.starts_with("Ghostscript failed: ")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // A failed job leaves nothing behind, not even an empty result folder.
    EXPECT_TRUE(name_set(dir / "out").empty());
}

TEST(FfmpegRun, ProgressDurationAndCancel) {
    Converters converters = found_converters();
    if (!converters.ffmpeg) GTEST_SKIP() << "FFmpeg not found";
    TempDir dir;
    fs::create_directory(dir / "out");
    const fs::path wav = dir / "tone.wav";
    // Makes the input with FFmpeg's own tone generator, 30 seconds long, directly and not through
    // the runner under test. -nostdin keeps FFmpeg from reading the terminal of the test run.
    auto made = quintavel::platform::run_to_end(quintavel::platform::tool_command(*converters.ffmpeg, {"-nostdin", "-hide_banner", "-loglevel", "error",
                                                             "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
                                                             wav.string()}));
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(made->status.success()) << made->stderr_bytes;

    auto duration = probe_duration(true, converters, *converters.ffmpeg, wav);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, 30.0, 0.1);

    // Read at the input's own pace, so the run takes a while and reports progress.
    ToolJob job;
    job.tool = quintavel::platform::ToolKind::Ffmpeg;
    job.args = {"-re", "-i", "{in}", "-c:a", "flac", "{out}"};
    job.inputs = {wav};
    job.extension = "flac";
    // The known length is what a position in the output can be measured against: 3 s of 30 s would
    // be a fraction of 0.1.
    job.duration = duration;

    quintavel::platform::CancelFlag cancel;
    std::vector<std::optional<float>> calls;
    std::chrono::steady_clock::time_point cancelled_at;
    quintavel::platform::ProgressFn progress = [&](std::optional<float> f) {
        calls.push_back(f);
        // Cancel once the program has shown that it is working.
        if (f && *f > 0.0f && !cancel.is_cancelled() && calls.size() >= 3) {
            // Taken before the flag is set, so the difference checked below covers the whole time
            // the runner needs to stop. The is_cancelled test above keeps later calls from moving
            // this time.
            cancelled_at = std::chrono::steady_clock::now();
            cancel.cancel();
        }
    };
    auto r = run_tool_job(job, dir / "out", converters, cancel, progress);
    auto now = std::chrono::steady_clock::now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, quintavel::platform::CoreError::Kind::Cancelled);
    // The run ended after the cancel and long before the program would have ended by itself (the
    // bound is loose on purpose: the runner looks at the flag between waits, and a loaded machine
    // may be slow to schedule it).
    EXPECT_GE(now, cancelled_at);
    // Read at its own pace the 30 s tone would need about 30 s, so ending within 5 s can only come
    // from the cancel.
    EXPECT_LT(now - cancelled_at, 5s);
    ASSERT_GE(calls.size(), 3u);
    // The first call carries no fraction: the job has started but its position is not known yet.
    EXPECT_EQ(calls.front(), std::nullopt);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        ASSERT_TRUE(calls[i].has_value());
        // A running job stays at 0.99 or below. The value 1.0 is kept for a finished job, as the
        // next test shows.
        EXPECT_LE(*calls[i], 0.99f);
    }
    // The partly written FLAC file is removed on cancel.
    EXPECT_TRUE(name_set(dir / "out").empty());
}

TEST(FfmpegRun, FinishedJobEndsWithOne) {
    Converters converters = found_converters();
    if (!converters.ffmpeg) GTEST_SKIP() << "FFmpeg not found";
    TempDir dir;
    const fs::path wav = dir / "tone.wav";
    auto made = quintavel::platform::run_to_end(quintavel::platform::tool_command(*converters.ffmpeg, {"-nostdin", "-hide_banner", "-loglevel", "error",
                                                             "-f", "lavfi", "-i", "sine=duration=1", wav.string()}));
    ASSERT_TRUE(made.has_value() && made->status.success());
    ToolJob job;
    job.tool = quintavel::platform::ToolKind::Ffmpeg;
    job.args = {"-i", "{in}", "-c:a", "flac", "{out}"};
    job.inputs = {wav};
    job.extension = "flac";
    job.duration = 1.0;
    std::vector<std::optional<float>> calls;
    // Input and result share one folder here. Their extensions differ, so the result can be
    // tone.flac without a number.
    auto r = run_tool_job(job, dir.path(), converters, quintavel::platform::CancelFlag(), [&](std::optional<float> f) { calls.push_back(f); });
    ASSERT_TRUE(r.has_value()) << quintavel::platform::core_error_text(r.error());
    EXPECT_EQ(*r, dir / "tone.flac");
    EXPECT_GT(fs::file_size(*r), 0u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), 1.0f);
    EXPECT_EQ(name_set(dir.path()), (std::set<std::string>{"tone.wav", "tone.flac"}));
}
