// The PDF page organizer.
#include "quintavel/editors/document_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_organize_pdf_editor(std::filesystem::path, const core::Converters&) { return nullptr; }

}  // namespace quintavel::editors
