// Pointer, keys and file drags against a real X server (run under a virtual display); keys and
// the pointer are driven with xdotool, drags with the test drag source.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/input.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xdnd_source_testing.hpp"

namespace quintavel::platform {

// On a bare virtual display xdotool cannot move the pointer until some client has a window.
void open_bare_window();

namespace {

using namespace std::chrono_literals;
using quintavel::testing::TempDir;

std::filesystem::path xdotool_path() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const auto candidate = std::filesystem::path(dir) / "xdotool";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "/usr/bin/xdotool";
}

void xdotool(std::vector<std::string> args) {
    platform::RunLimits limits;
    limits.time_limit = 10s;
    const auto ran = platform::run_bounded(platform::tool_command(xdotool_path(), std::move(args)), limits);
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
}

// Polls until the condition holds or the limit passes; whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The test drag source with its arguments.
struct DragSource : quintavel::testing::DragSource {
    explicit DragSource(std::vector<std::string> args)
        : quintavel::testing::DragSource(QUINTAVEL_XDND_SOURCE, std::move(args)) {}
};

// Everything the sensor sends, collected on a thread of its own (which ends when the sensor's
// sending end goes away, possibly after the collector).
class Collector {
public:
    explicit Collector(platform::Receiver<SensorEvent> receiver) : shared_(std::make_shared<Shared>()) {
        std::thread([shared = shared_, receiver = std::move(receiver)]() mutable {
            while (auto event = receiver.receive()) {
                std::lock_guard lock(shared->mutex);
                shared->events.push_back(*event);
                shared->changed.notify_all();
            }
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
            shared->changed.notify_all();
        }).detach();  // a test helper: it ends with the sensor's sending end, or with the test program
    }

    // Waits until `count` events have come (at most the limit); all events so far.
    std::vector<SensorEvent> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, limit, [&] { return shared_->events.size() >= count; });
        return shared_->events;
    }

    // Waits until the sensor's sending end is gone (at most the limit); whether it is.
    bool wait_for_end(std::chrono::milliseconds limit) {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, limit, [&] { return shared_->ended; });
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SensorEvent> events;
        bool ended = false;
    };
    std::shared_ptr<Shared> shared_;
};

TEST(InputState, FollowsPointerButtonAndKeys) {
    xdotool({"mousemove", "123", "45"});
    EXPECT_TRUE(wait_until([] { return input_state().location == PointerLocation{123, 45}; }));
    EXPECT_EQ(pointer_location(), (PointerLocation{123, 45}));

    struct Case {
        const char* key;
        bool InputState::*field;
    };
    const Case cases[] = {{"shift", &InputState::shift},     {"ctrl", &InputState::command},
                          {"alt", &InputState::control},     {"super", &InputState::option},
                          {"Escape", &InputState::escape}};
    for (const auto& c : cases) {
        xdotool({"keydown", c.key});
        EXPECT_TRUE(wait_until([&] { return input_state().*c.field; })) << c.key;
        const auto state = input_state();
        const int held = state.shift + state.control + state.option + state.command + state.escape;
        EXPECT_EQ(held, 1) << c.key;
        xdotool({"keyup", c.key});
        EXPECT_TRUE(wait_until([&] { return !(input_state().*c.field); })) << c.key;
    }

    EXPECT_FALSE(input_state().button_down);
    xdotool({"mousedown", "1"});
    EXPECT_TRUE(wait_until([] { return input_state().button_down; }));
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(wait_until([] { return !input_state().button_down; }));
}

TEST(DragSelection, OffersTheSourcesFiles) {
    TempDir dir;
    const auto one = (dir / "one.txt").string();
    const auto two = (dir / "two words %.txt").string();
    const auto before = drag_pasteboard_state();
    EXPECT_FALSE(before.has_file_urls);
    EXPECT_TRUE(dragged_file_paths().empty());

    DragSource files({one, two});
    const auto during = drag_pasteboard_state();
    EXPECT_TRUE(during.has_file_urls);
    EXPECT_GT(during.change_count, before.change_count);
    EXPECT_EQ(dragged_file_paths(), (std::vector<std::string>{one, two}));

    // A source without a type list is asked for its targets.
    DragSource unlisted({"--no-type-list", one});
    const auto asked = drag_pasteboard_state();
    EXPECT_TRUE(asked.has_file_urls);
    EXPECT_GT(asked.change_count, during.change_count);
    EXPECT_EQ(dragged_file_paths(), (std::vector<std::string>{one}));

    // A drag of text takes the selection over: no files.
    DragSource text({"--text", "hello"});
    const auto with_text = drag_pasteboard_state();
    EXPECT_FALSE(with_text.has_file_urls);
    EXPECT_GT(with_text.change_count, asked.change_count);
    EXPECT_TRUE(dragged_file_paths().empty());

    // The owner goes away: the count moves on, no files.
    text.stop();
    EXPECT_TRUE(wait_until([&] { return drag_pasteboard_state().change_count > with_text.change_count; }));
    EXPECT_FALSE(drag_pasteboard_state().has_file_urls);
    EXPECT_TRUE(dragged_file_paths().empty());
}

TEST(DragSensor, ReportsFileDragsAndModifiers) {
    quintavel::testing::OwnHome home;
    TempDir dir;
    const auto one = (dir / "a.txt").string();
    const auto two = (dir / "b c.txt").string();
    auto [sender, receiver] = platform::make_channel<SensorEvent>(0);
    auto sensor = install_drag_sensor(std::move(sender));
    ASSERT_TRUE(sensor) << sensor.error();
    Collector collector(std::move(receiver));
    xdotool({"mousemove", "200", "150"});

    // The files of an earlier drag still on offer: a plain click is no drag.
    DragSource earlier({one, two});
    xdotool({"click", "1"});
    // The sensor takes a press at once; this leaves it time to start following the button.
    const auto press = [] {
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(wait_until([] { return input_state().button_down; }));
        std::this_thread::sleep_for(200ms);
    };
    press();
    EXPECT_TRUE(collector.wait_for(1, 0ms).empty()) << "the same files as at the press are no new drag";

    // A new drag source takes the selection while the button is down.
    DragSource dragging({one, two});
    auto events = collector.wait_for(1);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0], SensorEvent(DragSeen{200, 150}));

    xdotool({"keydown", "shift"});
    events = collector.wait_for(2);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1], SensorEvent(ModifiersPressed{true, false, false, false, 200, 150}));
    xdotool({"keydown", "ctrl"});
    events = collector.wait_for(3);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[2], SensorEvent(ModifiersPressed{false, false, false, true, 200, 150}));
    // Released and pressed again: sent again.
    xdotool({"keyup", "ctrl"});
    ASSERT_TRUE(wait_until([] { return !input_state().command; }));
    std::this_thread::sleep_for(100ms);  // a few polls of the sensor see it up
    xdotool({"keydown", "ctrl"});
    events = collector.wait_for(4);
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(events[3], SensorEvent(ModifiersPressed{false, false, false, true, 200, 150}));
    xdotool({"keyup", "ctrl"});
    xdotool({"keyup", "shift"});
    xdotool({"mouseup", "1"});

    // Shift held when the next drag is seen is sent right after it.
    xdotool({"mousemove", "300", "250"});
    press();
    xdotool({"keydown", "shift"});
    DragSource next({one});
    events = collector.wait_for(6);
    ASSERT_EQ(events.size(), 6U);
    EXPECT_EQ(events[4], SensorEvent(DragSeen{300, 250}));
    EXPECT_EQ(events[5], SensorEvent(ModifiersPressed{true, false, false, false, 300, 250}));
    xdotool({"keyup", "shift"});
    xdotool({"mouseup", "1"});

    // A drag of text while the button is down sends nothing, nor does a plain click.
    press();
    DragSource text({"--text", "hello"});
    std::this_thread::sleep_for(150ms);
    xdotool({"mouseup", "1"});
    xdotool({"click", "1"});
    events = collector.wait_for(7, 300ms);
    EXPECT_EQ(events.size(), 6U);

    const auto log = log_path();
    ASSERT_TRUE(log);
    EXPECT_NE(quintavel::testing::read_file(*log).find("sensor: file drag seen (pasteboard "), std::string::npos);
}

// The monitor's end stops the sensor thread even while it follows a drag (the button still
// down) and waits for it: its sending end is gone by the time the monitor is.
TEST(DragSensor, EndsWithItsMonitorWhileADragIsFollowed) {
    quintavel::testing::OwnHome home;
    TempDir dir;
    auto [sender, receiver] = platform::make_channel<SensorEvent>(0);
    std::optional<DragMonitor> sensor;
    {
        auto installed = install_drag_sensor(std::move(sender));
        ASSERT_TRUE(installed) << installed.error();
        sensor.emplace(std::move(*installed));
    }
    Collector collector(std::move(receiver));
    xdotool({"mousemove", "210", "160"});
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(wait_until([] { return input_state().button_down; }));
    DragSource dragging({(dir / "d.txt").string()});
    ASSERT_EQ(collector.wait_for(1).size(), 1U) << "the sensor follows the drag";

    const auto dropped_at = std::chrono::steady_clock::now();
    sensor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 2s);
    EXPECT_TRUE(collector.wait_for_end(2s)) << "the sensor thread ran on after its monitor";
    xdotool({"mouseup", "1"});
}

}  // namespace
}  // namespace quintavel::platform

int main(int argc, char** argv) {
    quintavel::platform::init_x11_threads();
    quintavel::platform::open_bare_window();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
