// Writes the starting inputs of the PDF fuzz target into the folder given as the argument: small
// documents with inherited attributes, odd boxes, rotations, annotations, an encrypted one and
// one with a broken cross-reference table.
#include <filesystem>
#include <string>

#include <qpdf/QPDFWriter.hh>

#include "quintavel/pdf_testing.hpp"

using namespace quintavel::testing;

namespace {
// Encrypted with AES-128 (R4) and an empty user password: cheap to open on every run, unlike the
// deliberately slow key derivation of AES-256.
std::string encrypted_r4(const std::string& bytes) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("seed", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true,
                                             true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    write_file(out / "letter3.pdf", letter_pdf(3));
    write_file(out / "boxes.pdf",
               simple_pdf({{"[0 0 612 792]", "/Rotate -90"}, {"", "/CropBox [0 0 300 400 500]"},
                           {"[100 0 (x) 0 50]", "/Rotate 90.0"},
                           {"[0 0 842 595]", "/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>]"}},
                          "/Outlines << /Count 0 >> /PageLabels << /Nums [0 << /S /D >>] >>",
                          "/MediaBox [0 0 500 600] /Rotate 180"));
    PdfBuilder b;
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << >> >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R /Contents [6 0 R 6 0 R] >>");
    b.add("<< /Type /Page /Parent 7 0 R >>");
    b.add("[0 0 200 300]");
    b.add(PdfBuilder::stream("0 0 m 10 10 l S"));
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
    write_file(out / "tree.pdf", b.bytes(catalogue));
    write_file(out / "encrypted.pdf", encrypted_r4(letter_pdf(2)));
    std::string broken = letter_pdf(2);
    broken.replace(broken.find("xref"), 4, "xxxx");
    write_file(out / "broken-xref.pdf", broken);
    return 0;
}
