/*
 * Drives the wheel from the drag sensor: watch_drag_events takes a sensor event,
 * drag_event_from_sensor translates it, and DragWatch::on_event decides by the current settings
 * whether it opens a wheel. An opening uses up the waiting standby process or starts an overlay
 * directly, and on_quiet_tick later puts a new standby in place. The time of the last opening
 * links the two, as it both spaces out openings and delays the replacement. In the running daemon
 * ChildOverlay wraps the real processes and hands those still owned at its destruction to a shared
 * list, which the next spawn reaps.
 */
#include "daemon/drag_watch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <type_traits>
#include <utility>

#include "modes.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::app {

namespace {

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

// The enumerator's numeric value goes to the overlay process, in the standby line and after
// --ring, so both ends must agree on the numbering.
std::string ring_number(engine::Ring ring) { return std::to_string(static_cast<unsigned>(ring)); }

// The first ring, in the order Convert, Tools, Actions, whose key is pressed.
std::optional<engine::Ring> chosen_ring(const PressedKeys& keys, const desktop::Modifiers& modifiers) {
    // Several keys can be down at once, and the first match wins: with Shift set for Convert and
    // Ctrl for Tools, pressing both gives Convert. The same order settles it when two rings share
    // one key.
    if (keys.pressed(modifiers.convert)) return engine::Ring::Convert;
    if (keys.pressed(modifiers.tools)) return engine::Ring::Tools;
    if (keys.pressed(modifiers.actions)) return engine::Ring::Actions;
    return std::nullopt;
}

}  // namespace

bool PressedKeys::pressed(desktop::ModifierKey key) const {
    switch (key) {
        case desktop::ModifierKey::Shift: return shift;
        case desktop::ModifierKey::Ctrl: return ctrl;
        case desktop::ModifierKey::Alt: return alt;
        case desktop::ModifierKey::Cmd: return cmd;
    }
    return false;
}

DragEvent drag_event_from_sensor(const platform::SensorEvent& event) {
    if (const auto* seen = std::get_if<platform::DragSeen>(&event)) {
        return DragStarted{DragStart{seen->x, seen->y}};
    }
    // Whatever is not a DragSeen must be a ModifiersPressed here; std::get throws on any other
    // alternative.
    const auto& keys = std::get<platform::ModifiersPressed>(event);
    return RingKeyDuringDrag{DragStart{keys.x, keys.y},
                             PressedKeys{.shift = keys.shift, .ctrl = keys.control, .alt = keys.option, .cmd = keys.command}};
}

std::string drag_event_text(const DragEvent& event) {
    const auto start_text = [](DragStart at) {
        return "DragStart { x: " + std::to_string(at.x) + ", y: " + std::to_string(at.y) + " }";
    };
    if (const auto* started = std::get_if<DragStarted>(&event)) {
        return "DragStarted(" + start_text(started->at) + ")";
    }
    const auto& ring_key = std::get<RingKeyDuringDrag>(event);
    std::string text = "RingKeyDuringDrag(" + start_text(ring_key.at) + ", PressedKeys { shift: ";
    text += bool_text(ring_key.keys.shift);
    text += ", ctrl: ";
    text += bool_text(ring_key.keys.ctrl);
    text += ", alt: ";
    text += bool_text(ring_key.keys.alt);
    text += ", cmd: ";
    text += bool_text(ring_key.keys.cmd);
    text += " })";
    return text;
}

std::string_view trigger_mode_log_text(desktop::TriggerMode mode) {
    switch (mode) {
        case desktop::TriggerMode::Modifier: return "Modifier";
        case desktop::TriggerMode::DragStart: return "DragStart";
        case desktop::TriggerMode::ScreenEdge: return "ScreenEdge";
        case desktop::TriggerMode::Manual: return "Manual";
    }
    return "Modifier";
}

OpenDecision decide_opening(const DragEvent& event, const desktop::Settings& settings) {
    switch (settings.trigger.mode) {
        // A ring key event with no configured key among those pressed opens nothing, and neither
        // does the bare start of a drag.
        case desktop::TriggerMode::Modifier:
            if (const auto* ring_key = std::get_if<RingKeyDuringDrag>(&event)) {
                const auto ring = chosen_ring(ring_key->keys, settings.modifiers);
                if (ring) return OpenDecision{.opens = true, .ring = ring};
            }
            return {};
        case desktop::TriggerMode::DragStart:
            if (std::holds_alternative<DragStarted>(event)) return OpenDecision{.opens = true, .ring = std::nullopt};
            return {};
        // These modes never open the wheel from a drag, though on_event still logs the event.
        case desktop::TriggerMode::ScreenEdge:
        case desktop::TriggerMode::Manual: return {};
    }
    return {};
}

// The position 812, 440 with a ring of value 1 gives "812 440 1\n"; without a ring the third field
// is absent rather than zero, so ring value 0 stays distinct from no ring.
std::string standby_line(DragStart at, std::optional<engine::Ring> ring) {
    std::string line = std::to_string(at.x) + " " + std::to_string(at.y);
    if (ring) line += " " + ring_number(*ring);
    line += "\n";
    return line;
}

std::vector<std::string> overlay_at_args(DragStart at, std::optional<engine::Ring> ring) {
    std::vector<std::string> args{"overlay", "--at", std::to_string(at.x), std::to_string(at.y)};
    if (ring) {
        args.emplace_back("--ring");
        args.push_back(ring_number(*ring));
    }
    return args;
}

std::vector<std::string> standby_args() { return {"overlay", "--standby"}; }

DragWatch::DragWatch(DragWatchServices services) : services_(std::move(services)) { start_standby(); }

void DragWatch::start_standby() {
    // The pipe asked for here is what later carries the position line. A failed spawn leaves no
    // standby, so the next due quiet tick tries again.
    auto process = services_.spawn(standby_args(), true);
    if (!process) {
        standby_.reset();
        return;
    }
    // Read after the start: a settings file saved from here on makes this standby stale.
    standby_ = Standby{std::move(process), services_.settings_modified_time()};
}

void DragWatch::on_quiet_tick() {
    if (standby_) {
        if (standby_->process->running()) return;
        standby_.reset();
    }
    // Before the first opening there is nothing to wait for, so a standby that ended is replaced
    // at once. After an opening at 0 ms, a quiet tick at 1400 ms does nothing and one at 1500 ms
    // starts the new process.
    if (last_open_ && services_.now() - *last_open_ < STANDBY_RESTART_DELAY) return;
    start_standby();
}

void DragWatch::on_event(const DragEvent& event) {
    // Read anew for each event, so a changed trigger mode or key takes effect without a restart.
    const desktop::Settings settings = services_.settings();
    const OpenDecision decision = decide_opening(event, settings);
    services_.log(drag_event_text(event) + " (mode " + std::string(trigger_mode_log_text(settings.trigger.mode)) +
                  ", opens wheel: " + std::string(bool_text(decision.opens)) + ")");

    if (!decision.opens) return;
    const auto now = services_.now();
    // With an opening at 0 ms, an event at 800 ms is dropped and one at 900 ms passes on to the
    // running check below.
    if (last_open_ && now - *last_open_ < MIN_OPEN_INTERVAL) return;
    // One wheel from a drag at a time.
    if (last_overlay_ && last_overlay_->running()) return;

    // Set before the attempt, so an opening whose process cannot be started still counts for both
    // delays.
    last_open_ = now;
    const DragStart at = std::visit([](const auto& e) { return e.at; }, event);
    // The previous overlay is let go (not stopped) once the new one takes its place.
    last_overlay_ = open(at, decision.ring);
}

std::unique_ptr<OverlayProcess> DragWatch::open(DragStart at, std::optional<engine::Ring> ring) {
    if (standby_) {
        // Taken out of the member first, because a standby serves one opening at most, whichever
        // way this goes. The explicit reset is needed since a moved-from optional still holds a
        // value.
        Standby standby = std::move(*standby_);
        standby_.reset();
        // Two absent times compare equal, so a standby started without a settings file stays
        // usable until one appears.
        if (services_.settings_modified_time() == standby.settings_time && standby.process->running()) {
            if (standby.process->write_and_close(standby_line(at, ring))) return std::move(standby.process);
            // Not usable: let it go and start a wheel of its own.
        } else {
            // Stale settings or already gone.
            standby.process->stop();
        }
    }
    return services_.spawn(overlay_at_args(at, ring), false);
}

// The running daemon.

namespace {

// Overlay processes let go of while they still run; reaped once they have ended, so none of them
// is left as a zombie.
struct ReleasedChildren {
    std::vector<platform::Child> children;

    // Runs at the start of each spawn, so a released process that has ended waits there to be
    // reaped. A child whose state cannot be read is treated as ended and leaves the list too.
    void reap_ended() {
        std::erase_if(children, [](platform::Child& child) {
            auto status = child.peek_exit();
            if (status && !status->has_value()) return false;
            (void)child.wait();
            return true;
        });
    }
};

class ChildOverlay final : public OverlayProcess {
public:
    // The child is moved in before its input is taken from it, which relies on child_ being
    // declared ahead of input_.
    ChildOverlay(platform::Child child, std::shared_ptr<ReleasedChildren> released)
        : child_(std::move(child)), input_(child_.take_stdin()), released_(std::move(released)) {}
    ChildOverlay(const ChildOverlay&) = delete;
    ChildOverlay& operator=(const ChildOverlay&) = delete;

    ~ChildOverlay() override {
        input_.reset();  // a standby process ends when its input closes
        // A child already waited for by stop() must not enter the list, or it would be waited for
        // twice.
        if (!stopped_) released_->children.push_back(std::move(child_));
    }

    bool running() override {
        auto status = child_.peek_exit();
        // The outer result says whether the check worked, the inner one holds a status once the
        // process has ended; only a successful check without a status means running.
        return status && !status->has_value();
    }

    bool write_and_close(std::string_view bytes) override {
        if (!input_) return false;
        const bool written = platform::write_all_quietly(input_.get(), bytes);
        // Closed even after a failed write, so the input serves a single call and a second one
        // returns false.
        input_.reset();
        return written;
    }

    void stop() override {
        input_.reset();
        (void)child_.kill();
        (void)child_.wait();
        stopped_ = true;
    }

private:
    platform::Child child_;
    platform::UniqueFd input_;
    std::shared_ptr<ReleasedChildren> released_;
    bool stopped_ = false;
};

}  // namespace

// Creating the first settings file turns none into a time, which also makes a waiting standby
// stale.
std::optional<FileTime> settings_modified_time() {
    const auto path = platform::settings_path();
    if (!path) return std::nullopt;
    struct stat info{};
    if (::stat(path->c_str(), &info) != 0) return std::nullopt;
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

DragWatchServices daemon_drag_watch_services(std::filesystem::path exe) {
    // Shared by the spawn function and every overlay it makes, so the list is still there when an
    // overlay is destroyed after the services.
    auto released = std::make_shared<ReleasedChildren>();
    DragWatchServices services;
    services.now = [] { return std::chrono::steady_clock::now(); };
    services.settings = [] { return read_settings_or_default(); };
    services.settings_modified_time = [] { return settings_modified_time(); };
    services.log = [](std::string_view line) { platform::log_line(line); };
    services.spawn = [exe = std::move(exe), released](const std::vector<std::string>& args,
                                                      bool piped_stdin) -> std::unique_ptr<OverlayProcess> {
        released->reap_ended();
        platform::Command command;
        command.program = exe;
        command.args = args;
        command.search_path = false;
        command.stdin_mode = piped_stdin ? platform::Stdio::Piped : platform::Stdio::Inherit;
        auto child = platform::spawn(command);
        if (!child) return nullptr;
        return std::make_unique<ChildOverlay>(std::move(*child), released);
    };
    return services;
}

void watch_drag_events(platform::Receiver<platform::SensorEvent> events, DragWatchServices services,
                       const std::stop_token& stop) {
    DragWatch watch(std::move(services));
    while (!stop.stop_requested()) {
        // Both the wait and the closed-channel test below use this one deadline: an empty result
        // at or past it is a quiet tick, an earlier one means no event can come any more.
        const auto deadline = std::chrono::steady_clock::now() + DRAG_WATCH_TICK;
        auto event = events.receive_until(deadline);
        if (event) {
            watch.on_event(drag_event_from_sensor(*event));
            continue;
        }
        // Nothing before the deadline: the channel was closed.
        if (std::chrono::steady_clock::now() < deadline) return;
        watch.on_quiet_tick();
    }
}

}  // namespace quintavel::app
