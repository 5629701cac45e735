// The overlay window's frame: `overlay_logic` takes the input of a frame and moves the state on,
// `overlay_ui` fades the window and draws the wheel frame. What the logic needs of the window,
// the screen and the desktop goes through `OverlayHost`, so the logic runs in tests with a fake
// host and a fake clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/input.hpp"
#include "quintavel/ui/drop.hpp"
#include "quintavel/ui/overlay_state.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"

namespace quintavel::ui {

// A rectangle in screen points (top-left origin).
struct ScreenRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// What the GUI reports for one frame of the overlay window.
struct FrameInput {
    std::vector<std::filesystem::path> hovered_files;  // files dragged over the window now
    std::vector<std::filesystem::path> dropped_files;  // files dropped on the window in this frame
    std::optional<Point> pointer;                      // the GUI's latest pointer in the window
    // The GUI's modifier keys (Linux names: cmd is Ctrl, ctrl is Alt, alt is Super).
    bool shift = false, ctrl = false, alt = false, super = false;
    bool escape_pressed = false;
    bool next = false;      // Right or Down arrow pressed
    bool previous = false;  // Left or Up arrow pressed
    bool activate = false;  // Enter or Space pressed
    std::optional<int> digit;  // the first of the keys 1 to 9 pressed
    bool primary_clicked = false;  // the primary button released as a click
    bool any_released = false;     // any pointer button released
};

class OverlayHost {
public:
    virtual ~OverlayHost() = default;

    virtual Clock::time_point now() const = 0;
    // The global input sample (pointer in screen points, button, keys).
    virtual platform::InputState input_state() = 0;
    // Another frame after the delay (0: at once); callable from any thread through `repaint_fn`.
    virtual void request_frame_after(double seconds) = 0;
    virtual RepaintFn repaint_fn() = 0;
    // The GUI's pixels per point now.
    virtual float pixels_per_point() const = 0;
    // The window's inner rectangle in screen points, when known.
    virtual std::optional<ScreenRect> inner_rect() const = 0;
    // The window's outer top-left in screen points, when known.
    virtual std::optional<Point> outer_top_left() const = 0;
    virtual void move_window_top_left(float x, float y) = 0;
    // The visible area of the screen that holds the point; none when no screen does.
    virtual std::optional<ScreenRect> visible_area_at(std::int32_t x, std::int32_t y) const = 0;
    // Normal window level while a dialog must come above the window; floating again after.
    virtual void set_normal_level(bool normal) = 0;
    virtual void close_window() = 0;
    virtual void activate_app() = 0;
    // The modal folder chooser; none when cancelled.
    virtual std::optional<std::filesystem::path> choose_folder(const std::optional<std::filesystem::path>& start) = 0;
    // Starts the input poll thread (asks for a frame when the global input changes).
    virtual void start_input_poll() = 0;
    // Starts the thread that reads the dragged files once while the button is down.
    virtual void start_drag_file_reader(platform::Sender<std::vector<std::filesystem::path>> sender) = 0;
    // Converter discovery on this thread (used when the slot is still empty and files came); a
    // host whose filler thread runs already may wait for that thread's result instead.
    virtual tools::Converters detect_converters() = 0;
    virtual void request_snapshot(SnapshotRequest& request) = 0;
    virtual void log_line(std::string_view line) = 0;

    // The members below have working defaults; tests replace them to observe the logic.

    // Logs the time since the process started with the label.
    virtual void log_timing(std::string_view label);
    // The settings as the overlay window reads them (defaults when unreadable, with a message on
    // standard error).
    virtual desktop::Settings load_window_settings();
    // The log folder, where the last chosen folder is remembered; none without one.
    virtual std::optional<std::filesystem::path> logs_dir() const;
    // The drop of the files on a sector of the current ring (`drop_on_sector`).
    virtual void drop_on_sector(OverlayState& state, std::size_t sector);
    // Starts Copy to or Move to into the chosen folder (`start_copy_move`).
    virtual void start_copy_move(OverlayState& state, const std::filesystem::path& folder, bool is_move,
                                 std::size_t sector);
};

// How the overlay was asked for: the first ring, the files, where the wheel's centre goes
// (screen points, origin at the top left of the main screen) and whether it waits hidden for
// one standby command.
struct OverlayRequest {
    std::optional<std::uint64_t> ring;
    std::vector<std::filesystem::path> files;
    std::optional<std::pair<std::int32_t, std::int32_t>> at;
    bool standby = false;
};

// The window's size in points for the wheel scale, and the wheel's centre inside it: a band of
// 54 points for the ring tabs on top of a square of 436 points times the scale.
struct OverlayGeometry {
    float width = 0;
    float height = 0;
    float centre_x = 0;
    float centre_y = 0;
};
OverlayGeometry overlay_geometry(float scale);

// The settings of a window process: the defaults when there is no settings path; a file that
// cannot be read prints "quintavel: ignoring unreadable settings (<error>)" on standard error and
// gives the defaults.
desktop::Settings load_window_settings();

// The window's outer top-left for a request: off every screen for a standby overlay, the wheel's
// centre on `at` when given, none otherwise (the system places the window).
std::optional<Point> overlay_initial_top_left(const OverlayRequest& request, float scale);

// The state of a new overlay window. The standby channel is the window's to attach (its reader
// thread needs the GUI); `read_default` reads the desktop's theme and accent for the palette.
OverlayState create_overlay_state(const OverlayRequest& request, desktop::Settings settings,
                                  std::shared_ptr<ConverterSlot> slot, std::optional<SnapshotRequest> snapshot,
                                  Clock::time_point now, const DefaultReader& read_default = {});

// The window's opacity at the instant: the fade-in from `opened_at`, the fade-out from
// `closing_since`.
float overlay_opacity(const OverlayState& state, Clock::time_point now);

// After the window closed: sets the running job's cancel flag (Escape has set it already), waits
// for this process's job threads (copy, move, zip and extract to their end, conversions until
// `conversion_limit`), then releases the job. True when no job thread is left; programs a
// conversion still runs end with this process.
bool finish_running_job(OverlayState& state, std::chrono::milliseconds conversion_limit = CONVERSION_END_LIMIT);

// The per-frame logic of the overlay.
void overlay_logic(OverlayState& state, OverlayHost& host, const FrameInput& input);

// Fades the window in or out and draws the wheel frame; a sector clicked in the frame is dropped on.
void overlay_ui(OverlayState& state, OverlayHost& host);

// The placement of one opening; nothing once `first_frame_done`.
void setup_first_frame(OverlayState& state, OverlayHost& host);

// Copies the converters out of the slot once (waiting for them when `wait`).
void take_converters(OverlayState& state, OverlayHost& host, bool wait);

}  // namespace quintavel::ui
