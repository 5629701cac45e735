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

#include "quintavel/document/document.hpp"
#include "quintavel/package/zip_writer.hpp"

using namespace quintavel::document;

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
    quintavel::package::ZipWriter zip([&](std::string_view part) {
        packed += part;
        return true;
    });
    if (!zip.add(docx ? "word/document.xml" : "content.xml", bytes, quintavel::package::ZipMethod::Stored) || !zip.finish())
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
#define QUINTAVEL_FUZZ_INPUT_BYTES (std::size_t{4} << 20)
#include "quintavel/fuzz_main.hpp"
#endif
