// The PDF merge editor.
#include "quintavel/editors/document_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_merge_pdf_editor(std::vector<std::filesystem::path>, const core::Converters&) {
    return nullptr;
}

}  // namespace quintavel::editors
