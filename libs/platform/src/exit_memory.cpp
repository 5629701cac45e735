#include "quintavel/platform/exit_memory.hpp"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace quintavel::platform {

namespace {

std::atomic<bool> leaving{false};

struct Kept {
    std::mutex mutex;
    std::size_t bytes = 0;
    std::vector<std::shared_ptr<void>> objects;
};

// Never destroyed: what it holds goes with the process.
Kept& kept() {
    static Kept* const instance = new Kept;
    return *instance;
}

}  // namespace

void leave_memory_to_exit() { leaving.store(true, std::memory_order_relaxed); }

namespace detail {

bool keep_until_exit(std::shared_ptr<void>& object, std::size_t bytes) {
    if (!leaving.load(std::memory_order_relaxed)) return false;
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (bytes > EXIT_MEMORY_LIMIT - k.bytes) return false;
    try {
        k.objects.push_back(std::move(object));
    } catch (const std::bad_alloc&) {
        return false;  // the caller frees it as usual
    }
    k.bytes += bytes;
    return true;
}

}  // namespace detail

}  // namespace quintavel::platform
