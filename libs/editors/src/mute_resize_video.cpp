/*
 * Supplies the mute and resize-video editor factories, both of which ignore their arguments and
 * return a null pointer.
 */
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_mute_editor(std::filesystem::path, const core::Converters&) { return nullptr; }
std::unique_ptr<Editor> make_resize_video_editor(std::filesystem::path, const core::Converters&) { return nullptr; }

}  // namespace quintavel::editors
