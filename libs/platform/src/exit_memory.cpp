#include "quintavel/platform/exit_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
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

// How far the heap grows at a time during a job over all inputs.
constexpr std::size_t HEAP_STEP = std::size_t{32} << 20;
// Blocks from this size up come straight from the kernel.
constexpr std::size_t OWN_MAPPING_BYTES = std::size_t{4} << 20;
// A transparent huge page.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Blocks of this size come from the heap.
constexpr std::size_t HEAP_BLOCK = 60000;

// Taken for good by grow_heap_in_huge_pages.
void* heap_filler = nullptr;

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

void grow_heap_in_huge_pages() {
    if (heap_filler != nullptr) return;
    if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(OWN_MAPPING_BYTES)) == 0 ||
        ::mallopt(M_TOP_PAD, static_cast<int>(HEAP_STEP)) == 0)
        return;
    char* const before = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1)) return;
    // Blocks until the top of the heap no longer holds one and it grows (by the step, as set).
    std::array<void*, 8> blocks{};
    std::size_t taken = 0;
    while (taken < blocks.size() && ::sbrk(0) == before) blocks[taken++] = std::malloc(HEAP_BLOCK);
    for (std::size_t i = 0; i < taken; ++i) std::free(blocks[i]);
    char* const after = static_cast<char*>(::sbrk(0));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(before) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(after) & ~(HUGE_PAGE - 1);
    if (after <= before || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    heap_filler = std::malloc(first - reinterpret_cast<std::uintptr_t>(before));
}

}  // namespace quintavel::platform
