// The machinery of one MCP session: the serialized writer of answers, the pool of threads that
// run tool calls, and stream buffers over raw file descriptors.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Requests whose answer is still being worked out, by the compact text of their id; a client's
// cancellation marks one so that its answer is dropped when the work ends.
class McpInFlight {
public:
    void start(const std::string& id);
    void cancel(const std::string& id);
    // Forgets the request; true when it was cancelled meanwhile.
    bool finish(const std::string& id);

private:
    std::mutex mutex_;
    std::map<std::string, bool> cancelled_;
};

// Unbuffered reads from a file descriptor into a small buffer; a read error ends the stream.
class FdInBuf : public std::streambuf {
public:
    explicit FdInBuf(int fd) : fd_(fd) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    char buffer_[65536];
};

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
