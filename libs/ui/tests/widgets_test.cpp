// The shared widgets drawn in a GUI context without a window: sizes, clicks and the clipboard.
#include "headless_gui.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quintavel::ui {
namespace {

class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        palette_ = resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    // One frame with the body inside a plain window at (0, 0).
    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Presses and releases the mouse at the point over three frames; the response of each.
    std::vector<Response> click_at(ImVec2 point, const std::function<Response()>& widget) {
        std::vector<Response> responses;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            frame([&] { responses.push_back(widget()); });
        }
        return responses;
    }

    testing::HeadlessGui gui_{800, 600};
    Palette palette_;
};

TEST_F(Widgets, ChipIsAPillAsWideAsItsLabel) {
    Response chip;
    frame([&] { chip = chip_button("Tools", true, palette_); });
    const float label = font_for(FontFamily::Bold, 13)->CalcTextSizeA(13, FLT_MAX, 0, "Tools").x;
    EXPECT_FLOAT_EQ(chip.max.x - chip.min.x, label + 28.0F);
    EXPECT_FLOAT_EQ(chip.max.y - chip.min.y, 36.0F);
    const auto clicks = click_at(ImVec2((chip.min.x + chip.max.x) / 2, (chip.min.y + chip.max.y) / 2),
                                 [&] { return chip_button("Tools", false, palette_); });
    EXPECT_TRUE(clicks[0].hovered);
    EXPECT_FALSE(clicks[0].clicked);
    EXPECT_TRUE(clicks[2].clicked);
}

TEST_F(Widgets, CopyButtonCopiesAndConfirms) {
    Response button;
    frame([&] { button = copy_button(palette_, "quintavel-cli mcp", "Copy", "Copied", true); });
    EXPECT_FLOAT_EQ(button.max.y - button.min.y, 30.0F);
    const float label = font_for(FontFamily::Proportional, 14)->CalcTextSizeA(14, FLT_MAX, 0, "Copy").x;
    EXPECT_FLOAT_EQ(button.max.x - button.min.x, 28.0F + label);

    const auto clicks = click_at(ImVec2(button.min.x + 5, button.min.y + 5), [&] {
        return copy_button(palette_, "quintavel-cli mcp", "Copy", "Copied", true);
    });
    EXPECT_TRUE(clicks[2].clicked);
    EXPECT_STREQ(ImGui::GetClipboardText(), "quintavel-cli mcp");
    // Now confirmed: the copied label and room for the check mark.
    Response after;
    frame([&] { after = copy_button(palette_, "quintavel-cli mcp", "Copy", "Copied", true); });
    const float copied = font_for(FontFamily::Proportional, 14)->CalcTextSizeA(14, FLT_MAX, 0, "Copied").x;
    EXPECT_FLOAT_EQ(after.max.x - after.min.x, 28.0F + copied + 16.0F);
    // The small button of another text is not confirmed.
    Response small;
    frame([&] { small = copy_button(palette_, "other", "Copy", "Copied", false); });
    EXPECT_FLOAT_EQ(small.max.y - small.min.y, 26.0F);
    const float small_label = font_for(FontFamily::Proportional, 12.5F)->CalcTextSizeA(12.5F, FLT_MAX, 0, "Copy").x;
    EXPECT_FLOAT_EQ(small.max.x - small.min.x, 20.0F + small_label);
}

TEST_F(Widgets, ButtonsAndSwatchesHaveTheirSizes) {
    Response filled, plain, swatch;
    frame([&] {
        filled = filled_button("Report a problem", palette_.accent, palette_.on_accent);
        plain = plain_button("Close");
        swatch = color_swatch(palette_.accent, true, palette_.text);
    });
    EXPECT_GE(filled.max.y - filled.min.y, 30.0F);
    EXPECT_GE(plain.max.y - plain.min.y, 30.0F);
    EXPECT_FLOAT_EQ(swatch.max.x - swatch.min.x, 36.0F);
    EXPECT_FLOAT_EQ(swatch.max.y - swatch.min.y, 36.0F);
}

TEST_F(Widgets, IconsDrawTheirGlyph) {
    std::size_t vertices_with_icon = 0, vertices_without = 0;
    frame([&] { paint_icon(ImGui::GetWindowDrawList(), Icon::Check, palette_.text, 100, 100, 20); });
    vertices_with_icon = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    frame([] {});
    vertices_without = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    EXPECT_EQ(vertices_with_icon, vertices_without + 4);  // one glyph quad
}

}  // namespace
}  // namespace quintavel::ui

namespace quintavel::ui {
namespace {

// The toolkit's own controls (plain buttons, frames, check marks) take their colours from the
// palette of either theme, not from the toolkit's default blue.
TEST_F(Widgets, PaletteStyleColoursTheToolkitsControls) {
    auto no_default = [](std::string_view) { return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}}; };
    auto vec = [](float r, float g, float b, float a) { return std::vector<float>{r, g, b, a}; };
    auto of = [](ImGuiCol slot) {
        const ImVec4 c = ImGui::GetStyle().Colors[slot];
        return std::vector<float>{c.x, c.y, c.z, c.w};
    };
    for (const auto theme : {desktop::Theme::Light, desktop::Theme::Dark}) {
        desktop::Appearance appearance;
        appearance.theme = theme;
        const Palette palette = resolve_palette(appearance, no_default);
        apply_palette_style(palette);
        const bool dark = theme == desktop::Theme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const float control = dark ? 0x34 / 255.0F : 1.0F;
        EXPECT_EQ(of(ImGuiCol_Button), vec(control, control, dark ? 0x3A / 255.0F : 1.0F, 1.0F));
        EXPECT_EQ(of(ImGuiCol_ButtonHovered), dark ? vec(0x40 / 255.0F, 0x40 / 255.0F, 0x48 / 255.0F, 1.0F)
                                                   : vec(0xF4 / 255.0F, 0xF5 / 255.0F, 0xF8 / 255.0F, 1.0F));
        EXPECT_EQ(of(ImGuiCol_FrameBg), of(ImGuiCol_Button));
        EXPECT_EQ(of(ImGuiCol_Text), dark ? vec(0xF5 / 255.0F, 0xF5 / 255.0F, 0xF7 / 255.0F, 1.0F)
                                          : vec(0x1D / 255.0F, 0x1D / 255.0F, 0x1F / 255.0F, 1.0F));
        EXPECT_EQ(of(ImGuiCol_WindowBg), dark ? vec(0x18 / 255.0F, 0x18 / 255.0F, 0x1B / 255.0F, 1.0F)
                                              : vec(1.0F, 1.0F, 1.0F, 1.0F));
        // The accent (#FFB400 by default) marks checks and grabs.
        EXPECT_EQ(of(ImGuiCol_CheckMark), vec(1.0F, 0xB4 / 255.0F, 0.0F, 1.0F));
        EXPECT_EQ(of(ImGuiCol_SliderGrab), of(ImGuiCol_CheckMark));
        // The translucent outline is handed over with straight alpha: black at 28 in the light
        // theme, white at 22 in the dark one.
        EXPECT_EQ(of(ImGuiCol_Border), dark ? vec(1.0F, 1.0F, 1.0F, 22 / 255.0F) : vec(0.0F, 0.0F, 0.0F, 28 / 255.0F));
        EXPECT_EQ(ImGui::GetStyle().FrameBorderSize, 1.0F);
        // The pressed button differs from the resting and the hovered one.
        EXPECT_NE(of(ImGuiCol_ButtonActive), of(ImGuiCol_Button));
        EXPECT_NE(of(ImGuiCol_ButtonActive), of(ImGuiCol_ButtonHovered));
    }

    // A plain button is filled with the dark theme's control colour.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Button);
    frame([] { plain_button("Cancel"); });
    bool filled = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) filled = filled || v.col == fill;
    EXPECT_TRUE(filled);
    EXPECT_EQ(fill, IM_COL32(0x34, 0x34, 0x3A, 255));
}

}  // namespace
}  // namespace quintavel::ui

namespace quintavel::ui {
namespace {

// Stored colours are premultiplied; the GUI blends straight alpha. A translucent colour handed to
// a draw list or a style slot unchanged would come out darker than meant.
TEST_F(Widgets, TextAfterAScopedFontOfTheCurrentFamilyHasItsOwnSizeAgain) {
    float before = 0.0F;
    float inside = 0.0F;
    float after = 0.0F;
    frame([&] {
        ImFont* body = font_for(FontFamily::Proportional, 14.0F);
        ImGui::PushFont(body, 14.0F);
        before = ImGui::GetFontSize();
        {
            ScopedFont small(FontFamily::Proportional, before / 2.0F);
            inside = ImGui::GetFontSize();
        }
        after = ImGui::GetFontSize();
        ImGui::PopFont();
    });
    EXPECT_FLOAT_EQ(inside, before / 2.0F);
    EXPECT_FLOAT_EQ(after, before) << "the smaller size does not outlive its scope";
}

// On the light theme an unselected chip and a white swatch still stand apart from the window: the
// chip has the controls' outline, the swatch a grey edge.
TEST_F(Widgets, UnselectedChipsAndWhiteSwatchesHaveAnEdge) {
    ASSERT_FALSE(palette_.dark);
    const ImU32 window = to_imgui(palette_.window);
    // The colours of the vertices the widget adds that are neither clear nor the window's nor `fill`.
    auto edges_of = [&](const std::function<void()>& widget, ImU32 fill) {
        std::vector<ImU32> found;
        frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int before = list->VtxBuffer.Size;
            widget();
            for (int i = before; i < list->VtxBuffer.Size; ++i) {
                const ImU32 c = list->VtxBuffer[i].col;
                if ((c >> IM_COL32_A_SHIFT) > 0 && c != window && c != fill) found.push_back(c);
            }
        });
        return found;
    };
    const auto chip = edges_of([&] { chip_button("Tools", false, palette_); }, to_imgui(palette_.control));
    EXPECT_NE(std::find(chip.begin(), chip.end(), to_imgui(palette_.line)), chip.end());
    const auto swatch = edges_of([&] { color_swatch(WHITE, false, palette_.accent); }, to_imgui(WHITE));
    EXPECT_FALSE(swatch.empty()) << "the white swatch has no edge";
}

TEST(ColourHandOver, TranslucentColoursAreDividedByTheirAlpha) {
    struct Case {
        Color stored;
        ImU32 drawn;
    };
    const Case cases[] = {
        {Color{0, 0, 0, 0}, 0},
        {Color{10, 20, 30, 255}, IM_COL32(10, 20, 30, 255)},
        {Color{64, 64, 64, 128}, IM_COL32(128, 128, 128, 128)},
        {Color{26, 26, 26, 26}, IM_COL32(255, 255, 255, 26)},
        {Color{200, 0, 0, 100}, IM_COL32(255, 0, 0, 100)},  // a broken stored value is clamped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_imgui(c.stored), c.drawn) << int(c.stored.r) << "," << int(c.stored.a);
        const ImVec4 v = to_imgui_vec(c.stored);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(v), c.drawn);
    }
}

// The hover animations of one GUI context are its own: another context (another window, another
// test) sees the same control for the first time, and leaves this one's animation where it was.
TEST(HoverAnimation, EachContextAnimatesItsOwnControls) {
    testing::HeadlessGui first(400, 300);
    testing::HeadlessGui second(400, 300);
    const ImGuiID control = 42;
    first.use();
    EXPECT_EQ(hover_animation(control, false), 0.0F);
    const float step = ImGui::GetIO().DeltaTime / 0.1F;
    EXPECT_FLOAT_EQ(hover_animation(control, true), step);
    EXPECT_FLOAT_EQ(hover_animation(control, true), 2 * step);

    second.use();
    EXPECT_EQ(hover_animation(control, false), 0.0F) << "first seen here: it starts where it is";
    EXPECT_EQ(hover_animation(control, false), 0.0F);
    EXPECT_EQ(hover_animation(control + 1, true), 1.0F);

    first.use();
    EXPECT_FLOAT_EQ(hover_animation(control, true), 3 * step) << "the other context did not move it";
}

// A widget asks the window of its own GUI context for frames, never the window of another
// context, and a context without a window asks nobody.
TEST(HoverAnimation, AnAnimationAsksItsOwnWindowForFrames) {
    struct Window {
        std::unique_ptr<testing::HeadlessGui> gui = std::make_unique<testing::HeadlessGui>(400, 300);
        std::shared_ptr<platform::RepaintSignal> signal;  // none: the context has no window
    };
    std::vector<Window> windows(3);
    windows[0].signal = std::make_shared<platform::RepaintSignal>();
    windows[1].signal = std::make_shared<platform::RepaintSignal>();
    for (Window& window : windows) {
        window.gui->use();
        set_repaint_signal(window.signal);
    }
    for (std::size_t animated = 0; animated < windows.size(); ++animated) {
        SCOPED_TRACE(animated);
        windows[animated].gui->use();
        const ImGuiID control = 7 + static_cast<ImGuiID>(animated);
        (void)hover_animation(control, false);
        (void)hover_animation(control, true);  // under way: another frame is asked for
        for (std::size_t other = 0; other < windows.size(); ++other) {
            if (!windows[other].signal) continue;
            EXPECT_EQ(windows[other].signal->take_due(), other == animated) << "window " << other;
        }
    }

    // A context that ended took its window's signal with it: the next one asks nobody.
    windows[0].gui.reset();
    testing::HeadlessGui next(400, 300);
    (void)hover_animation(1, false);
    (void)hover_animation(1, true);
    EXPECT_FALSE(windows[0].signal->take_due());
    EXPECT_FALSE(windows[1].signal->take_due());
}

}  // namespace
}  // namespace quintavel::ui
