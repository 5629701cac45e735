// The machinery of one MCP session: the serialized writer of answers, the pool of threads that
// run tool calls, and stream buffers over raw file descriptors.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "mcp.hpp"

namespace quintavel::cli {

// Writes whole lines to the client, one writer at a time. The first failed write closes it:
// every later write fails at once with the same text.
class McpOutput {
public:
    explicit McpOutput(std::ostream& out) : out_(out) {}
    // Writes `text` and a line feed and flushes; the error is the system's text for the failure.
    std::expected<void, std::string> write_line(std::string_view text);
    bool closed() const;

private:
    std::ostream& out_;
    mutable std::mutex mutex_;
    std::string error_;  // non-empty once a write failed
};

// Threads for the blocking work of tool calls. A thread is started for a job when no thread is
// free, up to `max_threads`; beyond that jobs wait their turn. The destructor waits for every
// job, queued or running.
class McpWorkPool {
public:
    explicit McpWorkPool(std::size_t max_threads);
    ~McpWorkPool();
    McpWorkPool(const McpWorkPool&) = delete;
    McpWorkPool& operator=(const McpWorkPool&) = delete;

    // Queues the job; the error is the system's text when no thread exists and none can start.
    std::expected<void, std::string> submit(std::function<void()> job);
    // Waits until no job is queued or running.
    void wait_idle();
    // The same for at most `limit`; false when work is still left then.
    bool wait_idle_for(std::chrono::milliseconds limit);

private:
    void work();

    std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

// Tool calls whose answer is still being worked out, by the compact text of their id. A client's
// cancellation sets the call's cancel flag and marks it, so that its answer is dropped; the end
// of the session sets every flag, and those calls still answer (saying they were cancelled).
class McpInFlight {
public:
    struct Call {
        platform::CancelFlag cancel;
        bool dropped = false;  // cancelled by the client: no answer
    };

    std::shared_ptr<Call> start(const std::string& id);
    void cancel(const std::string& id);
    void cancel_all();
    // Forgets the call; true when the client cancelled it meanwhile.
    bool finish(const std::string& id, const std::shared_ptr<Call>& call);

private:
    std::mutex mutex_;
    std::multimap<std::string, std::shared_ptr<Call>> calls_;
};

// Sends the progress notifications of one tool call: only values above the last one sent, at
// most one per MCP_PROGRESS_INTERVAL (the end of the whole is sent at once), and none once the
// call is cancelled.
class McpProgress {
public:
    McpProgress(McpOutput& output, McpJson token, platform::CancelFlag cancel)
        : output_(output), token_(std::move(token)), cancel_(std::move(cancel)) {}
    void report(double done, double total);

private:
    McpOutput& output_;
    const McpJson token_;
    const platform::CancelFlag cancel_;
    std::mutex mutex_;
    double sent_ = -1.0;
    std::chrono::steady_clock::time_point sent_at_{};
};

inline constexpr std::chrono::milliseconds MCP_PROGRESS_INTERVAL{250};

// Unbuffered reads from a file descriptor into a small buffer; a read error ends the stream.
// The stream also ends when `wake_fd` (when valid) becomes readable, or, when `parent` is given,
// once this process's parent is no longer that process (looked at every
// MCP_PARENT_LOOK_INTERVAL): a client that went away without closing the pipe still ends the
// session.
class FdInBuf : public std::streambuf {
public:
    explicit FdInBuf(int fd, int wake_fd = -1, pid_t parent = 0) : fd_(fd), wake_fd_(wake_fd), parent_(parent) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    int wake_fd_;
    pid_t parent_;
    char buffer_[65536];
};

inline constexpr std::chrono::milliseconds MCP_PARENT_LOOK_INTERVAL{200};

// Writes straight to a file descriptor; `errno` tells why a write failed.
class FdOutBuf : public std::streambuf {
public:
    explicit FdOutBuf(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    int fd_;
};

}  // namespace quintavel::cli
