/*
 * Turns lines of JSON-RPC text into messages, answers the requests among them and writes replies
 * back as text. A line goes through `mcp_line_text` and `parse_mcp_message`; a request then goes
 * to `handle_mcp_request`, and its reply becomes text in `mcp_result_text` or `mcp_error_text`.
 * Nothing here remembers the session: the negotiated version and the call's controls come in with
 * the request context. The protocol version decides which checks a request must pass and which
 * extra members its result carries.
 */
#include "mcp_protocol.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/log.hpp"

#include "mcp_reading.hpp"

namespace quintavel::cli {

namespace {

// Sent to the client both by `initialize` and by `server/discover`, so a change here reaches
// either kind of client.
constexpr std::string_view INSTRUCTIONS =
    "Quintavel converts and edits files on this computer, offline: pictures, video, sound, PDFs, "
    "documents. Pass absolute paths. Call `inspect` first when an edit needs numbers (a picture's "
    "size for an area, a video's length for a time, a PDF's page count), and `list_operations` to "
    "see what applies to the files. Times are seconds, areas pixels of the picture from the top left "
    "(points in a PDF), pages count from 1. Results are new files next to the originals (or in "
    "output_dir); answers give their paths, never the contents. Originals are never changed.";

// The UTF-8 byte order mark, which some programs put before the first text they write.
constexpr std::string_view BOM = "\xEF\xBB\xBF";

McpError invalid_request() { return McpError{MCP_INVALID_REQUEST, "Invalid request", std::nullopt}; }

// The error message is the bare method name, which tells the client what was refused.
McpError method_not_found(const std::string& method) {
    return McpError{MCP_METHOD_NOT_FOUND, method, std::nullopt};
}

// JSON-RPC ids are texts or numbers. Null, booleans, arrays and objects are refused, because a
// reply couldn't be matched to them.
bool is_valid_id(const McpJson& id) { return id.is_string() || id.is_number(); }

// Only tools are announced, although the list methods for prompts and resources are answered too,
// with empty lists.
McpJson capabilities() { return McpJson{{"tools", McpJson::object()}}; }

McpJson server_identity() {
    McpJson info = McpJson::object();
    info["name"] = "quintavel";
    info["title"] = std::string(platform::PRODUCT_NAME);
    info["version"] = std::string(platform::VERSION);
    info["description"] = "Offline file converter and editor";
    return info;
}

McpJson known_versions() {
    McpJson list = McpJson::array();
    for (auto v : KNOWN_PROTOCOL_VERSIONS) list.push_back(std::string(v));
    return list;
}

// The version a request is handled under: its own `_meta` version, else the negotiated one.
std::optional<std::string> request_version(const McpJson& meta, const McpRequestContext& context) {
    // A version in the request itself wins over the handshake. One that is missing or not a text
    // falls through to the negotiated version, and without a handshake there is no version at all.
    if (meta.is_object()) {
        auto it = meta.find(META_PROTOCOL_VERSION);
        if (it != meta.end() && it->is_string()) return it->get<std::string>();
    }
    if (context.client) return context.client->negotiated_version;
    return std::nullopt;
}

// Sets "resultType", "ttlMs" and "cacheScope" itself, because this method is also answered under
// older versions, for which `complete_newest_result` isn't called.
McpJson discovery_result() {
    McpJson result = McpJson::object();
    result["resultType"] = "complete";
    result["supportedVersions"] = known_versions();
    result["capabilities"] = capabilities();
    result["instructions"] = std::string(INSTRUCTIONS);
    result["ttlMs"] = 0;
    result["cacheScope"] = "public";
    McpJson meta = McpJson::object();
    meta[std::string("io.modelcontextprotocol/serverInfo")] = server_identity();
    result["_meta"] = std::move(meta);
    return result;
}

McpJson text_content(std::string text) {
    McpJson item = McpJson::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    return McpJson::array({std::move(item)});
}

// A tool that fails still gives a successful JSON-RPC reply; the failure shows in "isError" and
// the text. Protocol errors are kept for requests that are malformed themselves.
McpJson failed_tool_result(std::string text) {
    McpJson result = McpJson::object();
    result["content"] = text_content(std::move(text));
    result["isError"] = true;
    return result;
}

// A missing or non-text name is a protocol error. Once the tool is called, its failures and
// exceptions become a failed tool result, so one broken call doesn't end the session.
McpReply call_tool_request(const McpServer& server, const McpTools& tools, const McpRequest& request,
                           const McpRequestContext& context) {
    if (!request.params.is_object()) return std::unexpected(invalid_request());
    auto name = request.params.find("name");
    if (name == request.params.end() || !name->is_string()) return std::unexpected(invalid_request());
    // Static, so the reference below has a null value to bind to when the request has no
    // "arguments".
    static const McpJson no_arguments;
    auto given = request.params.find("arguments");
    const McpJson& arguments = given != request.params.end() ? *given : no_arguments;
    try {
        // Stands in when the context has no call controls: its progress function is empty, so the
        // tool has nobody to report to.
        const McpCallControl unattended;
        const McpCallControl& control = context.call != nullptr ? *context.call : unattended;
        return tool_result(tools.call(name->get<std::string>(), arguments, server.open_editor, control));
    } catch (...) {
        // The catch covers building the result as well as the call, and whatever type was thrown
        // is put into words by `describe_exception`.
        return failed_tool_result("Quintavel failed: " + platform::describe_exception(std::current_exception()));
    }
}

McpJson empty_list_result(const char* key) {
    McpJson result = McpJson::object();
    result[key] = McpJson::array();
    return result;
}

// The results the newest protocol version lets a client cache, which therefore carry "ttlMs" and
// "cacheScope" under it.
constexpr std::array<std::string_view, 6> CACHEABLE_METHODS = {
    "server/discover", "tools/list", "prompts/list", "resources/list", "resources/templates/list", "resources/read"};

// The answer to one request, before the members its protocol version asks of every result.
McpReply answer_request(const McpServer& server, const McpTools& tools, const McpRequest& request,
                        const McpRequestContext& context) {
    // `initialize` is answered first, ahead of the `_meta` checks, because it is the request that
    // settles the version and uses its own required fields instead.
    const std::string& method = request.method;
    if (method == "initialize") {
        auto version = initialize_version(request);
        if (!version) return std::unexpected(invalid_request());
        McpJson result = server_info();
        // Replaces the version that `server_info` filled in with the one agreed for this client.
        result["protocolVersion"] = negotiate_protocol_version(*version);
        return result;
    }

    const McpJson& meta = request_meta(request);
    // An unknown version is refused before anything is decided by it, so the comparison below sees
    // only known versions from `_meta`.
    if (auto error = check_meta_version(meta)) return std::unexpected(*error);
    const auto version = request_version(meta, context);
    // Versions are dates written year, month, day with fixed widths, so comparing them as texts
    // gives their order in time: "2025-11-25" is less than "2026-07-28".
    const bool newest = version && *version >= LATEST_PROTOCOL_VERSION;
    // `server/discover` must carry the required fields whatever its version, since it can come
    // without any handshake. Other methods need them only under the newest version.
    if (method == "server/discover" || newest) {
        if (auto error = check_required_meta(meta)) return std::unexpected(*error);
    }

    if (method == "ping") {
        // The newest version has no `ping`, so there it gets the same answer as an unknown method.
        if (newest) return std::unexpected(method_not_found(method));
        return McpJson::object();
    }
    if (method == "server/discover") return discovery_result();
    if (method == "tools/list") {
        McpJson result = McpJson::object();
        result["tools"] = tools.list(server.open_editor);
        return result;
    }
    if (method == "tools/call") return call_tool_request(server, tools, request, context);
    // Completion is answered with no suggestions rather than an error.
    if (method == "completion/complete") {
        McpJson completion = McpJson::object();
        completion["values"] = McpJson::array();
        McpJson result = McpJson::object();
        result["completion"] = std::move(completion);
        return result;
    }
    if (method == "prompts/list") return empty_list_result("prompts");
    if (method == "resources/list") return empty_list_result("resources");
    if (method == "resources/templates/list") return empty_list_result("resourceTemplates");
    // logging/setLevel, prompts/get, resources/read, resources/subscribe, resources/unsubscribe,
    // subscriptions/listen, the tasks/ methods and every unknown method.
    return std::unexpected(method_not_found(method));
}

}  // namespace

McpError mcp_parse_error() { return McpError{MCP_PARSE_ERROR, "Parse error", std::nullopt}; }

// Cleans one input line; no value means a blank line that should be skipped. The carriage return
// goes first, for clients that end lines with CR LF. The mark is removed before the blank test, so
// a line holding only the mark counts as blank.
std::optional<std::string_view> mcp_line_text(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(BOM)) line.remove_prefix(BOM.size());
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
    return line;
}

// Sorts one text into request, notification, response or unreadable. An unreadable message keeps
// the id if one could be read, so the error can still be matched to the client's request;
// otherwise the id is null.
McpMessage parse_mcp_message(std::string_view text) {
    std::optional<McpJson> read = read_mcp_json(text);
    if (!read) return McpUnreadable{McpId{}, mcp_parse_error()};
    McpJson& j = *read;
    if (!j.is_object()) return McpUnreadable{McpId{}, invalid_request()};

    McpId id;  // null unless the message carries a readable id
    // Kept apart from `id`, because an id of the wrong type leaves `id` null. Without this flag, a
    // request with "id": true would pass for a notification and get no answer.
    bool has_id = false;
    if (auto it = j.find("id"); it != j.end()) {
        has_id = true;
        if (is_valid_id(*it)) {
            // The id's own spelling is cut from the input, because parsing and writing a number
            // can change it: 1e2 would come back as 100.0, and the client might not recognise it.
            auto written = json_member_text(text, "id");
            id = written ? McpId{std::move(*it), std::string(*written)} : McpId{std::move(*it)};
        }
    }
    auto version = j.find("jsonrpc");
    // Must be the text "2.0"; the number 2.0 is refused.
    if (version == j.end() || !version->is_string() || version->get<std::string>() != "2.0") {
        return McpUnreadable{id, invalid_request()};
    }

    // A "method" member decides first, so a message that also has "result" is still taken as a
    // request or notification.
    if (auto method = j.find("method"); method != j.end()) {
        if (!method->is_string()) return McpUnreadable{id, invalid_request()};
        std::string name = std::move(method->get_ref<std::string&>());
        McpJson params;
        if (auto p = j.find("params"); p != j.end()) params = std::move(*p);
        // Notifications leave before the check on "params", whose shape is therefore not
        // guaranteed to whoever handles them.
        if (!has_id) return McpNotification{std::move(name), std::move(params)};
        if (id.is_null()) return McpUnreadable{McpId{}, invalid_request()};
        // Missing or null "params" are fine, but a list is refused: parameters by position aren't
        // supported.
        if (!params.is_null() && !params.is_object()) return McpUnreadable{id, invalid_request()};
        return McpRequest{std::move(id), std::move(name), std::move(params)};
    }
    // A response needs a usable id to be matched to anything. If both members are present,
    // "result" wins.
    if (has_id && !id.is_null()) {
        if (j.contains("result")) return McpResponse{std::move(id), false};
        if (j.contains("error")) return McpResponse{std::move(id), true};
    }
    return McpUnreadable{id, invalid_request()};
}

// A short description with the method, id or error, leaving out the parameters and results, which
// may be long or hold the user's paths.
std::string describe_mcp_message(const McpMessage& message) {
    if (auto* r = std::get_if<McpRequest>(&message)) {
        return "request " + r->method + " (id " + r->id.text + ")";
    }
    if (auto* n = std::get_if<McpNotification>(&message)) return "notification " + n->method;
    if (auto* r = std::get_if<McpResponse>(&message)) {
        return std::string(r->is_error ? "error" : "response") + " for id " + r->id.text;
    }
    const auto& u = std::get<McpUnreadable>(message);
    return "unreadable message (" + u.error.message + ")";
}

// Indent -1 puts everything on one line, and line breaks inside texts are escaped, as
// newline-delimited messages require. Invalid UTF-8 is replaced, since the default handling would
// throw while a reply is being written.
std::string mcp_compact(const McpJson& value) {
    return value.dump(-1, ' ', false, McpJson::error_handler_t::replace);
}

// `id.text` must be valid JSON already, quotes included for a text id, because it is inserted
// without escaping.
std::string mcp_result_text(const McpId& id, const McpJson& result) {
    // Written by hand around the id, whose text goes out as it came in.
    return R"({"jsonrpc":"2.0","id":)" + id.text + R"(,"result":)" + mcp_compact(result) + "}";
}

std::string mcp_error_text(const McpId& id, const McpError& error) {
    McpJson body = McpJson::object();
    body["code"] = error.code;
    body["message"] = error.message;
    // "data" is left out when there is none, instead of being sent as null.
    if (error.data) body["data"] = *error.data;
    return R"({"jsonrpc":"2.0","id":)" + id.text + R"(,"error":)" + mcp_compact(body) + "}";
}

// Returns a reference into the request, so the request must outlive it. Anything but an object
// counts as absent and gives the shared null value, which callers tell apart with `is_object`.
const McpJson& request_meta(const McpRequest& request) {
    static const McpJson none;
    if (!request.params.is_object()) return none;
    auto it = request.params.find("_meta");
    if (it == request.params.end() || !it->is_object()) return none;
    return *it;
}

bool is_known_protocol_version(std::string_view version) {
    return std::find(KNOWN_PROTOCOL_VERSIONS.begin(), KNOWN_PROTOCOL_VERSIONS.end(), version) !=
           KNOWN_PROTOCOL_VERSIONS.end();
}

// Picks the version for a client that uses `initialize`, and the result is below the latest in
// every case. "2025-03-26" is known and comes back unchanged; the unknown "2025-01-01" and the
// latest "2026-07-28" both give "2025-11-25".
std::string negotiate_protocol_version(std::string_view requested) {
    if (requested < LATEST_PROTOCOL_VERSION && is_known_protocol_version(requested)) return std::string(requested);
    // The newest known version below the latest one.
    std::string_view best;
    for (auto v : KNOWN_PROTOCOL_VERSIONS) {
        // `best` starts empty, and an empty text sorts before any version, so the first candidate
        // is taken.
        if (v < LATEST_PROTOCOL_VERSION && v > best) best = v;
    }
    return std::string(best);
}

McpJson server_info() {
    McpJson info = McpJson::object();
    info["protocolVersion"] = std::string(LATEST_PROTOCOL_VERSION);
    info["capabilities"] = capabilities();
    info["serverInfo"] = server_identity();
    info["instructions"] = std::string(INSTRUCTIONS);
    return info;
}

// Collects all the missing fields before answering, so the client learns of both in one error. A
// field of the wrong type counts as missing.
std::optional<McpError> check_required_meta(const McpJson& meta) {
    std::string missing;
    auto add = [&](std::string_view key) {
        if (!missing.empty()) missing += ", ";
        missing += key;
    };
    // For a `meta` that isn't an object, `end()` only fills the variable; the test below stops at
    // `is_object` and doesn't use it.
    auto version = meta.is_object() ? meta.find(META_PROTOCOL_VERSION) : meta.end();
    if (!meta.is_object() || version == meta.end() || !version->is_string()) add(META_PROTOCOL_VERSION);
    auto caps = meta.is_object() ? meta.find(META_CLIENT_CAPABILITIES) : meta.end();
    if (!meta.is_object() || caps == meta.end() || !caps->is_object()) add(META_CLIENT_CAPABILITIES);
    if (missing.empty()) return std::nullopt;
    return McpError{MCP_INVALID_PARAMS, "request _meta is missing or has malformed required fields: " + missing,
                    std::nullopt};
}

// Objects only to a version that is given and unknown. A missing or non-text version passes here
// and is left to `check_required_meta`, which runs only where the field is compulsory.
std::optional<McpError> check_meta_version(const McpJson& meta) {
    if (!meta.is_object()) return std::nullopt;
    auto it = meta.find(META_PROTOCOL_VERSION);
    if (it == meta.end() || !it->is_string()) return std::nullopt;
    const auto& requested = it->get_ref<const std::string&>();
    if (is_known_protocol_version(requested)) return std::nullopt;
    // The client gets its own version back along with the supported ones, so it can choose another
    // and retry.
    McpJson data = McpJson::object();
    data["requested"] = requested;
    data["supported"] = known_versions();
    return McpError{MCP_UNSUPPORTED_PROTOCOL_VERSION, "Unsupported protocol version", std::move(data)};
}

// Gives the requested version only if every required field has the right type, "name" and
// "version" inside "clientInfo" included. The version itself isn't checked against the known ones;
// `negotiate_protocol_version` copes with any text.
std::optional<std::string> initialize_version(const McpRequest& request) {
    const McpJson& p = request.params;
    if (!p.is_object()) return std::nullopt;
    auto version = p.find("protocolVersion");
    auto caps = p.find("capabilities");
    auto info = p.find("clientInfo");
    if (version == p.end() || !version->is_string()) return std::nullopt;
    if (caps == p.end() || !caps->is_object()) return std::nullopt;
    if (info == p.end() || !info->is_object()) return std::nullopt;
    auto name = info->find("name");
    auto client_version = info->find("version");
    if (name == info->end() || !name->is_string()) return std::nullopt;
    if (client_version == info->end() || !client_version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

std::optional<McpClientParams> read_initialize_params(const McpRequest& request) {
    auto version = initialize_version(request);
    if (!version) return std::nullopt;
    McpClientParams params;
    params.requested_version = std::move(*version);
    // `at` can't throw here: `initialize_version` has already found both members.
    params.capabilities = request.params.at("capabilities");
    params.client_info = request.params.at("clientInfo");
    params.negotiated_version = negotiate_protocol_version(params.requested_version);
    return params;
}

// A success carries the same JSON twice: as text for clients that read only "content", and as
// "structuredContent" for those that take data.
McpJson tool_result(const McpToolOutcome& outcome) {
    if (!outcome) return failed_tool_result(outcome.error());
    McpJson result = McpJson::object();
    result["content"] = text_content(mcp_compact(*outcome));
    result["structuredContent"] = *outcome;
    result["isError"] = false;
    return result;
}

// No value means that the client asked for no progress. The token is returned with its type kept,
// because the notifications must repeat it.
std::optional<McpJson> progress_token(const McpRequest& request) {
    const McpJson& meta = request_meta(request);
    if (!meta.is_object()) return std::nullopt;
    auto token = meta.find("progressToken");
    if (token == meta.end() || !(token->is_string() || token->is_number())) return std::nullopt;
    return *token;
}

// A notification, so it has no id and expects no reply; the client matches it to its call by the
// token.
std::string mcp_progress_text(const McpJson& token, double progress, double total) {
    McpJson params = McpJson::object();
    params["progressToken"] = token;
    params["progress"] = progress;
    params["total"] = total;
    McpJson message = McpJson::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "notifications/progress";
    message["params"] = std::move(params);
    return mcp_compact(message);
}

// Works out the version just as `answer_request` does, through `request_version`; the two must
// agree, or a request could be checked under one version and answered in the form of another.
bool is_newest_request(const McpRequest& request, const McpRequestContext& context) {
    const auto version = request_version(request_meta(request), context);
    return version && *version >= LATEST_PROTOCOL_VERSION;
}

// Adds only what is absent, so values set earlier stand. A `tools/list` result gains all three
// members, a `tools/call` result only "resultType".
void complete_newest_result(std::string_view method, McpJson& result) {
    if (!result.is_object()) return;
    if (!result.contains("resultType")) result["resultType"] = "complete";
    if (std::find(CACHEABLE_METHODS.begin(), CACHEABLE_METHODS.end(), method) == CACHEABLE_METHODS.end()) return;
    if (!result.contains("ttlMs")) result["ttlMs"] = 0;
    if (!result.contains("cacheScope")) result["cacheScope"] = "public";
}

McpReply handle_mcp_request(const McpServer& server, const McpTools& tools, const McpRequest& request,
                            const McpRequestContext& context) {
    McpReply reply = answer_request(server, tools, request, context);
    // Errors are passed on untouched. `initialize` is left out because its result belongs to the
    // older versions, whatever `_meta` says; a failed tool call is still a result here and is
    // completed.
    if (reply && request.method != "initialize" && is_newest_request(request, context)) {
        complete_newest_result(request.method, *reply);
    }
    return reply;
}

}  // namespace quintavel::cli

namespace quintavel::cli {

// Both functions are filled in, so the protocol code can call them without checking for an empty
// one.
McpTools no_mcp_tools() {
    McpTools tools;
    tools.list = [](bool) { return McpJson::array(); };
    tools.call = [](const std::string& name, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        return std::unexpected("no tool `" + name + "`");
    };
    return tools;
}

}  // namespace quintavel::cli
