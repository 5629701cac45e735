// The faces of OfficeFonts: FreeType faces over the font bytes, the choice of a face for a
// character, advance widths, and cairo font faces for drawing.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>

#include <vector>

#include "quintavel/office/office_pdf.hpp"

namespace quintavel::core {

struct OfficeFonts::Impl {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
    std::vector<cairo_font_face_t*> cairo_faces;  // made on first use, one per face

    ~Impl();

    // The face that draws `c` with the style: the default family's face of that style (index
    // italic x 2 + bold among the first four, else the first face) when it has the character, else
    // the first face that has it, else the style's face (which draws its missing-glyph box).
    std::size_t face_for(char32_t c, bool bold, bool italic) const;
    std::uint32_t glyph(std::size_t face, char32_t c) const;
    // The glyph's advance in points at `size`.
    double advance(std::size_t face, std::uint32_t glyph, double size) const;
    cairo_font_face_t* cairo_face(std::size_t face);
};

}  // namespace quintavel::core
