// What the window lends its editor.
#include <chrono>

#include "quintavel/editors/editor.hpp"

namespace quintavel::editors {

void EditorServices::request_repaint_after(double seconds) const {
    if (!repaint) return;
    repaint->request_repaint_after(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0)));
}

}  // namespace quintavel::editors
