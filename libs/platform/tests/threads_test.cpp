// Owned threads: the owner's end stops and joins every thread it started; ended threads are let
// go at the next start; the interruptible sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>

#include "quintavel/platform/threads.hpp"

namespace quintavel::platform {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThreads, TheOwnersEndStopsAndJoinsEveryThread) {
    constexpr int THREADS = 3;
    std::latch started(THREADS);
    std::atomic<int> ended{0};
    std::optional<OwnedThreads> owner(std::in_place);
    for (int i = 0; i < THREADS; ++i) {
        owner->start([&](const std::stop_token& stop) {
            started.count_down();
            // Hours, unless stopped.
            (void)sleep_unless_stopped(10h, stop);
            ended.fetch_add(1);
        });
    }
    started.wait();
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(owner->count(), static_cast<std::size_t>(THREADS));
    const auto closed_at = std::chrono::steady_clock::now();
    owner.reset();
    EXPECT_EQ(ended.load(), THREADS);
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 2s);
}

TEST(OwnedThreads, EndedThreadsAreLetGoAtTheNextStart) {
    OwnedThreads owner;
    std::latch running(1);
    owner.start([&](const std::stop_token& stop) {
        running.count_down();
        (void)sleep_unless_stopped(10h, stop);
    });
    running.wait();
    constexpr std::size_t QUICK = 200;
    for (std::size_t i = 0; i < QUICK; ++i) owner.start([] {});
    // The running one is kept; of the ended ones only those that had not yet left their body.
    EXPECT_GE(owner.count(), 1U);
    EXPECT_LT(owner.count(), QUICK / 2) << "ended threads were kept";
    owner.stop_and_join();
    EXPECT_EQ(owner.count(), 0U);
}

TEST(OwnedThreads, SleepEndsEarlyOnlyWhenStopped) {
    std::stop_source source;
    EXPECT_TRUE(sleep_unless_stopped(1ms, source.get_token()));
    std::latch sleeping(1);
    std::atomic<bool> whole{true};
    {
        std::jthread sleeper([&] {
            sleeping.count_down();
            whole = sleep_unless_stopped(10h, source.get_token());
        });
        sleeping.wait();
        source.request_stop();
    }
    EXPECT_FALSE(whole.load());
    EXPECT_FALSE(sleep_unless_stopped(10h, source.get_token())) << "an earlier stop ends the sleep at once";
}

}  // namespace
}  // namespace quintavel::platform
