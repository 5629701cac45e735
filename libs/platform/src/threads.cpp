/*
 * Holds threads, each with a flag that marks it as ended, and joins them outside the lock. Adding
 * a thread also removes those already flagged, so finished ones do not pile up. Destruction asks
 * the rest to stop and waits for them, and a body sleeping on its stop token wakes early.
 */
#include "quintavel/platform/threads.hpp"

#include <condition_variable>
#include <utility>

namespace quintavel::platform {

OwnedThreads::~OwnedThreads() { stop_and_join(); }

void OwnedThreads::keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended) {
    std::list<Entry> finished;
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
        const auto next = std::next(it);
        // Splicing relinks the node into the other list, so the next position is taken beforehand.
        if (it->ended->load(std::memory_order_acquire)) finished.splice(finished.end(), threads_, it);
        it = next;
    }
    threads_.push_back(Entry{std::move(thread), std::move(ended)});
    // The lock goes first, then `finished` joins its threads, each of which has left its body.
}

void OwnedThreads::request_stop() {
    std::lock_guard lock(mutex_);
    for (Entry& entry : threads_) entry.thread.request_stop();
}

void OwnedThreads::stop_and_join() {
    std::list<Entry> taken;
    {
        std::lock_guard lock(mutex_);
        // Joining under the lock would deadlock with a thread that calls back into this object.
        taken.swap(threads_);
    }
    for (Entry& entry : taken) entry.thread.request_stop();
    for (Entry& entry : taken) {
        if (entry.thread.joinable()) entry.thread.join();
    }
}

std::size_t OwnedThreads::count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

// Nothing notifies the local condition: only the time or a stop request ends the wait.
bool sleep_unless_stopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    (void)woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace quintavel::platform
