// The fonts of the windows: the desktop's sans-serif face in a regular and a bold weight, a
// monospace face, the embedded icon font, and behind each text face a chain of faces for what it
// lacks (CJK faces in the order of the interface language, Korean, Hebrew, signs). Glyphs are made
// when first drawn, at the size they are drawn at. Every window installs the set into its GUI
// context when it opens and calls `install_cjk_font` before each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/platform/threads.hpp"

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

// Installs the font set into the GUI context of `io` (the fallback order of the current interface
// language) and remembers it for `font_for`. A context without a renderer must declare
// `ImGuiBackendFlags_RendererHasTextures` first (glyphs are made as they are asked for).
void font_definitions(ImGuiIO& io);

// Before each frame: puts the CJK face of the language first in the fallback chain and
// reinstalls the fonts (telling the frame) when the wanted order changed.
void install_cjk_font(platform::WindowFrame& frame, desktop::UiLanguage language);

// The state of the process's font warm-up: 0 not started, 1 loading, 2 loaded.
std::uint8_t cjk_font_state();
// Starts the "cjk-font" thread once per process (the settings window does at opening), owned by
// `owner`: it reads every face of the set into the shared font cache, marks the state loaded and
// asks the window for a new frame. False when it was started before or cannot be started.
bool start_cjk_font_warmup(std::shared_ptr<platform::RepaintSignal> repaint, platform::OwnedThreads& owner);

// The font of the family that draws best at the size (points) in the current GUI context.
ImFont* font_for(FontFamily family, float size);

// The vertical shift, as a fraction of the font size, that centres a line of text of the font
// in its line box; 0 when the metrics cannot be read. Clamped to -0.12..0.12.
float text_centering_offset(std::span<const std::uint8_t> font);

// True for the characters a CJK face draws: CJK punctuation, kana, ideographs, compatibility and
// full-width forms.
bool is_cjk_character(char32_t c);

// The script a fallback face was chosen for.
enum class FallbackScript : std::uint8_t { Japanese, Chinese, Korean, Other };

struct FallbackFace {
    platform::FontFace face;
    FallbackScript script;
};

// The desktop's font files, found with fontconfig and read once per process; none when there is
// no sans-serif face.
struct SystemFonts {
    platform::FontFace regular;
    platform::FontFace bold;
    // A face with whole Latin, Greek and Cyrillic alphabets; none when none is installed.
    std::optional<platform::FontFace> monospace;
    // A face for the signs the windows draw that the sans-serif face lacks (⇧, ⌘, −...); none when
    // it lacks none or no installed face has them.
    std::optional<platform::FontFace> symbols;
    // The faces fontconfig picks for Japanese, Chinese, Korean and Hebrew (a face may come twice).
    std::vector<FallbackFace> fallbacks;
};
const std::optional<SystemFonts>& load_system_fonts();

// The faces tried, in order, after a text face for characters it lacks: the CJK faces with the
// language's own first (Chinese first for Chinese, else Japanese first), then Korean, Hebrew and
// the signs; each face once.
std::vector<platform::FontFace> fallback_chain(desktop::UiLanguage language);

// The CJK face for the interface: the desktop's best sans-serif face for simplified Chinese
// (chinese_first) or Japanese; none when no installed font covers the language.
std::optional<platform::FontFace> load_cjk_font(bool chinese_first);

// The whole file, read once per process and shared afterwards; none when it cannot be read.
platform::FontBytes font_bytes(const std::string& path);

}  // namespace quintavel::ui
