// Loading a picture editor's input: the preview's size, the status texts, unreadable files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::TempDir;

// Fills the first sample of each pixel with its column number, wrapping at 256. The ASSERT leaves
// this function alone, so after a failed save the calling test still goes on to its load.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) picture.row(y)[3 * x] = static_cast<std::uint8_t>(x);
    ASSERT_TRUE(codec::save_picture(std::move(picture), path, codec::PictureFormat::Png, 90));
}

// The longer side becomes 1600 and the other is scaled by the same factor: 4000 x 3000 has the
// factor 0.4, which gives 1600 x 1200. The minimum of one holds for a side that scales to less
// than that, while a picture with no width gives 0 x 0.
TEST(PictureLoad, ThePreviewFitsSixteenHundredRoundedHalfAwayFromZeroAndAtLeastOne) {
    struct Case {
        std::uint32_t width, height, preview_width, preview_height;
    };
    const std::vector<Case> cases = {
        {3000, 2000, 1600, 1067},  // 1066.67
        {6000, 4000, 1600, 1067},
        {4000, 3000, 1600, 1200},
        {200, 100, 1600, 800},     // smaller pictures grow
        {400, 300, 1600, 1200},
        {1600, 1600, 1600, 1600},
        {2000, 3000, 1067, 1600},
        {3200, 1, 1600, 1},        // 0.5 rounds away from zero
        {9600, 1, 1600, 1},        // 0.17 is kept at 1
        {0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(fit_size(c.width, c.height, PREVIEW_SIDE), std::make_pair(c.preview_width, c.preview_height));
    }
}

TEST(PictureLoad, ALargePictureGivesTheFullPictureAndAPreviewOfSixteenHundred) {
    TempDir dir;
    const fs::path input = dir / "big.png";
    write_png(input, 3000, 2000);
    // An inline job has to be answered by the first poll, so no waiting loop is needed here.
    PictureLoad load = start_picture_load(JobMode::Inline, input, tools::Converters{});
    const PictureLoadMessage* outcome = poll_picture_load(load);
    ASSERT_NE(outcome, nullptr);
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    const LoadedPicture& loaded = **outcome;
    ASSERT_TRUE(loaded.full);
    EXPECT_EQ(loaded.full->width, 3000u);
    EXPECT_EQ(loaded.full->height, 2000u);
    // Only the size is kept of the full picture: the window holds no copy of its pixels.
    EXPECT_TRUE(loaded.full->samples.empty());
    // A cleared vector is empty yet may keep its memory; a capacity of zero shows that no room for
    // the samples is held, which would be 18,000,000 bytes at three a pixel.
    EXPECT_EQ(loaded.full->samples.capacity(), 0u);
    EXPECT_EQ(loaded.preview.width, 1600u);
    EXPECT_EQ(loaded.preview.height, 1067u);
    EXPECT_EQ(loaded.preview.pixels.size(), std::size_t{1600} * 1067 * 4);
    // RGBA, opaque.
    EXPECT_EQ(loaded.preview.pixels[3], 255);
    EXPECT_EQ(picture_load_status(load, desktop::UiLanguage::English), std::nullopt);
}

TEST(PictureLoad, OnAThreadTheEditorSeesLoadingUntilThePictureArrives) {
    TempDir dir;
    const fs::path input = dir / "small.png";
    write_png(input, 200, 100);
    PictureLoad load = start_picture_load(JobMode::Threads, input, tools::Converters{});
    // Asked only while no outcome is stored, since the text belongs to a load that is still open.
    if (!load.outcome) {
        EXPECT_EQ(picture_load_status(load, desktop::UiLanguage::English), "Loading…");
    }
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // Ends on a message, on a job that stopped without one, or after 60 s, so a hung job fails the
    // test instead of blocking it.
    while (!poll_picture_load(load) && load.waiting() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(2ms);
    // The loop may already have polled the outcome; polling again has to return it once more.
    const PictureLoadMessage* outcome = poll_picture_load(load);
    ASSERT_NE(outcome, nullptr);
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    EXPECT_EQ((*outcome)->preview.width, 1600u);
    EXPECT_EQ((*outcome)->preview.height, 800u);
}

TEST(PictureLoad, AFileThatCannotBeReadGivesTheDecodersText) {
    TempDir dir;
    quintavel::testing::write_file(dir / "notes.png", "these are notes, not a picture");
    for (const fs::path& input : {dir / "notes.png", dir / "gone.png"}) {
        SCOPED_TRACE(input.string());
        // Decoding the same file directly supplies the expected text, so the test does not depend
        // on the codec's wording.
        auto decoded = codec::decode_picture(input);
        ASSERT_FALSE(decoded);
        const std::string text = codec::codec_error_text(decoded.error());
        PictureLoad load = start_picture_load(JobMode::Inline, input, tools::Converters{});
        const PictureLoadMessage* outcome = poll_picture_load(load);
        ASSERT_NE(outcome, nullptr);
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error(), text);
        EXPECT_EQ(picture_load_status(load, desktop::UiLanguage::English), "Can't open this file\n" + text);
    }
}

TEST(PictureLoad, AJobThatEndsWithoutAnswerLeavesLoadingForGood) {
    PictureLoad load;
    {
        // The receiver moves into the load while the sender dies at the end of this block, which
        // closes the channel with no message sent.
        auto [sender, receiver] = platform::make_channel<PictureLoadMessage>(0);
        load.receiver.emplace(std::move(receiver));
    }
    EXPECT_EQ(poll_picture_load(load), nullptr);
    // This is what ends a polling loop such as the one in the thread test, as the poll itself
    // gives null both for a running job and for a dead one.
    EXPECT_FALSE(load.waiting());
    EXPECT_EQ(picture_load_status(load, desktop::UiLanguage::English), "Loading…");
}

}  // namespace
}  // namespace quintavel::editors
