// The faces of OfficeFonts: FreeType faces over the font bytes, asked whether they have a
// character.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "quintavel/office/office_pdf.hpp"

namespace quintavel::office {

struct OfficeFonts::Impl {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;

    ~Impl();

    std::uint32_t glyph(std::size_t face, char32_t c) const;
};

}  // namespace quintavel::office
