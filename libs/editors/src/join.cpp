/*
 * The join editor's factory returns a null pointer whatever paths it gets.
 */
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_join_editor(std::vector<std::filesystem::path>, const core::Converters&) { return nullptr; }

}  // namespace quintavel::editors
