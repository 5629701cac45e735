// Writes the fuzz targets' first inputs into FOLDER/<reader>/: small separated texts and
// subtitle files, and XLSX and ODS packages both whole and as their parts.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quintavel/sheet/sheet.hpp"

namespace fs = std::filesystem;
using namespace quintavel::sheet;

namespace {

// Bytes go out in binary mode, so the zero bytes and the mixed \r and \n endings in the seeds
// reach disk unchanged. A file of the same name is overwritten.
void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Stream buffer iterators copy every byte, whitespace included; a file that can't be opened gives
// an empty string.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the odd-byte form that read_package splits again: {"A", "B"} becomes 01 A 00 00 B. Parts
// are matched to names by position alone, so their order must follow XLSX_PARTS or ODS_PARTS;
// trailing ones may be left out.
std::string parts(const std::vector<std::string>& xml) {
    std::string out(1, '\x01');
    for (std::size_t i = 0; i < xml.size(); ++i) {
        // The explicit length matters: without it the literal would end at its first zero and add
        // nothing.
        if (i > 0) out += std::string("\0\0", 2);
        out += xml[i];
    }
    return out;
}

}  // namespace

// The library is built with coverage calls for the fuzz targets; this program has no use for them.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    // Text seeds carry no selector byte, since their targets read the input from its first byte.
    put(root / "csv", "plain.csv", "a,b,c\n1,2.5,-3e2\n\"q\"\"x\",,007\r\n");
    put(root / "csv", "semicolon.csv", "a;b;c\r\n\"line\nbreak\";+1;.5\r");
    // The leading tab makes the csv target choose "tsv"; it also leaves the first cell empty.
    put(root / "csv", "tab.tsv", "\tx\ty\n1\t2\n");
    put(root / "subtitles", "a.srt", "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> {\\an8}\n\n2\n00:01.5 --> 1:02,3\nR&D\n");
    put(root / "subtitles", "b.vtt", "WEBVTT\n\nNOTE x\n\nid\n00:00:01.000 --> 00:00:02.000 align:start\n&amp;&lt;&nbsp;<00:00:01.500>x\n");
    // UTF-16LE text "1\n" after its byte order mark, six bytes in all. The literal is split
    // because \xFE1 would be read as one hex escape.
    put(root / "subtitles", "c.srt", std::string("\xFF\xFE" "1\0\n\0", 6));

    const std::vector<Sheet> sheets = {
        {"One", {{std::string("text"), 1.5, true}, {}, {SheetEmpty{}, SheetDate{45306.5, true}, std::string("a\nb")}}},
        {"Two", {{-0.0}}},
    };
    // The zero byte in front is even, so the rest is taken as the ZIP itself.
    if (auto ods = ods_package(sheets)) put(root / "ods", "whole.ods", std::string(1, '\0') + *ods);
    put(root / "ods", "parts.bin",
        parts({"<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
               "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"3\">"
               "<table:table-cell table:number-columns-repeated=\"2\"/><table:table-cell office:value-type=\"float\" "
               "office:value=\"2\"/><table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"2\"/>b"
               "</text:p><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>"
               "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15\"/></table:table-row>"
               "</table:table></office:spreadsheet></office:body></office:document-content>"}));

    // The writer needs a path, so the package is written beside the seed folders, read back to
    // gain its selector byte, then removed.
    const fs::path temp = root / "seed.xlsx";
    if (write_xlsx_file(sheets, temp)) put(root / "xlsx", "whole.xlsx", std::string(1, '\0') + file_bytes(temp));
    fs::remove(temp);
    const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Five parts in XLSX_PARTS order, without the last, _rels/.rels. Cell B2 holds index 0 into
    // the shared strings, "a_x000D_b"; C2 has s="1", the second xf, whose format 22 is a built-in
    // date and time, so 45306.5 stands for noon on 2024-01-15. The later cells have no r
    // attribute, so their column follows from their position.
    put(root / "xlsx", "parts.bin",
        parts({"<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
               "r:id=\"rId1\"/></sheets></workbook>",
               "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
               "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/></Relationships>",
               "<worksheet><sheetData><row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" s=\"1\"><v>45306.5</v></c>"
               "<c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c><c t=\"inlineStr\"><is><t>i</t></is></c></row>"
               "</sheetData></worksheet>",
               "<sst><si><t>a_x000D_b</t></si><si><r><t>x</t></r><rPh><t>y</t></rPh></si></sst>",
               "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>"
               "<xf numFmtId=\"22\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"}));
    return 0;
}
