/*
 * Follows a snapshot from the environment variables that ask for it to the PNG on disk. Parsing,
 * the single capture request, encoding and saving are each tested without a window, on values and
 * small images built by hand. The encoder is checked twice: its bytes at computed offsets, then
 * its pixels through the decoder of the codec library. The final test needs
 * QUINTAVEL_SAMPLE_WINDOW, the path of a program that is run under Xvfb once per theme and whose
 * picture is read back.
 */
#include "quintavel/ui/snapshot.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

namespace quintavel::ui {
namespace {

using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

TEST(Snapshot, RequestFromTheEnvironment) {
    {
        // The inner scope ends this object before the path is set below, so the two settings of
        // the same variable do not overlap.
        ScopedEnv path("QUINTAVEL_SNAPSHOT", std::nullopt);
        EXPECT_FALSE(snapshot_from_env());
    }
    ScopedEnv path("QUINTAVEL_SNAPSHOT", "/tmp/shot.png");
    struct Case {
        std::optional<std::string> ring, hover, theme;
        std::uint8_t want_ring;
        std::optional<std::size_t> want_hover;
        std::uint8_t want_theme;
    };
    // Ring 7 is held to 2, and a number too long for an integer also gives 2, not the 0 of
    // unreadable text. A leading plus is accepted, but a plus alone is not a number. A hover that
    // cannot be read, or is negative, means no hover. The theme matches in lower case only:
    // "Dark", "LIGHT" and the empty text give 2, the same as unset.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, 2},
        {"7", "3", "dark", 2, 3, 1},
        {"+1", "+0", "light", 1, 0, 0},
        {"-1", "x", "Dark", 0, std::nullopt, 2},
        {"x", "+", "", 0, std::nullopt, 2},
        {"99999999999999999999999", "-2", "LIGHT", 2, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        ScopedEnv ring("QUINTAVEL_SNAPSHOT_RING", c.ring);
        ScopedEnv hover("QUINTAVEL_SNAPSHOT_HOVER", c.hover);
        ScopedEnv theme("QUINTAVEL_SNAPSHOT_THEME", c.theme);
        const auto request = snapshot_from_env();
        // Fatal, because the checks below dereference the request; bad values of the other
        // variables must never cancel it.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, "/tmp/shot.png");
        EXPECT_EQ(request->ring, c.want_ring) << c.ring.value_or("unset");
        EXPECT_EQ(request->hover, c.want_hover) << c.hover.value_or("unset");
        EXPECT_EQ(request->theme, c.want_theme) << c.theme.value_or("unset");
        EXPECT_FALSE(request->taken);
    }
}

TEST(Snapshot, CaptureIsAskedForOnce) {
    auto signal = std::make_shared<platform::RepaintSignal>();
    // The first two arguments are null, so no window is needed; the shared signal is what the test
    // observes.
    platform::WindowFrame frame(nullptr, nullptr, signal);
    SnapshotRequest request;
    request.path = "/tmp/unused.png";
    request_snapshot(request, frame);
    EXPECT_TRUE(request.taken);
    EXPECT_TRUE(signal->take_due());  // a frame is asked for at once
    // take_due has cleared the first request, so a repaint seen after this call could only come
    // from this call.
    request_snapshot(request, frame);
    EXPECT_FALSE(signal->take_due());  // the second call does nothing
}

TEST(Snapshot, PngUsesStoredBlocksAndUnpremultipliesAlpha) {
    // The size is chosen to overflow a stored block, which holds at most 65,535 bytes: 1,000 rows
    // of 400 bytes and one filter byte each make 401,000.
    platform::CapturedImage image{100, 1000, std::vector<std::uint8_t>(100 * 1000 * 4, 0)};
    // Premultiplied input: 64 * 255 / 128 is 127.5 and becomes 128, and 32 gives 63.75 and becomes
    // 64. The opaque pixel must stay as it is, and the one with alpha 0 keeps its colour because
    // there is nothing to divide by.
    const std::uint8_t first[] = {64, 32, 0, 128};
    std::copy(std::begin(first), std::end(first), image.rgba.begin());
    const std::uint8_t opaque[] = {10, 20, 30, 255};
    std::copy(std::begin(opaque), std::end(opaque), image.rgba.begin() + 4);
    const std::uint8_t clear[] = {7, 8, 9, 0};
    std::copy(std::begin(clear), std::end(clear), image.rgba.begin() + 8);

    const auto png = encode_snapshot_png(image);
    // Signature, IHDR (25), IDAT header (8), zlib: 2 + 7 blocks of 5 + 401,000 + 4, IDAT CRC (4), IEND (12).
    EXPECT_EQ(png.size(), 8U + 25U + 8U + (2U + 7U * 5U + 401000U + 4U) + 4U + 12U);
    const std::size_t zlib = 8 + 25 + 8;
    EXPECT_EQ(png[zlib], 0x78);
    EXPECT_EQ(png[zlib + 1], 0x01);
    // The last block holds the 7,790 bytes left after six full ones.
    const std::size_t last = zlib + 2 + 6 * (5 + 65535);
    // A stored block opens with its final flag, then its length with the low byte first: 7,790 is
    // 0x1E6E, so 0x6E comes before 0x1E.
    EXPECT_EQ(png[last], 1);
    EXPECT_EQ(png[last + 1] | (png[last + 2] << 8), 7790);

    auto decoded = codec::decode_picture_bytes(png);
    ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
    const auto& picture = decoded->picture;
    ASSERT_EQ(picture.width, 100U);
    ASSERT_EQ(picture.height, 1000U);
    ASSERT_EQ(picture.layout, codec::PixelLayout::Rgba8);
    EXPECT_EQ(std::vector<std::uint8_t>(picture.samples.begin(), picture.samples.begin() + 12),
              (std::vector<std::uint8_t>{128, 64, 0, 128, 10, 20, 30, 255, 7, 8, 9, 0}));
}

TEST(Snapshot, UnwritablePathIsReported) {
    TempDir dir;
    platform::CapturedImage image{1, 1, {1, 2, 3, 255}};
    // The parent folder does not exist, and saving must not create it. The same image is then
    // saved into the existing folder, which shows that the path alone caused the failure.
    const auto missing = dir / "no-such-folder" / "shot.png";
    const auto saved = save_snapshot_png(missing, image);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("snapshot: cannot write " + missing.string() + ": ")) << saved.error();
    ASSERT_TRUE(save_snapshot_png(dir / "shot.png", image));
    EXPECT_TRUE(std::filesystem::exists(dir / "shot.png"));
}

#ifdef QUINTAVEL_SAMPLE_WINDOW
// The sample window of the shell, drawn under a virtual display and written as a snapshot.
TEST(Snapshot, SampleWindowUnderXvfb) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    for (std::string theme : {"light", "dark"}) {
        const auto shot = dir / (theme + ".png");
        ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv theme_env("QUINTAVEL_SNAPSHOT_THEME", theme);
        ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
        // The settings above must still be alive here, since the program takes its snapshot path
        // and theme from them.
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_SAMPLE_WINDOW);
        ASSERT_TRUE(ran) << ran.error().message();
        ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
        auto decoded = codec::decode_picture(shot);
        ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
        const auto& picture = decoded->picture;
        EXPECT_EQ(picture.width, 640U);
        EXPECT_EQ(picture.height, 480U);
        // Not blank: many colours (text, icons, accent) over the window's own background.
        std::set<std::uint32_t> colours;
        std::size_t accent = 0;
        for (std::size_t i = 0; i + 3 < picture.samples.size(); i += 4) {
            const auto* p = picture.samples.data() + i;
            // Packs red, green and blue into one number for the set; alpha is left out, so it
            // cannot add to the count.
            colours.insert(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
            // Only exact matches count, so edge pixels blended with the background are not taken
            // for accent.
            if (p[0] == 0xFF && p[1] == 0xB4 && p[2] == 0x00) ++accent;
        }
        EXPECT_GT(colours.size(), 50U) << theme;
        EXPECT_GT(accent, 1000U) << theme;  // the selected chip, the swatch and the filled button
        // The top left pixel stands for the background and proves that the theme variable took
        // effect.
        const auto* corner = picture.samples.data();
        if (theme == "dark") EXPECT_EQ(std::vector<std::uint8_t>(corner, corner + 4), (std::vector<std::uint8_t>{0x18, 0x18, 0x1B, 255}));
        else EXPECT_EQ(std::vector<std::uint8_t>(corner, corner + 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    }
}
#endif

}  // namespace
}  // namespace quintavel::ui
