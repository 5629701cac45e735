// The process-wide pool of decoded bytes: workers wait for room, in the order they asked, and a
// conversion waits before it allocates. The waits are observed as events (who holds what, who
// waits), never timed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fixtures.hpp"
#include "quintavel/codec/decode_budget.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;

// Spins (yielding) until `pool` has `count` waiting requests.
void until_waiting(const DecodeBudget& pool, std::size_t count) {
    while (pool.waiting() != count) std::this_thread::yield();
}

struct Log {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

TEST(DecodePool, WorkersWaitForRoomInTheOrderTheyAsked) {
    DecodeBudget pool(100);
    Log log;
    auto held = pool.acquire(60);
    EXPECT_EQ(pool.in_use(), 60u);

    // 95 does not fit beside 60; 10 would, but it came later and waits its turn (and then for
    // the 95 to go, which leaves no room for it).
    std::thread big([&] {
        auto r = pool.acquire(95);
        log.add("big in");
    });
    until_waiting(pool, 1);
    std::thread small([&] {
        auto r = pool.acquire(10);
        log.add("small in");
    });
    until_waiting(pool, 2);
    log.add("released");
    held.release();
    big.join();
    small.join();
    EXPECT_EQ(log.events, (std::vector<std::string>{"released", "big in", "small in"}));
    EXPECT_EQ(pool.in_use(), 0u);
    EXPECT_EQ(pool.waiting(), 0u);
}

TEST(DecodePool, ARequestLargerThanThePoolRunsAlone) {
    DecodeBudget pool(100);
    auto first = pool.acquire(10);
    std::atomic<bool> huge_in{false};
    std::atomic<bool> after_in{false};
    DecodeBudget::Reservation huge_hold;
    std::thread huge([&] {
        huge_hold = pool.acquire(250);
        huge_in = true;
    });
    until_waiting(pool, 1);
    EXPECT_FALSE(huge_in);  // not while anything else is held
    first.release();
    huge.join();
    EXPECT_TRUE(huge_in);
    EXPECT_EQ(pool.in_use(), 250u);

    std::thread after([&] {
        auto r = pool.acquire(1);
        after_in = true;
    });
    until_waiting(pool, 1);
    EXPECT_FALSE(after_in);  // nothing joins it
    huge_hold.release();
    after.join();
    EXPECT_TRUE(after_in);
    EXPECT_EQ(pool.in_use(), 0u);
}

TEST(DecodePool, ReservationsGiveTheirBytesBackOnce) {
    DecodeBudget pool(100);
    {
        auto a = pool.acquire(30);
        DecodeBudget::Reservation b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(b.bytes(), 30u);
        a.release();  // moved from: gives nothing back
        EXPECT_EQ(pool.in_use(), 30u);
        b = pool.acquire(20);  // the 30 go back first
        EXPECT_EQ(pool.in_use(), 20u);
        EXPECT_FALSE(pool.acquire(0));
    }
    EXPECT_EQ(pool.in_use(), 0u);
}

TEST(DecodePool, AConversionWaitsForRoomBeforeItDecodes) {
    TempDir dir;
    ASSERT_TRUE(save_picture(fixtures::pattern(PixelLayout::Rgb8, 64, 48), dir / "in.png", PictureFormat::Png, 90));
    DecodeBudget& pool = DecodeBudget::shared();
    ASSERT_EQ(pool.capacity(), DECODE_POOL);
    auto everything = pool.acquire(pool.capacity());
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ConvertOptions options;
        options.format = PictureFormat::Bmp;
        EXPECT_TRUE(convert_picture(dir / "in.png", dir / "out.bmp", options));
        done = true;
    });
    until_waiting(pool, 1);
    EXPECT_FALSE(done);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
    everything.release();
    worker.join();
    EXPECT_TRUE(std::filesystem::exists(dir / "out.bmp"));
    EXPECT_EQ(pool.in_use(), 0u);

    // decode_picture with a reservation keeps the bytes until the caller lets go.
    DecodeBudget::Reservation hold;
    auto decoded = decode_picture(dir / "in.png", hold);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(hold.bytes(), std::uint64_t{64} * 48 * 3);
    EXPECT_EQ(pool.in_use(), hold.bytes());
    hold.release();
    EXPECT_EQ(pool.in_use(), 0u);
}

}  // namespace
}  // namespace quintavel::codec
