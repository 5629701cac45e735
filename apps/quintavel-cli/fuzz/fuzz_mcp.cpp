// The fuzz target of the MCP server's reading: the input is what a client sends on standard
// input. It goes through the line reader (with a small line limit, so that overlong lines are
// met often), the message parser and the answer to every request, as the session does them.
// Two ways to run it:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode. The code is compiled with
//     -fsanitize-coverage=trace-pc; the hook below turns those calls into AFL's edge map, and
//     AFL's runtime (afl-compiler-rt) supplies the fork server and the persistent loop. See run.sh.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "mcp.hpp"
#include "mcp_protocol.hpp"
#include "mcp_reading.hpp"

using namespace quintavel::cli;

namespace {

constexpr std::size_t FUZZ_LINE_LIMIT = 4096;

void answer(const McpRequest& request, McpRequestContext& context) {
    static const McpTools tools = no_mcp_tools();
    const McpReply reply = handle_mcp_request(McpServer{false}, tools, request, context);
    const std::string text = reply ? mcp_result_text(request.id, *reply) : mcp_error_text(request.id, reply.error());
    if (text.empty()) __builtin_trap();
    if (request.method == "initialize" && reply) {
        if (auto params = read_initialize_params(request)) context.client = std::move(*params);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    McpLineReader lines(in, FUZZ_LINE_LIMIT);
    McpRequestContext context;
    std::string line;
    for (;;) {
        const McpLineReader::Read read = lines.next(line);
        if (read == McpLineReader::Read::End) break;
        if (read == McpLineReader::Read::TooLong) {
            (void)mcp_error_text(nullptr, mcp_parse_error());
            continue;
        }
        if (line.size() > FUZZ_LINE_LIMIT) __builtin_trap();
        auto text = mcp_line_text(line);
        if (!text) continue;
        McpMessage message = parse_mcp_message(*text);
        (void)describe_mcp_message(message);
        if (auto* request = std::get_if<McpRequest>(&message)) {
            answer(*request, context);
        } else if (auto* unreadable = std::get_if<McpUnreadable>(&message)) {
            (void)mcp_error_text(unreadable->id, unreadable->error);
        }
    }
    return 0;
}

#ifdef QUINTAVEL_FUZZ_MAIN
#include "quintavel/fuzz_main.hpp"
#endif
