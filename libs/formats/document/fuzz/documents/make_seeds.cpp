// Writes the starting inputs of the document fuzz targets: one folder per reader, each seed a
// small document made by this converter's own writers from a Markdown text.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "quintavel/document/document.hpp"

using namespace quintavel::document;
namespace fs = std::filesystem;

namespace {

// The target's folder must already exist, since ofstream creates the file but not its parent
// folders. Binary mode keeps newlines and archive bytes exactly as given on platforms that would
// translate them, and an existing file of that name is replaced.
void put(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

#ifdef QUINTAVEL_FUZZ_MAIN
// The library is built with trace-pc coverage for AFL; this program needs no edge map.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {}
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    const fs::path root = argv[1];
    // One text feeds both the raw Markdown seed and, once parsed, the RTF, DOCX and ODT writers,
    // so those samples share the same headings, emphasis, lists and table.
    const std::string markdown =
        "# Title\n\nSome **bold** and *italic* and ***both*** text, \\*escaped\\* `code`.\n\n"
        "## Second\n\n- one\n- two\n\n1. first\n2. second\n\n| a | b |\n|---|:-:|\n| **c** | d |\n\n"
        "#### deep\nline one\nline two\n";
    const Document document = read_markdown(markdown);
    // Has to run before the first put(). It also creates the root when absent and accepts folders
    // left by an earlier run.
    for (const char* reader : {"md", "rtf", "docx", "odt"}) fs::create_directories(root / reader);
    put(root / "md" / "sample.md", markdown);
    put(root / "rtf" / "sample.rtf", write_rtf(document));
    put(root / "rtf" / "office.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}{\\b bold}\\par caf\\u233\\'e9 \\u-10179?\\u-8704?"
        "\\trowd\\cellx100\\cellx200\\pard\\plain\\s45\\loch\\li43\\intbl{a}\\cell\\pard\\intbl{b}\\cell\\row"
        "\\pard\\pard\\plain\\s53 after\\par}");
    put(root / "docx" / "sample.docx", write_docx(document).value());
    put(root / "odt" / "sample.odt", write_odt(document).value());
    // The XML members alone (see fuzz_document.cpp).
    put(root / "docx" / "document.xml",
        "<w:document><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:numPr/></w:pPr><w:r><w:rPr><w:b "
        "w:val=\"0\"/><w:i/></w:rPr><w:t>x</w:t><w:tab/><w:br/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>"
        "3.\tc</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl></w:body>"
        "</w:document>");
    // Starts with "<" and not "PK", so read_package() stores it as content.xml in a new archive
    // before read_odt() sees it. The paragraph gets bold and italic only through the automatic
    // style T1, and text:c="3" stands for three spaces.
    put(root / "odt" / "content.xml",
        "<office:document-content><office:automatic-styles><style:style style:name=\"T1\"><style:text-properties "
        "fo:font-weight=\"bold\" fo:font-style=\"italic\"/></style:style></office:automatic-styles><office:body>"
        "<office:text><text:h text:outline-level=\"2\">h</text:h><text:p text:style-name=\"T1\">a<text:s "
        "text:c=\"3\"/><text:span>b</text:span><text:tab/><text:line-break/></text:p><text:list><text:list-item>"
        "<text:p>i</text:p></text:list-item></text:list><table:table><table:table-row><table:table-cell><text:p>c"
        "</text:p></table:table-cell></table:table-row></table:table></office:text></office:body>"
        "</office:document-content>");
    return 0;
}
