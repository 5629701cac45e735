// Scripted sessions with the built program: `quintavel-cli mcp` reading JSON lines from its
// standard input and answering on its standard output.
#include <gtest/gtest.h>
#include "quintavel/version.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mcp.hpp"
#include "quintavel/testing.hpp"

#ifdef QUINTAVEL_CLI_BINARY

namespace quintavel::cli {
namespace {

// One finished run of the program. `answers` holds the lines of `out` as parsed JSON, in the order
// they were printed; a `status` of -1 means that the program did not exit by itself.
struct Session {
    int status = -1;
    std::vector<McpJson> answers;
    std::string out;
    std::string err;
};

// Builds the request that opens a session, without a line feed, so the caller chooses how the line
// ends. `version` goes into the JSON text as it stands.
std::string initialize(const std::string& version, int id = 1) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"initialize","params":{"protocolVersion":")" + version +
           R"(","capabilities":{},"clientInfo":{"name":"script","version":"0.1"}}})";
}

// Every test has its own home, so a log found there was written by that test's runs. Several runs
// within one test share it.
class McpCommand : public ::testing::Test {
protected:
    testing::TempDir home;

    std::string log_text() { return testing::read_file(home / ".local/state/quintavel/quintavel.log"); }

    // Runs `quintavel-cli mcp ARGS` with `input` on its standard input (which then ends).
    Session run(const std::string& input, std::vector<std::string> args = {}) {
        // Files stand in for pipes: the program cannot block on a full pipe while the parent waits
        // for it, and its input ends by itself.
        testing::TempDir io;
        const std::string in_path = (io / "in").string();
        const std::string out_path = (io / "out").string();
        const std::string err_path = (io / "err").string();
        testing::write_file(in_path, input);
        std::string program = QUINTAVEL_CLI_BINARY;
        // The command word has to come before the options the caller passes.
        args.insert(args.begin(), "mcp");
        std::string home_dir = home.path().string();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", home_dir.c_str(), 1);
            int in = ::open(in_path.c_str(), O_RDONLY);
            int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // execv needs a list of writable strings that ends in a null pointer. The pointers
            // lead into `program` and `args`, which stay alive until the program is replaced.
            std::vector<char*> argv{program.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        Session s;
        // Exit codes run from 0 to 255, so -1 cannot be mistaken for one when a signal ended the
        // program.
        s.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        s.out = testing::read_file(out_path);
        s.err = testing::read_file(err_path);
        std::istringstream lines(s.out);
        std::string line;
        while (std::getline(lines, line)) {
            // With exceptions turned off, a line that is no JSON becomes a discarded value and a
            // test failure. It still takes its place in `answers`, so counts and positions stay
            // true to the output.
            s.answers.push_back(McpJson::parse(line, nullptr, false));
            EXPECT_FALSE(s.answers.back().is_discarded()) << line;
        }
        return s;
    }
};

TEST_F(McpCommand, HandshakeWithEachVersion) {
    // Each pair is the version asked for and the one answered. The first four come back unchanged;
    // anything else gets 2025-11-25. That includes 2026-07-28, which the server accepts only
    // through `_meta` and not in this handshake.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
        {"draft", "2025-11-25"},
    };
    for (auto [asked, answered] : cases) {
        auto s = run(initialize(asked) + "\n");
        EXPECT_EQ(s.status, 0) << asked;
        EXPECT_EQ(s.err, "") << asked;
        ASSERT_EQ(s.answers.size(), 1u) << asked;
        const McpJson& result = s.answers[0]["result"];
        EXPECT_EQ(s.answers[0]["jsonrpc"], "2.0");
        EXPECT_EQ(s.answers[0]["id"], 1);
        EXPECT_EQ(result["protocolVersion"], answered) << asked;
        // The whole object is compared, so announcing a further capability would fail here.
        EXPECT_EQ(result["capabilities"], (McpJson{{"tools", McpJson::object()}}));
        EXPECT_EQ(result["serverInfo"]["name"], "quintavel");
        EXPECT_EQ(result["serverInfo"]["title"], "Quintavel");
        EXPECT_EQ(result["serverInfo"]["version"], QUINTAVEL_VERSION_TEXT);
    }
    // Nothing was logged: the log is written only on failures.
    EXPECT_FALSE(std::filesystem::exists(home / ".local/state/quintavel/quintavel.log"));
}

TEST_F(McpCommand, ScriptedSession) {
    // A byte order mark stands before the first line and again before a later one; both lines must
    // still be read as JSON.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string script =
        bom + R"({"jsonrpc":"2.0","id":"early","method":"ping"})" "\r\n"
        "\n"
        + initialize("2025-06-18") + "\r\n" +
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        "\r\n" +
        bom + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"foo/bar"})" "\n"
        "{this is not json\n"
        R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2024-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"cursor":"x"}})" "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool","arguments":{}}})" "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"ping"})";  // no final line feed
    auto s = run(script);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");
    // `early`, the initialize request with id 1, the ids 2 to 8 and the malformed line make 1 + 1
    // + 7 + 1 = 10. The notification and the two blank lines get no answer.
    ASSERT_EQ(s.answers.size(), 10u) << s.out;
    // Compared as text, so the order of the keys and the lack of spaces count as well.
    EXPECT_TRUE(s.out.starts_with(R"({"jsonrpc":"2.0","id":"early","result":{}})" "\n")) << s.out;

    // Finds an answer by its id, so the later checks do not depend on the order of the output. A
    // missing one is recorded as a failure and replaced by an empty object, which lets the
    // remaining checks run.
    auto by_id = [&](const McpJson& id) -> McpJson {
        for (const auto& a : s.answers) {
            if (a["id"] == id) return a;
        }
        ADD_FAILURE() << "no answer for " << id;
        return McpJson::object();
    };
    EXPECT_EQ(s.answers[0]["result"], McpJson::object());   // ping before initialize
    EXPECT_EQ(s.answers[1]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(by_id(2)["result"], McpJson::object());       // ping after initialize
    EXPECT_EQ(by_id(3)["error"], (McpJson{{"code", -32601}, {"message", "foo/bar"}}));
    // The version in `_meta` is checked for each request, even in a session that has agreed on
    // another one. The error lists the versions a client can fall back to.
    EXPECT_EQ(by_id(4)["error"]["code"], -32022);
    EXPECT_EQ(by_id(4)["error"]["message"], "Unsupported protocol version");
    EXPECT_EQ(by_id(4)["error"]["data"],
              (McpJson{{"requested", "2024-01-01"},
                       {"supported", {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}}}));
    // The cursor is not refused and does not shorten the list: all tools come in one answer.
    EXPECT_EQ(by_id(5)["result"]["tools"].size(), 37u);
    // The same method succeeds under ids 2 and 8. Naming 2026-07-28 in `_meta` puts this one
    // request under that revision's rules, where `ping` is an unknown method.
    EXPECT_EQ(by_id(6)["error"], (McpJson{{"code", -32601}, {"message", "ping"}}));
    // An unknown tool is reported inside a normal result with `isError`, unlike the unknown method
    // above, which is a protocol error.
    EXPECT_EQ(by_id(7)["result"]["isError"], true);
    EXPECT_EQ(by_id(7)["result"]["content"][0]["text"], "no tool `no_such_tool`");
    EXPECT_EQ(by_id(8)["result"], McpJson::object());
    // The malformed line is answered without an id and does not end the session.
    EXPECT_EQ(by_id(nullptr)["error"]["code"], -32700);
}

TEST_F(McpCommand, ClosingStandardInputBeforeInitializeFails) {
    const std::string message = "handshake failed: connection closed: initialize request";
    auto s = run("");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "quintavel-cli mcp: " + message + "\n");
    std::string log = log_text();
    // Only the opening bracket and the end of the entry are compared; the text between the
    // brackets is left open.
    EXPECT_TRUE(log.starts_with("[")) << log;
    EXPECT_TRUE(log.ends_with("] problem: mcp: " + message + "\n")) << log;

    // Requests answered before initialize do not make a session.
    auto pre = run(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"
                   R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n"
                   R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n");
    // Three requests were answered, yet the run ends like the one with empty input.
    EXPECT_EQ(pre.status, 1);
    EXPECT_EQ(pre.err, "quintavel-cli mcp: " + message + "\n");
    ASSERT_EQ(pre.answers.size(), 3u);
    EXPECT_EQ(pre.answers[0]["result"], McpJson::object());
    // Before initialize, `tools/list` has to bring its version and capabilities in `_meta`, while
    // `ping` needs neither. The third request brings both and gets the full list.
    EXPECT_EQ(pre.answers[1]["error"]["code"], -32602);
    EXPECT_EQ(pre.answers[1]["error"]["message"],
              "request _meta is missing or has malformed required fields: "
              "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities");
    EXPECT_EQ(pre.answers[2]["result"]["tools"].size(), 37u);
}

TEST_F(McpCommand, ASessionOfTheNewestRevisionEndsQuietlyWithZero) {
    // No initialize: every request names its revision in `_meta`; notifications come too.
    const std::string meta =
        R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
    auto s = run(R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + meta + "}}\n" +
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" + meta + "}}\n" +
                 R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,)" + meta + "}}\n" +
                 R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"no_such_tool",)" + meta + "}}\n");
    // Here no initialize is needed for a clean end, unlike the run above whose `_meta` named
    // 2025-11-25 and which ended with 1.
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");
    // Four lines go in and three answers come out, since the notification gets none.
    ASSERT_EQ(s.answers.size(), 3u) << s.out;
    EXPECT_EQ(s.answers[0]["result"]["supportedVersions"].size(), 5u);
    EXPECT_EQ(s.answers[1]["result"]["tools"].size(), 37u);
    EXPECT_EQ(s.answers[2]["result"]["content"][0]["text"], "no tool `no_such_tool`");
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs/Quintavel/quintavel.log"));
}

TEST_F(McpCommand, ANotificationBeforeInitializeFailsTheHandshake) {
    // A valid initialize follows, but the session is already lost: it gets no answer, and standard
    // output stays empty.
    auto s = run(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + initialize("2025-06-18") + "\n");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err,
              "quintavel-cli mcp: handshake failed: expect initialized request, but received: notification "
              "notifications/initialized\n");
}

TEST_F(McpCommand, OpenEditorFlagIsAccepted) {
    auto s = run(initialize("2025-11-25") + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n",
                 {"--open-editor"});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");
    ASSERT_EQ(s.answers.size(), 2u);
    // The flag adds one tool to the usual 37, at the end of the list. The size is asserted first
    // because `back()` needs a list that is not empty.
    ASSERT_EQ(s.answers[1]["result"]["tools"].size(), 38u);
    EXPECT_EQ(s.answers[1]["result"]["tools"].back()["name"], "open_editor");
}

}  // namespace
}  // namespace quintavel::cli

#endif
