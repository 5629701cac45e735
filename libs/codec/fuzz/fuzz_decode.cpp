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
#define QUINTAVEL_FUZZ_INPUT_BYTES (std::size_t{8} << 20)
#include "quintavel/fuzz_main.hpp"
#endif
