// The drag sensor: a monitor thread turns left button presses anywhere on screen (XInput 2 raw
// events on the root window) into wake messages; the sensor thread then follows the press until
// the button comes up.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "quintavel/platform/input.hpp"
#include "quintavel/platform/log.hpp"
#include "x11_detail.hpp"

namespace quintavel::platform {

namespace {

// The sensor sleeps this long before each look at the button, the selection and the keys, so a
// stop asked while a press is followed takes effect at the first loop check after the current
// sleep.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(25);

// One bit per key, so that a whole keyboard state fits in one number and newly pressed keys come
// out of a single mask operation.
constexpr unsigned SHIFT = 1;
constexpr unsigned CONTROL = 2;
constexpr unsigned OPTION = 4;
constexpr unsigned COMMAND = 8;

// The number of the latest press the monitor sent.
std::atomic<std::uint64_t> presses_sent{0};

// The selection as last known, kept from one press to the next: a later press with the same change
// count reuses these paths instead of reading them again.
struct Baseline {
    std::int64_t change_count = 0;
    std::vector<std::string> paths;
};

// Blocks in poll between bursts of X events and returns once `stop_fd` becomes readable or the X
// connection breaks.
void run_monitor(Display* display, int xi_opcode, int stop_fd, platform::Sender<DragSensorWake>& wake) {
    pollfd watch[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        // Xlib may already hold events it has read off the socket, and poll would not report
        // those; the queue is therefore emptied before each wait.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xi_opcode) continue;
            // A successful call claims the event's data, which XFreeEventData must release; both
            // `continue`s come before that claim, so neither leaks.
            if (!XGetEventData(display, cookie)) continue;
            if (cookie->evtype == XI_RawButtonPress && static_cast<const XIRawEvent*>(cookie->data)->detail == 1) {
                // The counter is raised before sending, so the first press is number 1 and 0 never
                // comes from here.
                wake.send(DragSensorWake{++presses_sent});  // a closed wake channel is ignored
            }
            XFreeEventData(display, cookie);
        }
        if (::poll(watch, 2, -1) < 0 && errno != EINTR) return;
        if ((watch[1].revents & POLLIN) != 0) return;
        if ((watch[0].revents & (POLLERR | POLLHUP)) != 0) return;
    }
}

}  // namespace

// Both threads depend on what is held here, and the monitor thread keeps a plain pointer to it, so
// the object must stay at one address until that thread is joined.
struct DragMonitor::State {
    Display* display = nullptr;
    int xi_opcode = 0;
    int stop_fd = -1;
    platform::Sender<DragSensorWake> wake;
    std::thread thread;
    std::jthread sensor;

    // Also runs for a half-finished install, hence the checks. The monitor thread is joined first
    // because it uses the display, the stop descriptor and the wake sender, which are closed only
    // afterwards.
    ~State() {
        if (thread.joinable()) {
            // An eventfd takes writes of eight bytes; a non-zero count makes it readable, which
            // ends the monitor's poll.
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop_fd, &one, sizeof one);
            thread.join();
        }
        // The sensor ends at its next look: the closed wake channel, or the stop while it
        // follows a drag.
        sensor.request_stop();
        wake.close();
        if (sensor.joinable()) sensor.join();
        if (display != nullptr) XCloseDisplay(display);
        if (stop_fd >= 0) ::close(stop_fd);
    }
};

// Defaulted here and not in the class, since `State` is complete only from this file's definition
// on.
DragMonitor::DragMonitor() = default;
DragMonitor::DragMonitor(DragMonitor&&) noexcept = default;
DragMonitor& DragMonitor::operator=(DragMonitor&&) noexcept = default;
DragMonitor::~DragMonitor() = default;

// Each early return drops `state`, whose destructor releases whatever had been set up by then.
std::expected<DragMonitor, std::string> install_drag_sensor(platform::Sender<SensorEvent> events) {
    auto state = std::make_unique<DragMonitor::State>();
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr) return std::unexpected("the drag sensor cannot open the X display");
    Display* d = state->display;
    int event_base = 0;
    int error_base = 0;
    // XIQueryVersion reads the version wanted from these and writes back the one the server
    // supports: an answer of 2.0 is refused below, 2.2 passes.
    int major = 2;
    int minor = 2;
    // From XInput 2.1 on, raw events reach the root window whatever grabs other programs hold.
    if (!XQueryExtension(d, "XInputExtension", &state->xi_opcode, &event_base, &error_base) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return std::unexpected("the X server refused the global mouse monitor (no XInput 2.1)");
    }
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    // Waits until the server has handled the event selection, so it is in force before the threads
    // start.
    XSync(d, False);
    state->stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (state->stop_fd < 0) return std::unexpected("the drag sensor cannot make its stop signal");

    // The selection's change count starts counting now.
    drag_pasteboard_state();

    auto [wake_sender, wake_receiver] = platform::make_channel<DragSensorWake>(0);
    try {
        state->sensor = std::jthread([wake = std::move(wake_receiver),
                                      events = std::move(events)](const std::stop_token& stop) mutable {
            ::pthread_setname_np(::pthread_self(), "drag-sensor");
            guard_thread_entry([&] { drag_sensor_loop(std::move(wake), std::move(events), stop); });
        });
        // Stored before the monitor thread starts, because that thread sends through it. Should
        // that start throw, the destructor can still close the channel and so end the sensor
        // already running.
        state->wake = std::move(wake_sender);
        DragMonitor::State* raw = state.get();
        state->thread = std::thread([raw] {
            ::pthread_setname_np(::pthread_self(), "drag-monitor");
            guard_thread_entry([&] { run_monitor(raw->display, raw->xi_opcode, raw->stop_fd, raw->wake); });
        });
    } catch (const std::system_error& e) {
        return std::unexpected(e.what());
    }
    DragMonitor monitor;
    monitor.state_ = std::move(state);
    return monitor;
}

// Handles one press at a time: it waits for a wake message, notes the selection, then polls until
// the button is up or a stop is asked. It returns when `receive` yields nothing more.
void drag_sensor_loop(platform::Receiver<DragSensorWake> wake, platform::Sender<SensorEvent> events,
                      const std::stop_token& stop) {
    std::optional<Baseline> baseline;
    // The highest press number already covered. If press 5 is followed while 6 and 7 arrive, this
    // becomes 7 on release; 6 and 7 are then skipped and 8 is followed.
    std::uint64_t drained_up_to = 0;
    while (const auto message = wake.receive()) {
        // Presses that were waiting when the previous drag ended were part of it.
        if (message->press != 0 && message->press <= drained_up_to) continue;
        const auto start = drag_pasteboard_state();
        if (!baseline || baseline->change_count != start.change_count) {
            baseline = Baseline{start.change_count, start.has_file_urls ? dragged_file_paths() : std::vector<std::string>{}};
        }
        unsigned previous = 0;
        bool reported = false;
        while (!stop.stop_requested() && input_state().button_down) {
            std::this_thread::sleep_for(POLL_INTERVAL);
            if (!reported) {
                const auto now = drag_pasteboard_state();
                // A press may turn into a file drag late, so the look is repeated for as long as
                // the button is down.
                if (!now.has_file_urls) continue;
                if (now.change_count == baseline->change_count) {
                    // The same selection as at the press: a drag only when its owner is still
                    // there and now offers other files.
                    if (!detail::drag_source_present()) continue;
                    auto paths = dragged_file_paths();
                    if (paths.empty() || paths == baseline->paths) continue;
                    // Remembered so that a later press under the same change count does not report
                    // these files again. With {a} known and {b} now offered, {b} is reported once
                    // and becomes the known list.
                    baseline->paths = std::move(paths);
                }
                // Set even when the pointer cannot be located, so one press sends at most one
                // DragSeen.
                reported = true;
                const auto where = pointer_location();
                if (!where) continue;  // the keys are first checked after the next sleep
                log_line("sensor: file drag seen (pasteboard " + std::to_string(baseline->change_count) + " -> " +
                         std::to_string(now.change_count) + ")");
                events.send(DragSeen{where->x, where->y});
            }
            const auto keys = input_state();
            const unsigned bits = (keys.shift ? SHIFT : 0U) | (keys.control ? CONTROL : 0U) |
                                  (keys.option ? OPTION : 0U) | (keys.command ? COMMAND : 0U);
            // Only keys that went down since the last look: from SHIFT (1) to SHIFT and OPTION (5)
            // gives 4. Releases give 0 and send nothing. As `previous` starts at 0, keys already
            // held when the drag is seen count as pressed.
            const unsigned pressed = bits & ~previous;
            previous = bits;
            if (pressed == 0) continue;
            if (const auto where = pointer_location()) {
                events.send(ModifiersPressed{(pressed & SHIFT) != 0, (pressed & CONTROL) != 0, (pressed & OPTION) != 0,
                                             (pressed & COMMAND) != 0, where->x, where->y});
            }
        }
        drained_up_to = presses_sent.load();
    }
}

}  // namespace quintavel::platform
