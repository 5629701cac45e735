// The document model's helpers: blocks, the title, plain run text, text decoding and lines.
#include "quintavel/document/document.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/warnings.hpp"

namespace quintavel::document {

// The level is stored as given, so callers clamp it to 1 to 3 first, as read_markdown does for
// four to six hashes.
Block Block::heading(std::uint8_t level, Runs runs) {
    Block b;
    b.kind = BlockKind::Heading;
    b.level = level;
    b.runs = std::move(runs);
    return b;
}

Block Block::paragraph(Runs runs) {
    Block b;
    b.kind = BlockKind::Paragraph;
    b.runs = std::move(runs);
    return b;
}

Block Block::list_item(bool ordered, Runs runs) {
    Block b;
    b.kind = BlockKind::ListItem;
    b.ordered = ordered;
    b.runs = std::move(runs);
    return b;
}

Block Block::table(std::vector<TableRow> rows) {
    Block b;
    b.kind = BlockKind::Table;
    b.rows = std::move(rows);
    return b;
}

std::string document_title(const std::filesystem::path& input) {
    if (!input.has_filename()) return {};
    return platform::utf8_lossy(input.filename().stem().native());
}

void runs_plain_text(std::span<const Run> runs, std::string& out) {
    for (const Run& run : runs) out += run.text;
}

std::string runs_plain_text(std::span<const Run> runs) {
    std::string out;
    runs_plain_text(runs, out);
    return out;
}

Run plain_run(std::string text) { return Run{std::move(text), false, false}; }

bool document_text_is_windows1252(std::string_view bytes) {
    return !bytes.starts_with("\xEF\xBB\xBF") && !platform::is_valid_utf8(bytes);
}

std::string decode_document_text(std::string_view bytes) {
    // A byte-order mark says UTF-8 whatever follows.
    if (bytes.starts_with("\xEF\xBB\xBF")) return platform::utf8_lossy(bytes.substr(3));
    if (platform::is_valid_utf8(bytes)) return std::string(bytes);
    // Text that is not UTF-8 is most likely in the Windows code page of western Europe, which
    // covers ISO 8859-1.
    std::string text;
    // Bytes above 0x7F grow to two or three bytes in UTF-8, so half as much again is only a first
    // estimate; the string still grows when the text needs more.
    text.reserve(bytes.size() + bytes.size() / 2);
    platform::windows1252_text(bytes, text);
    return text;
}

// The lines are views into the buffer behind `text`, which the caller must keep alive while using
// them.
std::vector<std::string_view> split_document_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // For "a\n\nb" the starts are 0, 2 and 3, giving "a", "" and "b". For "a\n" the next start
    // equals the size, so the loop stops without an extra line; empty text gives no lines at all.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return is cut only before a line feed; one that ends an unterminated last
        // line stays as text.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace quintavel::document
