// Painting the wheel into the draw list of a GUI context without a window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "headless_gui.hpp"
#include "quintavel/ui/wheel.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::ui {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// GoogleTest builds a fresh fixture for each test, so `cache_` starts empty every time.
// InstantHoverGrowsAtOnce and EmptyRingDrawsTheDiscOnly rely on that when they look at its
// contents after painting.
class WheelPaint : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookup answers Failed for whatever name it is asked, so no setting of the machine
        // running the tests reaches the palette through it.
        palette_ = resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
        palette_.in_overlay = true;
    }

    // The vertices the wheel adds to a window's draw list.
    std::vector<ImDrawVert> paint(const std::vector<SectorView>& sectors, bool floating,
                                  std::optional<std::size_t> hovered = std::nullopt) {
        WheelView view;
        view.cache = &cache_;
        view.sectors = &sectors;
        view.palette = palette_;
        view.palette.floating = floating;
        view.floating = floating;
        view.centre = {300, 300};
        view.scale = 1.0F;
        // With `instant` set, one painted frame is enough for the full hover growth, and no test
        // has to step time forward.
        view.instant = true;
        view.hovered = hovered;
        std::vector<ImDrawVert> added;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 600));
        ImGui::Begin("wheel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // Begin may already have put window vertices in the list, so only those from this position
        // on belong to the wheel. It is an index and not a pointer because the buffer can move
        // when it grows.
        const int before = painter->VtxBuffer.Size;
        paint_wheel(painter, view);
        // A copy is taken because the GUI reuses the buffer in later frames, and ProgressRing
        // compares vertices from several frames.
        added.assign(painter->VtxBuffer.Data + before, painter->VtxBuffer.Data + painter->VtxBuffer.Size);
        ImGui::End();
        ImGui::Render();
        return added;
    }

    static std::vector<SectorView> ring(std::size_t count, bool show_icon) {
        std::vector<SectorView> sectors(count);
        for (std::size_t i = 0; i < count; ++i) {
            sectors[i].label = "Png";
            sectors[i].show_icon = show_icon;
            sectors[i].icon = Icon::Image;
        }
        return sectors;
    }

    // Finds an icon by the top-left corner of its rectangle in the font atlas, which the text
    // drawing copies unchanged into a vertex, so exact comparison works. The size has to be the
    // one the wheel paints at, since each baked size has its own glyph rectangle.
    static bool has_glyph(const std::vector<ImDrawVert>& vertices, Icon icon, float size) {
        const ImFontGlyph* glyph = font_for(FontFamily::Icons, size)->GetFontBaked(size)->FindGlyph(static_cast<ImWchar>(icon_codepoint(icon)));
        if (glyph == nullptr) return false;
        for (const auto& v : vertices)
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
        return false;
    }

    // Divides the colour channels by alpha before comparing: channel 64 at alpha 128 becomes
    // 127.5, rounded to 128. Alpha 0 gives 0 and avoids the division, and the cap at 255 keeps a
    // channel larger than its alpha within a byte.
    static std::size_t count_color(const std::vector<ImDrawVert>& vertices, Color color) {
        std::size_t n = 0;
        // The draw list takes straight alpha.
        const auto straight = [](std::uint8_t c, std::uint8_t a) {
            return a == 0 ? 0U : static_cast<unsigned>(std::lround(std::min(255.0, c * 255.0 / a)));
        };
        const ImU32 want = IM_COL32(straight(color.r, color.a), straight(color.g, color.a), straight(color.b, color.a), color.a);
        for (const auto& v : vertices) n += v.col == want ? 1 : 0;
        return n;
    }

    // Declared first so that the GUI context exists before the other members and is destroyed
    // after them. The flag lets a draw list with 16-bit indices go past 65,536 vertices.
    testing::HeadlessGui gui_{600, 600, ImGuiBackendFlags_RendererHasVtxOffset};
    Palette palette_;
    WheelCache cache_;
};

TEST_F(WheelPaint, GlassMeshSize) {
    const ColoredMesh mesh = glass_mesh({10, 20}, 192.0F, WHITE, Color::rgb(1, 2, 3), Color::rgb(9, 9, 9));
    EXPECT_EQ(mesh.points.size(), 673U);
    EXPECT_EQ(mesh.colors.size(), 673U);
    EXPECT_EQ(mesh.indices.size(), 4032U);
    // ASSERT rather than EXPECT: a bad index ends the test here, before the area loop below would
    // read outside `points`.
    for (const auto index : mesh.indices) ASSERT_LT(index, 673U);
    // Near the light point glass A; at the bottom edge (d ≈ 0.97) between B and C.
    EXPECT_EQ(mesh.colors[0], WHITE);
    // Absolute triangle areas are summed, so winding does not matter, while a hole lowers the sum
    // and an overlap raises it. The disc has about 115,812 square pixels; the one percent
    // tolerance, about 1,158, leaves room for straight segments along the rim.
    double covered = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const Point a = mesh.points[mesh.indices[t]], b = mesh.points[mesh.indices[t + 1]], c = mesh.points[mesh.indices[t + 2]];
        covered += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    EXPECT_NEAR(covered, PI * 192.0 * 192.0, PI * 192.0 * 192.0 * 0.01);
}

TEST_F(WheelPaint, FinishedSectorsForceTheirIconAndColours) {
    SectorView failed;
    failed.state = SectorState::Failed;
    // An icon is set on purpose, so that Warning and Check below are shown to replace it and not
    // just to fill an empty place.
    failed.icon = Icon::Image;
    const SectorLook look = sector_look(failed, 0.0F, palette_);
    EXPECT_EQ(look.fill, palette_.danger);
    EXPECT_EQ(look.text, WHITE);
    EXPECT_EQ(look.icon, Icon::Warning);
    SectorView done = failed;
    done.state = SectorState::Done;
    EXPECT_EQ(sector_look(done, 0.0F, palette_).icon, Icon::Check);
    EXPECT_EQ(sector_look(done, 0.0F, palette_).fill, palette_.success);
    SectorView idle = failed;
    idle.state = SectorState::Idle;
    EXPECT_EQ(sector_look(idle, 0.0F, palette_).icon, std::nullopt);  // the Convert ring: label alone
    EXPECT_EQ(sector_look(idle, 1.0F, palette_).fill, palette_.accent);
    idle.state = SectorState::Busy;
    EXPECT_EQ(sector_look(idle, 0.0F, palette_).text, palette_.on_accent);

    // A failed sector on the Convert ring: filled with danger and drawn with the warning glyph.
    for (const bool floating : {true, false}) {
        auto sectors = ring(5, false);
        // The same ring is painted without a failure first, so the glyph found afterwards can only
        // come from the changed state.
        EXPECT_FALSE(has_glyph(paint(sectors, floating), Icon::Warning, 24.0F)) << floating;
        sectors[2].state = SectorState::Failed;
        const auto vertices = paint(sectors, floating);
        EXPECT_GT(count_color(vertices, palette_.danger), 20U) << floating;
        EXPECT_TRUE(has_glyph(vertices, Icon::Warning, 24.0F)) << floating;
    }
}

TEST_F(WheelPaint, ProgressRing) {
    SectorView sector;
    sector.state = SectorState::Progressing;
    struct Case {
        float progress;
        std::optional<float> length;
    };
    // Lengths are the fraction times a full turn: 0.4 × 2π = 0.8π. At 0.01 and below there is no
    // arc, at 0.02 there is one, and 1.5 is held to one full turn.
    const Case cases[] = {{0.01F, std::nullopt}, {0.0F, std::nullopt}, {0.02F, 0.04F * PI}, {0.4F, 0.8F * PI}, {1.5F, 2 * PI}};
    for (const auto& c : cases) {
        sector.progress = c.progress;
        const auto arc = progress_arc(sector, 3.0);
        ASSERT_EQ(arc.has_value(), c.length.has_value()) << c.progress;
        if (arc) {
            // Minus a quarter turn is the top, as y grows downwards. The time passed in is 3.0,
            // yet the start stays there: progress does not rotate.
            EXPECT_FLOAT_EQ(arc->start, -PI / 2);
            EXPECT_NEAR(arc->length, *c.length, 1e-5F);
        }
    }
    sector.state = SectorState::Running;
    const auto spinner = progress_arc(sector, 0.0);
    ASSERT_TRUE(spinner);
    EXPECT_FLOAT_EQ(spinner->start, -PI / 2);
    // 0.28 of a full turn, at time 0.
    EXPECT_FLOAT_EQ(spinner->length, 1.7592919F);
    sector.state = SectorState::Busy;
    EXPECT_FALSE(progress_arc(sector, 0.0));

    // In the draw list: 0.01 draws the track exactly as 0 does; 0.4 adds the arc.
    auto sectors = ring(6, true);
    const auto idle = paint(sectors, false);
    sectors[1].state = SectorState::Progressing;
    sectors[1].progress = 0.0F;
    const std::size_t track = paint(sectors, false).size();
    sectors[1].progress = 0.01F;
    const auto tiny = paint(sectors, false);
    sectors[1].progress = 0.4F;
    const std::size_t arc = paint(sectors, false).size();
    EXPECT_EQ(tiny.size(), track);
    EXPECT_GT(arc, track);
    // Compared with the idle ring and not with zero, because other parts of the wheel may use the
    // control colour too.
    EXPECT_GT(count_color(tiny, palette_.control), count_color(idle, palette_.control));
}

TEST_F(WheelPaint, InstantHoverGrowsAtOnce) {
    const auto sectors = ring(6, true);
    paint(sectors, true, 2);
    // The key holds sector index, sector count, scale in thousandths and hover step: sector 2 of 6
    // at 1.0, fully grown at step 12. Sector 3 was not hovered, so its shape must not be cached at
    // that step.
    const WheelCacheKey grown{2, 6, 1000, 12};
    EXPECT_TRUE(cache_.shapes.contains(grown));
    const WheelCacheKey other{3, 6, 1000, 12};
    EXPECT_FALSE(cache_.shapes.contains(other));
}

TEST_F(WheelPaint, MeasurerUsesTheBoldFontAndThePixelDensity) {
    const ImGuiTextMeasurer measurer;
    // No width limit and no wrapping, so this is the width of the text on a single line.
    const float want = font_for(FontFamily::Bold, 10.5F)->CalcTextSizeA(10.5F, FLT_MAX, 0, "METADATA").x;
    EXPECT_FLOAT_EQ(measurer.text_width(FontFamily::Bold, 10.5F, "METADATA"), want);
    EXPECT_GT(want, 0.0F);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2);
    EXPECT_FLOAT_EQ(measurer.pixels_per_point(), 2.0F);
    // A framebuffer scale of zero must count as density 1.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(0, 0);
    EXPECT_FLOAT_EQ(measurer.pixels_per_point(), 1.0F);
}

TEST_F(WheelPaint, EmptyRingDrawsTheDiscOnly) {
    const std::vector<SectorView> none;
    // The disc does not depend on sectors: vertices are added although no sector shape was ever
    // requested.
    EXPECT_FALSE(paint(none, true).empty());
    EXPECT_TRUE(cache_.shapes.empty());
}

}  // namespace
}  // namespace quintavel::ui
