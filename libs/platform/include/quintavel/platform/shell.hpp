// The window shell: one native window with an OpenGL context and a GUI context, driven by a frame
// loop that sleeps until something happens. Every window of the app (overlay, settings, editors)
// runs through `run_window` on the main thread. Other threads reach a window only through its
// `RepaintSignal`.
//
// Linux backend: GLFW windows on X11 (Wayland through XWayland), OpenGL 3.3, Dear ImGui.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/platform/threads.hpp"

struct GLFWwindow;
struct ImGuiContext;

namespace quintavel::platform {

struct WindowOptions {
    std::string title;
    std::string app_id;  // the window class the desktop groups the window by
    float width = 800;   // inner size in points
    float height = 600;
    std::optional<std::pair<float, float>> min_size;
    std::optional<std::pair<int, int>> position;  // top-left corner, screen coordinates
    bool transparent = false;                     // the window's background may be see-through
    bool undecorated = false;
    bool floating = false;  // kept above other windows
    bool visible = true;    // shown at start
    // Runs once on the new window while it is still unmapped (the place for window-manager
    // properties that are read when the window is first shown); the window is then shown when
    // `visible`.
    std::function<void(GLFWwindow*)> prepare;
    // The timing line ("+N ms: " and this) logged once the first frame is on screen; none when
    // empty (a window that logs its own).
    std::string first_frame_log = "first frame";
};

// One captured frame: RGBA8 pixels with premultiplied alpha, the top row first.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
using CaptureReceiver = std::function<void(CapturedImage)>;

// Wakes a window from any thread.
class RepaintSignal {
public:
    // A new frame as soon as possible.
    void request_repaint();
    // A new frame after the delay at the latest.
    void request_repaint_after(std::chrono::milliseconds delay);

    // For the shell's loop: the time until the earliest request (zero when one is due, none when
    // nothing was asked), and the taking of due requests.
    std::optional<std::chrono::steady_clock::duration> time_to_next() const;
    bool take_due();

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// What the application sees of its window while it draws one frame.
class WindowFrame {
public:
    WindowFrame(GLFWwindow* window, ImGuiContext* gui, std::shared_ptr<RepaintSignal> signal)
        : window_(window), gui_(gui), signal_(std::move(signal)) {}

    GLFWwindow* native() const { return window_; }
    ImGuiContext* gui() const { return gui_; }
    std::shared_ptr<RepaintSignal> repaint_signal() const { return signal_; }

    void request_repaint() { signal_->request_repaint(); }
    void request_repaint_after(std::chrono::milliseconds delay) { signal_->request_repaint_after(delay); }
    // Ends the window after this frame.
    void close() { close_ = true; }
    bool closing() const { return close_; }
    // The user asked to close the window (close button, window manager).
    bool close_requested() const;
    // Captures the next rendered frame and hands it to the receiver (on the main thread, after
    // the frame was drawn). A later request replaces an earlier one not yet served.
    void capture_next_frame(CaptureReceiver receiver);
    // Un-minimises, shows and focuses the window.
    void bring_to_front();
    // The colour the frame is cleared with before drawing (premultiplied RGBA, 0 to 1).
    void set_clear_color(float r, float g, float b, float a) { clear_ = {r, g, b, a}; }
    // Seconds since the window opened.
    double time() const;

private:
    friend class ShellLoop;
    GLFWwindow* window_;
    ImGuiContext* gui_;
    std::shared_ptr<RepaintSignal> signal_;
    bool close_ = false;
    std::optional<CaptureReceiver> capture_;
    struct Clear {
        float r, g, b, a;
    } clear_{0, 0, 0, 1};
};

// The application of one window.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    // Before the GUI frame starts: the place to change fonts.
    virtual void before_frame(WindowFrame&) {}
    // Draws one frame with the GUI.
    virtual void update(WindowFrame& frame) = 0;
    // Once, when the window ends.
    virtual void on_exit() {}
};

// Builds the application once the window and its GUI context exist (fonts go in here).
using AppCreator = std::function<std::expected<std::unique_ptr<WindowApp>, std::string>(WindowFrame&)>;

// Opens the window, runs its frame loop until it closes and releases everything. Errors: no
// display, no OpenGL 3.3, or the creator's error.
std::expected<void, std::string> run_window(const WindowOptions& options, const AppCreator& create);

// Starts the OpenGL driver on a thread of `owner`, through a display connection of its own, while
// the window system and the rest of the window are set up: loading and starting the driver is
// most of the time a first window takes to open. The connection stays open (closing it could
// unload the driver). `run_window` waits for the start to end before it makes its window, so
// that no two threads start the driver at once. Once per process; nothing happens when the
// thread cannot be started.
void start_gl_driver_warmup(OwnedThreads& owner);

// True on the process's main thread.
bool is_main_thread();
// Nothing to do on this desktop (there is no Dock icon to hide); fails off the main thread with
// "not on the main thread", as every caller expects.
std::expected<void, std::string> set_accessory_activation_policy();
// The height of the primary screen in screen coordinates; none off the main thread or without a
// screen. Needs an open window shell (GLFW initialised).
std::optional<double> primary_screen_height();
// Places the window's top-left corner at (x, y) from the top left of the primary screen.
void move_window_top_left(GLFWwindow* window, double x, double y);

}  // namespace quintavel::platform
