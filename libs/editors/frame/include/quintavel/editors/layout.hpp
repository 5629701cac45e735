// The layout of the options under an editor's preview: labelled rows whose labels share one column
// width in the whole window, the full-width slider row with its value cell, and the small buttons
// several editors build the same way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;
using ui::MessageId;

inline constexpr float LABEL_COLUMN_START = 110.0F;
inline constexpr float LABEL_COLUMN_MAX = 220.0F;
inline constexpr float OPTION_ROW_HEIGHT = 36.0F;
inline constexpr float SLIDER_VALUE_WIDTH = 84.0F;
inline constexpr float SLIDER_MIN_WIDTH = 100.0F;

// The id of the shared label column width in the window's temporary memory.
ImGuiID label_column_id();
// The remembered label column width of the memory, 110 when there was none.
float& label_column_width(ImGuiStorage& storage, ImGuiID id);
// Widens the current window's label column for the label (its width rounded up, plus 16, at most
// 220 in all) and gives the width this row uses.
float fit_label_column(std::string_view label);

// One option row: the label in the shared column (muted, left-aligned, vertically centred), then
// the controls left to right in the rest of the row, at least 36 points high.
void labelled_row(std::string_view label, const ui::Palette& palette, const std::function<void()>& controls);

// The slider's width in a row `available` points wide: what is left after the value cell and the
// item spacing, at least 100.
float slider_row_width(float available);

struct SliderResponse {
    bool changed = false;
    bool hovered = false;
    ImVec2 min;  // the slider's rectangle
    ImVec2 max;
};

// A slider over [min, max] filling the row, with its value text right-aligned in an 84-point cell
// after it (monospace, 13 points, in the style's text colour). A step above 0 rounds the value.
SliderResponse slider_row(const char* id, float& value, float min, float max, float step, std::string_view value_text);

// The small buttons of the annotate and redact_pdf editors; each is dimmed and ignores clicks
// while `enabled` is false. True when clicked.
bool remove_button(bool enabled, UiLanguage language, const ui::Palette& palette);
bool previous_page_button(bool enabled, UiLanguage language, const ui::Palette& palette);
bool next_page_button(bool enabled, UiLanguage language, const ui::Palette& palette);

// The switches of the trim_video ("Keep audio") and speed ("Preserve audio pitch") editors: the
// switch bound to the editor's flag, then its label; dimmed and still while `enabled` is false.
// True in the frame the flag was flipped.
bool keep_audio_switch(bool& keep_audio, bool enabled, UiLanguage language, const ui::Palette& palette);
bool pitch_switch(bool& preserve_pitch, bool enabled, UiLanguage language, const ui::Palette& palette);

// Sets the cursor so that the next item starts `points` below the last one (the cursor stands one
// item spacing below it after every item).
void gap_after_item(float points);

// The message's text in the language, as every window shows it (through `mac_key_names`).
std::string message(UiLanguage language, MessageId id);

// Text in the colour; with `wrapped`, wrapped at the right edge of the content.
void coloured_text(ui::Color color, std::string_view text, bool wrapped = false);
// The same in the palette's muted text colour.
void muted_text(const ui::Palette& palette, std::string_view text, bool wrapped = false);

// Continues the row so that the next `width` points end at the right edge of the content.
void to_right_end(float width);

// Rows `spacing` points apart (the toolkit's default is wider) while it lives, so that the rows
// under a frame fit in the height the frame leaves.
class ScopedRowSpacing {
public:
    explicit ScopedRowSpacing(float spacing);
    ~ScopedRowSpacing();
    ScopedRowSpacing(const ScopedRowSpacing&) = delete;
    ScopedRowSpacing& operator=(const ScopedRowSpacing&) = delete;
};

}  // namespace quintavel::editors
