// A window of the shell on a virtual display, driven by synthetic input the way a quick click or
// a tap arrives: the press and its release in one batch of events. Every frame of the window
// records what it drew, so the test sees whether the window came to show the input's outcome.
#include <gtest/gtest.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "quintavel/platform/shell.hpp"

// After everything else: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using namespace quintavel;

// What the window drew and where its button is; shared with the thread that drives the input.
struct Shown {
    std::atomic<int> clicks{-1};  // the counts as drawn in the last frame
    std::atomic<int> taps{-1};
    std::atomic<int> frames{0};
    std::atomic<int> button_x{-1};  // the button's centre on the screen
    std::atomic<int> button_y{-1};
    std::atomic<bool> stop{false};
    std::shared_ptr<platform::RepaintSignal> signal;
    std::atomic<bool> signal_set{false};
};

// The counts are drawn before the button: a click taken in a frame shows only in a later one.
class CountingApp final : public platform::WindowApp {
public:
    explicit CountingApp(Shown& shown) : shown_(shown) {}

    void update(platform::WindowFrame& frame) override {
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("counts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::Text("clicks %d, taps %d", clicks_, taps_);
        shown_.clicks = clicks_;
        shown_.taps = taps_;
        if (ImGui::Button("Count", ImVec2(160, 80))) ++clicks_;
        const ImVec2 low = ImGui::GetItemRectMin();
        const ImVec2 high = ImGui::GetItemRectMax();
        if (ImGui::IsKeyPressed(ImGuiKey_A, false)) ++taps_;
        ImGui::End();

        int x = 0, y = 0;
        glfwGetWindowPos(frame.native(), &x, &y);
        shown_.button_x = x + static_cast<int>((low.x + high.x) / 2);
        shown_.button_y = y + static_cast<int>((low.y + high.y) / 2);
        ++shown_.frames;
        if (shown_.stop) frame.close();
    }

private:
    Shown& shown_;
    int clicks_ = 0;
    int taps_ = 0;
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(ShellUnderXvfb, AQuickClickAndATapAreShown) {
    Shown shown;
    bool ready = false, clicked = false, tapped = false;
    std::thread driver([&] {
        ready = wait_for([&] { return shown.signal_set && shown.frames > 0 && shown.button_x >= 0; }, 30s);
        Display* display = XOpenDisplay(nullptr);
        if (ready && display != nullptr) {
            XTestFakeMotionEvent(display, -1, shown.button_x, shown.button_y, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(500ms);  // the hover has settled
            // Press and release in one go, as `xdotool click` and quick hands deliver them.
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            clicked = wait_for([&] { return shown.clicks == 1; }, 3s);
            const KeyCode a = XKeysymToKeycode(display, XK_a);
            XTestFakeKeyEvent(display, a, True, CurrentTime);
            XTestFakeKeyEvent(display, a, False, CurrentTime);
            XFlush(display);
            tapped = wait_for([&] { return shown.taps == 1; }, 3s);
        }
        if (display != nullptr) XCloseDisplay(display);
        shown.stop = true;
        wait_for([&] { return shown.signal_set.load(); }, 30s);
        if (shown.signal) shown.signal->request_repaint();
    });

    platform::WindowOptions options;
    options.title = "shell test";
    options.app_id = "quintavel-shell-test";
    options.width = 320;
    options.height = 200;
    options.position = std::pair{40, 40};
    const auto result = platform::run_window(
        options, [&](platform::WindowFrame& frame) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            shown.signal = frame.repaint_signal();
            shown.signal_set = true;
            return std::make_unique<CountingApp>(shown);
        });
    driver.join();
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(ready) << "the window never drew its button";
    EXPECT_TRUE(clicked) << "no frame showed the click within 3 s";
    EXPECT_TRUE(tapped) << "no frame showed the key within 3 s";
}

}  // namespace
