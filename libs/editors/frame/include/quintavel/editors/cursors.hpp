// The pointer shapes an editor may ask for while it draws a frame (through its context's
// services). The window shows the last wish of the frame once the content is drawn; without a
// wish the GUI's own cursor stays.
#pragma once

#include <cstdint>

namespace quintavel::editors {

enum class Cursor : std::uint8_t {
    Crosshair = 0,
    Grab = 1,        // an open hand: the thing under the pointer can be moved
    ResizeNWSE = 2,  // along the top-left / bottom-right diagonal
    ResizeNESW = 3,  // along the top-right / bottom-left diagonal
    ResizeEW = 4,    // left-right
    ResizeNS = 5,    // up-down
};

}  // namespace quintavel::editors
