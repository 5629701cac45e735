/*
 * Gathers the text, paragraph, row and cell events of a reader into a flat list of blocks. Text
 * collects in runs_ until end_paragraph moves it into a new block or, while a table is open, into
 * cell_; end_cell then moves cell_ into the last row of the innermost table. Only closing the
 * outermost table appends a Table block, because the model has no nested tables.
 */
#include "document_builder.hpp"

namespace quintavel::document::detail {

void DocumentBuilder::add_text(std::string_view text, bool bold, bool italic) {
    if (text.empty()) return;
    if (!runs_.empty() && runs_.back().bold == bold && runs_.back().italic == italic) {
        // Text that arrives in pieces stays one run; take_list_label of the DOCX reader needs this
        // to find a label and its tab together in the first run.
        runs_.back().text += text;
        return;
    }
    runs_.push_back(Run{std::string(text), bold, italic});
}

void DocumentBuilder::end_paragraph(Block block) {
    Runs taken = std::move(runs_);
    runs_.clear();
    if (in_table()) {
        if (!cell_.empty()) cell_.push_back(plain_run("\n"));
        for (Run& run : taken) cell_.push_back(std::move(run));
        return;
    }
    if (taken.empty() && document_.blocks.empty()) return;
    block.runs = std::move(taken);
    document_.blocks.push_back(std::move(block));
}

void DocumentBuilder::start_row() {
    if (!tables_.empty()) tables_.back().emplace_back();
}

void DocumentBuilder::end_cell() {
    Runs content = std::move(cell_);
    cell_.clear();
    // cell_ is emptied before this check, so content without an open row is dropped and cannot
    // leak into a later cell.
    if (tables_.empty() || tables_.back().empty()) return;
    tables_.back().back().push_back(std::move(content));
}

void DocumentBuilder::end_table() {
    if (tables_.empty()) return;
    std::vector<TableRow> rows = std::move(tables_.back());
    tables_.pop_back();
    if (tables_.empty()) {
        document_.blocks.push_back(Block::table(std::move(rows)));
        return;
    }
    // A table inside a cell becomes lines of "a | b" text in the enclosing cell.
    for (const TableRow& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += " | ";
            runs_plain_text(row[i], line);
        }
        if (!line.empty()) cell_.push_back(plain_run(std::move(line)));
    }
}

void DocumentBuilder::drop_trailing_empty_paragraphs() {
    auto& blocks = document_.blocks;
    while (!blocks.empty() && blocks.back().kind == BlockKind::Paragraph && blocks.back().runs.empty())
        blocks.pop_back();
}

}  // namespace quintavel::document::detail
