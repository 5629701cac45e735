// The in-process document conversion: read, write the target's bytes, store them.
#include "quintavel/core/document.hpp"
#include "quintavel/core/error.hpp"
#include "quintavel/core/kinds.hpp"
#include "quintavel/core/output.hpp"
#include "quintavel/core/sheet.hpp"

namespace quintavel::core {

DocumentResult<void> convert_document(const std::filesystem::path& input, const std::filesystem::path& output,
                                      DocumentTarget target) {
    // Only read_document uses this lowercase extension; the spreadsheet branch never looks at it.
    const std::string extension = extension_lowercase(input);
    Document document;
    // The input's extension alone picks the reader, so a csv or tsv file is read as a workbook and
    // becomes a document through sheet_document.
    if (file_kind(input) == FileKind::Spreadsheet) {
        auto sheets = read_workbook(input);
        if (!sheets) return std::unexpected(sheets.error());
        document = sheet_document(*sheets);
    } else {
        auto read = read_document(input, extension);
        if (!read) return std::unexpected(read.error());
        document = std::move(*read);
    }
    // The whole output is built in memory first, so a failed read or conversion returns before the
    // output path is written.
    auto bytes = write_document(document, target, document_title(input));
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = write_text_file(output, *bytes); !written) return std::unexpected(core_error_text(written.error()));
    return {};
}

}  // namespace quintavel::core
