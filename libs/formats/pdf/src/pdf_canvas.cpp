// The PDF canvas: cairo's PDF surface drawing into memory, the shaped runs the layout measured
// placed glyph by glyph with their characters attached, and one rewrite with qpdf so that the file has no Info dictionary
// (cairo's producer and creation date) and an identifier computed from its content.
#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>

#include "quintavel/pdf/pdf_internal.hpp"
#include "pdf_layout_internal.hpp"
#include "quintavel/pdf/pdf_layout.hpp"

namespace quintavel::pdf {

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::exception&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

// The file cairo wrote, without the Info dictionary, streams as they are (uncompressed ones
// deflated), objects in object streams, identifier from the content.
document::DocumentResult<std::string> rewrite_pdf(const std::string& bytes) {
    try {
        auto pdf = detail::quiet_qpdf();
        pdf->processMemoryFile("pdf", bytes.data(), bytes.size(), nullptr);
        pdf->getTrailer().removeKey("/Info");
        QPDFWriter writer(*pdf);
        writer.setOutputMemory();
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& error) {
        return std::unexpected("PDF: " + detail::library_error_text(error));
    }
}

}  // namespace

// Drawing calls of one kind in a row are gathered and handed to cairo as one operation: text of
// one face, size and colour as one glyph run, outlines of one colour and width as one path. A
// page of a long table is then a few operations instead of thousands.
struct PdfCanvas::State {
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::size_t pages = 0;
    bool finished = false;

    enum class Pending { None, Text, Outlines } pending = Pending::None;
    cairo_font_face_t* text_face = nullptr;
    double text_size = 0;
    PdfColor color;
    double line_width = 0;
    std::vector<cairo_glyph_t> glyphs;
    // The characters of the glyphs and which glyphs show which characters, both in the order of
    // the text (a right-to-left run's glyphs are listed from the right).
    std::string text;
    std::vector<cairo_text_cluster_t> clusters;
    struct Rect {
        double x, y, width, height;
    };
    std::vector<Rect> rects;
    // The outlines' sides as lines: those on one line that meet or overlap are one line. With
    // square ends half the line width long, the lines cover exactly what the rectangles' mitred
    // outlines cover, and the cells of a ruled table share their sides: a page of a long table
    // is some dozens of lines instead of four sides for every cell.
    struct Edge {
        bool horizontal;
        double at, from, to;
    };
    std::vector<Edge> edges;

    // The sides of the pending outlines, joined; false (and none) when an outline has no area.
    bool outline_edges() {
        edges.clear();
        for (const Rect& r : rects) {
            if (!(r.width > 0) || !(r.height > 0)) {
                edges.clear();
                return false;
            }
            edges.push_back(Edge{true, r.y, r.x, r.x + r.width});
            edges.push_back(Edge{true, r.y + r.height, r.x, r.x + r.width});
            edges.push_back(Edge{false, r.x, r.y, r.y + r.height});
            edges.push_back(Edge{false, r.x + r.width, r.y, r.y + r.height});
        }
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            if (a.horizontal != b.horizontal) return a.horizontal;
            if (a.at != b.at) return a.at < b.at;
            return a.from < b.from;
        });
        std::size_t kept = 0;
        for (const Edge& e : edges) {
            if (kept > 0) {
                Edge& last = edges[kept - 1];
                if (last.horizontal == e.horizontal && last.at == e.at && e.from <= last.to) {
                    last.to = std::max(last.to, e.to);
                    continue;
                }
            }
            edges[kept++] = e;
        }
        edges.resize(kept);
        return true;
    }
    // The glyphs of plain text being drawn, kept for the next text.
    std::vector<ShapedGlyph> plain;

    ~State() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    bool drawing() const { return cr != nullptr && pages > 0 && !finished; }

    // Text of the face, size, colour and direction joins the pending text when that is left to
    // right and of the same kind; otherwise the pending drawing goes to cairo first.
    void start_text(cairo_font_face_t* face, double size, PdfColor with) {
        if (pending != Pending::Text || text_face != face || text_size != size || color != with) {
            flush();
            pending = Pending::Text;
            text_face = face;
            text_size = size;
            color = with;
        }
    }

    void flush() {
        if (pending == Pending::Text && !glyphs.empty()) {
            cairo_set_font_face(cr, text_face);
            cairo_set_font_size(cr, text_size);
            cairo_set_source_rgb(cr, color.red, color.green, color.blue);
            cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                   static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                                   cairo_text_cluster_flags_t{});
        } else if (pending == Pending::Outlines && !rects.empty()) {
            cairo_new_path(cr);
            const bool ruled = outline_edges();
            if (ruled) {
                for (const Edge& e : edges) {
                    if (e.horizontal) {
                        cairo_move_to(cr, e.from, e.at);
                        cairo_line_to(cr, e.to, e.at);
                    } else {
                        cairo_move_to(cr, e.at, e.from);
                        cairo_line_to(cr, e.at, e.to);
                    }
                }
            } else {
                for (const Rect& r : rects) {
                    cairo_move_to(cr, r.x, r.y);
                    cairo_line_to(cr, r.x + r.width, r.y);
                    cairo_line_to(cr, r.x + r.width, r.y + r.height);
                    cairo_line_to(cr, r.x, r.y + r.height);
                    cairo_close_path(cr);
                }
            }
            cairo_set_source_rgb(cr, color.red, color.green, color.blue);
            cairo_set_line_width(cr, line_width);
            cairo_set_miter_limit(cr, 10);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            if (ruled) cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            cairo_stroke(cr);
            if (ruled) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        }
        glyphs.clear();
        text.clear();
        clusters.clear();
        rects.clear();
        pending = Pending::None;
    }
};

PdfCanvas::PdfCanvas() : state_(std::make_unique<State>()) {
    state_->surface =
        cairo_pdf_surface_create_for_stream(append_bytes, &state_->bytes, LAYOUT_PAGE_WIDTH, LAYOUT_PAGE_HEIGHT);
    state_->cr = cairo_create(state_->surface);
    // Glyph positions are exactly the measured ones: no hinting of outlines or metrics.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(state_->cr, options);
    cairo_font_options_destroy(options);
}

PdfCanvas::~PdfCanvas() = default;

void PdfCanvas::begin_page(double width, double height) {
    if (state_->finished) return;
    state_->flush();
    if (state_->pages > 0) cairo_show_page(state_->cr);
    cairo_pdf_surface_set_size(state_->surface, width, height);
    ++state_->pages;
}

void PdfCanvas::draw_text(const PdfFontFace& face, std::string_view text, double x, double baseline, double size,
                          PdfColor color, TextDirection direction) {
    if (!state_->drawing() || !cairo_face_of(face) || text.empty()) return;
    State& st = *state_;
    double pen = x;
    // Text the face places character by character (most text) is one cluster per character,
    // drawn without building runs.
    if (direction != TextDirection::RightToLeft && plain_glyphs(face, text, size, st.plain)) {
        st.start_text(cairo_face_of(face), size, color);
        st.text.append(text);
        for (std::size_t i = 0; i < st.plain.size(); ++i) {
            const ShapedGlyph& glyph = st.plain[i];
            const std::size_t end = i + 1 < st.plain.size() ? st.plain[i + 1].cluster : text.size();
            const int bytes = static_cast<int>(end - glyph.cluster);
            if (glyph.visible) {
                st.glyphs.push_back(cairo_glyph_t{glyph.index, pen + glyph.x_offset, baseline + glyph.y_offset});
                st.clusters.push_back(cairo_text_cluster_t{bytes, 1});
            } else {
                st.clusters.push_back(cairo_text_cluster_t{bytes, 0});
            }
            pen += glyph.advance;
        }
        return;
    }
    for (const ShapedRun& run : shape_text(face, text, size, direction)) {
        cairo_font_face_t* cairo_face = cairo_face_of(run.face);
        if (!cairo_face) {
            pen += run.width;
            continue;
        }
        // Runs of one face, size and colour are drawn as one.
        st.start_text(cairo_face, size, color);
        const std::size_t text_base = st.text.size();
        const std::size_t first_glyph = st.glyphs.size();
        st.text.append(text.substr(run.start, run.length));
        // Glyphs of one cluster are one cluster of cairo's; control characters take their room
        // but draw nothing (no missing-glyph box), so their clusters have no glyph.
        const std::size_t first_cluster = st.clusters.size();
        std::vector<std::size_t> starts;
        for (const ShapedGlyph& glyph : run.glyphs) {
            if (glyph.visible) {
                st.glyphs.push_back(cairo_glyph_t{glyph.index, pen + glyph.x_offset, baseline + glyph.y_offset});
                if (starts.empty() || starts.back() != glyph.cluster) {
                    starts.push_back(glyph.cluster);
                    st.clusters.push_back(cairo_text_cluster_t{0, 1});
                } else {
                    ++st.clusters.back().num_glyphs;
                }
            } else if (starts.empty() || starts.back() != glyph.cluster) {
                starts.push_back(glyph.cluster);
                st.clusters.push_back(cairo_text_cluster_t{0, 0});
            }
            pen += glyph.advance;
        }
        // Each cluster's bytes reach to the next cluster start in the text (or the run's end).
        std::vector<std::size_t> sorted = starts;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t run_end = run.start + run.length;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            auto next = std::upper_bound(sorted.begin(), sorted.end(), starts[i]);
            const std::size_t end = next == sorted.end() ? run_end : *next;
            st.clusters[first_cluster + i].num_bytes = static_cast<int>(end - starts[i]);
        }
        // Text before the first cluster (none in practice) joins the first one.
        if (!sorted.empty() && sorted.front() > run.start)
            st.clusters[first_cluster + static_cast<std::size_t>(
                                            std::find(starts.begin(), starts.end(), sorted.front()) - starts.begin())]
                .num_bytes += static_cast<int>(sorted.front() - run.start);
        // A cluster of neither glyphs nor bytes is not allowed; none arises, but a run without
        // glyphs drops its text.
        if (starts.empty()) st.text.resize(text_base);
        // A right-to-left run's glyphs are written in the order of its text (from the right), so
        // that text extraction meets its characters in reading order; clusters in text order.
        if (run.right_to_left) {
            std::reverse(st.glyphs.begin() + static_cast<std::ptrdiff_t>(first_glyph), st.glyphs.end());
            std::reverse(st.clusters.begin() + static_cast<std::ptrdiff_t>(first_cluster), st.clusters.end());
        }
    }
}

void PdfCanvas::draw_lines(const PdfFaces& faces, std::span<const LayoutLine> lines, double x, double top,
                           double line_height, PdfColor color) {
    double y = top;
    for (const LayoutLine& line : lines) {
        for (const LinePiece& piece : line.pieces)
            draw_text(faces.face(piece.bold, piece.italic), piece.text, x + piece.x, y + line.size, line.size, color,
                      piece.direction);
        y += line_height;
    }
}

void PdfCanvas::stroke_rect(double x, double y, double width, double height, PdfColor color, double line_width) {
    if (!state_->drawing()) return;
    State& st = *state_;
    if (st.pending != State::Pending::Outlines || st.color != color || st.line_width != line_width) {
        st.flush();
        st.pending = State::Pending::Outlines;
        st.color = color;
        st.line_width = line_width;
    }
    st.rects.push_back(State::Rect{x, y, width, height});
}

void PdfCanvas::fill_rect(double x, double y, double width, double height, PdfColor color) {
    if (!state_->drawing()) return;
    state_->flush();
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_fill(cr);
}

void PdfCanvas::stroke_line(double x0, double y0, double x1, double y1, PdfColor color, double line_width) {
    if (!state_->drawing()) return;
    state_->flush();
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_set_line_width(cr, line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
}

void PdfCanvas::draw_picture(const codec::RgbaPicture& picture, double x, double y, double width, double height,
                             std::string_view jpeg) {
    if (!state_->drawing() || picture.width == 0 || picture.height == 0 || width <= 0 || height <= 0) return;
    if (picture.pixels.size() < std::size_t{picture.width} * picture.height * 4) return;
    if (picture.width > 32767 || picture.height > 32767) return;  // beyond cairo's image limit
    state_->flush();
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // cairo's pixels are native-endian 32-bit words with premultiplied alpha.
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = picture.pixels.data() + std::size_t(row) * picture.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(data + std::size_t(row) * stride);
        for (int col = 0; col < w; ++col, src += 4) {
            const std::uint32_t a = src[3];
            auto mul = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            dst[col] = (a << 24) | (mul(src[0]) << 16) | (mul(src[1]) << 8) | mul(src[2]);
        }
    }
    cairo_surface_mark_dirty(image);
    if (!jpeg.empty()) {
        auto* copy = new std::string(jpeg);
        if (cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                        copy->size(), [](void* p) { delete static_cast<std::string*>(p); },
                                        copy) != CAIRO_STATUS_SUCCESS)
            delete copy;
    }
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / w, height / h);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

std::size_t PdfCanvas::page_count() const { return state_->pages; }

document::DocumentResult<std::string> PdfCanvas::finish() {
    if (state_->finished) return std::unexpected(std::string("PDF: the document was already finished"));
    if (state_->pages == 0) begin_page(LAYOUT_PAGE_WIDTH, LAYOUT_PAGE_HEIGHT);
    state_->flush();
    state_->finished = true;
    // The last page is ended here, so that it is written even when nothing was drawn on it.
    cairo_show_page(state_->cr);
    cairo_status_t status = cairo_status(state_->cr);
    cairo_destroy(state_->cr);
    state_->cr = nullptr;
    cairo_surface_finish(state_->surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(state_->surface);
    cairo_surface_destroy(state_->surface);
    state_->surface = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected("PDF: " + std::string(cairo_status_to_string(status)));
    std::string written = std::move(state_->bytes);
    state_->bytes.clear();
    return rewrite_pdf(written);
}

}  // namespace quintavel::pdf
