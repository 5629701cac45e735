// The office-document-to-PDF converter of the office worker: DOCX through the document model and
// the document PDF layout, XLSX through the workbook reader and the same layout's tables, PPTX one
// page per slide at the slide's size with each shape's text frame at its place and its pictures.
// Text is drawn with the font files handed in, and characters none of them has with a system font
// that has them; what the converter cannot draw is reported as warnings.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::office {

enum class OfficeFormat : std::uint8_t { Docx, Pptx, Xlsx };

// One note of the converter about the document.
struct OfficeWarning {
    enum class Kind : std::uint8_t {
        UnsupportedElement,  // a part not drawn at all (a chart, SmartArt, an EMF or WMF picture)
        PartialRendering,    // drawn, but not all of it
        Fallback,            // drawn as something else
        Skipped,             // a part that could not be read: the conversion is not complete
    };
    Kind kind = Kind::UnsupportedElement;
    // What it is about ("chart", "picture word/media/image1.emf", ...).
    std::string element;
    // Why (for a skipped part: the reason the conversion fails with).
    std::string reason;

    bool operator==(const OfficeWarning&) const = default;
};

// "unsupported element: chart (not drawn)", "skipped: ppt/slides/slide2.xml (reason)", ...
std::string office_warning_text(const OfficeWarning& warning);

// Font faces read from font files held in memory (FreeType), asked in order for each character.
class OfficeFonts {
public:
    // Faces of the files, in order; a file that is not a usable font is passed over. The bytes must
    // outlive this object.
    explicit OfficeFonts(std::span<const std::span<const std::uint8_t>> files);
    ~OfficeFonts();
    OfficeFonts(const OfficeFonts&) = delete;
    OfficeFonts& operator=(const OfficeFonts&) = delete;

    std::size_t face_count() const;
    // Whether one of the faces maps the character to a glyph.
    bool covers(char32_t c) const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The characters of the UTF-8 text that neither a face nor a system font covers (those the PDF
// shows as empty boxes), in order, each time they occur (invalid UTF-8 counts as U+FFFD).
std::string office_missing_characters(const OfficeFonts& fonts, std::string_view text);

struct OfficeConvertOptions {
    // The font files, in order: regular, bold, italic and bold italic of the default family first,
    // then faces for other scripts.
    std::vector<std::span<const std::uint8_t>> fonts;
    std::string default_family = "Noto Sans";
    // Only read the document (and give the warnings of reading); no PDF is made. For the fuzz
    // targets of the readers.
    bool read_only = false;
};

struct OfficePdf {
    std::string pdf;
    std::vector<OfficeWarning> warnings;
};

// Converts the document's bytes. Failures: "unsupported file format: {}", "I/O error: {}",
// "parse error: {}", "render error: {}", "file is encrypted/password-protected and cannot be
// converted".
std::expected<OfficePdf, std::string> convert_office_bytes(OfficeFormat format, std::span<const std::uint8_t> bytes,
                                                           const OfficeConvertOptions& options);

// Biggest part of a package the converter unpacks (larger ones are a parse error).
inline constexpr std::uint64_t OFFICE_PART_LIMIT = std::uint64_t{256} << 20;
// Most slides, and most shapes of one slide, the converter reads.
inline constexpr std::size_t OFFICE_SLIDE_LIMIT = 10000;

}  // namespace quintavel::office
