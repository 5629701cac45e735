/*
 * Checks the engine from the choice of a route to the finished, named result. The first tests give
 * builtin_route a catalogue row, an input and a set of converters and compare the route it picks.
 * The later ones call run_conversion in a temporary folder and look at the path or error it
 * returns and at the names left in the folder. Where a program only has to be known, its path
 * leads nowhere; where it has to run, a shell script takes its place. The last tests feed the
 * fractions of several files to ConvertProgress and check the combined value.
 */
#include "quintavel/engine/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/convert_progress.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;

// Looks up a catalogue row that the test takes for granted. EXPECT is used because ASSERT returns
// without a value and so does not compile in a function that returns a reference. Callers must
// pass an id that exists.
const Operation& row(std::string_view id) {
    const Operation* op = find_operation(id);
    EXPECT_NE(op, nullptr) << id;
    return *op;
}

// Writes a small opaque RGB picture in the format its extension names.
void write_picture(const fs::path& path, std::uint32_t width = 6, std::uint32_t height = 4) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, width, height);
    for (std::size_t i = 0; i < picture.samples.size(); ++i) picture.samples[i] = static_cast<std::uint8_t>(i * 7);
    // The extension is lowercased before the format is chosen, so photo.PNG is written as a PNG.
    auto saved = codec::save_picture(picture, path,
                                     codec::output_format_from_extension(platform::extension_lowercase(path)), 90);
    ASSERT_TRUE(saved) << codec::codec_error_text(saved.error());
}

// The names in the folder, sorted.
using quintavel::testing::names_in;

// A recorder for the progress callback.
struct ProgressLog {
    // Keeps the calls in the order they came. An empty entry is a report without a fraction, which
    // differs from a report of 0.
    std::vector<std::optional<float>> calls;
    platform::ProgressFn fn() {
        // The callback holds a pointer to this log, so the log must outlive the run it is passed
        // to and must not move meanwhile. There is no lock: it suits runs that report from one
        // thread at a time.
        return [this](std::optional<float> f) { calls.push_back(f); };
    }
};

// An FFmpeg that is known but cannot be started, for tests that only choose a route or look up a
// path. The capabilities are the encoder names this build is said to have.
tools::Converters with_ffmpeg(std::vector<std::string> capabilities) {
    tools::Converters c;
    c.ffmpeg = "/nonexistent/ffmpeg";
    c.capabilities = std::move(capabilities);
    return c;
}

// ---------------------------------------------------------------------------------------------
// builtin_route
// ---------------------------------------------------------------------------------------------

struct RouteCase {
    std::string_view id;
    std::string_view input;
    int converters;  // 0 none, 1 FFmpeg with libwebp, 2 LibreOffice, 3 office worker only
    // Compared as a whole, so a picture route with the right format but another quality or
    // transform counts as wrong.
    BuiltinRoute expected;
};

// Turns the number of a table row into a set of converters. With 0 none of the conditions holds
// and the set stays empty.
tools::Converters converters_of(int which) {
    tools::Converters c;
    if (which == 1) c = with_ffmpeg({"libwebp", "mjpeg"});
    if (which == 2) c.soffice = "/nonexistent/soffice";
    if (which == 3) c.cli = "/nonexistent/quintavel-cli";
    return c;
}

// The plain program route. It also stands for the cases where the program is missing, because the
// choice of route does not report that; the run does.
const BuiltinRoute NONE = ProgramRoute{};
using Format = codec::PictureFormat;
// Quality 90 is the default of the tables. The one row that passes 0 is WebP without FFmpeg, which
// is lossless.
BuiltinRoute picture(Format format, std::uint8_t quality = 90) {
    return PictureRoute{codec::PictureTransform::None, format, quality};
}
// These three wrap a bare target in its route type, so that one table can hold pictures,
// documents, sheets and subtitles as the same BuiltinRoute.
BuiltinRoute document(document::DocumentTarget target) { return DocumentRoute{target}; }
BuiltinRoute sheet(sheet::SheetTarget target) { return SheetRoute{target}; }
BuiltinRoute subtitles(subtitles::SubtitleTarget target) { return SubtitleRoute{target}; }

// The inputs are bare names that this test creates no files for, so its rows are settled by the
// catalogue row, the extension and the converters. The same pair can give different routes:
// office.pdf on report.docx is a document route with no converters, an office worker route with
// only the worker, and a program route with a retry under LibreOffice.
TEST(BuiltinRoute, ChoosesTheRouteByRowInputAndConverters) {
    const RouteCase cases[] = {
        // Pictures the codec reads, in any case of the extension.
        {"img.png", "a.jpg", 0, picture(Format::Png)},
        {"img.jpg", "photo.PNG", 0, picture(Format::Jpeg)},
        {"img.jpg", "photo.PNG", 1, picture(Format::Jpeg)},
        {"img.bmp", "a.jpeg", 0, picture(Format::Bmp)},
        {"img.tiff", "a.gif", 0, picture(Format::Tiff)},
        {"img.gif", "a.tif", 0, picture(Format::Gif)},
        {"img.ico", "a.webp", 0, picture(Format::Ico)},
        {"img.pdf", "a.ico", 0, picture(Format::Pdf)},
        {"img.png", "a.bmp", 0, picture(Format::Png)},
        // Pictures the codec does not read go to the row's program.
        {"img.jpg", "photo.avif", 0, NONE},
        {"img.jpg", "photo.heic", 1, NONE},
        {"img.avif", "a.png", 0, NONE},
        // WebP: lossless without FFmpeg, lossy at quality 90 where FFmpeg with libwebp would make it.
        {"img.webp", "a.png", 0, picture(Format::Webp, 0)},
        {"img.webp", "a.png", 1, picture(Format::Webp)},
        {"tool.rotate_cw", "a.JPEG", 1, PictureRoute{codec::PictureTransform::TurnClockwise, Format::None, 90}},
        {"tool.rotate_cw", "a.heic", 0, NONE},
        // Documents.
        {"doc.docx", "notes.md", 0, document(document::DocumentTarget::Docx)},
        {"doc.odt", "a.txt", 0, document(document::DocumentTarget::Odt)},
        {"doc.rtf", "a.docx", 0, document(document::DocumentTarget::Rtf)},
        {"doc.txt", "a.odt", 0, document(document::DocumentTarget::PlainText)},
        {"doc.html", "a.RTF", 0, document(document::DocumentTarget::Html)},
        {"doc.md", "a.docx", 0, document(document::DocumentTarget::Markdown)},
        {"doc.epub", "a.md", 0, document(document::DocumentTarget::Epub)},
        {"doc.docx", "notes.doc", 2, NONE},
        {"doc.md", "notes.doc", 0, NONE},
        // office.pdf; LibreOffice on DOCX, XLSX and PPTX gets the office worker as its second go.
        {"office.pdf", "table.csv", 2, document(document::DocumentTarget::Pdf)},
        {"office.pdf", "notes.odt", 2, document(document::DocumentTarget::Pdf)},
        {"office.pdf", "notes.doc", 0, NONE},
        {"office.pdf", "notes.doc", 2, NONE},
        {"office.pdf", "slides.odp", 0, NONE},
        {"office.pdf", "report.docx", 2, ProgramRoute{.office_worker_retry = true}},
        {"office.pdf", "slides.pptx", 2, ProgramRoute{.office_worker_retry = true}},
        {"office.pdf", "report.docx", 3, OfficeWorkerRoute{}},
        {"office.pdf", "slides.pptx", 3, OfficeWorkerRoute{}},
        {"office.pdf", "report.docx", 0, document(document::DocumentTarget::Pdf)},
        {"office.pdf", "book.xlsx", 0, document(document::DocumentTarget::Pdf)},
        {"office.pdf", "slides.pptx", 0, NONE},
        // Spreadsheets and subtitles.
        {"sheet.xlsx", "a.csv", 2, sheet(sheet::SheetTarget::Xlsx)},
        {"sheet.ods", "a.xls", 0, sheet(sheet::SheetTarget::Ods)},
        {"sheet.csv", "a.ods", 0, sheet(sheet::SheetTarget::Csv)},
        {"sheet.tsv", "a.xlsx", 0, sheet(sheet::SheetTarget::Tsv)},
        {"sheet.csv", "a.docx", 0, NONE},
        {"sub.srt", "a.vtt", 0, subtitles(subtitles::SubtitleTarget::Srt)},
        {"sub.vtt", "a.srt", 0, subtitles(subtitles::SubtitleTarget::WebVtt)},
        {"sub.txt", "a.srt", 0, subtitles(subtitles::SubtitleTarget::PlainText)},
        {"sub.srt", "a.txt", 0, NONE},
        // Splitting a PDF: in-process first, the row's program (Ghostscript) when that fails.
        {"tool.split_pdf", "a.pdf", 0, SplitPdfRoute{}},
        // Everything else.
        {"vid.mp4", "a.png", 0, NONE},
        {"act.zip", "a.png", 0, NONE},
    };
    for (const RouteCase& c : cases) {
        const BuiltinRoute route = builtin_route(row(c.id), c.input, converters_of(c.converters));
        EXPECT_EQ(route, c.expected) << c.id << " on " << c.input << " with converters " << c.converters;
        // Only the program routes may need the row's program.
        const bool program = std::holds_alternative<ProgramRoute>(route) || std::holds_alternative<SplitPdfRoute>(route);
        // The split route counts as needing a program because Ghostscript steps in when the
        // in-process attempt fails. The office worker route does not count, so in_process must be
        // true for it.
        EXPECT_EQ(in_process(route), !program) << c.id << " on " << c.input;
    }
}

// The smallest GIF of one pixel with `frames` frames.
std::string gif_of_frames(int frames) {
    // The length is passed because the literal holds zero bytes, at which the constructor without
    // a length would stop. The same goes for the 15 bytes of each frame below, so three frames
    // give 19 + 45 + 1 = 65 bytes.
    std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    for (int i = 0; i < frames; ++i) gif += std::string("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    return gif + "\x3b";
}

// The codec reads an animation's first frame only: an animated GIF going to an animated format
// (WebP, GIF) is the row's program's work, so that every frame is kept, or its failure is told
// when the program is missing; a still GIF stays in-process, and still targets take frame one.
TEST(BuiltinRoute, AnimatedGifsGoWhereTheirFramesAreKept) {
    testing::TempDir dir;
    testing::write_file(dir / "still.gif", gif_of_frames(1));
    testing::write_file(dir / "moving.gif", gif_of_frames(3));
    testing::write_file(dir / "moving.png", gif_of_frames(3));  // the content counts, not the name
    // Shows that the codec can read the moving file. Otherwise the program routes below might come
    // from a broken fixture and not from the number of frames.
    ASSERT_TRUE(codec::decode_picture(dir / "moving.gif")) << "the fixture reads";
    const RouteCase cases[] = {
        {"img.webp", "moving.gif", 1, NONE},
        {"img.webp", "moving.gif", 0, NONE},
        {"img.gif", "moving.gif", 0, NONE},
        {"img.webp", "moving.png", 1, NONE},
        {"img.webp", "still.gif", 1, picture(Format::Webp)},
        {"img.gif", "still.gif", 0, picture(Format::Gif)},
        {"img.png", "moving.gif", 0, picture(Format::Png)},
        {"img.jpg", "moving.gif", 1, picture(Format::Jpeg)},
    };
    for (const RouteCase& c : cases) {
        // A full path is passed here, unlike in the table test above, because the answer depends
        // on the content of the file.
        const BuiltinRoute route = builtin_route(row(c.id), dir / c.input, converters_of(c.converters));
        EXPECT_EQ(route, c.expected) << c.id << " on " << c.input << " with converters " << c.converters;
    }
    // Without FFmpeg the animation is not cut down to one frame: the run fails, naming FFmpeg.
    const std::vector<fs::path> inputs = {dir / "moving.gif"};
    auto made = run_conversion(row("img.webp"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_FALSE(made.has_value());
    // The route was the program's whether or not FFmpeg is there. The lack of it shows only now,
    // as an error, in place of a result with a single frame.
    EXPECT_EQ(made.error(), platform::CoreError::tool_not_found("FFmpeg"));
}

TEST(EngineHelpers, IsOoxmlAndJobToolPath) {
    EXPECT_TRUE(is_ooxml("a/Report.DOCX"));
    EXPECT_TRUE(is_ooxml("b.xlsx"));
    EXPECT_TRUE(is_ooxml("c.pptx"));
    EXPECT_FALSE(is_ooxml("d.doc"));
    // A whole name without a dot has no extension, so docx alone is not taken for a DOCX file.
    EXPECT_FALSE(is_ooxml("docx"));

    // kind.job() gives a pointer that is dereferenced at once, so the rows used here have to be
    // conversion jobs. Rows such as act.zip are not.
    const JobSpec& mp4 = *row("vid.mp4").kind.job();
    auto missing = job_tool_path(mp4, tools::Converters{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(platform::core_error_text(missing.error()), "required tool `FFmpeg` was not found");

    // A program that is there but lacks the encoder the row needs gives another error than a
    // missing program, and it names the encoder.
    auto no_encoder = job_tool_path(mp4, with_ffmpeg({"aac"}));
    ASSERT_FALSE(no_encoder);
    EXPECT_EQ(platform::core_error_text(no_encoder.error()), "FFmpeg failed: this FFmpeg build has no `libx264` encoder");

    // The path comes back although nothing exists there: the lookup goes by the converters it is
    // given and does not search the disk.
    auto found = job_tool_path(mp4, with_ffmpeg({"libx264"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, fs::path("/nonexistent/ffmpeg"));

    // The row doc.md has no outside program to name, so the error names Quintavel itself. A run
    // meets the same text when the input is one the in-process code does not read, such as
    // notes.doc.
    auto builtin = job_tool_path(*row("doc.md").kind.job(), tools::Converters{});
    ASSERT_FALSE(builtin);
    EXPECT_EQ(platform::core_error_text(builtin.error()), "required tool `Quintavel` was not found");
}

TEST(EngineHelpers, JobArgsFillTheTemplate) {
    const std::vector<fs::path> inputs{"/in/a.pdf"};
    auto args = job_args(*row("tool.pdf_grayscale").kind.job(), inputs, "/out/b.pdf");
    ASSERT_FALSE(args.empty());
    // The input has to be an argument of its own, while the output is searched for inside the
    // arguments, since a template may join it to other text.
    EXPECT_NE(std::find(args.begin(), args.end(), "/in/a.pdf"), args.end());
    EXPECT_TRUE(std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find("/out/b.pdf") != std::string::npos; }));
    // This Ghostscript switch restricts which files a document can reach. The check keeps it from
    // dropping out of the template unnoticed.
    EXPECT_NE(std::find(args.begin(), args.end(), "-dSAFER"), args.end());
}

// ---------------------------------------------------------------------------------------------
// run_conversion, in-process picture routes
// ---------------------------------------------------------------------------------------------

TEST(RunConversion, PictureGoesThroughTheCodecAndIsNamedWithoutOverwriting) {
    TempDir dir;
    const fs::path input = dir / "photo.PNG";
    write_picture(input);
    const std::vector<fs::path> inputs{input};

    ProgressLog log;
    auto first = run_conversion(row("img.jpg"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, log.fn());
    ASSERT_TRUE(first) << platform::core_error_text(first.error());
    EXPECT_EQ(first->path, dir / "photo.jpg");
    auto decoded = codec::decode_picture(first->path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source_format, codec::PictureFormat::Jpeg);
    EXPECT_EQ(decoded->picture.width, 6u);
    // One report without a fraction at the start and one of 1.0 at the end, with nothing between
    // them.
    EXPECT_EQ(log.calls, (std::vector<std::optional<float>>{std::nullopt, 1.0f}));

    auto second = run_conversion(row("img.jpg"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(second) << platform::core_error_text(second.error());
    // The first result holds the name photo.jpg, so the second run takes the next number and
    // leaves the first file alone.
    EXPECT_EQ(second->path, dir / "photo 2.jpg");
    // The order is by byte value: the space comes before the dot, and the capital P before the
    // small j.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo 2.jpg", "photo.PNG", "photo.jpg"}));
}

TEST(RunConversion, RotateKeepsTheFormatAndAddsTheSuffix) {
    TempDir dir;
    const fs::path input = dir / "wide.jpeg";
    // The sides differ so that the turn can be seen in the size: 8 by 3 has to become 3 by 8.
    write_picture(input, 8, 3);
    const std::vector<fs::path> inputs{input};
    auto made = run_conversion(row("tool.rotate_cw"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    // The extension is kept as the input spells it, jpeg and not jpg, since a rotation does not
    // change the format.
    EXPECT_EQ(made->path, dir / "wide (rotated).jpeg");
    auto decoded = codec::decode_picture(made->path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source_format, codec::PictureFormat::Jpeg);
    EXPECT_EQ(decoded->picture.width, 3u);
    EXPECT_EQ(decoded->picture.height, 8u);
}

TEST(RunConversion, ResultGoesIntoTheGivenFolderAndOnlyTheFirstInputIsUsed) {
    TempDir dir;
    fs::create_directory(dir / "out");
    write_picture(dir / "a.png");
    write_picture(dir / "b.png");
    // Both files are valid pictures, so only the single name a.bmp in the folder shows that the
    // second input was passed over.
    const std::vector<fs::path> inputs{dir / "a.png", dir / "b.png"};
    auto made = run_conversion(row("img.bmp"), inputs, dir / "out", tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    EXPECT_EQ(made->path, dir / "out" / "a.bmp");
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.bmp"}));
}

TEST(RunConversion, RelativeFolderGivesARelativeResult) {
    TempDir dir;
    write_picture(dir / "p.png");
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // because a failed one returns at once and would leave later tests in a folder that is about
    // to be deleted.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<fs::path> inputs{"p.png"};
    auto made = run_conversion(row("img.gif"), inputs, ".", tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    fs::current_path(old);
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    // Paths are compared by their text, so this demands the folder as it was given, a dot, joined
    // with the name. A bare p.gif would not be equal.
    EXPECT_EQ(made->path, fs::path("./p.gif"));
    EXPECT_TRUE(fs::is_regular_file(dir / "p.gif"));
}

TEST(RunConversion, FailuresLeaveNothingBehind) {
    TempDir dir;
    testing::write_file(dir / "broken.png", "this is not a picture");
    testing::write_file(dir / "photo.avif", "not looked at");
    testing::write_file(dir / "notes.doc", "not looked at");
    write_picture(dir / "good.png");
    const auto before = names_in(dir.path());

    struct Case {
        std::string_view id;
        std::string_view input;
        tools::Converters converters;
        platform::CancelFlag cancel;
        std::string expected;
    };
    // The flag is set before it is copied into the table, so the rows that use it start out
    // cancelled.
    platform::CancelFlag cancelled;
    cancelled.cancel();
    // The texts are beginnings, compared with starts_with. The row for broken.png stops after the
    // prefix because the codec's own message follows. For photo.avif and notes.doc the run fails
    // over the missing tool, so their content does not matter.
    const Case cases[] = {
        {"img.jpg", "broken.png", tools::Converters{}, platform::CancelFlag{}, "Quintavel failed: "},
        {"img.jpg", "photo.avif", tools::Converters{}, platform::CancelFlag{}, "required tool `FFmpeg` was not found"},
        {"doc.md", "notes.doc", tools::Converters{}, platform::CancelFlag{}, "required tool `Quintavel` was not found"},
        {"img.jpg", "good.png", tools::Converters{}, cancelled, "cancelled"},
        {"tool.rotate_cw", "good.png", tools::Converters{}, cancelled, "cancelled"},
    };
    for (const Case& c : cases) {
        const std::vector<fs::path> inputs{dir / c.input};
        auto made = run_conversion(row(c.id), inputs, dir.path(), c.converters, c.cancel, platform::ProgressFn());
        ASSERT_FALSE(made) << c.id << " on " << c.input;
        EXPECT_TRUE(platform::core_error_text(made.error()).starts_with(c.expected))
            << c.id << " on " << c.input << ": " << platform::core_error_text(made.error());
        // Checked after each case and not once at the end, so a leftover points to the run that
        // made it.
        EXPECT_EQ(names_in(dir.path()), before) << c.id << " on " << c.input;
    }
}

TEST(RunConversion, RefusesOtherRowsAndInputsThatAreNotFiles) {
    TempDir dir;
    fs::create_directory(dir / "folder.png");
    write_picture(dir / "a.png");
    const std::vector<fs::path> one{dir / "a.png"};

    auto action = run_conversion(row("act.zip"), one, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_FALSE(action);
    EXPECT_EQ(platform::core_error_text(action.error()), "operation `act.zip` is not a conversion job");
    auto editor = run_conversion(row("edit.crop"), one, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_FALSE(editor);
    EXPECT_EQ(editor.error().kind, platform::CoreError::Kind::NotAConversionJob);

    // One path that does not exist and one folder with a picture's extension. Both give the same
    // error, which carries the path as it was passed in.
    for (const fs::path& bad : {dir / "missing.png", dir / "folder.png"}) {
        const std::vector<fs::path> inputs{bad};
        auto made = run_conversion(row("img.jpg"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), platform::CoreError::not_a_file(bad));
    }
    // With no inputs there is no first path to name, so the error carries an empty one.
    auto none = run_conversion(row("img.jpg"), std::span<const fs::path>(), dir.path(), tools::Converters{}, platform::CancelFlag{},
                               platform::ProgressFn());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), platform::CoreError::not_a_file(fs::path()));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.png", "folder.png"}));
}

TEST(RunConversion, ParallelCallsOnOneInputGetDistinctNames) {
    TempDir dir;
    write_picture(dir / "same.png");
    const std::vector<fs::path> inputs{dir / "same.png"};
    // Each thread writes only the slot of its own index, so the array needs no lock. A slot that
    // stays empty marks a run that failed.
    std::array<std::optional<fs::path>, 6> made;
    {
        // The threads are joined when this vector is destroyed at the end of the block, so the
        // slots are complete before they are read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < made.size(); ++i)
            threads.emplace_back([&, i] {
                auto r = run_conversion(row("img.bmp"), inputs, dir.path(), tools::Converters{}, platform::CancelFlag{}, platform::ProgressFn());
                if (r) made[i] = r->path;
            });
    }
    std::vector<std::string> names;
    for (const auto& m : made) {
        ASSERT_TRUE(m.has_value());
        names.push_back(m->filename().string());
    }
    // Which thread gets which number is open, so only the sorted set can be compared. The
    // unnumbered name comes last because a space sorts before a dot.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"same 2.bmp", "same 3.bmp", "same 4.bmp", "same 5.bmp", "same 6.bmp",
                                               "same.bmp"}));
    // Six results and the input make seven names. One more would be a temporary left behind.
    EXPECT_EQ(names_in(dir.path()).size(), 7u);
}

// ---------------------------------------------------------------------------------------------
// Rows run by a program, with stand-in programs
// ---------------------------------------------------------------------------------------------

// The programs of the three tools in DIR/bin: FFmpeg runs BODY only for a conversion (its last
// argument a hidden temporary; the length probe gets nothing), Ghostscript runs BODY with $out set
// to its "-o" argument, LibreOffice runs BODY with $outdir and $stem set.
tools::Converters stand_in_programs(const fs::path& dir, const std::string& ffmpeg, const std::string& gs,
                             const std::string& soffice) {
    fs::create_directories(dir / "bin");
    tools::Converters c;
    // A for loop without a list walks over the arguments, which leaves the last one in $last. A
    // call whose last argument is not a hidden temporary ends with exit code 1 before the body
    // runs.
    c.ffmpeg = stand_in(dir / "bin/ffmpeg", "for last; do :; done\ncase \"$last\" in */.quintavel-*) ;; *) exit 1;; esac\n" +
                                                ffmpeg);
    // The loop shifts through all arguments and remembers the one that follows -o, wherever it
    // stands.
    c.gs = stand_in(dir / "bin/gs", "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n" + gs);
    // This loop stops with one argument left, which is the input. The folder and the extension are
    // then cut off, so work/notes.doc gives the stem notes.
    c.soffice = stand_in(dir / "bin/soffice",
                         "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && outdir=$2; shift; done\n"
                         "stem=$(basename \"$1\"); stem=${stem%.*}\n" +
                             soffice);
    return c;
}

// Plants a folder under the hidden name the next temporary of this process takes in FOLDER, as a
// crashed earlier process with the same process id leaves it.
std::string plant_next_temp_folder(const fs::path& folder) {
    // ".quintavel-PID-", the counter, and what follows it (this process's start time).
    const std::string text = platform::temp_path_in(folder).filename().string();
    // The search starts behind the 11 characters of the prefix and so finds the dash after the
    // process id. In .quintavel-812-4-99 that dash is at 14, the counter begins at 15 and the tail
    // at 16, and the name planted is .quintavel-812-5-99.
    const std::size_t counter = text.find('-', std::string_view(".quintavel-").size()) + 1;
    const std::size_t tail = text.find_first_not_of("0123456789", counter);
    // Asking for a path above used up one number, so the next temporary gets that number plus one.
    // Another temporary taken before the run under test would make the planted name miss its mark.
    const std::string next = text.substr(0, counter) +
                             std::to_string(std::stoull(text.substr(counter, tail - counter)) + 1) +
                             (tail == std::string::npos ? std::string() : text.substr(tail));
    fs::create_directory(folder / next);
    return next;
}

TEST(RunConversionWithPrograms, ProgramsThatSucceedWithoutWritingFail) {
    TempDir dir;
    // FFmpeg and Ghostscript report success without a file, while LibreOffice leaves an empty one.
    // An empty file has to count as nothing written too.
    const tools::Converters programs = stand_in_programs(dir.path(), "exit 0\n", "exit 0\n",
                                                  ": > \"$outdir/$stem.odt\"\n");
    // The inputs lie apart from the scripts in bin, so the listing holds only the inputs and
    // whatever a run leaves.
    fs::create_directory(dir / "work");
    for (const char* name : {"clip.mp4", "doc.pdf", "notes.doc"}) testing::write_file(dir / "work" / name, "input");
    const auto before = names_in(dir / "work");
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"vid.mkv", "clip.mp4"}, {"pdf.txt", "doc.pdf"}, {"doc.odt", "notes.doc"}};
    // Matched to the cases by index, so the two lists have to keep the same order.
    const std::string expected[] = {"FFmpeg failed: nothing was written", "Ghostscript failed: nothing was written",
                                    "LibreOffice failed: nothing was written"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<fs::path> inputs{dir / "work" / cases[i].second};
        auto made = run_conversion(row(cases[i].first), inputs, dir / "work", programs, platform::CancelFlag{}, platform::ProgressFn());
        ASSERT_FALSE(made) << cases[i].first;
        EXPECT_EQ(platform::core_error_text(made.error()), expected[i]);
        EXPECT_EQ(names_in(dir / "work"), before) << cases[i].first;
    }
}

TEST(RunConversionWithPrograms, StaleWorkFolderAndPercentInTheFolder) {
    TempDir dir;
    // Ghostscript reads "%%" in its output name as a percent sign.
    const tools::Converters programs =
        stand_in_programs(dir.path(), "", "echo text > \"$(printf \"$out\" 1)\"\n", "echo odt > \"$outdir/$stem.odt\"\n");
    // The script for Ghostscript uses its output name as a printf format, so a doubled percent
    // sign becomes one again. Passed on undoubled, the text after 50 would be read as a conversion
    // and the file would land under another name.
    const fs::path folder = dir / "50% off";
    fs::create_directory(folder);
    testing::write_file(folder / "notes.doc", "input");
    testing::write_file(folder / "doc.pdf", "input");

    // Planted directly before the run, so that the run's next temporary name is already taken by a
    // folder. The run must still succeed.
    const std::string stale = plant_next_temp_folder(folder);
    const std::vector<fs::path> doc{folder / "notes.doc"};
    auto odt = run_conversion(row("doc.odt"), doc, folder, programs, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(odt) << platform::core_error_text(odt.error());
    EXPECT_EQ(testing::read_file(odt->path), "odt\n");

    const std::vector<fs::path> pdf{folder / "doc.pdf"};
    auto txt = run_conversion(row("pdf.txt"), pdf, folder, programs, platform::CancelFlag{}, platform::ProgressFn());
    ASSERT_TRUE(txt) << platform::core_error_text(txt.error());
    EXPECT_EQ(txt->path, folder / "doc.txt");
    EXPECT_EQ(testing::read_file(txt->path), "text\n");
    // The planted folder is still there, as the run removes only what it made itself. It sorts
    // first because its name begins with a dot.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{stale, "doc.pdf", "doc.txt", "notes.doc", "notes.odt"}));
}

TEST(RunConversionWithPrograms, OnlyHiddenTemporariesWhileTheProgramRuns) {
    TempDir dir;
    // The marker is touched after the partial output is written, so once it exists there is
    // something to see in the folder. With exec the sleep replaces the shell, so stopping the
    // started process leaves no sleeping child.
    const std::string wait = "touch '" + (dir / "written").string() + "'\nexec sleep 30\n";
    const tools::Converters programs = stand_in_programs(dir.path(), "echo partial > \"$last\"\n" + wait, "",
                                                  "echo partial > \"$outdir/$stem.odt\"\n" + wait);
    fs::create_directory(dir / "work");
    testing::write_file(dir / "work/clip.mp4", "input");
    testing::write_file(dir / "work/notes.doc", "input");
    for (const auto& [id, name] : {std::pair{"vid.mkv", "clip.mp4"}, std::pair{"doc.odt", "notes.doc"}}) {
        // The marker of the previous round has to go, or the wait below would end before this
        // round's program has written.
        fs::remove(dir / "written");
        platform::CancelFlag cancel;
        const std::vector<fs::path> inputs{dir / "work" / name};
        // The task refers to the flag and the inputs of this round, so get() below has to finish
        // before they go out of scope.
        auto running = std::async(std::launch::async, [&] {
            return run_conversion(row(id), inputs, dir / "work", programs, cancel, platform::ProgressFn());
        });
        // Waits at most 500 times 10 ms, about five seconds, so a program that fails to start
        // cannot hang the test.
        for (int i = 0; i < 500 && !fs::exists(dir / "written"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto seen = names_in(dir / "work");
        cancel.cancel();
        EXPECT_FALSE(running.get().has_value());
        // Shows that the program really ran. Had the wait merely timed out, the names seen would
        // prove nothing.
        EXPECT_TRUE(fs::exists(dir / "written")) << id;
        for (const std::string& seen_name : seen)
            EXPECT_TRUE(seen_name.starts_with(".quintavel-") || seen_name == "clip.mp4" || seen_name == "notes.doc")
                << id << ": " << seen_name;
        // With the run stopped, the hidden temporaries that were allowed while it worked must be
        // gone as well.
        EXPECT_EQ(names_in(dir / "work"), (std::vector<std::string>{"clip.mp4", "notes.doc"})) << id;
    }
}

// ---------------------------------------------------------------------------------------------
// Combined progress of several files
// ---------------------------------------------------------------------------------------------

TEST(ConvertProgress, OneFilePassesTheFractionOnUnchanged) {
    std::vector<std::optional<float>> heard;
    ConvertProgress progress(1, [&](std::optional<float> f) { heard.push_back(f); });
    report_convert_progress(progress, 0, std::nullopt);
    report_convert_progress(progress, 0, 0.25f);
    progress.progress_fn(0)(1.0f);
    // With a single file a report without a fraction is passed on as such. With several files it
    // counts as zero, as the next test shows.
    EXPECT_EQ(heard, (std::vector<std::optional<float>>{std::nullopt, 0.25f, 1.0f}));
}

TEST(ConvertProgress, SeveralFilesGiveTheMeanWithNoneCountingAsZero) {
    std::vector<std::optional<float>> heard;
    ConvertProgress progress(4, [&](std::optional<float> f) { heard.push_back(f); });
    auto second = progress.progress_fn(1);
    report_convert_progress(progress, 0, 0.5f);   // 0.5 / 4
    second(1.0f);                                  // 1.5 / 4
    report_convert_progress(progress, 0, std::nullopt);  // 1.0 / 4
    report_convert_progress(progress, 9, 1.0f);   // outside the table: ignored
    // Four reports but three calls: the one for index 9 must not reach the callback at all.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_FLOAT_EQ(*heard[0], 0.125f);
    EXPECT_FLOAT_EQ(*heard[1], 0.375f);
    // The mean falls from 0.375 to 0.25 when the first file goes back to no fraction, so it is not
    // held at its highest value.
    EXPECT_FLOAT_EQ(*heard[2], 0.25f);
}

TEST(ConvertProgress, ThreadsReportingTogetherEndAtOne) {
    std::atomic<int> calls{0};
    std::mutex mutex;
    float highest = 0;
    ConvertProgress progress(8, [&](std::optional<float> f) {
        ++calls;
        // The test's own lock guards highest, so it does not rely on the callback being entered by
        // one thread at a time.
        std::lock_guard lock(mutex);
        highest = std::max(highest, f.value_or(0));
    });
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < 8; ++i)
            threads.emplace_back([fn = progress.progress_fn(i)] {
                // The steps 0 to 100 are 101 reports, and the last is exactly 1.0.
                for (int step = 0; step <= 100; ++step) fn(static_cast<float>(step) / 100.0f);
            });
    }
    // No report may be dropped or merged with another: 8 times 101 makes 808 calls.
    EXPECT_EQ(calls.load(), 8 * 101);
    // The mean reaches 1 only when all eight files stand at 1. The highest value is checked, and
    // not the last one heard, so the order in which the callbacks get the lock does not matter.
    EXPECT_FLOAT_EQ(highest, 1.0f);
}

}  // namespace
}  // namespace quintavel::engine
