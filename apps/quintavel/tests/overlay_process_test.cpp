// The overlay process under a virtual display (Xvfb): a standby overlay that gets no command
// ends quietly, and a wheel opened for a file writes its snapshot.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

class OverlayUnderXvfb : public ::testing::Test {
protected:
    TempDir dir;
    quintavel::testing::WindowProcessEnv env{dir.path()};
    std::optional<fs::path> xvfb_run = desktop::find_program("xvfb-run");

    void SetUp() override {
        if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    }

    // Runs the program under its own virtual display; a run that does not end is ended after a
    // minute and fails.
    std::expected<platform::ProcessOutput, std::error_code> run(std::vector<std::string> args, platform::Stdio input_mode,
                                                            std::string_view input = {}) {
        return quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, args, input_mode, input,
                                                  std::chrono::seconds(60));
    }
};

// Without a command the hidden wheel has nothing to wait for: a malformed line or the end of the
// input ends the process with status 0 and no output.
TEST_F(OverlayUnderXvfb, StandbyWithoutACommandEndsQuietly) {
    struct Case {
        platform::Stdio mode;
        std::string input;
    };
    const Case cases[] = {{platform::Stdio::Piped, "x\n"}, {platform::Stdio::Null, ""}, {platform::Stdio::Piped, "1 2 3\n"}};
    for (const auto& c : cases) {
        auto ran = run({"overlay", "--standby"}, c.mode, c.input);
        ASSERT_TRUE(ran) << ran.error().message() << " for " << c.input;
        EXPECT_TRUE(ran->status.success()) << c.input << ran->stderr_bytes;
        EXPECT_EQ(ran->stdout_bytes, "") << c.input;
        EXPECT_EQ(ran->stderr_bytes, "") << c.input;
    }
}

// The wheel for one picture, drawn on the Actions ring with a sector hovered and written as a
// PNG of the window's size: the default wheel scale (0.85) makes 464 x 425 pixels. The frame's
// background stays transparent around the wheel.
TEST_F(OverlayUnderXvfb, SnapshotOfTheWheelForAFile) {
    const fs::path picture = dir / "a.png";
    std::ofstream(picture, std::ios::binary) << "not really a picture";
    const fs::path shot = dir / "w.png";
    ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
    ScopedEnv ring("QUINTAVEL_SNAPSHOT_RING", "2");
    ScopedEnv hover("QUINTAVEL_SNAPSHOT_HOVER", "1");
    auto ran = run({"overlay", "--at", "400", "300", picture.string()}, platform::Stdio::Null);
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
    auto decoded = codec::decode_picture(shot);
    ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
    const auto& image = decoded->picture;
    EXPECT_EQ(image.width, 464U);
    EXPECT_EQ(image.height, 425U);
    std::size_t clear = 0;
    std::size_t drawn = 0;
    for (std::size_t i = 3; i < image.samples.size(); i += 4) (image.samples[i] == 0 ? clear : drawn)++;
    EXPECT_GT(clear, 1000U);   // the corners show the desktop
    EXPECT_GT(drawn, 10000U);  // the wheel and its tabs
    const auto* corner = image.samples.data();
    EXPECT_EQ(corner[3], 0);
}

}  // namespace
}  // namespace quintavel::app

#endif

#ifdef QUINTAVEL_OVERLAY_X11_TESTS
namespace quintavel::app {
namespace {

// The window's class, size, place, depth and desktop states, the unmapped standby window, a live
// wheel driven by keys, a selection's wheel under the pointer and a wheel started during a file
// drag, checked against the X server by a test program of their own.
TEST_F(OverlayUnderXvfb, WindowAsTheXServerSeesIt) {
    const auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_OVERLAY_X11_TESTS);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
    EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 5 tests"), std::string::npos) << ran->stdout_bytes;
}

}  // namespace
}  // namespace quintavel::app
#endif
