// The wheel frame of the overlay window: the wheel, its centre, the sector click areas and the
// bar of ring tabs.
#include "quintavel/ui/wheel_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/line_breaks.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::ui {

namespace {

// The tab titles of the three rings, in ring order.
constexpr std::array<MessageId, 3> TAB_TITLES = {MessageId::Convert, MessageId::ToolsTab, MessageId::Actions};

// Takes the catalogue text through mac_key_names, so that the fixed texts of this frame name keys
// in one way.
std::string_view shown(desktop::UiLanguage language, MessageId id) { return mac_key_names(catalogue_message(language, id)); }

// An opaque-channel colour at a straight alpha, stored premultiplied.
Color straight_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Scales a channel by the alpha; adding 127 before the division rounds to the nearest value.
    // With alpha 232, channel 36 gives (8352 + 127) / 255 = 33, where plain division would give
    // 32.
    auto times = [a](std::uint8_t channel) {
        return static_cast<std::uint8_t>((static_cast<unsigned>(channel) * a + 127U) / 255U);
    };
    return Color{times(r), times(g), times(b), a};
}

// The fallback to 1 covers a display scale of zero or less; tab_bar divides by this result.
float pixels_per_point() {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    return scale > 0.0F ? scale : 1.0F;
}

// Callers use the one result for choosing the font, measuring and drawing, so a measured width
// matches the text drawn.
float font_size(float size) { return round_font_size(size, pixels_per_point()); }

// Measures on a single line: FLT_MAX sets no width limit and 0 turns wrapping off. The explicit
// end pointer is needed because a string_view need not end in a zero byte.
float text_width(FontFamily family, float size, std::string_view text) {
    return font_for(family, size)->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size()).x;
}

// Draws the text with its centre at (x, y).
void centred_text(ImDrawList* painter, FontFamily family, float size, float x, float y, Color color,
                  std::string_view text) {
    ImFont* font = font_for(family, size);
    const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
    // Centring often lands on fractions; rounding the top left corner keeps the glyphs on whole
    // coordinates.
    painter->AddText(font, size, ImVec2(std::round(x - box.x * 0.5F), std::round(y - box.y * 0.5F)), to_imgui(color),
                     text.data(), text.data() + text.size());
}

// The fill of the pill and the failure card.
Color raised_fill(const Palette& palette) {
    // A palette that is not floating uses its plain card colour. The floating fills are slightly
    // translucent, with alpha 232 in dark and 250 in light.
    if (!palette.floating) return palette.card;
    return palette.dark ? straight_rgba(31, 31, 36, 232) : straight_rgba(255, 255, 255, 250);
}

// A soft shadow under a rounded rectangle, as stacked rectangles of growing size.
void soft_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float rounding, float blur, Color color) {
    // Growth runs evenly from minus half the blur to plus half. With a blur of 8 the six layers
    // grow by -4, -2.4, -0.8, 0.8, 2.4 and 4, so the middle lies under all of them and the outer
    // rim under only one, which makes the edge soft. LAYERS must stay above 1, as LAYERS - 1 is a
    // divisor.
    constexpr int LAYERS = 6;
    const Color layer = faded(color, 1.0F / LAYERS * 1.6F);
    for (int k = 0; k < LAYERS; ++k) {
        const float grow = blur * 0.5F * (static_cast<float>(k) / (LAYERS - 1) * 2.0F - 1.0F);
        // A shrunken layer can take more off than the rounding has, hence the floor at zero.
        painter->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow), to_imgui(layer),
                               std::max(0.0F, rounding + grow));
    }
}

// Clicks count only while files are present and neither a running job nor an outcome is on show.
// The sector areas and the tabs share this test.
bool interactive(const OverlayState& state) { return !state.files.empty() && !state.job && !state.outcome; }

// Stands in for the pill when the outcome carries an error text. Before scaling, the card is 150
// by 128 and reaches from 68 above the wheel's centre to 60 below it; the icon, title, error lines
// and hint have fixed heights inside that span.
void failure_card(const OverlayState& state, ImDrawList* painter, std::string_view error) {
    const float s = state.scale;
    const float cx = state.half_width;
    const float cy = state.centre_y;
    const Palette& palette = state.palette;
    const ImVec2 min(cx - 75.0F * s, cy - 4.0F * s - 64.0F * s);
    const ImVec2 max(cx + 75.0F * s, cy - 4.0F * s + 64.0F * s);
    painter->AddRectFilled(min, max, to_imgui(raised_fill(palette)), 20.0F * s);
    paint_icon(painter, Icon::Warning, palette.danger, cx, cy - 48.0F * s, 24.0F * s);
    centred_text(painter, FontFamily::Bold, font_size(15.0F * s), cx, cy - 24.0F * s, palette.text,
                 failure_title_text(state.ui_language));

    // The error text, wrapped, each line centred.
    const float size = font_size(11.5F * s);
    ImFont* font = font_for(FontFamily::Proportional, size);
    // The card is 150 wide, so a full line of 117 leaves 16.5 free on each side.
    const float wrap = 117.0F * s;
    float top = cy - 10.0F * s;
    // At scale 1 a line takes 11.5 * 1.2 = 13.8, so four lines starting at -10 end near 45, just
    // above the hint centred at 54. More lines or a larger font would run into it.
    const float line_height = size * 1.2F;
    int lines = 0;
    // The limit counts drawn lines. Empty ones are skipped without taking height or using up the
    // limit, and whatever follows the fourth drawn line is left out.
    for (const std::string_view line : break_lines(error, wrap, FontFamily::Proportional, size)) {
        if (lines == 4) break;
        if (line.empty()) continue;
        const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0F, line.data(), line.data() + line.size()).x;
        painter->AddText(font, size, ImVec2(std::round(cx - width * 0.5F), std::round(top)), to_imgui(palette.text_muted),
                         line.data(), line.data() + line.size());
        top += line_height;
        ++lines;
    }
    centred_text(painter, FontFamily::Proportional, font_size(11.0F * s), cx, cy + 54.0F * s, palette.text_muted,
                 dismiss_hint_text(state.ui_language));
}

// Lays an invisible button over each sector and reports the first click through clicks. The
// buttons are submitted even when the wheel is not interactive, only disabled.
void sector_areas(OverlayState& state, FrameClicks& clicks) {
    const float s = state.scale;
    const std::size_t count = state.sector_views.size();
    const bool active = interactive(state);
    // Neighbouring areas overlap on crowded rings: the first one under the pointer takes the
    // hover, as it takes the click.
    std::optional<std::size_t> hovered_area;
    for (std::size_t j = 0; j < count; ++j) {
        const SectorAngles angles = sector_angles(j, count);
        // The area is centred on the sector's middle angle, 132 scaled units from the wheel's
        // centre. The offsets of 36 and 32 below are half of the button's 72 by 64.
        const float middle = (angles.a0 + angles.a1) * 0.5F;
        const float x = state.half_width + std::cos(middle) * 132.0F * s;
        const float y = state.centre_y + std::sin(middle) * 132.0F * s;
        ImGui::SetCursorScreenPos(ImVec2(x - 36.0F * s, y - 32.0F * s));
        ImGui::PushID("quintavel-sector");
        // All areas share the label ##area, so the index on the ID stack is what tells them apart
        // for ImGui.
        ImGui::PushID(static_cast<int>(j));
        ImGui::BeginDisabled(!active);
        const bool clicked = ImGui::InvisibleButton("##area", ImVec2(72.0F * s, 64.0F * s));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
        // Leaves only after EndDisabled and both PopID calls, since ImGui needs these stacks
        // balanced.
        if (!active) continue;
        if (hovered && !hovered_area) hovered_area = j;
        if (clicked && !clicks.sector) clicks.sector = j;
    }
    // Only ever sets the hover: when the pointer is over no area, the earlier value stays as it
    // was.
    if (hovered_area) state.hovered = hovered_area;
}

// Draws the bar and handles its clicks. Sizes here are not multiplied by state.scale; only the
// half width of the window changes the tab width.
void tab_bar(OverlayState& state, ImDrawList* painter) {
    const Palette& palette = state.palette;
    const float cx = state.half_width;
    const float w = tab_width(cx);
    const float pixel = 1.0F / pixels_per_point();
    // The extra 14 is made of 5 at each end and two gaps of 2 between the tabs. With a half width
    // of 300 the tabs are 150 wide, the bar runs from 68 to 532, and the tabs start at 73, 225 and
    // 377.
    const float left = cx - (3.0F * w + 14.0F) * 0.5F;
    const float right = left + 3.0F * w + 14.0F;
    const Color bar_fill = palette.floating ? (palette.dark ? straight_rgba(14, 14, 16, 150) : straight_rgba(255, 255, 255, 170))
                                            : palette.control;
    const Color highlight = palette.dark ? straight_rgba(255, 255, 255, 38) : straight_rgba(255, 255, 255, 210);
    painter->AddRectFilled(ImVec2(left, 8.0F), ImVec2(right, 52.0F), to_imgui(bar_fill), 22.0F);
    painter->AddRect(ImVec2(left, 8.0F), ImVec2(right, 52.0F), to_imgui(palette.backdrop_outline), 22.0F, 0, pixel);
    // The light line starts and ends 22 in from the edges, the corner radius, so it stays on the
    // straight part. The half pixel puts the line's middle in the centre of a pixel row.
    painter->AddLine(ImVec2(left + 22.0F, 8.0F + pixel * 0.5F), ImVec2(right - 22.0F, 8.0F + pixel * 0.5F),
                     to_imgui(highlight), pixel);

    const Color tab_fill = palette.floating ? (palette.dark ? straight_rgba(255, 255, 255, 46) : straight_rgba(255, 255, 255, 235))
                                            : palette.card;
    const bool active = interactive(state);
    for (std::size_t i = 0; i < 3; ++i) {
        const float x0 = left + 5.0F + static_cast<float>(i) * (w + 2.0F);
        const float x1 = x0 + w;
        const bool current = i == state.current_ring;
        // With no files every tab looks enabled, although a click does nothing then because
        // interactive is false. With files, a ring without entries is greyed out.
        const bool enabled = state.files.empty() || !state.rings[i].empty();

        ImGui::SetCursorScreenPos(ImVec2(x0, 13.0F));
        ImGui::PushID("quintavel-tab");
        ImGui::PushID(static_cast<int>(i));
        // Taken while both IDs are pushed, so each tab gets its own number and with it its own
        // hover animation.
        const ImGuiID id = ImGui::GetID("##tab");
        ImGui::BeginDisabled(!enabled);
        // The tab width is zero or negative once the window is 38 wide or less, and ImGui does not
        // accept a zero size for an invisible button.
        const bool clicked = ImGui::InvisibleButton("##tab", ImVec2(std::max(w, 1.0F), 34.0F));
        const bool hovered = ImGui::IsItemHovered();
        const float hover = hover_animation(id, hovered && enabled, 0.1F);
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();

        if (current) {
            painter->AddRectFilled(ImVec2(x0, 13.0F), ImVec2(x1, 47.0F), to_imgui(tab_fill), 17.0F);
            painter->AddLine(ImVec2(x0 + 17.0F, 13.0F + pixel * 0.5F), ImVec2(x1 - 17.0F, 13.0F + pixel * 0.5F),
                             to_imgui(highlight), pixel);
            painter->AddRect(ImVec2(x0, 13.0F), ImVec2(x1, 47.0F), to_imgui(palette.backdrop_outline), 17.0F, 0, pixel);
        } else if (hover > 0.0F) {
            // A tab that is not current shows the same fill, growing with the hover animation to
            // at most 0.45 of its strength.
            painter->AddRectFilled(ImVec2(x0, 13.0F), ImVec2(x1, 47.0F), to_imgui(faded(tab_fill, 0.45F * hover)), 17.0F);
        }

        const Color ink = current ? palette.text : (enabled ? palette.text_muted : faded(palette.text_muted, 0.6F));
        // The badge is 38 wide, from 9 to 47 within the tab. The title is centred in what remains,
        // from 50 to 6 before the right edge; in a tab of 150 its centre is at 97.
        const float badge_x = x0 + 28.0F;
        painter->AddRectFilled(ImVec2(badge_x - 19.0F, 20.0F), ImVec2(badge_x + 19.0F, 40.0F),
                               to_imgui(faded(palette.backdrop_outline, current ? 0.5F : 0.35F)), 6.0F);
        painter->AddRect(ImVec2(badge_x - 19.0F, 20.0F), ImVec2(badge_x + 19.0F, 40.0F), to_imgui(palette.backdrop_outline),
                         6.0F, 0, 1.0F);
        centred_text(painter, FontFamily::Bold, font_size(10.0F), badge_x, 30.0F, ink,
                     modifier_key_badge(ring_key(state.settings.modifiers, i)));
        centred_text(painter, current ? FontFamily::Bold : FontFamily::Proportional, font_size(12.0F),
                     x0 + 50.0F + (w - 56.0F) * 0.5F, 30.0F, ink, tab_title(state.ui_language, i));

        // The ring is switched after the wheel, the pill and this tab were painted, so they show
        // the new ring from the next frame. current_ring is set before the call that works on the
        // state.
        if (clicked && enabled && active) {
            state.current_ring = i;
            sector_label_and_icon(state);
        }
    }
}

}  // namespace

std::string_view failure_title_text(desktop::UiLanguage language) { return shown(language, MessageId::WheelCouldntConvert); }
std::string_view dismiss_hint_text(desktop::UiLanguage language) { return shown(language, MessageId::WheelClickOrPressEsc); }
std::string_view no_files_text(desktop::UiLanguage language) { return shown(language, MessageId::WheelDropAFile); }
// Ring numbers above 2 take the last title instead of reading past the array.
std::string_view tab_title(desktop::UiLanguage language, std::size_t ring) {
    return shown(language, TAB_TITLES[std::min<std::size_t>(ring, 2)]);
}

// modifier_key_badge cuts these names at the first space, so a sign must come first and be
// followed by one. The return after the switch covers values outside the enumerators.
std::string_view modifier_key_name(desktop::ModifierKey key) {
    switch (key) {
#ifdef __APPLE__
    case desktop::ModifierKey::Shift: return "⇧ Shift";
    case desktop::ModifierKey::Ctrl: return "⌃ Control";
    case desktop::ModifierKey::Alt: return "⌥ Option";
    case desktop::ModifierKey::Cmd: return "⌘ Command";
#else
    // The Command key of the stored settings is the Ctrl key here, Control the Alt key and Option
    // the Super key.
    case desktop::ModifierKey::Shift: return "⇧ Shift";
    case desktop::ModifierKey::Ctrl: return "Alt";
    case desktop::ModifierKey::Alt: return "Super";
    case desktop::ModifierKey::Cmd: return "Ctrl";
#endif
    }
    return "⇧ Shift";
}

// "⇧ Shift" is cut at its space to "⇧". "Ctrl" has no space, so find returns npos and the whole
// name is the badge.
std::string_view modifier_key_badge(desktop::ModifierKey key) {
    const std::string_view name = modifier_key_name(key);
    return name.substr(0, name.find(' '));
}

// Ring 0 is convert and 1 is tools; 2 and anything above fall to actions.
desktop::ModifierKey ring_key(const desktop::Modifiers& modifiers, std::size_t ring) {
    switch (ring) {
    case 0: return modifiers.convert;
    case 1: return modifiers.tools;
    default: return modifiers.actions;
    }
}

// Keeps 12 free on each side of the bar and subtracts its inner 14 before sharing the rest among
// three tabs. A half width of 200 gives (400 - 38) / 3, about 120.7; from 244 on the limit of 150
// holds.
float tab_width(float cx) { return std::min((2.0F * cx - 24.0F - 10.0F - 4.0F) / 3.0F, 150.0F); }

// Decides what the centre says, first match wins: an error gives nothing because the failure card
// is drawn there, then the hint for no files, a sector at work, the hovered label or ring title,
// and last the success notice. Moving a check changes which message hides another.
std::optional<PillContent> pill_content(const OverlayState& state) {
    const Palette& palette = state.palette;
    if (state.outcome && state.outcome->text) return std::nullopt;
    PillContent pill;
    pill.upper_bold = state.current_ring != 0;
    if (state.files.empty()) {
        pill.text = std::string(no_files_text(state.ui_language));
        pill.color = palette.text_muted;
        return pill;
    }
    // The first sector in list order that is at work decides the text. One with progress shows a
    // percentage, clamped and rounded, so 0.426 reads 43%; one that is merely running shows its
    // label.
    for (const SectorView& view : state.sector_views) {
        if (view.state == SectorState::Progressing) {
            const long percent = std::lround(std::clamp(view.progress, 0.0F, 1.0F) * 100.0F);
            pill.text = std::to_string(percent) + "%";
            pill.color = palette.text;
            return pill;
        }
        if (view.state == SectorState::Running) {
            pill.text = view.label;
            pill.color = palette.text;
            return pill;
        }
    }
    if (!state.outcome) {
        // The hovered index can stem from an earlier frame, so it is checked against the present
        // list before use. Otherwise the ring's title is shown.
        if (state.hovered && *state.hovered < state.sector_views.size())
            pill.text = state.sector_views[*state.hovered].label;
        else
            pill.text = std::string(mac_key_names(
                catalogue_message(state.ui_language, RING_TITLES[std::min<std::size_t>(state.current_ring, 2)])));
        pill.color = palette.text;
        return pill;
    }
    // Reached only with an outcome that has no error text. Without a notice the text keeps its
    // default, and the check mark is still shown.
    if (state.notice) pill.text = std::string(mac_key_names(catalogue_message(state.ui_language, *state.notice)));
    pill.color = palette.success;
    pill.icon = Icon::Check;
    pill.upper_bold = false;
    return pill;
}

// Fits the pill to its text. Without an icon the width is the text plus 19 on each side; an icon
// adds 24 and moves the text start from 19 to 43. The icon, 20 wide and centred at 28, ends 5
// before the text.
void centre_pill(const OverlayState& state, ImDrawList* painter, std::string_view text, Color text_color,
                 std::optional<Icon> icon, bool upper_bold) {
    const float s = state.scale;
    const float cx = state.half_width;
    const float cy = state.centre_y;
    const Palette& palette = state.palette;
    // An icon overrides the bold style, so a pill with one uses the regular family and the larger
    // size.
    const bool upper = upper_bold && !icon;
    const FontFamily family = upper ? FontFamily::Bold : FontFamily::Proportional;
    const float size = font_size(upper ? 12.0F * s : 16.5F * s);
    // Converted before measuring, so the width belongs to the very string that is drawn.
    const std::string shown = upper ? upper_label(text, state.ui_language) : std::string(text);
    const float width = text_width(family, size, shown) + 38.0F * s + (icon ? 24.0F * s : 0.0F);
    const ImVec2 min(cx - width * 0.5F, cy - 19.0F * s);
    const ImVec2 max(cx + width * 0.5F, cy + 19.0F * s);
    const float rounding = 19.0F * s;

    const Color shadow = palette.dark ? Color{0, 0, 0, 90} : Color{0, 0, 0, 34};
    soft_shadow(painter, ImVec2(min.x, min.y + 2.0F * s), ImVec2(max.x, max.y + 2.0F * s), rounding, 8.0F * s, shadow);
    painter->AddRectFilled(min, max, to_imgui(raised_fill(palette)), rounding);
    painter->AddRect(min, max, to_imgui(palette.backdrop_outline), rounding, 0, 1.0F);

    if (icon) paint_icon(painter, *icon, text_color, min.x + 28.0F * s, cy, 20.0F * s);
    ImFont* font = font_for(family, size);
    const float height = font->CalcTextSizeA(size, FLT_MAX, 0.0F, shown.data(), shown.data() + shown.size()).y;
    painter->AddText(font, size, ImVec2(std::round(min.x + (icon ? 43.0F : 19.0F) * s), std::round(cy - height * 0.5F)),
                     to_imgui(text_color), shown.data(), shown.data() + shown.size());
}

// Builds the whole overlay for one frame and returns its clicks; it must run inside an ImGui
// frame. A finite opacity is clamped to 0 to 1, while NaN or infinity means no fade and leaves the
// style's alpha alone.
FrameClicks wheel_frame(float opacity, OverlayState& state) {
    FrameClicks clicks;
    ImGuiStyle& style = ImGui::GetStyle();
    const bool fade = std::isfinite(opacity);
    const float alpha = fade ? std::clamp(opacity, 0.0F, 1.0F) : 1.0F;
    if (fade) style.Alpha = alpha;

    const ImGuiIO& io = ImGui::GetIO();
    // Position and size must be set before Begin to apply to this window. It starts at 0, 0 and
    // fills the display, so window and screen coordinates are the same.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Begin reads the padding and border, so they are pushed before it; the two pushes match
    // PopStyleVar(2) at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::Begin("##quintavel-wheel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Marks where this function's own drawing starts, so the fade at the end touches only vertices
    // added from here on.
    const int first_vertex = painter->VtxBuffer.Size;

    WheelView view;
    // Copied before sector_areas runs, so a hover found in this frame reaches the wheel in the
    // next one.
    view.hovered = state.hovered;
    view.cache = &state.wheel_cache;
    view.sectors = &state.sector_views;
    view.palette = state.palette;
    view.time = ImGui::GetTime();
    view.centre = Point{state.half_width, state.centre_y};
    view.scale = state.scale;
    // A snapshot shows the hovered sector as it ends up, whenever the capture falls.
    view.instant = state.settings.appearance.reduce_motion || state.snapshot.has_value();
    view.floating = state.palette.floating;
    view.language = state.ui_language;
    paint_wheel(painter, view);

    if (state.outcome && state.outcome->text) {
        failure_card(state, painter, *state.outcome->text);
    } else if (auto pill = pill_content(state)) {
        centre_pill(state, painter, pill->text, pill->color, pill->icon, pill->upper_bold);
    }

    sector_areas(state, clicks);
    tab_bar(state, painter);

    // The window's fade applies to everything drawn above, the wheel included.
    if (alpha < 1.0F) {
        // Each vertex has only its alpha byte replaced: at an opacity of 0.5, 232 becomes 116.
        // This has to come after the last drawing call, or later shapes would keep their full
        // alpha.
        for (int i = first_vertex; i < painter->VtxBuffer.Size; ++i) {
            ImU32& col = painter->VtxBuffer[i].col;
            const auto a = static_cast<ImU32>(std::lround(((col >> IM_COL32_A_SHIFT) & 0xFF) * alpha));
            col = (col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
        }
    }
    // ImGui requires End after every Begin, whatever Begin returned.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return clicks;
}

}  // namespace quintavel::ui
