// Compression: picture sizes, formats and targets in-process; the FFmpeg and Ghostscript argument
// lists that video, sound and PDFs get.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/compress.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::engine {
namespace {

namespace fs = std::filesystem;
using codec::PixelLayout;

// A picture with detail everywhere (so JPEG sizes follow the quality), opaque unless told.
codec::Picture busy_picture(std::uint32_t width, std::uint32_t height, bool transparent_corner = false) {
    // The fixed seed gives the same pixels on each run, so the sizes that the target tests compare
    // do not drift.
    codec::Picture p = codec::make_picture(PixelLayout::Rgba8, width, height);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.row(y) + std::size_t{x} * 4;
            // Unsigned 32-bit arithmetic wraps by definition, so this generator cannot overflow
            // into undefined behaviour. Each channel takes a different byte of the seed and adds a
            // gradient to it.
            seed = seed * 1103515245u + 12345u;
            px[0] = static_cast<std::uint8_t>((x * 7 + (seed >> 24)) & 0xFF);
            px[1] = static_cast<std::uint8_t>((y * 5 + (seed >> 16)) & 0xFF);
            px[2] = static_cast<std::uint8_t>(((x ^ y) + (seed >> 8)) & 0xFF);
            px[3] = 255;
        }
    }
    // Only the alpha byte of the top left pixel changes. One such pixel has to be enough to keep a
    // picture out of JPEG, which has no alpha.
    if (transparent_corner) p.row(0)[3] = 0;
    return p;
}

// Returns the path so that the call can stand inside another call. EXPECT is used because a fatal
// ASSERT only compiles in functions that return void.
fs::path write_png(const fs::path& path, const codec::Picture& picture) {
    EXPECT_TRUE(codec::save_picture(picture, path, codec::PictureFormat::Png, 0).has_value());
    return path;
}

std::uint64_t size_of(const fs::path& path) { return static_cast<std::uint64_t>(fs::file_size(path)); }

// Puts the result beside the input and passes default Converters, so no external tool is
// configured for these pictures. The input must exist already, since its size is read from disk
// before compress_file runs.
platform::CoreResult<MadeFile> compress_picture_file(const fs::path& input, const CompressOptions& options) {
    return compress_file(tools::Converters{}, input, input.parent_path(), size_of(input), std::nullopt, options,
                         platform::CancelFlag(), {});
}

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a fixed list. Hidden files are listed too, which is how leftover temporary files would show up.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CompressPicture, OpaquePngBecomesJpegAndTransparentStaysPng) {
    testing::TempDir dir;
    auto shot = compress_picture_file(write_png(dir / "shot.png", busy_picture(64, 48)), {});
    ASSERT_TRUE(shot.has_value()) << platform::core_error_text(shot.error());
    EXPECT_EQ(shot->path, dir / "shot (compressed).jpg");
    // The first result already holds the plain name, so the second run must number its own file
    // instead of overwriting.
    auto again = compress_picture_file(dir / "shot.png", {});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->path, dir / "shot (compressed) 2.jpg");

    auto clear = compress_picture_file(write_png(dir / "clear.png", busy_picture(64, 48, true)), {});
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->path, dir / "clear (compressed).png");
    // Decoding the result shows that the zero alpha survived the encoding, and not just that the
    // extension is right.
    auto decoded = codec::decode_picture(clear->path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->picture.row(0)[3], 0);
    // No hidden temporary file is left behind.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"clear (compressed).png", "clear.png",
                                                              "shot (compressed) 2.jpg", "shot (compressed).jpg",
                                                              "shot.png"}));
}

// Covers the size rule at three depths: the scaling function, the box arithmetic under it, and a
// file that goes through the whole compression.
TEST(CompressPicture, SizeRules) {
    struct Case {
        // A max_side of 0 keeps the size and 1 stands for half the size instead of a one-pixel
        // limit. The larger values here bound the longer side, so 400x300 with 200 is scaled by
        // 200/400 to 200x150.
        std::uint32_t width, height, max_side, want_width, want_height;
    };
    const Case cases[] = {
        {1001, 500, 1, 501, 250},   // half: a box of (w + 1) / 2 by (h + 1) / 2
        {1, 1, 1, 1, 1},            // never below one pixel
        {400, 300, 200, 200, 150},  // longest side to the box
        {300, 400, 200, 150, 200},
        {120, 80, 200, 120, 80},    // already fits: unchanged
        {120, 80, 0, 120, 80},
    };
    for (const Case& c : cases) {
        codec::Picture scaled = scale_for_compression(codec::make_picture(PixelLayout::Rgb8, c.width, c.height), c.max_side);
        EXPECT_EQ(scaled.width, c.want_width) << c.width << "x" << c.height << " max " << c.max_side;
        EXPECT_EQ(scaled.height, c.want_height) << c.width << "x" << c.height << " max " << c.max_side;
    }
    // The height is the tighter bound here: 250/500 = 0.5, and 1001 x 0.5 = 500.5 has to come out
    // as 501, filling the box in both directions.
    EXPECT_EQ(fit_into_box(1001, 500, 501, 250), (std::pair<std::uint32_t, std::uint32_t>{501, 250}));
    // The factor is 100/10000 = 0.01, which would take the height of 1 down to nothing; it is held
    // at one pixel.
    EXPECT_EQ(fit_into_box(10000, 1, 100, 100), (std::pair<std::uint32_t, std::uint32_t>{100, 1}));

    testing::TempDir dir;
    CompressOptions half;
    half.max_side = 1;
    auto made = compress_picture_file(write_png(dir / "big.png", busy_picture(1001, 500)), half);
    ASSERT_TRUE(made.has_value());
    // The size is read back from the written file, so this also shows that the scaled picture is
    // the one that was encoded.
    auto size = codec::read_picture_size(made->path);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{501, 250}));
}

TEST(CompressPicture, TransparencyIsSeenInEveryAlphaLayout) {
    EXPECT_FALSE(has_transparent_pixel(codec::make_picture(PixelLayout::Rgb8, 4, 4)));
    codec::Picture opaque = busy_picture(4, 4);
    EXPECT_FALSE(has_transparent_pixel(opaque));
    EXPECT_TRUE(has_transparent_pixel(busy_picture(4, 4, true)));
    // Each pixel is two 16-bit samples, gray and then alpha, so pixels are 4 bytes apart and alpha
    // starts at byte 2.
    codec::Picture gray = codec::make_picture(PixelLayout::GrayAlpha16, 2, 2);
    // All four alphas are set to 65535, the full 16-bit value, which must count as opaque.
    for (std::size_t i = 0; i < 4; ++i) codec::store_u16(gray.samples.data() + i * 4 + 2, 65535);
    EXPECT_FALSE(has_transparent_pixel(gray));
    // Only the last of the four pixels changes, so a scan that stops early would miss it. The
    // value 1000 is neither zero nor full: partly transparent counts as transparent.
    codec::store_u16(gray.samples.data() + 3 * 4 + 2, 1000);
    EXPECT_TRUE(has_transparent_pixel(gray));
}

TEST(CompressPicture, TargetIsReachedByQualityThenBySize) {
    testing::TempDir dir;
    const fs::path input = write_png(dir / "photo.png", busy_picture(400, 300));
    // This is the size of the PNG input. It is needed at the end to show that the smaller target
    // could not have been met by the input as it stood.
    const std::uint64_t best = size_of(dir / "photo.png");

    // A target that a lower quality meets keeps the size.
    CompressOptions options;
    // A megabyte is 1,000,000 bytes here, so 0.06 is the 60,000 bytes checked below.
    options.target = {CompressTarget::Kind::Megabytes, 0.06};
    auto made = compress_picture_file(input, options);
    ASSERT_TRUE(made.has_value());
    EXPECT_LE(size_of(made->path), 60000u);
    EXPECT_EQ(*codec::read_picture_size(made->path), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));

    // One that no quality meets at this size shrinks the picture by fifths until it fits.
    options.target = {CompressTarget::Kind::Megabytes, 0.008};
    made = compress_picture_file(input, options);
    ASSERT_TRUE(made.has_value());
    EXPECT_LE(size_of(made->path), 8000u);
    auto shrunk = *codec::read_picture_size(made->path);
    EXPECT_LT(shrunk.first, 400u);
    // Cross-multiplying checks the 4:3 shape in whole numbers: one step of a fifth gives 320x240,
    // and 320 x 3 = 240 x 4 = 960.
    EXPECT_EQ(shrunk.first * 3, shrunk.second * 4);
    // The input is above 8,000 bytes, so the result under that limit had to be encoded anew and
    // cannot be a copy.
    EXPECT_GT(best, 8000u);
}

// Missing the target is not an error: the call still succeeds and gives its smallest attempt
// without shrinking a picture this small.
TEST(CompressPicture, UnreachableTargetOnATinyPictureKeepsItsSizeAtTheLowestQuality) {
    testing::TempDir dir;
    const codec::Picture picture = busy_picture(30, 30);
    const fs::path input = write_png(dir / "tiny.png", picture);
    CompressOptions options;
    options.target = {CompressTarget::Kind::Megabytes, 0.00001};  // 10 bytes
    auto made = compress_picture_file(input, options);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*codec::read_picture_size(made->path), (std::pair<std::uint32_t, std::uint32_t>{30, 30}));
    // Saving the same pixels directly at quality 20 gives a byte count to compare with. An equal
    // count pins the quality that compression ended on, which the result file does not state by
    // itself.
    auto lowest = save_picture_size(picture, dir / "q20.jpg", codec::PictureFormat::Jpeg, 20);
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(size_of(made->path), *lowest);
}

// Pictures that re-encoding cannot make smaller (a low-quality JPEG or WebP, a flat PNG) give a
// copy of themselves under the usual result name, with their own extension and a warning; one
// that does get smaller gives no warning.
TEST(CompressPicture, AResultIsNeverLargerThanItsInput) {
    testing::TempDir dir;
    struct Case {
        const char* input;
        // The output path is missing from these arguments because it depends on the temporary
        // folder; the loop appends it.
        std::vector<std::string> magick;  // how ImageMagick makes it
        CompressTarget target;
        const char* result;
        bool copy;
    };
    // An empty target means plain compression. Flat pictures pack so tightly as PNG that a lossy
    // encoding comes out larger, while the fractal saved as PNG has plenty to lose, so it is the
    // case that must become a JPEG.
    const std::vector<Case> cases = {
        {"photo.jpg", {"-size", "320x240", "-seed", "7", "plasma:fractal", "-quality", "40"}, {}, "photo (compressed).jpg", true},
        {"photo.webp", {"-size", "320x240", "-seed", "7", "plasma:fractal", "-quality", "40"}, {}, "photo (compressed).webp", true},
        {"flat.png", {"-size", "300x200", "xc:white", "-fill", "blue", "-draw", "rectangle 20,20 120,120"}, {},
         "flat (compressed).png", true},
        // No quality and no size reaches the target; the last try is still larger than the input.
        {"flat2.png", {"-size", "300x200", "xc:white", "-fill", "blue", "-draw", "rectangle 20,20 120,120"},
         {CompressTarget::Kind::Percent, 50}, "flat2 (compressed).png", true},
        {"busy.png", {"-size", "320x240", "-seed", "7", "plasma:fractal"}, {}, "busy (compressed).jpg", false},
    };
    for (const Case& c : cases) {
        // The case is const, so its list is copied before the output path is added. The path goes
        // last, where ImageMagick expects the output, and its extension chooses the format.
        std::vector<std::string> args = c.magick;
        args.push_back((dir / c.input).string());
        ASSERT_TRUE(testing::magick(args)) << c.input;
        CompressOptions options;
        options.target = c.target;
        auto made = compress_picture_file(dir / c.input, options);
        ASSERT_TRUE(made.has_value()) << c.input << ": " << platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / c.result);
        // Equality is allowed because a copy has exactly the input's size; the branch for encoded
        // results below asks for a strictly smaller file.
        EXPECT_LE(size_of(made->path), size_of(dir / c.input)) << c.input;
        if (c.copy) {
            // Comparing the bytes shows that the input was copied whole. An encoding that happened
            // to have the same size would fail here.
            EXPECT_EQ(testing::read_file(made->path), testing::read_file(dir / c.input)) << c.input;
            EXPECT_EQ(made->warnings, std::vector<std::string>{std::string(ALREADY_COMPRESSED_WARNING)});
        } else {
            EXPECT_LT(size_of(made->path), size_of(dir / c.input)) << c.input;
            EXPECT_EQ(made->warnings, std::vector<std::string>{});
        }
    }
    // The copies were written under hidden names first: none is left.
    EXPECT_EQ(testing::hidden_temp_names(dir.path()), std::vector<std::string>{});
}

// A smaller picture the user asked for is made even when its file is larger than the input's
// (a flat PNG of a few hundred bytes becomes a JPEG of a few thousand); with no size change asked
// for, or none to make, the rule of the smaller file holds.
TEST(CompressPicture, AnAskedSizeIsAlwaysMade) {
    // The one flat input serves all four cases, so the requested side alone decides between a new
    // picture and a copy.
    testing::TempDir dir;
    ASSERT_TRUE(testing::magick({"-size", "800x600", "xc:white", (dir / "flat.png").string()}));
    struct Case {
        std::uint32_t max_side;
        std::uint32_t width;
        std::uint32_t height;
        bool copy;
    };
    // With 100 the factor is 100/800, so 600 becomes 75. With 1000 the longer side of 800 already
    // fits, no scaling is left to do, and the file sizes decide again.
    const Case cases[] = {
        {100, 100, 75, false},
        {1, 400, 300, false},   // half the size
        {1000, 800, 600, true}, // already within the side
        {0, 800, 600, true},
    };
    for (const Case& c : cases) {
        CompressOptions options;
        options.max_side = c.max_side;
        auto made = compress_picture_file(dir / "flat.png", options);
        ASSERT_TRUE(made.has_value()) << c.max_side << ": " << platform::core_error_text(made.error());
        EXPECT_EQ(*codec::read_picture_size(made->path), (std::pair{c.width, c.height})) << c.max_side;
        if (c.copy) {
            // The extension tells the two outcomes apart: a copy keeps .png, while an opaque
            // picture that is encoded anew becomes .jpg.
            EXPECT_EQ(made->path.extension(), ".png") << c.max_side;
            EXPECT_EQ(made->warnings, std::vector<std::string>{std::string(ALREADY_COMPRESSED_WARNING)});
        } else {
            EXPECT_EQ(made->path.extension(), ".jpg") << c.max_side;
            EXPECT_EQ(made->warnings, std::vector<std::string>{}) << c.max_side;
        }
        // Each result is removed before the next case, so the last check can expect the input
        // alone and would expose anything else left in the folder.
        fs::remove(made->path);
    }
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"flat.png"});
}

// Two different refusals: a picture name with unreadable content is a tool failure, while a text
// file is no compression job at all. Callers can tell them apart by the kind.
TEST(CompressPicture, FailuresLeaveNothing) {
    testing::TempDir dir;
    testing::write_file(dir / "broken.png", "not a picture at all");
    auto made = compress_picture_file(dir / "broken.png", {});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, platform::CoreError::Kind::ToolFailed);
    // The failed run may leave neither a partial result nor a hidden temporary file beside the
    // input.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"broken.png"});

    testing::write_file(dir / "notes.txt", "text");
    auto other = compress_picture_file(dir / "notes.txt", {});
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, platform::CoreError::Kind::NotAConversionJob);
}

// A result folder that takes no new file is named in the error, with the system's reason; the
// input is not blamed for it.
TEST(CompressPicture, AFolderThatTakesNoFileIsNamed) {
    testing::TempDir dir;
    const fs::path input = write_png(dir / "busy.png", busy_picture(64, 48));
    struct Case {
        fs::path folder;
        std::string reason;
        // Marks the case that relies on permission bits, which do not bind the superuser; it is
        // skipped when the tests run as root.
        bool needs_permissions;
    };
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    // Mode 0555 lets the folder be listed and entered but not written to, so creating a file in it
    // fails with "Permission denied".
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // The second case uses a regular file as if it were a folder, which gives a different system
    // error from a path that does not exist.
    const Case cases[] = {
        {dir / "missing", "No such file or directory", false},
        {input / "inside", "Not a directory", false},
        {locked, "Permission denied", true},
    };
    for (const Case& c : cases) {
        if (c.needs_permissions && ::geteuid() == 0) continue;  // the superuser writes anywhere
        // compress_file is called directly because compress_picture_file uses the input's own
        // folder for the result.
        auto made = compress_file(tools::Converters{}, input, c.folder, size_of(input), std::nullopt, {}, platform::CancelFlag(), {});
        ASSERT_FALSE(made.has_value()) << c.folder;
        EXPECT_EQ(platform::core_error_text(made.error()),
                  "cannot write in the result folder " + c.folder.string() + ": " + c.reason);
    }
    ::chmod(locked.c_str(), 0755);
    // The list also shows that the missing folder was not created along the way.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"busy.png", "locked"}));
}

// The work folder's name has to identify the running process, so that a later sweep can tell an
// abandoned folder from one in use. The folder is gone by the time compress_file returns, so the
// script records its path while it exists.
TEST(CompressPdf, TheWorkFolderCarriesThisProcessForTheSweepOfKilledRuns) {
    // A stand-in Ghostscript notes the folder it writes into and writes a small PDF there.
    testing::TempDir dir;
    const fs::path noted = dir / "noted";
    const fs::path gs = dir / "gs";
    // The loop finds the argument after -o. On -o it sets out to "next", and the following round
    // replaces that with the path. The test for "next" must come first, or -o itself would be
    // taken as the path. The doubled percent sign is printf's escape for a single one.
    testing::write_file(gs, "#!/bin/sh\n"
                            "for a in \"$@\"; do\n"
                            "  if [ \"$out\" = next ]; then out=\"$a\"; fi\n"
                            "  if [ \"$a\" = -o ]; then out=next; fi\n"
                            "done\n"
                            "dirname \"$out\" > '" + noted.string() + "'\n"
                            "printf '%%PDF-1.4' > \"$out\"\n");
    // Without the execute bit the script could not be started as a program.
    ASSERT_EQ(::chmod(gs.c_str(), 0755), 0);
    const fs::path input = testing::write_pdf(dir / "in.pdf", testing::letter_pdf(3));
    tools::Converters converters;
    converters.gs = gs;
    auto made = compress_file(converters, input, dir.path(), fs::file_size(input), std::nullopt, {}, platform::CancelFlag{},
                              {});
    ASSERT_TRUE(made) << platform::core_error_text(made.error());
    std::string folder = testing::read_file(noted);
    // dirname ends its output with a newline, which would otherwise become part of the folder name
    // that is parsed next.
    if (!folder.empty() && folder.back() == '\n') folder.pop_back();
    const auto owner = platform::temp_name_owner(fs::path(folder).filename().native());
    ASSERT_TRUE(owner.has_value()) << folder;
    EXPECT_EQ(owner->pid, ::getpid());
    // Process numbers are reused, so a pid alone could point to an unrelated later process; the
    // name carries the start time as well.
    EXPECT_TRUE(owner->start_time.has_value());
    // A successful run removes its work folder itself.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(CompressTargets, BytesOfATarget) {
    // No target gives no number at all, which is different from the target of zero bytes that a
    // negative value gives below.
    EXPECT_EQ(compress_target_bytes({}, 1000), std::nullopt);
    EXPECT_EQ(compress_target_bytes({CompressTarget::Kind::Megabytes, 2}, 1), 2000000u);
    // Half of 1,000,001 is 500,000.5, and the fraction is dropped.
    EXPECT_EQ(compress_target_bytes({CompressTarget::Kind::Percent, 50}, 1000001), 500000u);
    EXPECT_EQ(compress_target_bytes({CompressTarget::Kind::Megabytes, -1}, 1), 0u);
    // This product is far beyond 64 bits. Converting such a double to an integer is undefined in
    // C++, so the result must be capped at the maximum first.
    EXPECT_EQ(compress_target_bytes({CompressTarget::Kind::Megabytes, 1e30}, 1), UINT64_MAX);
}

// Builds a 16:9 clip description without a file. Multiplying before dividing keeps the width
// close: 1080 gives 1920, and 480 gives 7680 / 9 = 853, an odd width.
tools::MediaInfo clip(double seconds, std::uint32_t height, bool audio) {
    tools::MediaInfo info;
    info.duration = seconds;
    info.size = std::pair<std::uint32_t, std::uint32_t>{height * 16 / 9, height};
    info.has_video = true;
    info.has_audio = audio;
    return info;
}

// Joins with single spaces so that a whole argument list can be compared as one string. The {in}
// and {out} marks are still unfilled at this stage.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// The capabilities choose the video encoder: libx264 or h264_videotoolbox where listed, mpeg4 with
// none. Whether a target and a duration are both known then decides between a computed bit rate
// and the encoder's default settings.
TEST(CompressVideo, ArgumentsByEncoderTargetAndHeight) {
    tools::Converters x264;
    x264.capabilities = {"libx264", "aac"};
    tools::Converters toolbox;
    toolbox.capabilities = {"h264_videotoolbox"};
    const tools::Converters plain;
    CompressOptions none;
    CompressOptions small;
    small.target = {CompressTarget::Kind::Megabytes, 0.01};

    // One second at 0.01 MB: 76,800 bits per second in all, minus the sound, is below the floor.
    EXPECT_EQ(joined(video_compress_args(x264, clip(1, 1080, true), small, 10000)),
              "-i {in} -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v libx264 -preset medium -b:v 80000 -maxrate 120000 -bufsize 160000 "
              "-pix_fmt yuv420p -movflags +faststart -c:a aac -b:a 128000 {out}");
    // 10 s at 2 MB: 2,000,000 x 8 / 10 x 0.96 = 1,536,000, minus 128,000.
    EXPECT_EQ(joined(video_compress_args(plain, clip(10, 1080, false), small, 2000000)),
              "-i {in} -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v mpeg4 -b:v 1408000 -pix_fmt yuv420p -movflags +faststart {out}");
    // The rate follows the byte count in the last argument, not the 0.01 in the options, which is
    // why the same options give 1,408,000 here. This encoder gets the plain rate without the peak
    // and buffer limits that libx264 has.
    EXPECT_EQ(joined(video_compress_args(toolbox, clip(10, 1080, true), small, 2000000)),
              "-i {in} -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v h264_videotoolbox -b:v 1408000 -pix_fmt yuv420p -movflags +faststart -c:a aac -b:a "
              "128000 {out}");
    // Without a duration the target cannot be shared out: quality settings instead.
    CompressOptions strong;
    strong.strong = true;
    strong.video_height = 720;
    // The target of 10,000 bytes is passed but has no effect without a duration. In the scale
    // filter, -2 lets FFmpeg work out a width that keeps the shape and is even. The crop then
    // makes both sides even, as yuv420p needs.
    EXPECT_EQ(joined(video_compress_args(x264, std::nullopt, strong, 10000)),
              "-i {in} -vf scale=-2:720,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v libx264 -crf 30 -preset medium -pix_fmt yuv420p -movflags +faststart "
              "-c:a aac -b:a 96000 {out}");
    // The clip is 480 high and the limit is 720, so no scale filter appears: a video is not
    // enlarged. The crop takes its odd width of 853 to 852.
    EXPECT_EQ(joined(video_compress_args(plain, clip(5, 480, true), strong, std::nullopt)),
              "-i {in} -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v mpeg4 -q:v 9 -pix_fmt yuv420p -movflags +faststart -c:a aac -b:a 96000 {out}");
    // Without a target this encoder is given a bit rate, where libx264 and mpeg4 get a quality
    // number.
    EXPECT_EQ(joined(video_compress_args(toolbox, clip(5, 480, true), none, std::nullopt)),
              "-i {in} -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -c:v h264_videotoolbox -b:v 4800k -pix_fmt yuv420p -movflags +faststart -c:a aac -b:a 128000 "
              "{out}");
}

TEST(CompressSound, EncoderExtensionAndRate) {
    struct Case {
        const char* name;
        const char* encoder;
        const char* extension;
    };
    // WAV and FLAC change to AAC in an m4a file, while the other formats keep their kind of
    // encoder. The upper-case OGG shows that the extension's case does not matter, and .oga
    // results are named .ogg.
    const Case cases[] = {{"song.wav", "aac", "m4a"},        {"song.OGG", "libvorbis", "ogg"},
                          {"song.oga", "libvorbis", "ogg"},  {"song.mp3", "libmp3lame", "mp3"},
                          {"song.opus", "libopus", "opus"},  {"song.flac", "aac", "m4a"}};
    for (const Case& c : cases) {
        SoundCompression plan = sound_compress_plan(c.name, std::nullopt, {}, std::nullopt);
        EXPECT_EQ(plan.extension, c.extension) << c.name;
        EXPECT_EQ(joined(plan.args), std::string("-i {in} -vn -c:a ") + c.encoder + " -b:a 128000 {out}") << c.name;
    }
    CompressOptions strong;
    strong.strong = true;
    // Index 6 is the bit rate: -i, {in}, -vn, -c:a, the encoder and -b:a come before it. A new
    // argument earlier in the list would shift it.
    EXPECT_EQ(sound_compress_plan("a.wav", std::nullopt, strong, std::nullopt).args[6], "80000");
    tools::MediaInfo minute;
    minute.duration = 60;
    minute.has_audio = true;
    // 1 MB over a minute: 128,000 bits per second, less 4%.
    EXPECT_EQ(sound_compress_plan("a.wav", minute, {}, 1000000).args[6], "128000");
    // 1,000 bytes over 60 seconds allow only about 128 bits per second, so the lower limit of
    // 24,000 is used and the result may exceed the target.
    EXPECT_EQ(sound_compress_plan("a.wav", minute, {}, 1000).args[6], "24000");
    // 100,000,000 bytes would allow about 12.8 million bits per second; the rate stops at 320,000.
    EXPECT_EQ(sound_compress_plan("a.wav", minute, {}, 100000000).args[6], "320000");
}

TEST(CompressPdf, LevelsAndArguments) {
    // Writes each level as its settings name and resolution with a space after it, which is why
    // the expected strings end in a space.
    auto names = [](const std::vector<PdfCompressLevel>& levels) {
        std::string text;
        for (const PdfCompressLevel& level : levels) text += std::string(level.settings) + ":" + std::to_string(level.dpi) + " ";
        return text;
    };
    CompressOptions options;
    EXPECT_EQ(names(pdf_compress_levels(options)), "/ebook:150 ");
    options.strong = true;
    EXPECT_EQ(names(pdf_compress_levels(options)), "/screen:96 ");
    // With a target there are several levels, ordered from the highest resolution to the lowest.
    // The strong option leaves out the gentle ones and starts at 96 dpi.
    options.target = {CompressTarget::Kind::Percent, 50};
    EXPECT_EQ(names(pdf_compress_levels(options)), "/screen:96 /screen:72 /screen:50 ");
    options.strong = false;
    EXPECT_EQ(names(pdf_compress_levels(options)), "/printer:300 /ebook:150 /screen:96 /screen:72 /screen:50 ");
    // The level's one resolution applies to colour, gray and mono images alike.
    EXPECT_EQ(joined(pdf_level_args({"/ebook", 150})),
              "-sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dCompatibilityLevel=1.6 -dDownsampleColorImages=true "
              "-dColorImageResolution=150 -dDownsampleGrayImages=true -dGrayImageResolution=150 "
              "-dDownsampleMonoImages=true -dMonoImageResolution=150 -o {out} {in}");
}

// A PDF that does not read (empty, cut short, not a PDF at all, without pages) fails with the
// reader's error before Ghostscript runs, and leaves nothing: Ghostscript would make an empty
// file, or a copy of the damage, of it and succeed.
TEST(CompressPdf, AnUnreadablePdfFailsWithItsErrorAndLeavesNothing) {
    testing::TempDir dir;
    // The script creates this file when it runs, so its absence later shows that Ghostscript was
    // never started.
    const fs::path ran = dir / "ran";
    const fs::path gs = dir / "gs";
    testing::write_file(gs, "#!/bin/sh\n"
                            "for a in \"$@\"; do\n"
                            "  if [ \"$out\" = next ]; then out=\"$a\"; fi\n"
                            "  if [ \"$a\" = -o ]; then out=next; fi\n"
                            "done\n"
                            "touch '" + ran.string() + "'\n"
                            "printf '%%PDF-1.4' > \"$out\"\n");
    ASSERT_EQ(::chmod(gs.c_str(), 0755), 0);
    tools::Converters converters;
    converters.gs = gs;
    const std::string whole = testing::letter_pdf(40);
    // The cut below keeps 800 bytes. This makes sure that most of the file is lost, including the
    // end, where a PDF keeps its cross-reference data.
    ASSERT_GT(whole.size(), 4000u);
    const fs::path inputs = dir / "in";
    fs::create_directory(inputs);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.pdf", ""},
        {"cut.pdf", whole.substr(0, 800)},
        {"text.pdf", "these are not the pages you are looking for\n"},
        {"no pages.pdf", testing::letter_pdf(0)},
    };
    for (const Case& c : cases) {
        const fs::path input = inputs / c.name;
        testing::write_file(input, c.bytes);
        // Each case gets its own result folder, so a leftover is reported against the input that
        // caused it.
        const fs::path out = dir / (std::string("out-") + c.name);
        fs::create_directory(out);
        auto made = compress_file(converters, input, out, c.bytes.size(), std::nullopt, {}, platform::CancelFlag(), {});
        ASSERT_FALSE(made.has_value()) << c.name;
        const std::string text = platform::core_error_text(made.error());
        // The message names the input file before the reader's reason.
        EXPECT_TRUE(text.starts_with("Quintavel failed: " + input.string() + ": ")) << c.name << ": " << text;
        EXPECT_EQ(files_in(out), std::vector<std::string>{}) << c.name;
    }
    EXPECT_FALSE(fs::exists(ran));
    // An intact PDF is still handed over.
    const fs::path intact = testing::write_pdf(inputs / "intact.pdf", whole);
    auto made = compress_file(converters, intact, dir.path(), whole.size(), std::nullopt, {}, platform::CancelFlag(), {});
    ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
    // This also proves that the script can leave its mark, without which the earlier check for a
    // missing file would mean nothing.
    EXPECT_TRUE(fs::exists(ran));
}

TEST(CompressPdf, MissingGhostscriptIsToolNotFoundAndLeavesNothing) {
    testing::TempDir dir;
    // These 9 bytes, the size passed below, are only a PDF header. The error is still the missing
    // tool, so Ghostscript is looked for before the document is read.
    testing::write_file(dir / "doc.pdf", "%PDF-1.4\n");
    auto made = compress_file(tools::Converters{}, dir / "doc.pdf", dir.path(), 9, std::nullopt, {}, platform::CancelFlag(), {});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), platform::CoreError::tool_not_found("Ghostscript"));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"doc.pdf"});
}

}  // namespace
}  // namespace quintavel::engine
