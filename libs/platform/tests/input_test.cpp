/*
 * Tests the parsing of dropped file lists, the input state without a display, and the end of the
 * drag sensor loop. The parsing tests are plain tables. The others clear the display variables
 * first, so they give the same result on a desktop and on a server. The pointer and drag tests
 * that need a display are a separate program, started here under a virtual X server when the build
 * names it.
 */
#include "quintavel/platform/input.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

namespace quintavel::platform {
namespace {

using quintavel::testing::ScopedEnv;

TEST(UriList, LocalFilePathsOnly) {
    struct Case {
        std::string_view list;
        std::vector<std::string> want;
    };
    // A bad entry drops out alone and the rest are kept. Entries need the file scheme, an empty or
    // localhost host and an absolute path; a broken escape or an encoded NUL rejects the entry. A
    // bare query or fragment is cut off, but %23 decodes to a # that belongs to the name.
    const Case cases[] = {
        {"file:///a%20b\r\n", {"/a b"}},
        {"file://localhost/x\r\nfile://LOCALHOST/y", {"/x", "/y"}},
        {"file://elsewhere/x\r\nfile:///kept", {"/kept"}},
        {"# a comment\r\nfile:///one\r\n\r\n#file:///not-this\r\nfile:///two\r\n", {"/one", "/two"}},
        {"file:///lf-only\nfile:///caf%C3%A9%2Fx\n", {"/lf-only", "/caf\xC3\xA9/x"}},
        {"FILE:///upper-scheme", {"/upper-scheme"}},
        {"file:/no-authority", {"/no-authority"}},
        {"http://example.org/a\r\nsmb://host/share\r\ntrash:///b\r\n", {}},
        {"file:///bad%2\r\nfile:///bad%zz\r\nfile:///nul%00\r\nfile://\r\nfile:relative\r\n", {}},
        {"file:///dir/name?query#fragment\r\nfile:///hash%23in-name", {"/dir/name", "/hash#in-name"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(file_paths_from_uri_list(c.list), c.want) << c.list;
}

TEST(UriList, PercentDecoding) {
    struct Case {
        std::string_view text;
        // An empty optional means a broken escape, which differs from empty text decoding to an
        // empty string.
        std::optional<std::string> want;
    };
    // A plus sign stays a plus sign: this is path decoding, not form decoding.
    const Case cases[] = {
        {"plain", "plain"},     {"%41%62%7e", "Ab~"}, {"50%25", "50%"}, {"%", std::nullopt},
        {"%4", std::nullopt},   {"%g1", std::nullopt}, {"a+b", "a+b"},   {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.want) << c.text;
}

TEST(InputState, WithoutDisplayNothingIsKnown) {
    // Both variables are cleared so that neither an X nor a Wayland session is found.
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const auto state = input_state();
    EXPECT_FALSE(state.location);
    EXPECT_FALSE(state.button_down || state.shift || state.control || state.option || state.command || state.escape);
    EXPECT_FALSE(pointer_location());
    const auto drag = drag_pasteboard_state();
    EXPECT_EQ(drag.change_count, 0);
    EXPECT_FALSE(drag.has_file_urls);
    EXPECT_TRUE(dragged_file_paths().empty());
    auto [sender, receiver] = platform::make_channel<SensorEvent>(0);
    const auto sensor = install_drag_sensor(std::move(sender));
    // Installing must report the error to its caller rather than leave a sensor that sends
    // nothing.
    ASSERT_FALSE(sensor);
    EXPECT_EQ(sensor.error(), "the drag sensor cannot open the X display");
}

TEST(DragSensor, LoopEndsWhenTheWakeChannelCloses) {
    ScopedEnv display("DISPLAY", std::nullopt);
    auto [wake, wakes] = platform::make_channel<DragSensorWake>(0);
    auto [events, received] = platform::make_channel<SensorEvent>(0);
    // Both channel ends move into the thread, so the loop owns them and its return is what closes
    // the event channel.
    std::thread loop([wakes = std::move(wakes), events = std::move(events)]() mutable {
        drag_sensor_loop(std::move(wakes), std::move(events));
    });
    // Presses without a display: nothing is down, nothing is sent.
    wake.send(DragSensorWake{});
    wake.send(DragSensorWake{});
    // Closing is the only signal to end that this test gives, so it must come before the join,
    // which would otherwise wait forever.
    wake.close();
    loop.join();
    EXPECT_FALSE(received.receive());  // the loop let go of its sending end without a word
}

#ifdef QUINTAVEL_INPUT_X11_TESTS
// Returns the first match in PATH order, or nothing. An unset PATH falls back to two usual
// folders, and empty entries are skipped.
std::optional<std::filesystem::path> program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto end = dirs.find(':');
        const auto dir = dirs.substr(0, end);
        // After the last folder there is no colon, so the rest becomes empty and the loop ends.
        dirs = end == std::string_view::npos ? std::string_view{} : dirs.substr(end + 1);
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Pointer, keys and drags against a real X server: the tests that need a display, run under a
// virtual one.
TEST(InputState, PointerKeysAndDragsUnderXvfb) {
    const auto xvfb_run = program_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    if (!program_on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    quintavel::testing::OwnHome home;
    // The macro is both the switch for this test and the program to run.
    const auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_INPUT_X11_TESTS);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
    // A zero exit status alone would not show that tests ran, so the summary line is required too.
    EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ]"), std::string::npos) << ran->stdout_bytes;
    // A skipped test also exits with zero, so skips inside the virtual display count as failures
    // here.
    EXPECT_EQ(ran->stdout_bytes.find("SKIPPED"), std::string::npos) << ran->stdout_bytes;
}
#endif

}  // namespace
}  // namespace quintavel::platform
