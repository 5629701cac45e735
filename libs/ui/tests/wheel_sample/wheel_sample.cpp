// A window that paints one ring of the wheel, for looking at it under a virtual display.
// QUINTAVEL_SNAPSHOT_RING picks the ring (0 Convert, 1 Tools, 2 Actions), QUINTAVEL_SNAPSHOT_HOVER
// the hovered sector, QUINTAVEL_SNAPSHOT_THEME the theme, QUINTAVEL_SNAPSHOT_LANGUAGE the language
// ("de", "zh"), QUINTAVEL_SNAPSHOT_STYLE floating or solid; QUINTAVEL_SNAPSHOT_PROGRESS gives the
// second sector a job at 40 % ("finished": a done and a failed sector instead), and
// QUINTAVEL_SNAPSHOT_SECTORS keeps only that many sectors. With
// QUINTAVEL_SNAPSHOT set it writes its frame there and ends.
#include <imgui.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/wheel.hpp"
#include "quintavel/ui/widgets.hpp"
#include "../sample_support.hpp"

namespace {

using namespace quintavel;
using namespace quintavel::ui;

// An unset variable and an empty one both come back as an empty string, so callers need only one
// check. Building a string from the null pointer itself would be undefined.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Ring 0 is a fixed list of formats whose `show_icon` is left at its default; 1 takes the Tools
// rows of the catalogue and any other number the Actions rows.
std::vector<SectorView> sample_ring(std::uint8_t ring, desktop::UiLanguage language) {
    std::vector<SectorView> sectors;
    if (ring == 0) {
        for (const char* label : {"PNG", "JPG", "WEBP", "HEIC", "GIF", "TIFF", "BMP", "AVIF", "ICO", "PDF"}) {
            SectorView sector;
            sector.label = label;
            sector.icon = Icon::Image;
            sectors.push_back(sector);
        }
        return sectors;
    }
    const auto wanted = ring == 1 ? engine::Ring::Tools : engine::Ring::Actions;
    for (const auto& row : engine::OPERATIONS) {
        if (row.ring != wanted) continue;
        SectorView sector;
        sector.label = std::string(op_title(language, row.id, row.label));
        sector.icon = icon_by_name(row.icon);
        sector.show_icon = true;
        sectors.push_back(sector);
        // Rows are taken in catalogue order and the ring is full at eight; later matches are left
        // out.
        if (sectors.size() == 8) break;
    }
    return sectors;
}

// Owns the sectors and the shape cache for the whole run, because each frame's view only points at
// them. Everything else in the view is filled in anew in `update`.
class WheelSample : public platform::WindowApp {
public:
    WheelSample(Palette palette, desktop::UiLanguage language, std::vector<SectorView> sectors,
                std::optional<SnapshotRequest> snapshot)
        : palette_(palette), language_(language), sectors_(std::move(sectors)), snapshot_(std::move(snapshot)) {}

    void before_frame(platform::WindowFrame& frame) override { install_cjk_font(frame, language_); }

    void update(platform::WindowFrame& frame) override {
        set_repaint_signal(frame.repaint_signal());
        testing::clear_to(frame, palette_.window);
        const ImGuiIO& io = ImGui::GetIO();
        WheelView view;
        view.cache = &cache_;
        view.sectors = &sectors_;
        view.palette = palette_;
        view.floating = palette_.floating;
        view.time = frame.time();
        // The wheel sits ten pixels below the middle, at (230, 250) when the display is 460 × 480.
        view.centre = {io.DisplaySize.x * 0.5F, io.DisplaySize.y * 0.5F + 10.0F};
        view.scale = 1.0F;
        view.instant = true;
        view.language = language_;
        // A snapshot uses its requested hover, so the picture does not depend on where the pointer
        // is. Otherwise the pointer is tested against the same centre and scale that are painted,
        // which is why both are set before this.
        if (snapshot_) view.hovered = snapshot_->hover;
        else view.hovered = hit_sector(Point{io.MousePos.x, io.MousePos.y}, view.centre, view.scale, sectors_.size());
        // The background list covers the whole display and needs no GUI window around it.
        paint_wheel(ImGui::GetBackgroundDrawList(), view);

        // `frames_` is a member because the count has to carry over from one update to the next.
        testing::capture_third_frame(snapshot_, frames_, frame);
    }

    void on_exit() override { drop_wheel_cache(cache_); }

private:
    Palette palette_;
    desktop::UiLanguage language_;
    std::vector<SectorView> sectors_;
    std::optional<SnapshotRequest> snapshot_;
    WheelCache cache_;
    int frames_ = 0;
};

}  // namespace

int main() {
    auto snapshot = snapshot_from_env();
    Palette palette = testing::sample_palette(snapshot);
    // Anything but "solid" gives the floating style, an unset variable included.
    palette.floating = env("QUINTAVEL_SNAPSHOT_STYLE") != "solid";
    palette.in_overlay = true;
    const auto language = desktop::parse_language_tag(env("QUINTAVEL_SNAPSHOT_LANGUAGE")).value_or(desktop::UiLanguage::English);
    // The ring number comes with the snapshot request, as the hovered sector does, so without one
    // the window shows Tools. Style, language, sector count and progress are read separately and
    // work in both cases.
    auto sectors = sample_ring(snapshot ? snapshot->ring : 1, language);
    // QUINTAVEL_SNAPSHOT_SECTORS keeps only the first sectors (one: the whole annulus).
    if (const std::string keep = env("QUINTAVEL_SNAPSHOT_SECTORS"); !keep.empty()) {
        // Text without leading digits converts to 0 and leaves an empty wheel.
        const auto count = static_cast<std::size_t>(std::strtoul(keep.c_str(), nullptr, 10));
        // Only ever shortens the ring: growing it would add blank sectors.
        if (count < sectors.size()) sectors.resize(count);
    }
    const std::string progress = env("QUINTAVEL_SNAPSHOT_PROGRESS");
    // The sizes tested are those after the cut above, so indices 1 and 2 are known to exist before
    // they are used.
    if (progress == "finished" && sectors.size() > 2) {
        sectors[1].state = SectorState::Done;
        sectors[2].state = SectorState::Failed;
    } else if (!progress.empty() && sectors.size() > 1) {
        sectors[1].state = SectorState::Progressing;
        // The variable's text is not read as a number: "80" also gives 40 %.
        sectors[1].progress = 0.4F;
    }

    platform::WindowOptions options;
    options.title = "Quintavel wheel";
    options.app_id = "quintavel-wheel-sample";
    options.width = 460;
    options.height = 480;
    return testing::run_sample(options, "wheel sample", [&]() -> std::unique_ptr<platform::WindowApp> {
        // The lambda refers to locals of `main`, which live until `run_sample` returns; the window
        // gets its own copies of them.
        return std::make_unique<WheelSample>(palette, language, sectors, snapshot);
    });
}
