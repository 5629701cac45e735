// The in-process document conversion: read, write the target's bytes, store them.
#include "quintavel/core/document.hpp"
#include "quintavel/core/error.hpp"
#include "quintavel/core/kinds.hpp"
#include "quintavel/core/output.hpp"

namespace quintavel::core {

DocumentResult<void> convert_document(const std::filesystem::path& input, const std::filesystem::path& output,
                                      DocumentTarget target) {
    const std::string extension = extension_lowercase(input);
    if (file_kind(input) == FileKind::Spreadsheet)
        return std::unexpected(std::string("spreadsheets are not turned into documents here"));
    auto document = read_document(input, extension);
    if (!document) return std::unexpected(document.error());
    auto bytes = write_document(*document, target, document_title(input));
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = write_text_file(output, *bytes); !written) return std::unexpected(core_error_text(written.error()));
    return {};
}

}  // namespace quintavel::core
