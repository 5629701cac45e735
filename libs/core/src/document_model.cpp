// The document model's helpers: blocks, the title, plain run text, text decoding and lines.
#include "quintavel/core/document.hpp"
#include "quintavel/core/kinds.hpp"

namespace quintavel::core {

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

// Only the last extension goes, so "report.tar.gz" gives "report.tar", while ".txt" stays whole
// because a leading dot starts no extension. A path ending in a slash has no file name and gives
// an empty title.
std::string document_title(const std::filesystem::path& input) {
    if (!input.has_filename()) return {};
    return utf8_lossy(input.filename().stem().native());
}

// Appends without clearing `out` or adding a separator, so a caller can gather several run lists
// into one string.
void runs_plain_text(std::span<const Run> runs, std::string& out) {
    for (const Run& run : runs) out += run.text;
}

std::string runs_plain_text(std::span<const Run> runs) {
    std::string out;
    runs_plain_text(runs, out);
    return out;
}

Run plain_run(std::string text) { return Run{std::move(text), false, false}; }

std::string decode_document_text(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return utf8_lossy(bytes);
}

// The lines are views into `text`, which must outlive them. "a\r\n\nb" gives "a", "" and "b"; a
// final line break adds no empty line, and a last line without LF keeps a trailing CR.
std::vector<std::string_view> split_document_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // On the last line `end` is the text's size, so this steps past it and ends the loop.
        start = end + 1;
    }
    return lines;
}

}  // namespace quintavel::core
