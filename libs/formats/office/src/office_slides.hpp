// Presentations for the office converter: the slides of a PPTX package read into a small model
// (shapes with their text frames and pictures, in points), and that model drawn as PDF pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/office/office_pdf.hpp"
#include "quintavel/pdf/pdf_layout.hpp"

namespace quintavel::office::detail {

struct SlideRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    double size = 18;           // points
    std::uint32_t colour = 0;   // 0xRRGGBB
    bool line_break = false;    // a break inside the paragraph (no text)
};

struct SlideParagraph {
    std::vector<SlideRun> runs;
    std::uint8_t align = 0;     // 0 left, 1 centre, 2 right
    double empty_size = 18;     // the height of a paragraph without text
};

struct SlideRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct SlideShape {
    enum class Kind : std::uint8_t { Text, Picture };
    Kind kind = Kind::Text;
    SlideRect rect;
    // Text frame: paragraphs, insets (left, top, right, bottom), vertical anchor (0 top, 1 middle,
    // 2 bottom), and the shape's fill colour when it is a filled rectangle.
    std::vector<SlideParagraph> paragraphs;
    double insets[4] = {7.2, 3.6, 7.2, 3.6};
    std::uint8_t anchor = 0;
    std::optional<std::uint32_t> fill;
    // Picture: the file's bytes and its lower-cased extension.
    std::string picture;
    std::string picture_extension;
    std::string picture_name;
};

struct Slide {
    std::vector<SlideShape> shapes;
};

struct Presentation {
    double width = 720;   // 10 x 7.5 inches, the default slide size
    double height = 540;
    std::vector<Slide> slides;
};

// Reads the PPTX package; warnings get what is not drawn. Failures are "parse error: ..." texts.
std::expected<Presentation, std::string> read_pptx(std::span<const std::uint8_t> bytes,
                                                   std::vector<OfficeWarning>& warnings);

// One PDF page per slide, at the slide's size, drawn with the faces (other faces to fall back on
// are the faces' preferred ones). Failures are "render error: ..." texts.
std::expected<std::string, std::string> write_slides_pdf(const Presentation& presentation, const pdf::PdfFaces& faces,
                                                         std::vector<OfficeWarning>& warnings);

}  // namespace quintavel::office::detail
