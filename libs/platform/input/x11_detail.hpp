// What the drag sensor needs beyond the public interface.
#pragma once

namespace quintavel::platform::detail {

// Whether some program owns the XDND selection now (a drag source is active or was the last).
bool drag_source_present();

}  // namespace quintavel::platform::detail
