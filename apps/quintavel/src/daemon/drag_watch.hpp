// The daemon's drag watch: turns the drag sensor's events into openings of the wheel.
//
// It keeps one hidden overlay process started in advance (`overlay --standby`) and opens the wheel
// by writing one line with the pointer position (and the ring) to that process's standard input;
// without a usable standby it starts `overlay --at X Y [--ring R]` instead. The clock, the
// settings, the settings file's modification time, the log and the starting of overlay processes
// come from outside, so the decisions can be driven without processes or waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/input.hpp"

namespace quintavel::app {

// How long the watch waits for an event before it looks after its standby process.
inline constexpr std::chrono::milliseconds DRAG_WATCH_TICK{500};
// Least time between two openings of the wheel.
inline constexpr std::chrono::milliseconds MIN_OPEN_INTERVAL{900};
// A new standby process is started no earlier than this after the last opening.
inline constexpr std::chrono::milliseconds STANDBY_RESTART_DELAY{1500};

// The pointer position of a drag event, in screen points.
struct DragStart {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DragStart&) const = default;
};

// The modifier keys an event reports as pressed, by `ModifierKey` (shift, ctrl, alt, cmd).
struct PressedKeys {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool cmd = false;
    bool operator==(const PressedKeys&) const = default;

    bool pressed(desktop::ModifierKey key) const;
};

// A file drag was seen for the first time.
struct DragStarted {
    DragStart at;
    bool operator==(const DragStarted&) const = default;
};

// Modifier keys went down while a file drag goes on.
struct RingKeyDuringDrag {
    DragStart at;
    PressedKeys keys;
    bool operator==(const RingKeyDuringDrag&) const = default;
};

using DragEvent = std::variant<DragStarted, RingKeyDuringDrag>;

// The sensor's event in the settings' terms: the sensor's `command` flag is the `cmd` key, its
// `control` flag `ctrl`, its `option` flag `alt`.
DragEvent drag_event_from_sensor(const platform::SensorEvent& event);

// The event as the log shows it, e.g. "DragStarted(DragStart { x: 812, y: 440 })".
std::string drag_event_text(const DragEvent& event);

// "Modifier", "DragStart", "ScreenEdge" or "Manual".
std::string_view trigger_mode_log_text(desktop::TriggerMode mode);

// Whether the event opens the wheel under these settings.
struct OpenDecision {
    bool opens = false;
    std::optional<engine::Ring> ring;  // only for a ring key under the `modifier` mode
    bool operator==(const OpenDecision&) const = default;
};
OpenDecision decide_opening(const DragEvent& event, const desktop::Settings& settings);

// The standby process's line: "X Y\n" or "X Y R\n".
std::string standby_line(DragStart at, std::optional<engine::Ring> ring);

// The arguments of an overlay process opened at a position: overlay --at X Y [--ring R].
std::vector<std::string> overlay_at_args(DragStart at, std::optional<engine::Ring> ring);
// The arguments of a standby overlay process: overlay --standby.
std::vector<std::string> standby_args();

// The modification time of a file, to the nanosecond.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// A started overlay process. Dropping it lets the process run on (it is not stopped).
class OverlayProcess {
public:
    virtual ~OverlayProcess() = default;
    // Whether it still runs, without waiting; a failed check counts as ended.
    virtual bool running() = 0;
    // Writes the bytes to its standard input and closes that input; false when it has no
    // standard input or the write failed.
    virtual bool write_and_close(std::string_view bytes) = 0;
    // Kills it and waits for its end.
    virtual void stop() = 0;
};

// What the watch needs from the world.
struct DragWatchServices {
    std::function<std::chrono::steady_clock::time_point()> now;
    // The current settings (the defaults when they cannot be read).
    std::function<desktop::Settings()> settings;
    // The settings file's modification time; none when there is none to be had.
    std::function<std::optional<FileTime>()> settings_modified_time;
    std::function<void(std::string_view)> log;
    // Starts the program itself with these arguments, its standard input a pipe when
    // `piped_stdin`, else the daemon's; null when it cannot be started.
    std::function<std::unique_ptr<OverlayProcess>(const std::vector<std::string>& args, bool piped_stdin)> spawn;
};

// The watch's state and decisions; one per daemon, used from one thread.
class DragWatch {
public:
    // Starts the first standby process.
    explicit DragWatch(DragWatchServices services);

    // An event from the drag sensor: logged, and the wheel opened when it should.
    void on_event(const DragEvent& event);
    // No event came within DRAG_WATCH_TICK: replaces an ended standby process when due.
    void on_quiet_tick();

    bool has_standby() const { return standby_.has_value(); }

private:
    struct Standby {
        std::unique_ptr<OverlayProcess> process;
        std::optional<FileTime> settings_time;
    };

    void start_standby();
    std::unique_ptr<OverlayProcess> open(DragStart at, std::optional<engine::Ring> ring);

    DragWatchServices services_;
    std::optional<Standby> standby_;
    std::unique_ptr<OverlayProcess> last_overlay_;
    std::optional<std::chrono::steady_clock::time_point> last_open_;
};

// The services of the running daemon: the steady clock, the settings file, the shared log and
// `exe` started as a child process.
DragWatchServices daemon_drag_watch_services(std::filesystem::path exe);

// The modification time of the settings file; none without a settings path or when its metadata
// cannot be read.
std::optional<FileTime> settings_modified_time();

// The thread body: feeds the watch until every sending end of the channel is gone, or a stop is
// asked through `stop` (seen within DRAG_WATCH_TICK).
void watch_drag_events(platform::Receiver<platform::SensorEvent> events, DragWatchServices services,
                       const std::stop_token& stop = {});

}  // namespace quintavel::app
