// The overlay process without a display: its window geometry, its files, its starting state and
// the standby line reader.
#include "overlay/overlay_window.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app_command.hpp"

namespace quintavel::app {
namespace {

// The four rows fit one rule: the height is 54 + 436 × scale, the centre lies 54 + 218 × scale
// down, and the width is the larger of 464 and 436 × scale. At 1.5 that gives 654 by 708, while at
// 1.0 the wheel's 436 is narrower than the floor of 464.
TEST(OverlayGeometry, SizeAndWheelCentreFollowTheScale) {
    struct Case {
        float scale;
        float width, height, centre_x, centre_y;
        int pixels_wide, pixels_high;
    };
    const Case cases[] = {
        {0.75F, 464, 381, 232, 217.5F, 464, 381},
        {1.5F, 654, 708, 327, 381, 654, 708},
        {0.85F, 464, 424.6F, 232, 239.3F, 464, 425},  // a fraction of a pixel is rounded up
        {1.0F, 464, 490, 232, 272, 464, 490},
    };
    for (const auto& c : cases) {
        const OverlayGeometry g = overlay_geometry(c.scale);
        // The sizes are compared with a tolerance because 0.85F has no exact binary form, so 424.6
        // is met only nearly. The whole pixel counts below must match exactly.
        EXPECT_NEAR(g.width, c.width, 1e-3) << c.scale;
        EXPECT_NEAR(g.height, c.height, 1e-3) << c.scale;
        EXPECT_NEAR(g.centre_x, c.centre_x, 1e-3) << c.scale;
        EXPECT_NEAR(g.centre_y, c.centre_y, 1e-3) << c.scale;
        EXPECT_EQ(whole_pixels(g.width), c.pixels_wide) << c.scale;
        EXPECT_EQ(whole_pixels(g.height), c.pixels_high) << c.scale;
    }
    // --at 100 100 at scale 1 puts the window's top left at (-132, -172).
    EXPECT_EQ(top_left_for_centre(overlay_geometry(1.0F), 100, 100), (std::pair{-132, -172}));
    // The window's top left is the wanted centre minus the wheel's centre inside the window: 400 -
    // 232 = 168, and 300 - 217.5 = 82.5, which becomes 83.
    EXPECT_EQ(top_left_for_centre(overlay_geometry(0.75F), 400, 300), (std::pair{168, 83}));
}

TEST(OverlayFiles, RelativePathsBecomeAbsoluteAndDashNamesNeedDotSlash) {
    // The list mixes an absolute path, names to be joined and cleaned of their dots, a bare dash
    // name, an empty name and a folder. The result keeps their order and number.
    const std::vector<std::string> given = {"/abs/a.png", "./--at", "sub/../b.png", "-x", "", "./"};
    // The working folder is only joined to the names, never looked at.
    const std::filesystem::path here = std::filesystem::temp_directory_path() / "overlay-files";
    const std::string h = here.string();
    // An empty name stays empty instead of turning into the working folder, and "./" keeps its
    // closing slash. "-x" is joined like any other name, since telling options from files is the
    // parser's work, not this function's.
    EXPECT_EQ(absolute_overlay_files(given, here),
              (std::vector<std::string>{"/abs/a.png", h + "/--at", h + "/b.png", h + "/-x", "", h + "/"}));
    // "./--at" is a file, "--at" is always the option.
    auto command = parse_app_command({"quintavel", "overlay", "./--at", "--at", "1", "2"});
    ASSERT_TRUE(command);
    const auto& options = std::get<Overlay>(*command).options;
    // The parser leaves the name as typed; making it absolute is a separate step. The later "--at"
    // still takes the two numbers after it, so neither of them lands among the files.
    EXPECT_EQ(options.files, (std::vector<std::string>{"./--at"}));
    EXPECT_EQ(options.at, (std::pair<std::int32_t, std::int32_t>{1, 2}));
    // A name that starts with two dashes is refused as an unknown option, even when it ends like a
    // picture's file name.
    auto option = parse_app_command({"quintavel", "overlay", "--selection", "--x.png"});
    ASSERT_FALSE(option);
    EXPECT_EQ(option.error(), "unknown option `--x.png`");
}

TEST(SelectionWindow, ShowsTheCollectedPathsAtTheGivenPlaceElseUnderThePointer) {
    using At = std::optional<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        At at;                                           // --at of the command line
        std::optional<platform::PointerLocation> pointer;  // the input sample's pointer
        At expected;
    };
    const Case cases[] = {
        {std::nullopt, platform::PointerLocation{812, 440}, std::pair{812, 440}},
        {std::nullopt, platform::PointerLocation{-20, 15}, std::pair{-20, 15}},  // a screen left of the first
        {std::pair{100, 200}, platform::PointerLocation{812, 440}, std::pair{100, 200}},
        {std::nullopt, std::nullopt, std::nullopt},  // no pointer: the system places the window
    };
    for (const auto& c : cases) {
        // The options carry a file of their own so that the check below can tell replacing from
        // appending: "/own/a.png" must be gone from the result.
        const OverlayOptions asked{.ring = 1, .files = {"/own/a.png"}, .at = c.at, .selection = true};
        platform::InputState input;
        input.location = c.pointer;
        const OverlayOptions shown =
            selection_window_options(asked, {"/pool/a.png", "/pool/b c.png"}, input);
        EXPECT_EQ(shown.at, c.expected);
        EXPECT_EQ(shown.files, (std::vector<std::string>{"/pool/a.png", "/pool/b c.png"}));
        // The result describes a plain wheel for known files: the selection flag is cleared, while
        // the ring asked for is carried over.
        EXPECT_FALSE(shown.selection);
        EXPECT_EQ(shown.ring, 1U);
    }
}

TEST(OverlayState, StartsFromTheOptionsSettingsAndSnapshot) {
    desktop::Settings settings = desktop::default_settings();
    settings.appearance.wheel_scale = 0.75F;
    auto slot = std::make_shared<ui::ConverterSlot>();

    // The ring, the files and the place are all set here, so that each can be followed into the
    // state. The scale comes from the settings instead: 0.75 gives the 232 and 217.5 checked
    // below.
    OverlayOptions with_files{.ring = 2, .files = {"/a.png"}, .at = std::pair{400, 300}};
    ui::SnapshotRequest dark{.hover = 1, .path = "/tmp/x.png", .ring = 2, .taken = false, .theme = 1};
    const ui::OverlayState state = initial_overlay_state(with_files, settings, slot, dark);
    EXPECT_EQ(state.ring_request, 2U);
    ASSERT_TRUE(state.pending_ring_files);
    EXPECT_EQ(*state.pending_ring_files, (std::vector<std::filesystem::path>{"/a.png"}));
    EXPECT_TRUE(state.has_files);
    EXPECT_FALSE(state.bare);
    EXPECT_EQ(state.at, (std::pair<std::int32_t, std::int32_t>{400, 300}));
    // This compares pointers: the state must share the caller's slot, not hold a new one, or
    // converters put into the slot later would not reach the window.
    EXPECT_EQ(state.converter_slot, slot);
    EXPECT_FALSE(state.converters_taken);
    EXPECT_FLOAT_EQ(state.half_width, 232);
    EXPECT_FLOAT_EQ(state.centre_y, 217.5F);
    EXPECT_FLOAT_EQ(state.scale, 0.75F);
    EXPECT_EQ(state.settings.appearance.theme, desktop::Theme::Dark);  // the snapshot's theme wins
    EXPECT_TRUE(state.palette.dark);
    EXPECT_TRUE(state.snapshot);

    const ui::OverlayState standby = initial_overlay_state(OverlayOptions{.standby = true}, settings, slot, {});
    EXPECT_TRUE(standby.bare);  // until its command arrives
    EXPECT_FALSE(standby.has_files);
    EXPECT_FALSE(standby.pending_ring_files);
    EXPECT_EQ(standby.settings.appearance.theme, settings.appearance.theme);

    // Having no files does not make a state bare. This one has none either, but it was opened at a
    // place and is not in standby.
    const ui::OverlayState at = initial_overlay_state(OverlayOptions{.at = std::pair{1, 2}}, settings, slot, {});
    EXPECT_FALSE(at.bare);
    EXPECT_FALSE(at.has_files);
}

// -1 means that the reader did not ask for an end; a quiet end records 0. Recording the status
// instead of exiting lets the test program carry on with the next case.
int ended_with = -1;
void record_end(int status) { ended_with = status; }

TEST(StandbyReader, OneGoodLineIsSentAndAnythingElseEndsTheProcessQuietly) {
    struct Case {
        std::string input;
        std::optional<desktop::StandbyCommand> sent;  // none: the process is ended with status 0
    };
    // Signs are accepted on the coordinates. The third number is optional and limited: 1 passes,
    // but 3 spoils the whole line. In the last row the space after \xff also ends the escape in
    // the source.
    const Case cases[] = {
        {"500 300 1\n", desktop::StandbyCommand{500, 300, 1U}},
        {"-5 +7", desktop::StandbyCommand{-5, 7, std::nullopt}},  // the end of the input ends the line
        {"1 2\n3 4\n", desktop::StandbyCommand{1, 2, std::nullopt}},
        {"", std::nullopt},
        {"x\n", std::nullopt},
        {"1 2 3\n", std::nullopt},
        {"\n", std::nullopt},
        {"1\xff 2\n", std::nullopt},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The input is written before anything reads it, which works because these few bytes fit
        // into the pipe's buffer. The writing end is then closed, so the reader meets the end of
        // the input; without that, "-5 +7" and the empty input would leave it waiting.
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        // The sender is moved into the reader and none is kept here. The receive below runs on
        // this same thread, so it relies on coming back empty when nothing was sent.
        auto [sender, receiver] = platform::make_channel<desktop::StandbyCommand>(0);
        int wakes = 0;
        // Reset for each case, or the 0 of an earlier one would pass for an end in this one.
        ended_with = -1;
        read_standby_command(fds[0], std::move(sender), [&] { ++wakes; }, record_end);
        ::close(fds[0]);
        const auto got = receiver.receive();
        EXPECT_EQ(got, c.sent) << c.input;
        EXPECT_EQ(ended_with, c.sent ? -1 : 0) << c.input;
        // A command wakes the window.
        EXPECT_EQ(wakes, c.sent ? 1 : 0) << c.input;
    }
}

TEST(DragOverWindow, OnlyANewFileDragWithThePointerInsideCounts) {
    const platform::InputState up{platform::PointerLocation{150, 150}, false, false, false, false, false, false};
    platform::InputState down = up;
    down.button_down = true;
    platform::InputState outside = down;
    outside.location = platform::PointerLocation{99, 150};
    platform::InputState nowhere = down;
    nowhere.location.reset();
    // The number tells one drag from another, and the flag says whether the pasteboard holds
    // files.
    const platform::DragPasteboardState old_files{3, true};
    const platform::DragPasteboardState new_files{4, true};
    const platform::DragPasteboardState new_text{4, false};

    // Starting from 3 marks the pasteboard already there as old. The watch remembers what it has
    // seen, so the calls below depend on their order.
    DragOverWindow watch(3);
    auto over = [&](const platform::InputState& input, const platform::DragPasteboardState& pasteboard) {
        // The window covers 200 by 100 pixels from (100, 100). The pointer at (150, 150) is
        // inside, and the one at x = 99 is a single pixel too far left.
        return watch.update(input, pasteboard, 100, 100, 200, 100);
    };
    EXPECT_FALSE(over(down, old_files));  // a click on the wheel with an old drag's pasteboard
    EXPECT_FALSE(over(down, new_text));   // a drag of something that is not files
    EXPECT_TRUE(over(down, new_files));
    EXPECT_FALSE(over(outside, new_files));
    EXPECT_FALSE(over(nowhere, new_files));
    EXPECT_FALSE(over(up, new_files));    // dropped or let go: the pasteboard is old from now on
    EXPECT_FALSE(over(down, new_files));  // so the next click is no drag
    EXPECT_TRUE(over(down, platform::DragPasteboardState{5, true}));  // but the next drag is
}

TEST(InputPoll, EveryWatchedFieldCountsAsAChange) {
    // Each check below starts from this sample and changes one thing, so a field left out of the
    // comparison makes exactly its own line fail. A new field in the input state needs a line here
    // too.
    const platform::InputState base{platform::PointerLocation{10, 20}, false, false, false, false, false, false};
    EXPECT_FALSE(input_changed(base, base));
    auto changed = [&](auto edit) {
        platform::InputState other = base;
        edit(other);
        return input_changed(base, other);
    };
    EXPECT_TRUE(changed([](auto& s) { s.location.reset(); }));
    EXPECT_TRUE(changed([](auto& s) { s.location->x = 11; }));
    EXPECT_TRUE(changed([](auto& s) { s.location->y = 21; }));
    EXPECT_TRUE(changed([](auto& s) { s.button_down = true; }));
    EXPECT_TRUE(changed([](auto& s) { s.shift = true; }));
    EXPECT_TRUE(changed([](auto& s) { s.control = true; }));
    EXPECT_TRUE(changed([](auto& s) { s.option = true; }));
    EXPECT_TRUE(changed([](auto& s) { s.command = true; }));
    EXPECT_TRUE(changed([](auto& s) { s.escape = true; }));
}

}  // namespace
}  // namespace quintavel::app
