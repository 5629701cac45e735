// A GUI context without a window for the tests: the windows' fonts installed, a display of the
// given size in points and frames of 1/60 s. It stands in for a renderer that takes textures as
// they change, so glyphs are made when first drawn, as in a window. A new one is the current
// context; a test with several makes the one it draws with current (`use`).
#pragma once

#include <imgui.h>

#include "quintavel/ui/fonts.hpp"

namespace quintavel::testing {

class HeadlessGui {
public:
    HeadlessGui(float width, float height, ImGuiBackendFlags backend = 0) : context_(ImGui::CreateContext()) {
        use();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0F / 60.0F;
        io.BackendFlags |= backend | ImGuiBackendFlags_RendererHasTextures;
        ui::font_definitions(io);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    void use() const { ImGui::SetCurrentContext(context_); }
    ImGuiContext* context() const { return context_; }

private:
    ImGuiContext* context_;
};

}  // namespace quintavel::testing
