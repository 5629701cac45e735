// A window-less GUI context with one plain window per frame, and mouse clicks driven across frames.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <initializer_list>

#include "headless_gui.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors::testing {

// A drag with the primary button: the pointer rests at `from` for a frame, goes down there, moves
// through `path` a frame a point, and is released at the last point; `draw` draws one frame.
inline void drag_through(ImVec2 from, std::initializer_list<ImVec2> path, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    draw();
    io.MouseDown[0] = true;
    draw();
    for (const ImVec2 point : path) {
        io.MousePos = point;
        draw();
    }
    io.MouseDown[0] = false;
    draw();
}

class GuiTest : public ::testing::Test {
protected:
    GuiTest() {
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    // One frame with the body inside a plain window of the size at (0, 0).
    void frame(const std::function<void()>& body, ImVec2 size = ImVec2(800, 600)) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Moves the mouse to the point, presses and releases it over three frames drawing the body.
    void click_at(ImVec2 point, const std::function<void()>& body, ImVec2 size = ImVec2(800, 600)) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            frame(body, size);
        }
    }

    static ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }

    quintavel::testing::HeadlessGui gui_{800, 600};
    ui::Palette palette_;
};

}  // namespace quintavel::editors::testing
