// A new PDF from pages picked out of one or more PDFs: the engine behind merging, organising and
// splitting into parts.
//
// The first source is the base: pages of the other sources are copied into it (with everything
// they reach, shared objects once), a new page tree and catalogue are put in, and the writer
// leaves out whatever nothing reaches any more.
#include <qpdf/Buffer.hh>

#include <zlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "quintavel/pdf/pdf_internal.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/pdf/pdf_objects.hpp"
#include "quintavel/platform/exit_memory.hpp"

namespace quintavel::pdf {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// The boxes scaled with a page, in this order.
constexpr std::array<std::string_view, 5> PAGE_BOXES = {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"};
// A page is scaled only when it is wider than the narrowest page by more than this (points).
constexpr float SCALE_TOLERANCE = 0.5f;
// A deflated stream replaces the plain one only when it is at least this much shorter.
constexpr std::size_t DEFLATE_MIN_GAIN = 20;
// About what the object model of an open document holds besides its file's bytes, or what the
// pages copied from one take in the result (a few dozen objects for a small file).
constexpr std::size_t MODEL_BYTES = std::size_t{64} << 10;

// One page of the result being built.
struct Record {
    QPDFObjectHandle dict;  // direct dictionary in the base document
    std::size_t document = 0;
    QPDFObjGen source;
    std::int64_t turn = 0;
};

float shown_width(QPDFObjectHandle dict, std::int64_t rotation) {
    auto [w, h] = page_size_points(dict);
    return rotation % 180 != 0 ? h : w;
}

std::string fixed6(float value) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
    if (ec != std::errc()) return "1.000000";
    return std::string(text, end);
}

// The page's boxes multiplied by `scale` and its drawing wrapped in a matching transformation.
void scale_page(QPDF& base, QPDFObjectHandle& dict, float scale) {
    for (std::string_view key : PAGE_BOXES) {
        const std::string name(key);
        if (!dict.hasKey(name)) continue;
        QPDFObjectHandle box = dict.getKey(name);  // a reference is followed by isArray
        if (!box.isArray()) continue;
        std::vector<QPDFObjectHandle> scaled;
        for (QPDFObjectHandle& item : box.getArrayAsVector()) {
            float value = 0;
            if (item.isInteger()) value = static_cast<float>(item.getIntValue());
            else if (item.isReal()) value = static_cast<float>(item.getNumericValue());
            scaled.push_back(QPDFObjectHandle::newReal(static_cast<double>(value * scale), 6));
        }
        dict.replaceKey(name, QPDFObjectHandle::newArray(scaled));
    }

    std::vector<QPDFObjectHandle> contents;
    if (dict.hasKey("/Contents")) {
        QPDFObjectHandle old = dict.getKey("/Contents");
        if (old.isArray()) contents = old.getArrayAsVector();
        else contents.push_back(old);
    }
    const std::string factor = fixed6(scale);
    QPDFObjectHandle prefix = base.newStream("q " + factor + " 0 0 " + factor + " 0 0 cm\n");
    QPDFObjectHandle suffix = base.newStream(std::string("\nQ\n"));
    contents.insert(contents.begin(), prefix);
    contents.push_back(suffix);
    dict.replaceKey("/Contents", QPDFObjectHandle::newArray(contents));
}

// zlib at the best level. Setting a compressor up (some 260 KiB of tables) costs far more than
// deflating a small content stream, so each thread keeps one and resets it per stream.
class Deflater {
public:
    Deflater() { ready_ = deflateInit(&z_, Z_BEST_COMPRESSION) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The zlib form of the bytes; none when deflating fails.
    std::optional<std::string> deflate(const unsigned char* data, std::size_t size) {
        if (!ready_ || deflateReset(&z_) != Z_OK) return std::nullopt;
        std::string out(deflateBound(&z_, static_cast<uLong>(size)), '\0');
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        if (::deflate(&z_, Z_FINISH) != Z_STREAM_END) return std::nullopt;
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

// Whether the object is a page or a node of the page tree, as the library tells them (a
// dictionary of its document typed Page or Pages; the document's page list, read before, has
// repaired the types of its page tree).
bool is_page_or_tree_node(QPDFObjectHandle& object) {
    static const std::string TYPE = "/Type";
    static const std::string PAGE = "/Page";
    static const std::string PAGES = "/Pages";
    if (object.getOwningQPDF() == nullptr || !object.isDictionary()) return false;
    QPDFObjectHandle type = object.getKey(TYPE);
    return type.isNameAndEquals(PAGE) || type.isNameAndEquals(PAGES);
}

// The objects a source's page dictionaries reach, copied into the base in the order the library
// would copy them were the dictionaries items of one array: depth first, keys in sorted order, an
// object reached twice copied once. A reference to a page or a page tree node is not followed (it
// becomes null), as for any copied page. Copying each reached object by itself rather than that
// array spares the source a new object of its own, and with it a read of every object in the file
// (the library reads them all before it numbers a new one).
void copy_reached(QPDF& base, QPDFObjectHandle object, std::map<QPDFObjGen, QPDFObjectHandle>& copies) {
    if (object.isIndirect()) {
        const QPDFObjGen og = object.getObjGen();
        if (copies.contains(og) || is_page_or_tree_node(object)) return;
        copies.emplace(og, base.copyForeignObject(object));
        return;
    }
    if (object.isArray()) {
        for (QPDFObjectHandle& item : object.getArrayAsVector()) copy_reached(base, item, copies);
    } else if (object.isDictionary() && !is_page_or_tree_node(object)) {
        for (auto& [key, value] : object.getDictAsMap()) copy_reached(base, value, copies);
    }
}

// The direct object with every reference led to its copy in the base (null where nothing was
// copied; a dictionary entry that comes out null is left out, as for any entry set to null).
QPDFObjectHandle with_copies(QPDFObjectHandle object, const std::map<QPDFObjGen, QPDFObjectHandle>& copies) {
    if (object.isIndirect()) {
        const auto found = copies.find(object.getObjGen());
        return found == copies.end() ? QPDFObjectHandle::newNull() : found->second;
    }
    if (object.isArray()) {
        std::vector<QPDFObjectHandle> items = object.getArrayAsVector();
        for (QPDFObjectHandle& item : items) item = with_copies(item, copies);
        return QPDFObjectHandle::newArray(items);
    }
    if (object.isDictionary()) {
        std::map<std::string, QPDFObjectHandle> items = object.getDictAsMap();
        for (auto item = items.begin(); item != items.end();) {
            item->second = with_copies(item->second, copies);
            item = item->second.isNull() ? items.erase(item) : std::next(item);
        }
        return QPDFObjectHandle::newDictionary(items);
    }
    object.makeDirect();
    return object;
}

// The page dictionaries (direct, from one source) as dictionaries of the base.
std::vector<QPDFObjectHandle> copy_page_dicts(QPDF& base, const std::vector<QPDFObjectHandle>& dicts) {
    std::map<QPDFObjGen, QPDFObjectHandle> copies;
    for (const QPDFObjectHandle& dict : dicts) copy_reached(base, dict, copies);
    std::vector<QPDFObjectHandle> copied;
    copied.reserve(dicts.size());
    for (const QPDFObjectHandle& dict : dicts) copied.push_back(with_copies(dict, copies));
    return copied;
}

std::string no_page_text(std::size_t page, std::size_t document) {
    return "no page " + std::to_string(page + 1) + " in document " + std::to_string(document + 1);
}

// What is done with the finished document: its bytes kept, or written into a file.
using Emit = std::function<platform::CoreResult<void>(QPDF&)>;

// The numbers of the objects copied from the other sources (first and last; none when the first
// is above the last). They hold no reference to a page of the base.
using CopiedNumbers = std::pair<int, int>;

// The base's highest object number.
int highest_number(QPDF& base) { return static_cast<int>(base.getObjectCount()); }

// The end of every assembly, once the picked pages are in the base (`records`, in pick order):
// the new page tree, the catalogue, references to the base's own pages (`base_list`) led to
// their first copies, plain streams deflated; then the document is handed to `emit`. `changes`
// receives what was redirected in the base, to be put back.
platform::CoreResult<void> finish(QPDF& base, const std::vector<QPDFObjectHandle>& base_list, std::vector<Record>& records,
                        CopiedNumbers copied, bool same_width, const platform::CancelFlag* cancel, const Emit& emit,
                        std::vector<ReferenceChange>* changes) {
    auto cancelled = [cancel] { return cancel != nullptr && cancel->is_cancelled(); };

    // Each page's rotation with its turn and its shown width, and the narrowest shown width.
    std::vector<std::pair<std::int64_t, float>> shown;
    shown.reserve(records.size());
    float narrowest = std::numeric_limits<float>::infinity();
    for (const Record& record : records) {
        const std::int64_t rotation = normalize_turn(page_rotation(record.dict) + normalize_turn(record.turn));
        const float width = shown_width(record.dict, rotation);
        shown.emplace_back(rotation, width);
        if (width < narrowest) narrowest = width;
    }

    // The base's own page objects: whatever still refers to one (an annotation's page, a link, a
    // form field, a named destination) is led to its first copy below, or to null when it was not
    // picked. Pages copied from the other sources already come without such references.
    std::map<QPDFObjGen, QPDFObjectHandle> base_pages;
    for (const QPDFObjectHandle& page : base_list) base_pages.emplace(page.getObjGen(), QPDFObjectHandle());

    // The new page tree.
    QPDFObjectHandle root = base.makeIndirectObject(QPDFObjectHandle::newDictionary());
    std::vector<QPDFObjectHandle> kids;
    std::set<std::pair<std::size_t, QPDFObjGen>> used;
    std::set<QPDFObjGen> kept_pages;
    std::set<QPDFObjGen> kept_annotations;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        const auto [rotation, width] = shown[i];
        record.dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
        record.dict.replaceKey("/Parent", root);
        // Its place in the structure tree and its article beads belong to the source.
        record.dict.removeKey("/StructParents");
        record.dict.removeKey("/B");
        const bool first_use = used.insert({record.document, record.source}).second;
        if (!first_use) record.dict.removeKey("/Annots");
        if (same_width && width > narrowest + SCALE_TOLERANCE) scale_page(base, record.dict, narrowest / width);
        kids.push_back(base.makeIndirectObject(record.dict));
        if (first_use && record.document == 0) {
            base_pages[record.source] = kids.back();
            kept_pages.insert(record.source);
            collect_annotations(record.dict, kept_annotations);
        }
    }
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));

    // The catalogue: the first source's, without what described its own pages.
    QPDFObjectHandle trailer = base.getTrailer();
    QPDFObjectHandle old_catalogue = trailer.getKey("/Root");
    QPDFObjectHandle catalogue = catalogue_for_pages(base, old_catalogue, kept_pages, kept_annotations);
    catalogue.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalogue.replaceKey("/Pages", root);
    trailer.replaceKey("/Root", base.makeIndirectObject(catalogue));
    trailer.removeKey("/Encrypt");
    trailer.removeKey("/Info");
    redirect_references(base, base_pages, changes, copied);
    base.updateAllPagesCache();

    if (cancelled()) return std::unexpected(platform::CoreError::cancelled());
    deflate_plain_streams(base, cancel);
    if (cancelled()) return std::unexpected(platform::CoreError::cancelled());
    return emit(base);
}

// The whole assembly, handed to `emit` at the end; library exceptions pass through to the caller,
// which names the source. `base_list`, when given, is the first document's page list (read once by
// a caller that assembles several parts of it); `changes` receives what was redirected in the
// base, to be put back. Once their pages are copied, documents 1 and on are taken out of
// `documents` (moved from, freed on another thread), so a caller reads only the first one
// afterwards; they must be documents opened for this assembly, whose streams are read from their
// files' bytes (nothing else reads them while they are freed).
platform::CoreResult<void> assemble(std::span<PdfDocument> documents, std::span<const PagePick> picks, bool same_width,
                          std::size_t& current, const platform::CancelFlag* cancel, const Emit& emit,
                          const std::vector<QPDFObjectHandle>* base_list = nullptr,
                          std::vector<ReferenceChange>* changes = nullptr) {
    auto cancelled = [cancel] { return cancel != nullptr && cancel->is_cancelled(); };
    QPDF& base = documents.front().qpdf();

    // The page lists, read only for the documents picks name.
    std::vector<std::optional<std::vector<QPDFObjectHandle>>> pages(documents.size());
    if (base_list != nullptr) pages[0] = *base_list;
    auto pages_of = [&](std::size_t d) -> const std::vector<QPDFObjectHandle>& {
        if (!pages[d]) {
            current = d;
            pages[d] = documents[d].qpdf().getAllPages();
        }
        return *pages[d];
    };

    // Check every pick before anything changes.
    for (const PagePick& pick : picks) {
        if (pick.document >= documents.size() || pick.page >= pages_of(pick.document).size())
            return std::unexpected(platform::own_failure(no_page_text(pick.page, pick.document)));
    }

    // One copy of each picked source page's completed dictionary in the base; picks of the same
    // page share its content and resources. The pages of another source come over together, in
    // one copy per source: everything they reach is copied once, and a reference from one page to
    // another stays behind, as it would for a page copied alone.
    std::map<std::pair<std::size_t, QPDFObjGen>, QPDFObjectHandle> local;
    std::vector<std::vector<QPDFObjectHandle>> picked(documents.size());
    for (const PagePick& pick : picks) {
        current = pick.document;
        QPDFObjectHandle page = pages_of(pick.document)[pick.page];
        const auto key = std::make_pair(pick.document, page.getObjGen());
        if (local.contains(key)) continue;
        QPDFObjectHandle dict = page_with_inherited_attributes(page);
        dict.removeKey("/Parent");
        local.emplace(key, dict);
        if (pick.document != 0) picked[pick.document].push_back(page);
    }
    CopiedNumbers copied{1, 0};
    for (std::size_t d = 1; d < documents.size(); ++d) {
        if (picked[d].empty()) continue;
        if (cancelled()) return std::unexpected(platform::CoreError::cancelled());
        if (copied.first > copied.second) copied.first = highest_number(base) + 1;
        current = d;
        std::vector<QPDFObjectHandle> dicts;
        dicts.reserve(picked[d].size());
        for (const QPDFObjectHandle& page : picked[d]) dicts.push_back(local.at({d, page.getObjGen()}));
        std::vector<QPDFObjectHandle> copies = copy_page_dicts(base, dicts);
        for (std::size_t i = 0; i < picked[d].size(); ++i) local[{d, picked[d][i].getObjGen()}] = copies[i];
        copied.second = highest_number(base);
    }
    std::vector<Record> records;
    records.reserve(picks.size());
    for (const PagePick& pick : picks) {
        const QPDFObjGen source = pages_of(pick.document)[pick.page].getObjGen();
        records.push_back(Record{local.at({pick.document, source}).unsafeShallowCopy(), pick.document, source, pick.turn});
    }
    current = 0;

    // The other sources' object models are not needed any more: what was copied from them holds
    // no part of them, and their streams are read from the files' bytes, kept until the end. They
    // are taken apart on another thread (which takes some time for many files) while this one
    // goes on.
    std::vector<std::shared_ptr<const std::string>> source_bytes;
    std::jthread freeing;
    if (documents.size() > 1) {
        std::vector<PdfDocument> done;
        for (std::size_t d = 1; d < documents.size(); ++d) {
            source_bytes.push_back(documents[d].bytes());
            done.push_back(std::move(documents[d]));
        }
        try {
            freeing = std::jthread([done = std::move(done)]() mutable { done.clear(); });
        } catch (const std::system_error&) {
            // No thread to spare: they are freed here.
        }
    }

    std::vector<QPDFObjectHandle> base_pages;
    try {
        base_pages = pages_of(0);
    } catch (const std::exception&) {
        // A page tree that cannot be read has no pages to lead anywhere.
    }
    return finish(base, base_pages, records, copied, same_width, cancel, emit, changes);
}

// Keeps the document's bytes in `bytes`.
Emit into_memory(std::string& bytes, const platform::CancelFlag* cancel) {
    return [&bytes, cancel](QPDF& pdf) -> platform::CoreResult<void> {
        bytes = serialize(pdf);
        if (cancel != nullptr && cancel->is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        return {};
    };
}

// Writes the document into the file as it is made.
Emit into_file(const fs::path& path, const platform::CancelFlag* cancel) {
    return [&path, cancel](QPDF& pdf) { return serialize_to_file(pdf, path, cancel); };
}

}  // namespace

// Deflates every stream reachable from the trailer that has no filter, where that saves at least
// 20 bytes. The XMP metadata packet stays plain so that tools which scan for it find it.
void deflate_plain_streams(QPDF& pdf, const platform::CancelFlag* cancel) {
    thread_local Deflater deflater;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo{pdf.getTrailer()};
    while (!todo.empty()) {
        if (cancel != nullptr && cancel->is_cancelled()) return;
        QPDFObjectHandle object = todo.back();
        todo.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) todo.push_back(item);
        } else if (object.isDictionary()) {
            for (auto& [key, value] : object.getDictAsMap()) todo.push_back(value);
        } else if (object.isStream()) {
            QPDFObjectHandle dict = object.getDict();
            for (auto& [key, value] : dict.getDictAsMap()) todo.push_back(value);
            if (dict.hasKey("/Filter")) continue;
            QPDFObjectHandle type = dict.getKey("/Type");
            if (type.isName() && (type.getName() == "/Metadata" || type.getName() == "/XRef" ||
                                  type.getName() == "/ObjStm"))
                continue;
            std::shared_ptr<Buffer> raw = object.getRawStreamData();
            // Anything shorter cannot come out 20 bytes shorter (zlib adds 6 bytes of its own).
            if (raw->getSize() <= DEFLATE_MIN_GAIN + 6) continue;
            if (raw->getSize() > std::numeric_limits<uInt>::max() / 2) continue;
            auto packed = deflater.deflate(raw->getBuffer(), raw->getSize());
            if (!packed || packed->size() + DEFLATE_MIN_GAIN > raw->getSize()) continue;
            object.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
        }
    }
}

platform::CoreResult<std::string> assemble_pdf_documents(std::vector<PdfDocument> documents, std::span<const PagePick> picks,
                                               bool same_width, const platform::CancelFlag* cancel) {
    if (picks.empty()) return std::unexpected(platform::own_failure("no pages"));
    if (documents.empty()) return std::unexpected(platform::own_failure("no documents"));
    std::size_t current = 0;
    std::string bytes;
    try {
        auto made = assemble(documents, picks, same_width, current, cancel, into_memory(bytes, cancel));
        if (!made) return std::unexpected(made.error());
        return bytes;
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(documents[current].display_path(), library_error_text(error)));
    }
}

platform::CoreResult<void> merge_pdf_files(std::span<const fs::path> sources, bool same_width,
                                 const std::function<platform::CoreResult<fs::path>()>& output, const platform::CancelFlag* cancel) {
    auto cancelled = [cancel] { return cancel != nullptr && cancel->is_cancelled(); };
    std::optional<PdfDocument> base_document;
    std::vector<QPDFObjectHandle> base_list;
    std::vector<Record> records;
    // The other sources' files: their copied streams are read from these bytes when written.
    std::vector<std::shared_ptr<const std::string>> source_bytes;
    // A page tree that cannot be read, or pages that cannot be copied: the error once every file
    // is known to open (a file that does not open is the one reported, as when all are opened
    // first), the pages' errors before the copies'.
    std::optional<platform::CoreError> page_error;
    std::optional<platform::CoreError> copy_error;
    std::size_t page_count = 0;
    CopiedNumbers copied{1, 0};
    for (std::size_t d = 0; d < sources.size(); ++d) {
        if (cancelled()) return std::unexpected(platform::CoreError::cancelled());
        platform::CoreResult<PdfDocument> document = open_pdf(sources[d]);
        if (!document) return std::unexpected(document.error());
        if (page_error) continue;
        std::vector<QPDFObjectHandle> pages;
        try {
            pages = document->qpdf().getAllPages();
        } catch (const std::exception& error) {
            page_error = path_failure(document->display_path(), library_error_text(error));
            continue;
        }
        page_count += pages.size();
        if (copy_error) continue;
        const std::string display = document->display_path();
        try {
            std::vector<QPDFObjectHandle> dicts;
            dicts.reserve(pages.size());
            for (const QPDFObjectHandle& page : pages) {
                QPDFObjectHandle dict = page_with_inherited_attributes(page);
                dict.removeKey("/Parent");
                dicts.push_back(dict);
            }
            if (d == 0) {
                base_list = pages;
                base_document = std::move(*document);
            } else {
                QPDF& base = base_document->qpdf();
                if (copied.first > copied.second) copied.first = highest_number(base) + 1;
                dicts = copy_page_dicts(base, dicts);
                copied.second = highest_number(base);
                source_bytes.push_back(document->bytes());
            }
            for (std::size_t i = 0; i < pages.size(); ++i)
                records.push_back(Record{dicts[i].unsafeShallowCopy(), d, pages[i].getObjGen(), 0});
            // What was copied holds no part of the source's object model, which goes now (its
            // memory serves the next file), or is left to the end of a process that ends soon.
            pages.clear();
            if (d != 0) platform::leave_to_exit(std::move(*document), source_bytes.back()->size() + MODEL_BYTES);
        } catch (const std::exception& error) {
            copy_error = path_failure(display, library_error_text(error));
        }
    }
    if (page_error) return std::unexpected(*page_error);
    auto path = output();
    if (!path) return std::unexpected(path.error());
    if (page_count == 0) return std::unexpected(platform::own_failure("no pages"));
    if (copy_error) return std::unexpected(*copy_error);
    platform::CoreResult<void> made;
    try {
        made = finish(base_document->qpdf(), base_list, records, copied, same_width, cancel,
                      into_file(*path, cancel), nullptr);
    } catch (const std::exception& error) {
        made = std::unexpected(path_failure(base_document->display_path(), library_error_text(error)));
    }
    // The result's object model, with everything copied into it.
    const std::size_t held = base_document->bytes()->size() + MODEL_BYTES * sources.size();
    platform::leave_to_exit(std::move(*base_document), held);
    return made;
}

platform::CoreResult<void> assemble_pdf_parts(PdfDocument& document, std::span<const std::vector<PagePick>> parts,
                                    std::span<const fs::path> outputs, bool same_width, const platform::CancelFlag* cancel) {
    if (outputs.size() != parts.size()) return std::unexpected(platform::own_failure("one output per part is needed"));
    for (const std::vector<PagePick>& part : parts) {
        if (part.empty()) return std::unexpected(platform::own_failure("no pages"));
    }
    std::span<PdfDocument> documents(&document, 1);
    QPDF& pdf = document.qpdf();
    std::vector<QPDFObjectHandle> pages;
    try {
        pages = pdf.getAllPages();
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(document.display_path(), library_error_text(error)));
    }
    // The trailer entries the assembly replaces or drops.
    constexpr std::array<std::string_view, 3> TRAILER_KEYS = {"/Root", "/Encrypt", "/Info"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (cancel != nullptr && cancel->is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        std::size_t current = 0;
        platform::CoreResult<void> made;
        try {
            QPDFObjectHandle trailer = pdf.getTrailer();
            QPDFObjectHandle before = trailer.unsafeShallowCopy();
            std::vector<ReferenceChange> changes;
            made = assemble(documents, parts[i], same_width, current, cancel, into_file(outputs[i], cancel), &pages,
                            &changes);
            // Back to the document as it was, so that the next part starts from the whole source.
            // The new objects of this part stay behind unreachable; streams it deflated stay
            // deflated, as the next part would deflate them the same way.
            undo_reference_changes(changes);
            for (std::string_view key : TRAILER_KEYS) {
                const std::string name(key);
                if (before.hasKey(name)) trailer.replaceKey(name, before.getKey(name));
                else trailer.removeKey(name);
            }
            // The library keeps every warning until asked; a damaged file would repeat its
            // warnings for every part.
            (void)pdf.getWarnings();
        } catch (const std::exception& error) {
            return std::unexpected(path_failure(document.display_path(), library_error_text(error)));
        }
        if (!made) return std::unexpected(made.error());
    }
    try {
        pdf.updateAllPagesCache();
    } catch (const std::exception&) {
        // The page list read above is the document's; a cache that cannot be rebuilt is rebuilt
        // by its next reader.
    }
    return {};
}

platform::CoreResult<void> assemble_pdf(std::span<const fs::path> sources, std::span<const PagePick> picks, bool same_width,
                              const fs::path& output) {
    if (picks.empty()) return std::unexpected(platform::own_failure("no pages"));
    std::vector<PdfDocument> documents;
    documents.reserve(sources.size());
    for (const fs::path& source : sources) {
        auto document = open_pdf(source);
        if (!document) return std::unexpected(document.error());
        documents.push_back(std::move(*document));
    }
    return assemble_pdf(std::move(documents), picks, same_width, output);
}

platform::CoreResult<void> assemble_pdf(std::vector<PdfDocument> documents, std::span<const PagePick> picks, bool same_width,
                              const fs::path& output, const platform::CancelFlag* cancel) {
    if (picks.empty()) return std::unexpected(platform::own_failure("no pages"));
    if (documents.empty()) return std::unexpected(platform::own_failure("no documents"));
    std::size_t current = 0;
    try {
        return assemble(documents, picks, same_width, current, cancel, into_file(output, cancel));
    } catch (const std::exception& error) {
        return std::unexpected(path_failure(documents[current].display_path(), library_error_text(error)));
    }
}

}  // namespace quintavel::pdf
