// Pointer, buttons and keys, and file drags from any program, read from the X server.
//
// The drag "pasteboard" is the XDND selection (`XdndSelection`): its change count is a counter
// that grows whenever the selection's owner changes, and it holds file URLs when the owner offers
// `text/uri-list`. Left button presses anywhere on screen wake the drag sensor (XInput 2 raw
// events on the root window); while the button stays down the sensor polls the selection and the
// pointer and reports a file drag once, then the modifier keys pressed during it.
//
// Modifier keys: `command` is the Control key, `control` is Alt (Mod1), `option` is Super (Mod4),
// `shift` is Shift.
//
// Programs that use this call `init_x11_threads` first thing in `main`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quintavel/platform/channel.hpp"

namespace quintavel::platform {

// Makes Xlib safe for use from several threads. Call it before anything else touches X.
void init_x11_threads();

// A position in whole pixels on the X screen, origin at the top left.
struct PointerLocation {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PointerLocation&) const = default;
};

// A file drag was seen with the pointer at x, y.
struct DragSeen {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DragSeen&) const = default;
};

// Modifier keys that went down since the previous check during a reported drag.
struct ModifiersPressed {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ModifiersPressed&) const = default;
};

using SensorEvent = std::variant<DragSeen, ModifiersPressed>;

// A snapshot of pointer, left button and keys. Without a display: no location, all false.
struct InputState {
    std::optional<PointerLocation> location;
    bool button_down = false;
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    bool escape = false;
};

// The XDND selection as the sensor sees it.
struct DragPasteboardState {
    std::int64_t change_count = 0;
    bool has_file_urls = false;
};

// Where the pointer is; none without a display.
std::optional<PointerLocation> pointer_location();
// Pointer, left button, modifier keys and Escape. May be called from any thread.
InputState input_state();
// The change count of the XDND selection and whether its owner offers file URLs. The count
// starts with the first call in a process and grows with every owner change after it.
DragPasteboardState drag_pasteboard_state();
// Opens the connection the XDND selection is watched on, which the first call of the functions
// above or below would otherwise open. Asks the selection's owner nothing and sets no error
// handler (that handler is the process's own, and the thread that makes windows sets it too), so
// it may run on a thread of its own while windows are being made.
void open_drag_pasteboard();
// The local files the XDND selection's owner offers as `text/uri-list` (waiting at most 200 ms
// for its answer); empty when there is no owner, no answer or no local file.
std::vector<std::string> dragged_file_paths();

// The local paths named by a `text/uri-list` text: `file:` URIs with an empty or `localhost`
// host, percent-decoded; comment lines (`#`), blank lines and other URIs are left out.
std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list);
// The bytes a percent-encoded text stands for; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The message that wakes the sensor thread: one per left button press, numbered by the monitor
// (0: a wake from elsewhere). Presses already waiting when a drag ends are skipped.
struct DragSensorWake {
    std::uint64_t press = 0;
};

// The monitor of left button presses. The sensor thread runs while it exists; dropping it stops
// the monitor and, through the closed wake channel, the sensor thread.
class DragMonitor {
public:
    DragMonitor();
    DragMonitor(DragMonitor&&) noexcept;
    DragMonitor& operator=(DragMonitor&&) noexcept;
    ~DragMonitor();

    struct State;

private:
    friend std::expected<DragMonitor, std::string> install_drag_sensor(platform::Sender<SensorEvent> events);
    std::unique_ptr<State> state_;
};

// Starts the sensor: a wake channel, the thread "drag-sensor" running `drag_sensor_loop`, and
// the monitor thread that sends one wake per left button press; the monitor owns both threads
// and stops and joins them when it goes. The error text says why it could not start (no
// display, no XInput 2, no thread).
std::expected<DragMonitor, std::string> install_drag_sensor(platform::Sender<SensorEvent> events);

// The sensor thread's body; ends when the wake channel closes or a stop is asked through `stop`
// (also while a drag is followed). Failed sends are ignored.
void drag_sensor_loop(platform::Receiver<DragSensorWake> wake, platform::Sender<SensorEvent> events,
                      const std::stop_token& stop = {});

}  // namespace quintavel::platform
