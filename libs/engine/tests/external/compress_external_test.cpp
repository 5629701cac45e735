// Compression through the real Ghostscript and FFmpeg: the PDF levels and the one kept, the work
// folder that never stays, sound and video results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/compress.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::TempDir;

// Compresses small PDFs, sounds and clips made on the spot and checks the name, size, bytes and
// warnings of each result. The PDF tests first run Ghostscript by itself through level_size to
// learn what a level gives, then call compress_file and compare the two sizes with same_run_size.
// Those reference files go to a scratch folder, since the tests compare the whole list of names in
// the folder compress_file writes to. Each fixture's SetUp has to find its program first, because
// the test bodies dereference the tool path without asking again.
std::uint64_t size_of(const fs::path& path) { return static_cast<std::uint64_t>(fs::file_size(path)); }

// Ghostscript stamps every file it writes with the time and a new document id, which its
// compressed streams hold too: two runs of one level over one input can differ by a few bytes.
constexpr std::uint64_t RUN_TO_RUN_BYTES = 64;

// True when two sizes can be two runs of one level.
bool same_run_size(std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= RUN_TO_RUN_BYTES; }

// A one-page PDF holding a detailed picture, written by the picture codec.
fs::path picture_pdf(const fs::path& path) {
    codec::Picture p = codec::make_picture(codec::PixelLayout::Rgb8, 600, 400);
    // A fixed seed gives the same pixels on every run, so sizes taken in one test belong to the
    // same picture. The unsigned arithmetic below wraps at 2^32, which is well defined.
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Rgb8 takes three bytes for each pixel; x is widened first so that the offset is
            // computed in std::size_t.
            std::uint8_t* px = p.row(y) + std::size_t{x} * 3;
            // Red grows from left to right and green from top to bottom, both staying within a
            // byte: x = 599 gives 599 * 255 / 600 = 254.
            px[0] = static_cast<std::uint8_t>(x * 255 / p.width);
            px[1] = static_cast<std::uint8_t>(y * 255 / p.height);
            // Blue is noise, which compresses badly beside the two smooth ramps. The top byte is
            // used because the low bits of such a generator repeat quickly; the lowest one just
            // alternates.
            px[2] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this function has
    // to return a path.
    EXPECT_TRUE(codec::save_picture(std::move(p), path, codec::PictureFormat::Pdf, 100).has_value());
    return path;
}

// A PDF as img2pdf makes it: one page showing a JPEG (made by ImageMagick at quality 40) that is
// stored as it is, with the DCTDecode filter.
fs::path jpeg_pdf(const fs::path& path, const fs::path& scratch) {
    // The JPEG goes to the scratch folder, so it does not turn up when a test lists the folder of
    // the PDF.
    const fs::path jpeg = scratch / "photo.jpg";
    EXPECT_TRUE(testing::magick({"-size", "640x480", "-seed", "7", "plasma:fractal", "-quality", "40", jpeg.string()}));
    const std::string picture = testing::read_file(jpeg);
    // PDF draws an image into a unit square; the cm matrix stretches that square to 640 by 480,
    // the whole MediaBox. q and Q keep the change local.
    const std::string content = "q 640 0 0 480 0 0 cm /Im0 Do Q";
    // An object's number is its index here plus one, and the references inside the strings rely on
    // that: 2 0 R is the page tree, 4 0 R the image, 5 0 R the content. Reordering the list means
    // changing them. Each /Length counts the stream's bytes alone, without the newline before
    // endstream.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 480] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length " + std::to_string(picture.size()) + " >>\nstream\n" + picture + "\nendstream",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is added, so it points at its "N 0 obj" line. The
        // first one is 9, the length of the header with its newline.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Five objects and the free entry 0 make six entries.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        // Each entry must be exactly 20 bytes long, as readers find an entry by multiplying. An
        // offset of 9 becomes "0000000009 00000 n " and a newline.
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    testing::write_file(path, pdf);
    return path;
}

class CompressPdfExternal : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running. Only gs is filled in, as no other
    // tool is needed for PDFs.
    void SetUp() override {
        converters.gs = tools::find_tool(platform::ToolKind::Ghostscript);
        if (!converters.gs) GTEST_SKIP() << "Ghostscript is not installed here";
    }
    // The size Ghostscript gives at one level on its own.
    std::uint64_t level_size(const fs::path& input, const PdfCompressLevel& level, const fs::path& out) {
        const fs::path inputs[] = {input};
        auto args = tools::build_tool_args(platform::ToolKind::Ghostscript, pdf_level_args(level), inputs, out);
        // If the run fails and writes nothing, the failure is recorded here and size_of then
        // throws, which ends the test.
        EXPECT_TRUE(tools::run_tool(platform::ToolKind::Ghostscript, *converters.gs, std::move(args), std::nullopt, platform::CancelFlag(), {}));
        return size_of(out);
    }
    // Holds the inputs and results, and is listed by the tests, so nothing else may be written
    // here.
    TempDir dir;
    TempDir scratch;
    tools::Converters converters;
};

TEST_F(CompressPdfExternal, ATargetMetByTheFirstLevelStopsThere) {
    const fs::path input = picture_pdf(dir / "doc.pdf");
    const std::uint64_t printer = level_size(input, PDF_COMPRESS_LEVELS[0], scratch / "printer.pdf");
    ASSERT_LE(printer, size_of(input)) << "the fixture must shrink at the first level";
    const std::uint64_t ebook = level_size(input, PDF_COMPRESS_LEVELS[1], scratch / "ebook.pdf");
    // The gap has to be wider than the tolerance, or a result of the second level could pass for
    // one of the first. With 50000 and 49950 bytes, for example, same_run_size would accept
    // either.
    ASSERT_LT(ebook + RUN_TO_RUN_BYTES, printer) << "the fixture must shrink further at the second level";
    CompressOptions options;
    // The target is the input's own size, which the first level was just shown to meet.
    options.target = {CompressTarget::Kind::Percent, 100};
    auto made = compress_file(converters, input, dir.path(), size_of(input), std::nullopt, options, platform::CancelFlag(), {});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "doc (compressed).pdf");
    EXPECT_TRUE(same_run_size(size_of(made->path), printer)) << size_of(made->path) << " against " << printer;
    // The lists are in byte order: a space (0x20) comes before a dot (0x2E), so the result stands
    // before its input.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc (compressed).pdf", "doc.pdf"}));
}

TEST_F(CompressPdfExternal, AnUnreachableTargetTriesEveryLevelAndKeepsTheSmallest) {
    // Ghostscript reads a percent sign in its output name as the start of a page number pattern,
    // so this folder name shows whether such a path gets through intact.
    const fs::path folder = dir / "50% off";
    fs::create_directory(folder);
    const fs::path input = picture_pdf(folder / "doc.pdf");
    std::vector<std::uint64_t> sizes;
    // The file name is built before push_back adds the size, so the files are l1.pdf, l2.pdf and
    // so on.
    for (const PdfCompressLevel& level : PDF_COMPRESS_LEVELS)
        sizes.push_back(level_size(input, level, scratch / ("l" + std::to_string(sizes.size() + 1) + ".pdf")));
    std::ranges::sort(sizes);
    const std::uint64_t smallest = sizes[0];
    // After the sort an index no longer tells the level. Only the distance between the two
    // smallest sizes matters here.
    ASSERT_LT(smallest + RUN_TO_RUN_BYTES, sizes[1]) << "the fixture's smallest level must stand apart";
    CompressOptions options;
    // About one byte, which no PDF can meet. The call must still succeed with the best result it
    // has.
    options.target = {CompressTarget::Kind::Megabytes, 0.000001};
    auto made = compress_file(converters, input, folder, size_of(input), std::nullopt, options, platform::CancelFlag(), {});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_TRUE(same_run_size(size_of(made->path), smallest)) << size_of(made->path) << " against " << smallest;
    // The work folder went with everything in it.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc (compressed).pdf", "doc.pdf"}));
}

TEST_F(CompressPdfExternal, APdfThatNoLevelShrinksGivesACopyOfItself) {
    const fs::path input = jpeg_pdf(dir / "scan.pdf", scratch.path());
    // qpdf reads the hand-built file first, so a wrong offset or length shows up here and not as a
    // strange compression result.
    const auto checked = testing::run_program("/usr/bin/qpdf", {"--check", input.string()});
    ASSERT_TRUE(checked.status.success()) << checked.stdout_bytes;
    // Only this level is measured beforehand. That the others do not help either shows in the copy
    // that the second run gives.
    ASSERT_GT(level_size(input, PDF_COMPRESS_LEVELS[1], scratch / "ebook.pdf"), size_of(input))
        << "the fixture must grow through Ghostscript";
    // Without a target (one level) and with one (every level): no result is smaller.
    CompressOptions with_target;
    with_target.target = {CompressTarget::Kind::Percent, 50};
    const CompressOptions runs[] = {{}, with_target};
    // The order counts: the second run finds the first one's name taken and gets the number 2.
    const char* names[] = {"scan (compressed).pdf", "scan (compressed) 2.pdf"};
    for (std::size_t i = 0; i < 2; ++i) {
        auto made = compress_file(converters, input, dir.path(), size_of(input), std::nullopt, runs[i], platform::CancelFlag(), {});
        ASSERT_TRUE(made) << platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / names[i]);
        // No tolerance here, since the result must be the input's own bytes and not a file
        // rewritten by Ghostscript.
        EXPECT_EQ(testing::read_file(made->path), testing::read_file(input));
        EXPECT_EQ(made->warnings, std::vector<std::string>{std::string(ALREADY_COMPRESSED_WARNING)});
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"scan (compressed) 2.pdf", "scan (compressed).pdf", "scan.pdf"}));
}

TEST_F(CompressPdfExternal, CancelledBeforeTheStartLeavesNothing) {
    const fs::path input = picture_pdf(dir / "doc.pdf");
    platform::CancelFlag cancel;
    // Cancelled before the call, so the outcome does not depend on timing.
    cancel.cancel();
    auto made = compress_file(converters, input, dir.path(), size_of(input), std::nullopt, {}, cancel, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, platform::CoreError::Kind::Cancelled);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.pdf"});
}

class CompressMediaExternal : public ::testing::Test {
protected:
    void SetUp() override {
        converters = tools::detect_converters(false);
        if (!converters.ffmpeg) GTEST_SKIP() << "FFmpeg is not installed here";
    }
    TempDir dir;
    tools::Converters converters;
};

TEST_F(CompressMediaExternal, SoundAndVideoResultsAndTheirNames) {
    // FFmpeg's lavfi input generates the tone, so no sample file is needed. -nostdin keeps FFmpeg
    // from reading the terminal.
    platform::Command tone{*converters.ffmpeg,
                       {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2",
                        (dir / "song.wav").string()},
                       platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Piped};
    auto toned = platform::run_to_end(tone);
    ASSERT_TRUE(toned && toned->status.success());
    auto info = tools::probe_media(converters, dir / "song.wav");
    ASSERT_TRUE(info);
    // Default options turn the WAV into AAC in an .m4a file. Uncompressed samples leave plenty of
    // room to shrink, so the copy fallback does not come into play.
    auto sound = compress_file(converters, dir / "song.wav", dir.path(), size_of(dir / "song.wav"), *info, {},
                               platform::CancelFlag(), {});
    ASSERT_TRUE(sound) << platform::core_error_text(sound.error());
    EXPECT_EQ(sound->path, dir / "song (compressed).m4a");
    EXPECT_EQ(testing::ffprobe_entries(*converters.ffmpeg, sound->path, "stream=codec_name"), "aac");

    // Lossless, so that the result is smaller than the clip.
    ASSERT_EQ(testing::make_clip(*converters.ffmpeg, dir / "clip.mkv", "640x360", 2, true, 25, {"-qp", "0"}), "");
    info = tools::probe_media(converters, dir / "clip.mkv");
    ASSERT_TRUE(info);
    CompressOptions options;
    // Half the clip's height of 360. The width has to follow: 640 * 180 / 360 = 320, as checked
    // below.
    options.video_height = 180;
    options.target = {CompressTarget::Kind::Megabytes, 0.2};
    auto video = compress_file(converters, dir / "clip.mkv", dir.path(), size_of(dir / "clip.mkv"), *info, options,
                               platform::CancelFlag(), {});
    ASSERT_TRUE(video) << platform::core_error_text(video.error());
    EXPECT_EQ(video->path, dir / "clip (compressed).mp4");
    // The result is probed afresh, so its frame size and sound are read from the written file.
    auto made = tools::probe_media(converters, video->path);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size, (std::pair<std::uint32_t, std::uint32_t>{320, 180}));
    EXPECT_TRUE(made->has_audio);
    // The limit leaves room above the target, which is 200000 bytes, or about 209715 when counted
    // in units of 1024: an encoder steered by bit rate only comes close to a size.
    EXPECT_LE(size_of(video->path), 260000u);
}

TEST_F(CompressMediaExternal, SoundAndVideoThatWouldGrowGiveCopiesOfThemselves) {
    // A video at a very low quality and a sound file at 32 kbit/s: the usual settings give more.
    ASSERT_EQ(testing::make_clip(*converters.ffmpeg, dir / "low.mp4", "320x240", 2, true, 25,
                                 {"-crf", "45", "-b:a", "24k"}),
              "");
    ASSERT_EQ(testing::make_sound(*converters.ffmpeg, dir / "low.mp3", "sine=duration=2",
                                  {"-c:a", "libmp3lame", "-b:a", "32k"}),
              "");
    CompressOptions with_target;
    // Two seconds at 32 kbit/s are about 8000 bytes, so the input already lies far below one
    // megabyte.
    with_target.target = {CompressTarget::Kind::Megabytes, 1};
    struct Case {
        const char* input;
        CompressOptions options;
        const char* result;
    };
    // The cases run in order in one folder, so the second low.mp3 gets the number 2. A copy keeps
    // its input's extension, unlike song.wav above, which became .m4a.
    const Case cases[] = {
        {"low.mp4", {}, "low (compressed).mp4"},
        {"low.mp3", {}, "low (compressed).mp3"},
        {"low.mp3", with_target, "low (compressed) 2.mp3"},  // a target far above the input's size
    };
    for (const Case& c : cases) {
        const fs::path input = dir / c.input;
        auto info = tools::probe_media(converters, input);
        ASSERT_TRUE(info) << c.input;
        auto made = compress_file(converters, input, dir.path(), size_of(input), *info, c.options, platform::CancelFlag(), {});
        ASSERT_TRUE(made) << c.input << ": " << platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / c.result);
        EXPECT_EQ(testing::read_file(made->path), testing::read_file(input)) << c.input;
        EXPECT_EQ(made->warnings, std::vector<std::string>{std::string(ALREADY_COMPRESSED_WARNING)});
    }
    // Checked once after all cases, so a temporary file left by any of them is caught.
    EXPECT_EQ(testing::hidden_temp_names(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quintavel::engine
