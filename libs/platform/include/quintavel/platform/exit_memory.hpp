// Memory left to the end of the process. A program that ends as soon as its work is done (the
// command-line program) need not take apart what it built: freeing a large graph of small objects
// costs about as much as building it, while the system takes back a process's memory at once.
// Such a program says so once, with leave_memory_to_exit; code that drops a large graph hands it
// to leave_to_exit, which then keeps it until the process ends (up to a limit, so that memory
// does not grow without end), and otherwise lets it go at once. A program that runs on (the app,
// the MCP server) never says so and frees everything as usual.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace quintavel::platform {

// From now on, leave_to_exit keeps what it is handed, within the limit. For a program whose
// process ends when the work is done.
void leave_memory_to_exit();

// For a program whose process ends when the work is done, before a job over all inputs (a
// merge of a hundred small PDFs), which builds megabytes of small objects on the heap. The heap
// grows now by one large step, and from the first huge-page boundary in it on, the step is backed
// by huge pages where the system gives them on request (transparent huge pages in "madvise"
// mode): its memory then comes in with one page fault per 2 MiB instead of one per 4 KiB, and in
// a virtual machine those faults are much of such a job's time. The memory before that boundary
// is taken by one block that is never used, so that what the job allocates lands in the huge
// pages. Nothing else is touched; without huge pages only the step is larger.
void grow_heap_in_huge_pages();

// How many bytes leave_to_exit keeps at most.
inline constexpr std::size_t EXIT_MEMORY_LIMIT = std::size_t{256} << 20;

namespace detail {
// Keeps `object` to the end of the process when leave_memory_to_exit was called and `bytes` more
// stay within the limit; false (nothing kept) otherwise.
bool keep_until_exit(std::shared_ptr<void>& object, std::size_t bytes);
}  // namespace detail

// Takes `object` over: kept to the end of the process when the program leaves its memory to the
// exit and `bytes` (about what the object holds) still fit in the limit; otherwise it is
// destroyed here. Safe from any thread.
template <class T>
void leave_to_exit(T object, std::size_t bytes) {
    std::shared_ptr<void> held = std::make_shared<T>(std::move(object));
    (void)detail::keep_until_exit(held, bytes);
}

}  // namespace quintavel::platform
