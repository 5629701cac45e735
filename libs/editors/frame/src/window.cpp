// The editor window.
#include "quintavel/editors/window.hpp"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/help_tips.hpp"
#include "quintavel/platform/threads.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The messages of the frame's texts, in the order of `FrameText`.
constexpr std::array<MessageId, 5> FRAME_MESSAGES = {MessageId::EditorHowItWorks, MessageId::EditorReset,
                                                     MessageId::EditorCancel, MessageId::Show,
                                                     MessageId::SavedAsN};

// 44 points: the 30-point help button with 8 above and 6 below. The body starts at this height.
constexpr float TOP_BAR_HEIGHT = 8.0F + 30.0F + 6.0F;
// 54 points: a 30-point button row with 12 above and below. The 12 matches the vertical padding
// footer() gives its panel.
constexpr float FOOTER_HEIGHT = 12.0F + 30.0F + 12.0F;
// The lines of a failure text the footer shows.
constexpr std::size_t FAILURE_LINES = 2;

ImVec4 vec(ui::Color color) { return ui::to_imgui_vec(color); }

// Keeps unset and empty apart: an unset variable gives nullopt, one set to nothing gives an empty
// string. The value is copied, as getenv's pointer may not survive later changes to the
// environment.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string title_text(const EditorWindow& window, UiLanguage lang) {
    return std::string(ui::mac_key_names(ui::catalogue_message(lang, window.editor->title_id())));
}

// The text cut at a character boundary so that it fits the width, with an ellipsis when cut.
std::string fit_line(std::string text, float width) {
    // The common case: a text that fits comes back unchanged, without the ellipsis.
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    const std::string ellipsis = "…";
    // Each round measures the shortened text together with the ellipsis, so the result as a whole
    // fits. If not even one character has room, the text runs empty and the ellipsis alone is
    // returned.
    while (!text.empty()) {
        // Drop the last character: its continuation bytes, then its lead byte.
        std::size_t last = text.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0U) == 0x80U) --last;
        text.erase(last);
        if (ImGui::CalcTextSize((text + ellipsis).c_str()).x <= width) break;
    }
    return text + ellipsis;
}

// Sets ImGui's global style from the palette. update_editor_window calls it once per window,
// guarded by `style_applied`, so a palette changed later would need that flag cleared.
void apply_editor_look(const ui::Palette& palette) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Starts from ImGui's defaults, so nothing set earlier shows through. The dark or light base
    // then fills every colour, and the ones not listed below keep that base value.
    style = ImGuiStyle();
    if (palette.dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    ImVec4* colors = style.Colors;
    // The slider grab lies a little way from the control colour towards the text colour, which
    // keeps it visible on its own track in both themes.
    const ui::Color grab = ui::lerp_color(palette.control, palette.text, 0.14F);
    colors[ImGuiCol_Text] = vec(palette.text);
    colors[ImGuiCol_TextDisabled] = vec(palette.text_muted);
    colors[ImGuiCol_WindowBg] = vec(palette.window);
    colors[ImGuiCol_ChildBg] = vec(palette.window);
    colors[ImGuiCol_PopupBg] = vec(palette.window);
    colors[ImGuiCol_TextSelectedBg] = vec(palette.accent);
    colors[ImGuiCol_FrameBg] = vec(palette.control);
    colors[ImGuiCol_FrameBgHovered] = vec(palette.control_hover);
    colors[ImGuiCol_FrameBgActive] = vec(palette.accent);
    colors[ImGuiCol_Button] = vec(palette.control);
    colors[ImGuiCol_ButtonHovered] = vec(palette.control_hover);
    // The footer also takes its "Show" link colour from this entry, so changing it recolours the
    // link too.
    colors[ImGuiCol_ButtonActive] = vec(palette.accent);
    colors[ImGuiCol_SliderGrab] = vec(grab);
    colors[ImGuiCol_SliderGrabActive] = vec(palette.accent);
    colors[ImGuiCol_CheckMark] = vec(palette.text);
    colors[ImGuiCol_Border] = vec(palette.line);
    colors[ImGuiCol_Header] = vec(palette.control);
    colors[ImGuiCol_HeaderHovered] = vec(palette.control_hover);
    colors[ImGuiCol_HeaderActive] = vec(palette.accent);
    style.FrameBorderSize = 1.0F;
    style.FrameRounding = 8.0F;
    style.GrabRounding = 8.0F;
    style.ChildRounding = 0.0F;
    style.WindowRounding = 0.0F;
    style.WindowBorderSize = 0.0F;
    style.ChildBorderSize = 0.0F;
    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(14, 6);
    style.ScrollbarSize = 8.0F;
    style.ScrollbarRounding = 4.0F;
    style.GrabMinSize = 12.0F;
}

// A full-width panel window at a fixed place.
bool begin_panel(const char* id, ImVec2 at, ImVec2 size, ImVec2 padding, ui::Color fill) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    // The colour and the padding stay pushed while the panel's content is drawn; end_panel pops
    // both. It must therefore follow every begin_panel, even one that returned false, as ImGui
    // also wants End after each Begin.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse);
    return open;
}

// Closes the window before popping, the reverse of the order in begin_panel.
void end_panel() {
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// The "How it works" pill at the right end of the top bar.
void help_button(EditorWindow& window, UiLanguage lang) {
    const ui::Palette& palette = window.palette;
    const std::string text(ui::mac_key_names(frame_text(FrameText::HelpButton, lang)));
    ImVec2 text_size;
    {
        // Measured in the same font and size as the text is drawn with below. The scope ends the
        // font at once, so it does not affect the items in between.
        ui::ScopedFont font(ui::FontFamily::Bold, 13.5F);
        text_size = ImGui::CalcTextSize(text.c_str());
    }
    // The 50 extra points are 33 before the text, where the disc sits, and 17 after it. The width
    // is rounded up to whole points.
    const ImVec2 size(std::ceil(text_size.x) + 50.0F, 30.0F);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 16.0F;
    // The pill is placed from the right edge, so a longer translation grows to the left; the 16
    // equals the panel's side padding.
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, ImGui::GetCursorScreenPos().y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImGuiID id = ImGui::GetID("help-button");
    // ImGui handles only the click area; the pill, the disc and both texts are painted by hand
    // over it.
    const bool clicked = ImGui::InvisibleButton("help-button", size);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // `h` is the hover animation's value for this button, and it moves the tint's strength between
    // 0.14 at rest and 0.26 when fully hovered.
    const float h = ui::hover_animation(id, hovered, 0.12F);
    const float strength = 0.14F + 0.12F * h;
    const auto scaled = [&](std::uint8_t channel) {
        // The 0.5 rounds to the nearest whole value: 100 at strength 0.26 gives 26.5, stored as
        // 26. Alpha is scaled along with the colours, by the same factor.
        return static_cast<std::uint8_t>(std::clamp(channel * strength + 0.5F, 0.0F, 255.0F));
    };
    const ui::Color tint{scaled(palette.accent.r), scaled(palette.accent.g), scaled(palette.accent.b),
                         scaled(palette.accent.a)};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ui::to_imgui(tint), 15.0F);
    const ImVec2 disc(at.x + 17.0F, at.y + size.y * 0.5F);
    painter->AddCircleFilled(disc, 9.0F, ui::to_imgui(palette.accent), 24);
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 12.0F);
        const ImVec2 mark = ImGui::CalcTextSize("?");
        painter->AddText(ImVec2(disc.x - mark.x * 0.5F, disc.y - mark.y * 0.5F), ui::to_imgui(palette.on_accent), "?");
    }
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 13.5F);
        painter->AddText(ImVec2(at.x + 33.0F, at.y + (size.y - text_size.y) * 0.5F), ui::to_imgui(palette.accent),
                         text.c_str());
    }
    // Only opens the panel. help_overlay runs later in the same frame, so the panel shows without
    // waiting for the next one.
    if (clicked) window.help_open = true;
}

void top_bar(EditorWindow& window, UiLanguage lang) {
    const ImGuiIO& io = ImGui::GetIO();
    if (begin_panel("help-bar", ImVec2(0, 0), ImVec2(io.DisplaySize.x, TOP_BAR_HEIGHT), ImVec2(16, 8),
                    window.palette.window))
        help_button(window, lang);
    end_panel();
}

// The help overlay: the editor's help panel on a card over the dimmed window. "Got it", a click on
// the dimmed part or Escape closes it.
void help_overlay(EditorWindow& window, UiLanguage lang) {
    if (!window.help_open) return;
    const ImGuiIO& io = ImGui::GetIO();
    const ui::Palette& palette = window.palette;
    constexpr float CARD_PADDING = 24.0F;

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Taken every frame while the help is open: the focus lifts the overlay above the panels,
    // which do not come to the front themselves, and lets it receive Escape.
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, palette.dark ? 0.55F : 0.35F));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(CARD_PADDING, CARD_PADDING));
    // Collected from the panel's own answer, an outside click and Escape, then acted on after the
    // window has ended.
    bool close = false;
    if (ImGui::Begin("editor-help", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        // The card's height follows the panel's: its scrolled part plus the footer with "Got it".
        const float content_h = ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y;
        // With 600 points of content height and a scrolled part of 300, the panel takes 300 + 12 +
        // 32 = 344. It is never taller than the content area, so on a small window the scrolled
        // part has to do the work.
        const float panel_h = std::min(content_h, help_scroll_height(content_h) + 12.0F + 32.0F);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float content_w = ImGui::GetContentRegionAvail().x;
        // Centred in the free space. The max with 0 keeps the panel at the start edge when the
        // window is narrower or lower than the panel.
        const ImVec2 at(start.x + std::max(0.0F, (content_w - HELP_PANEL_WIDTH) * 0.5F),
                        start.y + std::max(0.0F, (content_h - panel_h) * 0.5F));
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // The card reaches the padding's width beyond the panel on each side. The window's own
        // padding has the same size, so the card still fits when the panel fills the whole height.
        const ImVec2 card_min(at.x - CARD_PADDING, at.y - CARD_PADDING);
        const ImVec2 card_max(at.x + HELP_PANEL_WIDTH + CARD_PADDING, at.y + panel_h + CARD_PADDING);
        // Painted before the panel's content, since a draw list shows later shapes on top.
        painter->AddRectFilled(card_min, card_max, ui::to_imgui(palette.window), 14.0F);
        painter->AddRect(card_min, card_max, ui::to_imgui(palette.line), 14.0F, 0, 1.0F);
        ImGui::SetCursorScreenPos(at);
        close = editor_help_overlay(window.tool, palette, lang);

        // The card is only painted and is no ImGui item, so its rectangle is tested by hand;
        // without that, a click on an empty spot of the card would close the help.
        const bool outside = ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() &&
                             !ImGui::IsMouseHoveringRect(card_min, card_max, false) &&
                             ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        // Modifiers must be up and key repeat is off, so Escape counts once per press and not as
        // part of a shortcut.
        const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                            io.KeyMods == ImGuiMod_None &&
                            ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        if (outside || escape) close = true;
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (close) window.help_open = false;
}

// Lays items out leftwards from `right`.
struct RightToLeft {
    float right;
    float top;
    float height;
    ImVec2 place(float width) {
        right -= width;
        const ImVec2 at(right, top);
        right -= 8.0F;
        return at;
    }
};

// Draws Reset at the left and lays out the rest from the right: first the Apply or Cancel button,
// then whatever belongs to the state of `window.apply`. An idle state adds nothing. What can grow
// long is limited to the space between `left_limit` and the row's free edge.
void footer(EditorWindow& window, platform::WindowFrame& frame, UiLanguage lang) {
    const ImGuiIO& io = ImGui::GetIO();
    const ui::Palette& palette = window.palette;
    const ImVec2 at(0, io.DisplaySize.y - FOOTER_HEIGHT);
    if (begin_panel("footer", at, ImVec2(io.DisplaySize.x, FOOTER_HEIGHT), ImVec2(16, 12), palette.window)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // The clip rectangle is widened to the whole footer, not intersected with the current one,
        // so the dividing line can run through the panel's padding from edge to edge.
        painter->PushClipRect(at, ImVec2(at.x + io.DisplaySize.x, at.y + FOOTER_HEIGHT), false);
        painter->AddLine(ImVec2(at.x, at.y + 0.5F), ImVec2(at.x + io.DisplaySize.x, at.y + 0.5F),
                         ui::to_imgui(palette.line), 1.0F);
        painter->PopClipRect();
        // Read once for the buttons, so the choice between Cancel and Apply does not change
        // halfway through the frame, even if Reset is clicked.
        const bool running = apply_running(window.apply);
        const float row_top = ImGui::GetCursorScreenPos().y;
        const float row_h = 30.0F;

        // Reset at the left.
        const std::string reset(ui::mac_key_names(frame_text(FrameText::Reset, lang)));
        // Reset would replace the state of a running edit with idle, so it is blocked until the
        // edit has ended.
        ImGui::BeginDisabled(running);
        if (ImGui::Button(reset.c_str(), ImVec2(0, row_h))) {
            window.editor->reset();
            // Also clears a "saved as" or failure line left from the last run, which would no
            // longer match the reset editor.
            window.apply = ApplyIdle{};
        }
        ImGui::EndDisabled();
        const float left_limit = ImGui::GetItemRectMax().x + 8.0F;

        RightToLeft row{ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 16.0F, row_top, row_h};
        if (running) {
            const std::string cancel(ui::mac_key_names(frame_text(FrameText::Cancel, lang)));
            // The button's width has to be known before it can be placed from the right, so it is
            // computed as ImGui does it: the text plus the frame padding on both sides.
            const float w = ImGui::CalcTextSize(cancel.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
            ImGui::SetCursorScreenPos(row.place(w));
            if (ImGui::Button(cancel.c_str(), ImVec2(w, row_h))) cancel_apply(window.apply);
        } else {
            const std::string apply(ui::mac_key_names(ui::catalogue_message(lang, window.editor->apply_label_id())));
            const float w = ImGui::CalcTextSize(apply.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
            ImGui::SetCursorScreenPos(row.place(w));
            ImGui::PushStyleColor(ImGuiCol_Button, vec(palette.accent));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(ui::lerp_color(palette.accent, palette.text, 0.1F)));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(ui::lerp_color(palette.accent, palette.text, 0.2F)));
            ImGui::PushStyleColor(ImGuiCol_Text, vec(palette.on_accent));
            // An editor that is not ready shows the button greyed out; a disabled button reports
            // no click, so start_apply is not reached.
            ImGui::BeginDisabled(!window.editor->is_ready());
            const bool clicked = ImGui::Button(apply.c_str(), ImVec2(w, row_h));
            ImGui::EndDisabled();
            // Must match the four colours pushed above.
            ImGui::PopStyleColor(4);
            if (clicked) {
                const EditorContext context{window.palette, window.settings, lang, window.services};
                start_apply(window.apply, *window.editor, context, frame.repaint_signal());
            }
        }

        const float text_h = ImGui::GetTextLineHeight();
        const float text_y = row_top + (row_h - text_h) * 0.5F;
        // The state is looked at again here, after the buttons: an edit started, cancelled or
        // reset by a click above is shown as it now stands, in the same frame.
        if (auto* state = std::get_if<ApplyRunning>(&window.apply)) {
            const float available = std::max(row.right - left_limit, 0.0F);
            // The bar shrinks below 220 points when a narrow window or long button texts leave
            // less room.
            const float bar_w = std::min(available, 220.0F);
            const ImVec2 bar = row.place(bar_w);
            const float bar_top = row_top + (row_h - 8.0F) * 0.5F;
            const ImVec2 bar_min(bar.x, bar_top);
            const ImVec2 bar_max(bar.x + bar_w, bar_top + 8.0F);
            painter->AddRectFilled(bar_min, bar_max, ui::to_imgui(ui::lerp_color(palette.control, palette.text, 0.14F)),
                                   4.0F);
            // The filled part runs from `s` to `e`, both as fractions of the bar's width. Known
            // progress fills from the left; without it a short stretch travels across the bar.
            float s = 0;
            float e = 0;
            if (state->progress) {
                e = std::clamp(*state->progress, 0.0F, 1.0F);
            } else {
                const double t = ImGui::GetTime();
                // The phase runs from 0 to 1.3 and starts again about every 1.4 s. At t = 1 it is
                // 0.7 * 1.3 = 0.91, which fills 0.61 to 0.91. Going past 1 lets the stretch of 0.3
                // slide out at the right end before it returns.
                const float w = static_cast<float>((0.7 * t) - std::floor(0.7 * t)) * 1.3F;
                s = std::max(w - 0.3F, 0.0F);
                e = std::min(w, 1.0F);
            }
            // At the very start of a round both ends are 0 and there is nothing to draw.
            if (e > s)
                painter->AddRectFilled(ImVec2(bar_min.x + s * bar_w, bar_min.y), ImVec2(bar_min.x + e * bar_w, bar_max.y),
                                       ui::to_imgui(palette.accent), 4.0F);
            if (state->progress) {
                const std::string percent = percent_text(*state->progress);
                const float w = ImGui::CalcTextSize(percent.c_str()).x;
                const ImVec2 p = row.place(w);
                painter->AddText(ImVec2(p.x, text_y), ui::to_imgui(palette.text_muted), percent.c_str());
            }
        } else if (const auto* done = std::get_if<ApplyDone>(&window.apply)) {
            const std::string show(ui::mac_key_names(frame_text(FrameText::Show, lang)));
            const ImVec2 show_size = ImGui::CalcTextSize(show.c_str());
            const ImVec2 p = row.place(show_size.x);
            ImGui::SetCursorScreenPos(ImVec2(p.x, text_y));
            const bool clicked = ImGui::InvisibleButton("show", show_size);
            const bool hovered = ImGui::IsItemHovered();
            if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // The accent colour, which apply_editor_look put into this entry. The Apply button's
            // own colours are popped by now, so they do not show here.
            const ImU32 link = ImGui::GetColorU32(ImGuiCol_ButtonActive);
            painter->AddText(ImVec2(p.x, text_y), link, show.c_str());
            if (hovered)
                painter->AddLine(ImVec2(p.x, text_y + show_size.y), ImVec2(p.x + show_size.x, text_y + show_size.y),
                                 link, 1.0F);
            if (clicked) (void)desktop::reveal_in_finder(fs::path(done->path));
            // Computed after the link was placed, so the line gets what remains between Reset and
            // the link; a long file name is cut with an ellipsis.
            const float available = std::max(row.right - left_limit, 0.0F);
            const std::string line = fit_line(saved_as_line(lang, done->path), available);
            const float w = ImGui::CalcTextSize(line.c_str()).x;
            const ImVec2 q = row.place(w);
            painter->AddText(ImVec2(q.x, text_y), ui::to_imgui(palette.success), line.c_str());
        } else if (const auto* failed = std::get_if<ApplyFailed>(&window.apply)) {
            // The failure wraps onto a second line (into the footer's margins), so that the reason
            // after an FFmpeg message's context stays in view; hovering shows the whole text.
            const float available = std::max(row.right - left_limit, 0.0F);
            const std::vector<std::string> lines = failure_lines(failed->message, available, FAILURE_LINES);
            // The block is as wide as its widest line, and all lines start at its left edge.
            float w = 0.0F;
            for (const std::string& line : lines) w = std::max(w, ImGui::CalcTextSize(line.c_str()).x);
            const ImVec2 q = row.place(w);
            const float block_h = text_h * static_cast<float>(lines.size());
            // Centred on the row even when taller than it: two lines of 17 points make 34, so the
            // block starts 2 points above the 30-point row.
            const float block_y = row_top + (row_h - block_h) * 0.5F;
            for (std::size_t i = 0; i < lines.size(); ++i)
                painter->AddText(ImVec2(q.x, block_y + text_h * static_cast<float>(i)), ui::to_imgui(palette.danger),
                                 lines[i].c_str());
            // Text painted into the draw list is no ImGui item, so hovering is tested against the
            // block's rectangle. The window test keeps the tooltip away while something else, such
            // as the help, covers the footer.
            const ImVec2 mouse = ImGui::GetMousePos();
            if (mouse.x >= q.x && mouse.x <= q.x + w && mouse.y >= block_y && mouse.y <= block_y + block_h &&
                ImGui::IsWindowHovered())
                ImGui::SetTooltip("%s", failed->message.c_str());
        }
    }
    end_panel();
}

void body(EditorWindow& window, UiLanguage lang) {
    const ImGuiIO& io = ImGui::GetIO();
    // At least 1 point, since ImGui takes a window size of 0 as a request to fit the content.
    const float height = std::max(io.DisplaySize.y - TOP_BAR_HEIGHT - FOOTER_HEIGHT, 1.0F);
    if (begin_panel("body", ImVec2(0, TOP_BAR_HEIGHT), ImVec2(io.DisplaySize.x, height), ImVec2(16, 16),
                    window.palette.window)) {
        // An editor that scrolls its own parts gets a child without scrollbar or wheel scrolling,
        // so that the two do not compete for the wheel.
        const bool scrolls_itself = window.editor->scrolls_itself();
        const ImGuiWindowFlags flags = scrolls_itself ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                                      : ImGuiWindowFlags_None;
        // While an edit runs, the editor is still drawn but takes no input, so its settings cannot
        // be changed through its widgets.
        ImGui::BeginDisabled(apply_running(window.apply));
        if (ImGui::BeginChild("editor-content", ImVec2(0, 0), false, flags)) {
            const EditorContext context{window.palette, window.settings, lang, window.services};
            window.editor->ui(context);
        }
        // Called whatever BeginChild returned, as ImGui demands, and before EndDisabled so that
        // the nesting stays right.
        ImGui::EndChild();
        ImGui::EndDisabled();
    }
    end_panel();
}

// Shrinks a window that is too large for the primary screen. It is tried each frame until both the
// screen and the window report usable sizes, and then never again, so later resizing by the user
// is left alone.
void fit_to_screen(EditorWindow& window, platform::WindowFrame& frame) {
    if (window.window_fitted) return;
    GLFWwindow* native = frame.native();
    if (native == nullptr) return;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    int width = 0;
    int height = 0;
    glfwGetWindowSize(native, &width, &height);
    if (mode == nullptr || width <= 0 || height <= 0) return;
    // Set before the fit is computed: a window that already fits counts as done as well.
    window.window_fitted = true;
    const auto fit = fit_window(static_cast<float>(mode->width), static_cast<float>(mode->height),
                                static_cast<float>(width), static_cast<float>(height));
    if (!fit) return;
    glfwSetWindowSize(native, static_cast<int>(fit->width), static_cast<int>(fit->height));
    glfwSetWindowPos(native, static_cast<int>(fit->x), static_cast<int>(fit->y));
}

// Keeps the window floating and asks for the focus on every frame of its first half second, then
// lets it go back to a normal level. `raised` makes this happen once per window.
void raise_phase(EditorWindow& window, platform::WindowFrame& frame, double seconds) {
    if (window.raised) return;
    GLFWwindow* native = frame.native();
    if (seconds < 0.5) {
        if (native != nullptr) {
            glfwSetWindowAttrib(native, GLFW_FLOATING, GLFW_TRUE);
            glfwFocusWindow(native);
        }
        // Without input no further frame might come, and the window would stay floating; this
        // makes sure the end of the phase is reached.
        frame.request_repaint_after(250ms);
        return;
    }
    if (native != nullptr) glfwSetWindowAttrib(native, GLFW_FLOATING, GLFW_FALSE);
    window.raised = true;
}

// Captures the next frame into the snapshot file and then closes the window, so that the
// process ends the normal way (its busy lock released).
std::atomic<bool> snapshot_failed{false};

// Takes at most one capture per window. `taken` is set before the capture is asked for, as
// timers() may call this again while it is still pending.
void take_snapshot(EditorWindow& window, platform::WindowFrame& frame) {
    if (!window.snapshot || window.snapshot->taken) return;
    window.snapshot->taken = true;
    platform::WindowFrame* target = &frame;
    // The callback owns a copy of the path but holds the frame by pointer, so the frame has to
    // live until the capture has been delivered.
    frame.capture_next_frame([path = window.snapshot->path, target](platform::CapturedImage image) {
        if (auto saved = ui::save_snapshot_png(path, image); !saved) {
            std::cerr << saved.error() << "\n";
            // Set before the window closes, so editor_snapshot_failed() gives the right answer
            // once the app has ended. The window closes after a failed save too.
            snapshot_failed = true;
        }
        target->close();
    });
    // The capture waits for a next frame, which an idle window might not draw by itself.
    frame.request_repaint();
}

// Drives the unattended runs. An automatic apply goes first, and a snapshot then waits for its
// result; a snapshot alone waits for the editor to settle. With neither requested it does nothing.
void timers(EditorWindow& window, platform::WindowFrame& frame, UiLanguage lang, double seconds) {
    if (window.autoapply_path) {
        frame.request_repaint_after(200ms);
        // Returns a status only when the run is over; until then each frame calls it again.
        const auto status = autoapply_step(seconds, window.apply, *window.editor, window.autoapply_started, [&] {
            const EditorContext context{window.palette, window.settings, lang, window.services};
            start_apply(window.apply, *window.editor, context, frame.repaint_signal());
        });
        if (!status) return;
        append_autoapply_line(*window.autoapply_path, autoapply_line(title_text(window, lang), seconds, *status));
        // Marks the run as reported, so that only one line is written even though frames may
        // follow before the window is gone.
        window.autoapply_path.reset();
        if (window.snapshot) {
            take_snapshot(window, frame);
        } else {
            // After a timeout the edit may still be running, so it is cancelled before the window
            // closes.
            cancel_apply(window.apply);
            frame.close();
        }
        return;
    }
    // Reached once the result is written, when the path is gone but the variable is still set. It
    // keeps frames coming for a pending capture or close, and keeps the snapshot rule below out of
    // it.
    if (std::getenv("QUINTAVEL_AUTOAPPLY") != nullptr) {
        frame.request_repaint_after(100ms);
        return;
    }
    if (!window.snapshot) return;
    // The window as a user sees it once it has settled: the editor ready to apply (after 2.5 s) or
    // not (after 4 s), either way with its previews arrived; after 12 s whatever has come.
    const bool settled = window.editor->previews_settled();
    // A ready editor with its previews is taken after 2.5 s, one that stays unready after 4 s. At
    // 3 s an unready editor is still given time; past 12 s neither condition matters.
    if (seconds > 12.0 || (settled && (seconds > 4.0 || (seconds > 2.5 && window.editor->is_ready()))))
        take_snapshot(window, frame);
    frame.request_repaint_after(100ms);
}

// The system cursors an editor can ask for, made once per window. GLFW has no diagonal resize
// cursors: both diagonals show the left-right one.
class WindowCursors {
public:
    WindowCursors() = default;
    WindowCursors(const WindowCursors&) = delete;
    WindowCursors& operator=(const WindowCursors&) = delete;
    ~WindowCursors() {
        for (GLFWcursor* cursor : cursors_)
            if (cursor != nullptr) glfwDestroyCursor(cursor);
    }

    // Shows this frame's wish; without one the GUI sets its own cursor again from the next frame.
    void apply(GLFWwindow* native, std::optional<Cursor> wish) {
        // GLFW and ImGui both want to set the cursor. The NoMouseCursorChange flag decides: set,
        // ImGui's backend leaves the cursor alone; cleared, it takes over again.
        ImGuiIO& io = ImGui::GetIO();
        if (!wish || native == nullptr) {
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
            return;
        }
        const auto index = static_cast<std::size_t>(*wish);
        // Keeps a value beyond the six slots from reaching outside the arrays.
        if (index >= cursors_.size()) return;
        if (!tried_[index]) {
            tried_[index] = true;
            cursors_[index] = glfwCreateStandardCursor(standard_shape(*wish));
        }
        // The system has no such shape: ImGui keeps its own cursor rather than the last wish
        // staying in place.
        if (cursors_[index] == nullptr) {
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
            return;
        }
        // Without the flag the backend would overwrite the cursor set below on its next frame.
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        glfwSetCursor(native, cursors_[index]);
    }

private:
    static int standard_shape(Cursor cursor) {
        switch (cursor) {
            case Cursor::Crosshair:
                return GLFW_CROSSHAIR_CURSOR;
            case Cursor::Grab:
                return GLFW_HAND_CURSOR;
            case Cursor::ResizeNWSE:
            case Cursor::ResizeNESW:
            case Cursor::ResizeEW:
                return GLFW_HRESIZE_CURSOR;
            case Cursor::ResizeNS:
                return GLFW_VRESIZE_CURSOR;
        }
        return GLFW_ARROW_CURSOR;
    }

    // Indexed by the value of `Cursor`, one slot for each of its six shapes; a new shape needs a
    // larger array here and in `tried_`. Each is created on its first use and stays null if that
    // fails.
    std::array<GLFWcursor*, 6> cursors_{};
    std::array<bool, 6> tried_{};  // a shape the system does not have is asked for once
};

// Owns the window state and runs one frame of it in update(). Copying is off, as the cursors and
// the helper threads belong to exactly one app.
class EditorApp : public platform::WindowApp {
public:
    explicit EditorApp(EditorWindow window) : window_(std::move(window)) {}
    EditorApp(const EditorApp&) = delete;
    EditorApp& operator=(const EditorApp&) = delete;
    ~EditorApp() override = default;

    // Resolves the language from the settings on each frame, the same way update_editor_window
    // does, so the fonts and the texts go by the same choice.
    void before_frame(platform::WindowFrame& frame) override {
        ui::install_cjk_font(frame, desktop::resolve_ui_language(window_.settings.language));
    }
    // Any cursor wish left from before is dropped first. The one read after the frame was
    // therefore made while it was drawn, and a frame without a wish gives the cursor back to
    // ImGui.
    void update(platform::WindowFrame& frame) override {
        (void)window_.services.take_cursor_request();
        update_editor_window(window_, frame);
        cursors_.apply(frame.native(), window_.services.take_cursor_request());
    }

    void start_font_warmup(std::shared_ptr<platform::RepaintSignal> repaint) {
        (void)ui::start_cjk_font_warmup(std::move(repaint), threads_);
    }

private:
    EditorWindow window_;
    WindowCursors cursors_;
    // The window's helper threads; last, so that they are joined first.
    platform::OwnedThreads threads_;
};

}  // namespace

bool editor_snapshot_failed() { return snapshot_failed; }

// The editor sits in a shared cell, so all copies of the slot see the same one. create_editor_app
// moves it out, which leaves the cell empty for the other holders.
EditorSlot make_editor_slot(std::unique_ptr<Editor> editor) {
    auto slot = std::make_shared<EditorSlotCell>();
    slot->editor = std::move(editor);
    return slot;
}

// Destroys the editor even if other copies of the slot are still around; they then find an empty
// cell. A null slot is accepted.
void drop_editor_slot(EditorSlot& slot) {
    if (slot) slot->editor.reset();
    slot.reset();
}

std::string_view frame_text(FrameText text, UiLanguage lang) {
    // FRAME_MESSAGES must keep the order of `FrameText`; at() throws for a value past its end.
    return ui::catalogue_message(lang, FRAME_MESSAGES.at(static_cast<std::size_t>(text)));
}

// Shows the file name without its folders: for "/a/b/clip.mp4" the placeholder becomes "clip.mp4".
// A translation without the placeholder is used as it is.
std::string saved_as_line(UiLanguage lang, std::string_view path) {
    std::string line(ui::mac_key_names(frame_text(FrameText::SavedAs, lang)));
    const std::string name = fs::path(std::string(path)).filename().string();
    if (const auto at = line.find("{n}"); at != std::string::npos) line.replace(at, 3, name);
    return line;
}

std::string percent_text(float fraction) {
    // Large enough for any finite float: times 100 the largest has 41 digits, plus sign, percent
    // sign and terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(fraction) * 100.0);
    return text;
}

// Wraps at blanks and cuts only when the lines run out. If each character were 1 point wide,
// "could not open the file" at width 10 with 2 lines would give "could not" and "open the …". Runs
// of blanks and line breaks count as one space. A text of blanks alone gives no lines.
std::vector<std::string> failure_lines(std::string_view text, float width, std::size_t max_lines) {
    // A limit of 0 is treated as 1; otherwise the checks against the last line would never match
    // and the text would wrap without limit.
    max_lines = std::max<std::size_t>(max_lines, 1);
    const auto text_width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    const auto fits = [&](std::string_view line) { return text_width(line) <= width; };
    // The byte length of the longest start of `word` within `room` points (at least one character).
    const auto fitting_prefix = [&](std::string_view word, float room) {
        std::size_t end = 0;
        for (std::size_t at = 0; at < word.size();) {
            std::size_t next = at + 1;
            while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0U) == 0x80U) ++next;
            // The first character is taken whatever its width. Without that, a very small width
            // would give a length of 0 and the loop over a long word would never move on.
            if (end > 0 && text_width(word.substr(0, next)) > room) break;
            end = next;
            at = next;
        }
        return end;
    };
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    bool more = false;  // text left after the last line kept
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t')) ++at;
        if (at >= text.size()) break;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\t') ++end;
        std::string_view word = text.substr(at, end - at);
        // The whole line is measured again with the new word, so the space between them counts
        // too.
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (fits(joined)) {
            line = joined;
            at = end;
            continue;
        }
        if (!line.empty()) {
            // True when the line being filled is the last one allowed.
            if (lines.size() + 1 == max_lines) {
                more = true;
                line = joined;  // cut below, with the ellipsis
                break;
            }
            lines.push_back(std::move(line));
            line.clear();
            // `at` has not moved, so the same word is tried again on an empty line. If it is too
            // wide even there, the branch below splits it.
            continue;
        }
        // A word wider than a whole line: its start fills this line, the rest goes on.
        if (lines.size() + 1 == max_lines) {
            more = true;
            line = std::string(word);
            break;
        }
        const std::size_t cut = fitting_prefix(word, width);
        lines.emplace_back(word.substr(0, cut));
        // Continues inside the word, so its rest is handled like a new word and may share a line
        // with what follows.
        at += cut;
    }
    // The last line kept does not fit with what follows: it is cut with the ellipsis.
    if (more) line = line.substr(0, fitting_prefix(line, width - text_width("…"))) + "…";
    // The line still being filled, whether the text ended or was cut, has not been stored yet.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Decides what a close request means for a running edit. Asked while one runs, it is remembered in
// `close_pending` and answered with Close on the first call after the edit has ended. A request
// without a running edit gives None unless an earlier one is pending.
CloseStep close_step(EditorWindow& window, bool close_requested) {
    const bool running = apply_running(window.apply);
    if (close_requested && running) {
        window.close_pending = true;
        return CloseStep::HideAndWait;
    }
    if (window.close_pending && !running) return CloseStep::Close;
    return CloseStep::None;
}

// Leaves 40 points of the screen's width and 110 of its height free. A 1600 x 1000 window on a
// 1440 x 900 screen becomes 1400 x 790 at x = 20, y = 25. Returns nullopt when the window fits
// already, so it is then not moved either.
std::optional<WindowFit> fit_window(float screen_width, float screen_height, float width, float height) {
    // The limits do not go below 420 x 480, even if a tiny screen is smaller than that; the
    // position then stops at 0.
    const float width_limit = std::max(screen_width - 40.0F, 420.0F);
    const float height_limit = std::max(screen_height - 110.0F, 480.0F);
    if (width <= width_limit && height <= height_limit) return std::nullopt;
    WindowFit fit;
    fit.width = std::min(width, width_limit);
    fit.height = std::min(height, height_limit);
    fit.x = std::max(0.0F, (screen_width - fit.width) / 2.0F);
    // Sits 30 points above the middle, but not beyond the top edge.
    fit.y = std::max(0.0F, (screen_height - fit.height) / 2.0F - 30.0F);
    return fit;
}

// One step of the automatic apply, called each frame. A result wins over every time limit.
// Otherwise the demo input is filled in after 3 s, the edit starts after 4 s once the editor is
// ready, and the wait ends with NOT READY after 30 s or TIMEOUT after 240 s, counted from the
// window's opening and not from the start of the edit.
std::optional<std::string> autoapply_step(double seconds, const ApplyState& apply, Editor& editor, bool& started,
                                          const std::function<void()>& start) {
    if (const auto* done = std::get_if<ApplyDone>(&apply)) return "OK " + done->path;
    if (const auto* failed = std::get_if<ApplyFailed>(&apply)) return "FAILED " + failed->message;
    if (std::holds_alternative<ApplyIdle>(apply) && !started) {
        // Repeated on each call until the edit starts, so an editor must cope with being filled
        // more than once.
        if (seconds > 3.0) editor.fill_demo_input();
        if (seconds > 4.0 && editor.is_ready()) {
            // Set before start() runs. It also keeps an edit that falls back to idle from being
            // started again; such a run ends in TIMEOUT.
            started = true;
            start();
            return std::nullopt;
        }
        if (seconds > 30.0) return "NOT READY";
        return std::nullopt;
    }
    if (seconds > 240.0) return "TIMEOUT";
    return std::nullopt;
}

// One line with three columns split by tabs: title, time and status, such as "4.2s" in the middle
// for 4.23 seconds.
std::string autoapply_line(std::string_view title, double seconds, std::string_view status) {
    char time[64];
    std::snprintf(time, sizeof time, "%.1fs", seconds);
    std::string line(title);
    line += '\t';
    line += time;
    line += '\t';
    line += status;
    line += '\n';
    return line;
}

void append_autoapply_line(const fs::path& path, std::string_view line) {
    // O_APPEND puts each write at the file's current end, so several runs can share one file. The
    // mode is still reduced by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t written = 0;
    // write may take only part of the data, so it goes on from where the last call stopped. An
    // error ends the loop without a report.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Prepares the state without touching GL or sound: `textures` and `sound` are left for
// create_editor_app to fill, so this can be used without a real window.
EditorWindow make_editor_window(std::unique_ptr<Editor> editor, desktop::Settings settings, std::string tool) {
    EditorWindow window;
    window.editor = std::move(editor);
    window.tool = std::move(tool);
    window.snapshot = ui::snapshot_from_env();
    // A copy, taken before `settings` is moved away below. The snapshot's theme changes only this
    // copy and through it the palette; the stored settings keep the user's theme.
    desktop::Appearance appearance = settings.appearance;
    if (window.snapshot && window.snapshot->theme == 0) appearance.theme = desktop::Theme::Light;
    if (window.snapshot && window.snapshot->theme == 1) appearance.theme = desktop::Theme::Dark;
    window.palette = ui::resolve_palette(appearance);
    window.settings = std::move(settings);
    // Every time limit in raise_phase and timers counts from here.
    window.opened_at = std::chrono::steady_clock::now();
    if (auto path = env_text("QUINTAVEL_AUTOAPPLY")) window.autoapply_path = fs::path(*path);
    window.help_open = std::getenv("QUINTAVEL_SNAPSHOT_HELP") != nullptr;
    return window;
}

// Runs one frame: it refreshes the services, settles the window's look and place, takes in the
// edit's progress, handles closing, draws, and finally runs the timers. The editor, the texture
// store and the sound device stay owned by the window; the services get plain pointers only.
void update_editor_window(EditorWindow& window, platform::WindowFrame& frame) {
    ui::set_repaint_signal(frame.repaint_signal());
    // Set before anything is drawn, as the contexts given to the editor refer to these services.
    window.services.textures = window.textures.get();
    window.services.sound = window.sound.get();
    window.services.repaint = frame.repaint_signal();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - window.opened_at).count();

    if (!window.style_applied) {
        apply_editor_look(window.palette);
        window.style_applied = true;
    }
    const ui::Color fill = window.palette.window;
    frame.set_clear_color(fill.r / 255.0F, fill.g / 255.0F, fill.b / 255.0F, fill.a / 255.0F);
    fit_to_screen(window, frame);
    raise_phase(window, frame, seconds);
    const UiLanguage lang = desktop::resolve_ui_language(window.settings.language);

    // Comes before the close decision, so an edit that has just answered can end a hidden window
    // in this same frame. While it returns true, frames are asked for every 100 ms even without
    // input.
    if (poll_apply(window.apply)) frame.request_repaint_after(100ms);

    // Closing while an edit runs hides the window; it ends once the edit has answered.
    GLFWwindow* native = frame.native();
    switch (close_step(window, native != nullptr && glfwWindowShouldClose(native) != 0)) {
        case CloseStep::HideAndWait:
            // Takes back GLFW's own close flag, as the wish now lives in `close_pending`. `native`
            // is not null here, since a close request is only read from an existing window.
            glfwSetWindowShouldClose(native, GLFW_FALSE);
            glfwHideWindow(native);
            break;
        case CloseStep::Close:
            frame.close();
            break;
        case CloseStep::None:
            break;
    }

    top_bar(window, lang);
    // Drawn ahead of the body, so an edit started by its button already disables the editor's
    // content in this frame.
    footer(window, frame, lang);
    body(window, lang);
    help_overlay(window, lang);
    // Last, so that the automatic steps act on an editor that has been drawn at least once.
    timers(window, frame, lang, seconds);
}

// Builds the running app from a slot. The editor is moved out of it, so a second call with the
// same slot returns the error instead of sharing the editor between two windows.
std::expected<std::unique_ptr<platform::WindowApp>, std::string> create_editor_app(platform::WindowFrame& frame,
                                                                                   EditorSlot slot,
                                                                                   desktop::Settings settings,
                                                                                   std::string tool) {
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from writing its layout file; the panels have fixed places and nothing to
    // remember.
    io.IniFilename = nullptr;
    ui::font_definitions(io);
    if (!slot || !slot->editor) return std::unexpected(std::string("the editor was already started"));
    std::unique_ptr<Editor> editor = std::move(slot->editor);
    EditorWindow window = make_editor_window(std::move(editor), std::move(settings), std::move(tool));
    // Made here and not in make_editor_window, since the store's textures belong to the GL context
    // of a real window.
    window.textures = make_gl_texture_store();
    window.sound = make_system_sound_device();
    auto app = std::make_unique<EditorApp>(std::move(window));
    app->start_font_warmup(frame.repaint_signal());
    return app;
}

}  // namespace quintavel::editors
