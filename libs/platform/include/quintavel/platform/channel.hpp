// A channel between threads: any number of values travel from one sending end to one receiving
// end, in order. Bounded (a send waits while the channel holds `capacity` values) or unbounded.
// Dropping the sender closes the channel once its values are taken; dropping the receiver makes
// every later send fail, which is how a consumer stops a producer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quintavel::platform {

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> values;
    std::size_t capacity = 0;  // 0: unbounded
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Hands the value over, waiting while a bounded channel is full. False when the receiver is
    // gone (the value is dropped).
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] {
            return state_->receiver_gone || state_->capacity == 0 || state_->values.size() < state_->capacity;
        });
        if (state_->receiver_gone) return false;
        state_->values.push_back(std::move(value));
        state_->changed.notify_all();
        return true;
    }

    // Closes the channel from this end; the receiver still gets what was sent.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->changed.notify_all();
        state_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The next value, waiting for it; none once the sender is gone and everything was taken.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->values.empty() || state_->sender_gone; });
        if (state_->values.empty()) return std::nullopt;
        std::optional<T> value(std::in_place, std::move(state_->values.front()));
        state_->values.pop_front();
        state_->changed.notify_all();
        return value;
    }

    // The next value when one is waiting; none at once otherwise.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return take_front();
    }

    // The next value, waiting for it until the deadline; none after the deadline or once the
    // sender is gone and everything was taken.
    template <class Clock, class Duration>
    std::optional<T> receive_until(std::chrono::time_point<Clock, Duration> deadline) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_until(lock, deadline, [&] { return !state_->values.empty() || state_->sender_gone; });
        return take_front();
    }

    // True once the sender is gone and every value it sent was taken: nothing will come any more.
    bool drained() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->sender_gone && state_->values.empty();
    }

    // Stops the channel from this end: waiting and later sends fail, unread values are dropped.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->values.clear();
        }
        state_->changed.notify_all();
        state_.reset();
    }

private:
    // With the lock held. GCC 12 takes a message that is itself an optional of a picture for
    // possibly uninitialised here (a false alarm of its inliner), hence the local silence.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::optional<T> take_front() {
        if (state_->values.empty()) return std::nullopt;
        T value = std::move(state_->values.front());
        state_->values.pop_front();
        state_->changed.notify_all();
        return value;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel; a capacity of 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quintavel::platform
