// Fuzz target for the PDF layer: open a document from bytes, list its page sizes, split it into
// one file per page and assemble all its pages again (scaled to one width). Every failure must
// come back as an error value; a library exception that escaped would end the run (a crash).
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (see run.sh), through the shared
//     driver; with file arguments each file is run once (to replay a crash).
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quintavel/pdf/pdf.hpp"

using namespace quintavel::pdf;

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
    (void)split_pdf_document(bytes, "fuzz.pdf", [&](std::size_t, std::string part) -> quintavel::platform::CoreResult<void> {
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
#include "quintavel/fuzz_main.hpp"
#endif
