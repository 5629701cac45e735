// The overlay window as the X server sees it (run under a virtual display): its class, size,
// place, depth and desktop states, a standby overlay that waits unmapped, a selection's wheel under
// the pointer and a wheel started in the middle of a file drag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xdnd_source_testing.hpp"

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

bool wait_until_viewable(Display* display, ::Window window) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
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

    platform::Child start(std::vector<std::string> args, platform::Stdio input) {
        platform::Command command{QUINTAVEL_APP_BINARY, std::move(args), input, platform::Stdio::Null, platform::Stdio::Null};
        auto child = platform::spawn(command);
        EXPECT_TRUE(child) << child.error().message();
        return child ? std::move(*child) : platform::Child{};
    }
};

TEST_F(OverlayWindow, WheelForFilesFloatsOnEveryDesktopOutsideTheTaskBar) {
    const fs::path picture = dir / "a.png";
    std::ofstream(picture) << "x";
    platform::Child child = start({"overlay", "--at", "400", "300", picture.string()}, platform::Stdio::Null);
    const auto window = find_window(display, "quintavel-overlay");
    ASSERT_TRUE(window);
    // The desktop states are set on the hidden window, which is shown once they are: wait for it.
    ASSERT_TRUE(wait_until_viewable(display, *window));
    std::this_thread::sleep_for(300ms);  // placed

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
    platform::Child child = start({"overlay", "--standby"}, platform::Stdio::Piped);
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

// The log of the overlay in the test's home folder holds "first frame" once the window draws.
bool wait_for_first_frame(const fs::path& home) {
    const fs::path log = home / ".local" / "state" / "quintavel" / "quintavel.log";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("first frame") != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::optional<fs::path> find_xdotool() {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        const fs::path candidate = fs::path(rest.substr(start, end - start)) / "xdotool";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs xdotool with the arguments; false when it is missing or fails.
bool xdotool(std::vector<std::string> args) {
    const auto program = find_xdotool();
    if (!program) return false;
    platform::Command command{*program, std::move(args), platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
    auto ran = platform::run_to_end(command);
    return ran && ran->status.success();
}

// Waits for the child's end; none when it is still running after the time.
std::optional<platform::ExitStatus> wait_at_most(platform::Child& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ended = child.peek_exit();
        if (!ended) return std::nullopt;
        if (*ended) {
            auto reaped = child.wait();
            if (!reaped) return std::nullopt;
            return *reaped;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// A live wheel for a picture: key 1 drops it on the first Convert sector (JPG), whose result lands
// beside the picture, and the wheel ends by itself; Escape ends another wheel with nothing made.
TEST_F(OverlayWindow, KeysDropOnASectorOrDismissTheWheel) {
    if (!find_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    // A 1 x 1 PNG.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                                 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                                 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const fs::path picture = dir / "pictures" / "a.png";
    fs::create_directories(picture.parent_path());
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);

    {
        platform::Child child = start({"overlay", "--at", "400", "300", picture.string()}, platform::Stdio::Null);
        ASSERT_TRUE(wait_for_first_frame(dir / "home"));
        ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));  // the keys go to the window under the pointer
        // The rings come once converter discovery has finished; a key before that is not taken,
        // and a key after the drop is ignored, so it is pressed again until the wheel ends.
        std::optional<platform::ExitStatus> ended;
        for (int i = 0; i < 20 && !ended; ++i) {
            ASSERT_TRUE(xdotool({"key", "1"}));
            ended = wait_at_most(child, 1s);
        }
        ASSERT_TRUE(ended) << "the wheel did not end after its drop";
        EXPECT_TRUE(ended->success());
        EXPECT_TRUE(fs::exists(dir / "pictures" / "a.jpg"));
    }
    fs::remove(dir / "home" / ".local" / "state" / "quintavel" / "quintavel.log");
    {
        platform::Child child = start({"overlay", "--at", "400", "300", picture.string()}, platform::Stdio::Null);
        ASSERT_TRUE(wait_for_first_frame(dir / "home"));
        ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
        // One press at once after the first frame: the GUI's input queue keeps a press and its
        // release that come between two frames, so the key is taken.
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        const std::optional<platform::ExitStatus> ended = wait_at_most(child, 10s);
        ASSERT_TRUE(ended) << "Escape did not end the wheel";
        EXPECT_TRUE(ended->success());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "pictures")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "a.png"}));
    }
}

// The top-left corner of the window on the screen.
std::pair<int, int> screen_position(Display* display, ::Window window) {
    int x = 0, y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &ignored);
    return {x, y};
}

// The wheel of a file-manager selection comes up under the pointer: the default wheel scale puts
// the wheel's centre (232, 239.3) of the 464 x 425 window on the pointer.
TEST_F(OverlayWindow, SelectionWheelOpensUnderThePointer) {
    if (!find_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    // xdotool moves the pointer only once some client has a window.
    XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
    ASSERT_TRUE(xdotool({"mousemove", "700", "500"}));
    const fs::path picture = dir / "a.png";
    std::ofstream(picture) << "x";
    platform::Child child = start({"overlay", "--selection", picture.string()}, platform::Stdio::Null);
    const auto window = find_window(display, "quintavel-overlay");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until_viewable(display, *window));
    ASSERT_TRUE(wait_for_first_frame(dir / "home"));
    std::this_thread::sleep_for(300ms);  // placed
    const auto [x, y] = screen_position(display, *window);
    EXPECT_NEAR(x, 700 - 232, 1);
    EXPECT_NEAR(y, 500 - 239, 1);
    (void)child.kill();
    (void)child.wait();
}

#ifdef QUINTAVEL_XDND_SOURCE
// A wheel started while a file drag is already under way (the button down, a drag source owning
// the drag selection) takes the drag's files: it shows their rings, which its snapshot captures.
TEST_F(OverlayWindow, WheelStartedDuringADragTakesItsFiles) {
    if (!find_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
    const fs::path picture = dir / "a.png";
    std::ofstream(picture) << "x";
    const fs::path shot = dir / "wheel.png";
    ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    std::optional<platform::ExitStatus> ended;
    {
        quintavel::testing::DragSource source(QUINTAVEL_XDND_SOURCE, {picture.string()});
        quintavel::testing::ScopedEnv snapshot_path{"QUINTAVEL_SNAPSHOT", shot.string()};
        quintavel::testing::ScopedEnv software{"LIBGL_ALWAYS_SOFTWARE", "1"};
        platform::Child child = start({"overlay", "--at", "400", "300"}, platform::Stdio::Null);
        // The snapshot is taken once the wheel shows files, and ends the process.
        ended = wait_at_most(child, 20s);
        if (!ended) {
            (void)child.kill();
            (void)child.wait();
        }
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(ended) << "the wheel never showed the dragged files";
    EXPECT_TRUE(ended->success());
    EXPECT_TRUE(fs::exists(shot));
}
#endif

}  // namespace
