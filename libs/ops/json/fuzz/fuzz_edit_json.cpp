// The fuzz target of edit_from_json: the input is parsed as JSON text (as a `--params` file is)
// and, when it parses, read as an edit request. A read must give an edit of the named kind or a
// non-empty error text, and the same request must read the same way twice.
// Two ways to run it, as the picture codec's targets:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (input on standard input). The
//     reader is compiled with -fsanitize-coverage=trace-pc; the hook below turns those calls into
//     AFL's edge map, and AFL's runtime supplies the fork server and the persistent loop.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quintavel/ops/edit_json.hpp"

using quintavel::ops::edit_from_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* first = reinterpret_cast<const char*>(data);
    nlohmann::json value = nlohmann::json::parse(first, first + size, nullptr, false);
    if (value.is_discarded()) return 0;
    const nlohmann::json copy = value;
    auto edit = edit_from_json(std::move(value));
    auto again = edit_from_json(copy);
    if (edit.has_value() != again.has_value()) std::abort();
    if (edit) {
        if (!(*edit == *again)) std::abort();
        if (quintavel::ops::edit_name(*edit) != copy.at("edit").get<std::string>()) std::abort();
    } else if (edit.error().empty() || edit.error() != again.error()) {
        std::abort();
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
