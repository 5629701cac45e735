// The DOCX and ODT writers.
#include <algorithm>
#include <string>
#include <vector>

#include "quintavel/document/document.hpp"
#include "quintavel/package/xml_text.hpp"
#include "quintavel/package/zip_writer.hpp"

namespace quintavel::document {

namespace {

// Shared by the DOCX parts, which put it first because an XML declaration may have nothing before
// it. The ODT parts carry their own declaration, without standalone.
constexpr std::string_view PACKAGE_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view CONTENT_TYPES =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

// The entry point of the package: the target is relative to the package root, so it has to equal
// the member name word/document.xml.
constexpr std::string_view PACKAGE_RELATIONSHIPS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Targets here are relative to the folder of word/document.xml, so "styles.xml" means the member
// word/styles.xml.
constexpr std::string_view DOCUMENT_RELATIONSHIPS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

constexpr std::string_view WORD_NAMESPACE = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The width between the margins of the page below, in twentieths of a point.
constexpr std::size_t TEXT_WIDTH = 11906 - 2 * 1134;

// An A4 page, in twentieths of a point: 11906 is 595.3 pt or 210 mm, and the margins of 1134 are 2
// cm. Changing the width or the side margins means changing TEXT_WIDTH too, or table grids no
// longer fit the page.
constexpr std::string_view SECTION_PROPERTIES =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
    "w:left=\"1134\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";

// Builds word/styles.xml. The style ids are a contract with write_docx, which refers to Heading1
// to Heading3, ListParagraph and TableGrid by name; renaming one here alone would leave those
// blocks unstyled.
std::string docx_styles() {
    std::string s(PACKAGE_DECLARATION);
    s += "<w:styles xmlns:w=\"";
    s += WORD_NAMESPACE;
    // Font sizes are in half-points, so 22 is 11 pt. Spacing is in twentieths of a point (120 is 6
    // pt), while an "auto" line height counts 240ths of a line: 276 gives 1.15 lines.
    s += "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\" "
         "w:eastAsia=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
         "w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
         "</w:style>";
    // Half-points again: 18, 15 and 13 pt for levels 1 to 3, the same sizes as H1 to H3 in
    // ODT_AUTOMATIC_STYLES.
    constexpr const char* SIZES[] = {"36", "30", "26"};
    for (int level = 1; level <= 3; ++level) {
        const std::string n = std::to_string(level);
        // The outline level is zero-based, so Heading1 gets outlineLvl 0, and the size is picked
        // with the same level - 1. keepNext holds a heading on the page of the paragraph after it.
        s += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
             "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
             "<w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"" +
             std::to_string(level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" + SIZES[level - 1] +
             "\"/></w:rPr></w:style>";
    }
    s += "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
         "<w:basedOn w:val=\"Normal\"/></w:style>"
         "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>";
    // insideH and insideV are the lines between cells; the other four frame the table. Border
    // width is in eighths of a point, so 4 is 0.5 pt, matching the cell style "C" of the ODT
    // writer.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        s += "<w:";
        s += side;
        s += " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"999999\"/>";
    }
    s += "</w:tblBorders></w:tblPr></w:style></w:styles>";
    return s;
}

// Calls `piece` for each part of `text` between separators and `between` at each separator.
template <class Piece, class Between>
void split_each(std::string_view text, char separator, Piece piece, Between between) {
    // N separators give N + 1 pieces, empty ones included: "a\n" yields "a", a separator, then "".
    // Empty text still yields one empty piece, so `piece` has to cope with that.
    for (;;) {
        const std::size_t at = text.find(separator);
        piece(text.substr(0, at));
        // This return must come before remove_prefix: npos + 1 wraps to 0, which would remove
        // nothing and loop forever. substr(0, npos) above has already taken the whole rest.
        if (at == std::string_view::npos) return;
        between();
        text.remove_prefix(at + 1);
    }
}

// Declared on the root of content.xml, so a new element or attribute there needs its prefix in
// this list. ODT_STYLES is a separate part and declares its own.
constexpr std::string_view ODT_NAMESPACES =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

constexpr std::string_view ODT_AUTOMATIC_STYLES =
    "<office:automatic-styles>"
    "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"I\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"BI\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\" "
    "fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"H1\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"0.4cm\" "
    "fo:margin-bottom=\"0.2cm\"/><style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"H2\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"0.35cm\" "
    "fo:margin-bottom=\"0.2cm\"/><style:text-properties fo:font-size=\"15pt\" fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"H3\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"0.3cm\" "
    "fo:margin-bottom=\"0.15cm\"/><style:text-properties fo:font-size=\"13pt\" fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"C\" style:family=\"table-cell\"><style:table-cell-properties "
    "fo:border=\"0.5pt solid #999999\" fo:padding=\"0.1cm\"/></style:style>"
    "<text:list-style style:name=\"LU\"><text:list-level-style-bullet text:level=\"1\" "
    "text:bullet-char=\"\xE2\x80\xA2\"><style:list-level-properties text:min-label-width=\"0.6cm\"/>"
    "</text:list-level-style-bullet></text:list-style>"
    "<text:list-style style:name=\"LO\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\" "
    "style:num-suffix=\".\"><style:list-level-properties text:min-label-width=\"0.6cm\"/>"
    "</text:list-level-style-number></text:list-style>"
    "</office:automatic-styles>";

// The full paths must match the content members of write_odt. The mimetype and manifest members
// are not listed themselves.
constexpr std::string_view ODT_MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
    "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
    "manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";

// The common styles: the defaults every paragraph starts from. The content uses automatic styles
// only, but readers such as pandoc expect this part to be there.
constexpr std::string_view ODT_STYLES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">"
    "<office:styles><style:default-style style:family=\"paragraph\"><style:paragraph-properties "
    "fo:margin-top=\"0cm\" fo:margin-bottom=\"0.25cm\"/><style:text-properties fo:font-size=\"12pt\"/>"
    "</style:default-style><style:style style:name=\"Standard\" style:family=\"paragraph\" "
    "style:class=\"text\"/></office:styles></office:document-styles>";

// Which list element is open in the output. Blocks form a flat sequence while ODF nests items in a
// list element, so write_odt has to remember this between blocks.
enum class OpenList : std::uint8_t { None, Bullet, Numbered };

// `ordered` counts only for list items; other kinds give None, which makes write_odt close an open
// list.
OpenList list_kind(const Block& block) {
    if (block.kind != BlockKind::ListItem) return OpenList::None;
    return block.ordered ? OpenList::Numbered : OpenList::Bullet;
}

// The column grid WordprocessingML requires in every table (readers such as pandoc drop a table
// without one): the longest row's cells sharing the text width of the page evenly.
std::string table_grid(const Block& table) {
    std::size_t columns = 0;
    for (const TableRow& row : table.rows) columns = std::max(columns, row.size());
    std::string grid = "<w:tblGrid>";
    // Three columns get 9638 / 3 = 3212 each, the remainder being dropped. The lower bound of 1
    // avoids a division by zero for a table without cells, whose grid then stays empty.
    const std::string column = "<w:gridCol w:w=\"" + std::to_string(TEXT_WIDTH / std::max<std::size_t>(columns, 1)) + "\"/>";
    for (std::size_t i = 0; i < columns; ++i) grid += column;
    grid += "</w:tblGrid>";
    return grid;
}

}  // namespace

// Turns each Run into one w:r element, for use inside a w:p. Formatting is repeated per run, so
// nothing carries over from one run to the next.
std::string write_docx_runs(std::span<const Run> runs) {
    std::string out;
    for (const Run& run : runs) {
        out += "<w:r>";
        // The properties have to precede the text inside w:r, and are left out when there is
        // nothing to set.
        if (run.bold || run.italic) {
            out += "<w:rPr>";
            if (run.bold) out += "<w:b/>";
            if (run.italic) out += "<w:i/>";
            out += "</w:rPr>";
        }
        // WordprocessingML has elements for line breaks and tabs, so the text is split twice, by
        // line and then by tab: "a\tb\nc" becomes text a, w:tab, text b, w:br, text c.
        split_each(
            run.text, '\n',
            [&](std::string_view line) {
                split_each(
                    line, '\t',
                    [&](std::string_view piece) {
                        // Leading, trailing or doubled tabs and line feeds give empty pieces;
                        // these would add empty w:t elements.
                        if (piece.empty()) return;
                        // Without xml:space="preserve" Word drops blanks at the ends of a piece,
                        // and "Hello " followed by a bold run would lose its gap.
                        out += "<w:t xml:space=\"preserve\">";
                        package::append_xml_escaped(out, piece);
                        out += "</w:t>";
                    },
                    [&] { out += "<w:tab/>"; });
            },
            [&] { out += "<w:br/>"; });
        out += "</w:r>";
    }
    return out;
}

// Like write_docx_runs, but ODF lets text and tab elements stand directly in a paragraph. The
// content is therefore collected first and wrapped in a span only if the run is formatted.
std::string write_odt_runs(std::span<const Run> runs) {
    std::string out;
    for (const Run& run : runs) {
        std::string text;
        split_each(
            run.text, '\n',
            [&](std::string_view line) {
                // Empty pieces need no check here, since nothing is written around a piece.
                split_each(
                    line, '\t', [&](std::string_view piece) { package::append_xml_escaped(text, piece); },
                    [&] { text += "<text:tab/>"; });
            },
            [&] { text += "<text:line-break/>"; });
        if (run.bold || run.italic) {
            out += "<text:span text:style-name=\"";
            // A span names a single style, so bold with italic needs the combined style BI.
            out += run.bold && run.italic ? "BI" : run.bold ? "B" : "I";
            out += "\">";
            out += text;
            out += "</text:span>";
        } else {
            out += text;
        }
    }
    return out;
}

// Writes the body block by block, then packs it with the fixed parts. List markers are written as
// ordinary text, so the package needs no numbering part.
DocumentResult<std::string> write_docx(const Document& document) {
    std::string body(PACKAGE_DECLARATION);
    body += "<w:document xmlns:w=\"";
    body += WORD_NAMESPACE;
    body += "\"><w:body>";
    ListCounter counter;
    for (const Block& block : document.blocks) {
        // Called once for every block, in order and before the switch, not just for list items, so
        // that the counter also sees the blocks that separate lists.
        const unsigned number = counter.next(block);
        switch (block.kind) {
            case BlockKind::Heading:
                body += "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(block.level) + "\"/></w:pPr>";
                body += write_docx_runs(block.runs);
                body += "</w:p>";
                break;
            case BlockKind::Paragraph:
                body += "<w:p>" + write_docx_runs(block.runs) + "</w:p>";
                break;
            case BlockKind::ListItem:
                // The text is indented by 720 (half an inch) and the first line hangs back by 360,
                // so the marker sits at 360. The tab run written after it brings the text to 720,
                // level with wrapped lines.
                body += "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
                        "</w:pPr><w:r><w:t xml:space=\"preserve\">";
                // Digits with a dot, or the UTF-8 bytes of U+2022; neither contains a character
                // that XML needs escaped.
                body += block.ordered ? std::to_string(number) + "." : std::string("\xE2\x80\xA2");
                body += "</w:t></w:r><w:r><w:tab/></w:r>";
                body += write_docx_runs(block.runs);
                body += "</w:p>";
                break;
            case BlockKind::Table:
                // Width of type "pct" counts fiftieths of a percent: 5000 is 100% of the text
                // width.
                body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/>"
                        "</w:tblPr>";
                body += table_grid(block);
                for (const TableRow& row : block.rows) {
                    body += "<w:tr>";
                    // Word requires a paragraph in a table cell, so a cell without runs still gets
                    // an empty w:p.
                    for (const TableCell& cell : row) body += "<w:tc><w:p>" + write_docx_runs(cell) + "</w:p></w:tc>";
                    body += "</w:tr>";
                }
                // The empty paragraph keeps two consecutive tables apart; Word would otherwise
                // join them into one.
                body += "</w:tbl><w:p/>";
                break;
        }
    }
    // The section properties must be the last child of w:body, hence after the blocks.
    body += SECTION_PROPERTIES;
    body += "</w:body></w:document>";

    // These names are repeated in CONTENT_TYPES and in the two relationship parts; change them
    // together.
    const std::vector<package::ZipMember> members = {
        {"[Content_Types].xml", std::string(PACKAGE_DECLARATION) + std::string(CONTENT_TYPES)},
        {"_rels/.rels", std::string(PACKAGE_DECLARATION) + std::string(PACKAGE_RELATIONSHIPS)},
        {"word/document.xml", std::move(body)},
        {"word/_rels/document.xml.rels", std::string(PACKAGE_DECLARATION) + std::string(DOCUMENT_RELATIONSHIPS)},
        {"word/styles.xml", docx_styles()},
    };
    return package::zip_in_memory(members, false);
}

// Builds content.xml in one pass over the blocks. `open` is the only state carried between blocks,
// and it keeps the list elements balanced.
DocumentResult<std::string> write_odt(const Document& document) {
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ";
    content += ODT_NAMESPACES;
    content += " office:version=\"1.2\">";
    content += ODT_AUTOMATIC_STYLES;
    content += "<office:body><office:text>";
    OpenList open = OpenList::None;
    for (const Block& block : document.blocks) {
        const OpenList kind = list_kind(block);
        // Runs before the block is written, so a closing tag lands ahead of it. Bullet, bullet,
        // numbered, paragraph gives: open LU, two items, close, open LO, one item, close,
        // paragraph. Neighbouring items of one kind share a list.
        if (kind != open) {
            if (open != OpenList::None) content += "</text:list>";
            if (kind != OpenList::None)
                content += kind == OpenList::Numbered ? "<text:list text:style-name=\"LO\">"
                                                      : "<text:list text:style-name=\"LU\">";
            open = kind;
        }
        switch (block.kind) {
            case BlockKind::Heading: {
                // The level selects the style and the outline level; the styles defined above
                // cover 1 to 3.
                const std::string level = std::to_string(block.level);
                content += "<text:h text:style-name=\"H" + level + "\" text:outline-level=\"" + level + "\">";
                content += write_odt_runs(block.runs);
                content += "</text:h>";
                break;
            }
            case BlockKind::Paragraph: content += "<text:p>" + write_odt_runs(block.runs) + "</text:p>"; break;
            case BlockKind::ListItem:
                // A list item cannot hold text directly, so the runs go into a paragraph inside
                // it.
                content += "<text:list-item><text:p>" + write_odt_runs(block.runs) + "</text:p></text:list-item>";
                break;
            case BlockKind::Table: {
                // The longest row's cell count; at least 1, which ODF requires (a table without
                // rows, or with empty rows only).
                std::size_t columns = 1;
                for (const TableRow& row : block.rows) columns = std::max(columns, row.size());
                // One column element with a repeat count stands for all columns. Rows shorter than
                // the longest are written with just the cells they have.
                content += "<table:table><table:table-column table:number-columns-repeated=\"" +
                           std::to_string(columns) + "\"/>";
                for (const TableRow& row : block.rows) {
                    content += "<table:table-row>";
                    for (const TableCell& cell : row) {
                        content += "<table:table-cell table:style-name=\"C\" office:value-type=\"string\"><text:p>";
                        content += write_odt_runs(cell);
                        content += "</text:p></table:table-cell>";
                    }
                    content += "</table:table-row>";
                }
                content += "</table:table>";
                break;
            }
        }
    }
    // A document that ends in a list has no following block to close it.
    if (open != OpenList::None) content += "</text:list>";
    content += "</office:text></office:body></office:document-content>";

    // ODF wants mimetype to be the first member, stored uncompressed, so that the type can be read
    // at a fixed place in the file. Keep it at the front.
    const std::vector<package::ZipMember> members = {
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        {"META-INF/manifest.xml", std::string(ODT_MANIFEST)},
        {"content.xml", std::move(content)},
        {"styles.xml", std::string(ODT_STYLES)},
    };
    return package::zip_in_memory(members, true);
}

}  // namespace quintavel::document
