// The MCP protocol layer: reading one line into a JSON-RPC message, writing answers, and the
// answer to every request (`handle_mcp_request`).
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "mcp.hpp"

namespace quintavel::cli {

// JSON-RPC error codes the server answers with.
inline constexpr int MCP_PARSE_ERROR = -32700;
inline constexpr int MCP_INVALID_REQUEST = -32600;
inline constexpr int MCP_METHOD_NOT_FOUND = -32601;
inline constexpr int MCP_INVALID_PARAMS = -32602;
inline constexpr int MCP_INTERNAL_ERROR = -32603;
inline constexpr int MCP_UNSUPPORTED_PROTOCOL_VERSION = -32022;

// The `_meta` keys that name a request's own protocol version and the client's capabilities.
inline constexpr std::string_view META_PROTOCOL_VERSION = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view META_CLIENT_CAPABILITIES = "io.modelcontextprotocol/clientCapabilities";

struct McpError {
    int code = 0;
    std::string message;
    std::optional<McpJson> data;  // written only when present
};

// A request's answer: its result object, or a JSON-RPC error.
using McpReply = std::expected<McpJson, McpError>;

// Compact JSON text; invalid UTF-8 inside texts is replaced by U+FFFD.
std::string mcp_compact(const McpJson& value);

// The id of a message: its value, and the JSON text written back in the answer. An id read from
// a message keeps the text the client wrote (a number past 64 bits, `1e2`, an escaped text), so
// that the answer names the request byte for byte; an id made here is written compactly.
struct McpId {
    McpJson value;             // a text, a number, or null
    std::string text = "null";

    McpId() = default;
    template <typename T>
        requires(!std::same_as<std::remove_cvref_t<T>, McpId> && std::constructible_from<McpJson, T &&>)
    McpId(T&& id) : value(std::forward<T>(id)), text(mcp_compact(value)) {}  // NOLINT(google-explicit-constructor)
    McpId(McpJson id, std::string written) : value(std::move(id)), text(std::move(written)) {}

    bool is_null() const { return value.is_null(); }
};

// A request: it has an id (a text or a number) and is answered with that id.
struct McpRequest {
    McpId id;
    std::string method;
    McpJson params;  // an object, or null when the request has none
};

// A message without an id; never answered.
struct McpNotification {
    std::string method;
    McpJson params;
};

// A response or error sent by the client (the server sends no requests, so these are stray).
struct McpResponse {
    McpId id;
    bool is_error = false;
};

// A line that is no readable JSON-RPC message: answered with `error` under `id` (null when
// the id could not be read).
struct McpUnreadable {
    McpId id;
    McpError error;
};

using McpMessage = std::variant<McpRequest, McpNotification, McpResponse, McpUnreadable>;

// The message text of one input line: a carriage return before the line feed and a UTF-8
// byte-order mark at the start are dropped; none for a line that is empty or only blanks.
std::optional<std::string_view> mcp_line_text(std::string_view line);
// Reads one message. Text that is no JSON, or nests deeper than MCP_DEPTH_LIMIT, is unreadable
// with the parse error.
McpMessage parse_mcp_message(std::string_view text);
// The answer to a line that cannot be read (-32700 "Parse error").
McpError mcp_parse_error();
// A short description of a message, for the failed handshake.
std::string describe_mcp_message(const McpMessage& message);

// The lines written for an answer (compact JSON, no line feed).
std::string mcp_result_text(const McpId& id, const McpJson& result);
std::string mcp_error_text(const McpId& id, const McpError& error);

// The client's initialize parameters, kept by the session once `initialize` is answered.
struct McpClientParams {
    std::string requested_version;
    McpJson capabilities;
    McpJson client_info;
    std::string negotiated_version;
};

// What a request is handled with besides itself.
struct McpRequestContext {
    std::optional<McpClientParams> client;  // none before `initialize`
    // The cancel flag and progress of a `tools/call`; none: a flag nothing sets and no progress.
    const McpCallControl* call = nullptr;
};

// The request's `_meta` object, or null.
const McpJson& request_meta(const McpRequest& request);

// The version the initialize result names for a client asking for `requested`.
std::string negotiate_protocol_version(std::string_view requested);
bool is_known_protocol_version(std::string_view version);

// The initialize result before negotiation: protocol version, capabilities, identity, instructions.
McpJson server_info();

// The -32602 error when `meta` lacks a readable protocol version or client capabilities.
std::optional<McpError> check_required_meta(const McpJson& meta);
// The -32022 error when `meta` names a protocol version the server does not know.
std::optional<McpError> check_meta_version(const McpJson& meta);

// The protocol version an `initialize` request asks for; none when its content cannot be read.
std::optional<std::string> initialize_version(const McpRequest& request);
// The parameters an `initialize` request asks to keep, negotiated version included; none when
// the request's content cannot be read.
std::optional<McpClientParams> read_initialize_params(const McpRequest& request);

// Whether a request is handled under `LATEST_PROTOCOL_VERSION` or later: its own `_meta` names
// such a version.
bool is_newest_request(const McpRequest& request, const McpRequestContext& context);
// Adds to the result of `method` the members that the newest protocol version requires of every
// result ("resultType") and of cacheable ones ("ttlMs", "cacheScope"); members already there stay.
void complete_newest_result(std::string_view method, McpJson& result);

// Answers one request. A `tools/call` blocks until the tool has finished, so the session runs
// those off its reading thread.
McpReply handle_mcp_request(const McpServer& server, const McpTools& tools, const McpRequest& request,
                            const McpRequestContext& context);

// The tool result of one tool call outcome.
McpJson tool_result(const McpToolOutcome& outcome);

// The progress token of a request (`_meta.progressToken`, a text or a number); none without one.
std::optional<McpJson> progress_token(const McpRequest& request);
// The line of one progress notification.
std::string mcp_progress_text(const McpJson& token, double progress, double total);

}  // namespace quintavel::cli
