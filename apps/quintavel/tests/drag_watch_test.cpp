// The daemon's drag watch, driven by hand-made events, a clock that only moves when told and
// overlay processes that are records.
#include "daemon/drag_watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/testing.hpp"

namespace quintavel::app {
namespace {

using namespace std::chrono_literals;
using desktop::ModifierKey;
using desktop::TriggerMode;

// What happened to one started overlay process.
struct ProcessRecord {
    std::vector<std::string> args;
    // Copy of the second argument of the spawn call. Without it write_and_close refuses, just as a
    // process started without a pipe has no input to take a line.
    bool piped_stdin = false;
    bool alive = true;
    // Set by a test to make the write fail while the process still counts as running, a case that
    // asking running() first cannot catch.
    bool write_fails = false;
    // Stays unset until a write succeeds, so a test can tell "nothing was delivered" from any
    // text, even an empty one.
    std::optional<std::string> written;
    bool input_closed = false;
    // Set by stop() alone, while released is set by the destructor. The pair lets a test tell a
    // process that was ended on purpose from one whose handle was just dropped.
    bool stopped = false;
    bool released = false;
};

// Shares its record with World::started, so the record outlives this object and a test can still
// read released after the watch has dropped the process.
class FakeProcess final : public OverlayProcess {
public:
    explicit FakeProcess(std::shared_ptr<ProcessRecord> record) : record_(std::move(record)) {}
    // Leaves alive as it is: dropping the handle is not the same as ending the process.
    ~FakeProcess() override { record_->released = true; }
    bool running() override { return record_->alive; }
    // Takes one successful write, after which the input counts as closed. It does not look at
    // alive, so a write to an ended fake would succeed; the watch has to notice the end through
    // running().
    bool write_and_close(std::string_view bytes) override {
        if (!record_->piped_stdin || record_->input_closed || record_->write_fails) return false;
        record_->written = std::string(bytes);
        record_->input_closed = true;
        return true;
    }
    void stop() override {
        record_->stopped = true;
        record_->alive = false;
    }

private:
    std::shared_ptr<ProcessRecord> record_;
};

// The world of one watch.
struct World {
    // Moves only when a test adds to it, so the waits of 900 ms and 1.5 s are checked exactly and
    // without sleeping.
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    desktop::Settings settings = desktop::default_settings();
    // Seconds and nanoseconds. A standby is tied to the value at its start; changing the 5 to a 6
    // is enough to make it stale.
    std::optional<FileTime> settings_time = FileTime{1700000000, 5};
    std::vector<std::string> log;
    std::vector<std::shared_ptr<ProcessRecord>> started;
    bool spawn_fails = false;

    // The callbacks hold a pointer to this World, so it must stay in place and outlive the watch.
    // In return, a change to now, settings or settings_time is seen at the next call, with no new
    // watch needed.
    DragWatchServices services() {
        DragWatchServices s;
        s.now = [this] { return now; };
        s.settings = [this] { return settings; };
        s.settings_modified_time = [this] { return settings_time; };
        s.log = [this](std::string_view line) { log.emplace_back(line); };
        s.spawn = [this](const std::vector<std::string>& args, bool piped) -> std::unique_ptr<OverlayProcess> {
            // Returns before a record is made, so started counts successful starts and stays empty
            // when each start fails.
            if (spawn_fails) return nullptr;
            auto record = std::make_shared<ProcessRecord>();
            record->args = args;
            record->piped_stdin = piped;
            started.push_back(record);
            return std::make_unique<FakeProcess>(record);
        };
        return s;
    }

    // Gives the argument lists in the order of the starts. Comparing the whole list also catches a
    // process too many, which a look at one entry would miss.
    std::vector<std::vector<std::string>> started_args() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& p : started) all.push_back(p->args);
        return all;
    }
};

// Spelled out by hand instead of taken from standby_args(), so a change to those arguments shows
// up as a failure here.
const std::vector<std::string> STANDBY{"overlay", "--standby"};

RingKeyDuringDrag keys_at(std::int32_t x, std::int32_t y, PressedKeys keys) { return {DragStart{x, y}, keys}; }

class DragWatchTest : public ::testing::Test {
protected:
    World world;

    // Fixes the mode and the keys so that the tests do not hang on the default settings. Shift
    // stands for ring 0, Cmd for ring 1 and Ctrl for ring 2; Alt has no ring, which the "alt
    // alone" case relies on.
    void SetUp() override {
        world.settings.trigger.mode = TriggerMode::Modifier;
        world.settings.modifiers = {.convert = ModifierKey::Shift, .tools = ModifierKey::Cmd, .actions = ModifierKey::Ctrl};
    }
};

// No event or tick is sent: the constructor itself has to start the standby.
TEST_F(DragWatchTest, StartsOneStandbyWithAPipedInput) {
    DragWatch watch(world.services());
    ASSERT_EQ(world.started.size(), 1u);
    EXPECT_EQ(world.started[0]->args, STANDBY);
    EXPECT_TRUE(world.started[0]->piped_stdin);
    EXPECT_TRUE(watch.has_standby());
}

// Under the modifier mode, the ring keys choose the ring; the first of Convert, Tools, Actions
// whose key is down wins.
TEST_F(DragWatchTest, RingKeysChooseTheRingWrittenToTheStandby) {
    struct Case {
        const char* name;
        PressedKeys keys;
        std::optional<std::string> line;
    };
    // The expected line is the position followed by the ring number: Cmd and Ctrl together at 300,
    // 200 give "300 200 1", because Tools comes before Actions. An unset line means that nothing
    // may be written.
    const Case cases[] = {
        {"shift and cmd: convert first", {.shift = true, .cmd = true}, "300 200 0\n"},
        {"cmd alone: tools", {.cmd = true}, "300 200 1\n"},
        {"ctrl alone: actions", {.ctrl = true}, "300 200 2\n"},
        {"cmd and ctrl: tools before actions", {.ctrl = true, .cmd = true}, "300 200 1\n"},
        {"alt alone: no ring key", {.alt = true}, std::nullopt},
        {"nothing pressed", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh World for each case. In a shared one, the wheel opened by the first case would
        // still be running and would hold back the following ones.
        World w;
        w.settings = world.settings;
        DragWatch watch(w.services());
        watch.on_event(keys_at(300, 200, c.keys));
        ASSERT_EQ(w.started.size(), 1u) << "no overlay --at for a usable standby";
        EXPECT_EQ(w.started[0]->written, c.line);
        ASSERT_EQ(w.log.size(), 1u);
        const std::string tail = c.line ? "(mode Modifier, opens wheel: true)" : "(mode Modifier, opens wheel: false)";
        EXPECT_TRUE(w.log[0].ends_with(tail)) << w.log[0];
    }
}

// Control becomes ctrl, option becomes alt and command becomes cmd, with the position passed on
// unchanged, negative values included. Between the two key events, each of the four keys is seen
// both down and up.
TEST_F(DragWatchTest, SensorKeysMapToTheSettingsKeys) {
    platform::ModifiersPressed sensor{.shift = false, .control = true, .option = false, .command = false, .x = 4, .y = 5};
    EXPECT_EQ(drag_event_from_sensor(sensor), DragEvent(keys_at(4, 5, {.ctrl = true})));
    sensor = {.shift = true, .control = false, .option = true, .command = true, .x = -1, .y = 2};
    EXPECT_EQ(drag_event_from_sensor(sensor), DragEvent(keys_at(-1, 2, {.shift = true, .alt = true, .cmd = true})));
    EXPECT_EQ(drag_event_from_sensor(platform::DragSeen{7, 8}), DragEvent(DragStarted{DragStart{7, 8}}));
}

TEST_F(DragWatchTest, EveryEventIsLoggedWithTheMode) {
    world.settings.trigger.mode = TriggerMode::DragStart;
    DragWatch watch(world.services());
    watch.on_event(DragStarted{DragStart{812, 440}});
    // A ring key opens nothing in this mode, yet the event is logged in full with "opens wheel:
    // false".
    watch.on_event(keys_at(1, -2, {.shift = true, .cmd = true}));
    EXPECT_EQ(world.log, (std::vector<std::string>{
                             "DragStarted(DragStart { x: 812, y: 440 }) (mode DragStart, opens wheel: true)",
                             "RingKeyDuringDrag(DragStart { x: 1, y: -2 }, PressedKeys { shift: true, ctrl: false, "
                             "alt: false, cmd: true }) (mode DragStart, opens wheel: false)",
                         }));
}

TEST_F(DragWatchTest, DragStartModeOpensOnTheDragWithoutARing) {
    world.settings.trigger.mode = TriggerMode::DragStart;
    DragWatch watch(world.services());
    // The key press must neither open a wheel nor count as an opening. The drag follows at the
    // same clock time, so a counted opening would hold it back through the 900 ms rule.
    watch.on_event(keys_at(812, 440, {.shift = true}));
    EXPECT_FALSE(world.started[0]->written);
    watch.on_event(DragStarted{DragStart{812, 440}});
    // Two numbers and no third: without a ring key there is no ring to name, and the line ends
    // after the position.
    EXPECT_EQ(world.started[0]->written, "812 440\n");
    EXPECT_EQ(world.started.size(), 1u);
}

TEST_F(DragWatchTest, ScreenEdgeAndManualOpenNothingFromADrag) {
    const DragEvent events[] = {DragStarted{DragStart{10, 10}},
                                keys_at(10, 10, {.shift = true, .ctrl = true, .alt = true, .cmd = true})};
    for (const auto mode : {TriggerMode::ScreenEdge, TriggerMode::Manual}) {
        World w;
        w.settings.trigger.mode = mode;
        DragWatch watch(w.services());
        for (const auto& event : events) {
            // Moves past the 900 ms gap before each event, so that the mode is the one reason left
            // for nothing to open.
            w.now += 2s;
            watch.on_event(event);
        }
        SCOPED_TRACE(std::string(trigger_mode_log_text(mode)));
        EXPECT_EQ(w.started.size(), 1u);
        EXPECT_FALSE(w.started[0]->written);
        ASSERT_EQ(w.log.size(), 2u);
        for (const auto& line : w.log) EXPECT_TRUE(line.ends_with(", opens wheel: false)")) << line;
    }
}

TEST_F(DragWatchTest, OpeningsCloserThan900MsGiveOneWheel) {
    DragWatch watch(world.services());
    watch.on_event(keys_at(1, 1, {.shift = true}));
    // With the first wheel ended, the rule against a second wheel beside a running one no longer
    // applies, and the 900 ms gap alone has to hold back the next event.
    world.started[0]->alive = false;  // that wheel is done at once
    world.now += 500ms;
    watch.on_event(keys_at(2, 2, {.shift = true}));
    EXPECT_EQ(world.started_args(), (std::vector<std::vector<std::string>>{STANDBY}));
    EXPECT_EQ(world.started[0]->written, "1 1 0\n");
    EXPECT_EQ(world.log.size(), 2u);

    // The limit is inclusive: 500 + 400 = 900 ms is enough. It is counted from the opening at 1, 1
    // and not from the refused attempt 400 ms ago. No quiet tick has made a new standby, so the
    // wheel comes from an overlay started with --at.
    world.now += 400ms;  // 900 ms after the first
    watch.on_event(keys_at(3, 3, {.shift = true}));
    EXPECT_EQ(world.started_args(),
              (std::vector<std::vector<std::string>>{STANDBY, {"overlay", "--at", "3", "3", "--ring", "0"}}));
}

TEST_F(DragWatchTest, NoSecondWheelWhileTheLastOneRuns) {
    DragWatch watch(world.services());
    watch.on_event(keys_at(1, 1, {.cmd = true}));
    world.now += 2s;
    // The standby that got the line is now the running wheel. Two seconds are past the 1.5 s wait,
    // so the tick starts a second process as the next standby.
    watch.on_quiet_tick();  // a fresh standby
    ASSERT_EQ(world.started.size(), 2u);

    watch.on_event(keys_at(2, 2, {.cmd = true}));
    EXPECT_FALSE(world.started[1]->written) << "the first wheel still runs";
    EXPECT_FALSE(world.started[0]->released);

    // Once the wheel has ended, the next opening goes to the waiting standby, and the old handle
    // is dropped without a call to stop().
    world.started[0]->alive = false;
    world.now += 1s;
    watch.on_event(keys_at(3, 3, {.cmd = true}));
    EXPECT_EQ(world.started[1]->written, "3 3 1\n");
    EXPECT_TRUE(world.started[0]->released);
    EXPECT_FALSE(world.started[0]->stopped) << "an ended wheel is let go, not killed";
}

TEST_F(DragWatchTest, ChangedSettingsFileReplacesTheStandbyByAnOverlayAt) {
    DragWatch watch(world.services());
    // One nanosecond later than the time the standby was started with. It may hold old settings,
    // so it is stopped without getting a line, and a new process takes the position as arguments.
    world.settings_time = FileTime{1700000000, 6};
    watch.on_event(keys_at(640, 360, {.cmd = true}));
    EXPECT_TRUE(world.started[0]->stopped);
    EXPECT_FALSE(world.started[0]->written);
    EXPECT_EQ(world.started_args(),
              (std::vector<std::vector<std::string>>{STANDBY, {"overlay", "--at", "640", "360", "--ring", "1"}}));
    // Position and ring are already in the arguments, so this process needs no piped input.
    EXPECT_FALSE(world.started[1]->piped_stdin);
    EXPECT_FALSE(watch.has_standby());

    // A new standby only once 1.5 s have passed since the opening.
    world.now += 1400ms;
    watch.on_quiet_tick();
    EXPECT_EQ(world.started.size(), 2u);
    // 1400 + 100 = 1500 ms after the opening: the wait is inclusive too, and this tick starts the
    // standby.
    world.now += 100ms;
    watch.on_quiet_tick();
    ASSERT_EQ(world.started.size(), 3u);
    EXPECT_EQ(world.started[2]->args, STANDBY);

    // It is started with the new time, so the next opening uses it.
    world.started[1]->alive = false;
    // Now 2.5 s after the last opening and with its wheel ended, so neither the gap nor a running
    // wheel stands in the way.
    world.now += 1s;
    watch.on_event(keys_at(5, 6, {.shift = true}));
    EXPECT_EQ(world.started[2]->written, "5 6 0\n");
    EXPECT_EQ(world.started.size(), 3u);
}

// Two missing times count as equal, so a user without a settings file still gets the fast path. A
// time that appears later differs from the missing one and makes the standby stale.
TEST_F(DragWatchTest, SettingsFileTimeMissingOnBothSidesKeepsTheStandby) {
    world.settings_time = std::nullopt;
    DragWatch watch(world.services());
    watch.on_event(keys_at(5, 6, {.shift = true}));
    EXPECT_EQ(world.started[0]->written, "5 6 0\n");

    world.started[0]->alive = false;
    world.now += 2s;
    // Starts the second standby while the file time is still missing; the file must appear after
    // this tick for the standby to be out of date.
    watch.on_quiet_tick();
    world.settings_time = FileTime{1, 0};  // the file was made
    world.now += 1s;
    watch.on_event(keys_at(7, 8, {.shift = true}));
    EXPECT_TRUE(world.started[1]->stopped);
    EXPECT_EQ(world.started.back()->args, (std::vector<std::string>{"overlay", "--at", "7", "8", "--ring", "0"}));
}

TEST_F(DragWatchTest, EndedStandbyIsReplacedOnAQuietTick) {
    DragWatch watch(world.services());
    watch.on_quiet_tick();
    EXPECT_EQ(world.started.size(), 1u) << "a running standby is kept";

    world.started[0]->alive = false;
    // No opening has taken place yet, so the 1.5 s wait does not apply and the ended standby is
    // replaced at once, its handle dropped without stop().
    watch.on_quiet_tick();
    ASSERT_EQ(world.started.size(), 2u);
    EXPECT_EQ(world.started[1]->args, STANDBY);
    EXPECT_TRUE(world.started[0]->released);
    EXPECT_FALSE(world.started[0]->stopped);
}

TEST_F(DragWatchTest, StandbyThatEndedBeforeTheOpeningGivesAnOverlayAt) {
    DragWatch watch(world.services());
    world.started[0]->alive = false;
    watch.on_event(keys_at(9, 9, {.shift = true}));
    // Unlike the quiet tick, an opening calls stop() on a standby it cannot use, even on one that
    // has already ended.
    EXPECT_TRUE(world.started[0]->stopped);
    EXPECT_EQ(world.started.back()->args, (std::vector<std::string>{"overlay", "--at", "9", "9", "--ring", "0"}));
}

TEST_F(DragWatchTest, FailedWriteFallsBackToAnOverlayAt) {
    world.settings.trigger.mode = TriggerMode::DragStart;
    DragWatch watch(world.services());
    // The process still runs and its settings are current, so the watch tries the write and learns
    // of the trouble from the returned false. The handle is then dropped without stop() and the
    // position goes to a new process.
    world.started[0]->write_fails = true;
    watch.on_event(DragStarted{DragStart{20, 30}});
    EXPECT_TRUE(world.started[0]->released);
    EXPECT_FALSE(world.started[0]->stopped);
    EXPECT_EQ(world.started_args(), (std::vector<std::vector<std::string>>{STANDBY, {"overlay", "--at", "20", "30"}}));
}

TEST_F(DragWatchTest, NoStandbyWhenItCannotStartAndNoWheelWhenNothingStarts) {
    world.spawn_fails = true;
    DragWatch watch(world.services());
    EXPECT_FALSE(watch.has_standby());
    // Neither a standby nor a replacement can be started here; the watch has to get through both
    // null results.
    watch.on_event(keys_at(1, 1, {.shift = true}));
    EXPECT_TRUE(world.started.empty());

    // The failed opening still counts: no standby within 1.5 s, one after it.
    world.spawn_fails = false;
    watch.on_quiet_tick();
    EXPECT_TRUE(world.started.empty());
    world.now += 1500ms;
    watch.on_quiet_tick();
    ASSERT_EQ(world.started.size(), 1u);
    EXPECT_EQ(world.started[0]->args, STANDBY);
}

TEST_F(DragWatchTest, NegativePositionsAreWrittenWithAMinusSign) {
    DragWatch watch(world.services());
    watch.on_event(keys_at(-1280, -15, {.cmd = true}));
    EXPECT_EQ(world.started[0]->written, "-1280 -15 1\n");

    world.started[0]->alive = false;
    world.settings_time = FileTime{2, 0};
    world.now += 2s;
    watch.on_event(keys_at(-3, -4, {}));  // no ring key: nothing
    watch.on_quiet_tick();
    world.now += 1s;
    // Makes the standby started by the tick above stale again, so that the negative position
    // travels as arguments this time and not as a line.
    world.settings_time = FileTime{3, 0};
    watch.on_event(keys_at(-3, -4, {.ctrl = true}));
    EXPECT_EQ(world.started.back()->args, (std::vector<std::string>{"overlay", "--at", "-3", "-4", "--ring", "2"}));
}

TEST_F(DragWatchTest, ThreadBodyHandlesEventsUntilTheChannelCloses) {
    world.settings.trigger.mode = TriggerMode::DragStart;
    auto [sender, receiver] = platform::make_channel<platform::SensorEvent>(0);
    sender.send(platform::DragSeen{812, 440});
    sender.send(platform::ModifiersPressed{.shift = true, .x = 1, .y = 1});
    // Both events are queued before the body runs on this same thread. Closing the sender lets the
    // body work through them and then return; with the channel left open the call would not come
    // back.
    sender.close();
    watch_drag_events(std::move(receiver), world.services());
    ASSERT_FALSE(world.started.empty());
    EXPECT_EQ(world.started[0]->written, "812 440\n");
    EXPECT_EQ(world.log.size(), 2u);
    EXPECT_TRUE(world.started[0]->released) << "the thread lets its processes go when it ends";
    EXPECT_FALSE(world.started[0]->stopped);
}

// Quitting the daemon: a stop ends the thread body while the sensor's channel is still open,
// within one tick, and the body lets its processes go as at any other end.
TEST_F(DragWatchTest, ThreadBodyEndsOnAStopWithTheChannelOpen) {
    auto [sender, receiver] = platform::make_channel<platform::SensorEvent>(0);
    // The lambda owns the receiving end and is mutable so that it can move it on into the body.
    // World is shared by reference, so the test reads it again only after the thread has been
    // joined.
    std::optional<std::jthread> running(std::in_place, [&, events = std::move(receiver)](const std::stop_token& stop) mutable {
        watch_drag_events(std::move(events), world.services(), stop);
    });
    const auto quit_at = std::chrono::steady_clock::now();
    // Destroying the jthread requests a stop and then joins, so the time measured covers the whole
    // end of the body. The sender is still open at this point.
    running.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 2s);
    EXPECT_FALSE(sender.send(platform::DragSeen{1, 2})) << "the body's end drops the receiving end";
    ASSERT_FALSE(world.started.empty());
    EXPECT_TRUE(world.started[0]->released);
}

// The daemon's own process side, with a script in place of the program.
class DragWatchProcesses : public ::testing::Test {
protected:
    quintavel::testing::TempDir dir;

    // Each call overwrites the same file, so a test has one script at a time. The stream is a
    // temporary and closes at the end of its statement; Linux refuses to run a program file that
    // is still open for writing.
    std::filesystem::path script(const std::string& body) {
        const auto path = dir.path() / "fake-quintavel";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Waits for the process to end (a test that hangs here has a process that never ends).
    static void wait_until_ended(OverlayProcess& process) {
        while (process.running()) std::this_thread::sleep_for(5ms);
    }
};

TEST_F(DragWatchProcesses, StandbyGetsItsArgumentsAndTheLine) {
    const auto out = dir.path() / "out";
    // The script reads one line from its input and writes its arguments, a bar and that line to
    // the output file, so one comparison covers both ways in.
    auto services = daemon_drag_watch_services(script("read line\nprintf '%s|%s\\n' \"$*\" \"$line\" > '" + out.string() + "'\n"));
    auto standby = services.spawn(standby_args(), true);
    ASSERT_TRUE(standby);
    EXPECT_TRUE(standby->write_and_close(standby_line({-4, 7}, engine::Ring::Actions)));
    // The output is complete only once the script has ended; reading earlier could find no file or
    // an empty one.
    wait_until_ended(*standby);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "overlay --standby|-4 7 2\n");
}

TEST_F(DragWatchProcesses, WriteToAnEndedStandbyFailsQuietly) {
    auto services = daemon_drag_watch_services(script("exit 0\n"));
    auto standby = services.spawn(standby_args(), true);
    ASSERT_TRUE(standby);
    // Waiting first makes sure that the reading end of the pipe is gone; otherwise the bytes could
    // still fit into the pipe and the write would succeed.
    wait_until_ended(*standby);
    // A broken pipe: reported, and no SIGPIPE ends this process.
    EXPECT_FALSE(standby->write_and_close("1 2\n"));
    auto at = services.spawn(overlay_at_args({1, 2}, std::nullopt), false);
    ASSERT_TRUE(at);
    EXPECT_FALSE(at->write_and_close("1 2\n")) << "no input to write to";
}

TEST_F(DragWatchProcesses, StopEndsARunningProcess) {
    // With exec the shell turns into sleep, so stop() ends the sleeping process itself and leaves
    // no child of a shell behind.
    auto services = daemon_drag_watch_services(script("exec sleep 30\n"));
    auto process = services.spawn(standby_args(), true);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->running());
    process->stop();
    // Asked right after stop() with no wait between, so stop() must leave the process already
    // counted as ended.
    EXPECT_FALSE(process->running());
}

TEST_F(DragWatchProcesses, MissingProgramStartsNothing) {
    auto services = daemon_drag_watch_services(dir.path() / "missing");
    // A failed start is reported as a null pointer, the same result World::spawn_fails gives the
    // watch.
    EXPECT_EQ(services.spawn(standby_args(), true), nullptr);
}

// The settings file's own time, to the nanosecond, so that a save within the same second as the
// standby's start still makes that standby stale; none without a home or a file.
TEST(SettingsModifiedTime, IsTheSettingsFilesTimeToTheNanosecond) {
    quintavel::testing::TempDir dir;
    {
        // Lives in its own block so that HOME is put back before the next ScopedEnv changes it.
        quintavel::testing::ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(settings_modified_time(), std::nullopt);
    }
    quintavel::testing::ScopedEnv home("HOME", dir.path().string());
    // The home exists but has no settings file yet, which gives no time either.
    EXPECT_EQ(settings_modified_time(), std::nullopt);

    const std::filesystem::path file = dir / ".config/quintavel/settings.toml";
    std::filesystem::create_directories(file.parent_path());
    quintavel::testing::write_file(file, "language = \"de\"\n");
    // Sets access and modification time to the same value. An ASSERT in a lambda returns from the
    // lambda alone, so after a failure here the test goes on to its next check.
    const auto set_time = [&file](std::int64_t seconds, long nanoseconds) {
        const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                   {static_cast<time_t>(seconds), nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    set_time(1700000000, 123456789);
    EXPECT_EQ(settings_modified_time(), (FileTime{1700000000, 123456789}));
    // Saved again within the same second: another time.
    set_time(1700000000, 987654321);
    EXPECT_EQ(settings_modified_time(), (FileTime{1700000000, 987654321}));
    // A settings path that is a dangling link has no time.
    std::filesystem::remove(file);
    // The link itself exists and has a time of its own. Getting none shows that the time is read
    // through the link, from the file it points to.
    std::filesystem::create_symlink(dir / "gone", file);
    EXPECT_EQ(settings_modified_time(), std::nullopt);
}

}  // namespace
}  // namespace quintavel::app
