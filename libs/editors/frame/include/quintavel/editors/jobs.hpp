// Background jobs of the editors: one thread per piece of preparation (decoding the input,
// probing, rendering a preview), which sends exactly one message over a channel of its own and
// ends. The editor keeps the receiving end and the thread in a `JobSlot` and polls it once per
// frame without blocking. The slot owns the thread: dropping the slot (with the editor that
// holds it) asks the job to stop and waits for its end, so no job outlives its editor. A body
// that takes a `std::stop_token` sees that request; any other body runs to its end, and its
// message is dropped.
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::editors {

// How often an editor looks again while one of its jobs has not answered.
inline constexpr std::chrono::milliseconds JOB_POLL_DELAY{50};

// The receiving side of one job: the receiving end while the job runs, then its outcome. A
// slot is never restarted: starting the job again means a new slot. The job's thread is the
// last member, so a slot that goes joins it first, while the receiving end still exists: the
// channel has no bound, so the job's last send never waits for a reader.
template <class T>
struct JobSlot {
    std::optional<platform::Receiver<T>> receiver;
    std::optional<T> outcome;
    // Asked to stop and joined when the slot is dropped or replaced.
    std::jthread thread;

    // No answer yet and the job may still send one.
    bool waiting() const { return receiver.has_value(); }
};

// The text a message carries when its job body threw instead of answering.
std::string job_failure_text(std::exception_ptr error);
// The text of a job whose thread could not be started.
std::string job_start_failure_text(const std::exception& error);

// Asks the window of the current GUI context for a new frame after JOB_POLL_DELAY.
void request_job_poll();

// Once per frame: takes the job's answer when it has come (dropping the receiving end), releases
// the receiving end when the job ended without answering (the outcome stays absent, for good),
// and otherwise asks for another frame after JOB_POLL_DELAY. The stored outcome, or null.
template <class T>
T* poll_job_slot(JobSlot<T>& slot) {
    if (slot.receiver) {
        if (auto message = slot.receiver->try_receive()) {
            slot.outcome = std::move(*message);
            slot.receiver.reset();
        } else if (slot.receiver->drained()) {
            slot.receiver.reset();
        } else {
            request_job_poll();
        }
    }
    return slot.outcome ? &*slot.outcome : nullptr;
}

// The same, for the slots whose answer is used once (preview re-renders, still frames): the
// outcome is moved out and the slot is empty again.
template <class T>
std::optional<T> take_job_outcome(JobSlot<T>& slot) {
    (void)poll_job_slot(slot);
    std::optional<T> taken = std::move(slot.outcome);
    slot.outcome.reset();
    return taken;
}

// Releases the receiving end (if any), then the outcome, then stops and joins the job's thread.
template <class T>
void drop_job_slot(JobSlot<T>& slot) {
    slot.receiver.reset();
    slot.outcome.reset();
    slot.thread = {};  // asks it to stop and joins it
}

// Where job bodies run. `Threads` everywhere but in tests; `Inline` runs each body at once on
// the starting thread (the slot then holds its outcome when the start returns); `Refused` acts
// as if no thread could be started. Whoever starts jobs says where: an editor or preview is
// given its mode when it is made and keeps it for every job it starts.
enum class JobMode { Threads, Inline, Refused };

// A job's stop request as the cancel flag the services take: none for a stop that can never be
// requested (a body run inline), else a flag that is set once the stop is requested.
class StopFlag {
public:
    explicit StopFlag(const std::stop_token& stop) : possible_(stop.stop_possible()) {
        if (possible_) watch_.emplace(stop, SetFlag{flag_});
    }
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    std::optional<platform::CancelFlag> flag() const {
        if (!possible_) return std::nullopt;
        return flag_;
    }

private:
    struct SetFlag {
        platform::CancelFlag flag;
        void operator()() const { flag.cancel(); }
    };
    platform::CancelFlag flag_;
    bool possible_;
    std::optional<std::stop_callback<SetFlag>> watch_;
};

namespace detail {

// Runs `work` on a new thread, owned by the caller; throws what the thread's start throws.
std::jthread launch_owned(std::function<void(std::stop_token)> work);

// Calls the body with the stop token when it takes one.
template <class T, class Body>
T call_job_body(Body& body, const std::stop_token& stop) {
    if constexpr (std::is_invocable_r_v<T, Body&, std::stop_token>) return body(stop);
    else return body();
}

}  // namespace detail

// The whole life of a job thread: runs the body (with `stop` when it takes a stop token), or on any exception turns it into a message
// with `failure`; releases the body (and with it the inputs it owns); sends the one message; a
// send to a receiver that is gone is dropped without a word. Never throws.
template <class T, class Body, class Failure>
void run_job_body(Body body, Failure failure, platform::Sender<T> sender, std::stop_token stop = {}) noexcept {
    std::optional<Body> owned(std::move(body));
    std::optional<T> message;
    try {
        message.emplace(detail::call_job_body<T>(*owned, stop));
    } catch (...) {
        try {
            message.emplace(failure(job_failure_text(std::current_exception())));
        } catch (...) {
            // Not even a failure could be made: the channel closes without a message.
        }
    }
    owned.reset();
    if (message) {
        try {
            (void)sender.send(std::move(*message));
        } catch (...) {
            // The message is dropped as it would be with no receiver.
        }
    }
}

// Starts a job in the mode: a new channel, the body (owning copies of everything it reads) on a
// new thread owned by the returned slot, the receiving end kept in the slot. `body()` or
// `body(std::stop_token)` gives the message; `failure(text)` makes the message for a body that
// threw, and for a thread that could not be started, whose slot then holds that failure at once.
template <class T, class Body, class Failure>
JobSlot<T> start_job(JobMode mode, Body body, Failure failure) {
    static_assert(std::is_invocable_r_v<T, Body&> || std::is_invocable_r_v<T, Body&, std::stop_token>);
    static_assert(std::is_invocable_r_v<T, Failure&, std::string>);
    JobSlot<T> slot;
    auto [sender, receiver] = platform::make_channel<T>(0);
    switch (mode) {
    case JobMode::Inline:
        slot.receiver.emplace(std::move(receiver));
        run_job_body<T>(std::move(body), std::move(failure), std::move(sender));
        (void)poll_job_slot(slot);
        return slot;
    case JobMode::Refused:
        slot.outcome.emplace(failure(job_start_failure_text(std::system_error(
            std::make_error_code(std::errc::resource_unavailable_try_again)))));
        return slot;
    case JobMode::Threads:
        break;
    }
    slot.receiver.emplace(std::move(receiver));
    // The work is shared so that a failed start still has the failure maker at hand.
    struct Work {
        std::optional<Body> body;
        Failure failure;
        platform::Sender<T> sender;
    };
    auto work = std::make_shared<Work>(Work{std::optional<Body>(std::move(body)), failure, std::move(sender)});
    try {
        slot.thread = detail::launch_owned([work](std::stop_token stop) {
            try {
                run_job_body<T>(std::move(*work->body), std::move(work->failure), std::move(work->sender),
                                std::move(stop));
            } catch (...) {
                // Handing the work over failed: the channel closes without a message.
            }
        });
    } catch (const std::exception& error) {
        work->sender.close();
        slot.receiver.reset();
        slot.outcome.emplace(failure(job_start_failure_text(error)));
    }
    return slot;
}

// The usual job: its message is the value or the error text, and a body that throws answers
// with the text of what it threw.
template <class V, class Body>
JobSlot<std::expected<V, std::string>> start_text_job(JobMode mode, Body body) {
    using Message = std::expected<V, std::string>;
    return start_job<Message>(mode, std::move(body),
                              [](std::string text) { return Message(std::unexpect, std::move(text)); });
}

}  // namespace quintavel::editors
