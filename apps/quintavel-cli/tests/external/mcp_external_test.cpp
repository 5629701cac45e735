// `quintavel-cli mcp` driven over its pipes as AI apps drive it, around a long FFmpeg conversion:
// in a session that began with `initialize` and in one of the newest revision (no handshake,
// every message naming its revision in `_meta`). Other requests are answered while the
// conversion runs, it reports its progress, a client's cancellation stops it, and a client that
// goes away (closing the pipe, stopping the server, or killed itself) leaves no server, no FFmpeg
// and nothing written behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/tools_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quintavel::testing::names_in;
using quintavel::testing::process_mentions;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

fs::path cli_binary() {
#ifdef QUINTAVEL_CLI_BINARY
    return QUINTAVEL_CLI_BINARY;
#else
    return fs::read_symlink("/proc/self/exe").parent_path() / "quintavel-cli";
#endif
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Whether a process of that id runs: it exists and has not ended (a zombie has).
bool runs(pid_t pid) {
    const std::string text = quintavel::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// The revision a session speaks: the opening lines, and what each message's params carry.
struct Revision {
    const char* name;
    bool newest;
};
const Revision REVISIONS[] = {{"initialized", false}, {"newest", true}};

const char* NEWEST_META_MEMBERS =
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{},)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"raw","version":"1"})";

// `quintavel-cli mcp` started by a client process of its own (which only waits), with its
// standard input and output on pipes held by this test and its standard error in a file.
class Server {
public:
    Server(const fs::path& err, const Revision& revision) : revision_(revision), err_(err) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string program = cli_binary().string();
        client_ = ::fork();
        if (client_ == 0) {
            const pid_t server = ::fork();
            if (server == 0) {
                const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(in[0], 0);
                ::dup2(out[1], 1);
                ::dup2(err_fd, 2);
                char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("mcp"), nullptr};
                ::execv(program.c_str(), argv);
                ::_exit(127);
            }
            // The client keeps none of the pipes: the test holds them.
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            for (;;) ::pause();
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        reader_ = std::thread([this] { read_lines(); });
        EXPECT_TRUE(eventually([&] { return server_pid() > 0; }, 10s));
        if (!revision_.newest) {
            send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                 R"("capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})");
            send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        }
    }

    ~Server() {
        close_input();
        if (server_ > 0 && runs(server_)) ::kill(server_, SIGKILL);
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
        reader_.join();
        ::close(out_);
    }

    // The server's process id (a child of the client process).
    pid_t server_pid() {
        if (server_ > 0) return server_;
        const std::string children = quintavel::testing::read_file("/proc/" + std::to_string(client_) + "/task/" +
                                                                   std::to_string(client_) + "/children");
        std::istringstream list(children);
        pid_t pid = 0;
        if (list >> pid) server_ = pid;
        return server_;
    }
    pid_t client_pid() const { return client_; }

    // One message; `params` are the members of its params object (without braces), to which a
    // message of the newest revision adds its `_meta` (holding `progress` as its progressToken).
    void message(const std::string& head, const std::string& params, const std::string& progress = "") {
        std::string meta;
        if (revision_.newest) meta = NEWEST_META_MEMBERS;
        if (!progress.empty()) meta += std::string(meta.empty() ? "" : ",") + R"("progressToken":)" + progress;
        std::string body = params;
        if (!meta.empty()) body += std::string(body.empty() ? "" : ",") + R"("_meta":{)" + meta + "}";
        send(R"({"jsonrpc":"2.0",)" + head + R"(,"params":{)" + body + "}}");
    }
    void call(int id, const std::string& arguments_and_name, const std::string& progress = "") {
        message(R"("id":)" + std::to_string(id) + R"(,"method":"tools/call")", arguments_and_name, progress);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    std::vector<json> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The answer to `id`, when it came.
    std::optional<json> answer(int id) {
        for (const json& line : lines())
            if (line.contains("id") && line["id"] == id) return line;
        return std::nullopt;
    }
    bool answered(int id, std::chrono::milliseconds limit) {
        return eventually([&] { return answer(id).has_value(); }, limit);
    }
    std::vector<json> progress_of(const json& token) {
        std::vector<json> found;
        for (const json& line : lines())
            if (line.value("method", "") == "notifications/progress" && line["params"]["progressToken"] == token)
                found.push_back(line["params"]);
        return found;
    }
    std::string err_text() const { return quintavel::testing::read_file(err_); }

private:
    void read_lines() {
        std::string pending;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                json line = json::parse(pending.substr(0, nl), nullptr, false);
                EXPECT_FALSE(line.is_discarded()) << pending.substr(0, nl);
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
            }
        }
    }

    Revision revision_;
    fs::path err_;
    pid_t client_ = -1;
    pid_t server_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<json> lines_;
};

class McpServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto ffmpeg = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg);
        if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed";
        video_ = dir_ / "long.mp4";
        picture_ = dir_ / "dot.png";
        for (const auto& args : {std::vector<std::string>{"-loglevel", "error", "-f", "lavfi", "-i",
                                                          "testsrc=size=320x240:rate=30:duration=40", "-c:v",
                                                          "libx264", "-preset", "ultrafast", video_.string()},
                                 std::vector<std::string>{"-loglevel", "error", "-f", "lavfi", "-i",
                                                          "color=c=red:s=16x16", "-frames:v", "1", picture_.string()}}) {
            auto made = quintavel::platform::run_to_end(quintavel::platform::Command{
                *ffmpeg, args, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Null,
                quintavel::platform::Stdio::Piped});
            ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : "cannot start FFmpeg");
        }
        fs::create_directory(dir_ / "home");
    }

    fs::path out() const { return dir_ / "out"; }
    fs::path log_file() const { return dir_ / "home/Library/Logs/Quintavel/quintavel.log"; }

    // Asks for the long conversion (call 1) into "out" and waits until FFmpeg writes there.
    void start_long_convert(Server& server, const std::string& progress = "") {
        server.call(1,
                    R"("name":"convert","arguments":{"files":[")" + video_.string() + R"("],"to":"webm","output_dir":")" +
                        out().string() + R"("})",
                    progress);
        ASSERT_TRUE(eventually([&] { return !names_in(out()).empty() && process_mentions(out().string()); }, 30s))
            << server.err_text();
        std::this_thread::sleep_for(300ms);
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_ / "home").string()};
    fs::path video_;
    fs::path picture_;
};

TEST_F(McpServer, ALongConversionHoldsNothingUpReportsProgressAndStopsWhenCancelled) {
    for (const Revision& revision : REVISIONS) {
        SCOPED_TRACE(revision.name);
        fs::remove_all(out());
        fs::remove_all(dir_ / "small");
        Server server(dir_ / "stderr", revision);
        start_long_convert(server, R"("long")");

        // A tool list and a small conversion sent meanwhile are answered while it runs.
        server.message(R"("id":2,"method":"tools/list")", "");
        server.call(3, R"("name":"convert","arguments":{"files":[")" + picture_.string() +
                           R"("],"to":"jpg","output_dir":")" + (dir_ / "small").string() + R"("})");
        ASSERT_TRUE(server.answered(2, 20s));
        ASSERT_TRUE(server.answered(3, 20s));
        EXPECT_FALSE(server.answer(1).has_value()) << "the long conversion ended too soon to tell";
        EXPECT_EQ(server.answer(3)->at("result").at("structuredContent").at("outputs"),
                  json::array({(dir_ / "small" / "dot.jpg").string()}));

        // Its progress: FFmpeg's own, rising, out of the one file.
        ASSERT_TRUE(eventually([&] { return server.progress_of("long").size() >= 2; }, 20s));
        const std::vector<json> progress = server.progress_of("long");
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i]["total"], 1);
            EXPECT_LT(progress[i]["progress"].get<double>(), 1.0);
            if (i > 0) {
                EXPECT_GT(progress[i]["progress"].get<double>(), progress[i - 1]["progress"].get<double>());
            }
        }

        // Cancelled: FFmpeg ends, what it wrote goes, and the call is never answered.
        server.message(R"("method":"notifications/cancelled")", R"("requestId":1,"reason":"no longer needed")");
        EXPECT_TRUE(eventually([&] { return !process_mentions(video_.string()); }, 10s)) << "FFmpeg still runs";
        EXPECT_TRUE(eventually([&] { return names_in(out()).empty(); }, 10s));
        server.message(R"("id":4,"method":"tools/list")", "");
        ASSERT_TRUE(server.answered(4, 20s));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(server.answer(1).has_value());
        EXPECT_EQ(names_in(out()), std::vector<std::string>{});

        // The client closes the pipe: the server ends quietly.
        const pid_t pid = server.server_pid();
        server.close_input();
        EXPECT_TRUE(eventually([&] { return !runs(pid); }, 10s));
        EXPECT_EQ(server.err_text(), "");
        EXPECT_FALSE(fs::exists(log_file())) << quintavel::testing::read_file(log_file());
    }
}

TEST_F(McpServer, AServerEndsWithItsClientAndLeavesNothingBehind) {
    enum class End { CloseInput, Terminate, KillClient };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {{"input closed", End::CloseInput},
                          {"server terminated", End::Terminate},
                          {"client killed", End::KillClient}};
    for (const Revision& revision : REVISIONS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(revision.name) + ", " + c.name);
            fs::remove_all(out());
            Server server(dir_ / "stderr", revision);
            start_long_convert(server);
            const pid_t pid = server.server_pid();
            ASSERT_GT(pid, 0);
            switch (c.end) {
                case End::CloseInput: server.close_input(); break;
                case End::Terminate: ::kill(pid, SIGTERM); break;
                // The test still holds the server's input open: only the parent is gone.
                case End::KillClient: ::kill(server.client_pid(), SIGKILL); break;
            }
            EXPECT_TRUE(eventually([&] { return !runs(pid); }, 10s)) << "the server still runs";
            EXPECT_TRUE(eventually([&] { return !process_mentions(video_.string()); }, 10s)) << "FFmpeg still runs";
            EXPECT_EQ(names_in(out()), std::vector<std::string>{});
            EXPECT_EQ(server.err_text(), "");
            EXPECT_FALSE(fs::exists(log_file())) << quintavel::testing::read_file(log_file());
        }
    }
}

}  // namespace
