/*
 * Checks the mapping between times and screen positions on a strip, and how a card tells drags
 * from clicks. The mapping tests are plain calls with edge values such as NaN, no duration and a
 * strip without width. The card tests draw the same card over several simulated frames and add up
 * what each frame reports, so an event reported twice shows up as a count of two.
 */
#include "quintavel/editors/timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui_fixture.hpp"

namespace quintavel::editors {
namespace {

using testing::GuiTest;

TEST(Timeline, TimesAndScreenPositions) {
    // 400 points wide: 5 s of 10 s lies at 100 + 0.5 * 400 = 300.
    const WaveStrip strip{100.0F, 0.0F, 500.0F, 60.0F};
    struct Case {
        double t;
        double duration;
        float x;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{0.0, 10.0, 100.0F},
                                           {5.0, 10.0, 300.0F},
                                           {12.0, 10.0, 500.0F},  // beyond the end: the right edge
                                           {-1.0, 10.0, 100.0F},
                                           {5.0, 0.0, 100.0F},    // no duration: the left edge
                                           {nan, 10.0, 100.0F},
                                           {5.0, nan, 100.0F}}) {
        EXPECT_FLOAT_EQ(time_to_x(strip, c.t, c.duration), c.x) << c.t << " of " << c.duration;
    }
    // The way back: (200 - 100) / 400 * 8 s = 2 s. Positions outside the strip clamp to its ends.
    EXPECT_DOUBLE_EQ(x_to_time(strip, 200.0F, 8.0), 2.0);
    EXPECT_DOUBLE_EQ(x_to_time(strip, 50.0F, 8.0), 0.0);
    EXPECT_DOUBLE_EQ(x_to_time(strip, 900.0F, 8.0), 8.0);
    EXPECT_DOUBLE_EQ(x_to_time(strip, 300.0F, 0.0), 0.0);
    // A strip of no width would divide by zero; the answer has to be 0.
    EXPECT_DOUBLE_EQ(x_to_time(WaveStrip{100.0F, 0.0F, 100.0F, 60.0F}, 300.0F, 8.0), 0.0);
}

class SensedCard : public GuiTest {};

// A drag reports its first frame and its release once each; a click without movement is no drag.
TEST_F(SensedCard, DragStartsAndStopsOnce) {
    int started = 0;
    int stopped = 0;
    int clicks = 0;
    ImVec2 origin;
    const auto draw = [&] {
        frame([&] {
            const CardResponse card = sense_card("card", ImVec2(400, 60));
            started += card.drag_started ? 1 : 0;
            stopped += card.drag_stopped ? 1 : 0;
            clicks += card.clicked ? 1 : 0;
            if (card.drag_started) origin = card.press_origin;
        });
    };
    testing::drag_through(ImVec2(50, 30), {ImVec2(60, 30), ImVec2(90, 30), ImVec2(120, 30)}, draw);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    // The origin is where the button went down, not the 60 at which the first movement was seen.
    EXPECT_FLOAT_EQ(origin.x, 50.0F);
    EXPECT_EQ(clicks, 0) << "letting go after a drag is no click";

    // clicks needs no reset, as it was just found to be 0.
    started = stopped = 0;
    click_at(ImVec2(100, 30), [&] {
        const CardResponse card = sense_card("card", ImVec2(400, 60));
        started += card.drag_started ? 1 : 0;
        stopped += card.drag_stopped ? 1 : 0;
        clicks += card.clicked ? 1 : 0;
    });
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_GE(clicks, 1);
}

}  // namespace
}  // namespace quintavel::editors
