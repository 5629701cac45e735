// One MCP session in-process over string streams: the handshake, serving, tool calls on worker
// threads, cancellation and the failures that end a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "mcp.hpp"
#include "mcp_protocol.hpp"
#include "mcp_reading.hpp"
#include "mcp_session.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

using namespace std::chrono_literals;

// Asks for 2025-06-18, which is therefore the version of the sessions opened with it. Its id
// "init" differs from the ids of the other requests, so its answer can be told apart.
const std::string INIT =
    R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// The id is pasted in as JSON text: "1" makes a number, while a text id must bring its own quotes,
// as in "\"slow\"".
std::string call_line(const std::string& id, const std::string& tool) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool + R"("}})";
}

// Parsing throws on a line that is not JSON, so a test using this also checks that the output is
// one JSON value per line.
std::vector<McpJson> answers(const std::string& out) {
    std::vector<McpJson> list;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) list.push_back(McpJson::parse(line));
    return list;
}

// Index of the answer with this id, or -1.
int answer_index(const std::vector<McpJson>& list, const McpJson& id) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]["id"] == id) return static_cast<int>(i);
    }
    return -1;
}

// An output that tools can watch while the session writes to it.
class WatchedBuf : public std::streambuf {
public:
    // Looks through the whole text so far, so a match written before the call counts at once. A
    // limit of 0 ms makes it a plain check of the present state; false means the time ran out.
    bool wait_for(const std::string& needle, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
    }
    // Returns a copy made under the lock, since the session may be appending from another thread.
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int_type overflow(int_type c) override {
        // An eof argument means there is no character to write, and the answer must be something
        // other than eof to signal success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        // No put area is set, so single characters arrive here. Passing them to xsputn keeps
        // locking and waking in one place.
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            std::lock_guard lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
        }
        // Called after the lock is released, so a woken thread can take the mutex straight away to
        // look at the text.
        changed_.notify_all();
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the session's threads append while a test or a tool reads.
    std::string text_;
};

// Accepts `budget` bytes, then every write fails.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::size_t budget) : budget_(budget) {}
    // The bytes accepted so far, open to the tests so that they can check how much got through.
    std::string text;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        // With the budget used up xsputn takes 0 bytes, and eof tells the stream that the write
        // failed.
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Takes what still fits: with 5 bytes left, a write of 8 stores 5 and returns 5. The
        // stream treats a short count as a failure and goes bad.
        auto take = std::min<std::size_t>(budget_, static_cast<std::size_t>(n));
        text.append(s, take);
        budget_ -= take;
        return static_cast<std::streamsize>(take);
    }

private:
    std::size_t budget_;
};

// One member without the braces of the object around it, to be pasted into params. It ends with
// the closing brace of `_meta`, which the progress test cuts off to add a key.
const std::string NEWEST_META =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

// A session fed through a pipe that the test writes to as it goes, on a thread of its own.
class LiveSession {
public:
    // Starts the thread in the constructor's body, when the members it uses exist. The thread
    // holds `this`, so the object has to stay where it is until the thread is joined.
    explicit LiveSession(McpTools tools) : tools_(std::move(tools)) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        read_fd_ = fds[0];
        write_fd_ = fds[1];
        thread_ = std::thread([this] {
            // The streams live on the serving thread. Reading from the pipe blocks until the test
            // sends something or closes its end.
            FdInBuf in_buf(read_fd_);
            std::istream in(&in_buf);
            std::ostream out(&out_);
            status_ = serve_mcp(McpServer{}, in, out, err_, tools_);
        });
    }
    ~LiveSession() {
        // The order matters: closing the write end gives the session its end of input, the join
        // waits for it to finish, and only then may the descriptor it was reading be closed.
        close();
        if (thread_.joinable()) thread_.join();
        ::close(read_fd_);
    }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        // The function returns void because the fatal assertion needs it. A failure leaves send()
        // but not the test that called it.
        ASSERT_EQ(::write(write_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close() {
        if (write_fd_ >= 0) ::close(write_fd_);
        // Marks the end as closed, so that end() followed by the destructor does not close the
        // same descriptor number twice.
        write_fd_ = -1;
    }
    // Closes the input and waits for the session's end.
    int end() {
        // Has to come before the join, or the session would go on waiting for input. After it the
        // thread is no longer joinable, so end() can be called once.
        close();
        thread_.join();
        return status_;
    }
    bool wait_for(const std::string& needle, std::chrono::milliseconds limit = 10s) {
        return out_.wait_for(needle, limit);
    }
    // Parses the whole output, so it belongs after end(): a line written only in part would make
    // the parse throw.
    std::vector<McpJson> lines() { return answers(out_.text()); }
    // The error stream has no lock, so the tests read it after end() has joined the thread.
    std::string err() const { return err_.str(); }

private:
    McpTools tools_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    WatchedBuf out_;
    std::ostringstream err_;
    // Written by the serving thread and read after the join; -1 means that serve_mcp has not
    // returned.
    int status_ = -1;
    // Declared last, so the members the thread uses are built before it.
    std::thread thread_;
};

// Waits up to 10 s for the flag; true when it was set.
bool await_cancel(const McpCallControl& control) {
    for (int i = 0; i < 1000 && !control.cancel.is_cancelled(); ++i) std::this_thread::sleep_for(10ms);
    return control.cancel.is_cancelled();
}

class McpSession : public ::testing::Test {
protected:
    testing::TempDir home;
    // Points HOME at the temporary directory, so the log file checked below is the test's own.
    // `home` must be declared first because its path is used here.
    testing::ScopedEnv home_env{"HOME", home.path().string()};

    std::string log_text() { return testing::read_file(home / ".local/state/quintavel/quintavel.log"); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // Runs a whole session on the calling thread: the script is the complete input, so its end is
    // also the end of the input. A tool cannot be steered while it runs; tests that need that use
    // LiveSession.
    Run serve(const std::string& script, const McpTools& tools = no_mcp_tools(), bool open_editor = false) {
        std::istringstream in(script);
        std::ostringstream out;
        std::ostringstream err;
        int status = serve_mcp(McpServer{open_editor}, in, out, err, tools);
        return Run{status, out.str(), err.str()};
    }
};

TEST_F(McpSession, ClientClosingAfterInitializeEndsQuietlyWithZero) {
    // The last line may lack its line feed.
    auto run = serve(INIT + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                     R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto list = answers(run.out);
    // Three messages but two answers, because a notification gets none.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(list[1]["result"], McpJson::object());
    // An ordinary end leaves no log entry, so the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(home / ".local/state/quintavel/quintavel.log"));
}

// Before the session has begun, an end of input, a notification or a response ends it with status
// 1. The same message goes to the error stream and to the log, each with its own prefix.
TEST_F(McpSession, HandshakeFailuresAreReportedAndEndWithOne) {
    struct Case {
        std::string script;
        std::string message;
    };
    // Blank lines count as nothing received, so the second script fails like the empty one. In the
    // third, the valid initialize comes too late, because the notification ahead of it has already
    // ended the handshake.
    const Case cases[] = {
        {"", "handshake failed: connection closed: initialize request"},
        {"\n\r\n\xEF\xBB\xBF\n", "handshake failed: connection closed: initialize request"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + INIT + "\n",
         "handshake failed: expect initialized request, but received: notification notifications/initialized"},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})" "\n",
         "handshake failed: expect initialized request, but received: response for id 9"},
    };
    for (const auto& c : cases) {
        // The cases share one home directory. A line left by the case before would break the count
        // of exactly one line below.
        std::filesystem::remove(home / ".local/state/quintavel/quintavel.log");
        auto run = serve(c.script);
        EXPECT_EQ(run.status, 1) << c.script;
        EXPECT_EQ(run.err, "quintavel-cli mcp: " + c.message + "\n");
        std::string log = log_text();
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.ends_with("] problem: mcp: " + c.message + "\n")) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
}

// Before initialize a ping needs no `_meta`, while the other requests must carry both keys with a
// known version. A refusal does not end the handshake: after five requests and a line that is no
// JSON, initialize is still accepted.
TEST_F(McpSession, RequestsBeforeInitializeAreAnsweredInPlace) {
    const std::string known_meta =
        R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18","io.modelcontextprotocol/clientCapabilities":{}})";
    const std::string script =
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"1999-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{)" + known_meta + "}}\n" +
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x",)" + known_meta + "}}\n" +
        "garbage\n" +
        INIT + "\n" + R"({"jsonrpc":"2.0","id":6,"method":"ping"})" "\n";
    auto run = serve(script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto list = answers(run.out);
    // Eight lines and eight answers. The checks go by position, so the tool call ahead of
    // initialize has to be answered before the next line is taken.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0]["result"], McpJson::object());
    EXPECT_EQ(list[1]["error"]["code"], -32602);
    EXPECT_EQ(list[1]["error"]["message"],
              "request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, "
              "io.modelcontextprotocol/clientCapabilities");
    // The keys are both there, so this is the error for an unsupported version, not the one for
    // missing fields.
    EXPECT_EQ(list[2]["error"]["code"], -32022);
    EXPECT_EQ(list[2]["error"]["data"]["requested"], "1999-01-01");
    EXPECT_EQ(list[3]["result"]["tools"], McpJson::array());
    EXPECT_EQ(list[4]["result"]["content"][0]["text"], "no tool `x`");
    EXPECT_EQ(list[5]["error"]["code"], -32700);
    EXPECT_EQ(list[5]["id"], nullptr);
    EXPECT_EQ(list[6]["id"], "init");
    EXPECT_EQ(list[7]["id"], 6);
}

TEST_F(McpSession, AnswersCarryTheIdAsWrittenAndTheNewestVersionsMembers) {
    // Ids past 64 bits, in exponent form or escaped come back as they were written, from the
    // handshake, from the reading thread and from the tool threads; a tool call under the newest
    // version gets that version's "resultType" there too.
    const std::string newest_meta =
        R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
    // The first piece is made a std::string because two plain literals cannot be joined with +.
    const std::string script =
        std::string(R"({"jsonrpc":"2.0","id":12345678901234567890123,"method":"ping"})" "\n") +
        R"({"jsonrpc":"2.0","id":1e2,"method":"tools/list","params":{)" + newest_meta + "}}\n" + INIT + "\n" +
        R"({"jsonrpc":"2.0","id":-12345678901234567890123.0,"method":"ping"})" "\n" +
        R"({"jsonrpc":"2.0","id":"\u0041","method":"tools/call","params":{"name":"x",)" + newest_meta + "}}\n" +
        call_line("18446744073709551616", "x") + "\n";
    auto run = serve(script);
    EXPECT_EQ(run.status, 0);
    // Keeps the raw lines, since parsing would turn 1e2 or the long ids into floats and lose the
    // spelling under test.
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // In order: two requests ahead of initialize, the initialize answer at index 2, the ping, and
    // the two tool calls.
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":12345678901234567890123,"result":{}})");
    EXPECT_TRUE(lines[1].starts_with(R"({"jsonrpc":"2.0","id":1e2,"result":{"tools":[],)")) << lines[1];
    EXPECT_EQ(McpJson::parse(lines[1])["result"]["resultType"], "complete");
    EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":-12345678901234567890123.0,"result":{}})");
    // The two tool calls answer in either order.
    std::sort(lines.begin() + 4, lines.end());
    // After the sort the text id comes first, because a quote sorts before the digit 1.
    EXPECT_TRUE(lines[4].starts_with(R"({"jsonrpc":"2.0","id":"\u0041","result":)")) << lines[4];
    EXPECT_EQ(McpJson::parse(lines[4])["result"]["resultType"], "complete");
    EXPECT_TRUE(lines[5].starts_with(R"({"jsonrpc":"2.0","id":18446744073709551616,"result":)")) << lines[5];
    // This call has no `_meta`, so the 2025-06-18 agreed in INIT applies and the newest version's
    // member must be missing.
    EXPECT_FALSE(McpJson::parse(lines[5])["result"].contains("resultType"));
}

TEST_F(McpSession, AFailedWriteDuringTheHandshakeIsReported) {
    // A budget of 0 refuses the first byte, so the initialize answer cannot be sent.
    FailingBuf buf(0);
    std::ostream out(&buf);
    std::istringstream in(INIT + "\n");
    std::ostringstream err;
    int status = serve_mcp(McpServer{}, in, out, err, no_mcp_tools());
    EXPECT_EQ(status, 1);
    // The text between this start and the end checked below is the cause of the failure, which the
    // test leaves open.
    EXPECT_TRUE(err.str().starts_with("quintavel-cli mcp: handshake failed: Send message error ")) << err.str();
    EXPECT_TRUE(err.str().ends_with(", when sending initialize response\n")) << err.str();

    // The same failure for a ping ahead of initialize. The end of the message names the answer
    // that could not be sent, so the two cases can be told apart.
    FailingBuf ping_buf(0);
    std::ostream ping_out(&ping_buf);
    std::istringstream ping_in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    std::ostringstream ping_err;
    EXPECT_EQ(serve_mcp(McpServer{}, ping_in, ping_out, ping_err, no_mcp_tools()), 1);
    EXPECT_TRUE(ping_err.str().ends_with(", when sending pre-init ping response\n")) << ping_err.str();
}

TEST_F(McpSession, AClosedOutputAfterInitializeEndsTheSessionWithZero) {
    // Room for the initialize answer only; the next answer fails and the session stops reading.
    std::istringstream probe_in(INIT + "\n");
    std::ostringstream probe_out, probe_err;
    // A trial run to learn the length of the initialize answer, which then serves as the budget,
    // so the test does not depend on the wording of that answer.
    serve_mcp(McpServer{}, probe_in, probe_out, probe_err, no_mcp_tools());

    FailingBuf buf(probe_out.str().size());
    std::ostream out(&buf);
    std::istringstream in(INIT + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" +
                          R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
    std::ostringstream err;
    // After initialize a failed write counts as the client having gone: status 0 and no message,
    // where the same failure during the handshake gives 1.
    EXPECT_EQ(serve_mcp(McpServer{}, in, out, err, no_mcp_tools()), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(buf.text, probe_out.str());
}

TEST_F(McpSession, PingIsAnsweredWhileAToolRunsAndTheSessionWaitsForTheTool) {
    WatchedBuf buf;
    std::ostream out(&buf);
    std::atomic<bool> tool_done{false};
    McpTools tools = no_mcp_tools();
    tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        // The tool waits for the ping's answer to show up in the output. If calls ran on the
        // reading thread, the ping would not be read until the tool was done, and this would give
        // false after 10 s.
        bool saw_ping = buf.wait_for(R"("id":"p")", 10s);
        // Leaves the session time to reach the end of its input while the tool is still busy, so
        // that it really has to wait for it.
        std::this_thread::sleep_for(100ms);
        tool_done = true;
        return McpJson{{"saw_ping", saw_ping}};
    };
    std::istringstream in(INIT + "\n" + call_line("\"slow\"", "wait") + "\n" +
                          R"({"jsonrpc":"2.0","id":"p","method":"ping"})" "\n");
    std::ostringstream err;
    int status = serve_mcp(McpServer{}, in, out, err, tools);
    EXPECT_TRUE(tool_done);  // the session ended only after the tool
    EXPECT_EQ(status, 0);
    auto list = answers(buf.text());
    int ping = answer_index(list, "p");
    int slow = answer_index(list, "slow");
    ASSERT_GE(ping, 0);
    ASSERT_GE(slow, 0);
    EXPECT_LT(ping, slow);
    // The end of the input also cancels running calls, but this tool does not look at its control,
    // so its ordinary answer still arrives.
    EXPECT_EQ(list[slow]["result"]["structuredContent"]["saw_ping"], true);
}

// Each call waits until three have started. Run one after the other, the first would wait its 10 s
// alone and report false.
TEST_F(McpSession, ToolCallsRunAtTheSameTime) {
    std::mutex mutex;
    std::condition_variable arrived;
    int started = 0;
    McpTools tools = no_mcp_tools();
    tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        std::unique_lock lock(mutex);
        ++started;
        arrived.notify_all();
        // Waiting releases the mutex, which lets the other calls in to raise the count.
        bool together = arrived.wait_for(lock, 10s, [&] { return started >= 3; });
        return McpJson{{"together", together}};
    };
    auto run = serve(INIT + "\n" + call_line("1", "a") + "\n" + call_line("2", "b") + "\n" + call_line("3", "c") + "\n",
                     tools);
    EXPECT_EQ(run.status, 0);
    auto list = answers(run.out);
    ASSERT_EQ(list.size(), 4u);
    // The calls may finish in any order, so their answers are looked up by id.
    for (int id : {1, 2, 3}) {
        int i = answer_index(list, id);
        ASSERT_GE(i, 0);
        EXPECT_EQ(list[i]["result"]["structuredContent"]["together"], true) << id;
    }
}

TEST_F(McpSession, ACancelledCallRunsToItsEndWithoutAnAnswer) {
    WatchedBuf buf;
    std::ostream out(&buf);
    std::atomic<bool> tool_done{false};
    McpTools tools = no_mcp_tools();
    tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        // The ping comes after the cancellation in the input, so once its answer is out the
        // cancellation has been read. The tool ends after that, and its result must be dropped.
        buf.wait_for(R"("id":"p")", 10s);
        tool_done = true;
        return McpJson::object();
    };
    // The progress notification and the response nobody asked for must be passed over without an
    // answer and without ending the session.
    std::istringstream in(INIT + "\n" + call_line("7", "wait") + "\n" +
                          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"x"}})" "\n" +
                          R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":1}})" "\n" +
                          R"({"jsonrpc":"2.0","id":5,"result":{}})" "\n" +
                          R"({"jsonrpc":"2.0","id":"p","method":"ping"})" "\n");
    std::ostringstream err;
    EXPECT_EQ(serve_mcp(McpServer{}, in, out, err, tools), 0);
    EXPECT_TRUE(tool_done);
    auto list = answers(buf.text());
    EXPECT_EQ(answer_index(list, 7), -1);
    EXPECT_GE(answer_index(list, "p"), 0);
    // The answers to initialize and to the ping, and nothing else.
    EXPECT_EQ(list.size(), 2u);
}

// A tool that throws gives a result with the error text, and a list that throws gives the error
// -32603. The ping after them shows that neither exception ended the session.
TEST_F(McpSession, AFailingToolOrToolListLeavesTheSessionServing) {
    McpTools tools = no_mcp_tools();
    tools.call = [](const std::string&, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome { throw std::runtime_error("oops"); };
    tools.list = [](bool) -> McpJson { throw std::runtime_error("no list"); };
    auto run = serve(INIT + "\n" + call_line("1", "t") + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n" +
                         R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n",
                     tools);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto list = answers(run.out);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[answer_index(list, 1)]["result"]["content"][0]["text"], "Quintavel failed: oops");
    EXPECT_EQ(list[answer_index(list, 2)]["error"]["code"], -32603);
    EXPECT_EQ(list[answer_index(list, 3)]["result"], McpJson::object());
}

TEST_F(McpSession, TheToolSeamTakesTheServerFlagAndPlainJson) {
    McpTools tools = no_mcp_tools();
    // Tools may build their answers as plain (key-sorted) JSON.
    tools.list = [](bool open_editor) -> McpJson {
        // The sorted JSON type is converted to McpJson on return, so a tool does not have to know
        // the ordered one.
        nlohmann::json list = nlohmann::json::array();
        if (open_editor) list.push_back({{"name", "open_editor"}});
        return list;
    };
    const std::string script = INIT + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n";
    // Index 1, because index 0 is the answer to initialize.
    EXPECT_EQ(answers(serve(script, tools, false).out)[1]["result"]["tools"].size(), 0u);
    EXPECT_EQ(answers(serve(script, tools, true).out)[1]["result"]["tools"][0]["name"], "open_editor");
}

TEST_F(McpSession, SecondInitializeIsAnsweredAndRecordsTheNewVersion) {
    const std::string second =
        R"({"jsonrpc":"2.0","id":"again","method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    auto run = serve(INIT + "\n" + second + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    auto list = answers(run.out);
    ASSERT_EQ(list.size(), 3u);
    // The version comes from the second request, not from the 2025-06-18 agreed first.
    EXPECT_EQ(list[1]["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(list[2]["result"], McpJson::object());
}

// Hostile lines are answered with the parse error and the session goes on: a value nested
// 100,000 levels deep (before the handshake and after it), and a line longer than the limit.
TEST_F(McpSession, DeepAndOverlongLinesGetTheParseErrorAndServingGoesOn) {
    // The brackets are balanced and the message is complete, so the nesting alone gets it refused.
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":)" +
                             std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    // The padding alone is as long as the limit, so the text around it puts the line over.
    const std::string overlong = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":")" +
                                 std::string(MCP_LINE_LIMIT, 'p') + "\"}}";
    const std::string ping = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";
    auto run = serve(deep + "\n" + INIT + "\n" + deep + "\n" + overlong + "\n" + ping + "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    auto list = answers(run.out);
    // Five lines give five answers in the same order. The output is cut to 1,000 bytes to keep a
    // failure readable.
    ASSERT_EQ(list.size(), 5u) << run.out.substr(0, 1000);
    // The id is null although the lines show the ids 1 and 2: a line refused for its depth or
    // length is not searched for its id.
    const McpJson parse_error = McpJson::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    EXPECT_EQ(list[0], parse_error);
    EXPECT_EQ(list[1]["id"], "init");
    EXPECT_EQ(list[2], parse_error);
    EXPECT_EQ(list[3], parse_error);
    EXPECT_EQ(list[4]["id"], "p");
    EXPECT_EQ(list[4]["result"], McpJson::object());
}

// A request with a great many keys is read in time for the next ping. (Reading it by adding
// each key after a scan of the keys before it takes minutes.)
TEST_F(McpSession, AnObjectWithManyKeysDoesNotHoldUpTheNextRequest) {
    std::string many = R"({"jsonrpc":"2.0","id":"many","method":"tools/list","params":{"junk":{)";
    // 300,000 different keys. Comparing each with those before it would take about 45 billion
    // comparisons.
    for (int i = 0; i < 300'000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    many += "}}}";
    WatchedBuf buf;
    std::ostream out(&buf);
    std::istringstream in(INIT + "\n" + many + "\n" + R"({"jsonrpc":"2.0","id":"p","method":"ping"})" "\n");
    std::ostringstream err;
    int status = -1;
    // Serving on a second thread lets the test put a time limit on the ping's answer.
    std::thread session([&] { status = serve_mcp(McpServer{}, in, out, err, no_mcp_tools()); });
    // Not fatal, because the join below must be reached: destroying a thread that was not joined
    // ends the whole program.
    EXPECT_TRUE(buf.wait_for(R"("id":"p")", 20s));
    session.join();
    EXPECT_EQ(status, 0);
    auto list = answers(buf.text());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]["id"], "many");
    EXPECT_TRUE(list[1].contains("result"));
}

// The newest revision has no handshake: its first request starts the session, which is then
// served as an initialized one (calls on the pool, notifications taken) and ends quietly.
TEST_F(McpSession, NewestRevisionRequestsAreServedConcurrentlyAndItsSessionEndsWithZero) {
    // Declared before the session, so it still exists while the session's destructor waits for the
    // slow tool.
    std::atomic<bool> release{false};
    McpTools tools = no_mcp_tools();
    tools.call = [&](const std::string& name, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        if (name == "slow")
            for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(10ms);
        return McpJson{{"tool", name}};
    };
    LiveSession session(tools);
    session.send(R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + NEWEST_META + "}}");
    session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"slow",)" + NEWEST_META + "}}");
    session.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{)" + NEWEST_META + "}}");
    session.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"quick",)" + NEWEST_META + "}}");
    // No request has the id 99, so there is nothing to cancel, and the notification must have no
    // effect on the calls that are running.
    session.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99,)" + NEWEST_META + "}}");
    // The answers 3 and 4 must arrive while call 2 is held back, which shows that it blocks
    // neither the reading thread nor the other call.
    EXPECT_TRUE(session.wait_for(R"("id":3,)"));
    EXPECT_TRUE(session.wait_for(R"("id":4,)"));
    EXPECT_FALSE(session.wait_for(R"("id":2,)", 0ms)) << "the slow call ended before it was let go";
    release = true;
    // Waits for the answer before the input is closed, because closing it cancels running calls.
    EXPECT_TRUE(session.wait_for(R"("id":2,)"));
    EXPECT_EQ(session.end(), 0);
    EXPECT_EQ(session.err(), "");
    auto list = session.lines();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[answer_index(list, 1)]["result"]["supportedVersions"].size(), 5u);
    EXPECT_EQ(list[answer_index(list, 4)]["result"]["structuredContent"]["tool"], "quick");
    EXPECT_EQ(list[answer_index(list, 2)]["result"]["resultType"], "complete");
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs/Quintavel/quintavel.log"));
}

struct Revision {
    const char* name;
    std::string opening;  // the lines before the first call
    std::string meta;     // what each message carries in its params besides its own members
};

std::vector<Revision> revisions() {
    // The newest revision opens with nothing. Its `_meta` starts with a comma so that it can
    // follow another member of params; for the initialized one the empty text adds nothing.
    return {{"initialized", INIT, ""}, {"newest", "", "," + NEWEST_META}};
}

// Like call_line, but with room for the revision's `_meta` behind the tool name.
std::string call_with(const std::string& id, const std::string& tool, const std::string& meta) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool + "\"" + meta +
           "}}";
}

TEST_F(McpSession, AClientsCancellationStopsTheCallAndDropsItsAnswer) {
    for (const Revision& revision : revisions()) {
        SCOPED_TRACE(revision.name);
        // Declared ahead of the session because the tool writes to it from the session's thread,
        // which may run until the session is destroyed.
        std::atomic<bool> seen{false};
        McpTools tools = no_mcp_tools();
        tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl& control) -> McpToolOutcome {
            seen = await_cancel(control);
            // The tool does return an outcome. It must not show up in the output, since the client
            // has given up this request.
            return std::unexpected(std::string("`wait` made nothing. /x: cancelled"));
        };
        LiveSession session(tools);
        if (!revision.opening.empty()) session.send(revision.opening);
        session.send(call_with("7", "wait", revision.meta));
        session.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"x")" +
                     revision.meta + "}}");
        // Waits up to 10 s for the tool to see its flag. The input is still open at this point, so
        // the notification must have set it, not the end of the input.
        for (int i = 0; i < 1000 && !seen; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(seen) << "the call's flag was not set";
        // A tools/list instead of a ping, since the newest version refuses pings. Its answer shows
        // that the session goes on serving after a cancellation.
        session.send(R"({"jsonrpc":"2.0","id":"p","method":"tools/list","params":{"cursor":"x")" + revision.meta + "}}");
        EXPECT_TRUE(session.wait_for(R"("id":"p")"));
        EXPECT_EQ(session.end(), 0);
        const auto list = session.lines();
        // Checked after end(), which waits for the tool, so a late answer would have been written
        // by now.
        EXPECT_EQ(answer_index(list, 7), -1);
        EXPECT_EQ(session.err(), "");
    }
}

// Both ways of cancelling set the same flag, but the answers differ: a call cancelled by the
// client stays unanswered, while one stopped by the end of the input still sends its outcome.
TEST_F(McpSession, TheEndOfTheInputCancelsRunningCallsWhichAnswerSo) {
    for (const Revision& revision : revisions()) {
        SCOPED_TRACE(revision.name);
        std::atomic<bool> started{false};
        McpTools tools = no_mcp_tools();
        tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl& control) -> McpToolOutcome {
            started = true;
            // If the flag is not set within 10 s the tool returns an ordinary value, and the check
            // on isError fails instead of the test hanging.
            if (!await_cancel(control)) return McpJson{{"cancelled", false}};
            return std::unexpected(std::string("`wait` made nothing. /x: cancelled"));
        };
        LiveSession session(tools);
        if (!revision.opening.empty()) session.send(revision.opening);
        session.send(call_with("8", "wait", revision.meta));
        // The call must be running before the input is closed, otherwise the test would not show
        // that a running call is cancelled.
        for (int i = 0; i < 1000 && !started; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(started);
        EXPECT_EQ(session.end(), 0);
        EXPECT_EQ(session.err(), "");
        const auto list = session.lines();
        const int call = answer_index(list, 8);
        ASSERT_GE(call, 0);
        EXPECT_EQ(list[call]["result"]["isError"], true);
        EXPECT_EQ(list[call]["result"]["content"][0]["text"], "`wait` made nothing. /x: cancelled");
    }
}

TEST_F(McpSession, CallsWithAProgressTokenGetProgressNotifications) {
    struct Case {
        Revision revision;
        McpJson token;
    };
    const std::vector<Revision> both = revisions();
    // One text token and one number, because the notification must give the token back with its
    // type.
    const Case cases[] = {{both[0], "tok"}, {both[1], 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision.name);
        McpTools tools = no_mcp_tools();
        tools.call = [&](const std::string&, const McpJson&, bool, const McpCallControl& control) -> McpToolOutcome {
            // The function is empty when the call brought no token, so a tool must test it before
            // calling it.
            if (!control.progress) return McpJson{{"progress", false}};
            control.progress(0.25, 2);
            control.progress(0.5, 2);  // too soon after the last one
            control.progress(0.1, 2);  // going back
            // Longer than the interval since 0.25 was sent, so the next value is due. The values
            // 0.5 and 0.1 are dropped, not sent late.
            std::this_thread::sleep_for(MCP_PROGRESS_INTERVAL + 50ms);
            control.progress(1.0, 2);
            control.progress(2.0, 2);  // the whole: sent at once
            control.progress(2.0, 2);  // no news
            return McpJson{{"progress", true}};
        };
        LiveSession session(tools);
        if (!c.revision.opening.empty()) session.send(c.revision.opening);
        // Leaves an open `_meta` for the token to go into. The newest revision already has one, so
        // its closing brace is cut off and a comma added; a second `_meta` key would replace the
        // first and lose the version.
        const std::string meta = c.revision.meta.empty() ? std::string(R"(,"_meta":{)")
                                                         : c.revision.meta.substr(0, c.revision.meta.size() - 1) + ",";
        session.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t")" + meta +
                     R"("progressToken":)" + c.token.dump() + "}}}");
        // The same tool without a token, so the second call must report that it had no progress
        // function.
        session.send(call_with("2", "t", c.revision.meta));
        EXPECT_TRUE(session.wait_for(R"("id":1,)"));
        EXPECT_TRUE(session.wait_for(R"("id":2,)"));
        EXPECT_EQ(session.end(), 0);
        const auto list = session.lines();
        std::vector<double> sent;
        int last_notification = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const McpJson& line = list[i];
            // Answers have an id and notifications do not, so what is left here is the progress
            // messages.
            if (line.contains("id")) continue;
            last_notification = static_cast<int>(i);
            EXPECT_EQ(line["method"], "notifications/progress");
            EXPECT_EQ(line["params"]["progressToken"], c.token);
            EXPECT_EQ(line["params"]["total"], 2.0);
            sent.push_back(line["params"]["progress"].get<double>());
        }
        // Of the six reports three go out: 0.25 as the first, 1.0 after the interval, and 2.0
        // because it reaches the total. The repeated 2.0 is dropped.
        EXPECT_EQ(sent, (std::vector<double>{0.25, 1.0, 2.0}));
        // Every notification comes before the call's answer; the call without a token got none.
        EXPECT_LT(last_notification, answer_index(list, 1));
        EXPECT_EQ(list[answer_index(list, 1)]["result"]["structuredContent"]["progress"], true);
        EXPECT_EQ(list[answer_index(list, 2)]["result"]["structuredContent"]["progress"], false);
    }
}

}  // namespace
}  // namespace quintavel::cli
