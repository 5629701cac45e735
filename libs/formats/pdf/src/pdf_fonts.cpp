// Fonts of the PDF layout: finding the sans-serif faces with fontconfig's matcher, loading them
// with FreeType (measuring) and cairo (drawing and embedding), and text widths.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <system_error>

#include "pdf_layout_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::pdf {

namespace fs = std::filesystem;

namespace {

// One FreeType library per loaded face: faces of one library must not be used from two threads,
// and a face is never shared between conversions.
struct FtLibrary {
    // Stays null until FT_Init_FreeType succeeds, so a library that failed to start is not
    // released by the destructor.
    FT_Library library = nullptr;
    ~FtLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// cairo tells user data apart by the address of the key, so the key's contents are not set or read
// here.
cairo_user_data_key_t FACE_KEY;

std::string shown(const fs::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace

// The FreeType face over the font's bytes. cairo's font face holds one reference (through its
// user data), the PdfFontFace another, so the face lives as long as either needs it.
struct FaceCore {
    // The order matters at the end of life: the destructor's body closes the face first, then the
    // members go in reverse order, the bytes and last the library. FreeType reads a memory face
    // straight from the bytes without copying them, so neither the bytes nor the library may go
    // before the face.
    std::shared_ptr<FtLibrary> library;
    platform::FontBytes bytes;
    FT_Face face = nullptr;
    ~FaceCore() {
        if (face) FT_Done_Face(face);
    }
};

// Copies of a PdfFontFace share one State, so a fallback or a missing script found through one
// copy is seen by the others. The mutable fields below are filled through const methods while text
// is shaped, with no lock.
struct PdfFontFace::State {
    FontSource source;
    std::shared_ptr<FaceCore> core;
    cairo_font_face_t* cairo = nullptr;
    double units_per_em = 1000;
    // The glyphs and advances (font units) of the first 256 characters, read once at loading:
    // nearly every character of Latin text is measured from here.
    std::array<std::uint32_t, 256> low_glyphs{};
    // Zero both for a character without a glyph and for a glyph of no width, so low_glyphs has to
    // be looked at first.
    std::array<FT_Fixed, 256> low_advances{};

    // Glyph 0 is the font's missing glyph and stands for "no glyph" throughout. A face without a
    // character map leaves the table at zeros and gives 0 for every character.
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
        // FT_LOAD_NO_SCALE gives the advance in font units, so no size has to be set on the face
        // and one reading serves every text size.
        if (FT_Get_Advance(core->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return std::nullopt;
        return units;
    }

    // HarfBuzz's font over the same bytes, made when text is first shaped with the face.
    mutable hb_font_t* hb = nullptr;
    // The system faces that drew characters this face lacks, the face of each such character
    // (-1: no font has it), and the scripts of the characters no font has.
    mutable std::vector<PdfFontFace> fallbacks;
    // A value n > 0 means fallbacks[n - 1], and 0 is the face itself. Appending to the list keeps
    // these numbers right; inserting in front of it does not, and then the map must be emptied.
    mutable std::unordered_map<char32_t, int> fallback_of;
    mutable std::vector<std::string> missing;

    hb_font_t* harfbuzz() const {
        if (hb) return hb;
        // The blob borrows the bytes, with no copy and no release callback; core keeps them in
        // place for as long as the font exists. The font holds its own reference to the HarfBuzz
        // face, and that one to the blob, so the local references are dropped as soon as they are
        // handed on.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(core->bytes->data()),
                                         static_cast<unsigned>(core->bytes->size()), HB_MEMORY_MODE_READONLY,
                                         nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, source.index);
        hb_blob_destroy(blob);
        hb = hb_font_create(face);
        hb_face_destroy(face);
        const int upem = static_cast<int>(units_per_em);
        // With the scale equal to the units per em, HarfBuzz's positions come out in font units,
        // which shape_item turns into the text size.
        hb_font_set_scale(hb, upem, upem);
        return hb;
    }

    // Runs before core is released, so HarfBuzz's font goes while its bytes still exist. cairo may
    // hold further references to its font face; the FaceCore reference in that face's user data
    // then keeps the FreeType face open after this State is gone.
    ~State() {
        if (cairo) cairo_font_face_destroy(cairo);
        if (hb) hb_font_destroy(hb);
    }
};

PdfFontFace::PdfFontFace() = default;
PdfFontFace::~PdfFontFace() = default;
PdfFontFace::PdfFontFace(const PdfFontFace&) = default;
PdfFontFace& PdfFontFace::operator=(const PdfFontFace&) = default;
PdfFontFace::PdfFontFace(PdfFontFace&&) noexcept = default;
PdfFontFace& PdfFontFace::operator=(PdfFontFace&&) noexcept = default;

// Opens the face, checks that it can be scaled, fills the table of low characters, and then wraps
// the face for cairo. Each failure comes back as a message beginning with the font's path, and
// whatever was already opened is released by its owner on return.
document::DocumentResult<PdfFontFace> PdfFontFace::load(const FontSource& source) {
    auto unusable = [&] { return std::unexpected(shown(source.path) + ": not a usable font"); };
    platform::FontBytes bytes = source.bytes;
    // Bytes that come with the source are used as they are, and the path then only serves the
    // messages. The file is read when there are no bytes or they are empty.
    if (!bytes || bytes->empty()) {
        auto read = platform::detail::whole_file_bytes(source.path);
        if (!read) return std::unexpected(shown(source.path) + ": " + std::system_category().message(read.error()));
        bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    }
    if (bytes->empty()) return unusable();

    auto library = std::make_shared<FtLibrary>();
    if (FT_Init_FreeType(&library->library) != 0) return unusable();
    auto core = std::make_shared<FaceCore>();
    core->library = library;
    core->bytes = bytes;
    // FT_Long is a signed long, of 32 bits on some platforms, where an index above 0x7FFFFFFF
    // would turn negative.
    if (source.index > 0x7FFFFFFF ||
        FT_New_Memory_Face(library->library, bytes->data(), static_cast<FT_Long>(bytes->size()),
                           static_cast<FT_Long>(source.index), &core->face) != 0) {
        // Null keeps ~FaceCore from closing a face that was never opened.
        core->face = nullptr;
        return unusable();
    }
    // Only outline fonts can be embedded and scaled.
    if (!FT_IS_SCALABLE(core->face) || core->face->units_per_EM == 0) return unusable();

    auto state = std::make_shared<State>();
    state->source = source;
    // The loaded bytes are kept in the source too, so loading again from source() does not read
    // the file a second time.
    state->source.bytes = bytes;
    state->core = core;
    state->units_per_em = core->face->units_per_EM;
    if (core->face->charmap) {
        for (char32_t c = 0; c < state->low_glyphs.size(); ++c) {
            std::uint32_t glyph = FT_Get_Char_Index(core->face, c);
            FT_Fixed units = 0;
            // A glyph whose advance cannot be read is entered as 0, the same as a missing one, so
            // glyph and advance agree and another face can draw the character.
            if (glyph != 0 && FT_Get_Advance(core->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) glyph = 0;
            state->low_glyphs[c] = glyph;
            state->low_advances[c] = units;
        }
    }
    state->cairo = cairo_ft_font_face_create_for_ft_face(core->face, 0);
    if (cairo_font_face_status(state->cairo) != CAIRO_STATUS_SUCCESS) return unusable();
    // cairo does not take ownership of the FreeType face, so a heap-held shared pointer travels
    // with cairo's face and is deleted by the callback when the last cairo reference goes.
    auto* keep = new std::shared_ptr<FaceCore>(core);
    if (cairo_font_face_set_user_data(state->cairo, &FACE_KEY, keep,
                                      [](void* p) { delete static_cast<std::shared_ptr<FaceCore>*>(p); }) !=
        CAIRO_STATUS_SUCCESS) {
        // The callback was not registered, so the holder has to be deleted here.
        delete keep;
        return unusable();
    }
    PdfFontFace face;
    face.state_ = std::move(state);
    return face;
}

// The reference points into the shared State and lasts as long as some copy of the face does; a
// face that was not loaded gives one static empty source.
const FontSource& PdfFontFace::source() const {
    static const FontSource none;
    return state_ ? state_->source : none;
}

std::uint32_t PdfFontFace::glyph_index(char32_t character) const {
    if (!state_) return 0;
    return state_->glyph_of(character);
}

// Half the text size stands in when there is no face or no glyph. Otherwise font units are scaled:
// 600 units in a face of 1000 per em at size 12 give 600 * 12 / 1000 = 7.2.
double PdfFontFace::advance(char32_t character, double size) const {
    if (!state_) return 0.5 * size;
    const std::optional<FT_Fixed> units = state_->units_of(character);
    if (!units) return 0.5 * size;
    return static_cast<double>(*units) * size / state_->units_per_em;
}

double PdfFontFace::ascender(double size) const {
    if (!state_) return 0.8 * size;
    return state_->core->face->ascender * size / state_->units_per_em;
}

// Negative for a face that reaches below the baseline: -200 units of 1000 at size 10 give -2. The
// value for an unloaded face keeps the same sign.
double PdfFontFace::descender(double size) const {
    if (!state_) return -0.2 * size;
    return state_->core->face->descender * size / state_->units_per_em;
}

// face_for fills the list while text is shaped, so it covers the text handled so far and is
// complete only after the last of it.
std::vector<std::string> PdfFontFace::missing_scripts() const {
    if (!state_) return {};
    return state_->missing;
}

// Puts the given faces, in their order, before the fallbacks already known. Faces are compared by
// State, so the same file loaded twice counts as two. A known fallback keeps its place: with A, B
// in the list, giving B, C results in C, A, B.
void PdfFontFace::prefer_fallbacks(std::span<const PdfFontFace> faces) const {
    if (!state_) return;
    std::vector<PdfFontFace> preferred;
    for (const PdfFontFace& face : faces) {
        // The face itself is left out: it has already been tried when fallbacks are, and a State
        // holding a reference to itself would never be released.
        if (!face.state_ || face.state_ == state_) continue;
        auto same = [&](const PdfFontFace& known) { return known.state_ == face.state_; };
        if (std::any_of(preferred.begin(), preferred.end(), same) ||
            std::any_of(state_->fallbacks.begin(), state_->fallbacks.end(), same))
            continue;
        preferred.push_back(face);
    }
    if (preferred.empty()) return;
    state_->fallbacks.insert(state_->fallbacks.begin(), preferred.begin(), preferred.end());
    // The choices made so far point into the list as it was.
    state_->fallback_of.clear();
}

void PdfFaces::prefer_fallbacks(std::span<const PdfFontFace> faces) const {
    // Styles that stand in for one another can share a State; the second call for it then finds
    // the faces already listed and changes nothing.
    for (const PdfFontFace* face : {&regular, &bold, &italic, &bold_italic}) face->prefer_fallbacks(faces);
}

// The pointer is borrowed, with no reference added: it lasts while a copy of the face does, and is
// null for a face that was not loaded.
cairo_font_face_t* cairo_face_of(const PdfFontFace& face) {
    return face.state() ? face.state()->cairo : nullptr;
}

const PdfFontFace& PdfFaces::face(bool is_bold, bool is_italic) const {
    // Bold counts 1 and italic 2, so bold italic is 3 and neither is 0.
    switch ((is_italic ? 2 : 0) + (is_bold ? 1 : 0)) {
        case 1: return bold;
        case 2: return italic;
        case 3: return bold_italic;
        default: return regular;
    }
}

// Each script is named once, in the order it is first met from regular to bold italic. The strings
// are moved out of a copy of each face's list, so the faces keep theirs.
std::vector<std::string> PdfFaces::missing_scripts() const {
    std::vector<std::string> all;
    for (const PdfFontFace* face : {&regular, &bold, &italic, &bold_italic})
        for (std::string& script : face->missing_scripts())
            if (std::find(all.begin(), all.end(), script) == all.end()) all.push_back(std::move(script));
    return all;
}

double text_width(const PdfFaces& faces, std::string_view text, bool bold, bool italic, double size) {
    return faces.face(bold, italic).text_width(text, size);
}

// ---- fontconfig -------------------------------------------------------------------------------

namespace {

// The error code version of the test does not throw, so a path that cannot be examined is simply
// not usable. The format is judged by the extension alone; PdfFontFace::load finds out whether the
// contents are a font.
bool usable_font_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string extension = platform::extension_lowercase(path);
    return extension == "ttf" || extension == "otf" || extension == "ttc";
}

// fontconfig's calls are made one at a time.
std::mutex& fontconfig_mutex() {
    static std::mutex m;
    return m;
}

// The variables that choose fontconfig's configuration files.
std::string fontconfig_environment() {
    std::string key;
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        const char* value = std::getenv(name);
        // The equals sign keeps a variable set to the word "unset", entered as "=unset", apart
        // from one that is not set.
        key += value != nullptr ? '=' + std::string(value) : std::string("unset");
        key += '\n';
    }
    return key;
}

// fontconfig's configuration, loaded once for the environment that chooses it: loaded afresh
// (and every answer found with the old one forgotten) when that environment has changed, which
// is looked at when a layout asks for its faces, not at every character.
// Called with the mutex held.
struct LoadedFontconfig {
    std::string environment;
    FcConfig* config = nullptr;
    // 0 means nothing was loaded yet. A load that failed counts as well, leaving config null, so
    // it is tried again only when the environment changes.
    std::uint64_t generation = 0;  // counts the loads
};
LoadedFontconfig& loaded_fontconfig(bool check_environment = true) {
    static LoadedFontconfig loaded;
    // Without the check an existing configuration is returned as it is, but the first call loads
    // one in either case.
    if (loaded.generation != 0 && !check_environment) return loaded;
    std::string environment = fontconfig_environment();
    if (loaded.generation == 0 || loaded.environment != environment) {
        // The answers handed out hold copies of the paths, so nothing found earlier points into
        // the configuration destroyed here.
        if (loaded.config != nullptr) FcConfigDestroy(loaded.config);
        loaded.config = FcInitLoadConfigAndFonts();
        loaded.environment = std::move(environment);
        ++loaded.generation;
    }
    return loaded;
}
FcConfig* shared_fontconfig() { return loaded_fontconfig().config; }

// The face fontconfig matches for PATTERN (fontconfig's pattern syntax, as "sans-serif:bold"),
// with the configuration's and the default substitutions applied. Called with the mutex held.
std::optional<FontSource> match_face(FcConfig* config, std::string_view pattern) {
    if (config == nullptr) return std::nullopt;
    // fontconfig's parser needs a terminating zero, which a string_view does not promise.
    const std::string text(pattern);
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
    if (wanted == nullptr) return std::nullopt;
    // Both substitutions have to come before the match: the first applies the configuration's
    // rules, such as the families that stand for "sans-serif", and the second fills in what the
    // pattern still leaves open.
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    std::optional<FontSource> source;
    if (FcPattern* match = FcFontMatch(config, wanted, &result)) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            // The file name belongs to the match, so it is copied into a path before the match is
            // destroyed.
            source = FontSource{fs::path(reinterpret_cast<const char*>(file)), nullptr,
                                static_cast<std::uint32_t>(std::max(index, 0))};
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(wanted);
    // fontconfig answers with its nearest font even when little of the pattern fits, so the file
    // may be of a format not taken here; that counts as no face.
    if (!source || !usable_font_file(source->path)) return std::nullopt;
    return source;
}

}  // namespace

bool usable_face_file(const fs::path& path) { return usable_font_file(path); }

std::optional<FontSource> find_system_face(std::string_view pattern) {
    std::lock_guard lock(fontconfig_mutex());
    return match_face(shared_fontconfig(), pattern);
}

FontSources find_system_faces() {
    // One lock and one look at the environment cover all four matches, so they come from the same
    // configuration.
    std::lock_guard lock(fontconfig_mutex());
    FcConfig* config = shared_fontconfig();
    FontSources sources;
    sources.regular = match_face(config, SYSTEM_FACE_PATTERNS[0]);
    sources.bold = match_face(config, SYSTEM_FACE_PATTERNS[1]);
    sources.italic = match_face(config, SYSTEM_FACE_PATTERNS[2]);
    sources.bold_italic = match_face(config, SYSTEM_FACE_PATTERNS[3]);
    return sources;
}

document::DocumentResult<PdfFontFace> load_font_face(const std::optional<FontSource>& face, const FontSource& regular) {
    return PdfFontFace::load(face ? *face : regular);
}

// Only the regular face is required. A style that was not found becomes a copy of it, sharing its
// State and so its fallbacks, while a style that was found but cannot be loaded fails the whole
// set.
document::DocumentResult<PdfFaces> load_pdf_faces(const FontSources& sources) {
    if (!sources.regular) return std::unexpected(std::string(NO_FONT_MESSAGE));
    PdfFaces faces;
    auto regular = PdfFontFace::load(*sources.regular);
    if (!regular) return std::unexpected(regular.error());
    faces.regular = *regular;
    // A face that was not found is the regular one, already loaded.
    auto other = [&](const std::optional<FontSource>& source, PdfFontFace& into) -> document::DocumentResult<void> {
        if (!source) {
            into = faces.regular;
            return {};
        }
        auto loaded = load_font_face(source, *sources.regular);
        if (!loaded) return std::unexpected(loaded.error());
        into = *loaded;
        return {};
    };
    if (auto r = other(sources.bold, faces.bold); !r) return std::unexpected(r.error());
    if (auto r = other(sources.italic, faces.italic); !r) return std::unexpected(r.error());
    if (auto r = other(sources.bold_italic, faces.bold_italic); !r) return std::unexpected(r.error());
    return faces;
}

document::DocumentResult<PdfFaces> load_system_faces() { return load_pdf_faces(find_system_faces()); }


// ---- shaping ----------------------------------------------------------------------------------

namespace {

// Combining marks begin at U+0300 and need shaping. One character at or above the limit, such as
// the curly apostrophe U+2019, sends its whole text through shaping even when the face has the
// glyph.
constexpr char32_t PLAIN_LIMIT = 0x300;  // below: Latin, Greek-free text placed character by character

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// For a character the face places on its own (with no shaping and no other face), its glyph and
// its advance at `size`, as glyph_index and advance give them; false for any other character. The
// first 256 characters are read from the face's tables with no further look-up.
bool plain_glyph(const PdfFontFace::State& st, char32_t c, double size, std::uint32_t& glyph, double& advance) {
    if (c < st.low_glyphs.size()) {
        glyph = st.low_glyphs[c];
        if (glyph == 0) {
            // A control character without a glyph still counts as plain, with glyph 0 and half the
            // size as its advance. A printable one is refused, so that shape_text looks for
            // another face.
            if (!is_control_character(c)) return false;
            advance = 0.5 * size;
        } else {
            advance = static_cast<double>(st.low_advances[c]) * size / st.units_per_em;
        }
        return true;
    }
    if (c >= PLAIN_LIMIT) return false;
    glyph = st.glyph_of(c);
    if (glyph == 0) return false;
    const std::optional<FT_Fixed> units = st.units_of(c);
    // The same half-size advance as PdfFontFace::advance, so measuring and placing agree.
    advance = units ? static_cast<double>(*units) * size / st.units_per_em : 0.5 * size;
    return true;
}

bool is_emoji(char32_t c) {
    // The ranges are wide and take in plain symbols as well, such as the check mark U+2713; they
    // only choose the name used in the warning.
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF);
}

// Characters that take the face of the character before them.
bool joins_previous(char32_t c) {
    // The zero-width joiner, variation selectors and skin tones, like the marks below, only
    // combine with a neighbour inside one run. Choosing a face for them on their own could split
    // the sequence.
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
        (c >= 0x1F3FB && c <= 0x1F3FF))
        return true;
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// The name of a character's script in warnings.
std::string script_name(char32_t c) {
    // Tested before the script, because Unicode gives emoji no script of their own and they would
    // otherwise end up as "symbol".
    if (is_emoji(c)) return "Emoji";
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    switch (script) {
        case HB_SCRIPT_HAN: return "Chinese";
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA: return "Japanese";
        case HB_SCRIPT_HANGUL: return "Korean";
        case HB_SCRIPT_HEBREW: return "Hebrew";
        case HB_SCRIPT_ARABIC: return "Arabic";
        case HB_SCRIPT_SYRIAC: return "Syriac";
        case HB_SCRIPT_THAANA: return "Thaana";
        case HB_SCRIPT_DEVANAGARI: return "Devanagari";
        case HB_SCRIPT_BENGALI: return "Bengali";
        case HB_SCRIPT_TAMIL: return "Tamil";
        case HB_SCRIPT_THAI: return "Thai";
        case HB_SCRIPT_LAO: return "Lao";
        case HB_SCRIPT_KHMER: return "Khmer";
        case HB_SCRIPT_MYANMAR: return "Myanmar";
        case HB_SCRIPT_TIBETAN: return "Tibetan";
        case HB_SCRIPT_GEORGIAN: return "Georgian";
        case HB_SCRIPT_ARMENIAN: return "Armenian";
        case HB_SCRIPT_ETHIOPIC: return "Ethiopic";
        case HB_SCRIPT_GREEK: return "Greek";
        case HB_SCRIPT_CYRILLIC: return "Cyrillic";
        case HB_SCRIPT_LATIN: return "Latin";
        default: break;
    }
    return "symbol";
}

// The system font fontconfig sorts first among those that have the character (sans-serif, in the
// language given, bold and italic when asked: a family without that style gives its nearest one);
// looked up once per character, language and style with each configuration.
std::optional<FontSource> system_face_for(char32_t c, const char* language, bool bold, bool italic) {
    static std::unordered_map<std::uint64_t, std::optional<FontSource>> cache;
    static std::uint64_t cache_generation = 0;
    // The character sits above bit 10, bold is bit 9, italic bit 8, and the low byte is the first
    // letter of the language: U+4E2D in bold for "ja" gives 0x138B400 + 0x200 + 0x6A = 0x138B66A.
    // The languages passed in must therefore differ in their first letter, as "ja", "ko" and
    // "zh-cn" do.
    const std::uint64_t key = (std::uint64_t{c} << 10) | (bold ? 0x200u : 0u) | (italic ? 0x100u : 0u) |
                              (language ? static_cast<unsigned char>(language[0]) : 0u);
    // Guards the two statics above as well as fontconfig, so it is held until the answer is
    // stored.
    std::lock_guard lock(fontconfig_mutex());
    const LoadedFontconfig& loaded = loaded_fontconfig(false);
    if (cache_generation != loaded.generation) {
        cache.clear();
        cache_generation = loaded.generation;
    }
    // Characters no font has are stored too, as an empty answer, so the costly sort is not
    // repeated for them.
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    FcConfig* config = loaded.config;
    std::optional<FontSource> answer;
    if (config) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, c);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        if (language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
        if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
        if (italic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        for (int i = 0; set && i < set->nfont && !answer; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            // The character set in the pattern only influences the order, and fonts without the
            // character stay in the list, so each one is asked.
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            FontSource source;
            source.path = fs::path(reinterpret_cast<const char*>(file));
            source.index = static_cast<std::uint32_t>(std::max(index, 0));
            // A file of another format leaves the answer empty and the loop goes on to the next
            // font in the order.
            if (usable_font_file(source.path)) answer = source;
        }
        if (set) FcFontSetDestroy(set);
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pattern);
    }
    cache.emplace(key, answer);
    return answer;
}

// The language fontconfig is asked for a Han character: Japanese when the text has kana, Korean
// when it has Hangul, Chinese otherwise.
const char* han_language(const std::vector<char32_t>& characters) {
    // The first kana or Hangul met decides, so a text with both takes the language of whichever
    // comes earlier.
    for (char32_t c : characters) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) return "ja";
        if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
            return "ko";
    }
    return "zh-cn";
}

// Which face draws the character: 0 the face itself, n > 0 its fallback n - 1, -1 none.
int face_for(const PdfFontFace& face, char32_t c, const std::vector<char32_t>& characters) {
    const PdfFontFace::State& st = *face.state();
    // Control characters stay with the face even without a glyph, so no font is looked for and
    // none is reported missing.
    if (is_control_character(c) || face.glyph_index(c) != 0) return 0;
    if (auto known = st.fallback_of.find(c); known != st.fallback_of.end()) return known->second;
    int chosen = -1;
    // Fallbacks already loaded come first, in list order. That is what gives prefer_fallbacks its
    // effect, and it keeps a text to few faces; fontconfig and the language are asked only when
    // none of them has the character.
    for (std::size_t i = 0; i < st.fallbacks.size() && chosen < 0; ++i)
        if (st.fallbacks[i].glyph_index(c) != 0) chosen = static_cast<int>(i) + 1;
    if (chosen < 0) {
        const bool han = hb_unicode_script(hb_unicode_funcs_get_default(), c) == HB_SCRIPT_HAN;
        // The face's own style flags are passed on, so bold text gets a bold fallback where there
        // is one.
        const FT_Long style = st.core->face->style_flags;
        if (auto source = system_face_for(c, han ? han_language(characters) : nullptr,
                                          (style & FT_STYLE_FLAG_BOLD) != 0, (style & FT_STYLE_FLAG_ITALIC) != 0)) {
            auto loaded = PdfFontFace::load(*source);
            // fontconfig's record of the font's characters is checked against the face as FreeType
            // opened it; otherwise the run could come out with missing glyphs.
            if (loaded && loaded->glyph_index(c) != 0) {
                st.fallbacks.push_back(std::move(*loaded));
                // The size after appending is the new face's position plus one, the numbering
                // fallback_of uses.
                chosen = static_cast<int>(st.fallbacks.size());
            }
        }
    }
    if (chosen < 0) {
        std::string script = script_name(c);
        if (std::find(st.missing.begin(), st.missing.end(), script) == st.missing.end())
            st.missing.push_back(std::move(script));
    }
    // -1 is remembered as well, so a character no font has is searched for once per face until
    // prefer_fallbacks empties the map.
    st.fallback_of.emplace(c, chosen);
    return chosen;
}

struct Character {
    char32_t c;
    // In bytes of the UTF-8 text, as HarfBuzz's clusters are, while Item counts in characters.
    std::size_t offset;
    std::size_t bytes;
};

// A run of characters [first, last) drawn in `face` (-1: the missing-glyph box) at one level.
struct Item {
    std::size_t first;
    std::size_t last;
    int face;
    int level;
};

// Needs the run's length and direction filled in beforehand, and adds the glyphs and the width to
// it. HarfBuzz gives the glyphs of a right-to-left run already in visual order, from left to
// right.
void shape_item(const PdfFontFace& face, std::string_view text, const std::vector<Character>& characters,
                const Item& item, double size, ShapedRun& run) {
    const double scale = size / face.state()->units_per_em;
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed with the item's place in it, so letters can take their joined form
    // from neighbours outside the item, and clusters are offsets into the whole text.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(characters[item.first].offset), static_cast<int>(run.length));
    // Set before the guess, which fills in only what is still open: the direction comes from the
    // bidirectional level, the script and language from the text.
    hb_buffer_set_direction(buffer, run.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.state()->harfbuzz(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph glyph;
        glyph.index = info[i].codepoint;
        glyph.cluster = info[i].cluster;
        glyph.advance = position[i].x_advance * scale;
        glyph.x_offset = position[i].x_offset * scale;
        // HarfBuzz counts upwards and the run downwards, so the sign is turned.
        glyph.y_offset = -position[i].y_offset * scale;
        auto [c, n] = platform::decode_utf8_at(text, glyph.cluster);
        // A control character keeps its advance but is marked as not to be drawn.
        glyph.visible = !(n > 0 && is_control_character(c));
        run.width += glyph.advance;
        run.glyphs.push_back(glyph);
    }
    hb_buffer_destroy(buffer);
}

}  // namespace

// All or nothing: one character that is not plain empties the list and gives false. Empty text
// with a loaded face gives true and no glyphs.
bool plain_glyphs(const PdfFontFace& face, std::string_view text, double size, std::vector<ShapedGlyph>& glyphs) {
    glyphs.clear();
    if (!face.loaded()) return false;
    const PdfFontFace::State& st = *face.state();
    bool plain = true;
    for_each_character(text, [&](char32_t c, std::size_t offset, std::size_t) {
        if (!plain) return;
        ShapedGlyph glyph;
        if (!plain_glyph(st, c, size, glyph.index, glyph.advance)) {
            plain = false;
            return;
        }
        glyph.cluster = offset;
        glyph.visible = !is_control_character(c);
        glyphs.push_back(glyph);
    });
    if (!plain) glyphs.clear();
    return plain;
}

// Returns the runs in visual order from left to right, each with one face and one direction. Text
// that is not plain is split into items by face and bidirectional level, the items are put in
// visual order, and then each is shaped on its own.
std::vector<ShapedRun> shape_text(const PdfFontFace& face, std::string_view text, double size,
                                  TextDirection direction) {
    std::vector<ShapedRun> runs;
    if (text.empty()) return runs;
    // Plain text: one run, character by character. A right-to-left run goes through the
    // bidirectional algorithm even when it is Latin punctuation: its order is turned around and
    // brackets are mirrored.
    if (direction != TextDirection::RightToLeft) {
        ShapedRun run;
        if (plain_glyphs(face, text, size, run.glyphs)) {
            run.face = face;
            run.length = text.size();
            for (const ShapedGlyph& glyph : run.glyphs) run.width += glyph.advance;
            runs.push_back(std::move(run));
            return runs;
        }
    }
    std::vector<Character> characters;
    for_each_character(text, [&](char32_t c, std::size_t offset, std::size_t n) {
        characters.push_back(Character{c, offset, n});
    });
    // Characters no font has: the face's missing glyph, character by character.
    auto box_run = [&](const PdfFontFace& with, std::size_t first, std::size_t last, ShapedRun& run) {
        for (std::size_t i = first; i < last; ++i) {
            const Character& ch = characters[i];
            ShapedGlyph glyph;
            glyph.index = with.glyph_index(ch.c);
            glyph.advance = with.advance(ch.c, size);
            glyph.cluster = ch.offset;
            glyph.visible = !is_control_character(ch.c);
            run.width += glyph.advance;
            run.glyphs.push_back(glyph);
        }
    };

    // Levels of the bidirectional algorithm, the paragraph's direction from its first strong
    // character unless it is given.
    std::vector<FriBidiChar> logical(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) logical[i] = characters[i].c;
    std::vector<FriBidiCharType> types(characters.size());
    std::vector<FriBidiBracketType> brackets(characters.size());
    std::vector<FriBidiLevel> levels(characters.size(), 0);
    const auto length = static_cast<FriBidiStrIndex>(characters.size());
    fribidi_get_bidi_types(logical.data(), length, types.data());
    fribidi_get_bracket_types(logical.data(), length, types.data(), brackets.data());
    // FRIBIDI_PAR_ON leaves the paragraph's direction to the text.
    FriBidiParType paragraph = direction == TextDirection::LeftToRight   ? FRIBIDI_PAR_LTR
                               : direction == TextDirection::RightToLeft ? FRIBIDI_PAR_RTL
                                                                         : FRIBIDI_PAR_ON;
    // 0 means the levels could not be worked out; with all of them at zero the text is laid out
    // from left to right in its stored order.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &paragraph, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), 0);

    std::vector<char32_t> plain_characters(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) plain_characters[i] = characters[i].c;
    std::vector<Item> items;
    int previous_face = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].c;
        int which = (i > 0 && joins_previous(c)) ? previous_face : face_for(face, c, plain_characters);
        // Blanks and punctuation the face has stay with the run they are in.
        if (which == 0 && i > 0 && previous_face > 0 && levels[i] == levels[i - 1] &&
            face.state()->fallbacks[previous_face - 1].glyph_index(c) != 0 &&
            hb_unicode_script(hb_unicode_funcs_get_default(), c) == HB_SCRIPT_COMMON)
            which = previous_face;
        previous_face = which;
        const int level = levels[i];
        if (!items.empty() && items.back().face == which && items.back().level == level)
            items.back().last = i + 1;
        else
            items.push_back(Item{i, i + 1, which, level});
    }

    // Visual order: from the highest level down to the lowest odd one, every sequence of items at
    // that level or higher is reversed.
    int highest = 0;
    // Above any level that occurs, so text without an odd level skips the reversal.
    int lowest_odd = 255;
    for (const Item& item : items) {
        highest = std::max(highest, item.level);
        if (item.level % 2 == 1) lowest_odd = std::min(lowest_odd, item.level);
    }
    // Items A to E at levels 0, 1, 2, 1, 0: level 2 reverses C alone, level 1 reverses B C D, and
    // the order becomes A D C B E. Only whole items move here; the glyphs inside them are ordered
    // when the item is shaped.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < items.size();) {
            if (items[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < items.size() && items[j].level >= level) ++j;
            std::reverse(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }

    for (const Item& item : items) {
        ShapedRun run;
        // Every character has its face by now, so the list no longer grows. The run takes a copy,
        // which keeps the face loaded for as long as the run is kept.
        run.face = item.face > 0 ? face.state()->fallbacks[item.face - 1] : face;
        run.start = characters[item.first].offset;
        // The item's last is one past its end, so the next character's offset, or the end of the
        // text, closes the run and multi-byte characters are counted whole.
        const std::size_t end =
            item.last < characters.size() ? characters[item.last].offset : text.size();
        run.length = end - run.start;
        run.right_to_left = item.level % 2 == 1;
        if (item.face < 0) {
            box_run(face, item.first, item.last, run);
            // box_run goes in stored order, unlike HarfBuzz, so a right-to-left run is turned
            // around here.
            if (run.right_to_left) std::reverse(run.glyphs.begin(), run.glyphs.end());
        } else {
            shape_item(run.face, text, characters, item, size, run);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

double PdfFontFace::text_width(std::string_view text, double size, TextDirection direction) const {
    // The layout measures every word: plain text is summed as it is read, with no runs built.
    if (loaded() && direction != TextDirection::RightToLeft) {
        double width = 0;
        bool plain = true;
        for_each_character(text, [&](char32_t c, std::size_t, std::size_t) {
            if (!plain) return;
            std::uint32_t glyph = 0;
            double advance = 0;
            if (!plain_glyph(*state_, c, size, glyph, advance)) plain = false;
            else width += advance;
        });
        if (plain) return width;
    }
    // The sum so far is dropped and the text measured again from its start, since shaping can
    // change the advances of the plain characters too.
    double width = 0;
    for (const ShapedRun& run : shape_text(*this, text, size, direction)) width += run.width;
    return width;
}

std::vector<double> character_advances(const PdfFontFace& face, std::string_view text, double size) {
    // One entry per byte, with the advance at the first byte of each cluster and zeros elsewhere:
    // "aé" takes three bytes and gives the width of a, the width of é and 0. Characters drawn as
    // one cluster have their whole width at its first byte.
    std::vector<double> advances(text.size(), 0.0);
    for (const ShapedRun& run : shape_text(face, text, size))
        for (const ShapedGlyph& glyph : run.glyphs)
            if (glyph.cluster < advances.size()) advances[glyph.cluster] += glyph.advance;
    return advances;
}

bool system_font_has(char32_t character) {
    const bool han = hb_unicode_script(hb_unicode_funcs_get_default(), character) == HB_SCRIPT_HAN;
    // Asks for the upright regular style, with Chinese for Han characters, through the same cache
    // as shaping, so asking again costs no new sort.
    return system_face_for(character, han ? "zh-cn" : nullptr, false, false).has_value();
}

std::optional<std::string> missing_scripts_warning(const std::vector<std::string>& scripts) {
    if (scripts.empty()) return std::nullopt;
    std::string names;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // The last name is joined with "and", the others with commas: "Hebrew", "Hebrew and Thai",
        // "Arabic, Hebrew and Thai".
        if (i > 0) names += i + 1 == scripts.size() ? " and " : ", ";
        names += scripts[i];
    }
    return "this computer has no font for " + names +
           " text, so it is empty boxes in the PDF; install one and convert again";
}

}  // namespace quintavel::pdf
