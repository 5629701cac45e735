// The collage editor.
#include "quintavel/editors/picture_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_collage_editor(std::vector<std::filesystem::path>, const core::Converters&) {
    return nullptr;
}

}  // namespace quintavel::editors
