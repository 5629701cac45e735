/*
 * Runs a program while two threads drain its output pipes, so that it cannot block on a full pipe,
 * and polls it until it exits, is cancelled, runs out of time or cannot be polled. The threads and
 * the caller share one Tails object through a shared_ptr: a reader stores its tail under the mutex
 * and then arrives at the latch. The caller waits on that latch for a bounded time after the exit
 * or kill, then joins the readers or detaches them. The shared ownership is what lets a detached
 * reader finish after the call has returned.
 */
#include "office_process.hpp"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "quintavel/tools/runner.hpp"

namespace quintavel::tools::detail {

namespace {

struct Tails {
    std::mutex mutex;
    std::string out;
    std::string err;
    // One arrival for each of the two readers, so the latch opens when both tails are stored.
    platform::ReaderLatch finished{2};
};

std::optional<std::thread> start_reader(std::shared_ptr<Tails> tails, platform::UniqueFd fd, bool is_stdout) {
    try {
        return std::thread([tails, fd = std::move(fd), is_stdout]() mutable {
            std::string tail;
            try {
                // An exception leaving a thread's function would end the whole process, so a
                // failed read becomes an empty tail.
                tail = stderr_tail_reader(std::move(fd));
            } catch (...) {
                tail.clear();
            }
            fd.reset();
            {
                std::lock_guard lock(tails->mutex);
                (is_stdout ? tails->out : tails->err) = std::move(tail);
            }
            // Comes after the tail is stored: whoever sees the latch open finds both texts in
            // place.
            tails->finished.arrive();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Joins the readers when they finished in time, else leaves them to end by themselves (they own
// their share of the state).
void finish_readers(std::optional<std::thread>& a, std::optional<std::thread>& b, bool finished) {
    // Destroying a std::thread that is neither joined nor detached calls std::terminate, so a
    // started reader must get one of the two here. Joining without `finished` could block for as
    // long as some process holds the pipe open.
    for (auto* t : {&a, &b}) {
        if (!*t) continue;
        if (finished)
            (*t)->join();
        else
            (*t)->detach();
    }
}

}  // namespace

std::expected<TailRun, TailRunStop> run_with_tails(const platform::Command& command, std::chrono::milliseconds poll,
                                                   const platform::CancelFlag& cancel,
                                                   std::optional<std::chrono::milliseconds> time_limit) {
    // Taken before the spawn, so the time spent starting the program counts towards the limit.
    const auto start = std::chrono::steady_clock::now();
    auto child = platform::spawn(command);
    if (!child) return std::unexpected(TailRunStop{TailRunStop::Kind::StartFailed, child.error()});

    auto tails = std::make_shared<Tails>();
    auto out_reader = start_reader(tails, child->take_stdout(), true);
    auto err_reader = start_reader(tails, child->take_stderr(), false);
    if (!out_reader || !err_reader) {
        // Without its readers the program could block on a full pipe: stop it (the Child's
        // destructor kills and reaps it; a started reader ends when the pipes close).
        finish_readers(out_reader, err_reader, false);
        return std::unexpected(
            TailRunStop{TailRunStop::Kind::StartFailed, std::make_error_code(std::errc::resource_unavailable_try_again)});
    }

    // The order matters: the kill ends the program, the wait reaps it, and with its pipe ends
    // closed the readers can reach the end of their streams within the grace period.
    auto stop = [&](TailRunStop why) -> std::expected<TailRun, TailRunStop> {
        (void)child->kill();
        (void)child->wait();
        finish_readers(out_reader, err_reader, tails->finished.wait_for(platform::EXIT_PIPE_GRACE));
        return std::unexpected(why);
    };

    for (;;) {
        // The exit is looked at before the flag and the clock, so a program that has already ended
        // gives its result even if it was cancelled or ran over its limit in the meantime.
        auto state = child->peek_exit();
        if (!state) return stop(TailRunStop{TailRunStop::Kind::PollFailed, state.error()});
        if (*state) {
            const platform::ExitStatus status = **state;
            finish_readers(out_reader, err_reader, platform::settle_after_exit(*child, tails->finished));
            TailRun run;
            run.status = status;
            // Still needed after finish_readers, because a detached reader may be storing its tail
            // right now. A reader that has not got that far leaves its text empty.
            std::lock_guard lock(tails->mutex);
            run.stdout_tail = tails->out;
            run.stderr_tail = tails->err;
            return run;
        }
        if (cancel.is_cancelled()) return stop(TailRunStop{TailRunStop::Kind::Cancelled, {}});
        if (time_limit && std::chrono::steady_clock::now() - start >= *time_limit)
            return stop(TailRunStop{TailRunStop::Kind::TimedOut, {}});
        // A cancel or timeout is noticed after at most about one poll interval.
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace quintavel::tools::detail
