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
extern "C" int __afl_persistent_loop(unsigned int);
extern "C" void __afl_manual_init(void);
extern "C" unsigned char* __afl_area_ptr;

namespace {
thread_local std::uintptr_t previous_location = 0;
// AFL looks for these markers in the binary to enable persistent mode and the deferred start.
__attribute__((used)) volatile const char* const PERSISTENT_SIGNATURE = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) volatile const char* const DEFER_SIGNATURE = "##SIG_AFL_DEFER_FORKSRV##";
}  // namespace

// Called by every instrumented basic block: one hit of the edge (previous block, this block).
extern "C" __attribute__((no_sanitize_address, no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t here = (pc ^ (pc >> 16)) & 0xFFFF;
    __afl_area_ptr[here ^ previous_location]++;
    previous_location = here >> 1;
}

int main() {
    (void)PERSISTENT_SIGNATURE;
    (void)DEFER_SIGNATURE;
    __afl_manual_init();
    static std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (__afl_persistent_loop(10000)) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0) n = 0;
        previous_location = 0;
        LLVMFuzzerTestOneInput(buffer.data(), static_cast<std::size_t>(n));
    }
    return 0;
}
#endif
