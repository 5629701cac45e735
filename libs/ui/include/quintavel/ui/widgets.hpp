// Small drawing routines the windows share: buttons, a copy button that confirms itself, chips,
// colour swatches, icons and a check-marked status line. All draw with the window's palette.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::platform {
class RepaintSignal;
}

namespace quintavel::ui {

// What a control reports: clicked this frame, hovered, and its rectangle.
struct Response {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min;
    ImVec2 max;
};

// The draw lists and style colours of the GUI blend with straight alpha: a stored (premultiplied)
// colour is divided by its alpha where it is handed over.
ImU32 to_imgui(Color color);
ImVec4 to_imgui_vec(Color color);

// Sets the GUI's style colours of the current context from the palette (controls, text, frames,
// outlines, accent marks), and a 1-point outline around controls. Each window calls it when it
// is created and again whenever its palette changes.
void apply_palette_style(const Palette& palette);

// The window whose frames the widgets of the current GUI context ask to repaint (for their
// animations); a context without one, or no context, asks nobody.
void set_repaint_signal(std::shared_ptr<platform::RepaintSignal> signal);
void request_repaint_after(double seconds);

// Draws with the family at the size (points) while it lives.
class ScopedFont {
public:
    ScopedFont(FontFamily family, float size);
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
};

// 0 to 1: how far the hover animation of the control has come (over `seconds`); a control seen
// for the first time in the current GUI context starts at its state.
float hover_animation(ImGuiID id, bool hovered, float seconds = 0.1F);

// An on/off switch bound to the value, 46 x 36 points; `clicked` in the frame it was flipped. A
// disabled switch is drawn dimmed and does not react.
Response toggle_switch(bool& value, const Palette& palette, bool enabled = true);

// A button whose label is bold at 14 points in `label_color`, filled with `fill`, at least 30 high.
Response filled_button(std::string_view label, Color fill, Color label_color);
// A button in the theme's font and colours, at least 30 high.
Response plain_button(std::string_view label);
// A button that puts `copy_text` on the clipboard and shows `copied_label` with a check mark for
// 1.5 s afterwards.
Response copy_button(const Palette& palette, std::string_view copy_text, std::string_view label,
                     std::string_view copied_label, bool large);
// A pill-shaped choice, filled with the accent when selected.
Response chip_button(std::string_view label, bool selected, const Palette& palette);
// A round colour choice with a ring when selected.
Response color_swatch(Color color, bool selected, Color ring);

// Paints the icon's glyph centred on (x, y) at `size` points.
void paint_icon(ImDrawList* painter, Icon icon, Color color, float x, float y, float size);
// The stored JPEG (480 x 300) of an editor's picture in the light or dark variant; none for a
// tool without a picture.
std::optional<std::span<const std::uint8_t>> editor_picture_jpeg(std::string_view tool, bool dark);
// The editor's picture as a texture of the window's renderer, made once per window and variant
// and then reused; none for a tool without a picture, a picture that does not decode (tried
// again on the next call) or a GUI without a renderer.
std::optional<ImTextureID> editor_icon(std::string_view tool, bool dark);

// Ends a row laid out by hand (cursor positions set, items side by side) whose items reach down
// to `row_bottom` (window coordinates, as GetCursorPosY gives them): the next item goes below the
// row, and an empty item at the row's bottom grows the window to hold it, since the GUI grows a
// window by its items, never by a cursor moved past them.
void end_row(float row_bottom);

// The text in the current font at its size, broken into lines by `break_lines` at the wrap
// position (window coordinates as the GUI's text wrap position takes them; 0 is the right edge
// of the content region), one line under the other.
void wrapped_text(std::string_view text, float wrap_pos_x = 0.0F);
// The same in the family at the size and in the colour, wrapped at the content region's edge.
void wrapped_text(FontFamily family, float size, Color color, std::string_view text);
// The lines `wrapped_text` draws for a text `width` points wide in the current font at its size,
// and the height they take (one font size a line).
std::vector<std::string_view> wrapped_lines(std::string_view text, float width);
float wrapped_text_height(std::string_view text, float width);
// The size of the text in the family at the size broken by `break_lines` at `wrap` points (0 or
// less: at line feeds only), one size a line, and the same lines painted from `at`.
ImVec2 wrapped_text_size(FontFamily family, float size, std::string_view text, float wrap);
void paint_wrapped_text(ImDrawList* painter, FontFamily family, float size, ImVec2 at, ImU32 colour,
                        std::string_view text, float wrap);

// A check mark and the text after it, both at `size` and in `color`.
void check_status_line(std::string_view text, float size, Color color);

// Hands a link or a path to the desktop's opener; why it failed, in words, when it did.
std::expected<void, std::string> open_external(std::string_view target);

// Text fields over a std::string that grows as the user types (any length): single-line, with a
// hint shown while empty, and multi-line. True when the text changed this frame.
bool string_field(const char* id, std::string& text, ImGuiInputTextFlags flags = 0);
bool string_field_with_hint(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);
bool string_field_multiline(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0);

}  // namespace quintavel::ui
