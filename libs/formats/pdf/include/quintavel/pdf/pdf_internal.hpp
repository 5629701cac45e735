// Shared pieces of the PDF modules: library set-up and the text of library failures.
#pragma once

#include <qpdf/QPDF.hh>

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/error.hpp"
#include "quintavel/pdf/pdf.hpp"

namespace quintavel::pdf::detail {

// A new object model that never writes warnings or messages anywhere.
std::unique_ptr<QPDF> quiet_qpdf();

// The library's own text of a failure: the detail of its parse errors (without the file name it
// would repeat), else what() of the exception.
std::string library_error_text(const std::exception& error);

// own_failure "PATH: TEXT".
platform::CoreError path_failure(std::string_view path, std::string_view text);

// Serializes the model: streams as they are (no decoding, no new compression), no encryption,
// a file identifier computed from the content.
std::string serialize(QPDF& pdf);
// The same bytes written into the file at `path` (created, or emptied; 0666 before the umask) as
// they are made. When writing fails the file is emptied again, or removed when it was made here:
// own_failure "PATH: SYSTEM ERROR" for a failure of the file, or cancelled when `cancel` is set
// while it is written; the library's exceptions pass through.
platform::CoreResult<void> serialize_to_file(QPDF& pdf, const std::filesystem::path& path, const platform::CancelFlag* cancel = nullptr);
// Calls work(i) for every i below `count`, on a few threads at once (this one among them); `work`
// must not throw. Documents are independent of each other until pages are copied between them.
void for_each_on_threads(std::size_t count, const std::function<void(std::size_t)>& work);

// The path as messages show it.
std::string shown_path(const std::filesystem::path& path);

// The whole file; own_failure "PATH: SYSTEM ERROR" when it cannot be read.
platform::CoreResult<std::shared_ptr<const std::string>> read_pdf_file(const std::filesystem::path& path,
                                                             const std::string& display);

// Writes the bytes to the path, created or truncated (0666 before the umask); the open file.
platform::CoreResult<platform::UniqueFd> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Catalogue entries that describe the pages of the whole source (its outline, page labels, the
// action on opening, the structure tree, the old dictionary of named destinations and article
// threads): a document made from some of its pages leaves them out.
inline constexpr std::array<std::string_view, 6> PAGE_DESCRIBING_CATALOGUE_KEYS = {
    "/Outlines", "/PageLabels", "/OpenAction", "/StructTreeRoot", "/Dests", "/Threads"};

// Adds the page's annotations that are objects of their own to `into`.
void collect_annotations(QPDFObjectHandle page, std::set<QPDFObjGen>& into);

// The catalogue of a document made from some pages of the source (a copy; nothing of the source
// changes): without the entries above, its named destinations only those that lead to one of
// `pages` (gathered in one leaf), its form only with the fields that have a widget among
// `annotations`. Anything that is not a dictionary gives an empty one.
QPDFObjectHandle catalogue_for_pages(QPDF& pdf, QPDFObjectHandle catalogue, const std::set<QPDFObjGen>& pages,
                                     const std::set<QPDFObjGen>& annotations);

// One reference redirect_references changed: the array item (`index`) or dictionary entry (`key`)
// and the value it had.
struct ReferenceChange {
    QPDFObjectHandle container;
    int index = -1;
    std::string key;
    QPDFObjectHandle before;
};

// Every reference reachable from the trailer to an object of `moved` becomes its value there (a
// reference to another object), or null when that value is an uninitialized handle. With
// `changes`, each change is added to it, in the order made. Objects numbered in `untouched`
// (first and last number), known to hold no such reference, are not looked into.
void redirect_references(QPDF& pdf, const std::map<QPDFObjGen, QPDFObjectHandle>& moved,
                         std::vector<ReferenceChange>* changes = nullptr, std::pair<int, int> untouched = {1, 0});
// Puts the values back, last change first.
void undo_reference_changes(const std::vector<ReferenceChange>& changes);

}  // namespace quintavel::pdf::detail
