// PDF pages drawn in-process: fonts measured with FreeType and embedded by cairo as subsets, a
// canvas of pages of any size with text, rules, boxes and pictures in top-down coordinates, and the
// document layout that puts a `Document` on A4 pages from the top down (greedy line breaking,
// headings, paragraphs, list items and ruled tables; no hyphenation or justification). Text that
// is not plain Latin is shaped with HarfBuzz, paragraphs are ordered line by line with the Unicode
// bidirectional algorithm (FriBidi) and right-to-left ones are aligned right, and a character the
// face lacks is drawn with a system font that has it (fontconfig).
//
// The same input gives the same bytes: the finished file has no Info dictionary (no producer, no
// date) and a file identifier computed from its content.
//
// Threads: the objects here are not shared between threads; each conversion loads its own faces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/platform/fonts.hpp"

namespace quintavel::platform {
class CancelFlag;
}  // namespace quintavel::platform

namespace quintavel::pdf {

// ---- Page geometry of the document layout (points, y downwards from the top edge) ----------

inline constexpr double LAYOUT_PAGE_WIDTH = 595;
inline constexpr double LAYOUT_PAGE_HEIGHT = 842;
inline constexpr double LAYOUT_TOP = 56;      // cursor start
inline constexpr double LAYOUT_BOTTOM = 786;  // bottom limit
inline constexpr double LAYOUT_LEFT = 56;
inline constexpr double LAYOUT_TEXT_WIDTH = 483;
inline constexpr double LAYOUT_LINE_FACTOR = 1.35;  // line height = factor x font size
inline constexpr double LAYOUT_BODY_SIZE = 11;
inline constexpr double LAYOUT_TABLE_SIZE = 10;

// The type size of a heading level: 20, 16, 13 for levels 1, 2, 3; 11 otherwise.
double heading_size(std::uint8_t level);

// ---- Fonts -----------------------------------------------------------------------------------

// The direction text is shaped in: `Auto` orders it with the bidirectional algorithm in the
// direction of its first strong character; the others take it as one run of a line already in
// visual order, at an even (left-to-right) or odd (right-to-left) embedding level.
enum class TextDirection : std::uint8_t { Auto, LeftToRight, RightToLeft };

// Where a face comes from: a font file (TTF, OTF or a TTC collection) and the face's index in it.
// When `bytes` is empty the file at `path` is read; otherwise `path` only names the font in
// messages (embedded fonts may give any name).
struct FontSource {
    std::filesystem::path path;
    platform::FontBytes bytes;
    std::uint32_t index = 0;

    bool operator==(const FontSource&) const = default;
};

// One loaded face: FreeType measures it, the PDF canvas draws with it and embeds the subset of
// the glyphs used. Copies share the face.
class PdfFontFace {
public:
    PdfFontFace();
    ~PdfFontFace();
    PdfFontFace(const PdfFontFace&);
    PdfFontFace& operator=(const PdfFontFace&);
    PdfFontFace(PdfFontFace&&) noexcept;
    PdfFontFace& operator=(PdfFontFace&&) noexcept;

    // Loads the face. Errors: "PATH: SYSTEM ERROR" when the file cannot be read, "PATH: not a
    // usable font" when its data is not a font FreeType and cairo accept.
    static document::DocumentResult<PdfFontFace> load(const FontSource& source);

    bool loaded() const { return state_ != nullptr; }
    const FontSource& source() const;
    // The glyph of a character (Unicode scalar value); 0 when the character map has none or the
    // face has no character map.
    std::uint32_t glyph_index(char32_t character) const;
    // The horizontal advance of a character at `size` points: the glyph's advance in font units x
    // size / units per em; 0.5 x size for a character without a glyph.
    double advance(char32_t character, double size) const;
    // The sum of the advances of the characters of the UTF-8 text (invalid sequences count as
    // U+FFFD); 0 for the empty text.
    double text_width(std::string_view text, double size, TextDirection direction = TextDirection::Auto) const;
    // Vertical metrics at `size` points (ascender positive, descender negative, as the font says).
    double ascender(double size) const;
    double descender(double size) const;
    // The scripts ("Chinese", "Hebrew", "Emoji", ...) of characters that neither this face nor any
    // system font has, met so far while shaping with it; in the order they were met.
    std::vector<std::string> missing_scripts() const;
    // Faces asked, in order, before the system fonts for characters this face lacks (faces already
    // asked are passed over). Copies of the face share them.
    void prefer_fallbacks(std::span<const PdfFontFace> faces) const;

    struct State;
    const State* state() const { return state_.get(); }

private:
    std::shared_ptr<State> state_;
};

// The four faces of the layout, indexed italic x 2 + bold.
struct PdfFaces {
    PdfFontFace regular;
    PdfFontFace bold;
    PdfFontFace italic;
    PdfFontFace bold_italic;

    const PdfFontFace& face(bool is_bold, bool is_italic) const;
    // The missing scripts of the four faces, each once.
    std::vector<std::string> missing_scripts() const;
    // The same preferred faces for all four.
    void prefer_fallbacks(std::span<const PdfFontFace> faces) const;
};

// One glyph of a shaped run: its index in the run's face, its advance and offsets in points, and
// the byte offset (in the shaped text) of the first character of its cluster. An invisible glyph
// (a control character) takes its room but is not drawn.
struct ShapedGlyph {
    std::uint32_t index = 0;
    double advance = 0;
    double x_offset = 0;
    double y_offset = 0;
    std::size_t cluster = 0;
    bool visible = true;
};

// A run of the text in one face and one direction: the bytes [start, start + length) of the text,
// its glyphs in drawing order (left to right) and its width.
struct ShapedRun {
    PdfFontFace face;
    std::size_t start = 0;
    std::size_t length = 0;
    bool right_to_left = false;
    std::vector<ShapedGlyph> glyphs;
    double width = 0;
};

// The UTF-8 text (invalid sequences are U+FFFD) at `size` points in the face, as runs in visual
// order. Text of the first 768 characters that the face has is placed character by character
// with the face's advances; other text is split by the bidirectional algorithm and by the face
// that has each character (the face, else the first system font fontconfig sorts for it in the
// face's weight and slant, Chinese, Japanese or Korean by the text around a Han character) and
// shaped with HarfBuzz. A character no font has is the face's missing glyph, 0.5 x size wide, and
// its script is noted. With `TextDirection::RightToLeft` no text is plain.
std::vector<ShapedRun> shape_text(const PdfFontFace& face, std::string_view text, double size,
                                  TextDirection direction = TextDirection::Auto);
// The advance of every character of the shaped text at its byte offset (0 at the other bytes);
// a cluster's advance is its first character's.
std::vector<double> character_advances(const PdfFontFace& face, std::string_view text, double size);

// Whether a system font (one fontconfig knows) has the character.
bool system_font_has(char32_t character);

// The warning of a document whose PDF has characters of these scripts as empty boxes; none when
// the list is empty.
std::optional<std::string> missing_scripts_warning(const std::vector<std::string>& scripts);

// Where the four faces come from; a face left out uses the regular one.
struct FontSources {
    std::optional<FontSource> regular;
    std::optional<FontSource> bold;
    std::optional<FontSource> italic;
    std::optional<FontSource> bold_italic;
};

// The fontconfig patterns of the four faces, in the order regular, bold, italic, bold italic.
inline constexpr std::string_view SYSTEM_FACE_PATTERNS[] = {
    "sans-serif", "sans-serif:bold", "sans-serif:italic", "sans-serif:bold:italic"};

// The face fontconfig (its library, asked in this process) matches for PATTERN in fontconfig's
// pattern syntax, with its substitutions applied, as `fc-match PATTERN` would answer: the font
// file and the face index in it. None when nothing matches or the file is not a usable font file.
std::optional<FontSource> find_system_face(std::string_view pattern);
// True when PATH is an existing regular file (links followed) ending in ttf, otf or ttc (any case).
bool usable_face_file(const std::filesystem::path& path);
// The four system faces, looked up in turn with one loaded configuration.
FontSources find_system_faces();

// Loads `face`, or the regular source when `face` is none.
document::DocumentResult<PdfFontFace> load_font_face(const std::optional<FontSource>& face, const FontSource& regular);
// Loads the four faces in the order regular, bold, italic, bold italic. Without a regular source:
// "no system font found to lay out the PDF".
document::DocumentResult<PdfFaces> load_pdf_faces(const FontSources& sources);

// What gives the layout its faces. The default looks the faces up with fontconfig.
using PdfFaceLoader = std::function<document::DocumentResult<PdfFaces>()>;
document::DocumentResult<PdfFaces> load_system_faces();

// The width of the text in the face for (bold, italic) at `size` points.
double text_width(const PdfFaces& faces, std::string_view text, bool bold, bool italic, double size);

// ---- Line breaking ---------------------------------------------------------------------------

// A piece of a line: its text (trailing blanks kept), its offset from the start of the line and
// its flags.
struct LinePiece {
    std::string text;
    double x = 0;
    bool bold = false;
    bool italic = false;
    TextDirection direction = TextDirection::Auto;

    bool operator==(const LinePiece&) const = default;
};

struct LayoutLine {
    std::vector<LinePiece> pieces;
    double size = 0;

    bool operator==(const LayoutLine&) const = default;
};

// Breaks the runs greedily into lines at most `width` wide (never an empty list): line feeds start
// new lines, tabs become four blanks, text is cut after every blank, and a piece wider than a
// line is broken by characters (at least one character per line). With `force_bold` every piece
// is bold. Text with right-to-left characters is ordered by the bidirectional algorithm over the
// whole runs (one paragraph, its direction from its first strong character): each line is put in
// visual order as pieces of one embedding level and style, and the lines of a right-to-left
// paragraph end at `width`.
std::vector<LayoutLine> break_lines(const PdfFaces& faces, std::span<const document::Run> runs, double size, double width,
                                    bool force_bold);
// Whether the first strong character of the runs (as the bidirectional algorithm sees them) is a
// right-to-left one.
bool runs_right_to_left(std::span<const document::Run> runs);

// The widths of table columns from their natural widths before the final scaling: each gets its
// share of the text width, at least 0.4 x text width / column count.
std::vector<double> column_widths(std::span<const double> natural);

// ---- Canvas ----------------------------------------------------------------------------------

struct PdfColor {
    double red = 0;  // 0 to 1
    double green = 0;
    double blue = 0;

    bool operator==(const PdfColor&) const = default;
};

inline constexpr PdfColor PDF_BLACK{0, 0, 0};
inline constexpr PdfColor PDF_RULE_GREY{150.0 / 255, 150.0 / 255, 150.0 / 255};

// A PDF being drawn, page by page. Coordinates are points with y downwards from the top edge of
// the page. Text is drawn as the runs `shape_text` gives, so measured and drawn widths agree, with
// its characters attached to the glyphs (the text can be copied out); the faces used are embedded as subsets. Drawing calls before
// the first `begin_page` are ignored.
class PdfCanvas {
public:
    PdfCanvas();
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // Ends the current page (if any) and starts a new one of the given size.
    void begin_page(double width, double height);
    // Filled text starting at (x, baseline).
    void draw_text(const PdfFontFace& face, std::string_view text, double x, double baseline, double size,
                   PdfColor color = PDF_BLACK, TextDirection direction = TextDirection::Auto);
    // Every piece of every line; line n has its baseline at top + n x line_height + the line's size.
    void draw_lines(const PdfFaces& faces, std::span<const LayoutLine> lines, double x, double top,
                    double line_height, PdfColor color = PDF_BLACK);
    // The outline of a rectangle (top-left, top-right, bottom-right, bottom-left; miter limit 10).
    void stroke_rect(double x, double y, double width, double height, PdfColor color, double line_width);
    void fill_rect(double x, double y, double width, double height, PdfColor color);
    void stroke_line(double x0, double y0, double x1, double y1, PdfColor color, double line_width);
    // The picture (straight alpha) scaled into the rectangle. With `jpeg`, the JPEG file the
    // pixels were decoded from, that file is embedded as it is in place of the pixels.
    void draw_picture(const codec::RgbaPicture& picture, double x, double y, double width, double height,
                      std::string_view jpeg = {});

    std::size_t page_count() const;
    // Ends the last page and gives the file's bytes (no Info dictionary, identifier from the
    // content). A document without pages gets one empty page of the default size. Error:
    // "PDF: DESCRIPTION". The canvas is spent afterwards.
    document::DocumentResult<std::string> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// ---- Document layout -------------------------------------------------------------------------

// One text item of a laid-out page: text at (x, baseline) in the face for (bold, italic).
struct TextItem {
    std::string text;
    double x = 0;
    double baseline = 0;
    double size = 0;
    bool bold = false;
    bool italic = false;
    TextDirection direction = TextDirection::Auto;

    bool operator==(const TextItem&) const = default;
};

// The outline of one table cell.
struct LayoutBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const LayoutBox&) const = default;
};

// One laid-out page (A4): its text items in drawing order, then its boxes.
struct LayoutPage {
    std::vector<TextItem> items;
    std::vector<LayoutBox> boxes;

    bool operator==(const LayoutPage&) const = default;
};

// The pages of the document, top-down, as the PDF will show them (pages holding nothing are not
// emitted).
std::vector<LayoutPage> layout_document_pages(const document::Document& document, const PdfFaces& faces);
// The error of a layout stopped by its cancel flag.
inline constexpr std::string_view LAYOUT_CANCELLED = "cancelled";

// The PDF of the document laid out on A4 pages. Errors: "PDF: DESCRIPTION"; LAYOUT_CANCELLED when
// `cancel` (looked at before every block and table row) was set.
// When `warnings` is given, the warning of characters drawn as empty boxes is added to it.
document::DocumentResult<std::string> layout_document_pdf(const document::Document& document, const PdfFaces& faces,
                                                const platform::CancelFlag* cancel = nullptr,
                                                std::vector<std::string>* warnings = nullptr);
// The same with faces from the loader (fontconfig's by default); its error is returned as is.
document::DocumentResult<std::string> write_document_pdf(const document::Document& document,
                                               const PdfFaceLoader& load_faces = load_system_faces,
                                               const platform::CancelFlag* cancel = nullptr,
                                               std::vector<std::string>* warnings = nullptr);

}  // namespace quintavel::pdf
