// Where lines of text break: every wrapped text of the windows is laid out by this one function.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "quintavel/ui/fonts.hpp"

namespace quintavel::ui {

// True when a line may break before the character `c` that follows `before`: after a blank, and
// around a Chinese or Japanese character (those texts have no blanks), but never before closing
// punctuation (。、」）…) nor after opening punctuation (「（…).
bool may_break_between(char32_t before, char32_t c);

// The text cut into lines no wider than `width` as `measure` gives widths: at line feeds, and
// otherwise at the last break opportunity that still fits. Words are kept whole unless one is
// wider than the whole line, which is then cut between characters. Blanks at the ends of lines
// are left out. An empty text is one empty line.
std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure);

// The same with the widths of the family at the size.
std::vector<std::string_view> break_lines(std::string_view text, float width, FontFamily family, float size);

}  // namespace quintavel::ui
