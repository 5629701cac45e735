// The overlay's frame logic driven by a fake host: a clock the test advances, a scripted input
// sample, a made-up screen and folder chooser, and every call the logic makes recorded.
#include "headless_gui.hpp"
#include "quintavel/ui/overlay.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "quintavel/testing.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/rings.hpp"

namespace quintavel::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests write the answers into the plain fields and read back what the logic did from the vectors
// and counters. Nothing here moves by itself: time passes only when a test changes `clock`, and a
// requested frame happens only when a test calls overlay_logic again.
class FakeHost : public OverlayHost {
public:
    // An hour past the epoch, so a default-constructed time point lies well before the present and
    // a test can still take times shortly before now.
    Clock::time_point clock = Clock::time_point{} + 1h;
    platform::InputState sample;
    float ppp = 1.0F;
    // Where the window's content lies on the screen; the drop test adds this origin to the wheel's
    // centre to place the global pointer.
    std::optional<ScreenRect> inner;
    // Empty means that the point asked about is on no screen.
    std::optional<ScreenRect> visible;
    // Follows move_window_top_left; a test overwrites it to play a window manager that puts the
    // window elsewhere.
    std::optional<Point> outer;
    std::optional<fs::path> logs;
    // Empty plays a user who cancels the chooser.
    std::optional<fs::path> chooser_answer;
    desktop::Settings loaded_settings;

    // Delays in seconds, oldest first; 0.0 asks for a frame at once.
    std::vector<double> frame_requests;
    std::vector<Point> moves;
    std::vector<bool> levels;
    std::vector<std::optional<fs::path>> chooser_starts;
    std::vector<std::string> lines;
    std::vector<std::string> timings;
    std::vector<std::size_t> drops;
    std::vector<std::tuple<fs::path, bool, std::size_t>> copy_moves;
    std::atomic<int> repaints = 0;  // frames asked for at once through `repaint_fn`, from any thread
    int closes = 0;
    int activations = 0;
    int polls = 0;
    int reader_starts = 0;
    int detections = 0;
    int snapshots = 0;
    // Holds a value once the logic has started the reader. A test sends the dragged files through
    // it, in place of a thread that reads them.
    std::optional<platform::Sender<std::vector<fs::path>>> drag_sender;

    // The cast cuts off a fraction of a clock tick, so the step can be shorter than asked by less
    // than one tick, never longer.
    void advance(double seconds) { clock += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)); }

    Clock::time_point now() const override { return clock; }
    platform::InputState input_state() override { return sample; }
    void request_frame_after(double seconds) override { frame_requests.push_back(seconds); }
    RepaintFn repaint_fn() override {
        // The callback keeps a pointer to this host, so it must not outlive it. The tests declare
        // the host before the state, which is therefore destroyed first.
        return [this] { ++repaints; };
    }
    float pixels_per_point() const override { return ppp; }
    std::optional<ScreenRect> inner_rect() const override { return inner; }
    std::optional<Point> outer_top_left() const override { return outer; }
    void move_window_top_left(float x, float y) override {
        moves.push_back({x, y});
        // The move takes effect at once. Without this the placement watch would find no window
        // position, or an old one, after a move.
        outer = Point{x, y};
    }
    // The same area for every point, since the tests have one screen or none.
    std::optional<ScreenRect> visible_area_at(std::int32_t, std::int32_t) const override { return visible; }
    void set_normal_level(bool normal) override { levels.push_back(normal); }
    void close_window() override { ++closes; }
    void activate_app() override { ++activations; }
    std::optional<fs::path> choose_folder(const std::optional<fs::path>& start) override {
        chooser_starts.push_back(start);
        return chooser_answer;
    }
    void start_input_poll() override { ++polls; }
    void start_drag_file_reader(platform::Sender<std::vector<fs::path>> sender) override {
        ++reader_starts;
        drag_sender = std::move(sender);
    }
    tools::Converters detect_converters() override {
        ++detections;
        return {};
    }
    void request_snapshot(SnapshotRequest& request) override {
        ++snapshots;
        // Counts as taken at once, with no picture made.
        request.taken = true;
    }
    void log_line(std::string_view line) override { lines.emplace_back(line); }
    void log_timing(std::string_view label) override { timings.emplace_back(label); }
    desktop::Settings load_window_settings() override { return loaded_settings; }
    std::optional<fs::path> logs_dir() const override { return logs; }
    // Records the sector and leaves the state alone, so the wheel stays idle after a drop and a
    // test can go on pressing keys on the same state.
    void drop_on_sector(OverlayState&, std::size_t sector) override { drops.push_back(sector); }
    void start_copy_move(OverlayState&, const fs::path& folder, bool is_move, std::size_t sector) override {
        copy_moves.emplace_back(folder, is_move, sector);
    }

    // Compares whole lines, so a change of wording or number format in a log line fails the tests
    // that name it.
    bool logged(std::string_view line) const { return std::ranges::find(lines, line) != lines.end(); }
};

// With this slot the first frame that has files can take the converters at once, so tests about
// other things need neither wait nor detect.
std::shared_ptr<ConverterSlot> filled_slot() {
    auto slot = std::make_shared<ConverterSlot>();
    slot->fill({});
    return slot;
}

// Tests that check positions fix the scale, so that their numbers don't hang on the default
// setting.
desktop::Settings settings_with_scale(float scale) {
    desktop::Settings settings;
    settings.appearance.wheel_scale = scale;
    return settings;
}

// The default scale of 1.0 puts the wheel's centre at (232, 272) in its window, which the expected
// positions below rely on. The default slot is a new one for each call, so no two states share it.
OverlayState make_state(FakeHost& host, OverlayRequest request, desktop::Settings settings = settings_with_scale(1.0F),
                        std::shared_ptr<ConverterSlot> slot = filled_slot()) {
    return create_overlay_state(request, std::move(settings), std::move(slot), std::nullopt, host.now());
}

// A wheel for its own files (`overlay FILES`), past its fade-in.
OverlayState own_files(FakeHost& host, std::vector<fs::path> files = {"/photos/a.png"}) {
    OverlayRequest request;
    request.files = std::move(files);
    OverlayState state = make_state(host, request);
    // The request's files are only pending until this first frame, which takes them and builds the
    // rings and sector views.
    overlay_logic(state, host, {});
    host.advance(0.2);
    return state;
}

// A wheel the drag watch opened at the pointer, before any files are known.
OverlayRequest at_pointer_request() {
    OverlayRequest request;
    // At scale 1 the window's top left is asked for at (400 - 232, 400 - 272) = (168, 128).
    request.at = std::pair{400, 400};
    return request;
}
OverlayState at_pointer(FakeHost& host) { return make_state(host, at_pointer_request()); }

FrameInput hovering(std::vector<fs::path> files) {
    FrameInput input;
    input.hovered_files = std::move(files);
    return input;
}

TEST(OverlayCreation, WindowGeometryByScale) {
    struct Case {
        float scale;
        OverlayGeometry expected;
    };
    // The rows follow from 218 points times the scale. At 1.5 that is 327: the centre is 327 + 54
    // = 381 down, the height 381 + 327 = 708 and the width 2 * 327 = 654. The width never falls
    // below 464 here: at 1.0 twice 218 would be 436, so 464 and a centre_x of 232 hold.
    const Case cases[] = {
        {0.75F, {464, 381, 232, 217.5F}},
        {1.5F, {654, 708, 327, 381}},
        {0.85F, {464, 424.6F, 232, 239.3F}},
        {1.0F, {464, 490, 232, 272}},
    };
    for (const auto& c : cases) {
        const OverlayGeometry geometry = overlay_geometry(c.scale);
        EXPECT_NEAR(geometry.width, c.expected.width, 1e-3) << c.scale;
        EXPECT_NEAR(geometry.height, c.expected.height, 1e-3) << c.scale;
        EXPECT_NEAR(geometry.centre_x, c.expected.centre_x, 1e-3) << c.scale;
        EXPECT_NEAR(geometry.centre_y, c.expected.centre_y, 1e-3) << c.scale;
    }
    OverlayRequest at;
    at.at = std::pair{100, 100};
    // 100 - 232 and 100 - 272. The result may be off the screen; keeping it inside the visible
    // area is left to the first frame.
    EXPECT_EQ(overlay_initial_top_left(at, 1.0F), (Point{-132, -172}));
    OverlayRequest standby;
    standby.standby = true;
    // A standby window waits far outside the screen until its command comes.
    EXPECT_EQ(overlay_initial_top_left(standby, 1.0F), (Point{-32000, -32000}));
    // With neither a pointer nor standby no position is asked for.
    EXPECT_EQ(overlay_initial_top_left(OverlayRequest{}, 1.0F), std::nullopt);
}

TEST(OverlayCreation, InitialStateFollowsTheRequest) {
    FakeHost host;
    struct Case {
        OverlayRequest request;
        bool has_files;
        bool bare;
    };
    OverlayRequest with_files;
    with_files.files = {"/a.png"};
    with_files.ring = 2;
    OverlayRequest at;
    at.at = std::pair{5, 6};
    OverlayRequest standby;
    standby.standby = true;
    // `bare` means neither files nor a pointer position, so a standby wheel is bare as well as an
    // empty request.
    const Case cases[] = {{with_files, true, false}, {at, false, false}, {standby, false, true}, {{}, false, true}};
    for (const auto& c : cases) {
        desktop::Settings settings = settings_with_scale(0.75F);
        settings.appearance.overlay_style = desktop::OverlayStyle::Solid;
        const OverlayState state = make_state(host, c.request, settings);
        EXPECT_EQ(state.has_files, c.has_files);
        EXPECT_EQ(state.bare, c.bare);
        EXPECT_EQ(state.at, c.request.at);
        EXPECT_EQ(state.opened_at, host.now());
        EXPECT_EQ(state.ring_request, c.request.ring);
        // The files are held back here while `files` is still empty; the first frame moves them
        // over.
        EXPECT_EQ(state.pending_ring_files.has_value(), c.has_files);
        EXPECT_TRUE(state.files.empty());
        // False although the slot is filled: the converters are taken by a frame, not at creation.
        EXPECT_FALSE(state.converters_taken);
        // At 0.75 the smallest width of 464 applies, so half is 232, while the centre is 218 *
        // 0.75 + 54 = 217.5 down.
        EXPECT_FLOAT_EQ(state.half_width, 232);
        EXPECT_FLOAT_EQ(state.centre_y, 217.5F);
        EXPECT_FLOAT_EQ(state.scale, 0.75F);
        EXPECT_FALSE(state.floating);
        EXPECT_TRUE(state.palette.in_overlay);
    }
}

TEST(OverlayCreation, SnapshotThemeOverridesTheSettings) {
    FakeHost host;
    desktop::Settings settings;
    settings.appearance.theme = desktop::Theme::Light;
    SnapshotRequest dark;
    dark.theme = 1;
    const auto state = create_overlay_state({}, settings, filled_slot(), dark, host.now());
    EXPECT_TRUE(state.palette.dark);
    // The override goes into the state's copy of the settings too, so a palette made from them
    // later stays dark.
    EXPECT_EQ(state.settings.appearance.theme, desktop::Theme::Dark);
}

// Each case sets up a wheel, lets `before` seconds pass (not closing yet), then `after` (closing).
TEST(OverlayDismissal, TimersStartTheFadeOut) {
    struct Case {
        const char* name;
        std::function<OverlayState(FakeHost&)> setup;
        FrameInput input;
        double before;
        double after;
    };
    // The outer call fixes the text and the inner one builds the wheel when the case runs, with
    // that case's own host. No text is a success. The outcome carries the host's present time,
    // from which its time limit counts.
    const auto with_outcome = [](std::optional<std::string> text) {
        return [text](FakeHost& host) {
            OverlayState state = own_files(host);
            state.outcome = DropOutcome{host.now(), text};
            return state;
        };
    };
    // Both frames run at the same clock reading, so the 0.7 s of the case count from the frame
    // that saw the files go.
    const auto files_gone = [](FakeHost& host) {
        OverlayState state = at_pointer(host);
        overlay_logic(state, host, hovering({"/photos/a.png"}));
        overlay_logic(state, host, {});  // the files went away
        return state;
    };
    const auto button = [](bool down) {
        return [down](FakeHost& host) {
            // The sample stays in the host, so the button is still held or up in the later frames.
            // It decides between a limit of 0.8 s and one of 8 s.
            host.sample.button_down = down;
            return at_pointer(host);
        };
    };
    const auto bare = [](FakeHost& host) { return make_state(host, {}); };
    FrameInput click;
    click.any_released = true;
    // A limit is passed, not reached: a success stays at 0.75 s and starts to fade at 0.751 s. A
    // click ends a failure long before its 7 s; the -1 leaves out the earlier check for that case.
    const Case cases[] = {
        {"success", with_outcome(std::nullopt), {}, 0.75, 0.751},
        {"failure", with_outcome("it broke"), {}, 7.0, 7.001},
        {"failure, click", with_outcome("it broke"), click, -1, 0.1},
        {"files gone", files_gone, {}, 0.7, 0.701},
        {"no files, button up", button(false), {}, 0.8, 0.801},
        {"no files, button down", button(true), {}, 8.0, 8.001},
        {"bare", bare, {}, 90.0, 90.001},
    };
    for (const auto& c : cases) {
        FakeHost host;
        OverlayState state = c.setup(host);
        const auto start = host.now();
        if (c.before >= 0) {
            host.clock = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.before));
            overlay_logic(state, host, {});
            EXPECT_FALSE(state.closing_since) << c.name;
        }
        // Set from `start`, not added to the earlier step, so `after` is the whole time since the
        // setup.
        host.clock = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.after));
        overlay_logic(state, host, c.input);
        // The fade starts at the time of the frame that noticed the limit, not at the limit
        // itself.
        EXPECT_EQ(state.closing_since, host.now()) << c.name;
    }
}

// With no input at all once the wheel should go (the pointer still, the placement watch over),
// the frames the logic asks for are the only ones: they alone must carry the wheel to its close.
TEST(OverlayDismissal, TheFramesItAsksForAloneCloseTheWheel) {
    struct Case {
        const char* name;
        std::function<OverlayState(FakeHost&)> setup;
        double closes_by;  // seconds after the setup, fade-out included
    };
    // The button is held in the sample for both hovering frames. Only the last frame sees it up
    // and the files gone, so the 0.7 s count from there.
    const auto drag_released = [](FakeHost& host) {
        OverlayState state = at_pointer(host);
        host.sample.button_down = true;
        overlay_logic(state, host, hovering({"/photos/a.png"}));
        host.advance(4.0);  // a long drag: the placement watch has ended
        overlay_logic(state, host, hovering({"/photos/a.png"}));
        host.sample.button_down = false;  // released outside the wheel, nothing dropped
        overlay_logic(state, host, {});
        return state;
    };
    // Runs one frame after setting the outcome, because the loop below lives on requests made by a
    // frame; without it there would be nothing to start from.
    const auto outcome = [](std::optional<std::string> text) {
        return [text](FakeHost& host) {
            OverlayState state = own_files(host);
            state.outcome = DropOutcome{host.now(), text};
            overlay_logic(state, host, {});
            return state;
        };
    };
    // The limit that starts the fade plus the 0.12 s of the fade itself.
    const Case cases[] = {
        {"drag released without a drop", drag_released, 0.7 + 0.12},
        {"success", outcome(std::nullopt), 0.75 + 0.12},
        {"failure", outcome("it broke"), 7.0 + 0.12},
    };
    for (const auto& c : cases) {
        FakeHost host;
        OverlayState state = c.setup(host);
        const auto start = host.now();
        // 1000 frames of at least 1/60 s are more than 16 s, past the longest case of 7.12 s, so
        // the bound only stops a wheel that asks for frames without end.
        for (int frame = 0; frame < 1000 && host.closes == 0; ++frame) {
            // With nothing asked for, a window without input would get no further frame. The wheel
            // would stay, and the check on `closes` reports it.
            if (host.frame_requests.empty() && host.repaints == 0) break;
            // The earliest request decides when the window wakes. The check before makes sure the
            // list is not empty when it is read.
            const double next = host.repaints > 0 ? 0.0 : *std::ranges::min_element(host.frame_requests);
            // Both are emptied before the frame runs, so the next round sees only what that frame
            // asked for. A request from an earlier frame doesn't count on.
            host.frame_requests.clear();
            host.repaints = 0;
            host.advance(std::max(next, 1.0 / 60));  // a frame asked for at once comes with the next refresh
            overlay_logic(state, host, {});
        }
        EXPECT_EQ(host.closes, 1) << c.name << ": no frame came when the wheel was due to go";
        // 0.05 s of slack are three frames of 1/60 s, since both the limit and the end of the fade
        // are noticed only by the next frame.
        EXPECT_LE(std::chrono::duration<double>(host.now() - start).count(), c.closes_by + 0.05) << c.name;
    }
}

TEST(OverlayDismissal, OwnFilesStayWithoutAnOutcome) {
    FakeHost host;
    OverlayState state = own_files(host);
    // Longer than the 90 s limit of a bare wheel, the longest one tested above.
    host.advance(100);
    overlay_logic(state, host, {});
    EXPECT_FALSE(state.closing_since);
    EXPECT_FALSE(state.files.empty());
}

TEST(OverlayDismissal, FadeOutClosesTheWindowAfterItsTime) {
    FakeHost host;
    OverlayState state = own_files(host);
    FrameInput escape;
    escape.escape_pressed = true;
    overlay_logic(state, host, escape);
    ASSERT_TRUE(state.closing_since);
    const auto closing = *state.closing_since;
    EXPECT_EQ(host.closes, 0);
    // One millisecond short of the fade's end: the window is still open, and the logic asks for
    // the next frame at once so the fade goes on.
    host.clock = closing + 119ms;
    overlay_logic(state, host, {});
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(host.frame_requests.back(), 0.0);
    // Unlike the limits that start the fade, its end is inclusive: at exactly 120 ms the window
    // closes.
    host.clock = closing + 120ms;
    overlay_logic(state, host, {});
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(state.closing_since, closing);  // never cleared or restarted
}

TEST(OverlayDismissal, OpacityFadesInAndOut) {
    FakeHost host;
    OverlayState state = make_state(host, {});
    const auto open = state.opened_at;
    EXPECT_FLOAT_EQ(overlay_opacity(state, open), 0.0F);
    EXPECT_FLOAT_EQ(overlay_opacity(state, open + 75ms), 0.875F);
    EXPECT_FLOAT_EQ(overlay_opacity(state, open + 1s), 1.0F);
    state.closing_since = open + 1s;
    // Half-way through the 120 ms fade-out the opacity is 1 - 0.5 * 0.5 * 0.5 = 0.875, so the
    // wheel stays nearly full at first and goes quickly at the end.
    EXPECT_FLOAT_EQ(overlay_opacity(state, open + 1s + 60ms), 0.875F);
    EXPECT_FLOAT_EQ(overlay_opacity(state, open + 2s), 0.0F);
}

// Five sectors, pointer outside the wheel.
OverlayState five_sectors(FakeHost& host) {
    OverlayState state = own_files(host);
    // Changes only the number of views; the rings keep the rows built for the picture. Sectors 0
    // to 4 can be named whatever number of actions a picture has.
    state.sector_views.resize(5);
    return state;
}

TEST(OverlayKeys, DigitsArrowsAndEnter) {
    FakeHost host;
    OverlayState state = five_sectors(host);
    FrameInput key3;
    // Digits count from 1 and sectors from 0, so key 3 drops on sector 2.
    key3.digit = 3;
    overlay_logic(state, host, key3);
    EXPECT_EQ(host.drops, (std::vector<std::size_t>{2}));

    FrameInput key7;
    // There is no seventh sector among five, so the key does nothing.
    key7.digit = 7;
    overlay_logic(state, host, key7);
    EXPECT_EQ(host.drops.size(), 1U);

    FrameInput right;
    right.next = true;
    overlay_logic(state, host, right);
    // From no selection the first step forward lands on sector 0. The selection is also the
    // hovered sector, so it is shown as if pointed at.
    EXPECT_EQ(state.key_selection, 0U);
    EXPECT_EQ(state.hovered, 0U);
    overlay_logic(state, host, right);
    EXPECT_EQ(state.key_selection, 1U);

    // Cleared so that the step back starts from nothing: it lands on the last sector, 4, and the
    // next step goes to 3.
    state.key_selection.reset();
    FrameInput left;
    left.previous = true;
    overlay_logic(state, host, left);
    EXPECT_EQ(state.key_selection, 4U);
    overlay_logic(state, host, left);
    EXPECT_EQ(state.key_selection, 3U);

    FrameInput enter;
    enter.activate = true;
    overlay_logic(state, host, enter);
    // Enter drops on the selected sector 3, after the 2 from the digit key.
    EXPECT_EQ(host.drops, (std::vector<std::size_t>{2, 3}));

    // Moving the pointer clears the keyboard selection; Enter then does nothing.
    FrameInput moved;
    // (1, 1) is about 356 points from the centre at (232, 272), outside the wheel, so no sector
    // becomes hovered in place of the selection.
    moved.pointer = Point{1, 1};
    overlay_logic(state, host, moved);
    EXPECT_EQ(state.key_selection, std::nullopt);
    // The same position again, so this frame has no movement and Enter is ignored only because
    // nothing is selected.
    enter.pointer = moved.pointer;
    overlay_logic(state, host, enter);
    EXPECT_EQ(host.drops.size(), 2U);
}

TEST(OverlayKeys, NothingWhileNotIdle) {
    FakeHost host;
    OverlayState state = five_sectors(host);
    // An outcome on show blocks the keys. The digit and the arrow come in one frame, and neither
    // may have an effect.
    state.outcome = DropOutcome{host.now(), "failed"};
    FrameInput key1;
    key1.digit = 1;
    key1.next = true;
    overlay_logic(state, host, key1);
    EXPECT_TRUE(host.drops.empty());
    EXPECT_EQ(state.key_selection, std::nullopt);
}

TEST(OverlayRings, ChosenByTheirHeldKey) {
    // A picture has rows on Convert and Tools; the Tools key is each of the four keys in turn,
    // held in the global sample or in the window's own modifier state.
    struct Case {
        desktop::ModifierKey key;
        std::function<void(platform::InputState&, FrameInput&)> hold;
    };
    // The window's own flags don't carry the names of the keys: ctrl stands for Cmd, alt for Ctrl
    // and super for Alt; only shift is itself. The global sample has command, control and option
    // for the same three. A mix-up would pick another ring or none.
    const Case cases[] = {
        {desktop::ModifierKey::Cmd, [](auto& sample, auto&) { sample.command = true; }},
        {desktop::ModifierKey::Cmd, [](auto&, auto& input) { input.ctrl = true; }},
        {desktop::ModifierKey::Ctrl, [](auto& sample, auto&) { sample.control = true; }},
        {desktop::ModifierKey::Ctrl, [](auto&, auto& input) { input.alt = true; }},
        {desktop::ModifierKey::Alt, [](auto& sample, auto&) { sample.option = true; }},
        {desktop::ModifierKey::Alt, [](auto&, auto& input) { input.super = true; }},
        {desktop::ModifierKey::Shift, [](auto& sample, auto&) { sample.shift = true; }},
        {desktop::ModifierKey::Shift, [](auto&, auto& input) { input.shift = true; }},
    };
    const desktop::ModifierKey all[] = {desktop::ModifierKey::Shift, desktop::ModifierKey::Ctrl, desktop::ModifierKey::Alt,
                                     desktop::ModifierKey::Cmd};
    for (const auto& c : cases) {
        FakeHost host;
        OverlayRequest request;
        request.files = {"/photos/a.png"};
        desktop::Settings settings = settings_with_scale(1.0F);
        std::vector<desktop::ModifierKey> others;
        std::ranges::copy_if(all, std::back_inserter(others), [&](auto key) { return key != c.key; });
        // The place in the list is the ring, so the key under test belongs to ring 1. The other
        // rings get different keys: for Cmd the list is Shift, Cmd, Ctrl.
        settings.modifiers = {others[0], c.key, others[1]};
        OverlayState state = make_state(host, request, settings);
        // A frame without any key shows ring 0 first, so the change that follows can only come
        // from the key.
        overlay_logic(state, host, {});
        ASSERT_EQ(state.current_ring, 0U);
        FrameInput input;
        c.hold(host.sample, input);
        overlay_logic(state, host, input);
        EXPECT_EQ(state.current_ring, 1U) << static_cast<int>(c.key);
        // The sector views must be rebuilt with the ring, or indexes into them would belong to the
        // old one.
        EXPECT_EQ(state.sector_views.size(), state.rings[1].size());
        EXPECT_TRUE(host.logged("ring 1, by its key"));
    }
}

TEST(OverlayRings, RequestOutOfRangeOrEmptyIsUsedUp) {
    struct Case {
        std::vector<fs::path> files;
        std::uint64_t ring;
        std::size_t stays;
    };
    // Ring 5 does not exist, so the wheel stays on 0. In the second case ring 0 exists but has no
    // rows, so the wheel shows 1 although 0 was asked for.
    const Case cases[] = {
        {{"/photos/a.png"}, 5, 0},
        {{"/photos/a.png", "/films/b.mp4"}, 0, 1},  // nothing converts both: Convert is empty
    };
    for (const auto& c : cases) {
        FakeHost host;
        OverlayRequest request;
        request.files = c.files;
        request.ring = c.ring;
        OverlayState state = make_state(host, request);
        overlay_logic(state, host, {});
        EXPECT_EQ(state.current_ring, c.stays);
        // A request that can't be met is dropped too, so it cannot take effect later when other
        // files arrive.
        EXPECT_EQ(state.ring_request, std::nullopt);
        EXPECT_TRUE(host.lines.end() == std::ranges::find_if(host.lines, [](const std::string& line) {
                        return line.starts_with("ring ");
                    }));
    }
}

TEST(OverlayPlacement, KeptInsideTheVisibleArea) {
    FakeHost host;
    host.visible = ScreenRect{0, 25, 1920, 1055};
    OverlayRequest request;
    request.at = std::pair{100, 100};
    OverlayState state = make_state(host, request);
    overlay_logic(state, host, {});
    ASSERT_EQ(host.moves.size(), 1U);
    // The wheel asks for (-132, -172). The visible area begins at (0, 25), and 8 points are kept
    // free at its edges, which gives (8, 33).
    EXPECT_EQ(host.moves[0], (Point{8, 33}));
    ASSERT_TRUE(state.placed);
    EXPECT_EQ(state.placed->x, 8);
    EXPECT_EQ(state.placed->y, 33);
    EXPECT_TRUE(host.logged("window: floating=true, ppp=1, inner=None"));

    // On no screen the window goes where the wheel's centre asks.
    FakeHost nowhere;
    OverlayState other = make_state(nowhere, request);
    // With no visible area there is nothing to keep inside of, so the negative position is used as
    // it is.
    overlay_logic(other, nowhere, {});
    EXPECT_EQ(nowhere.moves, (std::vector<Point>{{-132, -172}}));
}

TEST(OverlayPlacement, WatchMovesTheWindowBackForThreeSeconds) {
    struct Case {
        bool pin;
        double after;
        bool moved_back;
    };
    // Moved back only with the setting on and within three seconds: 1.0 s is inside the watch, 3.1
    // s is past it.
    const Case cases[] = {{true, 1.0, true}, {true, 3.1, false}, {false, 1.0, false}};
    for (const auto& c : cases) {
        FakeHost host;
        host.visible = ScreenRect{0, 25, 1920, 1055};
        OverlayRequest request;
        request.at = std::pair{100, 100};
        desktop::Settings settings = settings_with_scale(1.0F);
        settings.trigger.pin_to_pointer = c.pin;
        OverlayState state = make_state(host, request, settings);
        // Held so that the wheel is not yet due to go: with the button up and no files it would
        // start closing after 0.8 s, before the frame at 1.0 s.
        host.sample.button_down = true;
        overlay_logic(state, host, {});
        host.outer = Point{13, 33};  // the window manager moved it by 5 points
        host.advance(c.after);
        overlay_logic(state, host, {});
        EXPECT_EQ(host.moves.size(), c.moved_back ? 2U : 1U) << c.after;
        EXPECT_EQ(host.logged("wheel is at (13, 33), not yet or no longer in its place; moving it to (8, 33)"),
                  c.moved_back);
        // `placed` is kept only while the window is watched. It is empty once the three seconds
        // are over, and also when pinning is off.
        EXPECT_EQ(state.placed.has_value(), c.moved_back);
    }
}

TEST(OverlayPlacement, RedoneForAnotherPixelDensityTwiceAtMost) {
    FakeHost host;
    OverlayRequest request;
    request.at = std::pair{600, 600};
    host.sample.button_down = true;
    OverlayState state = make_state(host, request);
    overlay_logic(state, host, {});
    // The density changes three times, 1 to 2, 2 to 1 and 1 to 2, but only the first two bring a
    // new placement. With the first placement that makes three moves; the bound keeps a window
    // between two screens from moving to and fro for ever.
    for (float ppp : {2.0F, 1.0F, 2.0F}) {
        host.ppp = ppp;
        overlay_logic(state, host, {});
    }
    EXPECT_EQ(host.moves.size(), 3U);
    EXPECT_EQ(state.placement_repeats, 2);
}

TEST(OverlayStandby, CommandPlacesTheWheelAndShowsItsRing) {
    FakeHost host;
    OverlayRequest request;
    request.standby = true;
    OverlayState state = make_state(host, request);
    auto [sender, receiver] = platform::make_channel<desktop::StandbyCommand>(0);
    state.standby_receiver = std::move(receiver);

    // Until the command comes, frames neither move the window nor poll the input, and the wheel
    // does not close.
    overlay_logic(state, host, {});
    host.advance(5);
    overlay_logic(state, host, {});
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.polls, 0);
    EXPECT_FALSE(state.closing_since);

    // The settings are loaded again when the command arrives, so a change made during the standby
    // counts. The scale of 1.0 is what makes the offsets 232 and 272 below.
    host.loaded_settings = settings_with_scale(1.0F);
    sender.send({500, 300, 1U});
    host.advance(1);
    host.sample.button_down = true;
    overlay_logic(state, host, hovering({"/photos/a.png"}));
    // The command's pointer position less the wheel's centre: (268, 28).
    EXPECT_EQ(host.moves, (std::vector<Point>{{500 - 232, 300 - 272}}));
    // The opening time is set anew, so the fade-in starts from 0 now and not from the creation six
    // seconds ago.
    EXPECT_EQ(state.opened_at, host.now());
    EXPECT_EQ(overlay_opacity(state, host.now()), 0.0F);
    EXPECT_EQ(host.polls, 1);
    // One command is all a standby wheel takes; the receiver is let go with it.
    EXPECT_FALSE(state.standby_receiver);
    EXPECT_FALSE(state.bare);
    EXPECT_EQ(state.current_ring, 1U);
    EXPECT_TRUE(host.logged("ring 1, by its key"));
    EXPECT_NE(std::ranges::find(host.timings, "standby shown"), host.timings.end());
}

TEST(OverlayJob, MessagesMoveTheSectorOn) {
    FakeHost host;
    OverlayState state = five_sectors(host);
    auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
    // The last value is the sector that shows the job's progress.
    state.job = RunningJob{std::move(receiver), {}, {}, 3};

    sender.send(desktop::JobMessage::progress(0.5));
    overlay_logic(state, host, {});
    EXPECT_EQ(state.sector_views[3].state, SectorState::Progressing);
    EXPECT_FLOAT_EQ(state.sector_views[3].progress, 0.5F);

    // Progress without a fraction is still a sign of life: the sector goes back to Running instead
    // of keeping the old 0.5.
    sender.send(desktop::JobMessage::progress(std::nullopt));
    overlay_logic(state, host, {});
    EXPECT_EQ(state.sector_views[3].state, SectorState::Running);

    sender.send(desktop::JobMessage::finished("first"));
    sender.send(desktop::JobMessage::finished("it broke"));
    // One frame reads everything that is waiting, so of two finishing messages the later one
    // stands.
    overlay_logic(state, host, {});
    EXPECT_EQ(state.sector_views[3].state, SectorState::Failed);
    EXPECT_FALSE(state.job);
    ASSERT_TRUE(state.outcome);
    EXPECT_EQ(state.outcome->text, "it broke");
    EXPECT_EQ(state.outcome->at, host.now());
    // The receiver went away with the job, so the sender learns from a false result that nobody
    // listens any more.
    EXPECT_FALSE(sender.send(desktop::JobMessage::progress(1.0)));  // released

    FakeHost other;
    OverlayState done = five_sectors(other);
    auto [done_sender, done_receiver] = platform::make_channel<desktop::JobMessage>(0);
    done.job = RunningJob{std::move(done_receiver), {}, {}, 1};
    // Finished without a text means success, as in DropOutcome.
    done_sender.send(desktop::JobMessage::finished(std::nullopt));
    overlay_logic(done, other, {});
    EXPECT_EQ(done.sector_views[1].state, SectorState::Done);
    EXPECT_EQ(done.outcome->text, std::nullopt);
}

TEST(OverlayJob, EscapeCancelsAndTheJobIsWaitedForAfterTheWindow) {
    for (bool global_escape : {false, true}) {
        FakeHost host;
        OverlayState state = five_sectors(host);
        auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
        // The copy in the job shares its state with this one, so the test sees a cancellation made
        // through the job.
        const platform::CancelFlag cancel;
        state.job = RunningJob{std::move(receiver), {}, cancel, 0};
        FrameInput input;
        // Escape counts from either source: the global sample, or the key event of the window
        // itself.
        host.sample.escape = global_escape;
        input.escape_pressed = !global_escape;
        overlay_logic(state, host, input);
        EXPECT_TRUE(cancel.is_cancelled());
        EXPECT_EQ(state.closing_since, host.now());
        ASSERT_TRUE(state.job);  // still running: the window waits for it once closed

        // Both messages lie ready before the wait begins, so finish_running_job finds the end of
        // the job without a second thread.
        sender.send(desktop::JobMessage::progress(0.9));
        sender.send(desktop::JobMessage::finished("Cancelled"));
        EXPECT_TRUE(finish_running_job(state));
        EXPECT_FALSE(state.job);
    }
}

TEST(OverlayJob, AfterTheWindowTheJobIsCancelledAndReleased) {
    FakeHost host;
    OverlayState state = five_sectors(host);
    // Without a job there is nothing to wait for, and the call succeeds.
    EXPECT_TRUE(finish_running_job(state));  // no job

    auto [gone_sender, gone_receiver] = platform::make_channel<desktop::JobMessage>(0);
    state.job = RunningJob{std::move(gone_receiver), {}, {}, 0};
    gone_sender.close();  // its threads ended without a word
    EXPECT_TRUE(finish_running_job(state));

    // A job whose threads are gone but that never said it finished: nothing is left to wait for.
    auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
    const platform::CancelFlag cancel;
    state.job = RunningJob{std::move(receiver), {}, cancel, 0};
    // The sender is still open and silent, so no message ends the wait; the limit of 1 ms keeps
    // the test short.
    EXPECT_TRUE(finish_running_job(state, 1ms));
    EXPECT_TRUE(cancel.is_cancelled());  // a window closed without Escape still stops the job
    EXPECT_FALSE(state.job);
    EXPECT_FALSE(sender.send(desktop::JobMessage::progress(0.5)));  // the receiver was let go
}

TEST(OverlayFolderChoice, RemembersTheChosenFolder) {
    testing::TempDir logs;
    // The blanks and the line feed around the path are there to be trimmed; the chooser must start
    // in the bare path.
    testing::write_file(logs / "last-folder", "  /home/me/Backups\n");
    FakeHost host;
    host.logs = logs.path();
    host.chooser_answer = fs::path("/home/me/Elsewhere");
    OverlayState state = five_sectors(host);
    // MoveTo on sector 4 must come out as `true` and 4 in the recorded call; a copy would give
    // `false`.
    state.pending_folder_action = PendingFolderAction{engine::FileAction::MoveTo, 4};
    overlay_logic(state, host, {});
    EXPECT_EQ(host.chooser_starts, (std::vector<std::optional<fs::path>>{fs::path("/home/me/Backups")}));
    EXPECT_EQ(host.activations, 1);
    // The window goes to the normal level for the chooser and back afterwards, in this order. The
    // overlay's level must not stay changed.
    EXPECT_EQ(host.levels, (std::vector<bool>{true, false}));
    // Written without blanks or a line feed, and only after a folder was chosen.
    EXPECT_EQ(testing::read_file(logs / "last-folder"), "/home/me/Elsewhere");
    EXPECT_EQ(host.copy_moves,
              (std::vector<std::tuple<fs::path, bool, std::size_t>>{{"/home/me/Elsewhere", true, 4}}));
    EXPECT_FALSE(state.pending_folder_action);
    EXPECT_FALSE(state.closing_since);
}

TEST(OverlayFolderChoice, CancelledOrWithoutMemory) {
    struct Case {
        const char* content;  // none: no log folder
        std::optional<fs::path> start;
    };
    // No usable start comes from a missing log folder, from a file of blanks, or from bytes that
    // are not valid UTF-8. The last case shows that a good path is still offered when the user
    // then cancels.
    const Case cases[] = {{nullptr, std::nullopt}, {" \n", std::nullopt}, {"\xff\xfe/x", std::nullopt},
                          {"/srv/share", fs::path("/srv/share")}};
    for (const auto& c : cases) {
        testing::TempDir logs;
        FakeHost host;
        if (c.content) {
            host.logs = logs / "made" / "here";
            fs::create_directories(*host.logs);
            testing::write_file(*host.logs / "last-folder", c.content);
        }
        OverlayState state = five_sectors(host);
        // The sector waits as Busy while the chooser is open; cancelling has to set it back to
        // Idle.
        state.sector_views[2].state = SectorState::Busy;
        state.pending_folder_action = PendingFolderAction{engine::FileAction::CopyTo, 2};
        overlay_logic(state, host, {});
        EXPECT_EQ(host.chooser_starts, (std::vector<std::optional<fs::path>>{c.start}));
        EXPECT_EQ(state.sector_views[2].state, SectorState::Idle);
        EXPECT_EQ(state.closing_since, host.now());
        EXPECT_TRUE(host.copy_moves.empty());
        if (c.content) {
            // Cancelling leaves the file as it was, even when its content was of no use.
            EXPECT_EQ(testing::read_file(*host.logs / "last-folder"), c.content);
        }
    }
}

TEST(OverlayConverters, WaitedForOnlyWhenFilesAreLive) {
    FakeHost host;
    auto slot = std::make_shared<ConverterSlot>();
    OverlayState state = make_state(host, at_pointer_request(), settings_with_scale(1.0F), slot);
    host.sample.button_down = true;
    // A wheel without files has no need of converters, so this frame starts no detection although
    // the slot is empty.
    overlay_logic(state, host, {});
    EXPECT_EQ(host.detections, 0);
    EXPECT_FALSE(state.converters_taken);

    // Live files need their actions now, so the frame detects the converters itself and fills the
    // shared slot with them instead of waiting for it.
    overlay_logic(state, host, hovering({"/photos/a.png"}));
    EXPECT_EQ(host.detections, 1);
    EXPECT_TRUE(state.converters_taken);
    EXPECT_TRUE(slot->try_get());
    EXPECT_EQ(state.files, (std::vector<fs::path>{"/photos/a.png"}));
}

TEST(OverlayConverters, OwnFilesWaitForTheSlotWithoutBlocking) {
    FakeHost host;
    auto slot = std::make_shared<ConverterSlot>();
    OverlayRequest request;
    request.files = {"/photos/a.png"};
    OverlayState state = make_state(host, request, settings_with_scale(1.0F), slot);
    // With its own files the wheel does not detect anything; it leaves the files pending and
    // returns, and tries again in a later frame.
    overlay_logic(state, host, {});
    EXPECT_TRUE(state.files.empty());
    EXPECT_EQ(host.detections, 0);
    slot->fill({});
    overlay_logic(state, host, {});
    EXPECT_EQ(state.files, (std::vector<fs::path>{"/photos/a.png"}));
    EXPECT_FALSE(state.pending_ring_files);
}

TEST(OverlayDrag, FilesFromTheDragWhileTheButtonIsDown) {
    FakeHost host;
    OverlayState state = at_pointer(host);
    host.sample.button_down = true;
    // The button is down and no files are known, so the reader is started. The next frame must not
    // start a second one.
    overlay_logic(state, host, {});
    ASSERT_EQ(host.reader_starts, 1);
    EXPECT_TRUE(state.files.empty());
    host.drag_sender->send({"/photos/a.png", "/photos/b.png"});
    overlay_logic(state, host, {});
    EXPECT_EQ(host.reader_starts, 1);
    EXPECT_EQ(state.files, (std::vector<fs::path>{"/photos/a.png", "/photos/b.png"}));
    EXPECT_TRUE(state.files_seen);
    // While the button is down the logic looks again every quarter of a second, even if no input
    // wakes the window.
    EXPECT_EQ(host.frame_requests.back(), 0.25);
}

TEST(OverlayDrag, DropWithoutHoverBuildsRingsAndCloses) {
    FakeHost host;
    OverlayState state = make_state(host, {});
    FrameInput drop;
    drop.dropped_files = {"/photos/a.png"};
    // The files arrive with the drop itself, so there was no sector to aim at. The rings are still
    // built, but nothing is dropped on, and the wheel starts to close in the same frame.
    overlay_logic(state, host, drop);
    EXPECT_EQ(state.files, (std::vector<fs::path>{"/photos/a.png"}));
    EXPECT_FALSE(state.rings[0].empty());
    EXPECT_EQ(state.hovered, std::nullopt);
    EXPECT_TRUE(host.drops.empty());
    EXPECT_EQ(state.closing_since, host.now());
}

TEST(OverlayDrag, ReleaseOnAHoveredSectorDrops) {
    FakeHost host;
    // The size is the window's own at scale 1, and the origin is away from (0, 0), so a mix-up of
    // screen and window positions would miss the sector.
    host.inner = ScreenRect{1000, 500, 464, 490};
    OverlayState state = make_state(host, {});
    overlay_logic(state, host, hovering({"/photos/a.png"}));
    ASSERT_FALSE(state.sector_views.empty());
    // The middle of sector 0 in screen points, through the global sample.
    const auto angles = sector_angles(0, state.sector_views.size());
    const float middle = (angles.a0 + angles.a1) / 2;
    // Window origin plus wheel centre plus 132 points along the sector's middle angle. Rounding
    // shifts the point by at most half a point each way, too little to leave the sector.
    host.sample.location = platform::PointerLocation{
        static_cast<std::int32_t>(std::lround(1000 + state.half_width + std::cos(middle) * 132)),
        static_cast<std::int32_t>(std::lround(500 + state.centre_y + std::sin(middle) * 132))};
    FrameInput drop;
    drop.dropped_files = {"/photos/a.png"};
    overlay_logic(state, host, drop);
    EXPECT_EQ(host.drops, (std::vector<std::size_t>{0}));
}

// The UI pass in a GUI context without a window.
TEST(OverlayUi, ClickedSectorIsDroppedOnAndTheFadeIsApplied) {
    // The size of the overlay's window at scale 1, so the wheel's centre is at (232, 272) here
    // too.
    testing::HeadlessGui gui(464, 490);
    ImGuiIO& io = ImGui::GetIO();

    FakeHost host;
    OverlayState state = own_files(host);
    ASSERT_GT(state.sector_views.size(), 1U);
    const auto angles = sector_angles(1, state.sector_views.size());
    const float middle = (angles.a0 + angles.a1) / 2;
    // ImGui takes positions within the window, so no screen origin is added as in the test before.
    io.MousePos = ImVec2(state.half_width + std::cos(middle) * 132, state.centre_y + std::sin(middle) * 132);
    // A frame with the button up puts the pointer on the sector first; the press and the release
    // then make the click. Three frames must give exactly one drop.
    for (bool down : {false, true, false}) {
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        overlay_ui(state, host);
        ImGui::Render();
    }
    EXPECT_EQ(host.drops, (std::vector<std::size_t>{1}));

    // Half-way through the fade-out the window's alpha follows the opacity.
    state.closing_since = host.now() - 60ms;
    ImGui::NewFrame();
    overlay_ui(state, host);
    ImGui::Render();
    // The value is still in the style after the frame has ended, so the opacity is set there and
    // not undone. 60 of 120 ms give 0.875, as in the opacity test.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.875F);
}

}  // namespace
}  // namespace quintavel::ui
