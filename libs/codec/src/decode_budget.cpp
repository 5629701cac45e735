// The process-wide pool of decoded bytes.
#include "quintavel/codec/decode_budget.hpp"

#include <utility>

namespace quintavel::codec {

// The source is left with no pool and no bytes, so the same room cannot be given back twice.
DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

// Clearing both fields makes a second call do nothing.
void DecodeBudget::Reservation::release() {
    if (pool_ != nullptr) pool_->give_back(bytes_);
    pool_ = nullptr;
    bytes_ = 0;
}

// Requests are served strictly in ticket order. With capacity 100 and 70 in use, a request for 40
// waits, and a later one for 10 waits behind it, so large requests are not starved.
DecodeBudget::Reservation DecodeBudget::acquire(std::uint64_t bytes) {
    if (bytes == 0) return {};
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    changed_.wait(lock, [&] {
        // A request above the capacity is let in once nothing is in use, or it would wait for
        // ever. Testing in_use_ <= capacity_ first keeps the unsigned subtraction from wrapping
        // while such a request is held.
        return ticket == serving_ && (in_use_ == 0 || (in_use_ <= capacity_ && bytes <= capacity_ - in_use_));
    });
    --waiting_;
    ++serving_;
    in_use_ += bytes;
    lock.unlock();
    // The next in line may fit as well.
    changed_.notify_all();
    return Reservation(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    changed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

std::size_t DecodeBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

DecodeBudget& DecodeBudget::shared() {
    // Never destroyed: a worker may still hold or wait for room while the process exits.
    static DecodeBudget* const pool = new DecodeBudget(DECODE_POOL);
    return *pool;
}

}  // namespace quintavel::codec
