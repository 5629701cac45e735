// Small PDFs written object by object for tests, and reading back what a PDF's pages show.
//
// Each page of a `simple_pdf` draws the text "(pN)" (N from 1) so that tests can tell pages
// apart after they were reordered, copied or merged.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "quintavel/testing.hpp"

namespace quintavel::testing {

// A PDF made of numbered objects (object n is objects[n - 1]) with a correct cross-reference table.
struct PdfBuilder {
    std::vector<std::string> objects;
    std::string trailer_extra;

    // Adds an object and returns its number.
    int add(std::string body) {
        objects.push_back(std::move(body));
        return static_cast<int>(objects.size());
    }
    // Sets the body of an object added before (for objects that refer to each other).
    void set(int number, std::string body) { objects[static_cast<std::size_t>(number - 1)] = std::move(body); }
    int reserve() { return add("null"); }

    static std::string stream(std::string_view data, std::string_view extra = {}) {
        std::string s = "<< /Length " + std::to_string(data.size());
        if (!extra.empty()) s += " " + std::string(extra);
        s += " >>\nstream\n";
        s += data;
        s += "\nendstream";
        return s;
    }

    std::string bytes(int root) const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) + " 0 R";
        if (!trailer_extra.empty()) out += " " + trailer_extra;
        out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

// One page of `simple_pdf`: its MediaBox and extra entries of its dictionary.
struct TestPage {
    std::string media_box = "[0 0 612 792]";
    std::string extra;
};

// A PDF whose pages are listed in one flat page tree; page n draws "(pN)". `catalogue_extra` goes
// into the catalogue, `pages_extra` onto the root of the page tree.
inline std::string simple_pdf(const std::vector<TestPage>& pages, std::string_view catalogue_extra = {},
                              std::string_view pages_extra = {}) {
    PdfBuilder b;
    const int catalogue = b.reserve();
    const int root = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string text = "BT /F1 24 Tf 72 700 Td (p" + std::to_string(i + 1) + ") Tj ET";
        const int content = b.add(PdfBuilder::stream(text));
        std::string page = "<< /Type /Page /Parent " + std::to_string(root) + " 0 R";
        if (!pages[i].media_box.empty()) page += " /MediaBox " + pages[i].media_box;
        page += " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
                std::to_string(content) + " 0 R";
        if (!pages[i].extra.empty()) page += " " + pages[i].extra;
        page += " >>";
        kids += std::to_string(b.add(page)) + " 0 R ";
    }
    b.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    (pages_extra.empty() ? "" : " " + std::string(pages_extra)) + " >>");
    b.set(catalogue, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R" +
                         (catalogue_extra.empty() ? "" : " " + std::string(catalogue_extra)) + " >>");
    return b.bytes(catalogue);
}

// `count` Letter pages.
inline std::string letter_pdf(std::size_t count) { return simple_pdf(std::vector<TestPage>(count)); }

inline std::filesystem::path write_pdf(const std::filesystem::path& path, std::string_view bytes) {
    write_file(path, bytes);
    return path;
}

// The PDF encrypted (AES-256) with the passwords; an empty user password opens without asking.
inline std::string encrypt_pdf(const std::string& bytes, const char* user, const char* owner) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("fixture", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A parsed PDF for checking results (warnings kept quiet).
struct ReadPdf {
    QPDF pdf;
    explicit ReadPdf(const std::filesystem::path& path) {
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
    }
    std::vector<QPDFObjectHandle> pages() { return pdf.getAllPages(); }
};

// Everything a page draws (its content streams decoded and joined).
inline std::string page_content(QPDFObjectHandle page) {
    std::string text;
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams = contents.isArray() ? contents.getArrayAsVector()
                                                               : std::vector<QPDFObjectHandle>{contents};
    for (QPDFObjectHandle& s : streams) {
        if (!s.isStream()) continue;
        auto data = s.getStreamData(qpdf_dl_generalized);
        text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return text;
}

// The "(pN)" marks of the pages in page order (0 for a page without one).
inline std::vector<int> page_marks(const std::filesystem::path& path) {
    ReadPdf read(path);
    std::vector<int> marks;
    static const std::regex mark(R"(\(p(\d+)\))");
    for (QPDFObjectHandle& page : read.pages()) {
        std::smatch m;
        const std::string content = page_content(page);
        marks.push_back(std::regex_search(content, m, mark) ? std::stoi(m[1]) : 0);
    }
    return marks;
}

// The integer "Rotate" of each page (0 when missing).
inline std::vector<long long> page_rotations(const std::filesystem::path& path) {
    ReadPdf read(path);
    std::vector<long long> turns;
    for (QPDFObjectHandle& page : read.pages()) {
        QPDFObjectHandle r = page.getKey("/Rotate");
        turns.push_back(r.isInteger() ? r.getIntValue() : 0);
    }
    return turns;
}

}  // namespace quintavel::testing
