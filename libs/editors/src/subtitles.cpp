/*
 * Supplies the subtitles editor factory, which ignores its arguments and returns a null pointer.
 */
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_subtitles_editor(std::filesystem::path, std::filesystem::path, const core::Converters&) {
    return nullptr;
}

}  // namespace quintavel::editors
