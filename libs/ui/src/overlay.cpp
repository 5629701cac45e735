// The overlay window's frame: standby command, placement at the pointer, folder choice, dragged
// files and rings, ring keys, hover and keys, drops, job messages, dismissal and the fades.
#include "quintavel/ui/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <variant>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/ui/rings.hpp"
#include "quintavel/ui/wheel_frame.hpp"

namespace quintavel::ui {

namespace fs = std::filesystem;

namespace {

// The constants of type double are seconds, compared with seconds_between or passed to
// request_frame_after.
constexpr double FADE_IN = 0.15;
constexpr double FADE_OUT = 0.12;
constexpr double PLACEMENT_WATCH = 3.0;
constexpr float PLACEMENT_TOLERANCE = 2.0F;
constexpr double WATCH_FRAME_INTERVAL = 0.05;
constexpr float PIXEL_DENSITY_TOLERANCE = 0.01F;
constexpr int PLACEMENT_REDOS = 2;
constexpr float SCREEN_MARGIN = 8.0F;
constexpr double SUCCESS_SHOWN = 0.75;
constexpr double FAILURE_SHOWN = 7.0;
// How long a wheel outlasts the drag that left it; a drag that comes back in time keeps it open.
constexpr double FILES_GONE = 0.7;
// The next three apply to a wheel that has not seen files yet: the general limit, the limit for a
// bare wheel, and the short one once the mouse button is up.
constexpr double NO_FILES = 8.0;
constexpr double NO_FILES_BARE = 90.0;
constexpr double BUTTON_UP_NO_FILES = 0.8;
constexpr double DRAG_FRAME_INTERVAL = 0.25;
constexpr double WAITING_FRAME_INTERVAL = 1.0;
constexpr double SNAPSHOT_RING_AND_HOVER = 0.6;
constexpr double SNAPSHOT_CAPTURE = 1.2;

// The shortest decimal form of the number (whole numbers without a decimal point).
std::string number_text(float value) {
    // 12.0F gives "12" and 12.5F gives "12.5".
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// No job, no outcome, not closing and no folder choice pending.
bool is_idle(const OverlayState& state) {
    // An outcome still on show counts as busy, so neither a ring change nor a drop is accepted
    // until the wheel has gone.
    return !state.job && !state.outcome && !state.closing_since && !state.pending_folder_action;
}

// The fade-out starts on the host's clock, so that the frames that follow measure it alike.
void begin_closing(OverlayState& state, OverlayHost& host) {
    // Only the first call sets the time, so asking again in later frames does not restart the
    // fade.
    if (!state.closing_since) state.closing_since = host.now();
    start_closing(state, host.repaint_fn());
}

// A reported file without a path is left out, so it cannot make the frame count as one with files.
std::vector<fs::path> paths_of(const std::vector<fs::path>& reported) {
    std::vector<fs::path> paths;
    std::ranges::copy_if(reported, std::back_inserter(paths), [](const fs::path& path) { return !path.empty(); });
    return paths;
}

bool key_held(desktop::ModifierKey key, const FrameInput& input, const platform::InputState& sample) {
    switch (key) {
        // Either source is enough: the window's own input or the sampled state.
        case desktop::ModifierKey::Shift: return input.shift || sample.shift;
        case desktop::ModifierKey::Cmd: return input.ctrl || sample.command;
        case desktop::ModifierKey::Ctrl: return input.alt || sample.control;
        case desktop::ModifierKey::Alt: return input.super || sample.option;
    }
    return false;
}

// The first ring whose key is held, in the order Convert, Tools, Actions.
std::optional<std::size_t> ring_by_key(const desktop::Modifiers& modifiers, const FrameInput& input,
                                       const platform::InputState& sample) {
    // The position in this array is the ring's index, so the order must match that of the rings.
    // With the Convert and Tools keys both held, ring 0 wins.
    const desktop::ModifierKey keys[] = {modifiers.convert, modifiers.tools, modifiers.actions};
    for (std::size_t ring = 0; ring < std::size(keys); ++ring)
        if (key_held(keys[ring], input, sample)) return ring;
    return std::nullopt;
}

// The folder remembered in the file: its text trimmed of white space, when it reads as text and
// is not blank.
std::optional<fs::path> remembered_folder(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !platform::is_valid_utf8(text)) return std::nullopt;
    constexpr std::string_view blanks = " \t\n\r\f\v";
    // Only the ends are trimmed: " /a b \n" gives "/a b".
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(blanks);
    return fs::path(text.substr(first, last - first + 1));
}

// Replaces the file's content with the folder's path; failures are of no consequence.
void remember_folder(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    // The error is not looked at, because opening the file then fails and ends the function.
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << platform::utf8_lossy(folder.native());
}

// Blocks in the folder chooser, then either starts the copy or move, or gives the sector back and
// closes the wheel.
void choose_folder_for(OverlayState& state, OverlayHost& host, PendingFolderAction pending) {
    const auto logs = host.logs_dir();
    // Without a logs folder nothing is remembered, but the choice still works.
    const std::optional<fs::path> memory = logs ? std::optional(*logs / "last-folder") : std::nullopt;
    host.activate_app();
    const std::optional<fs::path> start = memory ? remembered_folder(*memory) : std::nullopt;
    // The two calls must stay paired around the chooser, or the window keeps the wrong level
    // afterwards.
    host.set_normal_level(true);
    const auto chosen = host.choose_folder(start);
    host.set_normal_level(false);
    if (chosen) {
        if (memory) remember_folder(*memory, *chosen);
        host.start_copy_move(state, *chosen, pending.action == engine::FileAction::MoveTo, pending.sector);
        return;
    }
    // Nothing was chosen. The index is checked because it was stored in an earlier frame.
    if (pending.sector < state.sector_views.size()) state.sector_views[pending.sector].state = SectorState::Idle;
    begin_closing(state, host);
}

// Puts the window back when it is found away from the place setup_first_frame gave it. Clearing
// `placed` ends the watch, and with it the extra frames.
void place_window_watch(OverlayState& state, OverlayHost& host, Clock::time_point now) {
    if (!state.placed) return;
    if (!state.settings.trigger.pin_to_pointer || seconds_between(state.placed->at, now) > PLACEMENT_WATCH) {
        state.placed.reset();
        return;
    }
    const Placement placed = *state.placed;
    if (const auto where = host.outer_top_left()) {
        // Small differences are let through: for a target x of 100, a window at 101.5 stays and
        // one at 103 is moved.
        if (std::abs(where->x - placed.x) > PLACEMENT_TOLERANCE || std::abs(where->y - placed.y) > PLACEMENT_TOLERANCE) {
            host.log_line("wheel is at (" + number_text(where->x) + ", " + number_text(where->y) +
                          "), not yet or no longer in its place; moving it to (" + number_text(placed.x) + ", " +
                          number_text(placed.y) + ")");
            host.move_window_top_left(placed.x, placed.y);
        }
    }
    // Asked for even when the window is in place, since it may still be moved during the watch.
    host.request_frame_after(WATCH_FRAME_INTERVAL);
}

void read_job_messages(OverlayState& state, Clock::time_point now) {
    if (!state.job) return;
    // The outer optional tells whether the job has ended, the inner one holds its error text and
    // is empty on success.
    std::optional<std::optional<std::string>> finished;
    // Read now, because the job is reset before its sector is marked.
    const std::size_t sector = state.job->sector;
    // Takes everything that is waiting, so with several progress messages in one frame the last
    // one shows.
    while (auto message = state.job->receiver.try_receive()) {
        if (const auto* progress = std::get_if<desktop::JobMessage::Progress>(&message->value)) {
            if (sector < state.sector_views.size()) {
                SectorView& view = state.sector_views[sector];
                if (progress->fraction) {
                    view.state = SectorState::Progressing;
                    view.progress = static_cast<float>(*progress->fraction);
                } else {
                    // Without a fraction the sector is shown as running, with no amount of
                    // progress.
                    view.state = SectorState::Running;
                }
            }
        } else {
            finished = std::get<desktop::JobMessage::Finished>(message->value).text;
        }
    }
    if (!finished) return;
    drop_running_job(*state.job);
    state.job.reset();
    if (sector < state.sector_views.size())
        state.sector_views[sector].state = *finished ? SectorState::Failed : SectorState::Done;
    // The text is moved out only here, after the line above has tested it for failure.
    state.outcome = DropOutcome{now, std::move(*finished)};
}

// Decides by the wheel's situation whether it closes now or when to look again. The order matters:
// an outcome comes before everything else, then the wheel's own files or job, then the drag.
void dismiss(OverlayState& state, OverlayHost& host, const FrameInput& input, const platform::InputState& sample,
             bool live, Clock::time_point now) {
    if (state.outcome) {
        const double shown = seconds_between(state.outcome->at, now);
        // No text means success, which shows briefly. A failure stays longer so that it can be
        // read, and a released button ends it early.
        if (!state.outcome->text) {
            if (shown > SUCCESS_SHOWN) begin_closing(state, host);
            else host.request_frame_after(SUCCESS_SHOWN - shown);
        } else if (input.any_released || shown > FAILURE_SHOWN) {
            begin_closing(state, host);
        } else {
            host.request_frame_after(FAILURE_SHOWN - shown);
        }
    } else if (state.has_files || state.job) {
        // The wheel stays for its own files and while its job runs.
    } else if (live) {
        state.files_seen = true;
        // The files are back, so the next time they go the full grace period starts again.
        state.files_gone_since.reset();
    } else if (state.files_seen) {
        // The first frame without files starts the clock. Half a second later the next frame is
        // asked for in 0.2 seconds, and the wheel closes once more than 0.7 have passed.
        if (!state.files_gone_since) state.files_gone_since = now;
        const double gone = seconds_between(*state.files_gone_since, now);
        // Nothing else may wake a wheel whose drag has ended (the pointer may stay still).
        if (gone > FILES_GONE) begin_closing(state, host);
        else host.request_frame_after(FILES_GONE - gone);
    } else {
        // No files have been seen so far. A bare wheel, opened without files or a position, gets
        // 90 seconds; one opened at the pointer gets 8, or 0.8 when the button is no longer down.
        const double open = seconds_between(state.opened_at, now);
        if (open > (state.bare ? NO_FILES_BARE : NO_FILES)) {
            begin_closing(state, host);
        } else if (!state.bare && !sample.button_down && open > BUTTON_UP_NO_FILES) {
            begin_closing(state, host);
        }
    }
}

void show_snapshot_request(OverlayState& state, OverlayHost& host, Clock::time_point now) {
    if (!state.snapshot) return;
    const double open = seconds_between(state.opened_at, now);
    // The ring and the hover are set from 0.6 seconds on and the picture is asked for from 1.2 on,
    // so the frames in between are already drawn with them.
    if (!state.files.empty() && open >= SNAPSHOT_RING_AND_HOVER) {
        const std::size_t ring = state.snapshot->ring;
        if (ring < state.rings.size() && ring != state.current_ring && !state.rings[ring].empty()) {
            state.current_ring = ring;
            sector_label_and_icon(state);
        }
        const auto hover = state.snapshot->hover;
        // An index past the sectors clears the hover instead of pointing at nothing.
        state.hovered = hover && *hover < state.sector_views.size() ? hover : std::nullopt;
        if (open >= SNAPSHOT_CAPTURE) host.request_snapshot(*state.snapshot);
    }
    // Keeps the frames coming, as these steps depend on time alone.
    host.request_frame_after(0);
}

std::string rect_text(const std::optional<ScreenRect>& rect) {
    // A rectangle at 10, 20 of 100 by 50 gives "[[10 20] - [110 70]]": the corners, not the size.
    if (!rect) return "None";
    return "[[" + number_text(rect->left) + " " + number_text(rect->top) + "] - [" +
           number_text(rect->left + rect->width) + " " + number_text(rect->top + rect->height) + "]]";
}

}  // namespace

// ---- Host defaults ----------------------------------------------------------------------------

void OverlayHost::log_timing(std::string_view label) { platform::log_timing(label); }

// The `ui::` is needed: without it the name would mean this method, which would then call itself.
// The same holds for the two forwarding methods below.
desktop::Settings OverlayHost::load_window_settings() { return ui::load_window_settings(); }

// Always gives usable settings: the defaults stand in when there is no path or the file cannot be
// loaded.
desktop::Settings load_window_settings() {
    const auto path = platform::settings_path();
    if (!path) return desktop::default_settings();
    auto loaded = desktop::load_settings(*path);
    if (!loaded) {
        std::cerr << "quintavel: ignoring unreadable settings (" << platform::core_error_text(loaded.error()) << ")\n";
        return desktop::default_settings();
    }
    return *std::move(loaded);
}

std::optional<fs::path> OverlayHost::logs_dir() const { return platform::logs_dir(); }

void OverlayHost::drop_on_sector(OverlayState& state, std::size_t sector) {
    ui::drop_on_sector(state, repaint_fn(), sector);
}

void OverlayHost::start_copy_move(OverlayState& state, const fs::path& folder, bool is_move, std::size_t sector) {
    ui::start_copy_move(state, repaint_fn(), folder, is_move, sector);
}

// ---- Creation ---------------------------------------------------------------------------------

OverlayGeometry overlay_geometry(float scale) {
    // The wheel is a square of 436 times the scale with 54 more above it, and the window is never
    // narrower than 464. Scale 1 gives 464 by 490 with the centre at 232, 272; scale 2 gives 872
    // by 926 with the centre at 436, 490.
    OverlayGeometry geometry;
    geometry.width = std::max(436.0F * scale, 464.0F);
    geometry.height = 436.0F * scale + 54.0F;
    geometry.centre_x = geometry.width / 2.0F;
    geometry.centre_y = 218.0F * scale + 54.0F;
    return geometry;
}

std::optional<Point> overlay_initial_top_left(const OverlayRequest& request, float scale) {
    // A standby window waits far outside the usual screen area until its command comes.
    if (request.standby) return Point{-32000.0F, -32000.0F};
    if (!request.at) return std::nullopt;
    const OverlayGeometry geometry = overlay_geometry(scale);
    // Puts the wheel's centre on the requested point: 500, 400 at scale 1 gives a top left of 268,
    // 128.
    return Point{static_cast<float>(request.at->first) - geometry.centre_x,
                 static_cast<float>(request.at->second) - geometry.centre_y};
}

OverlayState create_overlay_state(const OverlayRequest& request, desktop::Settings settings,
                                  std::shared_ptr<ConverterSlot> slot, std::optional<SnapshotRequest> snapshot,
                                  Clock::time_point now, const DefaultReader& read_default) {
    // A snapshot may ask for a theme of its own.
    if (snapshot && snapshot->theme == 0) settings.appearance.theme = desktop::Theme::Light;
    // Any other value keeps the theme of the settings.
    if (snapshot && snapshot->theme == 1) settings.appearance.theme = desktop::Theme::Dark;

    OverlayState state;
    state.palette = overlay_palette(resolve_palette(settings.appearance, read_default), settings.appearance.overlay_style);
    state.floating = state.palette.floating;
    const float scale = settings.appearance.wheel_scale;
    const OverlayGeometry geometry = overlay_geometry(scale);
    state.half_width = geometry.centre_x;
    state.centre_y = geometry.centre_y;
    state.scale = scale;
    state.ui_language = desktop::resolve_ui_language(settings.language);
    // Moved only after the palette, the scale and the language have been read from it.
    state.settings = std::move(settings);
    state.converter_slot = std::move(slot);
    if (request.ring) state.ring_request = static_cast<std::size_t>(*request.ring);
    // The rings need the converters, so the files wait here until take_converters has them.
    if (!request.files.empty()) state.pending_ring_files = request.files;
    state.at = request.at;
    state.opened_at = now;
    state.has_files = !request.files.empty();
    // Opened with neither files nor a position, so there is no drag to follow and the longer time
    // limit applies.
    state.bare = request.files.empty() && !request.at;
    state.snapshot = std::move(snapshot);
    return state;
}

// Both fades run from 0 to 1 and the smaller one counts, so a wheel closed while still fading in
// does not jump to full opacity. The cubic curve rises fast at first: halfway through the fade-in,
// at 0.075 seconds, the opacity is 1 - 0.5³ = 0.875.
float overlay_opacity(const OverlayState& state, Clock::time_point now) {
    const double open = seconds_between(state.opened_at, now) / FADE_IN;
    const double close = state.closing_since ? 1.0 - seconds_between(*state.closing_since, now) / FADE_OUT : 1.0;
    const double g = std::clamp(std::isnan(close) ? open : std::min(open, close), 0.0, 1.0);
    return static_cast<float>(1.0 - std::pow(1.0 - g, 3.0));
}

// ---- The frame --------------------------------------------------------------------------------

void take_converters(OverlayState& state, OverlayHost& host, bool wait) {
    if (state.converters_taken) return;
    std::optional<tools::Converters> value = state.converter_slot ? state.converter_slot->try_get() : std::nullopt;
    if (!value) {
        // Without `wait` the frame goes on and a later one asks again. With it, the detection runs
        // right here and holds up the frame.
        if (!wait) return;
        auto detected = host.detect_converters();
        if (state.converter_slot) {
            state.converter_slot->fill(std::move(detected));
            // Read back from the slot, so that this overlay uses what the slot holds.
            value = state.converter_slot->try_get();
        } else {
            value = std::move(detected);
        }
    }
    state.converters = *std::move(value);
    state.converters_taken = true;
    if (state.pending_ring_files) {
        // Moved out and cleared before the rings are built, so the files are used once.
        auto files = std::move(*state.pending_ring_files);
        state.pending_ring_files.reset();
        build_rings(state, std::move(files));
    }
}

// Runs again whenever first_frame_done is set back to false, which is how overlay_logic has the
// window placed anew.
void setup_first_frame(OverlayState& state, OverlayHost& host) {
    if (state.first_frame_done) return;
    state.first_frame_done = true;
    // Remembered so that overlay_logic can notice a change of density after the move.
    state.ppp = host.pixels_per_point();
    if (state.at) {
        const auto [x, y] = *state.at;
        const OverlayGeometry geometry = overlay_geometry(state.settings.appearance.wheel_scale);
        float x0 = static_cast<float>(x) - geometry.centre_x;
        float y0 = static_cast<float>(y) - geometry.centre_y;
        if (const auto area = host.visible_area_at(x, y)) {
            const float left = area->left + SCREEN_MARGIN;
            const float top = area->top + SCREEN_MARGIN;
            const float right = area->left + area->width - geometry.width - SCREEN_MARGIN;
            const float bottom = area->top + area->height - geometry.height - SCREEN_MARGIN;
            // On an area smaller than the window, right falls below left, and std::clamp needs
            // ordered bounds. With left 0, width 400 and scale 1, right is -72 and left is 8, so
            // the window goes to 8.
            x0 = std::clamp(x0, left, std::max(left, right));
            y0 = std::clamp(y0, top, std::max(top, bottom));
        }
        host.move_window_top_left(x0, y0);
        // Starts the placement watch from the position after clamping.
        state.placed = Placement{x0, y0, host.now()};
    }
    host.log_line(std::string("window: floating=") + (state.floating ? "true" : "false") +
                  ", ppp=" + number_text(state.ppp) + ", inner=" + rect_text(host.inner_rect()));
}

// One step of the overlay. The order counts: standby and placement first, then the folder choice,
// then files before rings, rings before hover, hover before drops, and job messages before
// dismissal, since each step uses what the earlier ones left in the state. The time is read once
// for the steps below.
void overlay_logic(OverlayState& state, OverlayHost& host, const FrameInput& input) {
    const Clock::time_point now = host.now();
    if (!state.first_frame_done) host.log_timing("first frame");

    // A hidden standby overlay waits off-screen for its one command.
    if (state.standby_receiver) {
        auto command = state.standby_receiver->try_receive();
        // Until the command comes only the placement is done; rings, time limits and closing wait.
        if (!command) {
            setup_first_frame(state, host);
            return;
        }
        host.log_timing("standby shown");
        state.standby_receiver.reset();
        state.settings = host.load_window_settings();
        state.at = std::pair{command->x, command->y};
        state.ring_request = command->ring ? std::optional<std::size_t>(*command->ring) : std::nullopt;
        state.bare = false;
        // Makes the call below place the window at the new point.
        state.first_frame_done = false;
        // The fade-in and the time limits count from being shown, not from the hidden start.
        state.opened_at = now;
        host.start_input_poll();
    }

    setup_first_frame(state, host);
    // Placed anew once the window lands on a screen of another pixel density.
    if (state.first_frame_done && state.at && state.placement_repeats < PLACEMENT_REDOS &&
        std::abs(host.pixels_per_point() - state.ppp) > PIXEL_DENSITY_TOLERANCE) {
        // Counted, so that a window whose density keeps changing is not moved without end.
        ++state.placement_repeats;
        state.first_frame_done = false;
        setup_first_frame(state, host);
    }
    place_window_watch(state, host, now);

    if (state.pending_folder_action) {
        const PendingFolderAction pending = *state.pending_folder_action;
        // Cleared before the chooser opens, so that one request opens it once and the state no
        // longer counts as pending when the copy starts.
        state.pending_folder_action.reset();
        choose_folder_for(state, host, pending);
    }

    // Only looks whether they are ready; the drag further down is what waits for them.
    take_converters(state, host, false);

    if (state.closing_since) {
        // The window closes once the fade is complete; until then each frame asks for the next at
        // once.
        if (seconds_between(*state.closing_since, now) >= FADE_OUT) host.close_window();
        else host.request_frame_after(0);
    } else if (seconds_between(state.opened_at, now) < FADE_IN) {
        host.request_frame_after(0);
    }

    // The dragged paths of this frame.
    std::optional<platform::InputState> sample;
    std::vector<fs::path> hovering = paths_of(input.hovered_files);
    if (hovering.empty() && !state.standby_receiver && state.at && !state.has_files && !state.bare) {
        // Opened at the pointer: the files come from the drag itself while the button is down.
        sample = host.input_state();
        if (sample->button_down) {
            // The reader is started on the first such frame only, and later frames use the same
            // channel.
            if (!state.drag_files_receiver) {
                auto [sender, receiver] = platform::make_channel<std::vector<fs::path>>(0);
                state.drag_files_receiver = std::move(receiver);
                host.start_drag_file_reader(std::move(sender));
            }
            while (auto files = state.drag_files_receiver->try_receive()) state.drag_files = std::move(*files);
            // The last list is kept, so frames without a new message still have the files while
            // the button is down.
            hovering = state.drag_files;
        }
    }
    const std::vector<fs::path> dropped = paths_of(input.dropped_files);
    const bool live = !hovering.empty() || !dropped.empty();
    // Tells whether the regular wake-ups near the end can be left out. files_seen still has its
    // value from earlier frames here, because dismiss sets it later.
    const bool quiet = live ? state.has_files : (state.files_seen || state.has_files);

    // Once the drag has gone, an empty sample replaces the sampled input, so only the window's own
    // input counts. After these two statements `sample` holds a value, which the code below relies
    // on.
    if (!state.has_files && !live && state.files_seen) sample = platform::InputState{};
    else if (!sample) sample = host.input_state();

    if (live) {
        // Files are here and the rings cannot be built without the converters, so this call waits.
        take_converters(state, host, true);
        state.pending_ring_files.reset();
    }

    // Built for the first files only; a later frame of the same drag keeps the rings it has.
    if (is_idle(state) && state.files.empty() && !hovering.empty()) build_rings(state, hovering);

    // Ring choice: the requested ring once, else the ring whose key is held.
    if (is_idle(state) && !state.files.empty()) {
        std::optional<std::size_t> candidate;
        if (state.ring_request) {
            candidate = state.ring_request;
            // Used up even when that ring turns out to be empty or missing, so from the next frame
            // on the keys decide.
            state.ring_request.reset();
        } else {
            candidate = ring_by_key(state.settings.modifiers, input, *sample);
        }
        // An empty ring is never switched to, and staying on the same ring does not rebuild the
        // labels.
        if (candidate && *candidate < state.rings.size() && *candidate != state.current_ring &&
            !state.rings[*candidate].empty()) {
            state.current_ring = *candidate;
            sector_label_and_icon(state);
            host.log_line("ring " + std::to_string(*candidate) + ", by its key");
        }
    }

    // Pointer, hover and keys.
    std::optional<Point> pointer = input.pointer;
    if (sample->location) {
        // The sampled position is on the screen, so the window's inner corner is taken off: 900,
        // 500 with the corner at 668, 228 gives 232, 272. It replaces the window's own pointer.
        if (const auto inner = host.inner_rect())
            pointer = Point{static_cast<float>(sample->location->x) - inner->left,
                            static_cast<float>(sample->location->y) - inner->top};
    }
    const std::size_t count = state.sector_views.size();
    if (!is_idle(state)) {
        state.hovered.reset();
    } else {
        // Files from a drag count only while the drag is live; the wheel's own files count
        // throughout.
        const bool can_hover = !state.files.empty() && (state.has_files || live) && pointer && count > 0;
        state.hovered = can_hover ? hit_sector(pointer, Point{state.half_width, state.centre_y}, state.scale, count)
                                  : std::nullopt;
        if (!state.files.empty() && count > 0) {
            if (pointer != state.last_pointer) {
                state.last_pointer = pointer;
                // Moving the pointer takes the choice back from the keyboard.
                state.key_selection.reset();
            }
            if (input.next) {
                // Wraps at the ends. With 6 sectors, next goes from 5 to 0 and previous from 0 to
                // 5; with none selected they start at 0 and 5.
                state.key_selection = state.key_selection ? (*state.key_selection + 1) % count : 0;
            } else if (input.previous) {
                state.key_selection = state.key_selection ? (*state.key_selection + count - 1) % count : count - 1;
            }
            // Digits count from 1, so 3 starts sector 2; a digit beyond the last sector does
            // nothing.
            if (input.digit && *input.digit >= 1 && static_cast<std::size_t>(*input.digit - 1) < count) {
                host.drop_on_sector(state, static_cast<std::size_t>(*input.digit - 1));
            } else if (input.activate && state.key_selection) {
                host.drop_on_sector(state, *state.key_selection);
            }
            // The keyboard's choice wins over the pointer until the pointer moves.
            if (state.key_selection) state.hovered = state.key_selection;
        }
    }

    // Release and click.
    if (!dropped.empty() && is_idle(state)) {
        if (state.files.empty()) build_rings(state, dropped);
        if (state.hovered) host.drop_on_sector(state, *state.hovered);
        else begin_closing(state, host);
    } else if (state.has_files && is_idle(state) && input.primary_clicked && state.hovered) {
        host.drop_on_sector(state, *state.hovered);
    }

    // Read before the dismissal, so that an outcome that has just come in is timed from this
    // frame.
    read_job_messages(state, now);

    if (sample->escape || input.escape_pressed) {
        // Only asks the job to stop; it stays in the state while the wheel fades.
        if (state.job) state.job->cancel.cancel();
        begin_closing(state, host);
    } else {
        dismiss(state, host, input, *sample, live, now);
    }

    if (!quiet) {
        const double open = seconds_between(state.opened_at, now);
        if (live) host.request_frame_after(DRAG_FRAME_INTERVAL);
        else if (std::floor(open) < (state.bare ? NO_FILES_BARE : NO_FILES)) host.request_frame_after(WAITING_FRAME_INTERVAL);
    }

    // Comes last, so that the requested ring and hover replace what the pointer and keys chose.
    show_snapshot_request(state, host, now);
}

void overlay_ui(OverlayState& state, OverlayHost& host) {
    const FrameClicks clicks = wheel_frame(overlay_opacity(state, host.now()), state);
    // A click reported by the drawing takes the same way as a drop or a digit key.
    if (clicks.sector) host.drop_on_sector(state, *clicks.sector);
}

// ---- After the window ---------------------------------------------------------------------------

bool finish_running_job(OverlayState& state, std::chrono::milliseconds conversion_limit) {
    // However the window went, the job is not wanted any more.
    if (state.job) state.job->cancel.cancel();
    // File actions run to their end (a half-copied or half-moved folder is worse than a wait);
    // conversions get the limit. Earlier jobs still running are waited for the same way.
    const bool ended = wait_for_jobs(conversion_limit);
    // Let go of only after the wait, whether or not the jobs ended within the limit.
    if (state.job) {
        drop_running_job(*state.job);
        state.job.reset();
    }
    return ended;
}

}  // namespace quintavel::ui
