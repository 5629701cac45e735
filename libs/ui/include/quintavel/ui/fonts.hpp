// The fonts of the windows: the desktop's sans-serif face in a regular and a bold weight, the
// embedded icon font, and a CJK face while the interface is in Japanese or Chinese. Every window
// installs the same set into its GUI context when it opens and calls `install_cjk_font` before
// each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/fonts.hpp"

struct ImFont;
struct ImGuiIO;

namespace quintavel::platform {
class RepaintSignal;
class WindowFrame;
}

namespace quintavel::ui {

enum class FontFamily : std::uint8_t {
    Proportional,  // "ui": body text
    Bold,          // "ui-bold": titles, chip and button labels
    Icons,         // the embedded icon font
    Monospace,
};

// Installs the font set into the GUI context of `io` (the fonts of the current interface
// language included) and remembers it for `font_for`.
void font_definitions(ImGuiIO& io);

// Before each frame: adds or reorders the CJK face when the language asks for one and reinstalls
// the fonts (telling the frame) when the wanted state changed.
void install_cjk_font(platform::WindowFrame& frame, core::UiLanguage language);

// The state of the process's CJK font warm-up: 0 not started, 1 loading, 2 loaded.
std::uint8_t cjk_font_state();
// Starts the "cjk-font" thread once per process (the settings window does at opening): it reads
// the first CJK face (Chinese first) into the shared font cache, marks the state loaded and asks
// the window for a new frame. False when it was started before or cannot be started.
bool start_cjk_font_warmup(std::shared_ptr<platform::RepaintSignal> repaint);

// The font of the family that draws best at the size (points) in the current GUI context.
ImFont* font_for(FontFamily family, float size);

// The vertical shift, as a fraction of the font size, that centres a line of text of the font
// in its line box; 0 when the metrics cannot be read. Clamped to -0.12..0.12.
float text_centering_offset(std::span<const std::uint8_t> font);

// Texts a window shows beyond the shared tables (an editor's tips): their characters are baked as
// well. Only texts added before the first window's fonts are made count.
void add_text_characters(std::string_view text);

// Every character the texts of the windows use in any interface language (the message catalogue
// as shown, the editors' names and descriptions, the update notices and the menu labels) and the
// key signs and the editors' signs (→, ▲, ▼) the painters draw: sorted, each once. The fonts are
// baked for these, so a new text brings its characters along.
const std::vector<char32_t>& text_characters();

// True for the characters a CJK face draws: CJK punctuation, kana, ideographs, compatibility and
// full-width forms.
bool is_cjk_character(char32_t c);

// The desktop's sans-serif font files (regular, bold), found with fontconfig, read once per
// process; none when there is none.
struct SystemFonts {
    platform::FontFace regular;
    platform::FontFace bold;
    // A face for the signs and letters of the texts (outside the CJK blocks) that the sans-serif
    // face lacks (−, ⇧, ⌘...); none when it lacks none or no installed face has them.
    std::optional<platform::FontFace> symbols;
};
const std::optional<SystemFonts>& load_system_fonts();

// The CJK face for the interface: the desktop's best sans-serif face for simplified Chinese
// (chinese_first) or Japanese; none when no installed font covers the language.
std::optional<platform::FontFace> load_cjk_font(bool chinese_first);

// The whole file, read once per process and shared afterwards; none when it cannot be read.
platform::FontBytes font_bytes(const std::string& path);

}  // namespace quintavel::ui
