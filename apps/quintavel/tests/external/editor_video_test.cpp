// The resize editor given a video: its picture comes from FFmpeg's first frame and shows in the
// window (checked in a snapshot under a virtual display).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// Pixels of a clear blue and a clear green: the test picture has both, the editor's own colours
// (grey panels, the orange accent) neither.
struct ColourCount {
    std::size_t blue = 0;
    std::size_t green = 0;
};

ColourCount count_colours(const codec::Picture& picture) {
    const codec::RgbaPicture rgba = codec::to_rgba8(picture);
    ColourCount count;
    for (std::size_t i = 0; i + 3 < rgba.pixels.size(); i += 4) {
        const int r = rgba.pixels[i];
        const int g = rgba.pixels[i + 1];
        const int b = rgba.pixels[i + 2];
        if (b > 180 && r < 80 && g < 80) ++count.blue;
        if (g > 180 && r < 80 && b < 80) ++count.green;
    }
    return count;
}

TEST(EditorVideoUnderXvfb, ResizeShowsTheVideosFirstFrame) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    const auto converters = quintavel::testing::ffmpeg_converters();
    if (!converters) GTEST_SKIP() << "FFmpeg is not installed";
    TempDir dir;
    quintavel::testing::WindowProcessEnv env(dir.path());
    const fs::path clip = dir / "clip.mp4";
    ASSERT_EQ(quintavel::testing::make_clip(*converters->ffmpeg, clip, "640x360", 2.0), "");

    for (const std::string theme : {"light", "dark"}) {
        const fs::path shot = dir / (theme + ".png");
        ScopedEnv snapshot("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", theme);
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY,
                                                      {"edit", "resize", clip.string()}, platform::Stdio::Null, {},
                                                      std::chrono::seconds(90));
        ASSERT_TRUE(ran) << ran.error().message();
        EXPECT_TRUE(ran->status.success()) << ran->stderr_bytes;
        auto decoded = codec::decode_picture(shot);
        ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
        const ColourCount count = count_colours(decoded->picture);
        EXPECT_GT(count.blue, 2000u) << theme;
        EXPECT_GT(count.green, 2000u) << theme;
    }
}

}  // namespace
}  // namespace quintavel::app

#endif
