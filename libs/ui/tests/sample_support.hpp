// What the sample windows of the ui tests share: a palette for the snapshot's theme (no system
// accent read), the capture of the third frame, and running the window with the fonts installed.
#pragma once

#include <imgui.h>

#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"

namespace quintavel::testing {

// Light, or dark when the snapshot asks for it.
inline ui::Palette sample_palette(const std::optional<ui::SnapshotRequest>& snapshot,
                                  desktop::Appearance appearance = {}) {
    appearance.theme = snapshot && snapshot->theme == 1 ? desktop::Theme::Dark : desktop::Theme::Light;
    return ui::resolve_palette(appearance, [](std::string_view) {
        return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
    });
}

inline void clear_to(platform::WindowFrame& frame, ui::Color color) {
    frame.set_clear_color(color.r / 255.0F, color.g / 255.0F, color.b / 255.0F, 1.0F);
}

// The first frames lay the window out and settle the fonts; the third one is captured.
inline void capture_third_frame(std::optional<ui::SnapshotRequest>& snapshot, int& frames,
                                platform::WindowFrame& frame) {
    if (!snapshot) return;
    if (++frames >= 3) ui::request_snapshot(*snapshot, frame);
    else frame.request_repaint();
}

// Runs the window made by `make` (after the windows' fonts are installed); the exit status.
template <class Make>
int run_sample(const platform::WindowOptions& options, std::string_view name, Make make) {
    auto result = platform::run_window(
        options, [&](platform::WindowFrame&) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            ui::font_definitions(ImGui::GetIO());
            return make();
        });
    if (!result) {
        std::cerr << name << ": " << result.error() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace quintavel::testing
