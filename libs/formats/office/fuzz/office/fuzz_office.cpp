// One fuzz target per office format the office worker reads (FUZZ_READER: docx, pptx or xlsx): the
// package readers of the office converter.
// Two ways to run it:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (code compiled with
//     -fsanitize-coverage=trace-pc). See run.sh.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
//
// The input is chosen by its first byte: an even byte, the rest is the package itself; an odd byte,
// the rest is the package's main parts separated by two zero bytes, zipped here so that they reach
// the XML readers with valid checksums.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/office/office_pdf.hpp"
#include "quintavel/package/zip_writer.hpp"

using namespace quintavel::office;

namespace {

const std::string READER = FUZZ_READER;

std::vector<std::string> parts_of_reader() {
    if (READER == "docx") return {"word/document.xml", "word/_rels/document.xml.rels", "word/media/image1.png"};
    if (READER == "pptx")
        return {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
                "ppt/slides/_rels/slide1.xml.rels", "ppt/slideLayouts/slideLayout1.xml",
                "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "ppt/slideMasters/slideMaster1.xml", "_rels/.rels"};
    return {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
            "_rels/.rels"};
}

std::string package_of(std::string_view rest) {
    std::vector<quintavel::package::ZipMember> members;
    for (const std::string& name : parts_of_reader()) {
        const std::size_t cut = rest.find(std::string_view("\0\0", 2));
        members.push_back({name, std::string(rest.substr(0, cut))});
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    auto zipped = quintavel::package::zip_in_memory(members, false);
    return zipped ? *zipped : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string bytes = (data[0] & 1) != 0 ? package_of(rest) : std::string(rest);
    OfficeConvertOptions options;
    options.read_only = true;
    const OfficeFormat format = READER == "docx" ? OfficeFormat::Docx : READER == "pptx" ? OfficeFormat::Pptx : OfficeFormat::Xlsx;
    auto converted = convert_office_bytes(format, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options);
    if (converted)
        for (const OfficeWarning& warning : converted->warnings) (void)office_warning_text(warning);
    return 0;
}

#ifdef QUINTAVEL_FUZZ_MAIN
#include "quintavel/fuzz_main.hpp"
#endif
