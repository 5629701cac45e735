// Loaded ahead of every program of a sanitizer run (scripts/sanitize): dlclose leaves each
// library loaded. LeakSanitizer looks for leaks when the process ends, and a block allocated by a
// library unloaded before then (an OpenGL driver that goes with its window) shows only
// "<unknown module>" frames, which no suppression can name; kept loaded, it names its library.
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
