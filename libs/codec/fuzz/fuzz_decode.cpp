// One fuzz target per reader: the input goes straight to the reader named by FUZZ_EXTENSION, as a
// file in memory. Two ways to run it:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode. The code is compiled with
//     -fsanitize-coverage=trace-pc; the hook below turns those calls into AFL's edge map, and
//     AFL's runtime (afl-compiler-rt) supplies the fork server and the persistent loop. See run.sh.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../src/internal.hpp"

using namespace quintavel::codec;
using namespace quintavel::codec::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SourceKind kind = *kind_from_extension(FUZZ_EXTENSION);
    const Reader reader = reader_for(kind);
    if (reader == nullptr) return 0;
    MemorySource source(std::span<const std::uint8_t>(data, size));
    DecodeContext ctx;
    // A smaller budget than the real one keeps each run fast; the checks are the same.
    ctx.budget = std::uint64_t{64} << 20;
    auto result = reader(source, ctx);
    if (result) {
        // What callers do next.
        Picture p = apply_orientation(std::move(result->picture), orientation_from_exif(result->exif_orientation));
        (void)flatten_on_white(p);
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
    static std::vector<std::uint8_t> buffer(std::size_t{8} << 20);
    while (__afl_persistent_loop(10000)) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0) n = 0;
        previous_location = 0;
        LLVMFuzzerTestOneInput(buffer.data(), static_cast<std::size_t>(n));
    }
    return 0;
}
#endif
