// Fonts of the PDF layout: finding the sans-serif faces with fontconfig's matcher, loading them
// with FreeType (measuring) and cairo (drawing and embedding), and text widths.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <optional>
#include <system_error>

#include "pdf_layout_internal.hpp"
#include "quintavel/core/kinds.hpp"
#include "quintavel/core/pdf_layout.hpp"
#include "quintavel/core/process.hpp"
#include "text_scan.hpp"
#include "whole_file.hpp"

namespace quintavel::core {

namespace fs = std::filesystem;

namespace {

// One FreeType library per loaded face: faces of one library must not be used from two threads,
// and a face is never shared between conversions.
struct FtLibrary {
    // Stays null until FT_Init_FreeType succeeds, so the destructor releases only a library that
    // was really started.
    FT_Library library = nullptr;
    ~FtLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// Only the address matters: cairo uses it to tell this user data from that of others.
cairo_user_data_key_t FACE_KEY;

std::string shown(const fs::path& path) { return utf8_lossy(path.native()); }

}  // namespace

// The FreeType face over the font's bytes. cairo's font face holds one reference (through its
// user data), the PdfFontFace another, so the face lives as long as either needs it.
struct FaceCore {
    // The destructor's body closes the face before the members are released, so the library and
    // the bytes that FreeType reads from memory are still there at that point. Both must be kept
    // for as long as the face is open.
    std::shared_ptr<FtLibrary> library;
    platform::FontBytes bytes;
    FT_Face face = nullptr;
    ~FaceCore() {
        if (face) FT_Done_Face(face);
    }
};

// What copies of a PdfFontFace share: the source, the FreeType face, cairo's face over it and the
// table of low characters. It is filled in by load().
struct PdfFontFace::State {
    FontSource source;
    std::shared_ptr<FaceCore> core;
    cairo_font_face_t* cairo = nullptr;
    double units_per_em = 1000;
    // The glyphs and advances (font units) of the first 256 characters, read once at loading:
    // nearly every character of Latin text is measured from here.
    std::array<std::uint32_t, 256> low_glyphs{};
    // An advance here counts only when the glyph at the same index is not 0. Without a character
    // map both tables stay zero, and these characters have no glyph.
    std::array<FT_Fixed, 256> low_advances{};

    // Returns 0, FreeType's index for a missing glyph, when the character is not in the font or
    // the font has no character map.
    std::uint32_t glyph_of(char32_t c) const {
        if (c < low_glyphs.size()) return low_glyphs[c];
        if (!core->face->charmap) return 0;
        return FT_Get_Char_Index(core->face, c);
    }
    // The advance in font units; none without a glyph.
    std::optional<FT_Fixed> units_of(char32_t c) const {
        if (c < low_glyphs.size()) {
            if (low_glyphs[c] == 0) return std::nullopt;
            return low_advances[c];
        }
        const std::uint32_t glyph = glyph_of(c);
        if (glyph == 0) return std::nullopt;
        FT_Fixed units = 0;
        // FT_LOAD_NO_SCALE gives the advance in font units, so no pixel size has to be set on the
        // face and one value serves every text size.
        if (FT_Get_Advance(core->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return std::nullopt;
        return units;
    }

    // Gives up this State's reference only. If cairo still holds the font face elsewhere, its user
    // data keeps the FaceCore alive after `core` is released.
    ~State() {
        if (cairo) cairo_font_face_destroy(cairo);
    }
};

// Copying or assigning shares the State rather than loading the font again. A default-constructed
// face has no State, and the measuring methods then use fixed proportions of the size.
PdfFontFace::PdfFontFace() = default;
PdfFontFace::~PdfFontFace() = default;
PdfFontFace::PdfFontFace(const PdfFontFace&) = default;
PdfFontFace& PdfFontFace::operator=(const PdfFontFace&) = default;
PdfFontFace::PdfFontFace(PdfFontFace&&) noexcept = default;
PdfFontFace& PdfFontFace::operator=(PdfFontFace&&) noexcept = default;

// Opens the font in FreeType, fills the low-character tables, then wraps the same face for cairo.
// Each early return releases what was built so far through the shared pointers and destructors.
DocumentResult<PdfFontFace> PdfFontFace::load(const FontSource& source) {
    auto unusable = [&] { return std::unexpected(shown(source.path) + ": not a usable font"); };
    platform::FontBytes bytes = source.bytes;
    // Bytes already in the source are used as they are; the path is read only when there are none.
    if (!bytes || bytes->empty()) {
        auto read = detail::whole_file_bytes(source.path);
        if (!read) return std::unexpected(shown(source.path) + ": " + std::system_category().message(read.error()));
        bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    }
    if (bytes->empty()) return unusable();

    auto library = std::make_shared<FtLibrary>();
    if (FT_Init_FreeType(&library->library) != 0) return unusable();
    auto core = std::make_shared<FaceCore>();
    core->library = library;
    core->bytes = bytes;
    // FreeType takes a signed index and gives negative values a special meaning, so an index above
    // the 31-bit range is refused before the cast.
    if (source.index > 0x7FFFFFFF ||
        FT_New_Memory_Face(library->library, bytes->data(), static_cast<FT_Long>(bytes->size()),
                           static_cast<FT_Long>(source.index), &core->face) != 0) {
        // Makes sure that ~FaceCore does not close a face that was never opened.
        core->face = nullptr;
        return unusable();
    }
    // Only outline fonts can be embedded and scaled.
    if (!FT_IS_SCALABLE(core->face) || core->face->units_per_EM == 0) return unusable();

    auto state = std::make_shared<State>();
    state->source = source;
    // Keeps the loaded bytes with the source, so loading again from source() does not need the
    // file.
    state->source.bytes = bytes;
    state->core = core;
    state->units_per_em = core->face->units_per_EM;
    if (core->face->charmap) {
        for (char32_t c = 0; c < state->low_glyphs.size(); ++c) {
            std::uint32_t glyph = FT_Get_Char_Index(core->face, c);
            FT_Fixed units = 0;
            // A glyph whose advance cannot be read is recorded as missing, so units_of() gives
            // none and advance() uses its fallback width.
            if (glyph != 0 && FT_Get_Advance(core->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) glyph = 0;
            state->low_glyphs[c] = glyph;
            state->low_advances[c] = units;
        }
    }
    // cairo does not take ownership of the FreeType face and may use it for as long as its own
    // font face lives, which can be longer than this State. The user data set below covers that
    // time.
    state->cairo = cairo_ft_font_face_create_for_ft_face(core->face, 0);
    if (cairo_font_face_status(state->cairo) != CAIRO_STATUS_SUCCESS) return unusable();
    // A shared pointer on the heap, so that cairo can hold a reference through a plain void
    // pointer. cairo calls the deleter when the font face is destroyed.
    auto* keep = new std::shared_ptr<FaceCore>(core);
    if (cairo_font_face_set_user_data(state->cairo, &FACE_KEY, keep,
                                      [](void* p) { delete static_cast<std::shared_ptr<FaceCore>*>(p); }) !=
        CAIRO_STATUS_SUCCESS) {
        // cairo did not take the pointer, so it will not run the deleter and the reference has to
        // be freed here.
        delete keep;
        return unusable();
    }
    PdfFontFace face;
    face.state_ = std::move(state);
    return face;
}

const FontSource& PdfFontFace::source() const {
    // Static, so that the reference returned for a face without a State stays valid.
    static const FontSource none;
    return state_ ? state_->source : none;
}

std::uint32_t PdfFontFace::glyph_index(char32_t character) const {
    if (!state_) return 0;
    return state_->glyph_of(character);
}

// Scales font units to the text size: 556 units at size 12 with 1000 units per em give 6.672. A
// character without a glyph, or a face without a State, counts as half the size, here 6.
double PdfFontFace::advance(char32_t character, double size) const {
    if (!state_) return 0.5 * size;
    const std::optional<FT_Fixed> units = state_->units_of(character);
    if (!units) return 0.5 * size;
    return static_cast<double>(*units) * size / state_->units_per_em;
}

// Adds up the single advances, with no kerning or ligatures, so the width of a text equals the sum
// of its parts.
double PdfFontFace::text_width(std::string_view text, double size) const {
    double width = 0;
    for_each_character(text, [&](char32_t c, std::size_t, std::size_t) { width += advance(c, size); });
    return width;
}

double PdfFontFace::ascender(double size) const {
    if (!state_) return 0.8 * size;
    return state_->core->face->ascender * size / state_->units_per_em;
}

// Keeps the sign of the font's value, which is normally negative because it lies below the
// baseline; the fallback is negative to match.
double PdfFontFace::descender(double size) const {
    if (!state_) return -0.2 * size;
    return state_->core->face->descender * size / state_->units_per_em;
}

// The pointer is borrowed: no reference is added, so it must not be destroyed by the caller or
// used after the face's State is gone. An empty face gives null.
cairo_font_face_t* cairo_face_of(const PdfFontFace& face) {
    return face.state() ? face.state()->cairo : nullptr;
}

const PdfFontFace& PdfFaces::face(bool is_bold, bool is_italic) const {
    // Bold counts 1 and italic 2, so both together select case 3.
    switch ((is_italic ? 2 : 0) + (is_bold ? 1 : 0)) {
        case 1: return bold;
        case 2: return italic;
        case 3: return bold_italic;
        default: return regular;
    }
}

double text_width(const PdfFaces& faces, std::string_view text, bool bold, bool italic, double size) {
    return faces.face(bold, italic).text_width(text, size);
}

// ---- fontconfig -------------------------------------------------------------------------------

std::optional<FontSource> parse_face_match(std::string_view output) {
    const std::string text = utf8_lossy(output);
    std::string_view rest = text;
    if (rest.empty()) return std::nullopt;
    const std::string_view file = detail::trim_unicode(detail::take_line(rest));
    if (file.empty()) return std::nullopt;
    FontSource source;
    source.path = fs::path(std::string(file));
    if (!rest.empty()) {
        std::string_view index = detail::trim_unicode(detail::take_line(rest));
        // std::from_chars does not accept a leading plus sign, so "+2" is read as "2".
        if (index.starts_with('+')) index.remove_prefix(1);
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), value);
        // The index must be a whole number to its last character. Otherwise, as when the second
        // line is absent, the default index stays and the path is still used.
        if (ec == std::errc() && end == index.data() + index.size() && !index.empty()) source.index = value;
    }
    return source;
}

namespace {

// The absolute path of the first executable regular file NAME in the folders of PATH (an empty
// entry is the current folder).
std::optional<fs::path> find_in_path(std::string_view name, const std::optional<std::string>& path_variable) {
    std::string folders;
    // A given value replaces the environment's PATH even when it is empty; the environment is read
    // only when none is given.
    if (path_variable) {
        folders = *path_variable;
    } else if (const char* env = std::getenv("PATH")) {
        folders = env;
    } else {
        return std::nullopt;
    }
    std::string_view rest = folders;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        std::error_code ec;
        fs::path candidate = fs::absolute(fs::path(folder.empty() ? "." : std::string(folder)) / name, ec);
        if (!ec && fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
        // The break comes after the check, so the last folder is tried too, and an empty list
        // still tries the current folder once.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

bool usable_font_file(const fs::path& path) {
    // With an error code, a file that is missing or cannot be examined counts as unusable instead
    // of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string extension = extension_lowercase(path);
    return extension == "ttf" || extension == "otf" || extension == "ttc";
}

std::optional<FontSource> match_face(const fs::path& program, std::string_view pattern) {
    Command command;
    // The program is already the absolute path that find_in_path chose, so it is not searched for
    // again.
    command.program = program;
    command.search_path = false;
    // Prints the file and the face index on separate lines, the form parse_face_match reads. The
    // pattern is an argument of its own and needs no quoting.
    command.args = {"-f", "%{file}\n%{index}", std::string(pattern)};
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Piped;
    command.stderr_mode = Stdio::Null;
    auto output = run_to_end(command);
    if (!output) return std::nullopt;
    auto source = parse_face_match(output->stdout_bytes);
    // fc-match answers with the nearest font it has, which may be of another format, so the file
    // is checked before it is accepted.
    if (!source || !usable_font_file(source->path)) return std::nullopt;
    return source;
}

}  // namespace

std::optional<FontSource> find_system_face(std::string_view pattern, const std::optional<std::string>& path_variable) {
    auto program = find_in_path("fc-match", path_variable);
    if (!program) return std::nullopt;
    return match_face(*program, pattern);
}

FontSources find_system_faces(const std::optional<std::string>& path_variable) {
    FontSources sources;
    auto program = find_in_path("fc-match", path_variable);
    if (!program) return sources;
    // The four lookups run at once: each start of the matcher reads fontconfig's caches anew. When
    // no thread can be started, a lookup runs when its answer is asked for.
    std::array<std::future<std::optional<FontSource>>, 4> lookups;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        try {
            // std::async copies the path and the pattern view into the task, so the lookup does
            // not depend on the loop's variables.
            lookups[i] = std::async(std::launch::async, match_face, *program, SYSTEM_FACE_PATTERNS[i]);
        } catch (const std::system_error&) {
            lookups[i] = std::async(std::launch::deferred, match_face, *program, SYSTEM_FACE_PATTERNS[i]);
        }
    }
    // The results are taken by position, so SYSTEM_FACE_PATTERNS must list regular, bold, italic
    // and bold italic in this order. get() waits for a running lookup or runs a deferred one here.
    sources.regular = lookups[0].get();
    sources.bold = lookups[1].get();
    sources.italic = lookups[2].get();
    sources.bold_italic = lookups[3].get();
    return sources;
}

DocumentResult<PdfFontFace> load_font_face(const std::optional<FontSource>& face, const FontSource& regular) {
    return PdfFontFace::load(face ? *face : regular);
}

DocumentResult<PdfFaces> load_pdf_faces(const FontSources& sources) {
    // Only the regular face is required, since it stands in for the others.
    if (!sources.regular) return std::unexpected(std::string(NO_FONT_MESSAGE));
    PdfFaces faces;
    auto regular = PdfFontFace::load(*sources.regular);
    if (!regular) return std::unexpected(regular.error());
    faces.regular = *regular;
    // A face that was not found is the regular one, already loaded.
    auto other = [&](const std::optional<FontSource>& source, PdfFontFace& into) -> DocumentResult<void> {
        if (!source) {
            into = faces.regular;
            return {};
        }
        auto loaded = load_font_face(source, *sources.regular);
        // A face that was found but cannot be loaded fails the whole set; the regular face
        // replaces only one that was not found.
        if (!loaded) return std::unexpected(loaded.error());
        into = *loaded;
        return {};
    };
    if (auto r = other(sources.bold, faces.bold); !r) return std::unexpected(r.error());
    if (auto r = other(sources.italic, faces.italic); !r) return std::unexpected(r.error());
    if (auto r = other(sources.bold_italic, faces.bold_italic); !r) return std::unexpected(r.error());
    return faces;
}

DocumentResult<PdfFaces> load_system_faces() { return load_pdf_faces(find_system_faces()); }

}  // namespace quintavel::core
