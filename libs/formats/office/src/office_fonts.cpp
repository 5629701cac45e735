#include "office_fonts.hpp"

#include <string>

#include "quintavel/platform/text_scan.hpp"

namespace quintavel::core {

namespace {

// One FreeType library for the process, never freed: cairo may keep a face (and so the library)
// in its caches after the fonts that made it are gone.
FT_Library shared_library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) return static_cast<FT_Library>(nullptr);
        return made;
    }();
    return library;
}

const cairo_user_data_key_t FACE_KEY{};

void release_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

OfficeFonts::Impl::~Impl() {
    for (cairo_font_face_t* face : cairo_faces)
        if (face != nullptr) cairo_font_face_destroy(face);
    for (FT_Face face : faces) FT_Done_Face(face);
}

std::size_t OfficeFonts::Impl::face_for(char32_t c, bool bold, bool italic) const {
    const std::size_t styled = static_cast<std::size_t>(italic) * 2 + static_cast<std::size_t>(bold);
    const std::size_t preferred = styled < faces.size() && faces.size() >= 4 ? styled : 0;
    if (faces.empty()) return 0;
    if (glyph(preferred, c) != 0) return preferred;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (glyph(i, c) != 0) return i;
    return preferred;
}

std::uint32_t OfficeFonts::Impl::glyph(std::size_t face, char32_t c) const {
    if (face >= faces.size()) return 0;
    return FT_Get_Char_Index(faces[face], static_cast<FT_ULong>(c));
}

double OfficeFonts::Impl::advance(std::size_t face, std::uint32_t glyph, double size) const {
    if (face >= faces.size()) return size / 2;
    FT_Face f = faces[face];
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0 || f->units_per_EM == 0) return size / 2;
    return static_cast<double>(f->glyph->metrics.horiAdvance) * size / f->units_per_EM;
}

cairo_font_face_t* OfficeFonts::Impl::cairo_face(std::size_t face) {
    if (face >= faces.size()) return nullptr;
    if (cairo_faces.size() < faces.size()) cairo_faces.resize(faces.size(), nullptr);
    if (cairo_faces[face] == nullptr) {
        // cairo holds its own reference to the face, dropped when cairo is done with it.
        FT_Reference_Face(faces[face]);
        cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(faces[face], 0);
        if (cairo_font_face_set_user_data(made, &FACE_KEY, faces[face], release_face) != CAIRO_STATUS_SUCCESS) {
            FT_Done_Face(faces[face]);
            cairo_font_face_destroy(made);
            return nullptr;
        }
        cairo_faces[face] = made;
    }
    return cairo_faces[face];
}

OfficeFonts::OfficeFonts(std::span<const std::span<const std::uint8_t>> files) : impl_(std::make_unique<Impl>()) {
    impl_->library = shared_library();
    if (impl_->library == nullptr) return;
    for (std::span<const std::uint8_t> file : files) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(impl_->library, file.data(), static_cast<FT_Long>(file.size()), 0, &face) != 0) continue;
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
        auto [c, n] = detail::decode_utf8_at(text, i);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        i += n;
        if (!fonts.covers(c)) detail::append_utf8(missing, c);
    }
    return missing;
}

}  // namespace quintavel::core
