// The document layout: greedy line breaking with measured widths, and a top-down cursor that puts
// headings, paragraphs, list items and ruled tables on A4 pages.
#include <fribidi.h>

#include <algorithm>
#include <functional>

#include "pdf_layout_internal.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::pdf {

namespace {

constexpr double HEADING_ROOM = 29.7;   // two body lines below a heading
constexpr double LIST_LABEL_X = 60;
constexpr double LIST_TEXT_X = 76;
constexpr double LIST_TEXT_WIDTH = 463;
constexpr double TABLE_PADDING = 4;
constexpr double TABLE_LINE = 13.5;
constexpr double BOX_LINE_WIDTH = 0.5;

// Appends `piece` at x to the last line.
void append_piece(std::vector<LayoutLine>& lines, std::string_view piece, double x, bool bold, bool italic) {
    if (piece.empty()) return;
    lines.back().pieces.push_back(LinePiece{std::string(piece), x, bold, italic});
}

void new_line(std::vector<LayoutLine>& lines, double size, double& x) {
    lines.push_back(LayoutLine{{}, size});
    x = 0;
}

// The piece's width, and its width without its trailing white space. Advances are added from the
// start in order, so both equal what text_width gives for the two texts.
std::pair<double, double> piece_widths(const PdfFontFace& face, std::string_view piece, double size) {
    const std::size_t kept = platform::trim_end_unicode(piece).size();
    const double width = face.text_width(piece, size);
    if (kept == piece.size()) return {width, width};
    return {width, face.text_width(piece.substr(0, kept), size)};
}

// Whether the text may need the bidirectional algorithm: right-to-left characters and the
// bidirectional controls are all U+0590 or above, so their UTF-8 bytes start with 0xD6 or more.
bool may_hold_right_to_left(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; });
}

// The characters of the runs' text as FriBidi takes them.
std::vector<FriBidiChar> bidi_characters(std::span<const document::Run> runs) {
    std::vector<FriBidiChar> characters;
    for (const document::Run& run : runs)
        for_each_character(run.text, [&](char32_t c, std::size_t, std::size_t) { characters.push_back(c); });
    return characters;
}

// Puts every line of the paragraph in visual order: the levels of the bidirectional algorithm over
// the text of all its lines (its direction from its first strong character), then each line
// reordered (trailing blanks at the paragraph's level) and cut into pieces of one level and one
// style, placed from the left in that order. The lines of a right-to-left paragraph end at
// `width`. Lines of a paragraph that is left-to-right throughout are left as they are.
void order_lines(const PdfFaces& faces, std::vector<LayoutLine>& lines, double size, double width) {
    // Where each character comes from: its line, piece and byte offset in the piece.
    struct Origin {
        std::size_t piece;
        std::size_t offset;
        std::size_t bytes;
    };
    std::vector<FriBidiChar> characters;
    std::vector<Origin> origins;
    std::vector<std::size_t> line_starts;
    for (const LayoutLine& line : lines) {
        line_starts.push_back(characters.size());
        for (std::size_t p = 0; p < line.pieces.size(); ++p)
            for_each_character(line.pieces[p].text, [&](char32_t c, std::size_t offset, std::size_t n) {
                characters.push_back(c);
                origins.push_back(Origin{p, offset, n});
            });
    }
    line_starts.push_back(characters.size());
    const auto length = static_cast<FriBidiStrIndex>(characters.size());
    std::vector<FriBidiCharType> types(characters.size());
    std::vector<FriBidiBracketType> brackets(characters.size());
    std::vector<FriBidiLevel> levels(characters.size(), 0);
    fribidi_get_bidi_types(characters.data(), length, types.data());
    fribidi_get_bracket_types(characters.data(), length, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) == 0) return;
    if (std::all_of(levels.begin(), levels.end(), [](FriBidiLevel level) { return level == 0; })) return;
    const bool right_to_left = base == FRIBIDI_PAR_RTL;

    std::vector<FriBidiStrIndex> map(characters.size());
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<FriBidiStrIndex>(i);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::size_t first = line_starts[l];
        const std::size_t count = line_starts[l + 1] - first;
        if (count == 0) continue;
        // Without marks reordered, each run of one level has its characters in logical order
        // (left-to-right levels) or in reverse (right-to-left ones).
        if (fribidi_reorder_line(0, types.data(), static_cast<FriBidiStrIndex>(count),
                                 static_cast<FriBidiStrIndex>(first), base, levels.data(), nullptr, map.data()) == 0)
            continue;
        const std::vector<LinePiece> logical = std::move(lines[l].pieces);
        // The line's text and where each piece starts in it.
        std::string text;
        std::vector<std::size_t> piece_starts;
        for (const LinePiece& piece : logical) {
            piece_starts.push_back(text.size());
            text += piece.text;
        }
        auto byte_of = [&](std::size_t i) { return piece_starts[origins[i].piece] + origins[i].offset; };
        std::vector<LinePiece> visual;
        double x = 0;
        auto finish_piece = [&](std::size_t low, std::size_t high) {
            const LinePiece& style = logical[origins[low].piece];
            const bool odd = levels[low] % 2 == 1;
            LinePiece piece;
            piece.text = text.substr(byte_of(low), byte_of(high) + origins[high].bytes - byte_of(low));
            piece.x = x;
            piece.bold = style.bold;
            piece.italic = style.italic;
            piece.direction = odd ? TextDirection::RightToLeft : TextDirection::LeftToRight;
            x += faces.face(piece.bold, piece.italic).text_width(piece.text, size, piece.direction);
            visual.push_back(std::move(piece));
        };
        std::size_t low = 0;
        std::size_t high = 0;
        std::size_t previous = 0;
        for (std::size_t v = first; v < first + count; ++v) {
            const auto i = static_cast<std::size_t>(map[v]);
            if (v > first) {
                const LinePiece& a = logical[origins[previous].piece];
                const LinePiece& b = logical[origins[i].piece];
                const bool odd = levels[previous] % 2 == 1;
                const bool next = odd ? i + 1 == previous : i == previous + 1;
                if (next && levels[i] == levels[previous] && a.bold == b.bold && a.italic == b.italic) {
                    low = std::min(low, i);
                    high = std::max(high, i);
                    previous = i;
                    continue;
                }
                finish_piece(low, high);
            }
            low = high = previous = i;
        }
        finish_piece(low, high);
        if (right_to_left)
            for (LinePiece& piece : visual) piece.x += width - x;
        lines[l].pieces = std::move(visual);
    }
}

// Breaks a piece wider than a line by characters: a head as long as fits in what is left of the
// line (at least one character), then whole lines, and the rest at the start of the last line.
void break_by_characters(std::vector<LayoutLine>& lines, const PdfFontFace& face, std::string_view piece,
                         double size, double width, double& x, bool bold, bool italic) {
    double available = width - x;
    // Advances of the characters as shaped in the whole piece.
    std::vector<double> advances = character_advances(face, piece, size);
    std::size_t consumed = 0;
    for (;;) {
        double head = 0;
        std::size_t end = 0;
        bool first = true;
        bool stop = false;
        for_each_character(piece, [&](char32_t, std::size_t offset, std::size_t n) {
            if (stop) return;
            const double next = head + advances[consumed + offset];
            if (!first && next > available) {
                stop = true;
                return;
            }
            first = false;
            head = next;
            end = offset + n;
        });
        append_piece(lines, piece.substr(0, end), x, bold, italic);
        new_line(lines, size, x);
        piece.remove_prefix(end);
        consumed += end;
        available = width;
        // The rest is measured until it is known to be wider than a line.
        double rest = 0;
        bool wider = false;
        for_each_character(piece, [&](char32_t, std::size_t offset, std::size_t) {
            if (wider) return;
            rest += advances[consumed + offset];
            if (rest > width) wider = true;
        });
        if (wider) continue;
        append_piece(lines, piece, 0, bold, italic);
        x = rest;
        return;
    }
}

// The state of one layout: the cursor and the page being filled. Each finished page goes to the
// sink at once; the page's lists keep their room for the next one.
class Layout {
public:
    using Sink = std::function<void(const LayoutPage&)>;
    Layout(const PdfFaces& faces, Sink sink, const platform::CancelFlag* cancel)
        : faces_(faces), sink_(std::move(sink)), cancel_(cancel) {}

    void block(const document::Block& block, unsigned counter);
    void flush_page();
    // Whether the caller asked the layout to stop; what is left is then skipped.
    bool stopped() const { return cancel_ != nullptr && cancel_->is_cancelled(); }

private:
    void place_lines(std::vector<LayoutLine> lines, double x0);
    void table(const std::vector<document::TableRow>& rows);
    // Whether something of `height` placed at the cursor would cross the bottom limit on a page
    // that already holds something above it.
    bool overflows(double height) const { return y_ > LAYOUT_TOP && y_ + height > LAYOUT_BOTTOM; }

    const PdfFaces& faces_;
    Sink sink_;
    const platform::CancelFlag* cancel_;
    LayoutPage page_;
    double y_ = LAYOUT_TOP;
};

void Layout::flush_page() {
    if (!page_.items.empty() || !page_.boxes.empty()) {
        sink_(page_);
        page_.items.clear();
        page_.boxes.clear();
    }
    y_ = LAYOUT_TOP;
}

void Layout::place_lines(std::vector<LayoutLine> lines, double x0) {
    for (LayoutLine& line : lines) {
        if (overflows(LAYOUT_LINE_FACTOR * line.size)) flush_page();
        for (LinePiece& piece : line.pieces)
            page_.items.push_back(
                TextItem{std::move(piece.text), x0 + piece.x, y_ + line.size, line.size, piece.bold, piece.italic,
                         piece.direction});
        y_ += LAYOUT_LINE_FACTOR * line.size;
    }
}

void Layout::block(const document::Block& block, unsigned counter) {
    switch (block.kind) {
        case document::BlockKind::Heading: {
            const double size = heading_size(block.level);
            y_ += 0.6 * size;
            if (overflows(LAYOUT_LINE_FACTOR * size + HEADING_ROOM)) flush_page();
            place_lines(break_lines(faces_, block.runs, size, LAYOUT_TEXT_WIDTH, true), LAYOUT_LEFT);
            y_ += 2;
            break;
        }
        case document::BlockKind::Paragraph:
            place_lines(break_lines(faces_, block.runs, LAYOUT_BODY_SIZE, LAYOUT_TEXT_WIDTH, false), LAYOUT_LEFT);
            y_ += 0.5 * LAYOUT_BODY_SIZE;
            break;
        case document::BlockKind::ListItem: {
            std::string label = block.ordered ? std::to_string(counter) + "." : std::string("\u2022");
            if (overflows(LAYOUT_LINE_FACTOR * LAYOUT_BODY_SIZE)) flush_page();
            // A right-to-left item is the mirror image: its label at the right, its text before it.
            const bool right_to_left = runs_right_to_left(block.runs);
            const double label_x =
                right_to_left
                    ? LAYOUT_PAGE_WIDTH - LIST_LABEL_X - faces_.regular.text_width(label, LAYOUT_BODY_SIZE)
                    : LIST_LABEL_X;
            page_.items.push_back(
                TextItem{std::move(label), label_x, y_ + LAYOUT_BODY_SIZE, LAYOUT_BODY_SIZE, false, false});
            place_lines(break_lines(faces_, block.runs, LAYOUT_BODY_SIZE, LIST_TEXT_WIDTH, false),
                        right_to_left ? LAYOUT_PAGE_WIDTH - LIST_TEXT_X - LIST_TEXT_WIDTH : LIST_TEXT_X);
            y_ += 0.2 * LAYOUT_BODY_SIZE;
            break;
        }
        case document::BlockKind::Table:
            y_ += TABLE_PADDING;
            table(block.rows);
            break;
    }
}

void Layout::table(const std::vector<document::TableRow>& rows) {
    std::size_t ncols = 0;
    for (const document::TableRow& row : rows) ncols = std::max(ncols, row.size());
    if (ncols == 0) return;

    std::vector<double> natural(ncols, 1.0);
    for (const document::TableRow& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string text = document::runs_plain_text(row[c]);
            double widest = 0;
            for (std::string_view line : document::split_document_lines(text))
                widest = std::max(widest, faces_.regular.text_width(line, LAYOUT_TABLE_SIZE));
            natural[c] = std::max(natural[c], std::min(widest, LAYOUT_TEXT_WIDTH));
        }
    }
    std::vector<double> widths = column_widths(natural);
    double sum = 0;
    for (double w : widths) sum += w;
    for (double& w : widths) w *= LAYOUT_TEXT_WIDTH / sum;

    const document::Runs no_runs;
    std::vector<std::vector<LayoutLine>> cells(ncols);
    for (const document::TableRow& row : rows) {
        if (stopped()) return;
        std::size_t most = 1;
        for (std::size_t c = 0; c < ncols; ++c) {
            const document::Runs& runs = c < row.size() ? row[c] : no_runs;
            cells[c] = break_lines(faces_, runs, LAYOUT_TABLE_SIZE, widths[c] - 2 * TABLE_PADDING, false);
            most = std::max(most, cells[c].size());
        }
        const double height = TABLE_LINE * static_cast<double>(most) + 2 * TABLE_PADDING;
        if (overflows(height)) flush_page();
        double x = LAYOUT_LEFT;
        for (std::size_t c = 0; c < ncols; ++c) {
            page_.boxes.push_back(LayoutBox{x, y_, widths[c], height});
            double top = y_ + TABLE_PADDING;
            for (LayoutLine& line : cells[c]) {
                for (LinePiece& piece : line.pieces)
                    page_.items.push_back(TextItem{std::move(piece.text), x + TABLE_PADDING + piece.x, top + LAYOUT_TABLE_SIZE,
                                                   LAYOUT_TABLE_SIZE, piece.bold, piece.italic, piece.direction});
                top += TABLE_LINE;
            }
            x += widths[c];
        }
        y_ += height;
    }
    y_ += 2 * TABLE_PADDING;
}

}  // namespace

double heading_size(std::uint8_t level) {
    switch (level) {
        case 1: return 20;
        case 2: return 16;
        case 3: return 13;
        default: return LAYOUT_BODY_SIZE;
    }
}

std::vector<LayoutLine> break_lines(const PdfFaces& faces, std::span<const document::Run> runs, double size, double width,
                                    bool force_bold) {
    std::vector<LayoutLine> lines;
    double x = 0;
    new_line(lines, size, x);
    std::string segment;
    for (const document::Run& run : runs) {
        const bool bold = run.bold || force_bold;
        const bool italic = run.italic;
        const PdfFontFace& face = faces.face(bold, italic);
        std::string_view text = run.text;
        bool first_segment = true;
        for (;;) {
            const std::size_t lf = text.find('\n');
            std::string_view raw = text.substr(0, lf);
            if (!first_segment) new_line(lines, size, x);
            first_segment = false;
            segment.clear();
            for (char c : raw) {
                if (c == '\t')
                    segment += "    ";
                else
                    segment += c;
            }
            std::string_view rest = segment;
            while (!rest.empty()) {
                const std::size_t blank = rest.find(' ');
                const std::size_t cut = blank == std::string_view::npos ? rest.size() : blank + 1;
                const std::string_view piece = rest.substr(0, cut);
                rest.remove_prefix(cut);
                auto [full, trimmed] = piece_widths(face, piece, size);
                if (x > 0 && x + trimmed > width) new_line(lines, size, x);
                if (full <= width) {
                    append_piece(lines, piece, x, bold, italic);
                    x += full;
                } else {
                    break_by_characters(lines, face, piece, size, width, x, bold, italic);
                }
            }
            if (lf == std::string_view::npos) break;
            text.remove_prefix(lf + 1);
        }
    }
    // Plain Latin text keeps its pieces as they are.
    bool reorder = false;
    for (const document::Run& run : runs) reorder = reorder || may_hold_right_to_left(run.text);
    if (reorder) order_lines(faces, lines, size, width);
    return lines;
}

bool runs_right_to_left(std::span<const document::Run> runs) {
    if (std::none_of(runs.begin(), runs.end(), [](const document::Run& run) { return may_hold_right_to_left(run.text); }))
        return false;
    const std::vector<FriBidiChar> characters = bidi_characters(runs);
    std::vector<FriBidiCharType> types(characters.size());
    fribidi_get_bidi_types(characters.data(), static_cast<FriBidiStrIndex>(characters.size()), types.data());
    return fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) == FRIBIDI_PAR_RTL;
}

std::vector<double> column_widths(std::span<const double> natural) {
    std::vector<double> widths;
    if (natural.empty()) return widths;
    double total = 0;
    for (double n : natural) total += n;
    const double floor = 0.4 * LAYOUT_TEXT_WIDTH / static_cast<double>(natural.size());
    widths.reserve(natural.size());
    for (double n : natural) widths.push_back(std::max(total > 0 ? n * LAYOUT_TEXT_WIDTH / total : 0.0, floor));
    return widths;
}

namespace {

// False when it was stopped before the end.
bool lay_out(const document::Document& document, const PdfFaces& faces, Layout::Sink sink, const platform::CancelFlag* cancel = nullptr) {
    Layout layout(faces, std::move(sink), cancel);
    document::ListCounter counter;
    for (const document::Block& block : document.blocks) {
        if (layout.stopped()) return false;
        layout.block(block, counter.next(block));
    }
    if (layout.stopped()) return false;
    layout.flush_page();
    return true;
}

}  // namespace

std::vector<LayoutPage> layout_document_pages(const document::Document& document, const PdfFaces& faces) {
    std::vector<LayoutPage> pages;
    lay_out(document, faces, [&](const LayoutPage& page) { pages.push_back(page); });
    return pages;
}

document::DocumentResult<std::string> layout_document_pdf(const document::Document& document, const PdfFaces& faces,
                                                const platform::CancelFlag* cancel, std::vector<std::string>* warnings) {
    PdfCanvas canvas;
    const bool whole = lay_out(
        document, faces,
        [&](const LayoutPage& page) {
            canvas.begin_page(LAYOUT_PAGE_WIDTH, LAYOUT_PAGE_HEIGHT);
            for (const TextItem& item : page.items)
                canvas.draw_text(faces.face(item.bold, item.italic), item.text, item.x, item.baseline, item.size,
                                 PDF_BLACK, item.direction);
            for (const LayoutBox& box : page.boxes)
                canvas.stroke_rect(box.x, box.y, box.width, box.height, PDF_RULE_GREY, BOX_LINE_WIDTH);
        },
        cancel);
    if (!whole) return std::unexpected(std::string(LAYOUT_CANCELLED));
    auto bytes = canvas.finish();
    if (bytes && cancel != nullptr && cancel->is_cancelled()) return std::unexpected(std::string(LAYOUT_CANCELLED));
    if (bytes && warnings != nullptr)
        if (auto warning = missing_scripts_warning(faces.missing_scripts())) warnings->push_back(std::move(*warning));
    return bytes;
}

document::DocumentResult<std::string> write_document_pdf(const document::Document& document, const PdfFaceLoader& load_faces,
                                               const platform::CancelFlag* cancel, std::vector<std::string>* warnings) {
    auto faces = load_faces ? load_faces() : load_system_faces();
    if (!faces) return std::unexpected(faces.error());
    return layout_document_pdf(document, *faces, cancel, warnings);
}

}  // namespace quintavel::pdf
