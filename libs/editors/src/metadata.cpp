// The metadata editor.
#include "quintavel/editors/document_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_metadata_editor(std::vector<std::filesystem::path>, const core::Converters&) {
    return nullptr;
}

}  // namespace quintavel::editors
