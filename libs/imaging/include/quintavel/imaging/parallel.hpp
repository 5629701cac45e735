// Splitting row-by-row work over the processor's cores. Every caller computes each row the same
// way whichever thread takes it, so results never depend on the number of threads.
#pragma once

#include <cstddef>
#include <functional>

namespace quintavel::imaging {

// The number of worker threads the imaging operations use (the available parallelism, at least
// 1). `set_thread_limit` caps it (0 removes the cap); tests use it to compare thread counts.
unsigned worker_count();
void set_thread_limit(unsigned limit);

// Calls `work(begin, end)` for consecutive ranges of at most `grain` items that together cover
// 0 .. count, on up to worker_count() threads (the calling thread is one of them), and returns
// when all are done. With one worker, or a count of at most one range, everything runs on the
// calling thread.
void parallel_ranges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace quintavel::imaging
