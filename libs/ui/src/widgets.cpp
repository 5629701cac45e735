/*
 * Draws text and small controls with Dear ImGui, in the colours of a palette. The hand-drawn
 * controls read the cursor position, reserve their area with an ImGui item, and then paint on the
 * window's draw list, so layout and input stay with ImGui. Colours are held premultiplied and
 * turned into ImGui's straight alpha just before use. Between frames, the animation progress and
 * the repaint signal belong to the current GUI context, while the copy times belong to the process
 * and sit behind a mutex. An animation that has not reached its end asks the signal for another
 * frame, so an idle window can stop drawing.
 */
#include "quintavel/ui/widgets.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <map>
#include <mutex>
#include <string>

#include <imgui_internal.h>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/ui/context_values.hpp"
#include "quintavel/ui/line_breaks.hpp"
#include "quintavel/platform/shell.hpp"

namespace quintavel::ui {

namespace {

// The window the widgets of a GUI context ask for frames (for their animations).
struct RepaintTarget {
    // Stays empty until set_repaint_signal is called for the context; requests made before that do
    // nothing.
    std::shared_ptr<platform::RepaintSignal> signal;
};

// Instants of the last click of each copy button, by the button's identity; kept for the
// process, so that the confirmation survives frames and windows.
struct CopyClicks {
    // Guards the map; it is held for one lookup or one write, not while the button is drawn.
    std::mutex mutex;
    // A further click on the same button overwrites its instant, so there is one entry per
    // identity.
    std::map<ImGuiID, std::chrono::steady_clock::time_point> clicks;
};
// The object is created on first use and deliberately not deleted, so it has no destructor run at
// exit that a late caller could collide with.
CopyClicks& copy_clicks() {
    static auto* clicks = new CopyClicks;
    return *clicks;
}

// How far each control's hover animation has come, by the control's id; -1 for one not seen yet.
struct HoverValues {
    ImGuiStorage values;
};

// Measures one unwrapped run of text. The end pointer is passed along, so the view needs no
// terminating zero.
ImVec2 text_size(FontFamily family, float size, std::string_view text) {
    ImFont* font = font_for(family, size);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
}

// The position is the top left corner of the text, not its baseline or centre.
void draw_text(ImDrawList* painter, FontFamily family, float size, ImVec2 at, Color color, std::string_view text) {
    painter->AddText(font_for(family, size), size, at, to_imgui(color), text.data(), text.data() + text.size());
}

}  // namespace

// Turns a premultiplied colour into the straight alpha that ImGui's draw lists blend with. Alpha 0
// must return early, as the division below would be by zero. At alpha 255 both forms are equal, so
// the packed value is used as it is and must have ImGui's channel order.
ImU32 to_imgui(Color color) {
    if (color.a == 0) return 0;
    if (color.a == 255) return color.packed();
    // Divides by alpha, rounding to nearest by adding half of it first. A channel of 45 at alpha
    // 90 gives (45 * 255 + 45) / 90 = 128. The cap holds a channel larger than its alpha at 255.
    auto straight = [&](std::uint8_t channel) {
        return std::min<unsigned>(255U, (static_cast<unsigned>(channel) * 255U + color.a / 2U) / color.a);
    };
    return IM_COL32(straight(color.r), straight(color.g), straight(color.b), color.a);
}

// The same conversion as to_imgui in floats, for the style table: 45 at alpha 90 becomes 0.5.
// Without the early return, alpha 0 would divide by zero.
ImVec4 to_imgui_vec(Color color) {
    if (color.a == 0) return ImVec4(0, 0, 0, 0);
    const float a = color.a / 255.0F;
    return ImVec4(std::min(1.0F, color.r / 255.0F / a), std::min(1.0F, color.g / 255.0F / a),
                  std::min(1.0F, color.b / 255.0F / a), a);
}

// Writes into the style of the current GUI context, so a context must exist, and a change of
// palette shows only after another call.
void apply_palette_style(const Palette& palette) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Controls of the light theme are white on white: their outline sets them apart.
    style.FrameBorderSize = 1.0F;
    // Pressed controls and grabs move further from the background, toward the text.
    const Color pressed = lerp_color(palette.control_hover, palette.text, 0.12F);
    const Color accent_pressed = lerp_color(palette.accent, Color{0, 0, 0, 255}, 0.16F);
    const Color clear{};
    // Selected text: the accent at about a third (premultiplied, like every stored colour).
    const Color selection = lerp_color(clear, palette.accent, 90.0F / 255.0F);
    // Each entry names its slot, so the order of the list does not matter.
    const std::pair<ImGuiCol, Color> colours[] = {
        {ImGuiCol_Text, palette.text},
        {ImGuiCol_TextDisabled, palette.text_muted},
        {ImGuiCol_WindowBg, palette.window},
        {ImGuiCol_ChildBg, clear},
        {ImGuiCol_PopupBg, palette.card},
        {ImGuiCol_Border, palette.line},
        {ImGuiCol_BorderShadow, clear},
        {ImGuiCol_FrameBg, palette.control},
        {ImGuiCol_FrameBgHovered, palette.control_hover},
        {ImGuiCol_FrameBgActive, pressed},
        {ImGuiCol_TitleBg, palette.card},
        {ImGuiCol_TitleBgActive, palette.card},
        {ImGuiCol_TitleBgCollapsed, palette.card},
        {ImGuiCol_MenuBarBg, palette.card},
        {ImGuiCol_ScrollbarBg, clear},
        {ImGuiCol_ScrollbarGrab, palette.sector},
        {ImGuiCol_ScrollbarGrabHovered, palette.text_muted},
        {ImGuiCol_ScrollbarGrabActive, palette.text_muted},
        {ImGuiCol_CheckMark, palette.accent},
        {ImGuiCol_CheckboxSelectedBg, palette.control},
        {ImGuiCol_SliderGrab, palette.accent},
        {ImGuiCol_SliderGrabActive, accent_pressed},
        {ImGuiCol_Button, palette.control},
        {ImGuiCol_ButtonHovered, palette.control_hover},
        {ImGuiCol_ButtonActive, pressed},
        {ImGuiCol_Header, palette.control_hover},
        {ImGuiCol_HeaderHovered, palette.control_hover},
        {ImGuiCol_HeaderActive, pressed},
        {ImGuiCol_Separator, palette.line},
        {ImGuiCol_SeparatorHovered, palette.accent},
        {ImGuiCol_SeparatorActive, accent_pressed},
        {ImGuiCol_ResizeGrip, palette.line},
        {ImGuiCol_ResizeGripHovered, palette.accent},
        {ImGuiCol_ResizeGripActive, accent_pressed},
        {ImGuiCol_InputTextCursor, palette.text},
        {ImGuiCol_Tab, palette.control},
        {ImGuiCol_TabHovered, palette.control_hover},
        {ImGuiCol_TabSelected, palette.accent},
        {ImGuiCol_TabSelectedOverline, palette.accent},
        {ImGuiCol_TabDimmed, palette.control},
        {ImGuiCol_TabDimmedSelected, palette.control_hover},
        {ImGuiCol_TabDimmedSelectedOverline, palette.control_hover},
        {ImGuiCol_PlotLines, palette.accent},
        {ImGuiCol_PlotLinesHovered, accent_pressed},
        {ImGuiCol_PlotHistogram, palette.accent},
        {ImGuiCol_PlotHistogramHovered, accent_pressed},
        {ImGuiCol_TableHeaderBg, palette.card},
        {ImGuiCol_TableBorderStrong, palette.line},
        {ImGuiCol_TableBorderLight, palette.line},
        {ImGuiCol_TableRowBg, clear},
        {ImGuiCol_TableRowBgAlt, palette.card},
        {ImGuiCol_TextLink, palette.accent},
        {ImGuiCol_TextSelectedBg, selection},
        {ImGuiCol_TreeLines, palette.line},
        {ImGuiCol_DragDropTarget, palette.accent},
        {ImGuiCol_DragDropTargetBg, clear},
        {ImGuiCol_UnsavedMarker, palette.text},
        {ImGuiCol_NavCursor, palette.accent},
        {ImGuiCol_NavWindowingHighlight, palette.text},
        {ImGuiCol_NavWindowingDimBg, palette.shadow},
        {ImGuiCol_ModalWindowDimBg, palette.shadow},
    };
    // Stops the build when ImGui gains or loses a colour. It compares counts only, so each slot
    // must be listed exactly once.
    static_assert(sizeof(colours) / sizeof(colours[0]) == ImGuiCol_COUNT, "every style colour comes from the palette");
    for (const auto& [slot, colour] : colours) style.Colors[slot] = to_imgui_vec(colour);
}

// Binds the signal to the GUI context that is current now. Without a context the signal is
// dropped, so call this after the context is created and made current. An empty pointer turns
// repaint requests off again.
void set_repaint_signal(std::shared_ptr<platform::RepaintSignal> signal) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    context_value<RepaintTarget>().signal = std::move(signal);
}

// Without a context or a signal this does nothing, and animations advance with whatever frames
// come anyway. The delay is cut to whole milliseconds: 0.3 becomes 300, and 0.0005 becomes 0.
void request_repaint_after(double seconds) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    if (const auto& signal = context_value<RepaintTarget>().signal)
        signal->request_repaint_after(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0)));
}

// Pushes the font together with its size, so text measured or drawn through ImGui in this scope
// uses both.
ScopedFont::ScopedFont(FontFamily family, float size) { ImGui::PushFont(font_for(family, size), size); }

// Pops whatever is on top of ImGui's font stack, so a font pushed later in the same scope must be
// popped before this runs.
ScopedFont::~ScopedFont() { ImGui::PopFont(); }

// Breaks the text with the font and size current at the call; push the font first. The result
// holds views and not copies, so keep the text alive while using them.
std::vector<std::string_view> wrapped_lines(std::string_view text, float width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    return break_lines(text, width, [&](std::string_view line) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0F, line.data(), line.data() + line.size()).x;
    });
}

// Lines stand one font size apart with no extra spacing, as wrapped_text draws them: three lines
// at size 14 take 42 pixels.
float wrapped_text_height(std::string_view text, float width) {
    return static_cast<float>(wrapped_lines(text, width).size()) * ImGui::GetFontSize();
}

// Measures with a named font instead of the current one. It breaks lines exactly as
// paint_wrapped_text does, so given the same arguments the size fits what is painted. A wrap of
// zero or less means no width limit.
ImVec2 wrapped_text_size(FontFamily family, float size, std::string_view text, float wrap) {
    ImFont* font = font_for(family, size);
    // With no font, one empty line's height is still returned, so a layout built on it keeps its
    // row.
    if (font == nullptr) return ImVec2(0.0F, size);
    const auto lines = break_lines(text, wrap > 0.0F ? wrap : FLT_MAX, family, size);
    float widest = 0.0F;
    for (const std::string_view line : lines)
        widest = std::max(widest, font->CalcTextSizeA(size, FLT_MAX, 0.0F, line.data(), line.data() + line.size()).x);
    return ImVec2(widest, static_cast<float>(lines.size()) * size);
}

// Paints only: no ImGui item is added and the cursor stays put, so the caller reserves the space,
// for instance with wrapped_text_size.
void paint_wrapped_text(ImDrawList* painter, FontFamily family, float size, ImVec2 at, ImU32 colour,
                        std::string_view text, float wrap) {
    ImFont* font = font_for(family, size);
    if (font == nullptr) return;
    for (const std::string_view line : break_lines(text, wrap > 0.0F ? wrap : FLT_MAX, family, size)) {
        painter->AddText(font, size, at, colour, line.data(), line.data() + line.size());
        // Must come before the position moves down, because ImGui's log compares heights to decide
        // where a new line starts.
        if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(&at, line.data(), line.data() + line.size());
        at.y += size;
    }
}

// Leaves the cursor one item spacing below the row, or where it already was if that is lower. The
// spacing is subtracted first because the empty item adds it back. With spacing 8 and a row bottom
// of 100, a cursor at 90 goes to 100 and ends at 108; one at 120 goes to 112 and ends at 120. The
// bottom is in window coordinates, like GetCursorPosY, not in screen ones.
void end_row(float row_bottom) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_bottom + spacing) - spacing);
    // The item also makes ImGui count the moved cursor in the window's content size.
    ImGui::Dummy(ImVec2(0.0F, 0.0F));
}

void wrapped_text(std::string_view text, float wrap_pos_x) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // The wrap argument is a position within the window, not a width; zero wraps at the right end
    // of the content area.
    const float width = ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), wrap_pos_x);
    const auto lines = wrapped_lines(text, width);
    // One item, as the GUI lays out a wrapped text: lines one font size apart.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    float widest = 0.0F;
    float y = at.y;
    for (const std::string_view line : lines) {
        const char* end = line.data() + line.size();
        widest = std::max(widest, font->CalcTextSizeA(size, FLT_MAX, 0.0F, line.data(), end).x);
        const ImVec2 line_at(at.x, y);
        painter->AddText(font, size, line_at, colour, line.data(), end);
        // What the GUI's text capture (logging) sees of a text it draws itself.
        if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(&line_at, line.data(), end);
        y += size;
    }
    // Reserves the widest line, not the wrap width, so an item placed on the same line follows the
    // text directly. This moves the cursor, which is why the start position was read earlier.
    ImGui::Dummy(ImVec2(widest, y - at.y));
}

// The plain overload reads the current font and text colour, so both are set around it and taken
// back afterwards.
void wrapped_text(FontFamily family, float size, Color color, std::string_view text) {
    ScopedFont font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(color));
    wrapped_text(text);
    ImGui::PopStyleColor();
}

// Returns the progress from 0 to 1 and moves it toward the target by one frame's share. It serves
// for any on/off state, not just hovering. Call it once per frame for an id, since a second call
// would advance it twice.
float hover_animation(ImGuiID id, bool hovered, float seconds) {
    const float target = hovered ? 1.0F : 0.0F;
    // A control seen for the first time starts where it is: a switch that is on is drawn on, not
    // sliding there.
    float& value = *context_value<HoverValues>().values.GetFloatRef(id, -1.0F);
    if (value < 0.0F) value = target;
    if (value != target) {
        // At 0.016 s per frame and 0.08 s in all, a step is 0.2, so the move takes about five
        // frames. A duration of zero or less jumps to the end at once.
        const float step = seconds > 0 ? ImGui::GetIO().DeltaTime / seconds : 1.0F;
        // The clamp lands exactly on 0 or 1, which the comparisons with the target rely on to
        // finish.
        value = hovered ? std::min(1.0F, value + step) : std::max(0.0F, value - step);
        // Asks for the next frame only while still under way; the last step asks for none.
        if (value != target) request_repaint_after(0.0);
    }
    return value;
}

// Mid grey at about 35 % (premultiplied): seen on white and on black alike.
constexpr Color SWATCH_EDGE{45, 45, 45, 90};

// The colour at 45 % of its strength, for a control that does not react.
static Color dimmed(Color color) { return lerp_color(Color{}, color, 0.45F); }

// Flips the value itself when clicked, so the caller must not flip it again. Its identity is the
// address of the bool, which must stay the same between frames; otherwise a press and its release
// would not match and the animation would start anew.
Response toggle_switch(bool& value, const Palette& palette, bool enabled) {
    constexpr float WIDTH = 46.0F;
    constexpr float HEIGHT = 36.0F;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + WIDTH, min.y + HEIGHT);

    ImGui::PushID(static_cast<const void*>(&value));
    // The three ids are taken inside the pushed scope, so each switch has its own progress for on,
    // press and hover.
    const ImGuiID on_id = ImGui::GetID("on");
    const ImGuiID press_id = ImGui::GetID("press");
    const ImGuiID hover_id = ImGui::GetID("hover");
    Response response;
    response.min = min;
    response.max = max;
    bool held = false;
    if (enabled) {
        response.clicked = ImGui::InvisibleButton("switch", ImVec2(WIDTH, HEIGHT));
        response.hovered = ImGui::IsItemHovered();
        // Asking for the mouse button as well keeps activation from the keyboard from counting as
        // a press.
        held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (response.clicked) value = !value;
    } else {
        // Takes the same space as the live switch, so enabling it does not shift the layout, but
        // receives no input.
        ImGui::Dummy(ImVec2(WIDTH, HEIGHT));
    }
    ImGui::PopID();

    (void)hover_animation(hover_id, response.hovered, 0.1F);
    // Reads the value after the click was applied, so the knob starts to slide in the same frame.
    const float t = hover_animation(on_id, value, 0.14F);
    const float p = hover_animation(press_id, held, 0.08F);

    const Color off = lerp_color(palette.control, palette.text, 0.14F);
    Color track = lerp_color(off, palette.accent, t);
    Color shadow{0, 0, 0, 46};
    Color knob = WHITE;
    // Dimming comes after the mix, so a disabled switch still shows whether it is on.
    if (!enabled) {
        track = dimmed(track);
        shadow = dimmed(shadow);
        knob = dimmed(knob);
    }

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 centre((min.x + max.x) * 0.5F, (min.y + max.y) * 0.5F);
    // The track is 44 by 24, centred in the 46 by 36 click area, which leaves 6 pixels to click
    // above and below it.
    const ImVec2 track_min(centre.x - 22.0F, centre.y - 12.0F);
    const ImVec2 track_max(centre.x + 22.0F, centre.y + 12.0F);
    painter->AddRectFilled(track_min, track_max, to_imgui(track), 12.0F);
    // The knob's centre stays 12 pixels, the end radius, inside the track. With the control at x =
    // 0 the track runs from 1 to 45 and the knob from 13 to 33, so halfway is 23.
    const float knob_x = (1.0F - t) * (track_min.x + 12.0F) + t * (track_max.x - 12.0F);
    // Drawn before the knob, one pixel lower and slightly larger, so only a rim of it shows.
    painter->AddCircleFilled(ImVec2(knob_x, centre.y + 1.0F), 10.5F, to_imgui(shadow), 32);
    painter->AddCircleFilled(ImVec2(knob_x, centre.y), 10.0F + 0.5F * p, to_imgui(knob), 32);
    return response;
}

// An ordinary ImGui button with its own colours, going 8 % toward black when hovered and 16 % when
// pressed. The label is also its id, so buttons in one id scope need different labels.
Response filled_button(std::string_view label, Color fill, Color label_color) {
    ScopedFont font(FontFamily::Bold, 14.0F);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(lerp_color(fill, Color{0, 0, 0, 255}, 0.08F)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(lerp_color(fill, Color{0, 0, 0, 255}, 0.16F)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(label_color));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0F);  // the fill is its own edge
    // ImGui's button needs a terminating zero, which a view does not promise.
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    Response response;
    // The height is at least 30: text 14 high with a padding of 3 needs only 20 and still gets 30.
    response.clicked = ImGui::Button(text.c_str(), ImVec2(size.x + padding.x * 2, std::max(30.0F, size.y + padding.y * 2)));
    // These queries refer to the last item, so no other item may come between the button and them.
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    ImGui::PopStyleVar();
    // The count must match the four colours pushed above, or ImGui's style stack is left
    // unbalanced.
    ImGui::PopStyleColor(4);
    return response;
}

// Laid out like filled_button, but with the font, colours and border that are current, normally
// those set by apply_palette_style.
Response plain_button(std::string_view label) {
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    Response response;
    response.clicked = ImGui::Button(text.c_str(), ImVec2(size.x + padding.x * 2, std::max(30.0F, size.y + padding.y * 2)));
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    return response;
}

// Shows the copied label and a tick for 1.5 seconds after a click. The identity comes from the
// text to copy, not from the label, so changing the label keeps it; buttons with the same text in
// one id scope share their confirmation.
Response copy_button(const Palette& palette, std::string_view copy_text, std::string_view label,
                     std::string_view copied_label, bool large) {
    const std::string key = "copied" + std::string(copy_text);
    // Taken in the caller's id scope, before the push below; both the click time and the hover
    // animation are stored under it.
    const ImGuiID id = ImGui::GetID(key.c_str());
    auto& clicks = copy_clicks();
    bool copied = false;
    {
        std::lock_guard lock(clicks.mutex);
        if (auto found = clicks.clicks.find(id); found != clicks.clicks.end())
            copied = std::chrono::steady_clock::now() - found->second < std::chrono::milliseconds(1500);
    }
    // Nothing else may cause a frame once the mouse rests, so each frame with the confirmation
    // asks for another 0.3 seconds later, until one finds the time over.
    if (copied) request_repaint_after(0.3);

    const float font_size = large ? 14.0F : 12.5F;
    const float height = large ? 30.0F : 26.0F;
    const float margin = large ? 14.0F : 10.0F;
    const float radius = large ? 10.0F : 8.0F;
    const std::string_view shown = copied ? copied_label : label;
    const ImVec2 label_size = text_size(FontFamily::Proportional, font_size, shown);
    // The tick adds 16 pixels, so the button grows while it confirms: a small one with a 40 pixel
    // label has 60, or 76 with the tick if the label is as wide.
    const float width = 2 * margin + label_size.x + (copied ? 16.0F : 0.0F);

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::PushID(key.c_str());
    Response response;
    response.clicked = ImGui::InvisibleButton("copy", ImVec2(width, height));
    ImGui::PopID();
    response.hovered = ImGui::IsItemHovered();
    response.min = min;
    response.max = max;

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float t = hover_animation(id, response.hovered);
    painter->AddRectFilled(min, max, to_imgui(lerp_color(palette.control, palette.control_hover, t)), radius);
    painter->AddRect(min, max, to_imgui(palette.line), radius, 0, 1.0F);
    const float centre_y = (min.y + max.y) * 0.5F;
    if (copied) paint_icon(painter, Icon::Check, palette.success, min.x + margin + 6.0F, centre_y, 13.0F);
    draw_text(painter, FontFamily::Proportional, font_size,
              ImVec2(min.x + margin + (copied ? 16.0F : 0.0F), centre_y - label_size.y * 0.5F), palette.text, shown);

    // Recorded after painting, so the confirmation first shows in the next frame. The steady clock
    // keeps its length right when the system time is changed.
    if (response.clicked) {
        ImGui::SetClipboardText(std::string(copy_text).c_str());
        std::lock_guard lock(clicks.mutex);
        clicks.clicks[id] = std::chrono::steady_clock::now();
    }
    return response;
}

// Only reports the click; the caller keeps the selection and passes it in again next frame. The
// label is the id, so it must be unique within its id scope.
Response chip_button(std::string_view label, bool selected, const Palette& palette) {
    const ImVec2 label_size = text_size(FontFamily::Bold, 13.0F, label);
    const float width = label_size.x + 28.0F;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(label.data(), label.data() + label.size());
    Response response;
    const ImGuiID id = ImGui::GetID("chip");
    response.clicked = ImGui::InvisibleButton("chip", ImVec2(width, 36.0F));
    ImGui::PopID();
    response.hovered = ImGui::IsItemHovered();
    response.min = min;
    response.max = ImVec2(min.x + width, min.y + 36.0F);
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    // Advanced for a selected chip too, although its fill ignores it, so the hover colour is
    // already in step when the chip is deselected.
    const float t = hover_animation(id, response.hovered);
    const Color fill = selected ? palette.accent : lerp_color(palette.control, palette.control_hover, t);
    // The pill is 30 high in a 36 pixel click area, so it starts 3 pixels down.
    const float top = min.y + (36.0F - 30.0F) * 0.5F;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(min.x, top), ImVec2(min.x + width, top + 30.0F), to_imgui(fill), 15.0F);
    // An unselected chip has the controls' outline, so that it stands apart from the window.
    if (!selected)
        painter->AddRect(ImVec2(min.x + 0.5F, top + 0.5F), ImVec2(min.x + width - 0.5F, top + 29.5F),
                         to_imgui(palette.line), 15.0F, 0, 1.0F);
    draw_text(painter, FontFamily::Bold, 13.0F,
              ImVec2(min.x + (width - label_size.x) * 0.5F, top + (30.0F - label_size.y) * 0.5F),
              selected ? palette.on_accent : palette.text, label);
    return response;
}

// The packed colour is the id, so one id scope should hold each colour once. As with the chip,
// selecting is left to the caller.
Response color_swatch(Color color, bool selected, Color ring) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(color.packed()));
    Response response;
    const ImGuiID id = ImGui::GetID("swatch");
    response.clicked = ImGui::InvisibleButton("swatch", ImVec2(36.0F, 36.0F));
    ImGui::PopID();
    response.hovered = ImGui::IsItemHovered();
    response.min = min;
    response.max = ImVec2(min.x + 36.0F, min.y + 36.0F);
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float h = hover_animation(id, response.hovered);
    const ImVec2 centre(min.x + 18.0F, min.y + 18.0F);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddCircleFilled(centre, 10.0F + 1.5F * h, to_imgui(color), 32);
    // A thin grey edge: a white swatch on a light window (or a black one on a dark window) still
    // shows its round.
    painter->AddCircle(centre, 10.0F + 1.5F * h, to_imgui(SWATCH_EDGE), 32, 1.0F);
    // The ring lies from 13 to 15 pixels out, so a gap of 1.5 remains even when hovering has grown
    // the disc to 11.5.
    if (selected) painter->AddCircle(centre, 14.0F, to_imgui(ring), 32, 2.0F);
    return response;
}

// The coordinates are the centre of the icon. A glyph that measures as empty is skipped.
void paint_icon(ImDrawList* painter, Icon icon, Color color, float x, float y, float size) {
    const std::string_view glyph = icon_text(icon);
    const ImVec2 box = text_size(FontFamily::Icons, size, glyph);
    if (box.x <= 0.0F || box.y <= 0.0F) return;
    draw_text(painter, FontFamily::Icons, size, ImVec2(x - box.x * 0.5F, y - box.y * 0.5F), color, glyph);
}

// Paints a tick and a text, each centred on the taller of the two heights, then reserves them as
// one item. At size 14 with an item spacing of 8, the text starts 18 pixels in, so a 60 pixel
// label takes 78 in all.
void check_status_line(std::string_view text, float size, Color color) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 label = text_size(FontFamily::Proportional, size, text);
    const float height = std::max(size, label.y);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    paint_icon(painter, Icon::Check, color, at.x + size * 0.5F, at.y + height * 0.5F, size);
    const float text_x = at.x + size + ImGui::GetStyle().ItemSpacing.x * 0.5F;
    draw_text(painter, FontFamily::Proportional, size, ImVec2(text_x, at.y + (height - label.y) * 0.5F), color, text);
    ImGui::Dummy(ImVec2(text_x - at.x + label.x, height));
}

// Passes the target on unchanged and returns the error text rather than showing it, so the caller
// must look at the result.
std::expected<void, std::string> open_external(std::string_view target) { return desktop::open_with_desktop(target); }

namespace {

// Grows the string to what the field holds while it is edited.
int grow_string(ImGuiInputTextCallbackData* data) {
    // The fields below give ImGui this one callback, so other callback events a caller turns on
    // through the flags arrive here and are ignored.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's memory, so ImGui must be given the new address before it
        // writes on.
        data->Buf = text->data();
    }
    return 0;
}

}  // namespace

// Edits the string in place. The size passed is the capacity plus one, because a string's buffer
// also has room for the terminating zero; when the text outgrows it, ImGui calls grow_string,
// which gets the string through the last argument.
bool string_field(const char* id, std::string& text, ImGuiInputTextFlags flags) {
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                            grow_string, &text);
}

bool string_field_with_hint(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                    flags | ImGuiInputTextFlags_CallbackResize, grow_string, &text);
}

// The size is handed to ImGui unchanged; the string grows just as in string_field.
bool string_field_multiline(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags) {
    return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size,
                                     flags | ImGuiInputTextFlags_CallbackResize, grow_string, &text);
}

}  // namespace quintavel::ui
