// The window shell: the parts that work without a display, and its frame loop under a virtual display.
#include "quintavel/platform/shell.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

namespace quintavel::platform {
namespace {

using namespace std::chrono_literals;

TEST(Shell, RepaintRequestsKeepTheEarliestDeadline) {
    RepaintSignal signal;
    EXPECT_FALSE(signal.time_to_next());
    EXPECT_FALSE(signal.take_due());
    signal.request_repaint_after(10s);
    ASSERT_TRUE(signal.time_to_next());
    EXPECT_GT(*signal.time_to_next(), 9s);
    EXPECT_FALSE(signal.take_due());
    signal.request_repaint_after(20s);  // later: the earlier one stays
    EXPECT_LE(*signal.time_to_next(), 10s);
    std::thread([&] { signal.request_repaint(); }).join();  // from another thread
    EXPECT_EQ(*signal.time_to_next(), std::chrono::steady_clock::duration::zero());
    EXPECT_TRUE(signal.take_due());
    EXPECT_FALSE(signal.time_to_next());
}

TEST(Shell, MainThreadHelpers) {
    EXPECT_TRUE(is_main_thread());
    EXPECT_TRUE(set_accessory_activation_policy());
    std::thread([] {
        EXPECT_FALSE(is_main_thread());
        const auto refused = set_accessory_activation_policy();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "not on the main thread");
        EXPECT_FALSE(primary_screen_height());
    }).join();
}

TEST(Shell, NoDisplayIsAnErrorNotACrash) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bool created = false;
    const auto result = run_window(WindowOptions{.title = "t", .app_id = "t"}, [&](WindowFrame&) {
        created = true;
        return std::expected<std::unique_ptr<WindowApp>, std::string>(std::unexpected("unexpected"));
    });
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("cannot open a window: ")) << result.error();
    EXPECT_FALSE(created);
}

#ifdef QUINTAVEL_SHELL_X11_TESTS
// A quick click and a tap, each delivered as press and release in one batch, reach the GUI and
// the window goes on drawing until it shows their outcome (a program of its own under Xvfb).
TEST(Shell, QuickInputIsShownUnderXvfb) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    quintavel::testing::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
    const auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_SHELL_X11_TESTS);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
    EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos) << ran->stdout_bytes;
}
#endif

}  // namespace
}  // namespace quintavel::platform
