// One pool of decoded bytes shared by every worker of the process. A decode reserves its
// picture's bytes before it allocates them and waits while the pool has no room, so several
// huge pictures converted at once cannot exhaust memory. A request larger than the whole pool
// waits until the pool is empty and then runs alone. Requests are served in the order they came,
// so a large one is not overtaken for ever by small ones. A thread holding a reservation must
// not wait for a second one (convert_picture and decode_picture each take one): two such
// threads could wait for each other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "quintavel/codec/codec.hpp"

namespace quintavel::codec {

// The size of the process-wide pool: two pictures at the decode budget.
inline constexpr std::uint64_t DECODE_POOL = 2 * DECODE_BUDGET;

class DecodeBudget {
public:
    // Bytes taken from a pool; they go back when the reservation is released or destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { release(); }

        void release();
        std::uint64_t bytes() const { return bytes_; }
        explicit operator bool() const { return pool_ != nullptr; }

    private:
        friend class DecodeBudget;
        Reservation(DecodeBudget* pool, std::uint64_t bytes) : pool_(pool), bytes_(bytes) {}

        DecodeBudget* pool_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // Waits until the earlier requests are served and `bytes` fit (or the pool is empty), then
    // takes them. Zero bytes take nothing and never wait.
    Reservation acquire(std::uint64_t bytes);

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t in_use() const;
    // Requests waiting for room now.
    std::size_t waiting() const;

    // The pool of this process (DECODE_POOL bytes).
    static DecodeBudget& shared();

private:
    void give_back(std::uint64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint64_t capacity_;
    std::uint64_t in_use_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    std::size_t waiting_ = 0;
};

// decode_picture with the picture's bytes reserved from the process-wide pool before they are
// allocated (waiting for room). On success `hold` keeps them reserved until the caller releases
// it or it goes away: keep it as long as the picture, or its copies, are in memory.
CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path, DecodeBudget::Reservation& hold);

}  // namespace quintavel::codec
