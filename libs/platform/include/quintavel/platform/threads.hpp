// Threads with an owner: an object that starts threads keeps them in an `OwnedThreads`, and its
// end asks every one of them to stop and waits for it, so that no thread runs on into state
// that is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace quintavel::platform {

class OwnedThreads {
public:
    OwnedThreads() = default;
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;
    // stop_and_join().
    ~OwnedThreads();

    // Runs `body(stop_token)` (or `body()`) on a new thread that this owner stops and joins;
    // threads that ended since are joined first. Throws std::system_error when no thread can be
    // started (the body is then dropped without running). Safe from any thread, also from one of
    // the owned ones.
    template <class Body>
    void start(Body body) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([body = std::move(body), ended](std::stop_token stop) mutable {
            const EndMark mark(*ended);
            if constexpr (std::is_invocable_v<Body&, std::stop_token>) body(std::move(stop));
            else body();
        });
        keep(std::move(thread), std::move(ended));
    }

    // Asks every thread to stop, without waiting.
    void request_stop();
    // Asks every thread to stop and waits for all of them (later starts run on as usual).
    // Never call it from one of the owned threads.
    void stop_and_join();

    // Threads started and not yet joined (ended ones included until the next start).
    std::size_t count() const;

private:
    // Marks the thread's body as left, whichever way it leaves.
    struct EndMark {
        std::atomic<bool>& ended;
        explicit EndMark(std::atomic<bool>& flag) : ended(flag) {}
        EndMark(const EndMark&) = delete;
        EndMark& operator=(const EndMark&) = delete;
        ~EndMark() { ended.store(true, std::memory_order_release); }
    };
    void keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended);

    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    mutable std::mutex mutex_;
    std::list<Entry> threads_;
};

// Waits for `duration` or until a stop is asked through `stop`, whichever comes first; true when
// the whole time passed.
bool sleep_unless_stopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop);

}  // namespace quintavel::platform
