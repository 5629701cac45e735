// One fuzz target per document reader, named by FUZZ_READER ("md", "rtf", "docx", "odt"). For the
// two package formats an input that does not start like a ZIP archive is taken as the XML member
// itself and packed first, so that the mutations reach the XML handlers rather than dying at the
// archive's checksums; inputs that look like archives go to the reader unchanged.
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (see run.sh), the code compiled
//     with -fsanitize-coverage=trace-pc and the hook below feeding AFL's edge map;
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quintavel/core/document.hpp"
#include "quintavel/core/zip_writer.hpp"

using namespace quintavel::core;

namespace {

// What a conversion does next with the model: the writers run on it (the package writers put the
// same texts through the ZIP writer, whose deflating would only slow each run down).
void write_all(const Document& document) {
    for (const Block& block : document.blocks) {
        (void)write_docx_runs(block.runs);
        (void)write_odt_runs(block.runs);
    }
    (void)write_rtf(document);
    (void)write_plain_text(document);
    (void)write_html(document, "t");
    (void)write_markdown(document);
}

DocumentResult<Document> read_package(std::string_view bytes, bool docx) {
    if (bytes.starts_with("PK")) return docx ? read_docx(bytes) : read_odt(bytes);
    std::string packed;
    ZipWriter zip([&](std::string_view part) {
        packed += part;
        return true;
    });
    if (!zip.add(docx ? "word/document.xml" : "content.xml", bytes, ZipMethod::Stored) || !zip.finish())
        return std::unexpected(std::string("cannot pack"));
    return docx ? read_docx(packed) : read_odt(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view reader = FUZZ_READER;
    if (reader == "md") {
        write_all(read_markdown(bytes));
    } else if (reader == "rtf") {
        write_all(read_rtf(bytes));
    } else {
        auto document = read_package(bytes, reader == "docx");
        if (document) write_all(*document);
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
    static std::vector<std::uint8_t> buffer(std::size_t{4} << 20);
    while (__afl_persistent_loop(10000)) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0) n = 0;
        previous_location = 0;
        LLVMFuzzerTestOneInput(buffer.data(), static_cast<std::size_t>(n));
    }
    return 0;
}
#endif
