// The MCP protocol layer on its own: reading lines, negotiating versions, and the answer to
// every request method.
#include <gtest/gtest.h>
#include "quintavel/version.hpp"

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "mcp.hpp"
#include "mcp_protocol.hpp"

namespace quintavel::cli {
namespace {

// Both keys become std::string so the tests can use them as JSON member names and also join them
// with + into the expected error texts.
const std::string PV(META_PROTOCOL_VERSION);
const std::string CC(META_CLIENT_CAPABILITIES);
// Ends with a colon and a space because the names of the offending keys follow, joined by ", ". A
// request lacking both is expected to read as this prefix + PV + ", " + CC.
const std::string META_ERROR_PREFIX = "request _meta is missing or has malformed required fields: ";

// The id is fixed at 1 since handle_mcp_request returns a bare result or error and the tests here
// don't look at the id. The null default stands for a request that has no params.
McpRequest request(std::string method, McpJson params = nullptr) {
    return McpRequest{1, std::move(method), std::move(params)};
}

// params with a `_meta` naming `version` and carrying client capabilities
McpJson meta_params(const std::string& version) {
    McpJson meta = McpJson::object();
    meta[PV] = version;
    // An empty object is enough to count as capabilities. The value's type matters, though:
    // MetaVersionChecks passes a string here and expects the key to be reported.
    meta[CC] = McpJson::object();
    // The result holds nothing but `_meta`, so a test can merge it into other params with update()
    // without overwriting their own members.
    return McpJson{{"_meta", meta}};
}

// Builds the context of a client whose initialize is already done, with the same version asked for
// and agreed. A test that needs the state before initialize passes an empty McpRequestContext
// instead.
McpRequestContext session(const std::string& negotiated) {
    McpClientParams client;
    client.requested_version = negotiated;
    client.negotiated_version = negotiated;
    return McpRequestContext{client};
}

// The defaults describe a session on 2025-11-25 with no tools and the editor flag off, so a test
// spells out just what it varies. A version named in the request's own `_meta` still takes effect
// over this session version.
McpReply handle(const McpRequest& r, const McpRequestContext& context = session("2025-11-25"),
                const McpTools& tools = no_mcp_tools(), bool open_editor = false) {
    return handle_mcp_request(McpServer{open_editor}, tools, r, context);
}

// mcp_line_text gives back the text to parse, or no value when nothing but a byte order mark, a
// carriage return or blanks is left. A caller must therefore test for a value before parsing.
TEST(McpLines, FramingDropsCarriageReturnAndByteOrderMarkAndSkipsBlankLines) {
    EXPECT_EQ(mcp_line_text("{\"a\":1}\r"), "{\"a\":1}");
    // Both ends are trimmed in one call: the three mark bytes in front and the carriage return
    // behind. The hex escape stops at the brace because that is not a hex digit.
    EXPECT_EQ(mcp_line_text("\xEF\xBB\xBF{\"a\":1}\r"), "{\"a\":1}");
    EXPECT_EQ(mcp_line_text("{}"), "{}");
    EXPECT_FALSE(mcp_line_text(""));
    EXPECT_FALSE(mcp_line_text("\r"));
    EXPECT_FALSE(mcp_line_text("\xEF\xBB\xBF"));
    EXPECT_FALSE(mcp_line_text("  \t "));
}

// The members decide the kind: a method with an id is a request, a method without an id is a
// notification, and an id with a result or an error is a response.
TEST(McpLines, MessagesAreSortedByKind) {
    auto req = parse_mcp_message(R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":1}})");
    // Fatal on purpose: std::get on a variant that holds another kind throws, so the kind has to
    // be settled before the members are read.
    ASSERT_TRUE(std::holds_alternative<McpRequest>(req));
    EXPECT_EQ(std::get<McpRequest>(req).id.value, "a");
    EXPECT_EQ(std::get<McpRequest>(req).method, "ping");

    auto note = parse_mcp_message(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    ASSERT_TRUE(std::holds_alternative<McpNotification>(note));
    EXPECT_EQ(describe_mcp_message(note), "notification notifications/initialized");

    auto resp = parse_mcp_message(R"({"jsonrpc":"2.0","id":4,"result":{}})");
    ASSERT_TRUE(std::holds_alternative<McpResponse>(resp));
    // Success and failure share the type McpResponse, and is_error is what tells them apart.
    EXPECT_FALSE(std::get<McpResponse>(resp).is_error);
    auto err = parse_mcp_message(R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"m"}})");
    ASSERT_TRUE(std::holds_alternative<McpResponse>(err));
    EXPECT_TRUE(std::get<McpResponse>(err).is_error);
}

// Two failures are kept apart. Text that is not JSON gives the parse error with a null id, while
// JSON that is no valid message gives the invalid request error with the id, provided the id is a
// usable one.
TEST(McpLines, UnreadableLinesGetAnErrorWithTheIdWhenItCanBeRead) {
    struct Case {
        const char* line;
        int code;
        // Null where no id can be given back: the text did not parse, the value is no object, or
        // the id itself is null or an array.
        McpJson id;
    };
    // The second line shows the id 1 but lacks its closing brace, so it is a parse error and the
    // id is not salvaged. In the line with "params":[1] the id "x" is fine, so the error carries
    // it even though array params are refused.
    const Case cases[] = {
        {"not json", MCP_PARSE_ERROR, nullptr},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping")", MCP_PARSE_ERROR, nullptr},
        {"[1,2]", MCP_INVALID_REQUEST, nullptr},
        {R"({"id":1,"method":"ping"})", MCP_INVALID_REQUEST, 1},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", MCP_INVALID_REQUEST, 1},
        {R"({"jsonrpc":"2.0","id":2,"method":7})", MCP_INVALID_REQUEST, 2},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", MCP_INVALID_REQUEST, nullptr},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", MCP_INVALID_REQUEST, nullptr},
        {R"({"jsonrpc":"2.0","id":"x","method":"ping","params":[1]})", MCP_INVALID_REQUEST, "x"},
        {R"({"jsonrpc":"2.0","id":3})", MCP_INVALID_REQUEST, 3},
    };
    for (const auto& c : cases) {
        auto m = parse_mcp_message(c.line);
        ASSERT_TRUE(std::holds_alternative<McpUnreadable>(m)) << c.line;
        EXPECT_EQ(std::get<McpUnreadable>(m).error.code, c.code) << c.line;
        EXPECT_EQ(std::get<McpUnreadable>(m).id.value, c.id) << c.line;
    }
}

TEST(McpLines, AnswersAreCompactAndKeepTheIdAsSent) {
    // These comparisons are on text, so they fix the member order jsonrpc, id, result as well as
    // the absence of spaces. Clients read one message per line, so an answer must not be spread
    // over several.
    EXPECT_EQ(mcp_result_text(7, McpJson::object()), R"({"jsonrpc":"2.0","id":7,"result":{}})");
    EXPECT_EQ(mcp_error_text("r1", McpError{-32601, "foo/bar", std::nullopt}),
              R"({"jsonrpc":"2.0","id":"r1","error":{"code":-32601,"message":"foo/bar"}})");
    // "data" appears only when the error has some: the error above with std::nullopt has no such
    // member, not even a null one. A null id is written out as null.
    EXPECT_EQ(mcp_error_text(nullptr, McpError{-32022, "m", McpJson{{"a", 1}}}),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32022,"message":"m","data":{"a":1}}})");
    // Invalid UTF-8 from a tool never breaks the answer.
    EXPECT_EQ(mcp_compact(McpJson("a\xff")), "\"a\xEF\xBF\xBD\"");
}

// The id has to keep its source text beside its parsed value. Going through a number would change
// it: 12345678901234567890123 does not fit 64 bits and would come back as a rounded float.
TEST(McpLines, IdsAreAnsweredAsTheyWereWritten) {
    // Whatever the id's size, type or spelling, the answer carries its text unchanged: a number
    // past 64 bits is no float, 1e2 is no 100.0, an escaped text keeps its escapes.
    const char* ids[] = {
        "12345678901234567890123", "-12345678901234567890123", "18446744073709551616", "1e2", "1E+2", "10.0",
        "-0", "0.1", "1.5e-300", "7", R"("a\u0041\"b")", R"("x")", R"("")", R"("\ud83d\ude00")",
    };
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        // Three placings of the id. The second has blanks around it and another "id" inside params
        // that must not be picked up. The third repeats the key, so the last one counts over the
        // earlier [1], and it has a brace inside a string to trip a plain text scan.
        for (const std::string& line :
             {R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping"})",
              R"({ "method" : "ping" , "id" : )" + std::string(id) + R"( , "jsonrpc":"2.0", "params" : {"id": 1} })",
              R"({"jsonrpc":"2.0","id":[1],"params":{"x":"}"},"method":"ping","id":)" + std::string(id) + "}"}) {
            auto message = parse_mcp_message(line);
            ASSERT_TRUE(std::holds_alternative<McpRequest>(message)) << line;
            const McpRequest& r = std::get<McpRequest>(message);
            // Result, error and description are each checked, since all three write the id and
            // must take it from the kept text.
            EXPECT_EQ(mcp_result_text(r.id, McpJson::object()),
                      R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{}})");
            EXPECT_EQ(mcp_error_text(r.id, McpError{-32601, "m", std::nullopt}),
                      R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":-32601,"message":"m"}})");
            EXPECT_EQ(describe_mcp_message(message), "request ping (id " + std::string(id) + ")");
        }
    }
    // Unreadable messages and stray responses keep the id's text as well.
    auto bad = parse_mcp_message(R"({"jsonrpc":"1.0","id":12345678901234567890123,"method":"ping"})");
    EXPECT_EQ(mcp_error_text(std::get<McpUnreadable>(bad).id, McpError{-32600, "Invalid request", std::nullopt}),
              R"({"jsonrpc":"2.0","id":12345678901234567890123,"error":{"code":-32600,"message":"Invalid request"}})");
    auto stray = parse_mcp_message(R"({"jsonrpc":"2.0","id":1e2,"result":{}})");
    EXPECT_EQ(describe_mcp_message(stray), "response for id 1e2");
}

// The four versions up to 2025-11-25 are answered with themselves. Everything else in the table
// gets 2025-11-25, including 2026-07-28: the server knows that version, but initialize does not
// agree to it.
TEST(McpVersions, NegotiationKeepsKnownOlderVersionsAndOtherwiseOffersTheNewestBelowTheLatest) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
        {"2024-10-07", "2025-11-25"}, {"not a date", "2025-11-25"}, {"", "2025-11-25"},
    };
    for (auto [asked, answered] : cases) EXPECT_EQ(negotiate_protocol_version(asked), answered) << asked;
}

TEST(McpRequests, InitializeNamesTheNegotiatedVersionAndTheServer) {
    McpJson params = {{"protocolVersion", "2025-06-18"},
                      {"capabilities", McpJson::object()},
                      {"clientInfo", {{"name", "c"}, {"version", "1"}}}};
    // An empty context, because no version has been agreed when the first initialize arrives. The
    // version in the reply must come from the params alone.
    auto reply = handle(request("initialize", params), McpRequestContext{});
    ASSERT_TRUE(reply);
    McpJson expected_info = {{"name", "quintavel"},
                             {"title", "Quintavel"},
                             {"version", QUINTAVEL_VERSION_TEXT},
                             {"description", "Offline file converter and editor"}};
    EXPECT_EQ((*reply)["protocolVersion"], "2025-06-18");
    EXPECT_EQ((*reply)["capabilities"], (McpJson{{"tools", McpJson::object()}}));
    EXPECT_EQ((*reply)["serverInfo"], expected_info);
    EXPECT_EQ(mcp_compact((*reply)["serverInfo"]), mcp_compact(expected_info));  // member order too
    EXPECT_TRUE((*reply)["instructions"].get<std::string>().starts_with("Quintavel converts and edits files"));
    // The first member met when iterating must be protocolVersion, which holds only while the
    // reply is built in that order in a JSON type that keeps insertion order.
    auto members = reply->items().begin();
    EXPECT_EQ(members.key(), "protocolVersion");

    // From here on params asks for the newest version. Both the reply and read_initialize_params
    // must then settle on 2025-11-25.
    params["protocolVersion"] = "2026-07-28";
    EXPECT_EQ((*handle(request("initialize", params)))["protocolVersion"], "2025-11-25");

    // read_initialize_params is what a session keeps of the client. It holds the version asked for
    // beside the one agreed, so 2026-07-28 and 2025-11-25 are both still known afterwards.
    auto kept = read_initialize_params(request("initialize", params));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->requested_version, "2026-07-28");
    EXPECT_EQ(kept->negotiated_version, "2025-11-25");
    EXPECT_EQ(kept->client_info["name"], "c");

    // In turn: no version, a version that is a number, no capabilities, no clientInfo. Each of
    // them is refused as an invalid request, not as invalid params.
    for (const char* broken : {R"({"capabilities":{},"clientInfo":{"name":"c","version":"1"}})",
                               R"({"protocolVersion":1,"capabilities":{},"clientInfo":{"name":"c","version":"1"}})",
                               R"({"protocolVersion":"2025-06-18","clientInfo":{"name":"c","version":"1"}})",
                               R"({"protocolVersion":"2025-06-18","capabilities":{}})"}) {
        auto refused = handle(request("initialize", McpJson::parse(broken)));
        ASSERT_FALSE(refused) << broken;
        EXPECT_EQ(refused.error().code, MCP_INVALID_REQUEST);
        EXPECT_EQ(refused.error().message, "Invalid request");
    }
}

// Methods the server does not offer are refused with the method's own name as the message, the
// empty name included. The list methods it has nothing for answer with an empty list, so a client
// that asks anyway gets no error.
TEST(McpRequests, MethodsAnswerEmptyListsOrAreRefusedByName) {
    for (const char* refused : {"logging/setLevel", "prompts/get", "resources/read", "resources/subscribe",
                                "resources/unsubscribe", "subscriptions/listen", "tasks/get", "tasks/update",
                                "tasks/cancel", "foo/bar", ""}) {
        auto reply = handle(request(refused));
        ASSERT_FALSE(reply) << refused;
        EXPECT_EQ(reply.error().code, MCP_METHOD_NOT_FOUND);
        EXPECT_EQ(reply.error().message, refused);
        EXPECT_FALSE(reply.error().data);
    }
    EXPECT_EQ(*handle(request("ping")), McpJson::object());
    EXPECT_EQ(mcp_compact(*handle(request("prompts/list"))), R"({"prompts":[]})");
    EXPECT_EQ(mcp_compact(*handle(request("resources/list"))), R"({"resources":[]})");
    EXPECT_EQ(mcp_compact(*handle(request("resources/templates/list"))), R"({"resourceTemplates":[]})");
    EXPECT_EQ(mcp_compact(*handle(request("completion/complete"))), R"({"completion":{"values":[]}})");
    // A cursor the server did not hand out is ignored and the list comes back as usual.
    EXPECT_EQ(mcp_compact(*handle(request("tools/list", {{"cursor", "abc"}}))), R"({"tools":[]})");
}

TEST(McpRequests, MetaVersionChecks) {
    // An unknown version in _meta is refused, with what was asked and what is known.
    auto unknown = handle(request("tools/list", meta_params("2024-01-01")));
    // The session itself is on 2025-11-25, so the refusal can only come from the version in
    // `_meta`.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, MCP_UNSUPPORTED_PROTOCOL_VERSION);
    EXPECT_EQ(unknown.error().message, "Unsupported protocol version");
    // Fatal, because the data is dereferenced next. A client uses it to choose a version to retry
    // with.
    ASSERT_TRUE(unknown.error().data);
    EXPECT_EQ(mcp_compact(*unknown.error().data),
              R"({"requested":"2024-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]})");

    // A newest-version ping is refused; older ones are answered.
    auto newest_ping = handle(request("ping", meta_params("2026-07-28")));
    ASSERT_FALSE(newest_ping);
    // The newest version has no ping, so it is refused exactly like an unknown method, with the
    // name as the message.
    EXPECT_EQ(newest_ping.error().code, MCP_METHOD_NOT_FOUND);
    EXPECT_EQ(newest_ping.error().message, "ping");
    EXPECT_TRUE(handle(request("ping", meta_params("2025-06-18"))));

    // A newest-version request needs both keys; a discovery request always does.
    McpJson only_version = {{"_meta", {{PV, "2026-07-28"}}}};
    // Only the missing key is named: the version is present and well formed, so the message ends
    // with CC alone.
    auto missing_caps = handle(request("tools/list", only_version));
    ASSERT_FALSE(missing_caps);
    EXPECT_EQ(missing_caps.error().code, MCP_INVALID_PARAMS);
    EXPECT_EQ(missing_caps.error().message, META_ERROR_PREFIX + CC);

    // With no params at all both keys are reported, the version first. Server discovery checks
    // them even though the request does not say that it is of the newest version.
    auto bare_discover = handle(request("server/discover"));
    ASSERT_FALSE(bare_discover);
    EXPECT_EQ(bare_discover.error().code, MCP_INVALID_PARAMS);
    EXPECT_EQ(bare_discover.error().message, META_ERROR_PREFIX + PV + ", " + CC);

    // A value of the wrong type counts like a missing one: the version is a number and the
    // capabilities are a string, so the message equals the one for a bare request.
    McpJson malformed = {{"_meta", {{PV, 20260728}, {CC, "all"}}}};
    EXPECT_EQ(handle(request("server/discover", malformed)).error().message, META_ERROR_PREFIX + PV + ", " + CC);

    // Discovery answers under an older version too and still has the members of the newest result
    // form. The other methods leave out "resultType" for older versions.
    auto discovered = handle(request("server/discover", meta_params("2025-06-18")));
    ASSERT_TRUE(discovered);
    EXPECT_EQ((*discovered)["supportedVersions"].size(), 5u);
    EXPECT_EQ((*discovered)["capabilities"], (McpJson{{"tools", McpJson::object()}}));
    EXPECT_EQ((*discovered)["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "quintavel");
    for (const char* field : {"instructions", "resultType", "ttlMs", "cacheScope"}) {
        EXPECT_TRUE(discovered->contains(field)) << field;
    }
}

TEST(McpRequests, NewestVersionResultsCarryTheMembersThatVersionRequires) {
    // The members the 2026-07-28 schema marks required for each result; every result of that
    // version has "resultType", and the cacheable ones "ttlMs" and "cacheScope".
    struct Case {
        const char* method;
        McpJson params;
        // The members particular to this result. "resultType" is checked for each case separately,
        // and the caching members follow from the flag below.
        std::vector<const char*> required;
        // True for results that must carry both "ttlMs" and "cacheScope"; for the others the test
        // expects no "ttlMs".
        bool cacheable;
    };
    // The two tools/call cases differ in the tool name, which the stub below reads: "good"
    // succeeds and "bad" fails. A failed tool still gives a full result, so it needs the same
    // members.
    const std::vector<Case> cases = {
        {"tools/list", McpJson::object(), {"tools"}, true},
        {"tools/call", {{"name", "good"}}, {"content"}, false},
        {"tools/call", {{"name", "bad"}}, {"content"}, false},
        {"server/discover", McpJson::object(), {"capabilities", "supportedVersions"}, true},
        {"completion/complete", McpJson::object(), {"completion"}, false},
        {"prompts/list", McpJson::object(), {"prompts"}, true},
        {"resources/list", McpJson::object(), {"resources"}, true},
        {"resources/templates/list", McpJson::object(), {"resourceTemplates"}, true},
    };
    McpTools tools = mcp_tools();  // the real list, so that each tool's shape is checked too
    // Only the call is replaced. The list stays the real one, while no real conversion is run.
    tools.call = [](const std::string& name, const McpJson&, bool, const McpCallControl&) -> McpToolOutcome {
        if (name == "bad") return std::unexpected("no");
        return McpJson{{"a", 1}};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        McpJson params = c.params;
        // Works on a copy, because c.params is needed once more below for the older version.
        // update() adds `_meta` beside the case's own members.
        params.update(meta_params("2026-07-28"));
        // The session is on 2025-11-25 and the request names 2026-07-28. The members expected
        // below show that the request's version shapes the result.
        auto reply = handle(request(c.method, params), session("2025-11-25"), tools);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["resultType"], "complete");
        for (const char* member : c.required) EXPECT_TRUE(reply->contains(member)) << member;
        if (c.cacheable) {
            ASSERT_TRUE(reply->contains("ttlMs"));
            EXPECT_TRUE((*reply)["ttlMs"].is_number_integer());
            EXPECT_GE((*reply)["ttlMs"].get<std::int64_t>(), 0);
            ASSERT_TRUE(reply->contains("cacheScope"));
            EXPECT_TRUE((*reply)["cacheScope"] == "public" || (*reply)["cacheScope"] == "private");
        } else {
            EXPECT_FALSE(reply->contains("ttlMs"));
        }
        // The string_view makes this a comparison of text. Two plain char pointers would be
        // compared by address.
        if (std::string_view(c.method) == "tools/list") {
            // Fatal, because with an empty list the loop below would check nothing and still pass.
            ASSERT_FALSE((*reply)["tools"].empty());
            for (const McpJson& tool : (*reply)["tools"]) {
                EXPECT_TRUE(tool["name"].is_string());
                EXPECT_EQ(tool["inputSchema"]["type"], "object") << tool["name"];
                EXPECT_FALSE(tool.contains("execution")) << tool["name"];
            }
        }

        // Older versions get their results as before, without the newest version's members.
        McpJson older = c.params;
        older.update(meta_params("2025-11-25"));
        auto old_reply = handle(request(c.method, older), session("2025-11-25"), tools);
        ASSERT_TRUE(old_reply);
        // Discovery is left out because its result has "resultType" under older versions as well.
        if (std::string_view(c.method) != "server/discover") {
            EXPECT_FALSE(old_reply->contains("resultType"));
        }
    }
}

// A tool's outcome always ends up as a result, whether it returned a value, returned an error text
// or threw. A protocol error is kept for calls whose params name no tool.
TEST(McpRequests, ToolCallsBecomeToolResults) {
    McpTools tools = no_mcp_tools();
    std::string seen_name;
    // Starts as a text that none of the calls passes, so a tool that was not reached cannot be
    // mistaken for one that got null.
    McpJson seen_arguments = "unset";
    tools.call = [&](const std::string& name, const McpJson& arguments, bool open_editor, const McpCallControl&) -> McpToolOutcome {
        seen_name = name;
        seen_arguments = arguments;
        if (name == "boom") throw std::runtime_error("the disk is on fire");
        if (name == "bad") return std::unexpected("`files` is missing");
        // "b" is put before "a" so that the comparison below notices if the members get sorted on
        // the way out.
        return McpJson{{"b", 1}, {"a", open_editor ? "open" : "closed"}};
    };

    auto ok = handle(request("tools/call", {{"name", "good"}, {"arguments", {{"x", 1}}}}), session("2025-06-18"), tools);
    ASSERT_TRUE(ok);
    // The value is sent twice: as compact JSON inside a text item, and as such under
    // "structuredContent". The order b, a must hold in both.
    EXPECT_EQ(mcp_compact(*ok),
              R"({"content":[{"type":"text","text":"{\"b\":1,\"a\":\"closed\"}"}],"structuredContent":{"b":1,"a":"closed"},"isError":false})");
    EXPECT_EQ(seen_arguments, (McpJson{{"x", 1}}));

    // No "arguments": the tool gets null.
    ASSERT_TRUE(handle(request("tools/call", {{"name", "good"}}), session("2025-06-18"), tools, true));
    EXPECT_EQ(seen_arguments, nullptr);

    auto bad = handle(request("tools/call", {{"name", "bad"}}), session("2025-06-18"), tools);
    ASSERT_TRUE(bad);
    // An error text returned by the tool is passed on word for word, and there is no
    // "structuredContent".
    EXPECT_EQ(mcp_compact(*bad), R"({"content":[{"type":"text","text":"`files` is missing"}],"isError":true})");

    auto boom = handle(request("tools/call", {{"name", "boom"}}), session("2025-06-18"), tools);
    ASSERT_TRUE(boom);
    EXPECT_EQ((*boom)["isError"], true);
    // An exception gets the prefix "Quintavel failed: ", which sets it apart from an error the
    // tool returned itself.
    EXPECT_EQ((*boom)["content"][0]["text"], "Quintavel failed: the disk is on fire");

    // No params, a name that is a number, and no name: the request itself is wrong here, so it is
    // refused before a tool is called.
    for (McpJson params : {McpJson(nullptr), McpJson{{"name", 3}}, McpJson{{"arguments", McpJson::object()}}}) {
        auto refused = handle(request("tools/call", params), session("2025-06-18"), tools);
        ASSERT_FALSE(refused) << params;
        EXPECT_EQ(refused.error().code, MCP_INVALID_REQUEST);
    }

    // Uses the default empty tool set. An unknown tool name gives a result with isError set, not
    // the method-not-found error.
    auto unknown = handle(request("tools/call", {{"name", "open_editor"}}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["content"][0]["text"], "no tool `open_editor`");
    EXPECT_EQ((*unknown)["isError"], true);
}

}  // namespace
}  // namespace quintavel::cli
