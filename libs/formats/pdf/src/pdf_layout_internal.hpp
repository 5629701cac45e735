// Shared pieces of the PDF layout modules.
#pragma once

#include <cairo.h>

#include <string_view>

#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::pdf {

inline constexpr std::string_view NO_FONT_MESSAGE = "no system font found to lay out the PDF";

// cairo's face of a loaded face (owned by it); null for a face that was never loaded.
cairo_font_face_t* cairo_face_of(const PdfFontFace& face);

// Calls f(character, byte offset, byte count) for every character of the UTF-8 text; a byte that
// starts no valid sequence is U+FFFD of one byte.
template <class F>
void for_each_character(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII, nearly all of most documents, is its own character.
        if (const auto byte = static_cast<unsigned char>(text[i]); byte < 0x80) {
            f(char32_t{byte}, i, std::size_t{1});
            ++i;
            continue;
        }
        auto [c, n] = platform::decode_utf8_at(text, i);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        f(c, i, n);
        i += n;
    }
}

// The glyphs of text the face places character by character, with no shaping and no other face
// (see shape_text), into `glyphs`, which is cleared first; false when the text needs shaping.
bool plain_glyphs(const PdfFontFace& face, std::string_view text, double size, std::vector<ShapedGlyph>& glyphs);

}  // namespace quintavel::pdf
