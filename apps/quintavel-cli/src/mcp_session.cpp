#include "mcp_session.hpp"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <istream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "batch_interrupt.hpp"
#include "mcp.hpp"
#include "mcp_protocol.hpp"
#include "mcp_reading.hpp"
#include "panic_guard.hpp"
#include "quintavel/platform/log.hpp"

namespace quintavel::cli {

namespace {

// Tool calls that run at the same time; further calls wait for a free thread.
constexpr std::size_t MCP_TOOL_THREADS = 8;
// How long the calls that the end of a session cancelled get to end before the process ends
// without them.
constexpr std::chrono::milliseconds MCP_STOP_GRACE{2500};

// SIGTERM, SIGINT and SIGHUP end the session as the end of its input does; a second one ends the
// process at once (the programs it started die with it).
int stop_pipe_write = -1;
std::atomic<int> stop_signals{0};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    if (stop_signals.fetch_add(1) > 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_write, &byte, 1);
    errno = saved;
}

// Installs the handlers; gives the descriptor that becomes readable at the first signal, or -1.
int install_stop_signals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    stop_pipe_write = fds[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(sig, &action, nullptr);
    return fds[0];
}

std::string errno_text(int e) { return std::system_category().message(e); }

std::string answer_text(const McpId& id, const McpReply& reply) {
    return reply ? mcp_result_text(id, *reply) : mcp_error_text(id, reply.error());
}

// `handle_mcp_request`, with an unexpected exception turned into an internal error.
McpReply handle_guarded(const McpServer& server, const McpTools& tools, const McpRequest& request,
                        const McpRequestContext& context) {
    try {
        return handle_mcp_request(server, tools, request, context);
    } catch (...) {
        return std::unexpected(McpError{
            MCP_INTERNAL_ERROR, "Internal error: " + platform::describe_exception(std::current_exception()),
            std::nullopt});
    }
}

// One connection: answers requests until the input ends or the output is closed. Before the
// session exists (no `initialize` answered, no request of the newest revision served), requests
// are answered in place, one at a time, and anything that is not a request fails the handshake;
// afterwards tool calls run on the pool, everything else is answered at once on this thread.
class Connection {
public:
    Connection(const McpServer& server, const McpTools& tools, McpOutput& output, McpWorkPool& pool,
               McpInFlight& in_flight)
        : server_(server), tools_(tools), output_(output), pool_(pool), in_flight_(in_flight) {}

    // Reads until the input ends (or, once the session exists, the output is closed). The error
    // is the text of a failed handshake.
    std::expected<void, std::string> run(McpLineReader& in) {
        std::string line;
        while (!(started_ && output_.closed())) {
            const McpLineReader::Read read = in.next(line);
            if (read == McpLineReader::Read::End) break;
            if (read == McpLineReader::Read::TooLong) {
                if (auto failed = send(mcp_error_text(nullptr, mcp_parse_error()), "sending invalid message response"))
                    return std::unexpected(*failed);
                continue;
            }
            auto text = mcp_line_text(line);
            if (!text) continue;
            McpMessage message = parse_mcp_message(*text);
            if (auto failed = take(message)) return std::unexpected(*failed);
        }
        if (!started_) return std::unexpected(std::string("connection closed: initialize request"));
        return {};
    }

private:
    // Writes one answer. Before the session exists a failed write fails the handshake (the text
    // names `step`); afterwards it closes the output, which ends the reading.
    std::optional<std::string> send(const std::string& answer, std::string_view step) {
        auto written = output_.write_line(answer);
        if (written || started_) return std::nullopt;
        return "Send message error " + written.error() + ", when " + std::string(step);
    }

    std::optional<std::string> take(McpMessage& message) {
        if (auto* unreadable = std::get_if<McpUnreadable>(&message))
            return send(mcp_error_text(unreadable->id, unreadable->error), "sending invalid message response");
        if (auto* request = std::get_if<McpRequest>(&message)) return take_request(std::move(*request));
        if (!started_) return "expect initialized request, but received: " + describe_mcp_message(message);
        if (auto* notification = std::get_if<McpNotification>(&message)) {
            if (notification->method == "notifications/cancelled" && notification->params.is_object()) {
                auto id = notification->params.find("requestId");
                if (id != notification->params.end()) in_flight_.cancel(mcp_compact(*id));
            }
            // Every other notification needs nothing from the server.
        }
        // Responses answer nothing the server asked: the server sends no requests.
        return std::nullopt;
    }

    std::optional<std::string> take_request(McpRequest request) {
        if (request.method == "initialize") {
            McpReply reply = handle_guarded(server_, tools_, request, *context_);
            if (reply) {
                // A repeated initialize replaces what the first one recorded.
                if (auto params = read_initialize_params(request)) {
                    context_ = std::make_shared<const McpRequestContext>(McpRequestContext{std::move(*params)});
                    if (auto failed = send(answer_text(request.id, reply), "sending initialize response")) return failed;
                    started_ = true;
                    return std::nullopt;
                }
            }
            return send(answer_text(request.id, reply), "sending initialize response");
        }
        if (!context_->client) {
            // No initialize parameters: the request must carry its own protocol version.
            if (request.method == "ping" && !started_)
                return send(mcp_result_text(request.id, McpJson::object()), "sending pre-init ping response");
            if (request.method != "ping") {
                const McpJson& meta = request_meta(request);
                if (auto error = check_required_meta(meta))
                    return send(mcp_error_text(request.id, *error), "sending pre-init metadata error response");
                if (auto error = check_meta_version(meta))
                    return send(mcp_error_text(request.id, *error), "sending unsupported inline version response");
            }
            if (!started_) {
                // A request of the newest revision, which has no handshake, starts the session;
                // one that names an older version is answered without one.
                if (!is_newest_request(request, *context_)) {
                    McpReply reply = handle_guarded(server_, tools_, request, *context_);
                    return send(answer_text(request.id, reply), "sending bootstrap request response");
                }
                started_ = true;
            }
        }
        if (request.method == "tools/call") {
            start_call(std::move(request));
            return std::nullopt;
        }
        McpReply reply = handle_guarded(server_, tools_, request, *context_);
        return send(answer_text(request.id, reply), "sending answer");
    }

    void start_call(McpRequest request) {
        // Keyed by the id's value, the form a cancellation names it in.
        const std::string key = mcp_compact(request.id.value);
        const McpId id = request.id;
        const bool newest = is_newest_request(request, *context_);
        auto call = in_flight_.start(key);
        auto control = std::make_shared<McpCallControl>();
        control->cancel = call->cancel;
        if (auto token = progress_token(request)) {
            auto progress = std::make_shared<McpProgress>(output_, std::move(*token), call->cancel);
            control->progress = [progress](double done, double total) { progress->report(done, total); };
        }
        // The call holds the session's parts themselves, not the connection: the connection ends
        // with the client's input, while the pool's end waits for the calls still running.
        auto job = [&server = server_, &tools = tools_, &in_flight = in_flight_, &output = output_, key, call, control,
                    request = std::move(request), context = context_]() {
            McpRequestContext with_control = *context;
            with_control.call = control.get();
            McpReply reply = handle_guarded(server, tools, request, with_control);
            if (in_flight.finish(key, call)) return;  // the client cancelled it: no answer
            (void)output.write_line(answer_text(request.id, reply));
        };
        if (auto started = pool_.submit(std::move(job)); !started) {
            in_flight_.finish(key, call);
            McpToolOutcome failed = std::unexpected("Quintavel failed: cannot start a thread: " + started.error());
            McpJson result = tool_result(failed);
            if (newest) complete_newest_result("tools/call", result);
            (void)output_.write_line(mcp_result_text(id, result));
        }
    }

    const McpServer& server_;
    const McpTools& tools_;
    McpOutput& output_;
    McpWorkPool& pool_;
    McpInFlight& in_flight_;
    // Shared with the running tool calls; a repeated initialize puts a new one in its place.
    std::shared_ptr<const McpRequestContext> context_ = std::make_shared<const McpRequestContext>();
    bool started_ = false;  // initialize answered, or a request of the newest revision served
};

}  // namespace

// ---- McpOutput ----

std::expected<void, std::string> McpOutput::write_line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return std::unexpected(error_);
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    errno = 0;
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    if (!out_) {
        const int e = errno;
        error_ = e != 0 ? errno_text(e) : "the output is closed";
        return std::unexpected(error_);
    }
    return {};
}

bool McpOutput::closed() const {
    std::lock_guard lock(mutex_);
    return !error_.empty();
}

// ---- McpWorkPool ----

McpWorkPool::McpWorkPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

McpWorkPool::~McpWorkPool() {
    wait_idle();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    threads_.clear();  // joins
}

std::expected<void, std::string> McpWorkPool::submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { run_guarded_thread([this] { work(); }); });
        } catch (const std::system_error& e) {
            if (threads_.empty()) {
                queue_.pop_back();
                return std::unexpected(e.code().message());
            }
            // The threads that exist take the job when one is free.
        }
    }
    lock.unlock();
    work_ready_.notify_one();
    return {};
}

void McpWorkPool::wait_idle() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return busy_ == 0 && queue_.empty(); });
}

bool McpWorkPool::wait_idle_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return all_done_.wait_for(lock, limit, [this] { return busy_ == 0 && queue_.empty(); });
}

void McpWorkPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers its own failures; nothing may end the thread.
        }
        job = nullptr;
        lock.lock();
        --busy_;
        if (busy_ == 0 && queue_.empty()) all_done_.notify_all();
    }
}

// ---- McpInFlight ----

std::shared_ptr<McpInFlight::Call> McpInFlight::start(const std::string& id) {
    auto call = std::make_shared<Call>();
    std::lock_guard lock(mutex_);
    calls_.emplace(id, call);
    return call;
}

void McpInFlight::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto [first, last] = calls_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        it->second->dropped = true;
        it->second->cancel.cancel();
    }
}

void McpInFlight::cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& [id, call] : calls_) call->cancel.cancel();
}

bool McpInFlight::finish(const std::string& id, const std::shared_ptr<Call>& call) {
    std::lock_guard lock(mutex_);
    auto [first, last] = calls_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second == call) {
            calls_.erase(it);
            break;
        }
    }
    return call->dropped;
}

// ---- McpProgress ----

void McpProgress::report(double done, double total) {
    if (cancel_.is_cancelled()) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (done <= sent_) return;
    if (sent_ >= 0.0 && done < total && now - sent_at_ < MCP_PROGRESS_INTERVAL) return;
    // Three decimals are plenty, and keep the lines short.
    const double rounded = std::floor(done * 1000.0) / 1000.0;
    if (rounded <= sent_) return;
    if (!output_.write_line(mcp_progress_text(token_, rounded, total))) return;
    sent_ = rounded;
    sent_at_ = now;
}

// ---- file descriptor streams ----

FdInBuf::int_type FdInBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int timeout = parent_ > 0 ? static_cast<int>(MCP_PARENT_LOOK_INTERVAL.count()) : -1;
    for (;;) {
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int r = ::poll(watched, wake_fd_ >= 0 ? 2 : 1, timeout);
        if (r < 0 && errno != EINTR) return traits_type::eof();
        if (wake_fd_ >= 0 && r > 0 && watched[1].revents != 0) return traits_type::eof();
        if (parent_ > 0 && ::getppid() != parent_) return traits_type::eof();
        if (r > 0 && watched[0].revents != 0) break;
    }
    ssize_t n = 0;
    do {
        n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
}

FdOutBuf::int_type FdOutBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize FdOutBuf::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += w;
    }
    return done;
}

// ---- the command ----

void report_mcp_failure(std::ostream& err, std::string_view message) {
    platform::log_problem("mcp: " + std::string(message));
    err << "quintavel-cli mcp: " << message << '\n';
    err.flush();
}

int serve_mcp(const McpServer& server, std::istream& in, std::ostream& out, std::ostream& err,
              const McpTools& tools) {
    return serve_mcp(server, in, out, err, tools, std::chrono::milliseconds::zero(), {});
}

int serve_mcp(const McpServer& server, std::istream& in, std::ostream& out, std::ostream& err,
              const McpTools& tools, std::chrono::milliseconds grace, const std::function<void()>& overdue) {
    McpOutput output(out);
    McpLineReader lines(in);
    McpInFlight in_flight;
    std::expected<void, std::string> served;
    std::string failure;
    {
        McpWorkPool pool(MCP_TOOL_THREADS);
        try {
            Connection connection(server, tools, output, pool, in_flight);
            served = connection.run(lines);
        } catch (...) {
            failure = platform::describe_exception(std::current_exception());
        }
        // The client is gone: what it asked for is of no use any more. The calls stop as at
        // Ctrl+C, and the pool's end waits for them.
        in_flight.cancel_all();
        if (overdue && !pool.wait_idle_for(grace)) overdue();
    }
    if (!failure.empty()) {
        report_mcp_failure(err, "stopped: " + failure);
        return 1;
    }
    if (!served) {
        report_mcp_failure(err, "handshake failed: " + served.error());
        return 1;
    }
    return 0;
}

int run_mcp_command(bool open_editor) {
    std::signal(SIGPIPE, SIG_IGN);
    std::cout.flush();
    std::fflush(stdout);

    // The session keeps the client's pipes on descriptors of its own, closed in every program
    // started meanwhile, so nothing else can read the requests or write into the answers.
    const int in_fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (in_fd < 0) {
        report_mcp_failure(std::cerr, "cannot start: " + errno_text(errno));
        return 1;
    }
    const int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out_fd < 0) {
        const int e = errno;
        ::close(in_fd);
        report_mcp_failure(std::cerr, "cannot start: " + errno_text(e));
        return 1;
    }
    // Standard input now reads nothing and standard output goes to standard error.
    if (int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null_in >= 0) {
        ::dup2(null_in, STDIN_FILENO);
        ::close(null_in);
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_out >= 0) {
            ::dup2(null_out, STDOUT_FILENO);
            ::close(null_out);
        }
    }

    // A client that goes away without closing the pipe (killed, with the pipe inherited by
    // something else) is seen by its parent process changing. A process whose parent is already
    // init cannot tell.
    const pid_t parent = ::getppid();
    const int stop_fd = install_stop_signals();

    int status = 1;
    {
        FdInBuf in_buf(in_fd, stop_fd, parent > 1 ? parent : 0);
        FdOutBuf out_buf(out_fd);
        std::istream in(&in_buf);
        std::ostream out(&out_buf);
        // Work that does not stop when asked is not waited for long: the clean-up of a second
        // Ctrl+C ends it and the process.
        const auto quit_at_once = [] {
            emergency::clean_up();
            ::_exit(0);
        };
        status = serve_mcp(McpServer{open_editor}, in, out, std::cerr, mcp_tools(), MCP_STOP_GRACE, quit_at_once);
    }

    std::cout.flush();
    std::fflush(stdout);
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::close(in_fd);
    ::close(out_fd);
    return status;
}

int run_mcp_command(const std::vector<std::string>& args) {
    bool open_editor = false;
    for (const auto& arg : args) {
        if (arg == "--") break;
        if (arg == "--open-editor") open_editor = true;
    }
    return run_mcp_command(open_editor);
}

}  // namespace quintavel::cli
