// The overlay window: a transparent, undecorated window above the others on every desktop, the
// host that gives the frame logic its clock, input, placement and desktop, and the threads that
// start with it.
#include "overlay_window.hpp"

#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "modes.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/desktop/selection.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/input.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/logo.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/threads.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/drop.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/overlay.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/widgets.hpp"
#include "windows.hpp"

// GLFW's X11 access (its native header also wants the RandR headers, which nothing here needs).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto INPUT_POLL_INTERVAL = 12ms;

// Asks the window for a frame while it exists; the threads of the overlay outlive it briefly.
class Waker {
public:
    explicit Waker(std::shared_ptr<platform::RepaintSignal> signal) : signal_(std::move(signal)) {}
    void operator()() const {
        if (alive_->load()) signal_->request_repaint();
    }
    void after(std::chrono::milliseconds delay) const {
        if (alive_->load()) signal_->request_repaint_after(delay);
    }
    void window_gone() const { alive_->store(false); }
    bool window_open() const { return alive_->load(); }

private:
    std::shared_ptr<platform::RepaintSignal> signal_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

[[noreturn]] void end_process_now(int status) { ::_exit(status); }

// The wake of a window that may not exist yet: the standby reader starts before the window, so
// that an empty or bad standard input ends the process at once, and so does the reader of the
// files of a drag under way. A command or a list that arrives before the window is taken by its
// first frames.
class LateWaker {
public:
    void set(Waker waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }
    void operator()() {
        std::lock_guard lock(mutex_);
        if (waker_) (*waker_)();
    }

private:
    std::mutex mutex_;
    std::optional<Waker> waker_;
};

// The files dropped on the window since the last frame (main thread only: GLFW calls back from
// its event processing there).
std::vector<fs::path>* dropped_files_target = nullptr;

void on_files_dropped(GLFWwindow*, int count, const char** paths) {
    if (dropped_files_target == nullptr) return;
    for (int i = 0; i < count; ++i)
        if (paths[i] != nullptr) dropped_files_target->emplace_back(paths[i]);
}

// The window on every desktop, outside the task bar and the pager, with the program's icon. The
// states are written before the window is first mapped, where the window manager reads them.
void prepare_overlay_window(GLFWwindow* window) {
    auto icon = platform::logo_icon(64);
    if (icon.size() == std::size_t{64} * 64 * 4) {
        GLFWimage image{64, 64, icon.data()};
        glfwSetWindowIcon(window, 1, &image);
    }
    Display* display = glfwGetX11Display();
    const ::Window native = glfwGetX11Window(window);
    if (display == nullptr || native == 0) return;
    Atom states[] = {
        XInternAtom(display, "_NET_WM_STATE_STICKY", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False),
    };
    XChangeProperty(display, native, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(states), 3);
    const long all_desktops = 0xFFFFFFFFL;
    XChangeProperty(display, native, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&all_desktops), 1);
    XFlush(display);
}

bool key_pressed(ImGuiKey key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); }

// What the GUI saw in this frame.
ui::FrameInput frame_input(std::vector<fs::path> dropped) {
    const ImGuiIO& io = ImGui::GetIO();
    ui::FrameInput input;
    // GLFW tells nothing of files dragged over a window until they are dropped: the hovering
    // files come from the drag pasteboard (`hovered_files`).
    input.dropped_files = std::move(dropped);
    if (ImGui::IsMousePosValid(&io.MousePos)) input.pointer = ui::Point{io.MousePos.x, io.MousePos.y};
    input.shift = io.KeyShift;
    input.ctrl = io.KeyCtrl;
    input.alt = io.KeyAlt;
    input.super = io.KeySuper;
    input.escape_pressed = key_pressed(ImGuiKey_Escape);
    input.next = key_pressed(ImGuiKey_RightArrow, true) || key_pressed(ImGuiKey_DownArrow, true);
    input.previous = key_pressed(ImGuiKey_LeftArrow, true) || key_pressed(ImGuiKey_UpArrow, true);
    input.activate = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeypadEnter) || key_pressed(ImGuiKey_Space);
    for (int digit = 1; digit <= 9; ++digit) {
        if (key_pressed(static_cast<ImGuiKey>(ImGuiKey_0 + digit)) ||
            key_pressed(static_cast<ImGuiKey>(ImGuiKey_Keypad0 + digit))) {
            input.digit = digit;
            break;
        }
    }
    const float threshold = io.MouseDragThreshold;
    input.primary_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                            io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold * threshold;
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
        input.any_released = input.any_released || ImGui::IsMouseReleased(button);
    return input;
}

class WindowHost final : public ui::OverlayHost {
public:
    WindowHost(GLFWwindow* window, Waker waker) : window_(window), waker_(std::move(waker)) {}

    void bind(platform::WindowFrame* frame) { frame_ = frame; }
    bool close_asked() const { return close_asked_; }
    const std::optional<std::pair<float, float>>& last_move() const { return last_move_; }

    ui::Clock::time_point now() const override { return ui::Clock::now(); }
    platform::InputState input_state() override { return platform::input_state(); }

    void request_frame_after(double seconds) override {
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(std::max(0.0, seconds)));
        waker_.after(delay);
    }
    ui::RepaintFn repaint_fn() override {
        return [waker = waker_] { waker(); };
    }

    float pixels_per_point() const override {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        return scale > 0 ? scale : 1.0F;
    }

    std::optional<ui::ScreenRect> inner_rect() const override {
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return std::nullopt;
        return ui::ScreenRect{float(x), float(y), float(width), float(height)};
    }

    std::optional<ui::Point> outer_top_left() const override {
        int x = 0, y = 0, left = 0, top = 0;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowFrameSize(window_, &left, &top, nullptr, nullptr);
        return ui::Point{float(x - left), float(y - top)};
    }

    void move_window_top_left(float x, float y) override {
        last_move_ = std::pair{x, y};
        platform::move_window_top_left(window_, x, y);
    }

    std::optional<ui::ScreenRect> visible_area_at(std::int32_t x, std::int32_t y) const override {
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        for (int i = 0; i < count; ++i) {
            int left = 0, top = 0;
            glfwGetMonitorPos(monitors[i], &left, &top);
            const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
            if (mode == nullptr) continue;
            if (x < left || y < top || x >= left + mode->width || y >= top + mode->height) continue;
            int area_x = 0, area_y = 0, area_width = 0, area_height = 0;
            glfwGetMonitorWorkarea(monitors[i], &area_x, &area_y, &area_width, &area_height);
            if (area_width <= 0 || area_height <= 0)
                return ui::ScreenRect{float(left), float(top), float(mode->width), float(mode->height)};
            return ui::ScreenRect{float(area_x), float(area_y), float(area_width), float(area_height)};
        }
        return std::nullopt;
    }

    void set_normal_level(bool normal) override {
        glfwSetWindowAttrib(window_, GLFW_FLOATING, normal ? GLFW_FALSE : GLFW_TRUE);
    }

    void close_window() override { close_asked_ = true; }

    // The folder dialog is a program of its own, which the window manager raises by itself: the
    // window only has to leave the floating level meanwhile (`set_normal_level`).
    void activate_app() override {}

    std::optional<fs::path> choose_folder(const std::optional<fs::path>& start) override {
        return desktop::choose_folder(start);
    }

    void start_input_poll() override {
        if (input_poll_started_.exchange(true)) return;
        threads_.start([waker = waker_](const std::stop_token& stop) {
            platform::guard_thread_entry([&] {
                platform::InputState previous = platform::input_state();
                while (waker.window_open()) {
                    if (!platform::sleep_unless_stopped(INPUT_POLL_INTERVAL, stop)) return;
                    platform::InputState current = platform::input_state();
                    if (input_changed(previous, current)) {
                        previous = current;
                        waker();
                    }
                }
            });
        });
    }

    void start_drag_file_reader(platform::Sender<std::vector<fs::path>> sender) override {
        threads_.start([sender = std::move(sender), waker = waker_](const std::stop_token&) mutable {
            platform::guard_thread_entry([&] {
                std::vector<fs::path> paths;
                for (auto& path : platform::dragged_file_paths()) paths.emplace_back(std::move(path));
                (void)sender.send(std::move(paths));
                waker();
            });
        });
    }

    tools::Converters detect_converters() override { return tools::shared_converters(); }

    void request_snapshot(ui::SnapshotRequest& request) override {
        if (frame_ != nullptr) ui::request_snapshot(request, *frame_);
    }

    void log_line(std::string_view line) override { platform::log_line(line); }

private:
    GLFWwindow* window_;
    Waker waker_;
    platform::WindowFrame* frame_ = nullptr;
    bool close_asked_ = false;
    std::atomic<bool> input_poll_started_ = false;
    std::optional<std::pair<float, float>> last_move_;
    // The input poll and the drag file readers; last, so that they are joined first.
    platform::OwnedThreads threads_;
};

class OverlayApp final : public platform::WindowApp {
public:
    OverlayApp(ui::OverlayState state, GLFWwindow* window, Waker waker, bool hidden)
        : state_(std::move(state)), window_(window), host_(window, waker), waker_(std::move(waker)), hidden_(hidden) {
        dropped_files_target = &dropped_;
        glfwSetDropCallback(window_, on_files_dropped);
    }
    ~OverlayApp() override { dropped_files_target = nullptr; }

    WindowHost& host() { return host_; }

    void before_frame(platform::WindowFrame& frame) override { ui::install_cjk_font(frame, state_.ui_language); }

    void update(platform::WindowFrame& frame) override {
        host_.bind(&frame);
        ui::set_repaint_signal(frame.repaint_signal());
        frame.set_clear_color(0, 0, 0, 0);
        ui::FrameInput input = frame_input(std::exchange(dropped_, {}));
        if (!hidden_) input.hovered_files = hovered_files();
        ui::overlay_logic(state_, host_, input);
        ui::overlay_ui(state_, host_);
        // A standby overlay comes into view once its command was taken.
        if (hidden_ && !state_.standby_receiver) {
            hidden_ = false;
            glfwShowWindow(window_);
            if (const auto& at = host_.last_move()) platform::move_window_top_left(window_, at->first, at->second);
        }
        if (host_.close_asked()) frame.close();
        host_.bind(nullptr);
    }

    // Jobs still running when the window goes: out of sight, cancelled, and waited for (file
    // jobs to their end, conversions for a while), so that no half-written result or hidden
    // temporary file stays behind. Programs a job still runs end with this process.
    void on_exit() override {
        dropped_files_target = nullptr;
        if (state_.job || ui::live_jobs() > 0) {
            glfwHideWindow(window_);
            if (!ui::finish_running_job(state_)) platform::log_line("overlay: a cancelled job did not end in time");
        }
        waker_.window_gone();
    }

private:
    // The files of a drag over the window, read from the drag pasteboard once per drag on a
    // thread of their own (the owner's answer can take a moment); none until they are known.
    std::vector<fs::path> hovered_files() {
        const platform::InputState input = platform::input_state();
        const platform::DragPasteboardState pasteboard = platform::drag_pasteboard_state();
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowSize(window_, &width, &height);
        if (!drag_over_.update(input, pasteboard, x, y, width, height)) return {};
        std::lock_guard lock(hover_->mutex);
        if (hover_->change_count == pasteboard.change_count) return hover_->files;
        if (!hover_->reading) {
            hover_->reading = true;
            threads_.start([hover = hover_, count = pasteboard.change_count, waker = waker_](const std::stop_token&) {
                platform::guard_thread_entry([&] {
                    std::vector<fs::path> files;
                    for (auto& path : platform::dragged_file_paths()) files.emplace_back(std::move(path));
                    {
                        std::lock_guard lock(hover->mutex);
                        hover->files = std::move(files);
                        hover->change_count = count;
                        hover->reading = false;
                    }
                    waker();
                });
            });
        }
        return {};
    }

    struct HoverFiles {
        std::mutex mutex;
        std::optional<std::int64_t> change_count;
        std::vector<fs::path> files;
        bool reading = false;
    };

    ui::OverlayState state_;
    GLFWwindow* window_;
    WindowHost host_;
    Waker waker_;
    bool hidden_;
    std::vector<fs::path> dropped_;
    DragOverWindow drag_over_{platform::drag_pasteboard_state().change_count};
    std::shared_ptr<HoverFiles> hover_ = std::make_shared<HoverFiles>();
    // The readers of the hovered files; last, so that they are joined first.
    platform::OwnedThreads threads_;
};

void set_gui_visuals(const ui::Palette& palette) {
    if (palette.dark) ImGui::StyleColorsDark();
    else ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_Text] = ui::to_imgui_vec(palette.text);
    style.Colors[ImGuiCol_WindowBg] = ui::to_imgui_vec(palette.window);
    style.Colors[ImGuiCol_ChildBg] = ui::to_imgui_vec(palette.window);
}

// Does `work` on one of the window's threads while the window is being made, so that the first
// frame finds it done. When no thread can be started the first frame does it itself.
template <class Work>
void warm_up(platform::OwnedThreads& threads, Work work) {
    try {
        threads.start([work = std::move(work)](const std::stop_token&) { platform::guard_thread_entry(work); });
    } catch (const std::exception&) {  // no thread, or no memory to start one
    }
}

// Loads the system interface fonts into their cache.
void start_font_warmup(platform::OwnedThreads& threads) {
    warm_up(threads, [] { (void)ui::load_system_fonts(); });
}

// Draws the program's icon, which the window is given before it is shown (drawing it takes a
// while).
void start_icon_warmup(platform::OwnedThreads& threads) {
    warm_up(threads, [] { (void)platform::decode_logo(); });
}

// Opens the display connections of the pointer and drag pasteboard queries, which the first
// frame asks. The drag pasteboard's owner is asked nothing here: that goes through the process's
// X error handler, which the window's thread sets and resets while it makes the window.
void start_query_warmup(platform::OwnedThreads& threads) {
    warm_up(threads, [] {
        (void)platform::input_state();
        platform::open_drag_pasteboard();
    });
}

}  // namespace

std::expected<void, std::string> run_overlay_window(const OverlayOptions& options) {
    // The window's helper threads, joined when the window has gone.
    platform::OwnedThreads threads;
    // First the OpenGL driver, the longest part of the way to the first frame.
    platform::start_gl_driver_warmup(threads);
    std::optional<platform::Receiver<desktop::StandbyCommand>> standby_receiver;
    auto standby_wake = std::make_shared<LateWaker>();
    if (options.standby) {
        auto [sender, receiver] = platform::make_channel<desktop::StandbyCommand>(0);
        standby_receiver = std::move(receiver);
        std::thread([sender = std::move(sender), standby_wake]() mutable {
            platform::guard_thread_entry([&] {
                read_standby_command(STDIN_FILENO, std::move(sender), [&] { (*standby_wake)(); }, end_process_now);
            });
        }).detach();  // blocks reading standard input, which only the daemon ends; it owns its channel end
                      // and waker, and an input closed without a command ends the process itself
    }
    // A wheel opened at the pointer during a drag reads the dragged files at once, while the
    // window is still being made: the drag may be over by the time the first frame comes.
    std::optional<platform::Receiver<std::vector<fs::path>>> drag_files_receiver;
    auto drag_files_wake = std::make_shared<LateWaker>();
    if (options.at && options.files.empty() && !options.standby) {
        auto [sender, receiver] = platform::make_channel<std::vector<fs::path>>(0);
        drag_files_receiver = std::move(receiver);
        threads.start([sender = std::move(sender), drag_files_wake](const std::stop_token&) mutable {
            platform::guard_thread_entry([&] {
                std::vector<fs::path> paths;
                for (auto& path : platform::dragged_file_paths()) paths.emplace_back(std::move(path));
                (void)sender.send(std::move(paths));
                (*drag_files_wake)();
            });
        });
    }
    start_icon_warmup(threads);
    start_query_warmup(threads);
    start_font_warmup(threads);
    auto slot = std::make_shared<ui::ConverterSlot>();
    threads.start([slot](const std::stop_token&) mutable {
        platform::guard_thread_entry([&] { slot->fill(tools::shared_converters()); });
        slot.reset();
    });
    const desktop::Settings settings = load_window_settings();
    // The desktop's theme and accent take a program run each: asked now, answered by the first frame.
    const ui::DefaultReader desktop_defaults = ui::read_defaults_ahead(settings.appearance, threads);
    const OverlayGeometry geometry = overlay_geometry(settings.appearance.wheel_scale);

    platform::WindowOptions window;
    window.title = "Quintavel";
    window.app_id = "quintavel-overlay";
    window.width = static_cast<float>(whole_pixels(geometry.width));
    window.height = static_cast<float>(whole_pixels(geometry.height));
    if (options.at && !options.standby)
        window.position = top_left_for_centre(geometry, options.at->first, options.at->second);
    window.transparent = true;
    window.undecorated = true;
    window.floating = true;
    // A standby overlay waits unmapped: window managers pull windows placed off every screen back
    // into view.
    window.visible = !options.standby;
    window.prepare = prepare_overlay_window;
    window.first_frame_log.clear();  // the wheel logs its own first frame

    return platform::run_window(
        window, [&](platform::WindowFrame& frame) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            platform::log_timing("renderer ready, building the app");
            ui::font_definitions(ImGui::GetIO());
            ui::OverlayState state =
                initial_overlay_state(options, settings, slot, ui::snapshot_from_env(), desktop_defaults);
            set_gui_visuals(state.palette);
            Waker waker(frame.repaint_signal());
            if (standby_receiver) {
                state.standby_receiver = std::move(standby_receiver);
                standby_wake->set(waker);
            }
            if (drag_files_receiver) {
                state.drag_files_receiver = std::move(drag_files_receiver);
                drag_files_wake->set(waker);
            }
            auto app = std::make_unique<OverlayApp>(std::move(state), frame.native(), waker, options.standby);
            if (!options.standby) app->host().start_input_poll();
            threads.start([slot, waker](const std::stop_token&) {
                platform::guard_thread_entry([&] {
                    (void)slot->wait();
                    waker();
                });
            });
            return app;
        });
}

std::uint8_t run_selection_overlay(const OverlayOptions& options) {
    const std::vector<fs::path> files(options.files.begin(), options.files.end());
    auto outcome = desktop::collect_selection_paths(files, platform::logs_dir());
    if (!outcome.show) return 0;
    // The pointer is read once the paths are known, where the user is after the pooling wait.
    return window_exit_status(run_overlay_window(selection_window_options(options, outcome.paths, platform::input_state())));
}

}  // namespace quintavel::app
