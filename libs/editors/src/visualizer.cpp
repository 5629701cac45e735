/*
 * Supplies the visualizer editor factory, which ignores its arguments and returns null.
 */
#include "quintavel/editors/audio_editors.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_visualizer_editor(std::filesystem::path, const core::Converters&) { return nullptr; }

}  // namespace quintavel::editors
