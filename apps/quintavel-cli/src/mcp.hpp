// `quintavel-cli mcp`: a Model Context Protocol server for AI apps, speaking newline-delimited
// JSON-RPC 2.0 on standard input and standard output. No network listener.
//
// The session (handshake, serving, shutdown) lives in mcp_session.cpp, the answer to each request
// in mcp_protocol.cpp. The tools themselves are reached through `McpTools`, the one seam between
// the protocol layer and the tool list and tool calls.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/platform/progress.hpp"

namespace quintavel::cli {

// JSON as the protocol layer builds and writes it: members keep the order they were set in.
using McpJson = nlohmann::ordered_json;

// The protocol versions the server knows, oldest first; the last one is the newest.
inline constexpr std::array<std::string_view, 5> KNOWN_PROTOCOL_VERSIONS = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view LATEST_PROTOCOL_VERSION = KNOWN_PROTOCOL_VERSIONS.back();

// The value that answers the client's requests; made once per session.
struct McpServer {
    bool open_editor = false;  // `--open-editor` was given: the tool `open_editor` is offered
};

// What one tool call ends with: the tool's JSON answer, or a failure text for the client.
using McpToolOutcome = std::expected<McpJson, std::string>;

// What the session gives one tool call besides its arguments.
struct McpCallControl {
    // Set when the client cancels the call or goes away: the work stops as at Ctrl+C (programs
    // killed, temporaries removed, nothing published) and the call ends with a "cancelled" failure.
    platform::CancelFlag cancel;
    // The work done so far out of the whole (`done` counts files, with the running file's
    // fraction; `total` is the number of files). Empty when the client asked for no progress.
    std::function<void(double done, double total)> progress;
};

// The tools of the server. Both functions may be called from several threads at once.
struct McpTools {
    // The tool descriptions in list order, as a JSON array.
    std::function<McpJson(bool open_editor)> list;
    // One call: the tool's name, the request's "arguments" (null when the request has none), the
    // server's `open_editor` and the call's cancel flag and progress. Runs on a worker thread and
    // may block for as long as the work takes. An exception counts as a failure of the work itself.
    std::function<McpToolOutcome(const std::string& name, const McpJson& arguments, bool open_editor,
                                 const McpCallControl& control)>
        call;
};

// The program's tools (mcp_tools_seam.cpp).
McpTools mcp_tools();
// No tools: an empty list, and every call fails with "no tool `NAME`".
McpTools no_mcp_tools();

// The `mcp` command. `args` are the arguments after the command word, already checked by the
// command line; only `--open-editor` matters here. Serves standard input and output until the
// client closes its end and returns the exit status: 0, or 1 after a reported failure.
int run_mcp_command(const std::vector<std::string>& args);
int run_mcp_command(bool open_editor);

// One session over the given streams: the handshake, then serving until `in` ends. The end of
// `in` cancels the running tool calls; the session waits for them before it returns (when
// `overdue` is given, it is called instead once they have had `grace` to end). Failures are
// reported with `report_mcp_failure` on `err`. Returns the exit status (0 or 1).
int serve_mcp(const McpServer& server, std::istream& in, std::ostream& out, std::ostream& err,
              const McpTools& tools);
int serve_mcp(const McpServer& server, std::istream& in, std::ostream& out, std::ostream& err,
              const McpTools& tools, std::chrono::milliseconds grace, const std::function<void()>& overdue);

// Logs "problem: mcp: MESSAGE" and writes "quintavel-cli mcp: MESSAGE" and a line feed on `err`.
// Neither write can fail the caller.
void report_mcp_failure(std::ostream& err, std::string_view message);

}  // namespace quintavel::cli
