// The accumulation state that the DOCX, ODT and RTF readers share: runs of the paragraph being
// read, the stack of open tables and the cell being read.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "quintavel/document/document.hpp"

namespace quintavel::document::detail {

class DocumentBuilder {
public:
    // Empty text is ignored; text with the flags of the last run is appended to it.
    void add_text(std::string_view text, bool bold, bool italic);
    // Ends the paragraph being read. Inside a table its runs go to the cell being read (after a
    // line feed when the cell already holds something) and `block` is not used; otherwise `block`
    // (a heading, list item or paragraph without runs) receives the runs and is appended, except
    // an empty paragraph before any block.
    void end_paragraph(Block block);
    void start_table() { tables_.emplace_back(); }
    void start_row();
    void end_cell();
    void end_table();
    // Removes the last row of the innermost table when it has no cells and is not the only row.
    void drop_empty_last_row() {
        if (!tables_.empty() && tables_.back().size() > 1 && tables_.back().back().empty()) tables_.back().pop_back();
    }
    void drop_trailing_empty_paragraphs();

    bool in_table() const { return !tables_.empty(); }
    Runs& current_runs() { return runs_; }
    Runs& cell_runs() { return cell_; }
    Document finish() {
        drop_trailing_empty_paragraphs();
        return std::move(document_);
    }

private:
    Document document_;
    Runs runs_;
    std::vector<std::vector<TableRow>> tables_;
    Runs cell_;
};

// The byte length of the white-space character (ASCII blanks and controls, the Unicode spaces)
// at the start or at the end of a UTF-8 text; 0 when there is none.
std::size_t space_at_start(std::string_view text);
std::size_t space_at_end(std::string_view text);

// A non-negative decimal number, or nothing when the text is not one (or too large).
inline std::optional<unsigned long> parse_count(std::string_view text) {
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A heading level from a number's text: missing, unparsable or 0 gives 1, higher levels stop at 3.
inline std::uint8_t parse_level(std::string_view text) {
    auto value = parse_count(text);
    if (!value || *value == 0) return 1;
    return static_cast<std::uint8_t>(*value > 3 ? 3 : *value);
}

}  // namespace quintavel::document::detail
