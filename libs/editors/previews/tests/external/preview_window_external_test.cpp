// The video preview in a real window on a virtual display (Xvfb), on a clip FFmpeg made: the
// snapshot shows the clip's frame and its filmstrip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_PREVIEW_WINDOW

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The area printed on the line that starts with `name`.
std::optional<Area> printed_area(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        Area area;
        if (line.rfind(name + " ", 0) == 0 &&
            std::sscanf(line.c_str() + name.size(), "%d %d %d %d", &area.x0, &area.y0, &area.x1, &area.y1) == 4)
            return area;
    }
    return std::nullopt;
}

// How many pixels of the area are strongly coloured (channels far apart): the clip's test
// pattern is, the window's greys and the placeholder are not.
std::size_t coloured_pixels(const codec::RgbaPicture& shot, const Area& area) {
    std::size_t count = 0;
    for (int y = std::max(area.y0, 0); y < std::min<int>(area.y1, static_cast<int>(shot.height)); ++y) {
        for (int x = std::max(area.x0, 0); x < std::min<int>(area.x1, static_cast<int>(shot.width)); ++x) {
            const std::uint8_t* p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4];
            const int high = std::max({p[0], p[1], p[2]});
            const int low = std::min({p[0], p[1], p[2]});
            if (high - low > 80) ++count;
        }
    }
    return count;
}

TEST(PreviewWindowUnderXvfb, VideoShowsItsFrameAndFilmstrip) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    const auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed";

    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    ASSERT_EQ(quintavel::testing::run_ffmpeg(*ffmpeg, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3",
                                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                        "yuv420p", clip.string()}),
              "");
    quintavel::testing::WindowProcessEnv env(dir.path());
    const fs::path shot = dir / "video.png";
    ScopedEnv snapshot("QUINTAVEL_SNAPSHOT", shot.string());

    const auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_PREVIEW_WINDOW, {"video", clip.string()},
                                                        platform::Stdio::Null, {}, std::chrono::seconds(90));
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;

    auto decoded = codec::decode_picture(shot);
    ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
    const codec::RgbaPicture pixels = codec::to_rgba8(decoded->picture);
    const auto frame = printed_area(ran->stdout_bytes, "frame");
    const auto strip = printed_area(ran->stdout_bytes, "strip");
    ASSERT_TRUE(frame && strip) << ran->stdout_bytes;
    ASSERT_GT(strip->x1 - strip->x0, 12 * 60) << "twelve strip pictures side by side";
    ASSERT_EQ(strip->y1 - strip->y0, 54);

    const std::size_t frame_area = static_cast<std::size_t>(frame->x1 - frame->x0) * (frame->y1 - frame->y0);
    const std::size_t strip_area = static_cast<std::size_t>(strip->x1 - strip->x0) * (strip->y1 - strip->y0);
    EXPECT_GT(coloured_pixels(pixels, *frame), frame_area / 4) << "the clip's frame is on screen";
    EXPECT_GT(coloured_pixels(pixels, *strip), strip_area / 3) << "the filmstrip is on screen";
}

// The audio preview of a tone: the waveform's bars are drawn in the accent colour inside the
// printed strip, in both themes.
TEST(PreviewWindowUnderXvfb, AudioShowsItsWaveform) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    const auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed";

    TempDir dir;
    quintavel::testing::WindowProcessEnv env(dir.path());
    const fs::path tone = dir / "tone.wav";
    ASSERT_EQ(quintavel::testing::run_ffmpeg(
                  *ffmpeg, {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-af", "volume=6", tone.string()}),
              "");
    for (const std::string theme : {"light", "dark"}) {
        const fs::path shot = dir / (theme + ".png");
        ScopedEnv snapshot("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", theme);
        const auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_PREVIEW_WINDOW,
                                                            {"audio", tone.string()}, platform::Stdio::Null, {},
                                                            std::chrono::seconds(90));
        ASSERT_TRUE(ran) << ran.error().message();
        ASSERT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
        auto decoded = codec::decode_picture(shot);
        ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
        const codec::RgbaPicture pixels = codec::to_rgba8(decoded->picture);
        const auto wave = printed_area(ran->stdout_bytes, "wave");
        ASSERT_TRUE(wave) << ran->stdout_bytes;
        ASSERT_GT(wave->x1 - wave->x0, 400);
        // A tone at three quarters of full scale: anti-aliased bars 1.5 points wide every 3
        // points, each about three quarters of the strip's height (silence would be 1.5-point
        // dots, an empty card nothing).
        const std::size_t area = static_cast<std::size_t>(wave->x1 - wave->x0) * (wave->y1 - wave->y0);
        EXPECT_GT(coloured_pixels(pixels, *wave), area / 10) << theme;
        EXPECT_LT(coloured_pixels(pixels, *wave), area * 3 / 4) << theme;
    }
}

}  // namespace
}  // namespace quintavel::editors

#endif
