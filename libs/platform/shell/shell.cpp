#include "quintavel/platform/shell.hpp"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "quintavel/platform/log.hpp"

// Last: Xlib's macros (None, Bool, Status...) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace quintavel::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string glfw_error_text() {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) return "unknown error";
    return description != nullptr ? description : "error " + std::to_string(code);
}

// Frames drawn after anything woke the loop and after every input, so that the GUI settles: the
// frame that sees a press, the one that sees its release and acts on the click, and one that
// shows the outcome of it everywhere (also in what was drawn before the clicked widget).
constexpr int SETTLE_FRAMES = 3;
// Further frames while the picture still changes from one frame to the next (a popup or a window
// that sizes itself takes a frame or two more); at most this many after the last wake or input.
constexpr int MAX_SETTLE_FRAMES = 12;

// The input events of one batch (what one poll of the event queue brings) on their way to the
// GUI. The GUI spreads a batch's events over frames by itself, with two exceptions this holds
// back to the next frame: the release of a key pressed in the same batch (a quick tap, or a
// synthetic `xdotool key`, so that some frame sees the key down), and a button press that comes
// with the pointer's move into place (`xdotool mousemove … click`, or a first frame slow to draw:
// the GUI takes the move and the press in one frame and activates nothing, so it must first see
// the pointer over the control). Once an event is held, every later one of the batch waits
// behind it, so the GUI sees them in the order they came.
struct InputBatch {
    struct Key {
        int key, scancode, action, mods;
    };
    struct Char {
        unsigned int c;
    };
    struct Button {
        int button, action, mods;
    };
    struct Cursor {
        double x, y;
    };
    struct Scroll {
        double x, y;
    };
    using Event = std::variant<Key, Char, Button, Cursor, Scroll>;

    GLFWwindow* window = nullptr;
    GLFWkeyfun gui_key = nullptr;
    GLFWcharfun gui_char = nullptr;
    GLFWmousebuttonfun gui_button = nullptr;
    GLFWcursorposfun gui_cursor = nullptr;
    GLFWscrollfun gui_scroll = nullptr;
    bool input = false;         // an input event came since the last frame
    bool moved = false;         // the pointer moved since the last frame
    std::vector<int> pressed;   // keys pressed since the last frame
    std::vector<Event> held;    // events for the next frame, in order

    InputBatch() = default;
    InputBatch(const InputBatch&) = delete;
    InputBatch& operator=(const InputBatch&) = delete;
    ~InputBatch() {
        if (current == this) current = nullptr;
    }

    // Puts itself between the window and the GUI backend's handlers (installed before).
    void install(GLFWwindow* target) {
        current = this;
        window = target;
        gui_key = glfwSetKeyCallback(target, on_key);
        gui_char = glfwSetCharCallback(target, on_char);
        gui_button = glfwSetMouseButtonCallback(target, on_button);
        gui_cursor = glfwSetCursorPosCallback(target, on_cursor);
        gui_scroll = glfwSetScrollCallback(target, on_scroll);
    }
    // True when input came since the last call.
    bool take_input() { return std::exchange(input, false); }
    // After a frame: the held events reach the GUI (for the next frame); true when there were any.
    bool release_held() {
        pressed.clear();
        moved = false;
        auto events = std::exchange(held, {});
        for (const Event& event : events) deliver(event);
        return !events.empty();
    }

    void deliver(const Event& event) const {
        if (const auto* k = std::get_if<Key>(&event)) {
            if (gui_key != nullptr) gui_key(window, k->key, k->scancode, k->action, k->mods);
        } else if (const auto* c = std::get_if<Char>(&event)) {
            if (gui_char != nullptr) gui_char(window, c->c);
        } else if (const auto* b = std::get_if<Button>(&event)) {
            if (gui_button != nullptr) gui_button(window, b->button, b->action, b->mods);
        } else if (const auto* p = std::get_if<Cursor>(&event)) {
            if (gui_cursor != nullptr) gui_cursor(window, p->x, p->y);
        } else if (const auto* w = std::get_if<Scroll>(&event)) {
            if (gui_scroll != nullptr) gui_scroll(window, w->x, w->y);
        }
    }
    // Gives the event to the GUI now, or holds it when it must wait (`hold`) or an earlier one waits.
    void pass(const Event& event, bool hold) {
        input = true;
        if (hold || !held.empty()) held.push_back(event);
        else deliver(event);
    }

    static void on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
        if (current == nullptr) return;
        InputBatch& batch = *current;
        if (action == GLFW_PRESS) batch.pressed.push_back(key);
        const bool tapped = action == GLFW_RELEASE && std::ranges::find(batch.pressed, key) != batch.pressed.end();
        batch.pass(Key{key, scancode, action, mods}, tapped);
    }
    static void on_char(GLFWwindow*, unsigned int c) {
        if (current != nullptr) current->pass(Char{c}, false);
    }
    static void on_button(GLFWwindow*, int button, int action, int mods) {
        if (current == nullptr) return;
        current->pass(Button{button, action, mods}, current->moved && action == GLFW_PRESS);
    }
    static void on_cursor(GLFWwindow*, double x, double y) {
        if (current == nullptr) return;
        current->pass(Cursor{x, y}, false);
        current->moved = true;
    }
    static void on_scroll(GLFWwindow*, double x, double y) {
        if (current != nullptr) current->pass(Scroll{x, y}, false);
    }

    // The batch of the window that runs (one at a time, on the main thread).
    static inline InputBatch* current = nullptr;
};

// A fingerprint of what the last frame drew (vertices, indices and clip rectangles), to tell
// whether the picture still changes.
std::uint64_t picture_fingerprint(const ImDrawData* data) {
    std::uint64_t hash = 0;
    const auto mix = [&](const void* bytes, std::size_t size) {
        const std::string_view view(static_cast<const char*>(bytes), size);
        hash = hash * 1099511628211ULL ^ std::hash<std::string_view>{}(view);
    };
    if (data == nullptr) return hash;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : list->CmdBuffer) {
            mix(&command.ClipRect, sizeof command.ClipRect);
            mix(&command.ElemCount, sizeof command.ElemCount);
        }
    }
    return hash;
}

// The start of the OpenGL driver ahead of the first window (start_gl_driver_warmup), once per
// process.
struct GlDriverWarmup {
    std::mutex mutex;
    bool started = false;
    std::shared_future<void> done;
};

GlDriverWarmup& gl_driver_warmup() {
    static auto* warmup = new GlDriverWarmup;
    return *warmup;
}

// Asks GLX for the screen's extensions on a display connection of its own, which loads the
// driver and starts it for that screen. GLX comes from the library GLFW loads too, so that the
// driver started here is the one GLFW then finds loaded.
void start_gl_driver() {
    void* library = ::dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;
    using QueryExtensions = const char* (*)(Display*, int);
    const auto query = reinterpret_cast<QueryExtensions>(::dlsym(library, "glXQueryExtensionsString"));
    if (query == nullptr) return;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    (void)query(display, DefaultScreen(display));
}

void wait_for_gl_driver_warmup() {
    std::shared_future<void> done;
    {
        auto& warmup = gl_driver_warmup();
        std::lock_guard lock(warmup.mutex);
        done = warmup.done;
    }
    if (done.valid()) done.wait();
}

}  // namespace

void start_gl_driver_warmup(OwnedThreads& owner) {
    auto& warmup = gl_driver_warmup();
    std::lock_guard lock(warmup.mutex);
    if (warmup.started) return;
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = finished->get_future().share();
    try {
        owner.start([finished] {
            try {
                start_gl_driver();
            } catch (...) {
                log_panic_at(describe_exception(std::current_exception()));
            }
            finished->set_value();
        });
    } catch (const std::exception&) {  // no thread, or no memory to start one
        return;
    }
    warmup.started = true;
    warmup.done = std::move(done);
}

void RepaintSignal::request_repaint() { request_repaint_after(std::chrono::milliseconds(0)); }

void RepaintSignal::request_repaint_after(std::chrono::milliseconds delay) {
    const auto when = Clock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        if (deadline_ && *deadline_ <= when) return;
        deadline_ = when;
    }
    glfwPostEmptyEvent();  // safe from any thread; a no-op before glfwInit reports an error only
}

std::optional<Clock::duration> RepaintSignal::time_to_next() const {
    std::lock_guard lock(mutex_);
    if (!deadline_) return std::nullopt;
    return std::max(Clock::duration::zero(), *deadline_ - Clock::now());
}

bool RepaintSignal::take_due() {
    std::lock_guard lock(mutex_);
    if (!deadline_ || *deadline_ > Clock::now()) return false;
    deadline_.reset();
    return true;
}

bool WindowFrame::close_requested() const { return glfwWindowShouldClose(window_) != 0; }

void WindowFrame::capture_next_frame(CaptureReceiver receiver) {
    capture_ = std::move(receiver);
    signal_->request_repaint();
}

void WindowFrame::bring_to_front() {
    glfwRestoreWindow(window_);
    glfwShowWindow(window_);
    glfwFocusWindow(window_);
}

double WindowFrame::time() const { return glfwGetTime(); }

// The frame loop of one window (a friend of WindowFrame).
class ShellLoop {
public:
    static std::expected<void, std::string> run(GLFWwindow* window, ImGuiContext* gui, const AppCreator& create,
                                                const std::string& first_frame_log) {
        auto signal = std::make_shared<RepaintSignal>();
        WindowFrame frame(window, gui, signal);
        auto made = create(frame);
        if (!made) return std::unexpected(made.error());
        std::unique_ptr<WindowApp> app = std::move(*made);

        InputBatch input;
        input.install(window);
        // The loop sleeps until an event, a repaint request or the time of the earliest delayed one.
        int frames_left = SETTLE_FRAMES;
        int settle_budget = MAX_SETTLE_FRAMES;
        std::uint64_t last_picture = 0;
        bool first_frame_logged = false;
        while (!frame.close_) {
            if (frames_left <= 0) {
                const auto wait = signal->time_to_next();
                if (!wait) glfwWaitEvents();
                else if (*wait > Clock::duration::zero())
                    glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
                else glfwPollEvents();
                frames_left = SETTLE_FRAMES;
                settle_budget = MAX_SETTLE_FRAMES;
            } else {
                glfwPollEvents();
            }
            // Input that comes while the GUI settles starts the settling again.
            if (input.take_input()) {
                frames_left = SETTLE_FRAMES;
                settle_budget = MAX_SETTLE_FRAMES;
            }
            if (signal->take_due()) frames_left = std::max(frames_left, 1);
            draw(frame, *app);
            if (!first_frame_logged && !first_frame_log.empty()) log_timing(first_frame_log);
            first_frame_logged = true;
            --frames_left;
            --settle_budget;
            if (input.release_held()) frames_left = std::max(frames_left, SETTLE_FRAMES);
            const std::uint64_t picture = picture_fingerprint(ImGui::GetDrawData());
            if (frames_left <= 0 && picture != last_picture && settle_budget > 0) frames_left = 1;
            last_picture = picture;
            if (frame.close_requested()) frame.close_ = true;
        }
        app->on_exit();
        return {};
    }

private:
    static void draw(WindowFrame& frame, WindowApp& app) {
        app.before_frame(frame);
        // The renderer makes and updates the glyph textures itself as glyphs are added.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app.update(frame);
        ImGui::Render();

        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(frame.window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(frame.clear_.r, frame.clear_.g, frame.clear_.b, frame.clear_.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        std::optional<CapturedImage> captured;
        std::optional<CaptureReceiver> receiver;
        // The capture is of a frame drawn after it was asked for, never of the asking frame's
        // predecessor: a request made during this frame is served at its end.
        if (frame.capture_ && width > 0 && height > 0) {
            receiver = std::exchange(frame.capture_, std::nullopt);
            captured = read_back(width, height);
        }
        glfwSwapBuffers(frame.window_);
        if (receiver) (*receiver)(std::move(*captured));
    }

    static CapturedImage read_back(int width, int height) {
        CapturedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        image.rgba.resize(bottom_up.size());
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.rgba.data() + row * static_cast<std::size_t>(y),
                        bottom_up.data() + row * static_cast<std::size_t>(height - 1 - y), row);
        }
        return image;
    }
};

std::expected<void, std::string> run_window(const WindowOptions& options, const AppCreator& create) {
    if (!is_main_thread()) return std::unexpected("windows open only on the main thread");
    glfwSetErrorCallback(nullptr);
    if (glfwInit() != GLFW_TRUE) return std::unexpected("cannot open a window: " + glfw_error_text());

    glfwDefaultWindowHints();
    // The windows draw with neither depth nor stencil tests: a framebuffer without those buffers
    // is quicker for the driver to set up.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, options.undecorated ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_FLOATING, options.floating ? GLFW_TRUE : GLFW_FALSE);
    const bool show_after_prepare = options.visible && options.prepare;
    glfwWindowHint(GLFW_VISIBLE, options.visible && !show_after_prepare ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());

    // The driver's start ahead of the window, if one runs, ends before GLFW starts it for its own
    // connection.
    wait_for_gl_driver_warmup();
    GLFWwindow* window = glfwCreateWindow(std::max(1, static_cast<int>(options.width)),
                                          std::max(1, static_cast<int>(options.height)), options.title.c_str(),
                                          nullptr, nullptr);
    if (window == nullptr) {
        std::string error = "cannot open a window: " + glfw_error_text();
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    if (options.min_size)
        glfwSetWindowSizeLimits(window, static_cast<int>(options.min_size->first),
                                static_cast<int>(options.min_size->second), GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (options.position) glfwSetWindowPos(window, options.position->first, options.position->second);
    if (options.prepare) options.prepare(window);
    if (show_after_prepare) glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // windows keep no layout file
    io.LogFilename = nullptr;
    // A window's layout code that breaks one of the GUI's rules (it checks them every frame) is a
    // fault of ours: it goes to the log as a problem, once per kind, not into a box over the window.
    io.ConfigErrorRecoveryEnableTooltip = false;
    gui->ErrorCallback = [](ImGuiContext*, void*, const char* message) {
        static std::set<std::string> logged;  // the windows run on the main thread only
        if (logged.insert(message).second) log_problem(std::string("window: layout rule broken: ") + message);
    };
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    std::expected<void, std::string> result;
    try {
        result = ShellLoop::run(window, gui, create, options.first_frame_log);
    } catch (...) {
        log_panic_at(describe_exception(std::current_exception()));
        result = std::unexpected("the window stopped after an internal error");
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(gui);
    glfwDestroyWindow(window);
    glfwTerminate();
    return result;
}

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

std::expected<void, std::string> set_accessory_activation_policy() {
    if (!is_main_thread()) return std::unexpected("not on the main thread");
    return {};
}

std::optional<double> primary_screen_height() {
    if (!is_main_thread()) return std::nullopt;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) return std::nullopt;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (mode == nullptr) return std::nullopt;
    return static_cast<double>(mode->height);
}

void move_window_top_left(GLFWwindow* window, double x, double y) {
    if (!is_main_thread() || window == nullptr || !primary_screen_height()) return;
    // Screen coordinates here already start at the top left; a place between pixels goes to the
    // nearest, as the window's first place does (truncating would move it by one at each call).
    glfwSetWindowPos(window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

}  // namespace quintavel::platform
