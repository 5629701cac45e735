// Writes the first inputs of the office fuzz targets into FOLDER/docx, FOLDER/pptx and FOLDER/xlsx:
// each package once whole (first byte 0) and once as its parts (first byte 1, parts separated by
// two zero bytes, in the order fuzz_office.cpp zips them).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "quintavel/package/zip_writer.hpp"

namespace fs = std::filesystem;

// The library is built with coverage hooks for the fuzz targets; this program needs none.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}

namespace {

// Serves twice: as the namespace bound to the r prefix in the parts below, and as the base that
// rel() extends with a slash and a type word to name a relationship type.
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string PKG = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string PML = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string DML = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string WML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A 1 x 1 PNG.
const std::string PNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9c"
                      "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae\x42\x60\x82", 69);

// Wraps finished Relationship elements in the root of a .rels part. The body goes in as it is, so
// it must already be well-formed XML.
std::string rels(const std::string& body) { return "<Relationships xmlns=\"" + PKG + "\">" + body + "</Relationships>"; }
// Builds one link of a .rels part. Nothing is escaped, so the arguments must hold no quote,
// ampersand or angle bracket. The id has to equal the r:id or r:embed value in the part that uses
// the link, and the target is relative to that part's folder.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL + "/" + type + "\" Target=\"" + target + "\"/>";
}

// Binary mode keeps zero bytes and line ends exactly as given, which both kinds of seed depend on.
// A file that already exists is replaced.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The order of members matters: the parts file carries no names, so fuzz_office.cpp gives each
// piece its name by position alone. A new member must therefore stand at the same place in both
// lists.
void seeds(const fs::path& folder, const std::vector<quintavel::package::ZipMember>& members) {
    fs::create_directories(folder);
    auto zipped = quintavel::package::zip_in_memory(members, false);
    // The leading zero byte is made by count, because a string built from the plain literal would
    // end at the zero and come out empty.
    if (zipped) write(folder / "package", std::string(1, '\0') + *zipped);
    std::string parts(1, '\1');
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The separator goes between parts and not before the first. Its length is given for the
        // same reason as above: without it the two zeros would be lost.
        if (i > 0) parts += std::string("\0\0", 2);
        parts += members[i].bytes;
    }
    write(folder / "parts", parts);
}

}  // namespace

// Takes the output folder as its one argument and makes the three subfolders itself. Another
// number of arguments ends with exit code 2 before anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    // Takes the DOCX reader through a heading, bold text, a table, a chart that is not drawn and a
    // picture found through rId1. The picture's extent of 914400 by 457200 EMU is 72 by 36 points.
    seeds(folder / "docx",
          {{"word/document.xml",
            "<w:document xmlns:w=\"" + WML + "\" xmlns:r=\"" + REL + "\"><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>"
            "<w:r><w:t>Title</w:t></w:r></w:p><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bold </w:t></w:r><w:r><w:drawing><wp:inline "
            "xmlns:wp=\"wp\"><wp:extent cx=\"914400\" cy=\"457200\"/><a:graphic xmlns:a=\"a\"><a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic xmlns:pic=\"p\"><pic:blipFill><a:blip "
            "r:embed=\"rId1\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
            "<w:p><w:r><w:drawing><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></w:drawing>"
            "</w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>"},
           {"word/_rels/document.xml.rels", rels(rel("rId1", "image", "media/image1.png"))},
           {"word/media/image1.png", PNG}});
    // The title shape has an empty p:spPr, so its place has to come from the layout. The group
    // maps a child space of 100 by 100 onto 200 by 200 at offset 100, so the child at 10 with size
    // 50 lands at 100 + 10 * 2 = 120 with size 100. The chart sits in the fallback branch of an
    // AlternateContent element.
    const std::string shape =
        "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr anchor=\"ctr\"/>"
        "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr b=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:rPr>"
        "<a:t>Title</a:t></a:r><a:br/><a:r><a:t>more</a:t></a:r></a:p></p:txBody></p:sp>"
        "<p:grpSp><p:grpSpPr><a:xfrm><a:off x=\"100\" y=\"100\"/><a:ext cx=\"200\" cy=\"200\"/><a:chOff x=\"0\" y=\"0\"/>"
        "<a:chExt cx=\"100\" cy=\"100\"/></a:xfrm></p:grpSpPr><p:sp><p:spPr><a:xfrm><a:off x=\"10\" y=\"10\"/>"
        "<a:ext cx=\"50\" cy=\"50\"/></a:xfrm><a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
        "</p:spPr></p:sp></p:grpSp><p:pic><p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill><p:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm></p:spPr></p:pic>"
        "<mc:AlternateContent xmlns:mc=\"mc\"><mc:Choice Requires=\"x\"><p:sp/></mc:Choice><mc:Fallback>"
        "<p:graphicFrame><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></p:graphicFrame>"
        "</mc:Fallback></mc:AlternateContent>";
    // Starts with a space so that it can follow a root element's name directly.
    const std::string ns = " xmlns:p=\"" + PML + "\" xmlns:a=\"" + DML + "\" xmlns:r=\"" + REL + "\"";
    // The parts form a chain: presentation, slide, layout, master, each reached through the .rels
    // part of the one before. The title gets its place from the layout and its size of 4400, which
    // is 44 points, from the master. The picture stands last, after the eight names
    // fuzz_office.cpp knows, so it is only used in the whole package.
    seeds(folder / "pptx",
          {{"ppt/presentation.xml", "<p:presentation" + ns + "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst>"
                                    "<p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>"},
           {"ppt/_rels/presentation.xml.rels", rels(rel("rId1", "slide", "slides/slide1.xml"))},
           {"ppt/slides/slide1.xml", "<p:sld" + ns + "><p:cSld><p:spTree>" + shape + "</p:spTree></p:cSld></p:sld>"},
           {"ppt/slides/_rels/slide1.xml.rels",
            rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") + rel("rId2", "image", "../media/image1.png"))},
           {"ppt/slideLayouts/slideLayout1.xml",
            "<p:sldLayout" + ns + "><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
            "<p:spPr><a:xfrm><a:off x=\"457200\" y=\"274638\"/><a:ext cx=\"8229600\" cy=\"1143000\"/></a:xfrm></p:spPr>"
            "</p:sp></p:spTree></p:cSld></p:sldLayout>"},
           {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels(rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))},
           {"ppt/slideMasters/slideMaster1.xml",
            "<p:sldMaster" + ns + "><p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
            "</p:txStyles></p:sldMaster>"},
           {"_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml"))},
           {"ppt/media/image1.png", PNG}});
    // Cell A1 has type s, so its value 0 is an index into the shared strings and reads as Item.
    // Cell B1 has no type and holds the number 3.5 itself.
    seeds(folder / "xlsx",
          {{"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + REL +
                                   "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
           {"xl/_rels/workbook.xml.rels", rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))},
           {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>3.5</v></c></row></sheetData></worksheet>"},
           {"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Item</t></si></sst>"},
           {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))}});
    return 0;
}
