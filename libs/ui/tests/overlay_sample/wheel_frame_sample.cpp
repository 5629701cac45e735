// A window of the overlay's size that draws the wheel frame for some file names, for looking at
// the frame under a virtual display. With QUINTAVEL_SNAPSHOT set it writes its frame there and
// ends. QUINTAVEL_SAMPLE_FILES: the file names, separated by ":" (a photo when unset);
// QUINTAVEL_SNAPSHOT_RING, _HOVER, _THEME as for every snapshot; QUINTAVEL_SNAPSHOT_LANGUAGE: the
// interface language ("en", "de", "zh", ...); QUINTAVEL_SAMPLE_OUTCOME: "done" shows a finished
// drop, any other text a failed one with that text.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/rings.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/wheel_frame.hpp"
#include "quintavel/ui/widgets.hpp"
#include "../sample_support.hpp"

namespace {

using namespace quintavel;
using namespace quintavel::ui;

constexpr float SCALE = 0.85F;
constexpr float WIDTH = 460.0F;

// Unset gives the photo, but a variable set to nothing gives no files at all, because the loop is
// never entered. Empty names are skipped: "a::b" gives two files, and so does "a:b:".
std::vector<std::filesystem::path> sample_files() {
    const char* value = std::getenv("QUINTAVEL_SAMPLE_FILES");
    if (value == nullptr) return {"/tmp/photo.png"};
    std::vector<std::filesystem::path> files;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Without a colon `colon` is npos, and substr then takes the whole rest as the last name.
        const auto name = rest.substr(0, colon);
        if (!name.empty()) files.emplace_back(std::string(name));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return files;
}

desktop::UiLanguage sample_language() {
    const char* value = std::getenv("QUINTAVEL_SNAPSHOT_LANGUAGE");
    if (value == nullptr) return desktop::UiLanguage::English;
    // A tag that cannot be parsed falls back to English, as an unset variable does.
    return desktop::parse_language_tag(value).value_or(desktop::UiLanguage::English);
}

class WheelFrameSample : public platform::WindowApp {
public:
    WheelFrameSample(OverlayState state, std::optional<SnapshotRequest> snapshot)
        : state_(std::move(state)), snapshot_(std::move(snapshot)) {
        if (snapshot_) {
            const std::size_t ring = snapshot_->ring;
            // The ring changes only to one that exists and has rows. It is settled before the
            // hover, whose index is checked against the sector views.
            if (ring < state_.rings.size() && !state_.rings[ring].empty() && ring != state_.current_ring) {
                state_.current_ring = ring;
                sector_label_and_icon(state_);
            }
            if (snapshot_->hover && *snapshot_->hover < state_.sector_views.size()) hover_ = snapshot_->hover;
        }
    }

    void before_frame(platform::WindowFrame& frame) override { install_cjk_font(frame, state_.ui_language); }

    void update(platform::WindowFrame& frame) override {
        set_repaint_signal(frame.repaint_signal());
        testing::clear_to(frame, state_.palette.window);
        // Set again before the wheel is drawn in every update, so the requested sector is the
        // hovered one whatever the frame before left in the state.
        if (hover_) state_.hovered = hover_;
        const FrameClicks clicks = wheel_frame(1.0F, state_);
        // A click is only printed; no file is converted or moved here.
        if (clicks.sector) std::cout << "sector " << *clicks.sector << " clicked\n";
        testing::capture_third_frame(snapshot_, frames_, frame);
    }

private:
    OverlayState state_;
    std::optional<SnapshotRequest> snapshot_;
    std::optional<std::size_t> hover_;
    int frames_ = 0;
};

}  // namespace

int main() {
    auto snapshot = snapshot_from_env();
    OverlayState state;
    state.palette = overlay_palette(testing::sample_palette(snapshot, state.settings.appearance),
                                    state.settings.appearance.overlay_style);
    state.floating = state.palette.floating;
    state.scale = SCALE;
    state.half_width = WIDTH / 2.0F;
    // 218 * 0.85 + 54 = 239.3, the centre that overlay_geometry gives for this scale. The window
    // is made twice as high, 478.6 rounded to 479, so the wheel sits in its middle.
    state.centre_y = 218.0F * SCALE + 54.0F;
    state.ui_language = sample_language();
    // No detection runs in this program; the state is marked as if the converters had been taken
    // already.
    state.converters_taken = true;
    // Fills the rings before the app is made, since its constructor looks at them to choose the
    // ring and the hovered sector.
    build_rings(state, sample_files());
    if (const char* outcome = std::getenv("QUINTAVEL_SAMPLE_OUTCOME")) {
        const std::string text(outcome);
        state.outcome = DropOutcome{std::chrono::steady_clock::now(),
                                    text == "done" ? std::nullopt : std::optional<std::string>(text)};
        if (text == "done") state.notice = MessageId::Convert;
    }

    platform::WindowOptions options;
    options.title = "Quintavel wheel";
    options.app_id = "quintavel-wheel-sample";
    options.width = WIDTH;
    options.height = std::round(state.centre_y * 2.0F);
    return testing::run_sample(options, "wheel frame sample", [&]() -> std::unique_ptr<platform::WindowApp> {
        // The state is moved into the app, so this factory can be called with good effect only
        // once. The snapshot request is copied.
        return std::make_unique<WheelFrameSample>(std::move(state), snapshot);
    });
}
