#include "batch_pool.hpp"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "panic_guard.hpp"
#include "report.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto MESSAGE_WAIT = std::chrono::milliseconds(120);

// Blocks from this size up still come straight from the kernel and go back to it when freed (a
// big picture, with its huge pages); smaller ones are kept for the next input.
constexpr int OWN_MAPPING_BYTES = 4 << 20;
// Free memory a worker's heap keeps at its end instead of handing it back.
constexpr int KEPT_FREE_BYTES = 8 << 20;

// Keeps the memory of one input for the next. By default the allocator hands the buffers of a
// small picture back to the kernel when they are freed, and the next input takes them again one
// page fault at a time: in a batch of small pictures that costs more than the decoding.
void keep_memory_between_inputs() {
    (void)::mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    (void)::mallopt(M_TRIM_THRESHOLD, KEPT_FREE_BYTES);
}

struct BatchMessage {
    enum class Kind : std::uint8_t { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::size_t index = 0;
    std::optional<float> fraction;
    std::optional<JobResult<engine::MadeFile>> result;
};

// Many senders, one receiver; closed once every sender is done.
class MessageChannel {
public:
    explicit MessageChannel(std::size_t senders) : senders_(senders) {}

    void send(BatchMessage message) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
    }

    void sender_done() {
        {
            std::lock_guard lock(mutex_);
            --senders_;
        }
        ready_.notify_one();
    }

    enum class Wait : std::uint8_t { Message, Timeout, Closed };

    Wait receive_until(Clock::time_point deadline, BatchMessage& out) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || senders_ == 0; });
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return Wait::Message;
        }
        return senders_ == 0 ? Wait::Closed : Wait::Timeout;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<BatchMessage> queue_;
    std::size_t senders_;
};

}  // namespace

std::vector<std::optional<JobResult<engine::MadeFile>>> run_worker_pool(std::span<const fs::path> inputs,
                                                                      std::size_t workers, const IndexedJob& job,
                                                                      const platform::CancelFlag& interrupted,
                                                                      bool fail_fast, BatchConsole& console) {
    const std::size_t n = inputs.size();
    std::vector<std::optional<JobResult<engine::MadeFile>>> slots(n);
    std::atomic<std::size_t> next_index{0};
    std::atomic<bool> stop{false};
    MessageChannel channel(workers);
    const bool shows_progress = console.show_lines && console.live;
    if (n > 1) keep_memory_between_inputs();

    // The end of one input: its result line, and no further input after a failure with --fail-fast.
    auto finish = [&](std::size_t i, JobResult<engine::MadeFile> result) {
        console.running.erase(i);
        ++console.done;
        const FileResult shown{inputs[i], result};
        console.print_status_line("[" + std::to_string(console.done) + "/" + std::to_string(console.total) + "] " +
                                  result_line_text(shown));
        console.last_draw.reset();
        if (fail_fast && !result) stop.store(true);
        slots[i] = std::move(result);
    };

    if (workers == 1 && !shows_progress) {
        // One input at a time and no live line to keep up: the jobs run on this thread, which
        // spares starting one (a single FFmpeg job is then hardly more than FFmpeg itself).
        for (std::size_t i = 0; i < n && !stop.load() && !interrupted.is_cancelled(); ++i) {
            console.running[i] = RunningInput{input_name(inputs[i]), std::nullopt};
            finish(i, job(i, platform::ProgressFn()));
        }
        return slots;
    }

    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            run_guarded_thread([&] {
                while (!stop.load() && !interrupted.is_cancelled()) {
                    const std::size_t i = next_index.fetch_add(1);
                    if (i >= n) break;
                    channel.send({BatchMessage::Kind::Started, i, std::nullopt, std::nullopt});
                    // No progress function when no live line shows it, so that jobs skip the
                    // work of measuring it (the duration probe of FFmpeg jobs).
                    platform::ProgressFn progress;
                    if (shows_progress) {
                        progress = [&channel, i](std::optional<float> fraction) {
                            channel.send({BatchMessage::Kind::Progress, i, fraction, std::nullopt});
                        };
                    }
                    JobResult<engine::MadeFile> result = job(i, progress);
                    // Before taking another input, so that with --fail-fast no input starts
                    // after a failure this worker has seen.
                    if (fail_fast && !result) stop.store(true);
                    channel.send({BatchMessage::Kind::Finished, i, std::nullopt, std::move(result)});
                }
                channel.sender_done();
            });
        });
    }

    BatchMessage message;
    for (;;) {
        const auto waited = channel.receive_until(Clock::now() + MESSAGE_WAIT, message);
        if (waited == MessageChannel::Wait::Closed) break;
        if (waited == MessageChannel::Wait::Message) {
            const std::size_t i = message.index;
            switch (message.kind) {
                case BatchMessage::Kind::Started:
                    console.running[i] = RunningInput{input_name(inputs[i]), std::nullopt};
                    break;
                case BatchMessage::Kind::Progress:
                    if (auto it = console.running.find(i); it != console.running.end())
                        it->second.fraction = message.fraction;
                    break;
                case BatchMessage::Kind::Finished:
                    finish(i, std::move(*message.result));
                    break;
            }
        }
        console.maybe_draw();
    }
    return slots;  // the workers are joined on the way out
}

}  // namespace quintavel::cli
