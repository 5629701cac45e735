// The resolver behind the lazy entry points that cmake/lazy/make_stubs.cmake writes for a
// program's large libraries: the first call of a function opens its library (by SONAME, found as
// the dynamic loader finds a program's libraries) and fills the function's slot, so later calls
// find it there.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// Laid out by make_stubs.cmake.
struct LazyLibrary {
    const char* soname;
    const char* names;              // the names, each ended by a NUL
    const std::uint32_t* offsets;  // where each name starts in `names`
    void** slots;
    std::uint64_t count;
    void* handle;
};

[[noreturn]] void fail(const char* what, const char* name, const char* detail) {
    // The same outcome as a library missing at start: a message and exit status 127.
    const char* parts[] = {"quintavel: cannot ", what, " ", name, ": ", detail ? detail : "unknown error", "\n"};
    for (const char* part : parts) {
        const std::size_t n = std::strlen(part);
        if (::write(STDERR_FILENO, part, n) < 0) break;
    }
    _exit(127);
}

}  // namespace

extern "C" __attribute__((visibility("hidden"))) void* qv_lazy_resolve(LazyLibrary* library, std::uint64_t index) {
    static std::mutex mutex;
    const int saved_errno = errno;
    const std::lock_guard lock(mutex);
    if (!library->handle) {
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
        if (!library->handle) fail("load", library->soname, dlerror());
    }
    const char* name = library->names + library->offsets[index];
    void* function = dlsym(library->handle, name);
    if (!function) fail("find", name, dlerror());
    std::atomic_ref<void*>(library->slots[index]).store(function, std::memory_order_release);
    errno = saved_errno;
    return function;
}
