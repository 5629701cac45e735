/*
 * Answers every request for a frames editor with a null pointer.
 */
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_frames_editor(std::filesystem::path, const core::Converters&) { return nullptr; }

}  // namespace quintavel::editors
