// A window of this test program on the display, kept open for the program's life.
#include <X11/Xlib.h>

namespace quintavel::platform {

void open_bare_window() {
    // Held here until the program ends: the connection is in use, not lost.
    static Display* display = nullptr;
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
}

}  // namespace quintavel::platform
