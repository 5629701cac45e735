/*
 * Opens font files held in memory as FreeType faces and answers from them whether a character can
 * be drawn. The constructor fills the face list in file order, and a lookup walks that list until
 * a face gives a nonzero glyph index. The scan for missing characters asks these faces first and
 * the system fonts only after them.
 */
#include "office_fonts.hpp"

#include <string>

#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::office {

namespace {

// One FreeType library for the process, never freed.
FT_Library shared_library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) return static_cast<FT_Library>(nullptr);
        return made;
    }();
    return library;
}

}  // namespace

OfficeFonts::Impl::~Impl() {
    for (FT_Face face : faces) FT_Done_Face(face);
}

std::uint32_t OfficeFonts::Impl::glyph(std::size_t face, char32_t c) const {
    if (face >= faces.size()) return 0;
    return FT_Get_Char_Index(faces[face], static_cast<FT_ULong>(c));
}

OfficeFonts::OfficeFonts(std::span<const std::span<const std::uint8_t>> files) : impl_(std::make_unique<Impl>()) {
    impl_->library = shared_library();
    if (impl_->library == nullptr) return;
    for (std::span<const std::uint8_t> file : files) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(impl_->library, file.data(), static_cast<FT_Long>(file.size()), 0, &face) != 0) continue;
        // Without a selected charmap FreeType answers glyph 0 for every character, so such a face
        // is closed here and never enters the list.
        if (face->charmap == nullptr) {
            FT_Done_Face(face);
            continue;
        }
        impl_->faces.push_back(face);
    }
}

OfficeFonts::~OfficeFonts() = default;

std::size_t OfficeFonts::face_count() const { return impl_->faces.size(); }

bool OfficeFonts::covers(char32_t c) const {
    for (std::size_t i = 0; i < impl_->faces.size(); ++i)
        if (impl_->glyph(i, c) != 0) return true;
    return false;
}

std::string office_missing_characters(const OfficeFonts& fonts, std::string_view text) {
    std::string missing;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = platform::decode_utf8_at(text, i);
        // A length of 0 means the bytes did not decode; stepping one byte keeps the loop moving.
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        i += n;
        if (!fonts.covers(c) && !pdf::system_font_has(c)) platform::append_utf8(missing, c);
    }
    return missing;
}

}  // namespace quintavel::office
