// The overlay window's frame; filled in with the overlay module.
#include "quintavel/ui/overlay.hpp"

namespace quintavel::ui {

void overlay_logic(OverlayState&, OverlayHost&, const FrameInput&) {}
void overlay_ui(OverlayState&, OverlayHost&) {}
void setup_first_frame(OverlayState&, OverlayHost&) {}
void take_converters(OverlayState&, OverlayHost&, bool) {}

}  // namespace quintavel::ui
