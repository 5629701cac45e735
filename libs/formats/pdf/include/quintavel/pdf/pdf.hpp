// PDF documents: opening a file into the PDF object model (qpdf), the size and rotation of each
// page as a reader shows it, saving, splitting into one file per page, assembling a new PDF from
// pages picked out of several, and pictures of pages rendered by Ghostscript.
//
// Nothing here lets a library exception out: every failure is a CoreError. The library never
// writes to standard error (its warnings are switched off and its logger discards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/process.hpp"

class QPDF;

namespace quintavel::pdf {

// One page as a reader shows it, in page order: the width and height of the turned page in
// points (1/72 inch) and its rotation in whole degrees, 0 to 359.
struct PdfPageSize {
    float width = 0;
    float height = 0;
    std::int64_t rotation = 0;
    bool operator==(const PdfPageSize&) const = default;
};

// One page of a new PDF: the source document (index into the list of source paths), the page
// index in that document's page order (both from 0) and the degrees added to its rotation,
// clockwise (any whole number; reduced to 0..359).
struct PagePick {
    std::size_t document = 0;
    std::size_t page = 0;
    std::int64_t turn = 0;
    bool operator==(const PagePick&) const = default;
};

// An open PDF: the object model and the bytes it was parsed from (the model reads them lazily,
// so they live as long as it does). Move-only.
class PdfDocument {
public:
    PdfDocument();
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    // The object model, for callers that change the document (metadata editing, redaction).
    QPDF& qpdf();
    // The path it was opened from, as shown in messages.
    const std::string& display_path() const;
    // The file's bytes. Streams copied out of the document are read from them, not from the
    // document, until they are written.
    std::shared_ptr<const std::string> bytes() const;

private:
    friend platform::CoreResult<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes, std::string display);
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the whole file and parses it without a password. Errors (own_failure, led by the path
// as text): "PATH: SYSTEM ERROR" when the file cannot be read, "PATH: PARSE ERROR" when it is not
// a PDF the library can read, "PATH: the PDF is password-protected" when it needs a password. A
// file encrypted with an empty user password opens (decrypted).
platform::CoreResult<PdfDocument> open_pdf(const std::filesystem::path& path);
// The same for bytes in memory; `display` leads the messages.
platform::CoreResult<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes, std::string display);
// Opens the files as open_pdf does, several at once, and reads each one's page list and objects
// ahead (what copying its pages would otherwise read one file after another). The documents in
// the order of `paths`, or the error of the first file (in that order) that does not open. A set
// `cancel` (looked at before each file) ends it with `Cancelled`.
platform::CoreResult<std::vector<PdfDocument>> open_pdfs(std::span<const std::filesystem::path> paths,
                                               const platform::CancelFlag* cancel = nullptr);

// Before a PDF is handed to another program (Ghostscript reads a file it cannot decrypt as one
// without pages and still succeeds): own_failure "PATH: the PDF is password-protected", as
// open_pdf gives it, when the file needs a password. Anything else succeeds, a file that opens
// with an empty user password as well as one the library cannot read at all (the program gives
// its own error for that).
platform::CoreResult<void> require_pdf_unlocked(const std::filesystem::path& path);

// One entry per page in page order: the page box (CropBox, else MediaBox, else 612 x 792 points;
// boxes completed from the page tree) with width and height exchanged when the rotation is not a
// multiple of 180. Errors: those of open_pdf.
platform::CoreResult<std::vector<PdfPageSize>> pdf_page_sizes(const std::filesystem::path& path);
platform::CoreResult<std::vector<PdfPageSize>> pdf_page_sizes(PdfDocument& document);
// The number of pages of an open document, from its page tree alone.
platform::CoreResult<std::size_t> pdf_page_count(PdfDocument& document);

// Serializes the document (streams written as they are, deterministic file identifier) and
// writes it to the path, created or truncated (mode 0666 before the umask). Returns the still open
// file. Errors: Io with the system's error; own_failure "PATH: LIBRARY ERROR" when the document
// cannot be serialized (nothing is created then).
platform::CoreResult<platform::UniqueFd> save_pdf(PdfDocument& document, const std::filesystem::path& path);
// The serialized document alone.
platform::CoreResult<std::string> pdf_bytes(PdfDocument& document);

// The name of part n (from 1) of a split: STEM-001.pdf ... STEM-999.pdf, STEM-1000.pdf.
std::string split_part_name(std::string_view stem, std::size_t n);

// Writes one PDF per page into `folder` (which must exist): STEM-001.pdf, STEM-002.pdf, ...; each
// part is the source with its page tree cut down to that page (the page keeps the attributes it
// inherited) and nothing that leads to another page: the catalogue loses the entries that
// describe the whole source's pages (outline, page labels, open action, structure tree, threads),
// keeps only the named destinations and form fields of that page, and any other reference to
// another page reads as null. Everything unreachable is left out. Returns the number of files
// written (0 for a document without pages). Errors: those of open_pdf; own_failure "INPUT: TEXT"
// when the page tree cannot be read or a part cannot be written (the parts before it stay).
platform::CoreResult<std::size_t> split_pdf_pages(const std::filesystem::path& input, const std::filesystem::path& folder,
                                        std::string_view stem);
// The split of bytes in memory: `part` receives each part's bytes in page order; its error ends
// the split and is returned.
platform::CoreResult<std::size_t> split_pdf_document(
    std::shared_ptr<const std::string> bytes, const std::string& display,
    const std::function<platform::CoreResult<void>(std::size_t n, std::string part)>& part);

// A new hidden folder FOLDER/.quintavel-... (mode 0777 before the umask, like any folder the user
// gets) for the parts of a split, created exclusively; it joins `temps`.
platform::CoreResult<std::filesystem::path> create_parts_folder(const std::filesystem::path& folder, platform::TempPaths& temps);

// Puts the parts written into `parts_folder` in place without replacing anything: none is
// own_failure "nothing was written"; a single part becomes FOLDER/STEM+SUFFIX.pdf (or "... n.pdf");
// several stay together and the folder itself becomes FOLDER/STEM+SUFFIX (or "... n"). The
// published path leaves `temps`; what is left there is removed when `temps` is dropped.
platform::CoreResult<std::filesystem::path> publish_pdf_parts(const std::filesystem::path& parts_folder,
                                                    const std::filesystem::path& folder, std::string_view stem,
                                                    std::string_view suffix, platform::TempPaths& temps);

// Writes a new PDF made of the picked pages in pick order to `output`. Each page keeps its
// inherited attributes, gets its rotation plus the pick's turn, and, with `same_width`, pages
// wider than the narrowest shown width (by more than half a point) are scaled down to it. The
// result carries the first source's catalogue without outlines, page labels, open action,
// structure tree, destinations and threads, with only the named destinations and form fields of
// the picked pages, no Info dictionary and no encryption; a reference to a page of the first
// source leads to the page's first copy, or to null when it was not picked; unfiltered streams are
// deflated where that saves 20 bytes or more. Errors (own_failure): "no pages", "no documents",
// "no page P in document D" (from 1), "OUTPUT: SYSTEM ERROR"; a source that cannot be opened gives
// the error of open_pdf. Nothing is written before all checks pass.
platform::CoreResult<void> assemble_pdf(std::span<const std::filesystem::path> sources, std::span<const PagePick> picks,
                              bool same_width, const std::filesystem::path& output);
// The same on documents already open (taken over), so that a caller who has read them once need
// not parse them again. A set `cancel` (looked at for every page copied and before writing) ends
// it with `Cancelled`, with nothing written.
platform::CoreResult<void> assemble_pdf(std::vector<PdfDocument> documents, std::span<const PagePick> picks, bool same_width,
                              const std::filesystem::path& output, const platform::CancelFlag* cancel = nullptr);
// Every page of each source in order, as assemble_pdf writes them with picks of all pages (the
// same bytes), with less held in memory: the files are read one after another, and a source's
// object model is freed as soon as its pages are copied.
// `output` gives the path to write once every file has been read and its page list counted, so
// that a file that does not open, then a page tree that cannot be read, is reported before its
// error, which is returned as it is. Errors otherwise those of assemble_pdf; a set `cancel`
// (looked at before each file and before writing) ends it with `Cancelled`.
platform::CoreResult<void> merge_pdf_files(std::span<const std::filesystem::path> sources, bool same_width,
                                 const std::function<platform::CoreResult<std::filesystem::path>()>& output,
                                 const platform::CancelFlag* cancel = nullptr);
// Several new PDFs out of one open document: part i (picks of document 0) is written to
// outputs[i], each as assemble_pdf makes it from the document alone, without parsing the source
// again per part. The document is put back as it was after each part (unfiltered streams a part
// reached stay deflated). Errors: those of assemble_pdf for the first part that fails, the parts
// before it stay written; a set `cancel` (looked at before each part, for every page copied and
// before writing) ends it with `Cancelled`. After a failure the document may be left changed.
platform::CoreResult<void> assemble_pdf_parts(PdfDocument& document, std::span<const std::vector<PagePick>> parts,
                                    std::span<const std::filesystem::path> outputs, bool same_width,
                                    const platform::CancelFlag* cancel = nullptr);
// The same; the result's bytes.
platform::CoreResult<std::string> assemble_pdf_documents(std::vector<PdfDocument> documents, std::span<const PagePick> picks,
                                               bool same_width, const platform::CancelFlag* cancel = nullptr);

// Deflates every stream reachable from the trailer that has no filter, where that saves at least
// 20 bytes; the XMP metadata packet, cross-reference and object streams stay as they are.
// A set `cancel` (looked at before each stream) ends it early, with the rest left plain.
void deflate_plain_streams(QPDF& pdf, const platform::CancelFlag* cancel = nullptr);


}  // namespace quintavel::pdf
