// Opening, measuring, saving and splitting PDF documents.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "quintavel/pdf/pdf_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/pdf/pdf_objects.hpp"

namespace quintavel::pdf {

namespace fs = std::filesystem;
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Shared pieces

namespace detail {

std::unique_ptr<QPDF> quiet_qpdf() {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    return pdf;
}

std::string library_error_text(const std::exception& error) {
    if (const auto* exc = dynamic_cast<const QPDFExc*>(&error)) {
        if (!exc->getMessageDetail().empty()) return exc->getMessageDetail();
    }
    return error.what();
}

platform::CoreError path_failure(std::string_view path, std::string_view text) {
    std::string message(path);
    message += ": ";
    message += text;
    return platform::own_failure(std::move(message));
}

namespace {

void set_up_writer(QPDFWriter& writer) {
    writer.setPreserveEncryption(false);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setDeterministicID(true);
}

// The writer's output handed to a file in large pieces, as it comes: no copy of the whole
// document is kept in memory. The writer also finishes its pipelines from destructors, where
// nothing may be thrown: a failure (or a cancel) is kept, and everything after it is dropped.
// The writer finishes its pipelines after every stream; the rest waits in the buffer all the same
// until `flush`, once the writer is done.
class FileSink final : public Pipeline {
public:
    // The writer hands over many small pieces (a token, a line); they are gathered up to this size.
    static constexpr std::size_t PIECE = std::size_t{256} << 10;

    FileSink(int fd, const platform::CancelFlag* cancel) : Pipeline("output file", nullptr), fd_(fd), cancel_(cancel) {
        buffer_.reserve(PIECE);
    }

    void write(unsigned char const* data, size_t size) override {
        if (error_ != 0 || stopped_) return;
        if (buffer_.size() + size > PIECE) {
            flush();
            if (size >= PIECE) {
                put(reinterpret_cast<const char*>(data), size);
                return;
            }
        }
        buffer_.append(reinterpret_cast<const char*>(data), size);
    }
    void finish() override {}

    // Writes what the buffer holds.
    void flush() {
        put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    // The system's error number of a failed write; 0 when every write succeeded.
    int error() const { return error_; }
    // Whether the writing stopped because the work was cancelled.
    bool stopped() const { return stopped_; }

private:
    void put(const char* data, std::size_t size) {
        if (error_ != 0 || stopped_) return;
        if (cancel_ != nullptr && cancel_->is_cancelled()) {
            stopped_ = true;
            return;
        }
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int fd_;
    const platform::CancelFlag* cancel_;
    int error_ = 0;
    bool stopped_ = false;
    std::string buffer_;
};

}  // namespace

std::string serialize(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    set_up_writer(writer);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

platform::CoreResult<void> serialize_to_file(QPDF& pdf, const fs::path& path, const platform::CancelFlag* cancel) {
    // The file is emptied, or made; when the writing fails it is emptied again, or removed when it
    // was made here, so that no half-written document is left.
    bool made = false;
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        fd = platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        made = static_cast<bool>(fd);
    }
    if (!fd) return std::unexpected(path_failure(shown_path(path), platform::CoreError::io_errno(errno).text));
    auto undo = [&] {
        if (made) ::unlink(path.c_str());
        else (void)::ftruncate(fd.get(), 0);
    };
    FileSink sink(fd.get(), cancel);
    try {
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&sink);
        set_up_writer(writer);
        writer.write();
    } catch (...) {
        undo();
        throw;
    }
    sink.flush();
    if (sink.stopped() || sink.error() != 0) {
        undo();
        if (sink.stopped()) return std::unexpected(platform::CoreError::cancelled());
        return std::unexpected(path_failure(shown_path(path), platform::CoreError::io_errno(sink.error()).text));
    }
    if (::close(fd.release()) != 0 && errno != EINTR) {
        const int err = errno;
        if (made) ::unlink(path.c_str());
        else (void)::truncate(path.c_str(), 0);
        return std::unexpected(path_failure(shown_path(path), platform::CoreError::io_errno(err).text));
    }
    return {};
}

namespace {

// At most this many threads work on documents at once, and no more than half the processors: small
// documents take a few milliseconds each, and a thread that has to wait for a processor holds up
// the whole batch.
constexpr unsigned MAX_THREADS = 4;

}  // namespace

void for_each_on_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    const std::size_t threads = std::min<std::size_t>(
        {static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency() / 2)), MAX_THREADS, count});
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // fewer helpers; this thread does the rest
        }
    }
    take();
}

std::string shown_path(const fs::path& path) { return platform::utf8_lossy(path.native()); }

namespace {

// Makes the whole pages of a new buffer present in one call: far cheaper than the kernel taking
// a fault for each page as the buffer is first written. A kernel that cannot do it leaves the
// pages to those faults.
void prefault(char* data, std::size_t size) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace

platform::CoreResult<std::shared_ptr<const std::string>> read_pdf_file(const fs::path& path, const std::string& display) {
    auto failure = [&](int err) {
        return std::unexpected(path_failure(display, std::error_code(err, std::system_category()).message()));
    };
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return failure(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(errno);
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    auto bytes = std::make_shared<std::string>();
    // A regular file is read straight into a string of its size; anything else, or a file that
    // grew meanwhile, in pieces after that.
    int err = 0;
    bool at_end = false;
    auto read_into = [&](char* data, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd.get(), data + got, size - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) {
                at_end = true;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes->resize_and_overwrite(static_cast<std::size_t>(info.st_size), [&](char* data, std::size_t size) {
            prefault(data, size);
            return read_into(data, size);
        });
    char chunk[1 << 16];
    while (err == 0 && !at_end) bytes->append(chunk, read_into(chunk, sizeof chunk));
    if (err != 0) return failure(err);
    return bytes;
}

platform::CoreResult<platform::UniqueFd> write_new_file(const fs::path& path, std::string_view bytes) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(platform::CoreError::io_errno(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::CoreError::io_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The document

struct PdfDocument::State {
    std::shared_ptr<const std::string> bytes;
    std::string display;
    std::unique_ptr<QPDF> pdf;
};

PdfDocument::PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

QPDF& PdfDocument::qpdf() { return *state_->pdf; }
const std::string& PdfDocument::display_path() const { return state_->display; }
std::shared_ptr<const std::string> PdfDocument::bytes() const { return state_->bytes; }

platform::CoreResult<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes, std::string display) {
    auto state = std::make_unique<PdfDocument::State>();
    state->bytes = std::move(bytes);
    state->display = std::move(display);
    try {
        state->pdf = quiet_qpdf();
        // The description only names the source inside the library; messages take ours.
        state->pdf->processMemoryFile("pdf", state->bytes->data(), state->bytes->size(), nullptr);
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password)
            return std::unexpected(path_failure(state->display, "the PDF is password-protected"));
        return std::unexpected(path_failure(state->display, library_error_text(error)));
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(state->display, library_error_text(error)));
    }
    PdfDocument document;
    document.state_ = std::move(state);
    return document;
}

platform::CoreResult<PdfDocument> open_pdf(const fs::path& path) {
    const std::string display = shown_path(path);
    auto bytes = read_pdf_file(path, display);
    if (!bytes) return std::unexpected(bytes.error());
    return open_pdf_bytes(std::move(*bytes), display);
}

namespace {

// Parses every object the pages reach (their inherited attributes included, their parents and
// other pages not), as copying the pages would.
void read_what_pages_reach(const std::vector<QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo;
    for (const QPDFObjectHandle& page : pages) {
        QPDFObjectHandle dict = page_with_inherited_attributes(page);
        dict.removeKey("/Parent");
        todo.push_back(dict);
    }
    while (!todo.empty()) {
        QPDFObjectHandle object = std::move(todo.back());
        todo.pop_back();
        if (object.isIndirect()) {
            if (!seen.insert(object.getObjGen()).second) continue;
            if (object.isPageObject() || object.isPagesObject()) continue;
        }
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) todo.push_back(std::move(item));
        } else if (object.isDictionary() || object.isStream()) {
            for (auto& [key, value] : (object.isStream() ? object.getDict() : object).getDictAsMap())
                todo.push_back(std::move(value));
        }
    }
}

}  // namespace

platform::CoreResult<std::vector<PdfDocument>> open_pdfs(std::span<const fs::path> paths, const platform::CancelFlag* cancel) {
    std::vector<std::optional<platform::CoreResult<PdfDocument>>> opened(paths.size());
    for_each_on_threads(paths.size(), [&](std::size_t i) {
        if (cancel != nullptr && cancel->is_cancelled()) return;
        try {
            platform::CoreResult<PdfDocument> document = open_pdf(paths[i]);
            if (document) {
                // Read ahead only: the page list is kept by the library, and the objects are
                // parsed here, on several threads, rather than one file after another later. The
                // first document is the one new objects are made in, which reads every object of
                // its file first; of the others, only what their pages reach is ever read. A
                // failure here shows again, and is reported, where the document is used.
                try {
                    QPDF& pdf = document->qpdf();
                    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
                    if (i == 0) pdf.fixDanglingReferences();
                    else read_what_pages_reach(pages);
                } catch (const std::exception&) {
                }
            }
            opened[i] = std::move(document);
        } catch (const std::exception& error) {
            // Only running out of memory gets here; a helper thread must not let it out.
            opened[i] = std::unexpected(path_failure(shown_path(paths[i]), error.what()));
        }
    });
    if (cancel != nullptr && cancel->is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
    std::vector<PdfDocument> documents;
    documents.reserve(paths.size());
    for (auto& document : opened) {
        if (!document) return std::unexpected(platform::CoreError::cancelled());
        if (!*document) return std::unexpected(document->error());
        documents.push_back(std::move(**document));
    }
    return documents;
}

namespace {

// Whether the file's bytes hold "/Encrypt" anywhere. An encrypted PDF names its encryption
// dictionary in a trailer or a cross-reference stream's dictionary, which are never compressed, so
// a file without the name cannot be encrypted. None when the file cannot be read.
std::optional<bool> mentions_encryption(const fs::path& path) {
    constexpr std::string_view NAME = "/Encrypt";
    constexpr std::size_t CHUNK = 256 * 1024;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string buffer;
    buffer.resize(CHUNK + NAME.size());
    std::size_t kept = 0;  // the tail of the previous chunk, where the name may have started
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data() + kept, CHUNK);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) return false;
        const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(got));
        if (text.find(NAME) != std::string_view::npos) return true;
        kept = std::min(text.size(), NAME.size() - 1);
        std::memmove(buffer.data(), text.data() + text.size() - kept, kept);
    }
}

}  // namespace

platform::CoreResult<void> require_pdf_unlocked(const fs::path& path) {
    // Most files never mention encryption; the library is not needed to tell that.
    if (mentions_encryption(path) == false) return {};
    try {
        // Read from the file as needed: only the trailer and the encryption dictionary are parsed.
        quiet_qpdf()->processFile(path.c_str());
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password)
            return std::unexpected(path_failure(shown_path(path), "the PDF is password-protected"));
    } catch (const std::exception&) {
        // Not for us to judge: the program that reads it reports what it finds.
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Page dictionaries

QPDFObjectHandle page_with_inherited_attributes(QPDFObjectHandle page) {
    QPDFObjectHandle dict = page.isDictionary() ? page.unsafeShallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle ancestor = dict.getKey("/Parent");
    if (!ancestor.isIndirect()) return dict;
    for (int step = 0; step < INHERITANCE_DEPTH; ++step) {
        if (!ancestor.isDictionary()) break;
        for (std::string_view key : INHERITED_PAGE_KEYS) {
            const std::string name(key);
            if (!dict.hasKey(name) && ancestor.hasKey(name)) dict.replaceKey(name, ancestor.getKey(name));
        }
        QPDFObjectHandle next = ancestor.getKey("/Parent");
        if (!next.isIndirect()) break;
        ancestor = next;
    }
    return dict;
}

QPDFObjectHandle page_with_inherited_attributes(QPDF& pdf, QPDFObjGen page) {
    return page_with_inherited_attributes(pdf.getObject(page));
}

std::optional<std::array<float, 4>> read_page_box(QPDFObjectHandle page, std::string_view key) {
    if (!page.isDictionary()) return std::nullopt;
    // A direct array, or one indirect array (followed one level; isArray resolves it).
    QPDFObjectHandle box = page.getKey(std::string(key));
    if (!box.isArray()) return std::nullopt;
    std::array<float, 4> numbers{};
    std::size_t count = 0;
    for (QPDFObjectHandle& item : box.getArrayAsVector()) {
        if (item.isIndirect() || !(item.isInteger() || item.isReal())) continue;
        if (count == 4) return std::nullopt;
        numbers[count++] = item.isInteger() ? static_cast<float>(item.getIntValue())
                                            : static_cast<float>(item.getNumericValue());
    }
    if (count != 4) return std::nullopt;
    return numbers;
}

std::pair<float, float> page_size_points(QPDFObjectHandle page) {
    auto box = read_page_box(page, "/CropBox");
    if (!box) box = read_page_box(page, "/MediaBox");
    if (!box) return {DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT};
    const auto& b = *box;
    return {std::fabs(b[2] - b[0]), std::fabs(b[3] - b[1])};
}

std::int64_t normalize_turn(std::int64_t degrees) {
    std::int64_t r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

std::int64_t page_rotation(QPDFObjectHandle page) {
    if (!page.isDictionary()) return 0;
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    if (!rotate.isInteger()) return 0;
    return normalize_turn(rotate.getIntValue());
}

// ---------------------------------------------------------------------------------------------
// Page sizes

platform::CoreResult<std::vector<PdfPageSize>> pdf_page_sizes(PdfDocument& document) {
    try {
        std::vector<PdfPageSize> sizes;
        for (const QPDFObjectHandle& page : document.qpdf().getAllPages()) {
            QPDFObjectHandle dict = page_with_inherited_attributes(page);
            auto [w, h] = page_size_points(dict);
            const std::int64_t rotation = page_rotation(dict);
            if (rotation % 180 != 0) std::swap(w, h);
            sizes.push_back(PdfPageSize{w, h, rotation});
        }
        return sizes;
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(document.display_path(), library_error_text(error)));
    }
}

platform::CoreResult<std::size_t> pdf_page_count(PdfDocument& document) {
    try {
        return document.qpdf().getAllPages().size();
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(document.display_path(), library_error_text(error)));
    }
}

platform::CoreResult<std::vector<PdfPageSize>> pdf_page_sizes(const fs::path& path) {
    auto document = open_pdf(path);
    if (!document) return std::unexpected(document.error());
    return pdf_page_sizes(*document);
}

// ---------------------------------------------------------------------------------------------
// Saving

platform::CoreResult<std::string> pdf_bytes(PdfDocument& document) {
    try {
        return serialize(document.qpdf());
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(document.display_path(), library_error_text(error)));
    }
}

platform::CoreResult<platform::UniqueFd> save_pdf(PdfDocument& document, const fs::path& path) {
    std::string bytes;
    try {
        bytes = serialize(document.qpdf());
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(shown_path(path), library_error_text(error)));
    }
    return write_new_file(path, bytes);
}

// ---------------------------------------------------------------------------------------------
// Splitting

std::string split_part_name(std::string_view stem, std::size_t n) {
    char number[32];
    std::snprintf(number, sizeof number, "%03zu", n);
    std::string name(stem);
    name += '-';
    name += number;
    name += ".pdf";
    return name;
}

namespace {

// The root of the page tree: the catalogue's "Pages", which must be a reference.
platform::CoreResult<QPDFObjectHandle> page_tree_root(QPDF& pdf, const std::string& display) {
    QPDFObjectHandle catalogue = pdf.getTrailer().getKey("/Root");
    if (!catalogue.isDictionary()) return std::unexpected(path_failure(display, "the document has no catalogue"));
    QPDFObjectHandle root = catalogue.getKey("/Pages");
    if (!root.isIndirect()) {
        std::string text = "/Pages: expected a reference, found ";
        text += root.isNull() && !catalogue.hasKey("/Pages") ? "nothing" : root.getTypeName();
        return std::unexpected(path_failure(display, text));
    }
    return root;
}

// The parts, cut one after another out of the one open document. Every page object is taken out
// first (its number now holds null, so an outline entry, a link or a form field that leads to a
// page outside a part leads nowhere there); for each part its own page goes back in, completed
// with what it inherits and hung directly under the root, and the catalogue is one for that page
// alone. The writer keeps only what the trailer reaches, so a part holds that page and what it
// needs, without parsing the whole source again per page.
platform::CoreResult<std::size_t> split_in_place(PdfDocument& source, const std::vector<QPDFObjectHandle>& pages,
                                       QPDFObjectHandle root,
                                       const std::function<platform::CoreResult<void>(std::size_t n, std::string part)>& part) {
    QPDF& pdf = source.qpdf();
    std::vector<QPDFObjGen> ids;
    std::vector<QPDFObjectHandle> dicts;
    ids.reserve(pages.size());
    dicts.reserve(pages.size());
    for (const QPDFObjectHandle& page : pages) {
        QPDFObjectHandle dict = page_with_inherited_attributes(page);
        dict.replaceKey("/Parent", root);
        // Its place in the structure tree and its article beads belong to the whole source.
        dict.removeKey("/StructParents");
        dict.removeKey("/B");
        ids.push_back(page.getObjGen());
        dicts.push_back(std::move(dict));
    }

    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle catalogue = trailer.getKey("/Root");
    const QPDFObjectHandle whole_catalogue = catalogue.unsafeShallowCopy();
    for (const QPDFObjGen& id : ids) pdf.replaceObject(id, QPDFObjectHandle::newNull());

    for (std::size_t i = 0; i < pages.size(); ++i) {
        pdf.replaceObject(ids[i], dicts[i]);
        if (root.isDictionary()) {
            root.replaceKey("/Kids", QPDFObjectHandle::newArray({pdf.getObject(ids[i])}));
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
        }
        std::set<QPDFObjGen> annotations;
        collect_annotations(dicts[i], annotations);
        QPDFObjectHandle own = catalogue_for_pages(pdf, whole_catalogue, {ids[i]}, annotations);
        if (catalogue.isIndirect()) pdf.replaceObject(catalogue.getObjGen(), own);
        else trailer.replaceKey("/Root", own);
        std::string made = serialize(pdf);
        // The library keeps every warning (even unshown) until asked; a damaged file repeats its
        // warnings for every part, so they are dropped part by part.
        (void)pdf.getWarnings();
        pdf.replaceObject(ids[i], QPDFObjectHandle::newNull());
        if (auto given = part(i + 1, std::move(made)); !given) return std::unexpected(given.error());
    }
    return pages.size();
}

}  // namespace

platform::CoreResult<std::size_t> split_pdf_document(
    std::shared_ptr<const std::string> bytes, const std::string& display,
    const std::function<platform::CoreResult<void>(std::size_t n, std::string part)>& part) {
    auto source = open_pdf_bytes(bytes, display);
    if (!source) return std::unexpected(source.error());
    try {
        std::vector<QPDFObjectHandle> pages = source->qpdf().getAllPages();
        auto root = page_tree_root(source->qpdf(), display);
        if (!root) return std::unexpected(root.error());
        return split_in_place(*source, pages, *root, part);
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(display, library_error_text(error)));
    }
}

platform::CoreResult<std::size_t> split_pdf_pages(const fs::path& input, const fs::path& folder, std::string_view stem) {
    const std::string display = shown_path(input);
    auto bytes = read_pdf_file(input, display);
    if (!bytes) return std::unexpected(bytes.error());
    return split_pdf_document(*bytes, display, [&](std::size_t n, std::string part) -> platform::CoreResult<void> {
        auto written = write_new_file(folder / split_part_name(stem, n), part);
        if (!written) return std::unexpected(path_failure(display, written.error().text));
        return {};
    });
}

}  // namespace quintavel::pdf
