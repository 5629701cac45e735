// The overlay window as the X server sees it (run under a virtual display): its class, size,
// place, depth and desktop states, and a standby overlay that waits unmapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

// After everything else: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quintavel;

std::optional<::Window> find_window(Display* display, const std::string& window_class) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::optional<::Window> found;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XClassHint hint{};
                if (XGetClassHint(display, children[i], &hint) != 0) {
                    if (hint.res_class != nullptr && window_class == hint.res_class) found = children[i];
                    if (hint.res_name != nullptr) XFree(hint.res_name);
                    if (hint.res_class != nullptr) XFree(hint.res_class);
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::vector<unsigned long> property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                           &count, &after, &data) == Success && data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

class OverlayWindow : public ::testing::Test {
protected:
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv home{"HOME", (dir / "home").string()};
    quintavel::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    quintavel::testing::ScopedEnv snapshot{"QUINTAVEL_SNAPSHOT", std::nullopt};
    Display* display = nullptr;

    void SetUp() override {
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "run");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    core::Child start(std::vector<std::string> args, core::Stdio input) {
        core::Command command{QUINTAVEL_APP_BINARY, std::move(args), input, core::Stdio::Null, core::Stdio::Null};
        auto child = core::spawn(command);
        EXPECT_TRUE(child) << child.error().message();
        return child ? std::move(*child) : core::Child{};
    }
};

TEST_F(OverlayWindow, WheelForFilesFloatsOnEveryDesktopOutsideTheTaskBar) {
    const fs::path picture = dir / "a.png";
    std::ofstream(picture) << "x";
    core::Child child = start({"overlay", "--at", "400", "300", picture.string()}, core::Stdio::Null);
    const auto window = find_window(display, "quintavel-overlay");
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(300ms);  // mapped and placed

    std::vector<std::string> states;
    for (unsigned long atom : property(display, *window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(display, atom);
        states.emplace_back(name);
        XFree(name);
    }
    for (const char* wanted : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), wanted), states.end()) << wanted;
    const auto desktop = property(display, *window, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1U);
    EXPECT_EQ(desktop[0] & 0xFFFFFFFFUL, 0xFFFFFFFFUL);  // every desktop (Xlib widens the 32 bits with their sign)

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, *window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.depth, 32);  // an alpha channel: the desktop shows through
    // The default wheel scale 0.85: 464 x 425 pixels, the wheel's centre (232, 239.3) on (400, 300).
    EXPECT_EQ(attributes.width, 464);
    EXPECT_EQ(attributes.height, 425);
    int x = 0, y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &ignored);
    EXPECT_EQ(x, 168);
    EXPECT_EQ(y, 61);
    (void)child.kill();
    (void)child.wait();
}

TEST_F(OverlayWindow, StandbyWaitsUnmappedAndEndsWithItsInput) {
    core::Child child = start({"overlay", "--standby"}, core::Stdio::Piped);
    auto input = child.take_stdin();
    const auto window = find_window(display, "quintavel-overlay");
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(300ms);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, *window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    auto running = child.peek_exit();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);  // still waiting for its command
    input.reset();  // the end of the input ends it
    auto ended = child.wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success());
}

}  // namespace
