#include "mcp_session.hpp"

#include <cerrno>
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
#include <unistd.h>

#include "mcp.hpp"
#include "mcp_protocol.hpp"
#include "mcp_reading.hpp"
#include "panic_guard.hpp"
#include "quintavel/platform/log.hpp"

namespace quintavel::cli {

namespace {

// Tool calls that run at the same time; further calls wait for a free thread.
constexpr std::size_t MCP_TOOL_THREADS = 8;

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

// Waits for `initialize`, answering what may come before it. Gives the client's parameters, or
// the text of the handshake's failure.
std::expected<McpClientParams, std::string> run_handshake(const McpServer& server, const McpTools& tools,
                                                          McpLineReader& in, McpOutput& output) {
    const McpRequestContext no_session{};
    std::string line;
    for (;;) {
        const McpLineReader::Read read = in.next(line);
        if (read == McpLineReader::Read::End) break;
        if (read == McpLineReader::Read::TooLong) {
            if (auto written = output.write_line(mcp_error_text(nullptr, mcp_parse_error())); !written) {
                return std::unexpected("Send message error " + written.error() + ", when sending invalid message response");
            }
            continue;
        }
        auto text = mcp_line_text(line);
        if (!text) continue;
        McpMessage message = parse_mcp_message(*text);

        auto send = [&](const std::string& answer, std::string_view step) -> std::optional<std::string> {
            auto written = output.write_line(answer);
            if (written) return std::nullopt;
            return "Send message error " + written.error() + ", when " + std::string(step);
        };

        if (auto* unreadable = std::get_if<McpUnreadable>(&message)) {
            if (auto failed = send(mcp_error_text(unreadable->id, unreadable->error), "sending invalid message response")) {
                return std::unexpected(*failed);
            }
            continue;
        }
        auto* request = std::get_if<McpRequest>(&message);
        if (request == nullptr) {
            return std::unexpected("expect initialized request, but received: " + describe_mcp_message(message));
        }

        if (request->method == "initialize") {
            McpReply reply = handle_guarded(server, tools, *request, no_session);
            if (auto failed = send(answer_text(request->id, reply), "sending initialize response")) {
                return std::unexpected(*failed);
            }
            if (!reply) continue;
            if (auto params = read_initialize_params(*request)) return *params;
            continue;
        }
        if (request->method == "ping") {
            if (auto failed = send(mcp_result_text(request->id, McpJson::object()), "sending pre-init ping response")) {
                return std::unexpected(*failed);
            }
            continue;
        }
        const McpJson& meta = request_meta(*request);
        if (auto error = check_required_meta(meta)) {
            if (auto failed = send(mcp_error_text(request->id, *error), "sending pre-init metadata error response")) {
                return std::unexpected(*failed);
            }
            continue;
        }
        if (auto error = check_meta_version(meta)) {
            if (auto failed = send(mcp_error_text(request->id, *error), "sending unsupported inline version response")) {
                return std::unexpected(*failed);
            }
            continue;
        }
        // A request that names its own protocol version is answered without a session.
        McpReply reply = handle_guarded(server, tools, *request, no_session);
        if (auto failed = send(answer_text(request->id, reply), "sending bootstrap request response")) {
            return std::unexpected(*failed);
        }
    }
    return std::unexpected(std::string("connection closed: initialize request"));
}

// Serves requests until the input ends or the output is closed. Tool calls go to the pool;
// everything else is answered at once on this thread.
void serve_requests(const McpServer& server, const McpTools& tools, McpLineReader& in, McpOutput& output,
                    McpWorkPool& pool, McpInFlight& in_flight, McpClientParams client) {
    // Shared with the running tool calls; a repeated initialize puts a new one in its place.
    auto context = std::make_shared<const McpRequestContext>(McpRequestContext{std::move(client)});
    std::string line;
    while (!output.closed()) {
        const McpLineReader::Read read = in.next(line);
        if (read == McpLineReader::Read::End) break;
        if (read == McpLineReader::Read::TooLong) {
            (void)output.write_line(mcp_error_text(nullptr, mcp_parse_error()));
            continue;
        }
        auto text = mcp_line_text(line);
        if (!text) continue;
        McpMessage message = parse_mcp_message(*text);

        if (auto* request = std::get_if<McpRequest>(&message)) {
            if (request->method == "tools/call") {
                // Keyed by the id's value, the form a cancellation names it in.
                std::string key = mcp_compact(request->id.value);
                const McpId id = request->id;
                const bool newest = is_newest_request(*request, *context);
                in_flight.start(key);
                auto job = [&server, &tools, &output, &in_flight, key, call = std::move(*request), context]() {
                    McpReply reply = handle_guarded(server, tools, call, *context);
                    if (in_flight.finish(key)) return;  // the client cancelled it: no answer
                    (void)output.write_line(answer_text(call.id, reply));
                };
                if (auto started = pool.submit(std::move(job)); !started) {
                    in_flight.finish(key);
                    McpToolOutcome failed = std::unexpected("Quintavel failed: cannot start a thread: " + started.error());
                    McpJson result = tool_result(failed);
                    if (newest) complete_newest_result("tools/call", result);
                    (void)output.write_line(mcp_result_text(id, result));
                }
                continue;
            }
            McpReply reply = handle_guarded(server, tools, *request, *context);
            if (request->method == "initialize" && reply) {
                // A repeated initialize replaces what the first one recorded.
                if (auto params = read_initialize_params(*request))
                    context = std::make_shared<const McpRequestContext>(McpRequestContext{std::move(*params)});
            }
            (void)output.write_line(answer_text(request->id, reply));
        } else if (auto* notification = std::get_if<McpNotification>(&message)) {
            if (notification->method == "notifications/cancelled" && notification->params.is_object()) {
                auto id = notification->params.find("requestId");
                if (id != notification->params.end()) in_flight.cancel(mcp_compact(*id));
            }
            // Every other notification needs nothing from the server.
        } else if (auto* unreadable = std::get_if<McpUnreadable>(&message)) {
            (void)output.write_line(mcp_error_text(unreadable->id, unreadable->error));
        }
        // Responses answer nothing the server asked: the server sends no requests.
    }
}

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

void McpInFlight::start(const std::string& id) {
    std::lock_guard lock(mutex_);
    cancelled_[id] = false;
}

void McpInFlight::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (auto it = cancelled_.find(id); it != cancelled_.end()) it->second = true;
}

bool McpInFlight::finish(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = cancelled_.find(id);
    if (it == cancelled_.end()) return false;
    bool cancelled = it->second;
    cancelled_.erase(it);
    return cancelled;
}

// ---- file descriptor streams ----

FdInBuf::int_type FdInBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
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
    McpOutput output(out);
    McpLineReader lines(in);
    std::expected<McpClientParams, std::string> client;
    try {
        client = run_handshake(server, tools, lines, output);
    } catch (...) {
        report_mcp_failure(err, "stopped: " + platform::describe_exception(std::current_exception()));
        return 1;
    }
    if (!client) {
        report_mcp_failure(err, "handshake failed: " + client.error());
        return 1;
    }

    McpInFlight in_flight;
    std::string failure;
    {
        McpWorkPool pool(MCP_TOOL_THREADS);
        try {
            serve_requests(server, tools, lines, output, pool, in_flight, std::move(*client));
        } catch (...) {
            failure = platform::describe_exception(std::current_exception());
        }
        // Leaving the scope waits for the tool calls that still run.
    }
    if (!failure.empty()) {
        report_mcp_failure(err, "stopped: " + failure);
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

    int status = 1;
    {
        FdInBuf in_buf(in_fd);
        FdOutBuf out_buf(out_fd);
        std::istream in(&in_buf);
        std::ostream out(&out_buf);
        status = serve_mcp(McpServer{open_editor}, in, out, std::cerr, mcp_tools());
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
