// One fuzz target per reader of separated text, subtitles, XLSX and ODS (FUZZ_READER names it),
// each followed by the writers its result goes to. Two ways to run it:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (code compiled with
//     -fsanitize-coverage=trace-pc; the hook below fills AFL's edge map). See run.sh.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
//
// The package readers take two kinds of input, chosen by the first byte: an even byte, the rest
// is the ZIP file itself; an odd byte, the rest is the package's XML parts separated by two zero
// bytes, zipped here so that the parts reach the XML readers with valid checksums.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/sheet/sheet.hpp"
#include "quintavel/sheet/sheet_internal.hpp"
#include "quintavel/subtitles/subtitles.hpp"
#include "quintavel/package/zip_writer.hpp"

using namespace quintavel::sheet;

namespace {

// A smaller cell limit than the real one keeps each run fast; the checks are the same.
constexpr std::uint64_t FUZZ_CELL_LIMIT = std::uint64_t{1} << 18;

const std::vector<std::string> XLSX_PARTS = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                             "xl/sharedStrings.xml", "xl/styles.xml", "_rels/.rels"};
const std::vector<std::string> ODS_PARTS = {"content.xml"};

std::string package_of(std::string_view rest, const std::vector<std::string>& names) {
    std::vector<quintavel::package::ZipMember> members;
    for (const std::string& name : names) {
        const std::size_t cut = rest.find(std::string_view("\0\0", 2));
        members.push_back({name, std::string(rest.substr(0, cut))});
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    auto zipped = quintavel::package::zip_in_memory(members, false);
    return zipped ? *zipped : std::string();
}

void write_all(const std::vector<Sheet>& sheets) {
    std::size_t total = 0;
    for (const Sheet& sheet : sheets) total += csv_text(sheet.rows, ',').size();
    total += ods_content(sheets).size();
    std::vector<std::string> used;
    for (const Sheet& sheet : sheets) total += xlsx_sheet_name(sheet.name, used).size();
    if (total == 1) ::write(-1, "", 0);  // keeps the work from being optimised away
}

void read_package(std::string_view input, bool xlsx) {
    if (input.empty()) return;
    const bool parts = (static_cast<unsigned char>(input[0]) & 1) != 0;
    input.remove_prefix(1);
    const std::string bytes = parts ? package_of(input, xlsx ? XLSX_PARTS : ODS_PARTS) : std::string(input);
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto sheets = xlsx ? detail::read_xlsx_memory(span, FUZZ_CELL_LIMIT) : detail::read_ods_memory(span, FUZZ_CELL_LIMIT);
    if (sheets) write_all(*sheets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view reader = FUZZ_READER;
    if (reader == "csv") {
        const std::string_view extension = !input.empty() && input[0] == '\t' ? "tsv" : "csv";
        const Sheet sheet = parse_delimited_text(input, extension, "s");
        write_all({sheet});
    } else if (reader == "subtitles") {
        for (auto target : {quintavel::subtitles::SubtitleTarget::Srt, quintavel::subtitles::SubtitleTarget::WebVtt, quintavel::subtitles::SubtitleTarget::PlainText})
            (void)quintavel::subtitles::convert_subtitles(std::span(data, size), target);
    } else if (reader == "xlsx") {
        read_package(input, true);
    } else if (reader == "ods") {
        read_package(input, false);
    }
    return 0;
}

#ifdef QUINTAVEL_FUZZ_MAIN
#define QUINTAVEL_FUZZ_INPUT_BYTES (std::size_t{4} << 20)
#include "quintavel/fuzz_main.hpp"
#endif
