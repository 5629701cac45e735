// A workbook as a document: one table per sheet, headed by the sheet's name when there are
// several.
#include "quintavel/document/document.hpp"
#include "quintavel/sheet/sheet.hpp"

namespace quintavel::sheet {

// Builds a document from sheets in their order, turning each cell into a plain run of its text and
// adding level 2 headings only when there are at least two sheets.
document::Document sheet_document(std::span<const Sheet> sheets) {
    document::Document document;
    const bool headed = sheets.size() >= 2;
    for (const Sheet& sheet : sheets) {
        if (headed) document.blocks.push_back(document::Block::heading(2, {document::plain_run(sheet.name)}));
        // A sheet without rows adds no table, though its heading stays.
        if (sheet.rows.empty()) continue;
        std::vector<document::TableRow> rows;
        rows.reserve(sheet.rows.size());
        for (const SheetRow& cells : sheet.rows) {
            // Empty cells at the end are cut row by row, so rows of one table may differ in
            // length.
            std::size_t used = cells.size();
            while (used > 0 && std::holds_alternative<SheetEmpty>(cells[used - 1])) --used;
            document::TableRow row;
            row.reserve(used);
            for (std::size_t i = 0; i < used; ++i) row.push_back({document::plain_run(cell_text(cells[i]))});
            rows.push_back(std::move(row));
        }
        document.blocks.push_back(document::Block::table(std::move(rows)));
    }
    return document;
}

}  // namespace quintavel::sheet
