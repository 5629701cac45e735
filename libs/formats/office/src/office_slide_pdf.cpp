// Slides as PDF pages: one page per slide at the slide's size, each shape's fill, picture and text
// frame at its place. Text is broken into lines at blanks inside the frame's width (words wider
// than the frame by characters) and drawn on the layout's canvas: shaped, right-to-left runs in
// their order, and characters the default family lacks in the other faces given, else in a
// system font that has them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "office_slides.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::office::detail {

namespace {

constexpr double LINE_SPACING = 1.2;
// The most pixels a picture on a slide is decoded to (larger ones are left out).
constexpr std::uint64_t PICTURE_PIXEL_LIMIT = std::uint64_t{64} << 20;

// Text of one run on a line, drawn as one piece from its offset.
struct LineSegment {
    const SlideRun* run;
    std::string text;
    double x = 0;
};

struct TextLine {
    std::vector<LineSegment> segments;
    double width = 0;       // up to the end of the last character that is not a blank
    double size = 0;        // the largest type size on the line
    std::uint8_t align = 0;
};

bool same_look(const SlideRun& a, const SlideRun& b) {
    return a.bold == b.bold && a.italic == b.italic && a.size == b.size && a.colour == b.colour;
}

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

class LineBreaker {
public:
    LineBreaker(const pdf::PdfFaces& faces, double width) : faces_(faces), width_(std::max(width, 1.0)) {}

    void paragraph(const SlideParagraph& p) {
        align_ = p.align;
        start_line(p.empty_size);
        for (const SlideRun& run : p.runs) {
            if (run.line_break) {
                start_line(run.size);
                continue;
            }
            std::string piece;
            auto flush_piece = [&] {
                if (!piece.empty()) place_piece(piece, run);
                piece.clear();
            };
            const std::string& text = run.text;
            for (std::size_t i = 0; i < text.size();) {
                auto [c, n] = platform::decode_utf8_at(text, i);
                if (n == 0) {
                    c = 0xFFFD;
                    n = 1;
                }
                const std::size_t at = i;
                i += n;
                if (c == '\t') c = ' ';
                if (c == '\n' || c == '\r' || c == 0x0B) {
                    flush_piece();
                    start_line(run.size);
                    continue;
                }
                if (c < 0x20) continue;
                if (c == ' ' || c == 0xFFFD) platform::append_utf8(piece, c);
                else piece.append(text, at, n);
                if (c == ' ') flush_piece();
            }
            flush_piece();
        }
        // An empty paragraph keeps the height of its own type size.
    }

    std::vector<TextLine> take() { return std::move(lines_); }

private:
    const pdf::PdfFontFace& face(const SlideRun& run) const { return faces_.face(run.bold, run.italic); }

    double width_of(std::string_view text, const SlideRun& run) const { return face(run).text_width(text, run.size); }

    void start_line(double size) {
        lines_.push_back(TextLine{});
        lines_.back().size = size;
        lines_.back().align = align_;
        x_ = 0;
        fresh_ = true;
    }

    void append(std::string_view text, const SlideRun& run) {
        TextLine& line = lines_.back();
        if (fresh_) {
            line.size = run.size;
            fresh_ = false;
        }
        line.size = std::max(line.size, run.size);
        // Pieces in a row of one look (editors split text of mixed scripts into runs) are one
        // segment, so that it is shaped and ordered as a whole.
        if (!line.segments.empty() && x_ > 0 && same_look(*line.segments.back().run, run))
            line.segments.back().text.append(text);
        else
            line.segments.push_back(LineSegment{&run, std::string(text), x_});
        const std::string_view inked = without_trailing_blanks(text);
        if (!inked.empty()) line.width = x_ + width_of(inked, run);
        x_ += width_of(text, run);
    }

    void place_piece(std::string_view piece, const SlideRun& run) {
        const double full = width_of(piece, run);
        const double trimmed = width_of(without_trailing_blanks(piece), run);
        if (x_ > 0 && x_ + trimmed > width_) start_line(run.size);
        if (trimmed <= width_ - x_ || full <= width_) {
            append(piece, run);
            return;
        }
        // Wider than the frame: broken by characters, at least one per line.
        const std::vector<double> advances = pdf::character_advances(face(run), piece, run.size);
        std::size_t from = 0;
        while (from < piece.size()) {
            const double available = width_ - x_;
            std::size_t to = from;
            double w = 0;
            while (to < piece.size()) {
                auto [c, n] = platform::decode_utf8_at(piece, to);
                if (n == 0) n = 1;
                double advance = 0;
                for (std::size_t k = to; k < to + n && k < advances.size(); ++k) advance += advances[k];
                if (to > from && w + advance > available) break;
                w += advance;
                to += n;
            }
            append(piece.substr(from, to - from), run);
            from = to;
            if (from < piece.size()) start_line(run.size);
            if (width_of(without_trailing_blanks(piece.substr(from)), run) <= width_) {
                if (from < piece.size()) append(piece.substr(from), run);
                return;
            }
        }
    }

    const pdf::PdfFaces& faces_;
    double width_;
    double x_ = 0;
    bool fresh_ = true;
    std::uint8_t align_ = 0;
    std::vector<TextLine> lines_;
};

pdf::PdfColor colour_of(std::uint32_t rgb) {
    return pdf::PdfColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

void draw_text(pdf::PdfCanvas& canvas, const pdf::PdfFaces& faces, const SlideShape& shape) {
    const double left = shape.rect.x + shape.insets[0];
    const double top = shape.rect.y + shape.insets[1];
    const double width = shape.rect.width - shape.insets[0] - shape.insets[2];
    const double height = shape.rect.height - shape.insets[1] - shape.insets[3];
    LineBreaker breaker(faces, width);
    for (const SlideParagraph& p : shape.paragraphs) breaker.paragraph(p);
    std::vector<TextLine> lines = breaker.take();
    double total = 0;
    for (const TextLine& line : lines) total += line.size * LINE_SPACING;
    double y = top;
    if (shape.anchor == 1) y = top + (height - total) / 2;
    if (shape.anchor == 2) y = top + height - total;

    for (const TextLine& line : lines) {
        const double line_height = line.size * LINE_SPACING;
        // The baseline: the line's ascent (about 0.8 of the size below the line's top, plus half
        // the extra spacing).
        const double baseline = y + line.size * (0.8 + (LINE_SPACING - 1) / 2);
        double offset = 0;
        if (line.align == 1) offset = (width - line.width) / 2;
        if (line.align == 2) offset = width - line.width;
        for (const LineSegment& segment : line.segments)
            canvas.draw_text(faces.face(segment.run->bold, segment.run->italic), segment.text,
                             left + offset + segment.x, baseline, segment.run->size, colour_of(segment.run->colour));
        y += line_height;
    }
}

// Draws the picture into its frame; false when it cannot be decoded.
bool draw_picture(pdf::PdfCanvas& canvas, const SlideShape& shape) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(shape.picture.data());
    auto decoded = codec::decode_picture_bytes(std::span(data, shape.picture.size()), shape.picture_extension);
    if (!decoded) return false;
    const codec::Picture& picture = decoded->picture;
    if (picture.width == 0 || picture.height == 0 ||
        std::uint64_t{picture.width} * picture.height > PICTURE_PIXEL_LIMIT || picture.width > 32767 ||
        picture.height > 32767)
        return false;
    // A JPEG whose pixels were not turned goes into the PDF as it is.
    const bool as_is = decoded->source_format == codec::PictureFormat::Jpeg && decoded->orientation <= 1;
    canvas.draw_picture(codec::to_rgba8(picture), shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height,
                        as_is ? std::string_view(shape.picture) : std::string_view());
    return true;
}

bool usable(double v) { return std::isfinite(v) && std::abs(v) < 1e6; }

}  // namespace

std::expected<std::string, std::string> write_slides_pdf(const Presentation& presentation, const pdf::PdfFaces& faces,
                                                         std::vector<OfficeWarning>& warnings) {
    pdf::PdfCanvas canvas;
    for (const Slide& slide : presentation.slides) {
        canvas.begin_page(presentation.width, presentation.height);
        for (const SlideShape& shape : slide.shapes) {
            const SlideRect& r = shape.rect;
            if (!usable(r.x) || !usable(r.y) || !usable(r.width) || !usable(r.height)) continue;
            if (shape.fill && r.width > 0 && r.height > 0) canvas.fill_rect(r.x, r.y, r.width, r.height, colour_of(*shape.fill));
            if (shape.kind == SlideShape::Kind::Picture) {
                if (r.width <= 0 || r.height <= 0) continue;
                if (!draw_picture(canvas, shape))
                    warnings.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement,
                                                     "picture " + shape.picture_name, "not drawn: it cannot be decoded"});
            } else {
                draw_text(canvas, faces, shape);
            }
        }
    }
    auto pdf = canvas.finish();
    if (!pdf) return std::unexpected("render error: " + pdf.error());
    return std::move(*pdf);
}

}  // namespace quintavel::office::detail
