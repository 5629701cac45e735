// The compress edit's parameter checks and its program check; the facts `inspect` gathers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/ops/compress_target.hpp"
#include "quintavel/ops/inspect.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs a table of requests that `compress_options` must refuse, comparing the exact error, then
// two accepted requests that show how the parameters translate into engine options.
TEST(CompressOptions, ChecksInOrderAndFillsTheEngineOptions) {
    struct Case {
        const char* what;
        Compress params;
        // Each row must set this, because the loop dereferences it without a check.
        std::optional<EditError> error;
    };
    // Starts from a default `Compress` and applies one change, so a row spells out only the fields
    // that matter and the rest stay unset.
    auto with = [](auto change) {
        Compress c;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"both targets", with([](Compress& c) { c.target_percent = 50; c.target_mb = 2; }),
         param_error("target_mb", "give `target_percent` or `target_mb`, not both")},
        {"percent too small", with([](Compress& c) { c.target_percent = 4; }),
         param_error("target_percent", "4: use 5 to 95")},
        {"percent too large", with([](Compress& c) { c.target_percent = 95.5; }),
         param_error("target_percent", "95.5: use 5 to 95")},
        {"no megabytes", with([](Compress& c) { c.target_mb = 0; }), param_error("target_mb", "0: must be more than 0")},
        {"infinite megabytes", with([](Compress& c) { c.target_mb = INFINITY; }),
         param_error("target_mb", "inf: must be more than 0")},
        {"side and half", with([](Compress& c) { c.max_side = 800; c.half = true; }),
         param_error("half", "give `max_side` or `half`, not both")},
        {"small side", with([](Compress& c) { c.max_side = 15; }), param_error("max_side", "15: use 16 pixels or more")},
        {"low video", with([](Compress& c) { c.video_height = 15; }),
         param_error("video_height", "15: use 16 pixels or more")},
        // The first failure wins: the targets are looked at before the sizes.
        {"order", with([](Compress& c) { c.target_percent = 1; c.max_side = 1; }),
         param_error("target_percent", "1: use 5 to 95")},
    };
    for (const Case& c : cases) {
        auto options = compress_options(c.params);
        // Fatal on purpose: `error()` may only be read from a failed result, so an accepted row
        // has to end the test here.
        ASSERT_FALSE(options) << c.what;
        EXPECT_EQ(options.error(), *c.error) << c.what;
        // The message opens with the parameter name in backticks, so `edit_error_text` must add
        // the name in front of the bare reason held in the table.
        EXPECT_EQ(edit_error_text(options.error()).substr(0, 1), "`") << c.what;
    }

    Compress full;
    full.target_percent = 50;
    full.half = true;
    // An odd height, to show the rounding down to an even one: 721 becomes 720.
    full.video_height = 721;
    full.strong = true;
    auto options = compress_options(full);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->target, (engine::CompressTarget{engine::CompressTarget::Kind::Percent, 50}));
    // `half` travels in `max_side` as the value 1. It can't be confused with a requested side,
    // since anything under 16 pixels is refused above.
    EXPECT_EQ(options->max_side, 1u);
    EXPECT_EQ(options->video_height, 720u);
    EXPECT_TRUE(options->strong);
    Compress side;
    side.target_mb = 2;
    side.max_side = 1080;
    options = compress_options(side);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->target, (engine::CompressTarget{engine::CompressTarget::Kind::Megabytes, 2}));
    EXPECT_EQ(options->max_side, 1080u);
    // A height left unset reaches the engine as 0.
    EXPECT_EQ(options->video_height, 0u);
}

// The sizes alone decide the outcome, so both files are filler text rather than real pictures.
TEST(CompressOverTarget, HalfByteDroppedAndEqualIsNotOver) {
    TempDir dir;
    // Half of 1000001 is 500000.5; the fraction is dropped and the target becomes 500000 bytes,
    // which the first output meets exactly.
    testing::write_file(dir / "in.png", std::string(1000001, 'x'));
    testing::write_file(dir / "out.jpg", std::string(500000, 'x'));
    Compress half;
    half.target_percent = 50;
    EXPECT_EQ(compress_over_target(half, dir / "in.png", dir / "out.jpg"), std::nullopt);
    // One byte more is enough to miss the target, and the result carries the actual size first,
    // then the target.
    testing::write_file(dir / "out.jpg", std::string(500001, 'x'));
    EXPECT_EQ(compress_over_target(half, dir / "in.png", dir / "out.jpg"), (OverTarget{500001, 500000}));
    // A request the edit refuses has no target to miss.
    half.target_mb = 1;
    // The same output missed the percent target a moment ago, so the empty result here comes from
    // setting both targets and not from the sizes.
    EXPECT_EQ(compress_over_target(half, dir / "in.png", dir / "out.jpg"), std::nullopt);
    // Units are decimal and megabytes get two places: 2345678 bytes is 2.345678 MB, shown as 2.35.
    EXPECT_EQ(over_target_text({2345678, 2000000}), "2.35 MB, over the 2.00 MB target");
    // Below 1000 the size stays in whole bytes, while 1500 becomes kilobytes with one place. Each
    // number picks its own unit.
    EXPECT_EQ(over_target_text({999, 1500}), "999 bytes, over the 1.5 KB target");
}

// With no converters configured, a video and a PDF each fail naming the program they need, while a
// picture is compressed all the same.
TEST(CompressEdit, ProgramsByKindAndPicturesWithoutAny) {
    TempDir dir;
    testing::write_file(dir / "clip.mp4", "not looked at");
    // Just a header line, not a complete PDF. The expected error is still the missing program, so
    // the content must not be judged first.
    testing::write_file(dir / "doc.pdf", "%PDF-1.4\n");
    const tools::Converters none;
    std::vector<std::optional<float>> seen;
    auto progress = [&](std::optional<float> f) { seen.push_back(f); };
    const EditEnv env{none, {}};
    auto video = run_edit(Compress{}, std::vector<fs::path>{dir / "clip.mp4"}, dir.path(), env, platform::CancelFlag(),
                          progress);
    ASSERT_FALSE(video);
    EXPECT_EQ(video.error(), EditError::missing_program("FFmpeg"));
    ASSERT_EQ(seen.size(), 1u) << "the start is reported before the program check";
    auto pdf = run_edit(Compress{}, std::vector<fs::path>{dir / "doc.pdf"}, dir.path(), env, platform::CancelFlag(), {});
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error(), EditError::missing_program("Ghostscript"));

    // Detail everywhere, so that the JPEG comes out smaller than the PNG.
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 40, 30);
    // A fixed seed gives the same noise on each run. The unsigned multiplication wraps modulo 2^32
    // by definition, and the top byte is taken because the low bits of such a generator repeat
    // quickly.
    std::uint32_t seed = 5;
    for (std::uint8_t& sample : picture.samples) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>(seed >> 24);
    }
    ASSERT_TRUE(codec::save_picture(picture, dir / "shot.png", codec::PictureFormat::Png, 0));
    auto shot = run_edit(Compress{}, std::vector<fs::path>{dir / "shot.png"}, dir.path(), env, platform::CancelFlag(), {});
    ASSERT_TRUE(shot) << edit_error_text(shot.error());
    // The result lands in the output folder under the input's stem plus a suffix, and the
    // extension changes because the PNG was turned into a JPEG.
    EXPECT_EQ(shot->front(), dir / "shot (compressed).jpg");
    Compress wrong;
    wrong.target_percent = 2;
    // The input is the one that just succeeded, so only the percentage, below the minimum of 5,
    // can cause the refusal.
    auto refused = run_edit(wrong, std::vector<fs::path>{dir / "shot.png"}, dir.path(), env, platform::CancelFlag(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().name, "target_percent");
}

// A JPEG with the EXIF block (a little-endian TIFF structure) given.
void write_jpeg_with_exif(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::string& tiff) {
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, width, height), path,
                                    codec::PictureFormat::Jpeg, 80));
    std::string jpeg = testing::read_file(path);
    // The explicit length keeps the two NUL bytes, which would otherwise end the string early.
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    std::string app1 = "\xFF\xE1";
    // The segment length is big-endian, unlike the TIFF data, and counts its own two bytes but not
    // the marker. A 26-byte TIFF makes a 32-byte body and a length of 34. The sum must fit in 16
    // bits.
    app1 += static_cast<char>((body.size() + 2) >> 8);
    app1 += static_cast<char>((body.size() + 2) & 0xFF);
    app1 += body;
    // Offset 2 is just past the start-of-image marker, which has to stay first in the file.
    jpeg.insert(2, app1);
    testing::write_file(path, jpeg);
}

// A JPEG whose EXIF Orientation tag holds `orientation` (1 to 8).
void write_oriented_jpeg(const fs::path& path, std::uint32_t width, std::uint32_t height, char orientation) {
    // An 8-byte header, a 2-byte entry count, one 12-byte entry and a 4-byte next-directory offset
    // make 26 bytes. The entry's value field therefore starts at 10 + 8 = 18.
    std::string exif("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    // The value is a little-endian 16-bit number, so its low byte sits here and the zero after it
    // remains the high byte.
    exif[18] = orientation;
    write_jpeg_with_exif(path, width, height, exif);
}

TEST(InspectFile, FactsByKind) {
    TempDir dir;
    const tools::Converters none;

    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 64, 48), dir / "a.png",
                                    codec::PictureFormat::Png, 0));
    auto png = inspect_file(dir / "a.png", none);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->kind, "image");
    EXPECT_EQ(png->bytes, fs::file_size(dir / "a.png"));
    EXPECT_EQ(png->size, (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
    EXPECT_FALSE(png->pages || png->duration || png->has_audio);

    // The size as shown, the one every edit works on: a photo stored 400 x 300 and turned by a
    // quarter reads 300 x 400.
    struct Turn {
        char orientation;
        std::pair<std::uint32_t, std::uint32_t> shown;
    };
    // Orientations 5 to 8 include a quarter turn and swap the sides; 1 to 3 mirror or turn by a
    // half at most and keep them.
    for (const Turn& turn : {Turn{1, {400, 300}}, Turn{3, {400, 300}}, Turn{2, {400, 300}}, Turn{6, {300, 400}},
                             Turn{8, {300, 400}}, Turn{5, {300, 400}}, Turn{7, {300, 400}}}) {
        const fs::path photo = dir / ("photo-" + std::to_string(turn.orientation) + ".jpg");
        write_oriented_jpeg(photo, 400, 300, turn.orientation);
        // Decoding first proves that the written tag takes effect, so a later mismatch points at
        // `inspect_file` and not at the fixture.
        auto decoded = codec::decode_picture(photo);
        ASSERT_TRUE(decoded);
        ASSERT_EQ((std::pair{decoded->picture.width, decoded->picture.height}), turn.shown) << "the fixture";
        auto jpeg = inspect_file(photo, none);
        ASSERT_TRUE(jpeg);
        // Converted to `int` so that a failure prints a number instead of a control character.
        EXPECT_EQ(jpeg->size, turn.shown) << "orientation " << int{turn.orientation};
    }

    // The contents don't match the extension. Inspection still succeeds with the byte count,
    // leaving the size empty instead of reporting an error.
    testing::write_file(dir / "fake.png", "this is text");
    auto fake = inspect_file(dir / "fake.png", none);
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->size, std::nullopt);
    EXPECT_EQ(fake->bytes, 12u);

    testing::write_file(dir / "clip.mp4", "no FFmpeg looks at this");
    auto video = inspect_file(dir / "clip.mp4", none);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, "video");
    // Without a converter to probe the video these facts stay empty, yet the kind and the call
    // itself still succeed.
    EXPECT_FALSE(video->size || video->duration || video->has_audio);
    EXPECT_TRUE(video->fields.empty());

    testing::write_file(dir / "notes.txt", "hello");
    auto text = inspect_file(dir / "notes.txt", none);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, "document");
    EXPECT_EQ(text->bytes, 5u);

    auto gone = inspect_file(dir / "gone.png", none);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, EditError::Kind::Failed);
}

TEST(InspectFile, MetadataFieldsUnderTheEditNames) {
    TempDir dir;
    // The camera model written twice into the main image's IFD.
    const std::string tiff("II*\0\x08\0\0\0"
                           "\x02\0\x10\x01\x02\0\x04\0\0\0Cam\0\x10\x01\x02\0\x02\0\0\0B\0\0\0"
                           "\0\0\0\0",
                           38);
    // Both entries use the same tag, and their text fits the 4-byte value field, so no offsets are
    // needed: 8 + 2 + 2 × 12 + 4 = 38 bytes.
    write_jpeg_with_exif(dir / "two.jpg", 16, 16, tiff);
    auto facts = inspect_file(dir / "two.jpg", tools::Converters{});
    ASSERT_TRUE(facts) << edit_error_text(facts.error());
    std::vector<std::string> names;
    for (const MetadataField& field : facts->fields) names.push_back(field.name + "=" + field.value);
    ASSERT_EQ(names.size(), 2u);
    // The value is accepted with or without quotes.
    EXPECT_TRUE(names[0].ends_with("/Model=\"Cam\"") || names[0].ends_with("/Model=Cam")) << names[0];
    const std::string group = names[0].substr(0, names[0].find('/'));
    // The repeated tag keeps the same group and gains `#2`, so the two fields have distinct names.
    EXPECT_TRUE(names[1].starts_with(group + "/Model#2=")) << names[1];
}

TEST(InspectFile, PdfPagesAsShownAndLockedFiles) {
    TempDir dir;
    const fs::path pdf = testing::write_pdf(
        dir / "doc.pdf", testing::simple_pdf({{"[0 0 612 792]", ""}, {"[0 0 612 792]", "/Rotate 90"}}));
    auto facts = inspect_file(pdf, tools::Converters{});
    ASSERT_TRUE(facts) << edit_error_text(facts.error());
    EXPECT_EQ(facts->pages, 2u);
    // The second page has the same box but is rotated by 90 degrees, so its width and height come
    // out swapped.
    EXPECT_EQ(facts->page_sizes,
              (std::vector<std::pair<float, float>>{{612.0f, 792.0f}, {792.0f, 612.0f}}));

    const fs::path locked =
        testing::write_pdf(dir / "locked.pdf", testing::encrypt_pdf(testing::letter_pdf(1), "secret", "secret"));
    auto refused = inspect_file(locked, tools::Converters{});
    ASSERT_FALSE(refused);
    // The message begins with the full path of the file that was refused.
    EXPECT_EQ(edit_error_text(refused.error()), locked.string() + ": the PDF is password-protected");
}

}  // namespace
}  // namespace quintavel::ops
