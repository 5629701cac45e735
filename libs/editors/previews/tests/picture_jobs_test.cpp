// The picture previews: sizes of previews and working copies, upright EXIF pictures, the FFmpeg
// fallback's frames, the collage's pictures and the one-at-a-time re-render of the photo and
// background editors.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/picture_jobs.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;

// Returns nothing because the ASSERT macros need a void function. A failed save ends only this
// helper, not the test that called it. The samples step by 7 and wrap at 256, so the picture is
// not one flat colour.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, width, height);
    for (std::size_t i = 0; i < picture.samples.size(); ++i) picture.samples[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(codec::save_picture(std::move(picture), path, codec::PictureFormat::Png, 90));
}

codec::RgbaPicture rgba(std::uint32_t width, std::uint32_t height, std::uint8_t red = 0) {
    codec::RgbaPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
    // Every fourth byte from 0 is a red sample; green, blue and alpha stay 255. Tests tell
    // pictures apart by this one value.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i] = red;
    return picture;
}

TEST(PicturePreviewSizes, PreviewAndWorkingCopiesFitTheirBoxes) {
    struct Case {
        std::uint32_t width, height;
        std::uint32_t preview_width, preview_height;
        std::uint32_t photo_width, photo_height;
        std::uint32_t background_width, background_height;
    };
    // In these cases the longer side becomes 1600 for the preview, 900 for the photo copy and 720
    // for the background copy, and small pictures are enlarged too. 6000 x 4000 gives 1600 x
    // 1066.7, rounded to 1067.
    const std::vector<Case> cases = {
        {400, 300, 1600, 1200, 900, 675, 720, 540},
        {6000, 4000, 1600, 1067, 900, 600, 720, 480},
        {300, 400, 1200, 1600, 675, 900, 540, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const codec::RgbaPicture preview = make_preview(codec::make_picture(codec::PixelLayout::Rgb8, c.width, c.height));
        EXPECT_EQ(preview.width, c.preview_width);
        EXPECT_EQ(preview.height, c.preview_height);
        // Both working copies are made from the preview, not from the full picture, so its
        // rounding is passed on: 1067 x 900 / 1600 is 600.2, which still gives 600.
        const SharedPicture photo = photo_working_copy(preview);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width, c.photo_width);
        EXPECT_EQ(photo->height, c.photo_height);
        EXPECT_EQ(photo->pixels.size(), std::size_t{c.photo_width} * c.photo_height * 4);
        const SharedPicture background = background_working_copy(preview);
        ASSERT_TRUE(background);
        EXPECT_EQ(background->width, c.background_width);
        EXPECT_EQ(background->height, c.background_height);
    }
}

// A JPEG whose EXIF orientation 6 says: turn the stored pixels 90 degrees clockwise to show them.
std::string jpeg_with_orientation_six(const fs::path& scratch) {
    // Stored 40 x 20: the left half red, the right half blue.
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 40, 20);
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            // Three bytes for each pixel, in the order red, green, blue.
            std::uint8_t* p = picture.row(y) + 3 * x;
            p[0] = x < 20 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 20 ? 0 : 255;
        }
    // EXPECT and not ASSERT, because this function returns a value and an ASSERT needs a void one.
    EXPECT_TRUE(codec::save_picture(std::move(picture), scratch, codec::PictureFormat::Jpeg, 95));
    std::string bytes = quintavel::testing::read_file(scratch);
    // The bytes contain zeros, so the length must be given: without it the string would end at the
    // first zero. Anyone who changes the bytes must change the 26 as well.
    const std::string tiff("II*\0\x08\0\0\0"
                           "\x01\0"
                           "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                           "\0\0\0\0",
                           26);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment's length field counts its own two bytes but not the marker: 6 + 26 + 2 = 34. It
    // is written high byte first, as JPEG wants it.
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    // Offset 2 is just behind the two-byte marker that starts every JPEG file, so the stored
    // picture data follows unchanged.
    bytes.insert(2, segment);
    return bytes;
}

TEST(PicturePreviewSizes, AnExifOrientationSixPictureIsShownUpright) {
    TempDir dir;
    const fs::path input = dir / "turned.jpg";
    quintavel::testing::write_file(input, jpeg_with_orientation_six(dir / "stored.jpg"));
    PictureLoad load = start_picture_load(JobMode::Inline, input, tools::Converters{});
    const PictureLoadMessage* outcome = poll_picture_load(load);
    ASSERT_NE(outcome, nullptr);
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    // The full picture is turned as well as the preview: the stored 40 x 20 becomes 20 x 40, and
    // the preview is that enlarged 40 times.
    EXPECT_EQ((*outcome)->full->width, 20u);
    EXPECT_EQ((*outcome)->full->height, 40u);
    const codec::RgbaPicture& preview = (*outcome)->preview;
    ASSERT_EQ(preview.width, 800u);
    ASSERT_EQ(preview.height, 1600u);
    // The stored left (red) half is on top now, the blue half below.
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &preview.pixels[(std::size_t{y} * 800 + x) * 4]; };
    // Rows 200 and 1400 lie well away from the colour edge at row 800. The checks are ranges
    // because JPEG does not keep colours exactly.
    EXPECT_GT(pixel(400, 200)[0], 200);
    EXPECT_LT(pixel(400, 200)[2], 60);
    EXPECT_LT(pixel(400, 1400)[0], 60);
    EXPECT_GT(pixel(400, 1400)[2], 200);
}

TEST(PictureLoadFallback, AFrameThatCannotBeHeldGivesTheDecodersText) {
    TempDir dir;
    quintavel::testing::write_file(dir / "clip.png", "not a picture the codec reads");
    const fs::path input = dir / "clip.png";
    // Taking the expected text from the decoder itself keeps this test independent of its wording.
    // The file must fail to decode, or there would be no error to read.
    const std::string codec_text = codec::codec_error_text(codec::decode_picture(input).error());
    struct Case {
        const char* name;
        FrameFallback fallback;
    };
    const std::vector<Case> cases = {
        {"the frame's memory cannot be had",
         [](const fs::path&) -> platform::CoreResult<codec::RgbaPicture> { throw std::bad_alloc(); }},
        {"the frame claims a size its pixels do not have",
         [](const fs::path&) -> platform::CoreResult<codec::RgbaPicture> {
             // 32768 x 32768 x 4 is 2 to the power of 32, which wraps to 0 in 32-bit arithmetic,
             // while the buffer holds only 16 bytes. The size must be compared with the pixels
             // before they are used.
             return codec::RgbaPicture{32768, 32768, std::vector<std::uint8_t>(16, 0)};
         }},
        {"the frame is empty",
         [](const fs::path&) -> platform::CoreResult<codec::RgbaPicture> { return codec::RgbaPicture{}; }},
        {"FFmpeg fails",
         [](const fs::path&) -> platform::CoreResult<codec::RgbaPicture> {
             return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever goes wrong in the fallback, even an exception, ends as a message with the
        // decoder's first error; the fallback's own reason does not show.
        const PictureLoadMessage message = picture_load_job(input, c.fallback);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), codec_text);
    }
    // A frame that is whole becomes the picture.
    const PictureLoadMessage frame =
        picture_load_job(input, [](const fs::path&) -> platform::CoreResult<codec::RgbaPicture> { return rgba(96, 64); });
    ASSERT_TRUE(frame.has_value()) << frame.error();
    EXPECT_EQ(frame->full->width, 96u);
    // The frame goes through the same preview sizing as a decoded file: 96 x 64 grows to 1600
    // wide, and 64 x 1600 / 96 is 1066.7, rounded to 1067.
    EXPECT_EQ(frame->preview.height, 1067u);
}

TEST(CollageLoad, PicturesFitSixHundredInInputOrder) {
    TempDir dir;
    write_png(dir / "wide.png", 1200, 300);
    write_png(dir / "tall.png", 100, 200);
    const std::vector<fs::path> paths = {dir / "wide.png", dir / "tall.png"};
    CollageSlot slot = start_collage_load_job(JobMode::Inline, paths, tools::Converters{});
    const CollageMessage* outcome = poll_job_slot(slot);
    ASSERT_NE(outcome, nullptr);
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    ASSERT_EQ((*outcome)->size(), 2u);
    EXPECT_EQ((**outcome)[0].path, paths[0]);
    // 1200 x 300 is halved to fit a side of 600.
    EXPECT_EQ((**outcome)[0].picture.width, 600u);
    EXPECT_EQ((**outcome)[0].picture.height, 150u);
    EXPECT_EQ((**outcome)[1].path, paths[1]);
    // 100 x 200 is enlarged three times: the collage's pictures grow to the box as well as shrink
    // to it.
    EXPECT_EQ((**outcome)[1].picture.width, 300u);
    EXPECT_EQ((**outcome)[1].picture.height, 600u);
    EXPECT_EQ((**outcome)[1].picture.pixels.size(), std::size_t{300} * 600 * 4);
}

TEST(CollageLoad, ABadSecondFileIsNamedAndTheThirdIsNeverOpened) {
    TempDir dir;
    write_png(dir / "one.png", 50, 50);
    quintavel::testing::write_file(dir / "two.png", "no picture here");
    write_png(dir / "three.png", 50, 50);
    const std::vector<fs::path> paths = {dir / "one.png", dir / "two.png", dir / "three.png"};
    const std::string codec_text = codec::codec_error_text(codec::decode_picture(paths[1]).error());
    std::vector<fs::path> opened;
    // The loader notes each path before it opens the file, so the list shows how far the job got
    // and not only what succeeded.
    const CollageMessage message = collage_load_job(paths, [&](const fs::path& path) {
        opened.push_back(path);
        return load_collage_picture(path, tools::Converters{});
    });
    ASSERT_FALSE(message.has_value());
    // The path in front tells the user which of several pictures is bad; one bad file fails the
    // whole collage, and the first picture is not handed out alone.
    EXPECT_EQ(message.error(), paths[1].string() + ": " + codec_text);
    EXPECT_EQ(opened, (std::vector<fs::path>{paths[0], paths[1]}));
}

// A re-render job the test finishes by hand.
struct HeldRenders {
    // The value each job was started with, in starting order; the sender at the same index
    // finishes that job.
    std::vector<int> started_with;
    std::vector<platform::Sender<codec::RgbaPicture>> senders;

    // The returned function points back to this object, which must therefore outlive the render
    // driver: declare it first in a test.
    PreviewRender<int>::Starter starter() {
        return [this](SharedPicture working, const int& value) {
            EXPECT_TRUE(working);
            started_with.push_back(value);
            auto [sender, receiver] = platform::make_channel<codec::RgbaPicture>(0);
            // The sender stays here and the receiver goes into the slot, so the driver sees a
            // running job until finish() sends a picture.
            senders.push_back(std::move(sender));
            RenderSlot slot;
            slot.receiver.emplace(std::move(receiver));
            return slot;
        };
    }
    // The red value marks which job a picture came from. at() throws for a job that was never
    // started.
    void finish(std::size_t job, std::uint8_t red) { ASSERT_TRUE(senders.at(job).send(rgba(4, 3, red))); }
};

TEST(PreviewRender, TenChangesDuringARenderGiveOneMoreRenderWithTheLastValues) {
    HeldRenders jobs;
    PreviewRender<int> render(jobs.starter());
    // Nothing to render until the working copy exists; then the first render starts at once.
    EXPECT_EQ(render.update(0), std::nullopt);
    EXPECT_TRUE(jobs.started_with.empty());
    render.set_working_copy(std::make_shared<const codec::RgbaPicture>(rgba(4, 3)));
    // This call starts the render but has no picture to return, since the held job has not
    // answered yet.
    EXPECT_EQ(render.update(0), std::nullopt);
    ASSERT_EQ(jobs.started_with, std::vector<int>{0});

    for (int value = 1; value <= 10; ++value) {
        // Marking and updating while a job runs starts nothing and keeps no queue; the ten changes
        // fold into one pending render.
        render.mark_stale();
        EXPECT_EQ(render.update(value), std::nullopt);
    }
    EXPECT_EQ(jobs.started_with, std::vector<int>{0});
    EXPECT_TRUE(render.running());

    jobs.finish(0, 7);
    // One update does two things: it returns the finished picture, and as changes came in
    // meanwhile it starts the next render with the value passed now, 10. The picture returned
    // still belongs to value 0.
    const auto first = render.update(10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixels[0], 7);
    EXPECT_EQ(jobs.started_with, (std::vector<int>{0, 10}));

    // Nothing changed since: the second picture arrives and no third render starts.
    jobs.finish(1, 9);
    // The picture is taken once; the update after this one returns nothing and leaves the driver
    // idle.
    const auto second = render.update(10);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pixels[0], 9);
    EXPECT_EQ(render.update(10), std::nullopt);
    EXPECT_EQ(jobs.started_with, (std::vector<int>{0, 10}));
    EXPECT_FALSE(render.running());
}

TEST(PreviewRender, TheWorkingCopyIsMadeOnceAndReleasedByTheJob) {
    PhotoRender render = photo_render(JobMode::Inline);
    auto working = std::make_shared<const codec::RgbaPicture>(rgba(9, 6, 100));
    render.set_working_copy(working);
    // The second copy is ignored: the driver keeps the first it was given, as the pointer
    // comparison below shows.
    render.set_working_copy(std::make_shared<const codec::RgbaPicture>(rgba(2, 2)));
    EXPECT_EQ(render.working_copy(), working);
    // Even an inline job's picture comes only with the next update: this call starts the job, the
    // one below collects the result.
    EXPECT_EQ(render.update(imaging::Adjustments{}), std::nullopt);
    // The inline job has answered and let go of its reference: only the test and the driver hold it.
    EXPECT_EQ(working.use_count(), 2);
    const auto adjusted = render.update(imaging::Adjustments{});
    ASSERT_TRUE(adjusted);
    EXPECT_EQ(*adjusted, *working);  // all values 0 give the same picture

    BackgroundRender background = background_render(JobMode::Inline);
    // Both drivers share the same pixels, which are const, so neither can change what the other
    // renders from.
    background.set_working_copy(working);
    (void)background.update(imaging::FrameStyle{});
    const auto framed = background.update(imaging::FrameStyle{});
    ASSERT_TRUE(framed);
    // Only a lower bound is checked: a frame may add space around the picture but must not make it
    // smaller.
    EXPECT_GE(framed->width, working->width);
    EXPECT_GE(framed->height, working->height);
}

}  // namespace
}  // namespace quintavel::editors
