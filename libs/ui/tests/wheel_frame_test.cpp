// The wheel frame: what its centre pill says, its fixed texts and key badges, the tab measures,
// and its clicks in a GUI context without a window.
#include "headless_gui.hpp"
#include "quintavel/ui/wheel_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/glyph_testing.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"

namespace quintavel::ui {
namespace {

// Three clearly different colours, so that a test can tell from the pill's colour which case chose
// it.
Palette test_palette() {
    Palette palette;
    palette.text = Color::rgb(10, 10, 10);
    palette.text_muted = Color::rgb(100, 100, 100);
    palette.success = Color::rgb(0, 160, 0);
    return palette;
}

// A state laid out for a window 460 points wide, with the wheel's centre at 218 * 0.85 + 54 =
// 239.3. build_rings fills the rings, picks the current one and its sector_views: a picture alone
// starts on ring 0, a picture with a video on ring 1.
OverlayState state_for(std::vector<std::filesystem::path> files) {
    OverlayState state;
    state.palette = test_palette();
    state.half_width = 230;
    state.centre_y = 218 * 0.85F + 54;
    state.scale = 0.85F;
    build_rings(state, std::move(files));
    return state;
}

// Walks one state through the pill's cases in rising order of precedence: ring title, hovered
// label, busy sector, result, notice, and finally no pill at all. Fields set earlier stay set, so
// each step also shows that the newer case wins over the older ones.
TEST(WheelFrame, PillTexts) {
    const Palette palette = test_palette();
    {
        const auto pill = pill_content(state_for({}));
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->text, "Drop a file");
        EXPECT_EQ(pill->color, palette.text_muted);
        EXPECT_FALSE(pill->icon);
    }
    OverlayState state = state_for({"a.png", "b.mp4"});  // the Tools ring is current
    ASSERT_EQ(state.current_ring, 1U);
    // Fatal, because sectors 0 and 1 are changed by index below.
    ASSERT_EQ(state.sector_views.size(), 2U);
    {
        const auto pill = pill_content(state);
        EXPECT_EQ(pill->text, catalogue_message(desktop::UiLanguage::English, MessageId::Tools));
        EXPECT_EQ(pill->color, palette.text);
        EXPECT_TRUE(pill->upper_bold);  // Tools and Actions show it in capitals
    }
    state.hovered = 1;
    EXPECT_EQ(pill_content(state)->text, state.sector_views[1].label);
    state.hovered = 7;  // past the ring: the ring's title
    EXPECT_EQ(pill_content(state)->text, catalogue_message(desktop::UiLanguage::English, MessageId::Tools));

    // The hover is still 7, so the label can only come from the running sector.
    state.sector_views[1].state = SectorState::Running;
    EXPECT_EQ(pill_content(state)->text, state.sector_views[1].label);
    // Sector 1 is still running, yet sector 0 comes first and has a progress to show: 0.42 becomes
    // "42%".
    state.sector_views[0].state = SectorState::Progressing;
    state.sector_views[0].progress = 0.42F;
    EXPECT_EQ(pill_content(state)->text, "42%");  // the first busy sector wins
    EXPECT_EQ(pill_content(state)->color, palette.text);

    // No sector may be left busy, or it would hide the result. An outcome without a text means
    // success, shown as an icon with an empty text.
    for (auto& view : state.sector_views) view.state = SectorState::Done;
    state.outcome = DropOutcome{std::chrono::steady_clock::now(), std::nullopt};
    {
        const auto pill = pill_content(state);
        EXPECT_EQ(pill->text, "");
        EXPECT_EQ(pill->icon, Icon::Check);
        EXPECT_EQ(pill->color, palette.success);
        EXPECT_FALSE(pill->upper_bold);
    }
    // The outcome is still a success, so the notice replaces the check mark.
    state.notice = MessageId::Actions;
    EXPECT_EQ(pill_content(state)->text, catalogue_message(desktop::UiLanguage::English, MessageId::Actions));
    // A text turns the outcome into a failure, which removes the pill even though the notice is
    // still set.
    state.outcome->text = "no space left";
    EXPECT_FALSE(pill_content(state));  // the failure card instead

    // The Convert ring's title, in German.
    OverlayState convert = state_for({"a.png"});
    // Set after the rings were built: the title is looked up when the pill is asked for, so the
    // change still applies.
    convert.ui_language = desktop::UiLanguage::German;
    EXPECT_EQ(pill_content(convert)->text, catalogue_message(desktop::UiLanguage::German, MessageId::Convert));
    EXPECT_FALSE(pill_content(convert)->upper_bold);
}

// The width is a third of the window less 38 points, capped at 150. Half widths go in: 300 would
// give 562 / 3, about 187, and is cut to 150, while 100 gives 162 / 3 = 54.
TEST(WheelFrame, TabWidthShrinksOnNarrowWindows) {
    EXPECT_FLOAT_EQ(tab_width(300), 150);
    EXPECT_FLOAT_EQ(tab_width(244), 150);  // (488 - 38) / 3 exactly
    EXPECT_FLOAT_EQ(tab_width(230), (460.0F - 38.0F) / 3.0F);
    EXPECT_FLOAT_EQ(tab_width(100), (200.0F - 38.0F) / 3.0F);
}

TEST(WheelFrame, KeyNamesAndDefaultBadges) {
    // Taken from default settings, so changing a default modifier fails here as well as changing a
    // badge.
    const desktop::Modifiers defaults = desktop::Settings{}.modifiers;
#ifdef __APPLE__
    // macOS shows its key symbols; elsewhere the same rings carry the words printed on the keys,
    // apart from Shift, which keeps its arrow.
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 0)), "⇧");
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 1)), "⌘");
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 2)), "⌃");
    EXPECT_EQ(modifier_key_name(desktop::ModifierKey::Alt), "⌥ Option");
#else
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 0)), "⇧");
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 1)), "Ctrl");
    EXPECT_EQ(modifier_key_badge(ring_key(defaults, 2)), "Alt");
    // The value named Alt is shown as Super here, so the "Alt" badge of ring 2 above belongs to
    // another value of the enum.
    EXPECT_EQ(modifier_key_badge(desktop::ModifierKey::Alt), "Super");
    EXPECT_EQ(modifier_key_name(desktop::ModifierKey::Shift), "⇧ Shift");
#endif
    // Each ring gets a key different from its default and from the other two, so a mix-up between
    // the fields cannot pass. Rings 0, 1 and 2 read convert, tools and actions.
    desktop::Modifiers swapped;
    swapped.convert = desktop::ModifierKey::Cmd;
    swapped.tools = desktop::ModifierKey::Alt;
    swapped.actions = desktop::ModifierKey::Shift;
    EXPECT_EQ(ring_key(swapped, 0), desktop::ModifierKey::Cmd);
    EXPECT_EQ(ring_key(swapped, 1), desktop::ModifierKey::Alt);
    EXPECT_EQ(ring_key(swapped, 2), desktop::ModifierKey::Shift);
}

TEST(WheelFrame, TextsPerLanguage) {
    using desktop::UiLanguage;
    // Samples spread over the languages and the four lookups rather than a full table; tab_title
    // takes the ring number, 0 to 2.
    EXPECT_EQ(failure_title_text(UiLanguage::English), "Couldn't convert");
    EXPECT_EQ(dismiss_hint_text(UiLanguage::German), "Klicken oder Esc");
    EXPECT_EQ(no_files_text(UiLanguage::Tajik), "Файлро ин ҷо партоед");
    EXPECT_EQ(tab_title(UiLanguage::Russian, 0), "Конвертация");
    EXPECT_EQ(tab_title(UiLanguage::Turkish, 1), "Araçlar");
    EXPECT_EQ(dismiss_hint_text(UiLanguage::Turkish), "Tıklayın veya Esc'ye basın");
    EXPECT_EQ(tab_title(UiLanguage::Portuguese, 2), "Ações");
    EXPECT_EQ(failure_title_text(UiLanguage::Japanese), "変換できませんでした");
    EXPECT_EQ(no_files_text(UiLanguage::Chinese), "拖放文件到这里");
    EXPECT_EQ(tab_title(UiLanguage::Chinese, 2), "操作");
    EXPECT_EQ(failure_title_text(UiLanguage::Italian), "Conversione non riuscita");
    EXPECT_EQ(dismiss_hint_text(UiLanguage::French), "Cliquez ou Échap");
    EXPECT_EQ(tab_title(UiLanguage::Spanish, 1), "Herramientas");
}

// The frame drawn in a GUI context without a window, 460 x 480 points.
class FrameClicksTest : public ::testing::Test {
protected:

    // Draws one whole GUI frame. wheel_frame may change the state it is given, for example the
    // current ring, while a clicked sector is only returned. Render completes the draw data that
    // max_alpha reads.
    FrameClicks frame(OverlayState& state, float opacity = 1.0F) {
        ImGui::NewFrame();
        const FrameClicks clicks = wheel_frame(opacity, state);
        ImGui::Render();
        return clicks;
    }

    // The highest vertex alpha of the last frame.
    static unsigned max_alpha() {
        unsigned alpha = 0;
        // Belongs to the GUI context and describes the last rendered frame, so a frame must have
        // been drawn before this is called.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer)
                alpha = std::max(alpha, (vertex.col >> IM_COL32_A_SHIFT) & 0xFFU);
        // Stays 0 when nothing was drawn at all, so a result of 0 covers both an empty frame and a
        // fully transparent one.
        return alpha;
    }

    // Moves the pointer to the point and presses and releases the button; the clicks reported.
    std::optional<std::size_t> click_at(OverlayState& state, ImVec2 point) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        std::optional<std::size_t> sector;
        // The first frame shows the pointer at its new place with the button still up, so that the
        // next one counts as a fresh press there; the third releases it. The sector is kept from
        // whichever frame reports it, and the pointer stays at the point afterwards.
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            if (auto clicked = frame(state).sector) sector = clicked;
        }
        return sector;
    }

    // The middle of tab i.
    static ImVec2 tab_point(const OverlayState& state, std::size_t i) {
        // The strip holds three tabs, 5 points of margin at each end and two gaps of 2, which
        // makes 3w + 14. With a half width of 230, w is 140.67, the strip starts at 12, and the
        // middle of tab 1 falls on 230, the centre of the window.
        const float w = tab_width(state.half_width);
        const float left = state.half_width - (3 * w + 14) / 2;
        return ImVec2(left + 5 + static_cast<float>(i) * (w + 2) + w / 2, 30);
    }

    // The point at the middle angle of sector j, 132 units from the centre before scaling, or
    // 112.2 points at 0.85. The angles depend on the number of sectors, so the state must already
    // show the wanted ring.
    static ImVec2 sector_point(const OverlayState& state, std::size_t j) {
        const auto angles = sector_angles(j, state.sector_views.size());
        const float middle = (angles.a0 + angles.a1) / 2;
        return ImVec2(state.half_width + std::cos(middle) * 132 * state.scale,
                      state.centre_y + std::sin(middle) * 132 * state.scale);
    }

    // As wide as the window state_for assumes; with another width the computed points would miss
    // the tabs and sectors. Each test gets a new fixture and with it a new context, so no button
    // state carries over.
    testing::HeadlessGui gui_{460, 480};
};

TEST_F(FrameClicksTest, TabsSwitchEnabledRings) {
    OverlayState state = state_for({"a.png", "b.mp4"});  // Convert empty, Tools current
    ASSERT_EQ(state.current_ring, 1U);
    state.hovered = 0;
    click_at(state, tab_point(state, 2));
    EXPECT_EQ(state.current_ring, 2U);
    // Switching must replace the sectors along with the ring number, since both drawing and
    // clicking use sector_views.
    EXPECT_EQ(state.sector_views.size(), state.rings[2].size());
    click_at(state, tab_point(state, 0));  // no sectors: disabled
    // Still ring 2 from the click before, which shows that the empty ring was refused and not
    // merely left unselected.
    EXPECT_EQ(state.current_ring, 2U);
    click_at(state, tab_point(state, 1));
    EXPECT_EQ(state.current_ring, 1U);
    EXPECT_EQ(state.sector_views.size(), 2U);
}

TEST_F(FrameClicksTest, NothingIsClickableWhileBusyOrShowingAResult) {
    OverlayState running = state_for({"a.png"});
    // A job and a running sector together make the state busy; then neither a sector nor a tab may
    // react.
    running.job.emplace();
    running.sector_views[0].state = SectorState::Running;
    EXPECT_FALSE(click_at(running, sector_point(running, 0)));
    click_at(running, tab_point(running, 1));
    EXPECT_EQ(running.current_ring, 0U);
    // Had the ring been switched, the sectors would have been replaced and the running mark lost.
    EXPECT_EQ(running.sector_views[0].state, SectorState::Running);

    OverlayState shown = state_for({"a.png"});
    // The outcome has a text, so the failure card is showing; clicks must not reach the wheel
    // while it does.
    shown.outcome = DropOutcome{std::chrono::steady_clock::now(), std::string("failed")};
    EXPECT_FALSE(click_at(shown, sector_point(shown, 0)));
    click_at(shown, tab_point(shown, 2));
    EXPECT_EQ(shown.current_ring, 0U);

    // Before the files are known every tab is enabled but none switches.
    OverlayState waiting = state_for({});
    click_at(waiting, tab_point(waiting, 1));
    EXPECT_EQ(waiting.current_ring, 0U);
}

TEST_F(FrameClicksTest, WindowOpacityFadesEverything) {
    OverlayState state = state_for({"a.png"});
    frame(state, 1.0F);
    EXPECT_EQ(max_alpha(), 255U);  // the tab texts are opaque
    frame(state, 0.5F);
    // Half of 255 is 127.5, which is rounded up. Looking at the highest alpha is enough to show
    // that nothing escaped the fade.
    EXPECT_EQ(max_alpha(), 128U);
    frame(state, 0.0F);
    EXPECT_EQ(max_alpha(), 0U);
}

TEST_F(FrameClicksTest, ClickedSectorIsReported) {
    OverlayState state = state_for({"a.png"});
    const std::size_t n = state.sector_views.size();
    ASSERT_GT(n, 2U);
    // The last sector rather than the first, so that an answer stuck at 0 is noticed.
    const std::size_t j = n - 1;
    const auto clicked = click_at(state, sector_point(state, j));
    ASSERT_TRUE(clicked);
    // The pointer still rests on the sector after the release, so the hover and the click must
    // name the same one.
    EXPECT_EQ(state.hovered, clicked);
    const auto first = sector_angles(0, n);
    const auto last = sector_angles(j, n);
    // The index is compared only if the first and last sectors start at different angles; with
    // equal angles the point would not tell them apart.
    if (first.a0 != last.a0) {
        EXPECT_EQ(*clicked, j);
    }
    // A frame away from every sector reports nothing.
    EXPECT_FALSE(click_at(state, ImVec2(5, 470)));
}

#ifdef QUINTAVEL_WHEEL_FRAME_SAMPLE
// The wheel frame drawn by the sample program under a virtual display, ring by ring, hovered and
// not, in both themes.
TEST(WheelFrame, SampleUnderXvfb) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    quintavel::testing::TempDir dir;
    for (std::string theme : {"light", "dark"}) {
        // Collects the pictures without a hover, one per ring, to be compared with each other
        // within the same theme.
        std::vector<std::vector<std::uint8_t>> rings;
        for (int ring = 0; ring < 3; ++ring) {
            for (std::string hover : {"none", "1"}) {
                const auto shot = dir / (theme + "-" + std::to_string(ring) + "-" + hover + ".png");
                using quintavel::testing::ScopedEnv;
                ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
                ScopedEnv theme_env("QUINTAVEL_SNAPSHOT_THEME", theme);
                ScopedEnv ring_env("QUINTAVEL_SNAPSHOT_RING", std::to_string(ring));
                // "none" leaves the variable unset, which means no hover; it is also used in the
                // file name, so the pictures do not overwrite each other.
                ScopedEnv hover_env("QUINTAVEL_SNAPSHOT_HOVER",
                                    hover == "none" ? std::nullopt : std::optional<std::string>(hover));
                // Cleared so that values from the developer's own environment cannot change the
                // sample's files or language.
                ScopedEnv files("QUINTAVEL_SAMPLE_FILES", std::nullopt);
                ScopedEnv language("QUINTAVEL_SNAPSHOT_LANGUAGE", std::nullopt);
                ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
                auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_WHEEL_FRAME_SAMPLE);
                ASSERT_TRUE(ran) << ran.error().message();
                ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
                auto decoded = codec::decode_picture(shot);
                ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
                const auto& picture = decoded->picture;
                EXPECT_EQ(picture.width, 460U);
                EXPECT_EQ(picture.height, 479U);
                // Not blank: the tabs, their keys and the pill's text make many colours.
                std::set<std::uint32_t> colours;
                // The bound i + 3 keeps every read inside a whole pixel of four samples.
                for (std::size_t i = 0; i + 3 < picture.samples.size(); i += 4) {
                    const auto* p = picture.samples.data() + i;
                    colours.insert(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
                }
                EXPECT_GT(colours.size(), 20U) << shot;
                if (hover == "none") {
                    rings.push_back(picture.samples);
                }
            }
        }
        // Fatal, because three pictures are indexed next. All three pairs are compared: a sample
        // that ignored the ring variable would draw the same wheel each time.
        ASSERT_EQ(rings.size(), 3U);
        EXPECT_NE(rings[0], rings[1]) << theme;
        EXPECT_NE(rings[1], rings[2]) << theme;
        EXPECT_NE(rings[0], rings[2]) << theme;
    }
}
// The wheel for a file named in Chinese, in English, after a failed drop whose card names the
// file: the name's characters are drawn. The snapshot differs, in a band of text, from the wheel
// whose file and card name "????.pdf", and in that band from the same wheel drawn without a font
// for the characters (the signs of missing glyphs).
TEST(WheelFrame, DrawsAChineseFileNameUnderXvfb) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    quintavel::testing::TempDir dir;
    // Sets up a font configuration that leaves out the fonts having these characters and lists
    // those it rejected. If it rejected none, the ordinary run would have no font for the name
    // either, and there would be nothing to compare.
    const auto fonts = quintavel::testing::font_config_without(dir / "fonts", U"会议记录");
    ASSERT_TRUE(fonts) << fonts.error();
    if (fonts->rejected.empty()) GTEST_SKIP() << "no installed font has Chinese characters";
    using quintavel::testing::ScopedEnv;
    // Runs the sample once and returns its picture. The checks inside are not fatal, because a
    // fatal one returns without a value and cannot be used in a function that returns a picture; a
    // failed run gives an empty picture instead.
    const auto snapshot = [&](const std::string& name, bool without_fonts) {
        const auto shot = dir / ("wheel-" + std::to_string(without_fonts) + "-" + std::to_string(name.size()) + ".png");
        ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv theme_env("QUINTAVEL_SNAPSHOT_THEME", "light");
        ScopedEnv ring_env("QUINTAVEL_SNAPSHOT_RING", "0");
        ScopedEnv hover_env("QUINTAVEL_SNAPSHOT_HOVER", std::nullopt);
        ScopedEnv files("QUINTAVEL_SAMPLE_FILES", "/tmp/" + name);
        // The name is repeated in the failure text, so that it appears on the card.
        ScopedEnv outcome("QUINTAVEL_SAMPLE_OUTCOME", name + ": the file cannot be read");
        ScopedEnv language("QUINTAVEL_SNAPSHOT_LANGUAGE", "en");
        ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
        // Fontconfig reads its configuration from the file named here; unset, it uses the system's
        // own and finds the installed fonts.
        ScopedEnv config("FONTCONFIG_FILE", without_fonts ? std::optional<std::string>(fonts->file.string()) : std::nullopt);
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_WHEEL_FRAME_SAMPLE);
        EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->stderr_bytes : ran.error().message());
        auto decoded = codec::decode_picture(shot);
        EXPECT_TRUE(decoded) << name;
        return decoded ? decoded->picture : codec::Picture{};
    };
    const codec::Picture drawn = snapshot("会议记录.pdf", false);
    // Four question marks for four characters, so this picture differs from the first in the name
    // alone.
    const codec::Picture marks = snapshot("????.pdf", false);
    const codec::Picture bare = snapshot("会议记录.pdf", true);
    // Both comparisons are needed: differing from the question marks alone could also come from
    // signs of missing glyphs, which the run without the fonts shows.
    quintavel::testing::expect_name_drawn(drawn, marks, bare);
}
#endif

}  // namespace
}  // namespace quintavel::ui
