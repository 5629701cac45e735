// The RTF, plain-text, HTML, Markdown and EPUB writers, and the choice of writer by target.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "document_builder.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/package/xml_text.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::document {

namespace {

using platform::next_code_point;

void append_rtf_unit(std::string& out, std::uint16_t unit) {
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(unit));
    out += '?';
}

// Decodes UTF-8 and writes pure ASCII. next_code_point moves `i` on, which is why the loop header
// has no increment.
void append_rtf_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            // The blank ends the control word and is swallowed by the reader. Without it, a
            // following letter would be read as part of the word.
            out += "\\tab ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c > 0x7F) {
            if (c >= 0x10000) {
                // Characters beyond 16 bits go out as a UTF-16 surrogate pair. U+1F600: v is
                // 0xF600, giving 0xD83D and 0xDE00, written as -10179 and -8704.
                const char32_t v = c - 0x10000;
                append_rtf_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
                append_rtf_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                append_rtf_unit(out, static_cast<std::uint16_t>(c));
            }
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Gives 0 for a table without rows or with empty rows only; a caller that divides by it has to
// guard against that.
std::size_t longest_row(const Block& table) {
    std::size_t cells = 0;
    for (const TableRow& row : table.rows) cells = std::max(cells, row.size());
    return cells;
}

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again. `from` must not be empty: an empty string is found everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The list element currently open in the HTML output; see write_html_blocks.
enum class OpenList : std::uint8_t { None, Bullet, Numbered };

// 64-bit FNV-1a.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Reading the bytes as unsigned keeps those above 0x7F from being sign-extended into the high
    // bits of the hash. The multiplication is meant to wrap modulo 2^64.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The length of an ordered-list marker's number at the start of `text` when a Markdown reader would
// take the text for one (digits, one letter, a Roman numeral or an example label, then "." or ")"
// and a blank or the end); 0 otherwise.
std::size_t list_number_length(std::string_view text) {
    constexpr std::string_view DIGITS = "0123456789";
    constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::size_t n = 0;
    // `n` is shared by the branches below: it ends up as the length of the candidate number, and
    // stays 0 if the first character cannot start one.
    auto skip = [&](auto&& in_set) {
        while (n < text.size() && in_set(text[n])) ++n;
    };
    auto among = [](std::string_view set) { return [set](char c) { return set.find(c) != std::string_view::npos; }; };
    if (text.empty()) return 0;
    if (among(DIGITS)(text[0])) {
        skip(among(DIGITS));
    } else if (text[0] == '@') {
        // The at sign counts towards the length: "@fig. " gives 4.
        n = 1;
        skip([](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
    } else if (among(LETTERS)(text[0])) {
        // The letters are not checked for being a valid numeral, so "mix. " gives 3. A first
        // letter outside the set counts alone: "b) " gives 1, while "cat. " stops after the c and
        // is rejected below for want of a delimiter.
        skip(among("ivxlcdmIVXLCDM"));
        if (n == 0) n = 1;
    }
    if (n == 0 || n >= text.size() || (text[n] != '.' && text[n] != ')')) return 0;
    // The delimiter must be followed by a blank or the end: "12. x" gives 2, but "3.14" gives 0
    // and stays unescaped.
    if (n + 1 < text.size() && text[n + 1] != ' ' && text[n + 1] != '\t') return 0;
    return n;
}

// Run text as Markdown: every character a reader would take for markup (inline marks, raw HTML,
// entity references, and block marks where a line starts) gets a backslash; a line feed becomes a
// hard line break. `line_start` says whether the text begins a line, and is left for the next run.
std::string markdown_text(std::string_view text, bool& line_start) {
    std::string out;
    // Going byte by byte is sound for UTF-8: the characters tested are ASCII, and bytes of longer
    // sequences never equal one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            out += "  \n";
            line_start = true;
            continue;
        }
        if (line_start) {
            // Indentation leaves `line_start` set, since a block mark may still follow it.
            if (c == ' ' || c == '\t') {
                out += c;
                continue;
            }
            line_start = false;
            // These are markup only at the start of a line. Other block marks such as # and > are
            // in the general set further down, which applies at any position.
            if (std::string_view("-+=:%").find(c) != std::string_view::npos) {
                out += '\\';
                out += c;
                continue;
            }
            // The backslash goes before the delimiter, as digits cannot be escaped: "12. x"
            // becomes "12\. x". `i` then stands on the delimiter, and the loop's increment steps
            // past it.
            if (const std::size_t n = list_number_length(text.substr(i))) {
                out.append(text, i, n);
                out += '\\';
                out += text[i + n];
                i += n;
                continue;
            }
            // Covers markers in two brackets, such as "(1) ". Escaping the opening bracket is
            // enough; the rest follows as ordinary text because `line_start` is already false.
            if (c == '(' && list_number_length(text.substr(i + 1)) > 0) {
                out += "\\(";
                continue;
            }
        }
        // At the end of the text `next` is a zero character, which is not alphanumeric, so a final
        // & stays as it is. "&amp;" gets a backslash, "a & b" does not.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const bool entity = c == '&' && (next == '#' || std::isalnum(static_cast<unsigned char>(next)));
        if (entity || std::string_view("\\*_[]<>#|`~^$").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// ---- RTF ------------------------------------------------------------------------------------

std::string write_rtf_runs(std::span<const Run> runs) {
    // Each run is a group of its own, so bold and italic end at its closing brace and need no
    // switching off.
    std::string out;
    for (const Run& run : runs) {
        out += '{';
        if (run.bold) out += "\\b ";
        if (run.italic) out += "\\i ";
        append_rtf_escaped(out, run.text);
        out += '}';
    }
    return out;
}

std::string write_rtf(const Document& document) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\uc1\\f0\\fs22\n";
    constexpr const char* SIZES[] = {"36", "30", "26"};
    for (const Block& block : document.blocks) {
        switch (block.kind) {
            case BlockKind::Heading:
                // \pard clears the paragraph settings left by the block before, such as a list
                // indent or \intbl. Bold and size sit in a group so that they do not reach the
                // next paragraph.
                out += "\\pard\\sb240\\sa120{\\b\\fs";
                // The clamp keeps the index inside the array: level 0 uses the first size, level 5
                // the last.
                out += SIZES[std::clamp<int>(block.level, 1, 3) - 1];
                out += ' ';
                out += write_rtf_runs(block.runs);
                out += "}\\par\n";
                break;
            case BlockKind::Paragraph: out += "\\pard\\sa120 " + write_rtf_runs(block.runs) + "\\par\n"; break;
            case BlockKind::ListItem:
                out += "\\pard\\li360\\fi-240\\sa60 \\u8226?\\tab " + write_rtf_runs(block.runs) + "\\par\n";
                break;
            case BlockKind::Table: {
                // \cellx gives a cell's right edge measured from the left, not its width. With
                // four columns the step is 2250 and the edges are 2250, 4500, 6750 and 9000. A
                // shorter row keeps the same step, so its columns line up with the others.
                const std::size_t step = 9000 / std::max<std::size_t>(longest_row(block), 1);
                for (const TableRow& row : block.rows) {
                    out += "\\trowd\\trgaph80";
                    for (std::size_t i = 1; i <= row.size(); ++i)
                        out += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                               std::to_string(step * i);
                    out += '\n';
                    // The cell contents follow the row definition, with one \cell for each \cellx
                    // above.
                    for (const TableCell& cell : row) out += "\\pard\\intbl " + write_rtf_runs(cell) + "\\cell ";
                    out += "\\row\n";
                }
                // Leaves table mode through \pard and adds an empty paragraph as a gap after the
                // table.
                out += "\\pard\\par\n";
                break;
            }
        }
    }
    out += '}';
    return out;
}

// ---- Plain text -----------------------------------------------------------------------------

std::string write_plain_text(const Document& document) {
    // Blocks, and table rows, end with CR LF. Formatting and heading levels leave no trace in the
    // output.
    std::string out;
    for (const Block& block : document.blocks) {
        switch (block.kind) {
            case BlockKind::Heading:
            case BlockKind::Paragraph:
                runs_plain_text(block.runs, out);
                out += "\r\n";
                break;
            case BlockKind::ListItem:
                out += "\xE2\x80\xA2 ";
                runs_plain_text(block.runs, out);
                out += "\r\n";
                break;
            case BlockKind::Table:
                for (const TableRow& row : block.rows) {
                    for (std::size_t i = 0; i < row.size(); ++i) {
                        if (i > 0) out += '\t';
                        std::string cell = runs_plain_text(row[i]);
                        // A row has to stay on one line, so a line feed inside a cell becomes a
                        // blank: "a\nb" is written as "a b".
                        std::replace(cell.begin(), cell.end(), '\n', ' ');
                        out += cell;
                    }
                    out += "\r\n";
                }
                break;
        }
    }
    return out;
}

// ---- HTML -----------------------------------------------------------------------------------

std::string write_html_runs(std::span<const Run> runs) {
    std::string out;
    for (const Run& run : runs) {
        // Escaping comes first; done afterwards it would turn the inserted break tags into visible
        // text. The tags are self-closed because write_epub puts the same markup into XHTML.
        std::string text = package::xml_escape(run.text);
        replace_all(text, "\n", "<br/>");
        if (run.bold && run.italic) out += "<strong><em>" + text + "</em></strong>";
        else if (run.bold) out += "<strong>" + text + "</strong>";
        else if (run.italic) out += "<em>" + text + "</em>";
        else out += text;
    }
    return out;
}

// Produces the content of the body element for both write_html and write_epub, so it has to remain
// well-formed XML.
std::string write_html_blocks(const Document& document) {
    std::string out;
    OpenList open = OpenList::None;
    for (const Block& block : document.blocks) {
        const OpenList kind = block.kind != BlockKind::ListItem ? OpenList::None
                              : block.ordered                 ? OpenList::Numbered
                                                              : OpenList::Bullet;
        // The closing tag depends on the list that was open, the opening tag on the new one. Going
        // from bullets to numbers therefore writes </ul> and then <ol>.
        if (kind != open) {
            if (open != OpenList::None) out += open == OpenList::Numbered ? "</ol>\n" : "</ul>\n";
            if (kind != OpenList::None) out += kind == OpenList::Numbered ? "<ol>\n" : "<ul>\n";
            open = kind;
        }
        switch (block.kind) {
            case BlockKind::Heading: {
                // The level goes into the tag name unchecked, so it has to be one that HTML knows,
                // 1 to 6.
                const std::string level = std::to_string(block.level);
                out += "<h" + level + ">" + write_html_runs(block.runs) + "</h" + level + ">\n";
                break;
            }
            case BlockKind::Paragraph: out += "<p>" + write_html_runs(block.runs) + "</p>\n"; break;
            case BlockKind::ListItem: out += "<li>" + write_html_runs(block.runs) + "</li>\n"; break;
            case BlockKind::Table:
                out += "<table>\n";
                for (const TableRow& row : block.rows) {
                    out += "<tr>";
                    for (const TableCell& cell : row) out += "<td>" + write_html_runs(cell) + "</td>";
                    out += "</tr>\n";
                }
                out += "</table>\n";
                break;
        }
    }
    // Closes a list that runs to the end of the document.
    if (open != OpenList::None) out += open == OpenList::Numbered ? "</ol>\n" : "</ul>\n";
    return out;
}

// The title is escaped, the style sheet is inserted as it stands. An empty title is kept empty
// here, unlike in write_epub.
std::string write_html(const Document& document, std::string_view title) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
    package::append_xml_escaped(out, title);
    out += "</title>\n<style>";
    out += CONTENT_CSS;
    out += "</style>\n</head>\n<body>\n";
    out += write_html_blocks(document);
    out += "</body>\n</html>\n";
    return out;
}

// ---- Markdown -------------------------------------------------------------------------------

std::string write_markdown_runs(std::span<const Run> runs) {
    std::string out;
    // Kept across runs: after a run of blanks the next one still begins the line, so a "-" at its
    // start is escaped.
    bool line_start = true;
    for (const Run& run : runs) {
        const std::string_view marker = run.bold && run.italic ? "***" : run.bold ? "**" : run.italic ? "*" : "";
        const std::string text = markdown_text(run.text, line_start);
        // Markdown does not accept emphasis with blanks just inside the markers, so these are
        // moved outside: a bold " word " becomes " **word** ". Trimming works on the escaped text.
        std::string_view core = text;
        while (std::size_t n = detail::space_at_start(core)) core.remove_prefix(n);
        while (std::size_t n = detail::space_at_end(core)) core.remove_suffix(n);
        // Markers with nothing between them would show up as literal asterisks.
        if (core.empty()) {
            out += text;
            continue;
        }
        // `core` is a view into `text`, so the pointer difference is the number of bytes trimmed
        // in front. For " word " it is 1, and the tail starts at 1 + 4 = 5.
        const std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
        out.append(text, 0, lead);
        out += marker;
        out += core;
        out += marker;
        out.append(text, lead + core.size());
    }
    return out;
}

std::string write_markdown(const Document& document) {
    std::string out;
    ListCounter counter;
    for (const Block& block : document.blocks) {
        // A blank line ends a list, also before a list of the other kind.
        const bool in_list = counter.value() > 0;
        // Has to come after value() is read, because next() moves the counter on. A number above 1
        // means the block continues the list, and then no blank line is written.
        const unsigned number = counter.next(block);
        if (in_list && number <= 1) out += '\n';
        switch (block.kind) {
            case BlockKind::Heading:
                // One # for each level: level 2 starts with "## ".
                out += std::string(block.level, '#') + " " + write_markdown_runs(block.runs) + "\n\n";
                break;
            case BlockKind::Paragraph: out += write_markdown_runs(block.runs) + "\n\n"; break;
            case BlockKind::ListItem:
                if (block.ordered) out += std::to_string(number) + ". " + write_markdown_runs(block.runs) + "\n";
                else out += "- " + write_markdown_runs(block.runs) + "\n";
                break;
            case BlockKind::Table:
                for (std::size_t r = 0; r < block.rows.size(); ++r) {
                    const TableRow& row = block.rows[r];
                    out += "| ";
                    for (std::size_t i = 0; i < row.size(); ++i) {
                        if (i > 0) out += " | ";
                        std::string cell = write_markdown_runs(row[i]);
                        // A table row cannot span lines, so the hard breaks are taken out again.
                        // The pattern must stay exactly what markdown_text writes for a line feed.
                        // Pipes in the cell are already escaped there.
                        replace_all(cell, "  \n", " ");
                        out += cell;
                    }
                    out += " |\n";
                    // A Markdown table needs a header row, so the first row serves as one and its
                    // cell count sets the number of columns. The lower bound of 1 keeps the
                    // delimiter line valid when that row has no cells.
                    if (r == 0) {
                        out += '|';
                        for (std::size_t i = 0; i < std::max<std::size_t>(row.size(), 1); ++i) out += " --- |";
                        out += '\n';
                    }
                }
                out += '\n';
                break;
        }
    }
    return out;
}

// ---- EPUB -----------------------------------------------------------------------------------

DocumentResult<std::string> write_epub(const Document& document, std::string_view title) {
    // Escaped once here and then inserted as it is into the chapter, the package file and the
    // navigation; escaping it again there would show entities to the reader.
    const std::string name = package::xml_escape(title.empty() ? std::string_view("Document") : title);
    std::string chapter =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "<head><title>" +
        name + "</title><style>" + std::string(CONTENT_CSS) + "</style></head><body>\n";
    chapter += write_html_blocks(document);
    chapter += "</body></html>\n";

    // Sixteen hexadecimal digits and the terminating zero; %016llx pads short values with zeros.
    // The hash covers the finished chapter, title included, so the same document and title give
    // the same identifier.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(chapter)));
    const std::string identifier = std::string("urn:quintavel:") + hash;

    // The ids have to agree: unique-identifier with the id of dc:identifier, and the spine's idref
    // with item c1. Hrefs are relative to OEBPS/, where this file is stored. The variable hides
    // nothing below, as lookup of a name before :: ignores variables.
    std::string package =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">" +
        identifier + "</dc:identifier><dc:title>" + name +
        "</dc:title><dc:language>und</dc:language><meta property=\"dcterms:modified\">2000-01-01T00:00:00Z</meta>"
        "</metadata><manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/><item id=\"c1\" href=\"chapter.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine><itemref idref=\"c1\"/></spine></package>";

    // A table of contents with a single entry, as the whole document is one chapter.
    std::string navigation =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>" +
        name + "</title></head><body><nav epub:type=\"toc\"><ol><li><a href=\"chapter.xhtml\">" + name +
        "</a></li></ol></nav></body></html>\n";

    // As in ODT, mimetype has to be the first member, uncompressed. The container file has a fixed
    // name and leads readers to OEBPS/content.opf, so that path must match the member below it.
    const std::vector<package::ZipMember> members = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {"OEBPS/content.opf", std::move(package)},
        {"OEBPS/nav.xhtml", std::move(navigation)},
        {"OEBPS/chapter.xhtml", std::move(chapter)},
    };
    return package::zip_in_memory(members, true);
}

// ---- By target ------------------------------------------------------------------------------

DocumentResult<std::string> write_document(const Document& document, DocumentTarget target, std::string_view title) {
    // There is no default case, so a compiler can warn when a new target is not handled. PDF, and
    // a value outside the enumeration, end in the error below.
    switch (target) {
        case DocumentTarget::Docx: return write_docx(document);
        case DocumentTarget::Odt: return write_odt(document);
        case DocumentTarget::Rtf: return write_rtf(document);
        case DocumentTarget::PlainText: return write_plain_text(document);
        case DocumentTarget::Html: return write_html(document, title);
        case DocumentTarget::Markdown: return write_markdown(document);
        case DocumentTarget::Epub: return write_epub(document, title);
        case DocumentTarget::Pdf: break;  // laid out by the PDF layout
    }
    return std::unexpected(std::string("cannot write this document format here"));
}

}  // namespace quintavel::document
