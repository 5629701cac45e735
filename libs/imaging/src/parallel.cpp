/*
 * Splits a range of indices into chunks and runs them on several threads, the caller's included.
 * Workers draw chunk numbers from a shared atomic counter, so chunks may overlap in time and the
 * work must not write to data shared between ranges without its own locking. The first exception
 * stops the handing out of chunks and is rethrown after the join.
 */
#include "quintavel/imaging/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quintavel::imaging {

namespace {
// Process-wide; 0 means no limit.
std::atomic<unsigned> thread_limit{0};
}  // namespace

unsigned worker_count() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 2;
    const unsigned limit = thread_limit.load(std::memory_order_relaxed);
    if (limit != 0) n = std::min(n, limit);
    return std::max(n, 1u);
}

void set_thread_limit(unsigned limit) { thread_limit.store(limit, std::memory_order_relaxed); }

void parallel_ranges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work) {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    // Rounded up: 10 items with grain 4 make 3 chunks, the last covering 8 to 10.
    const std::size_t chunks = (count + grain - 1) / grain;
    const std::size_t workers = std::min<std::size_t>(worker_count(), chunks);
    if (workers <= 1) {
        // The whole range comes in one call, so the work cannot rely on ranges being at most grain
        // long.
        work(0, count);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&] {
        try {
            for (;;) {
                const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
                if (chunk >= chunks) return;
                const std::size_t begin = chunk * grain;
                work(begin, std::min(count, begin + grain));
            }
        } catch (...) {
            std::lock_guard lock(failure_lock);
            if (!failure) failure = std::current_exception();
            // Moves the counter to the end, so other workers stop after their current chunk.
            next.store(chunks, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    try {
        for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(run);
    } catch (...) {
        // No more threads could be started: the ones running and this one finish the work.
    }
    run();
    // The threads use this function's locals by reference, so they must finish before it returns.
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quintavel::imaging
