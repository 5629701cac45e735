// Fuzz target for the PDF layer: open a document from bytes, list its page sizes, split it into
// one file per page and assemble all its pages again (scaled to one width). Every failure must
// come back as an error value; a library exception that escaped would end the run (a crash).
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (see run.sh); the code of our
//     library is compiled with -fsanitize-coverage=trace-pc, turned into AFL's edge map below.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
//   - with file arguments: each file is run once (to replay a crash).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quintavel/core/pdf.hpp"

using namespace quintavel::core;

namespace {
// Documents with more pages are only measured: each part of a split parses the whole input again.
constexpr std::size_t SPLIT_PAGE_LIMIT = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto document = open_pdf_bytes(bytes, "fuzz.pdf");
    if (!document) return 0;
    auto sizes = pdf_page_sizes(*document);
    if (!sizes || sizes->empty() || sizes->size() > SPLIT_PAGE_LIMIT) return 0;

    std::size_t total = 0;
    (void)split_pdf_document(bytes, "fuzz.pdf", [&](std::size_t, std::string part) -> CoreResult<void> {
        total += part.size();
        return {};
    });

    std::vector<PagePick> picks;
    for (std::size_t i = 0; i < sizes->size(); ++i) picks.push_back(PagePick{0, i, static_cast<std::int64_t>(i) * 90});
    picks.push_back(PagePick{0, 0, 0});
    std::vector<PdfDocument> documents;
    documents.push_back(std::move(*document));
    (void)assemble_pdf_documents(std::move(documents), picks, true);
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

int main(int argc, char** argv) {
    (void)PERSISTENT_SIGNATURE;
    (void)DEFER_SIGNATURE;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        return 0;
    }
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
