/*
 * Checks the text form of times, the choice of a trim handle, the life of textures and the time
 * field. The first two run tables of cases through plain functions. The texture tests count in a
 * fake store what is made, replaced and released. The field tests simulate the pointer and
 * keyboard frame by frame: the fixture's helpers draw the field, collect each frame's answer and
 * hand the one change to the test, so the answers must be taken between steps that are judged
 * separately.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gui_fixture.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/timing.hpp"

namespace quintavel::editors {
namespace {

// Rounding comes before the split into parts: 59.999 rounds to 60.00 and so shows as 1:00.00, not
// 0:60.00, and 3599.995 moves on to the form with hours. Negative times and NaN show as zero.
TEST(FormatTime, MinutesBelowAnHourHoursFromThenOnRoundedToHundredths) {
    struct Case {
        double seconds;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.0, "0:00.00"},
        {83.456, "1:23.46"},
        {3723.5, "1:02:03.50"},
        {-5.0, "0:00.00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00.00"},
        {59.999, "1:00.00"},
        {3599.995, "1:00:00.00"},
        {3600.0, "1:00:00.00"},
        {36000.0, "10:00:00.00"},
        {0.005, "0:00.01"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
}

// Reading from the left, the total so far is multiplied by 60 and the next part added: "0:01:30.5"
// gives (0 * 60 + 1) * 60 + 30.5 = 90.5. More than three parts are accepted, and a comma may stand
// for the decimal point.
TEST(ParseTimeText, ColonPartsMultiplyBySixtyAndAnyBadPartReadsNothing) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"90", 90.0},
        {"1:30", 90.0},
        {"0:01:30.5", 90.5},
        {"1:05,5", 65.5},
        {"1:2:3:4", ((1.0 * 60 + 2) * 60 + 3) * 60 + 4},
        {"abc", std::nullopt},
        {"-3", std::nullopt},
        {"1:-2", std::nullopt},
        {"1:", std::nullopt},
        {":30", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1,5,5", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = parse_time_text(c.text);
        // Stops the test on a mismatch, so that the comparison below finds both values present.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds) << '"' << c.text << '"';
        }
    }
}

// Ends are clamped to the time line before the distance is measured, and 20 points is already too
// far. With the pointer at 219, the start 2.5 lies at 200 and the end 3.1 at 224, so the distances
// are 19 and 5 and the end wins; at 212 both are 12.
TEST(HitTrimHandle, TheEndWithinTwentyPointsTheNearerWhenBothAreATieGoingToTheStart) {
    struct Case {
        float pointer_x;
        double start, end, duration;
        TrimHandle handle;
        const char* what;
    };
    // A time line from x = 100 to x = 500: 10 s long, 40 points a second.
    const std::vector<Case> cases = {
        {180.0F, 2.0, 2.0, 10.0, TrimHandle::Start, "start = end, the pointer on them"},
        {100.0F, 4.0, 8.0, 0.0, TrimHandle::Start, "no duration: both ends at the left edge"},
        {119.0F, 4.0, 8.0, 0.0, TrimHandle::Start, "no duration, 19 points right of the left edge"},
        {120.0F, 4.0, 8.0, 0.0, TrimHandle::None, "no duration, 20 points right of the left edge"},
        {205.0F, 2.5, 3.1225, 10.0, TrimHandle::Start, "19.9 from the end, 5 from the start"},
        {219.0F, 2.5, 3.1, 10.0, TrimHandle::End, "5 from the end, 19 from the start"},
        {212.0F, 2.5, 3.1, 10.0, TrimHandle::Start, "a tie goes to the start"},
        {300.0F, 2.5, 3.1, 10.0, TrimHandle::None, "far from both"},
        {519.0F, 5.0, 20.0, 10.0, TrimHandle::End, "an end past the duration sits at the right edge"},
        {81.0F, -3.0, 8.0, 10.0, TrimHandle::Start, "a negative start sits at the left edge"},
        {360.0F, 0.0, 7.0, 10.0, TrimHandle::None, "exactly 20 points from the end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hit_trim_handle(100.0F, 500.0F, c.pointer_x, c.start, c.end, c.duration), c.handle) << c.what;
}

codec::RgbaPicture picture(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
    // Widening to size_t before the multiplication keeps the byte count from wrapping in 32 bits.
    // The fill goes into the alpha channel as well.
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, fill)};
}

TEST(Textures, ANameReusedMakesASecondTextureUpdatesReplaceInPlaceAndDropFrees) {
    FakeTextureStore store;
    TextureHandle first = texture_from_rgba(&store, "frame", picture(4, 2, 0));
    TextureHandle second = texture_from_rgba(&store, "frame", picture(8, 6, 255));
    ASSERT_TRUE(first && second);
    // The name does not identify a texture: the same name twice gives two ids.
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(store.made.size(), 2u);
    EXPECT_EQ(first->width(), 4u);
    EXPECT_EQ(second->width(), 8u);

    std::optional<TextureHandle> slot;
    // An empty slot gets a new texture; a filled one, as in the next update, keeps its texture and
    // id while the pixels and size change.
    update_texture(&store, slot, "preview", picture(2, 2, 10));
    ASSERT_TRUE(slot && *slot);
    const ImTextureID id = (*slot)->id();
    update_texture(&store, slot, "preview", picture(3, 5, 20));
    EXPECT_EQ((*slot)->id(), id);
    EXPECT_EQ((*slot)->width(), 3u);
    EXPECT_EQ((*slot)->height(), 5u);
    EXPECT_EQ(store.made.at(id).replacements, 1u);
    EXPECT_EQ(store.made.size(), 3u);

    // A second owner of the slot's texture, which must keep it alive through both drops below.
    const TextureHandle kept = *slot;
    std::vector<TextureHandle> list = {first, second, *slot};
    slot.reset();
    drop_textures(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(store.released, 0u) << "the variables still hold every texture";
    // Moving gives up the variables' hold on the first two textures, so the list is their last
    // owner and dropping it frees them.
    list = {std::move(first), std::move(second), kept};
    drop_textures(list);
    EXPECT_EQ(store.released, 2u) << "the copy still held keeps its texture";
    ASSERT_EQ(store.made.size(), 1u);
    EXPECT_EQ(store.made.begin()->first, kept->id());
}

TEST(Textures, NoStoreGivesNoTextureAndLeavesTheSlotEmpty) {
    EXPECT_EQ(texture_from_rgba(nullptr, "frame", picture(1, 1, 0)), nullptr);
    std::optional<TextureHandle> slot;
    update_texture(nullptr, slot, "frame", picture(1, 1, 0));
    EXPECT_FALSE(slot.has_value());
}

constexpr ImGuiKey KEY_A = ImGuiKey_A;
constexpr ImGuiKey KEY_ENTER = ImGuiKey_Enter;

// Draws a button and below it the time field. The positions of both are kept from the last frame,
// so a test has to draw once before it can aim the pointer at either.
class TimeFieldTest : public testing::GuiTest {
protected:

    // One frame of the field; the answers of every frame are collected.
    void draw(double value, double max) {
        frame([&] {
            ImGui::Button("before");
            button_min_ = ImGui::GetItemRectMin();
            button_max_ = ImGui::GetItemRectMax();
            answers_.push_back(time_field("trim-start", value, max));
            field_min_ = ImGui::GetItemRectMin();
            field_max_ = ImGui::GetItemRectMax();
        });
    }

    // The first draw finds out where the field is. The button goes down and up in separate frames,
    // as ImGui sees a click in the change of state from one frame to the next.
    void focus(double value, double max) {
        draw(value, max);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre(field_min_, field_max_);
        for (bool down : {true, false}) {
            io.MouseDown[0] = down;
            draw(value, max);
        }
    }

    // Key down and key up get a frame each, and the answers of both are collected. Ctrl goes down
    // before the key and up after it, so the key is seen together with it.
    void press(ImGuiKey key, double value, double max, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(key, true);
        draw(value, max);
        io.AddKeyEvent(key, false);
        if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
        draw(value, max);
    }

    // Ctrl+A selects the old text, so the typed characters replace it. The field keeps the focus
    // and the text is not yet confirmed; the caller decides how the typing ends.
    void type_over(const char* text, double value, double max) {
        focus(value, max);
        press(KEY_A, value, max, true);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        draw(value, max);
    }

    // The one changed answer since the last call, if any (more than one is a fault).
    std::optional<double> take_change() {
        std::optional<double> change;
        int changes = 0;
        for (const TimeFieldResult& answer : answers_) {
            if (!answer.changed) continue;
            ++changes;
            change = answer.value;
        }
        // A second change fails the test without stopping it; the last one is returned and the
        // list starts empty for the next call.
        EXPECT_LE(changes, 1);
        answers_.clear();
        return change;
    }

    std::vector<TimeFieldResult> answers_;
    ImVec2 field_min_;
    ImVec2 field_max_;
    ImVec2 button_min_;
    ImVec2 button_max_;
};

TEST_F(TimeFieldTest, EnterReadsTheTypedTimeClampedAndBadTextLeavesTheValue) {
    draw(0.0, 100.0);
    EXPECT_NEAR(field_max_.x - field_min_.x, 86.0F, 0.01F);
    struct Case {
        const char* typed;
        double value, max;
        std::optional<double> change;
    };
    // The typed time is clamped to 0..max and then compared with the value: "3:00" is 180 and
    // becomes 100, and "5" with a max of 0 becomes 0. A result equal to the value, or only
    // 0.0000001 away as with 1:05.5000001, counts as no change.
    const std::vector<Case> cases = {
        {"1:05,5", 0.0, 3600.0, 65.5},
        {"1:05,5", 0.0, 60.0, 60.0},
        {"3:00", 10.0, 100.0, 100.0},
        {"0:01:30.5", 0.0, 3600.0, 90.5},
        {"abc", 12.0, 100.0, std::nullopt},
        {"-3", 12.0, 100.0, std::nullopt},
        {"1:-2", 12.0, 100.0, std::nullopt},
        {"1:", 12.0, 100.0, std::nullopt},
        {":30", 12.0, 100.0, std::nullopt},
        {"1:05.5", 65.5, 100.0, std::nullopt},
        {"1:05.5000001", 65.5, 100.0, std::nullopt},
        {"5", 12.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        type_over(c.typed, c.value, c.max);
        // Also empties the collected answers, so that the next call sees just those of the Enter
        // key.
        EXPECT_FALSE(take_change().has_value()) << c.typed << ": nothing while typing";
        press(KEY_ENTER, c.value, c.max);
        const std::optional<double> change = take_change();
        ASSERT_EQ(change.has_value(), c.change.has_value()) << c.typed << " max " << c.max;
        if (change) {
            EXPECT_DOUBLE_EQ(*change, *c.change) << c.typed << " max " << c.max;
        }
    }
}

TEST_F(TimeFieldTest, TypedTextStaysWhileTheValueMovesAndGoesWhenFocusLeaves) {
    // The value moves on under the typed text, as it would during playback, and must not overwrite
    // it.
    type_over("2:00", 10.0, 600.0);
    draw(11.0, 600.0);
    draw(12.5, 600.0);
    EXPECT_FALSE(take_change().has_value());
    press(KEY_ENTER, 13.0, 600.0);
    const std::optional<double> change = take_change();
    ASSERT_TRUE(change.has_value()) << "the typed text survived the moving value";
    EXPECT_DOUBLE_EQ(*change, 120.0);

    // Focus left: the field shows the value again, so focusing it and leaving with Enter reads
    // the value itself (no change), not the old typed text.
    draw(42.0, 600.0);
    focus(42.0, 600.0);
    press(KEY_ENTER, 42.0, 600.0);
    EXPECT_FALSE(take_change().has_value());

    // A click elsewhere ends the typing like Enter does: on empty space, and on a control drawn
    // before the field (which takes the focus before the field is drawn).
    struct Away {
        ImVec2 point;
        const char* what;
    };
    const std::vector<Away> aways = {{ImVec2(field_max_.x + 300.0F, field_max_.y + 200.0F), "empty space"},
                                     {centre(button_min_, button_max_), "a button above"}};
    for (const Away& away : aways) {
        type_over("7", 42.0, 600.0);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = away.point;
        // Value and typed text differ here, so the one change expected over both frames can only
        // come from the typed 7.
        for (bool down : {true, false}) {
            io.MouseDown[0] = down;
            draw(42.5, 600.0);
        }
        const std::optional<double> clicked_away = take_change();
        ASSERT_TRUE(clicked_away.has_value()) << away.what;
        EXPECT_DOUBLE_EQ(*clicked_away, 7.0) << away.what;
    }
}

TEST_F(TimeFieldTest, LabelledCellsTakeTheirSizeAndTheFieldTakesTypedText) {
    std::string text = "ab";
    float label_advance = 0.0F;
    ImVec2 cell_min;
    ImVec2 cell_max;
    bool typed = false;
    auto cells = [&] {
        const float top = ImGui::GetCursorScreenPos().y;
        label_cell(ImVec2(112, 20), "a label much longer than the cell it is placed in");
        label_advance = ImGui::GetCursorScreenPos().y - top;
        // The call stands before the ||: the other way round, the field would no longer be drawn
        // once typed is true.
        typed = text_field_cell(ImVec2(150, 30), "##cell", text) || typed;
        cell_min = ImGui::GetItemRectMin();
        cell_max = ImGui::GetItemRectMax();
    };
    frame(cells);
    // The layout moves on by the cell's height and the usual spacing, however long the label is.
    EXPECT_NEAR(label_advance, 20.0F + ImGui::GetStyle().ItemSpacing.y, 0.01F);
    EXPECT_NEAR(cell_max.x - cell_min.x, 150.0F, 0.01F);
    ImGuiIO& io = ImGui::GetIO();
    // A click near the right edge puts the caret behind "ab", so the typed "cd" is appended.
    io.MousePos = ImVec2(cell_max.x - 4.0F, centre(cell_min, cell_max).y);
    for (bool down : {true, false}) {
        io.MouseDown[0] = down;
        frame(cells);
    }
    // Gaining the focus is no edit.
    EXPECT_FALSE(typed);
    io.AddInputCharactersUTF8("cd");
    frame(cells);
    EXPECT_TRUE(typed);
    EXPECT_EQ(text, "abcd");
}

TEST_F(TimeFieldTest, PointerPositionIsNoneWithoutAPointer) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui's own mark for a missing pointer. The position is taken over when a frame starts, so
    // each change is followed by a draw.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    draw(0.0, 0.0);
    EXPECT_FALSE(pointer_pos().has_value());
    io.MousePos = ImVec2(12.0F, 34.0F);
    draw(0.0, 0.0);
    ASSERT_TRUE(pointer_pos().has_value());
    EXPECT_FLOAT_EQ(pointer_pos()->x, 12.0F);
    EXPECT_FLOAT_EQ(pointer_pos()->y, 34.0F);
}

}  // namespace
}  // namespace quintavel::editors
