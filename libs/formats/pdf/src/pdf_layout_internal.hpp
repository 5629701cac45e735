// Shared pieces of the PDF layout modules.
#pragma once

#include <cairo.h>

#include <string_view>

#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::core {

inline constexpr std::string_view NO_FONT_MESSAGE = "no system font found to lay out the PDF";

// cairo's face of a loaded face (owned by it); null for a face that was never loaded.
cairo_font_face_t* cairo_face_of(const PdfFontFace& face);

// Calls f(character, byte offset, byte count) for every character of the UTF-8 text; a byte that
// starts no valid sequence is U+FFFD of one byte.
template <class F>
void for_each_character(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto [c, n] = detail::decode_utf8_at(text, i);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        f(c, i, n);
        i += n;
    }
}

}  // namespace quintavel::core
