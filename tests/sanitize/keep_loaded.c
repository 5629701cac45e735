// Loaded ahead of every program of a sanitizer run (scripts/sanitize): dlclose leaves each
// library loaded. LeakSanitizer looks for leaks when the process ends. A block that only a
// library's globals point to (the OpenGL driver's, which goes with its window) would read as lost
// once that library is unloaded, with "<unknown module>" frames no suppression can name; with the
// library kept, the block is reachable, and a real leak of it still names the library.
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
