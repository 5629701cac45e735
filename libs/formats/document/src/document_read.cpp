// Choosing the reader, and the plain-text and Markdown readers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "document_builder.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::document {

namespace detail {

// The length of the white-space character at the start of `text` (ASCII blanks and the Unicode
// spaces), 0 when there is none.
std::size_t space_at_start(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return text.starts_with(seq); };
    if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
    if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
        is("\xE2\x81\x9F") || is("\xE3\x80\x80"))
        return 3;
    // The size is checked first because the second and third bytes are read by index.
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80) {
        const unsigned char d = static_cast<unsigned char>(text[2]);
        if (d >= 0x80 && d <= 0x8A) return 3;  // U+2000 to U+200A
    }
    return 0;
}

// The length of the white-space character that ends `text`, 0 when there is none.
std::size_t space_at_end(std::string_view text) {
    // Tries the last one, two and three bytes as a whole character. The length must match exactly:
    // for " ab" the three-byte tail starts with a blank of length 1, not 3, so the result is 0.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        const std::string_view tail = text.substr(text.size() - n);
        // A continuation byte cannot start a character, so this tail would begin in the middle of
        // one.
        if (n > 1 && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
        if (space_at_start(tail) == n) return n;
    }
    return 0;
}

}  // namespace detail

namespace {

using detail::space_at_end;
using detail::space_at_start;

// Each round removes one whole white-space character, so a multi-byte sequence is never split. The
// result is a view into the same buffer.
std::string_view trim_document_text(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return text;
}

}  // namespace

Document read_plain_text(std::string_view bytes) {
    // Must outlive the loop, since the lines are views into it.
    const std::string text = decode_document_text(bytes);
    Document document;
    for (std::string_view line : split_document_lines(text)) {
        Runs runs;
        if (!line.empty()) runs.push_back(plain_run(std::string(line)));
        document.blocks.push_back(Block::paragraph(std::move(runs)));
    }
    // Empty lines at the end are dropped, while those at the start or between texts stay as empty
    // paragraphs. A line of blanks has a run and therefore counts as text.
    auto& blocks = document.blocks;
    while (!blocks.empty() && blocks.back().runs.empty()) blocks.pop_back();
    return document;
}

// Both flags start off in each call, so emphasis cannot carry over from one block or table cell to
// the next. A marker that is never closed holds to the end of the text.
Runs tokenize_markdown_inline(std::string_view text) {
    Runs runs;
    std::string buffer;
    bool bold = false;
    bool italic = false;
    auto emit = [&] {
        if (buffer.empty()) return;
        runs.push_back(Run{std::move(buffer), bold, italic});
        buffer.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Tells a real next character from the '\0' used at the end of the text.
        const bool has_next = i + 1 < text.size();
        if (c == '\\') {
            // Any ASCII punctuation character may be escaped.
            if (has_next && std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(next) != std::string_view::npos) {
                buffer += next;
                ++i;
            } else {
                // A backslash before anything else, or at the very end, is ordinary text, so
                // "C:\dir" keeps its backslash.
                buffer += '\\';
            }
        } else if (c == '`') {
            // Code spans are not recognised; their text stays.
        } else if (c == '*' || c == '_') {
            // The buffer must go out before a flag changes, because its text was collected under
            // the old flags.
            emit();
            // A doubled marker is taken first: "***a***" turns bold on, then italic, emits "a"
            // with both flags and turns them off again in the same order.
            if (has_next && next == c) {
                bold = !bold;
                ++i;
            } else {
                italic = !italic;
            }
        } else {
            buffer += c;
        }
    }
    emit();
    return runs;
}

namespace {

// The first "|" in `text` that no backslash escapes, npos when there is none.
std::size_t unescaped_bar(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Steps over the escaped character as well: in "a\|b|c" the bar at 2 is passed and 4 is
        // returned. The backslash stays in the piece until tokenize_markdown_inline resolves it.
        if (text[i] == '\\') ++i;
        else if (text[i] == '|') return i;
    }
    return std::string_view::npos;
}

// A table row "| a | b |" split into its trimmed cells; an escaped bar "\|" stays in its cell.
std::vector<std::string_view> table_pieces(std::string_view t) {
    std::vector<std::string_view> pieces;
    // Needs a text of at least two characters with a bar at each end, which read_markdown checks.
    // "| a | b |" leaves " a | b ", split at index 3 into "a" and "b"; "||" gives one empty piece.
    std::string_view inner = t.substr(1, t.size() - 2);
    for (;;) {
        const std::size_t bar = unescaped_bar(inner);
        pieces.push_back(trim_document_text(inner.substr(0, bar)));
        if (bar == std::string_view::npos) break;
        inner.remove_prefix(bar + 1);
    }
    return pieces;
}

bool is_separator_row(const std::vector<std::string_view>& pieces) {
    for (std::string_view piece : pieces) {
        // One empty cell is enough to make the line an ordinary row, so rows with blank cells are
        // kept.
        if (piece.empty() || piece.find_first_not_of("-: ") != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// Tests each trimmed line in a fixed order: table row, blank, heading, bullet, numbered item, and
// otherwise paragraph text. Consecutive paragraph lines and table rows are held back until a line
// of another sort closes them, so blocks keep the source order. As indentation is trimmed away,
// indented list items become plain one-level items.
Document read_markdown(std::string_view bytes) {
    const std::string text = decode_document_text(bytes);
    Document document;
    auto& blocks = document.blocks;
    std::vector<std::string_view> paragraph;
    std::vector<TableRow> table;

    auto flush_paragraph = [&] {
        if (paragraph.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += paragraph[i];
        }
        // The lines are joined before the inline pass, so emphasis may begin on one source line
        // and end on the next.
        blocks.push_back(Block::paragraph(tokenize_markdown_inline(joined)));
        paragraph.clear();
    };
    auto end_table = [&] {
        if (table.empty()) return;
        blocks.push_back(Block::table(std::move(table)));
        table.clear();
    };

    for (std::string_view line : split_document_lines(text)) {
        const std::string_view t = trim_document_text(line);
        if (t.size() >= 2 && t.front() == '|' && t.back() == '|') {
            flush_paragraph();
            auto pieces = table_pieces(t);
            // The separator adds no row but leaves the table open; the header above it is stored
            // like any other row.
            if (is_separator_row(pieces)) continue;
            TableRow row;
            for (std::string_view piece : pieces) row.push_back(tokenize_markdown_inline(piece));
            table.push_back(std::move(row));
            continue;
        }
        // Must come before the current line adds a block of its own, or the table would land after
        // it.
        end_table();
        if (t.empty()) {
            flush_paragraph();
            continue;
        }
        const std::size_t hashes = t.find_first_not_of('#');
        // "### T" has 3 hashes followed by a blank and gives level 3. "#T" and seven hashes remain
        // paragraph text.
        if (hashes != std::string_view::npos && hashes >= 1 && hashes <= 6 && t[hashes] == ' ') {
            flush_paragraph();
            const auto level = static_cast<std::uint8_t>(hashes > 3 ? 3 : hashes);
            blocks.push_back(Block::heading(level, tokenize_markdown_inline(trim_document_text(t.substr(hashes)))));
            continue;
        }
        if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) {
            flush_paragraph();
            blocks.push_back(Block::list_item(false, tokenize_markdown_inline(t.substr(2))));
            continue;
        }
        // In "12. Item" the point is at 2, only digits precede it and the text starts at 4; the
        // number itself is not kept. "Mr. Smith" fails the digit test and stays paragraph text.
        const std::size_t point = t.find(". ");
        if (point != std::string_view::npos && point >= 1 &&
            t.substr(0, point).find_first_not_of("0123456789") == std::string_view::npos) {
            flush_paragraph();
            blocks.push_back(Block::list_item(true, tokenize_markdown_inline(t.substr(point + 2))));
            continue;
        }
        paragraph.push_back(t);
    }
    // At most one of the two is still open here, since a table row flushes the paragraph and any
    // other line ends the table.
    flush_paragraph();
    end_table();
    return document;
}

DocumentResult<Document> read_document(const std::filesystem::path& input, std::string_view extension,
                                       std::vector<std::string>* warnings) {
    // The file is read before the extension is looked at, so an unreadable file of an unknown type
    // reports the system's error.
    auto read = platform::detail::whole_file(input);
    if (!read) return std::unexpected(std::system_category().message(read.error()));
    std::string bytes = std::move(*read);
    // Raw bytes in RTF follow its own code page; only plain text and Markdown are warned about.
    if (warnings != nullptr && (extension == "txt" || extension == "md") && document_text_is_windows1252(bytes))
        warnings->emplace_back(platform::NOT_UTF8_WARNING);

    // The comparison is exact, so the caller passes the extension in lower case and without its
    // dot; "DOCX" or ".docx" would end in the error below.
    if (extension == "docx") return read_docx(bytes);
    if (extension == "odt") return read_odt(bytes);
    if (extension == "rtf") return read_rtf(bytes);
    if (extension == "txt") return read_plain_text(bytes);
    if (extension == "md") return read_markdown(bytes);
    std::string message = "cannot read .";
    message += extension;
    message += " documents";
    return std::unexpected(std::move(message));
}

}  // namespace quintavel::document
