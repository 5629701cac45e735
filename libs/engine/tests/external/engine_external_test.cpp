// The conversion dispatcher with the real programs: FFmpeg, Ghostscript and LibreOffice rows,
// progress, cancellation and what is left in the folder afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::engine;
using namespace std::chrono_literals;

namespace {

// The lookup result is dereferenced unchecked, so an id passed here must name an operation that
// exists.
const Operation& row(std::string_view id) { return *find_operation(id); }

// What this computer has, FFmpeg's capabilities asked once.
const quintavel::tools::Converters& found() {
    // The static local is filled on the first call and shared by the tests that follow. A test
    // that needs another set of programs has to change a copy, as the one without Ghostscript
    // does.
    static const quintavel::tools::Converters converters = [] {
        quintavel::tools::Converters c;
        c.ffmpeg = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg);
        c.gs = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ghostscript);
        c.soffice = quintavel::tools::find_tool(quintavel::platform::ToolKind::LibreOffice);
        // The probe runs FFmpeg itself, so it is made only when the program was found; otherwise
        // the capabilities keep their default value.
        if (c.ffmpeg) c.capabilities = quintavel::tools::probe_capabilities(*c.ffmpeg).capabilities;
        return c;
    }();
    return converters;
}

using quintavel::testing::names_in;

// Looks only for hidden temporary names, so it suits tests whose folder holds several results and
// whose full listing would say little.
bool has_temporary(const fs::path& folder) { return !quintavel::testing::hidden_temp_names(folder).empty(); }

// Runs FFmpeg with lavfi sources to make a test file.
void ffmpeg_make(const std::vector<std::string>& args) {
    // Existing targets are overwritten without a prompt that would block the run, and only errors
    // reach stderr, which keeps the failure message below short.
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    // FFmpeg is dereferenced here, so the calling test must have passed NEED(ffmpeg) first. The
    // ASSERT lines return without a value, which is why this helper has to be void; they end the
    // helper, not the test that called it.
    auto ran = quintavel::platform::run_to_end(quintavel::platform::tool_command(*found().ffmpeg, all));
    ASSERT_TRUE(ran.has_value());
    ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
}

// Both sources last the same time at 25 pictures a second, so 3 seconds give 75 frames. Motion
// JPEG and plain PCM are quick to write, which leaves the encoding work to the conversion under
// test.
void make_clip(const fs::path& path, int seconds, std::string_view size = "160x120") {
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=" + std::string(size) + ":rate=25:duration=" + std::to_string(seconds),
                 "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v", "mjpeg",
                 "-c:a", "pcm_s16le", "-shortest", path.string()});
}

// A PDF of `pages` small numbered pages, made by Ghostscript.
void make_pdf(const fs::path& target, int pages) {
    // Ghostscript is dereferenced here, so the calling test must have passed NEED(gs) first.
    ASSERT_EQ(quintavel::testing::make_numbered_pdf(*found().gs, target, pages), "");
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would carry on without the program.
#define NEED(program)                                                           \
    if (!found().program) GTEST_SKIP() << #program " is not installed here"

// Collects progress calls in the order they arrive. The callback keeps a pointer to this object,
// so the log must outlive the run, and the mutex lets calls come from another thread. The tests
// read the list without the lock, only after run_conversion has returned.
struct ProgressLog {
    std::mutex mutex;
    std::vector<std::optional<float>> calls;
    quintavel::platform::ProgressFn fn() {
        return [this](std::optional<float> f) {
            std::lock_guard lock(mutex);
            calls.push_back(f);
        };
    }
};

}  // namespace

TEST(RunConversionFfmpeg, VideoIsConvertedWithProgress) {
    NEED(ffmpeg);
    TempDir dir;
    make_clip(dir / "clip.mov", 3);
    ProgressLog log;
    const std::vector<fs::path> inputs{dir / "clip.mov"};
    auto made = run_conversion(row("vid.mp4"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, log.fn());
    ASSERT_TRUE(made) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "clip.mp4");
    const std::string bytes = read_file(made->path);
    ASSERT_GT(bytes.size(), 12u);
    // An MP4 file opens with a box: four bytes of length, then its four-letter type. The type is
    // therefore at offset 4, and the size check above keeps substr within the file.
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");
    ASSERT_GE(log.calls.size(), 2u);
    // The first report has no fraction, since nothing is known yet about how far the run is, and
    // the last one is exactly 1.
    EXPECT_EQ(log.calls.front(), std::nullopt);
    EXPECT_EQ(log.calls.back(), std::optional<float>(1.0f));
    // The first and last calls are left out, being checked above; with just two calls the loop
    // does nothing. Reports in between stop at 0.99, so 1.0 is kept for a finished conversion.
    for (std::size_t i = 1; i + 1 < log.calls.size(); ++i)
        if (log.calls[i]) {
            EXPECT_LE(*log.calls[i], 0.99f);
        }
    // The exact listing shows that the input is still there and that nothing but the result was
    // added.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"clip.mov", "clip.mp4"}));
}

TEST(RunConversionFfmpeg, PicturesTheCodecDoesNotWriteOrReadGoThroughFfmpeg) {
    NEED(ffmpeg);
    TempDir dir;
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1", (dir / "frame.ppm").string()});
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1", (dir / "photo.png").string()});

    const std::vector<fs::path> ppm{dir / "frame.ppm"};
    // Proves that this input is not handled in-process; without it the test could pass with FFmpeg
    // never having run.
    ASSERT_FALSE(in_process(builtin_route(row("img.jpg"), ppm.front(), found())));
    auto jpg = run_conversion(row("img.jpg"), ppm, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(jpg) << quintavel::platform::core_error_text(jpg.error());
    // FF D8 is the start marker of a JPEG file.
    EXPECT_EQ(read_file(jpg->path).substr(0, 2), "\xFF\xD8");

    // The check stands after the JPEG part, so that part is still tested when FFmpeg has no
    // libwebp.
    if (!quintavel::tools::has_capability(found(), "libwebp")) GTEST_SKIP() << "this FFmpeg has no libwebp";
    const std::vector<fs::path> png{dir / "photo.png"};
    // Made in-process, lossy, as FFmpeg with libwebp makes it.
    ASSERT_TRUE(in_process(builtin_route(row("img.webp"), png.front(), found())));
    auto webp = run_conversion(row("img.webp"), png, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(webp) << quintavel::platform::core_error_text(webp.error());
    const std::string bytes = read_file(webp->path);
    // A WebP file is a RIFF container: the tag at 0, a length at 4, the form name at 8 and the
    // first chunk's tag at 12.
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WEBP");
    // The trailing space belongs to the tag and marks a simple lossy picture. A lossless one would
    // have VP8L here, and one with extras such as alpha or animation VP8X.
    EXPECT_EQ(bytes.substr(12, 4), "VP8 ");
    EXPECT_FALSE(has_temporary(dir.path()));
}

// The frames of a WebP file: the ANMF chunks of an animation, else 1.
std::size_t webp_frames(const std::string& bytes) {
    // Data that is not WebP gives 0, which no real picture gives, so a wrong file type cannot pass
    // for a still picture.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0) return 0;
    std::size_t frames = 0;
    bool animated = false;
    // Walks the chunks after the 12-byte header and stops when fewer than 8 bytes, a tag and a
    // length, are left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string tag = bytes.substr(at, 4);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
        // The length is little-endian: the bytes 0A 01 00 00 give 10 + 256 = 266. Unsigned bytes
        // prevent sign extension, and the top byte is widened before its shift because a value of
        // 80 hex or more would reach the sign bit of an int.
        const std::size_t size = p[0] | p[1] << 8 | p[2] << 16 | std::size_t{p[3]} << 24;
        if (tag == "ANIM") animated = true;
        if (tag == "ANMF") ++frames;
        // RIFF pads chunks to an even length without counting the pad byte: a size of 5 moves on
        // by 8 + 5 + 1 = 14, a size of 6 also by 14.
        at += 8 + size + (size & 1);
    }
    return animated ? frames : 1;
}

// The frames FFmpeg decodes from a file's first video stream, by ffprobe.
std::string counted_frames(const fs::path& file) {
    // Takes ffprobe from the folder of the FFmpeg that was found, so both come from the same
    // installation.
    const fs::path ffprobe = found().ffmpeg->parent_path() / "ffprobe";
    // Counting makes ffprobe decode the whole stream instead of trusting a number in the header,
    // and the csv form without a section name prints the bare count.
    auto ran = quintavel::platform::run_to_end(quintavel::platform::tool_command(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                 file.string()}));
    // The text is compared with an expected number, so a failed start shows up as a readable
    // mismatch.
    if (!ran) return "cannot start ffprobe";
    std::string text = ran->stdout_bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// An animated GIF keeps every frame in a WebP or GIF result (the codec would keep the first).
TEST(RunConversionFfmpeg, AnimatedGifKeepsItsFrames) {
    NEED(ffmpeg);
    if (!quintavel::tools::has_capability(found(), "libwebp")) GTEST_SKIP() << "this FFmpeg has no libwebp";
    TempDir dir;
    // 0.6 seconds at 10 pictures a second make 6 frames.
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.6", (dir / "moving.gif").string()});
    // Checks the source first, so that a wrong count further down can only come from the
    // conversion.
    ASSERT_EQ(counted_frames(dir / "moving.gif"), "6");
    const std::vector<fs::path> inputs{dir / "moving.gif"};
    auto webp = run_conversion(row("img.webp"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(webp) << quintavel::platform::core_error_text(webp.error());
    EXPECT_EQ(webp_frames(read_file(webp->path)), 6u);
    // The result goes into the folder that already holds moving.gif, so the file is read through
    // the returned path and not through an assumed name.
    auto gif = run_conversion(row("img.gif"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(gif) << quintavel::platform::core_error_text(gif.error());
    EXPECT_EQ(counted_frames(gif->path), "6");
    EXPECT_FALSE(has_temporary(dir.path()));
}

// The in-process lossy WebP stands in for FFmpeg's libwebp encoder at quality 90: from 8-bit
// pictures it makes the very bytes FFmpeg makes (colour, alpha, grey, palette).
TEST(RunConversionFfmpeg, LossyWebpIsTheFileFfmpegMakes) {
    NEED(ffmpeg);
    if (!quintavel::tools::has_capability(found(), "libwebp")) GTEST_SKIP() << "this FFmpeg has no libwebp";
    TempDir dir;
    struct Case {
        const char* name;
        const char* source;
        const char* filter;
    };
    // The odd sizes matter because lossy WebP stores colour at half size, rounded up: 321x243
    // pixels have 161x122 colour samples. In the alpha case the opacity equals the column, running
    // from 0 to 199 across the 200 pixels.
    const Case cases[] = {
        {"colour", "testsrc2=size=321x243", "format=rgb24"},
        {"alpha", "testsrc2=size=200x151", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X'"},
        {"grey", "mandelbrot=size=160x120", "format=gray"},
        {"palette", "testsrc=size=97x65", "format=pal8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = dir / (std::string(c.name) + ".png");
        ffmpeg_make({"-f", "lavfi", "-i", c.source, "-frames:v", "1", "-vf", c.filter, png.string()});
        const fs::path theirs = dir / (std::string(c.name) + "-ffmpeg.webp");
        // FFmpeg encodes the same PNG that is converted below, so both start from equal pixels.
        // The suffix in the name keeps its file apart from our result.
        ffmpeg_make({"-i", png.string(), "-c:v", "libwebp", "-quality", "90", theirs.string()});
        const std::vector<fs::path> inputs{png};
        auto ours = run_conversion(row("img.webp"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
        ASSERT_TRUE(ours) << quintavel::platform::core_error_text(ours.error());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
        // mismatch.
        EXPECT_TRUE(read_file(ours->path) == read_file(theirs)) << "differs from FFmpeg's file";
    }
}

TEST(RunConversionFfmpeg, AFailedRunLeavesNothingAndNamesFfmpeg) {
    NEED(ffmpeg);
    TempDir dir;
    // The name passes for a video, so the conversion gets as far as FFmpeg, which then fails on
    // the content.
    write_file(dir / "clip.mov", "this is not a video at all");
    const std::vector<fs::path> inputs{dir / "clip.mov"};
    auto made = run_conversion(row("vid.mkv"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    // Only our own prefix is compared; what follows it is left open and printed if the check
    // fails.
    EXPECT_TRUE(quintavel::platform::core_error_text(made.error()).starts_with("FFmpeg failed: ")) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"clip.mov"}));
}

TEST(RunConversionFfmpeg, CancelStopsTheProgramAndLeavesNothing) {
    NEED(ffmpeg);
    TempDir dir;
    // 20 seconds at this size are 500 frames to encode, meant to keep the program busy well past
    // the 300 ms after which it is cancelled.
    make_clip(dir / "long.mov", 20, "640x480");
    const std::vector<fs::path> inputs{dir / "long.mov"};
    quintavel::platform::CancelFlag cancel;
    // The thread has its own copy of the flag, and cancelling that copy has to reach the one given
    // to the run. The jthread joins when the test ends, also when an ASSERT leaves early.
    std::jthread stopper([cancel] {
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto made = run_conversion(row("vid.webm"), inputs, dir.path(), found(), cancel, quintavel::platform::ProgressFn());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(made);
    EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "cancelled");
    // A generous limit for slow computers; it shows that the call returns soon after the cancel.
    EXPECT_LT(took, 10s);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"long.mov"}));
}

TEST(RunConversionGhostscript, PagesMakeAFolderOrOneFile) {
    NEED(gs);
    TempDir dir;
    make_pdf(dir / "report.pdf", 3);
    make_pdf(dir / "one.pdf", 1);
    const std::vector<fs::path> three{dir / "report.pdf"};
    const std::vector<fs::path> single{dir / "one.pdf"};

    auto split = run_conversion(row("tool.split_pdf"), three, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(split) << quintavel::platform::core_error_text(split.error());
    // Several pages go into a folder with three-digit page numbers, while a single page, below,
    // becomes one file with the same suffix and no folder.
    EXPECT_EQ(split->path, dir / "report (pages)");
    EXPECT_EQ(names_in(split->path), (std::vector<std::string>{"report-001.pdf", "report-002.pdf", "report-003.pdf"}));

    auto split_one = run_conversion(row("tool.split_pdf"), single, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(split_one) << quintavel::platform::core_error_text(split_one.error());
    EXPECT_EQ(split_one->path, dir / "one (pages).pdf");

    ProgressLog log;
    auto pictures = run_conversion(row("pdf.png"), three, dir.path(), found(), quintavel::platform::CancelFlag{}, log.fn());
    ASSERT_TRUE(pictures) << quintavel::platform::core_error_text(pictures.error());
    // Pictures use the bare name of the input, so this folder does not collide with the one made
    // by the split above.
    EXPECT_EQ(pictures->path, dir / "report");
    EXPECT_EQ(names_in(pictures->path), (std::vector<std::string>{"report-001.png", "report-002.png", "report-003.png"}));
    EXPECT_EQ(log.calls.back(), std::optional<float>(1.0f));

    auto gray = run_conversion(row("tool.pdf_grayscale"), single, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(gray) << quintavel::platform::core_error_text(gray.error());
    EXPECT_EQ(gray->path, dir / "one (grayscale).pdf");
    EXPECT_EQ(read_file(gray->path).substr(0, 5), "%PDF-");
    EXPECT_FALSE(has_temporary(dir.path()));
}

TEST(RunConversionGhostscript, MissingGhostscriptIsReportedAndNothingIsLeft) {
    NEED(gs);
    TempDir dir;
    make_pdf(dir / "report.pdf", 2);
    // A copy, because found() is shared with the other tests.
    quintavel::tools::Converters without = found();
    without.gs.reset();
    const std::vector<fs::path> inputs{dir / "report.pdf"};
    // (tool.split_pdf splits in-process first, so it works without Ghostscript: pdf_test.cpp.)
    for (std::string_view id : {"pdf.jpg", "tool.pdf_grayscale"}) {
        auto made = run_conversion(row(id), inputs, dir.path(), without, quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
        ASSERT_FALSE(made) << id;
        EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "required tool `Ghostscript` was not found") << id;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report.pdf"}));
}

TEST(RunConversionLibreOffice, DocumentIsConvertedAndTheWorkFolderRemoved) {
    NEED(soffice);
    TempDir dir;
    // HTML is a document the in-process converter does not read: LibreOffice takes it.
    write_file(dir / "notes.html", "<html><body><p>Hello from a test.</p></body></html>");
    const std::vector<fs::path> inputs{dir / "notes.html"};
    auto made = run_conversion(row("doc.odt"), inputs, dir.path(), found(), quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
    ASSERT_TRUE(made) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "notes.odt");
    // An ODT file is a ZIP archive, and those begin with PK.
    EXPECT_EQ(read_file(made->path).substr(0, 2), "PK");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes.html", "notes.odt"}));
}
