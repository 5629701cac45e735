// What a document made from some of a source's pages keeps of the catalogue, and references to
// pages that are left behind.
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <optional>
#include <vector>

#include "quintavel/pdf/pdf_internal.hpp"

namespace quintavel::pdf::detail {

namespace {

// How deep a form's field tree is followed at most (a cycle ends there).
constexpr int FIELD_DEPTH = 32;

// Whether the destination (an array led by the page, or a dictionary holding one under "D")
// leads to one of the pages.
bool leads_to(QPDFObjectHandle destination, const std::set<QPDFObjGen>& pages) {
    if (destination.isDictionary()) destination = destination.getKey("/D");
    if (!destination.isArray() || destination.getArrayNItems() == 0) return false;
    QPDFObjectHandle page = destination.getArrayItem(0);
    return page.isIndirect() && pages.contains(page.getObjGen());
}

// The named destinations that lead to one of the pages, as one leaf in name order; none when no
// entry is left or the tree cannot be read.
std::optional<QPDFObjectHandle> destinations_for_pages(QPDF& pdf, QPDFObjectHandle tree,
                                                       const std::set<QPDFObjGen>& pages) {
    if (!tree.isDictionary()) return std::nullopt;
    std::vector<QPDFObjectHandle> names;
    try {
        // Without repairs: the source's tree itself is not touched.
        QPDFNameTreeObjectHelper helper(tree, pdf, false);
        for (auto& [name, destination] : helper) {
            if (!leads_to(destination, pages)) continue;
            names.push_back(QPDFObjectHandle::newUnicodeString(name));
            names.push_back(destination);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (names.empty()) return std::nullopt;
    QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
    leaf.replaceKey("/Names", QPDFObjectHandle::newArray(names));
    return leaf;
}

// Whether the field, or one of the fields and widgets below it, is one of the annotations.
bool field_shows_on(QPDFObjectHandle field, const std::set<QPDFObjGen>& annotations, std::set<QPDFObjGen>& seen,
                    int depth) {
    if (depth > FIELD_DEPTH || !field.isDictionary()) return false;
    if (field.isIndirect()) {
        if (annotations.contains(field.getObjGen())) return true;
        if (!seen.insert(field.getObjGen()).second) return false;
    }
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (!kids.isArray()) return false;
    for (QPDFObjectHandle& kid : kids.getArrayAsVector()) {
        if (field_shows_on(kid, annotations, seen, depth + 1)) return true;
    }
    return false;
}

}  // namespace

void collect_annotations(QPDFObjectHandle page, std::set<QPDFObjGen>& into) {
    if (!page.isDictionary()) return;
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) return;
    for (QPDFObjectHandle& annotation : annotations.getArrayAsVector()) {
        if (annotation.isIndirect()) into.insert(annotation.getObjGen());
    }
}

QPDFObjectHandle catalogue_for_pages(QPDF& pdf, QPDFObjectHandle catalogue, const std::set<QPDFObjGen>& pages,
                                     const std::set<QPDFObjGen>& annotations) {
    QPDFObjectHandle made = catalogue.isDictionary() ? catalogue.unsafeShallowCopy() : QPDFObjectHandle::newDictionary();
    for (std::string_view key : PAGE_DESCRIBING_CATALOGUE_KEYS) made.removeKey(std::string(key));

    QPDFObjectHandle names = made.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/Dests")) {
        QPDFObjectHandle kept = names.unsafeShallowCopy();
        if (auto destinations = destinations_for_pages(pdf, names.getKey("/Dests"), pages))
            kept.replaceKey("/Dests", *destinations);
        else
            kept.removeKey("/Dests");
        made.replaceKey("/Names", kept);
    }

    QPDFObjectHandle form = made.getKey("/AcroForm");
    if (form.isDictionary() && form.getKey("/Fields").isArray()) {
        std::vector<QPDFObjectHandle> fields;
        std::set<QPDFObjGen> seen;
        for (QPDFObjectHandle& field : form.getKey("/Fields").getArrayAsVector()) {
            if (field_shows_on(field, annotations, seen, 0)) fields.push_back(field);
        }
        QPDFObjectHandle kept = form.unsafeShallowCopy();
        kept.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
        made.replaceKey("/AcroForm", kept);
    }
    return made;
}

void redirect_references(QPDF& pdf, const std::map<QPDFObjGen, QPDFObjectHandle>& moved,
                         std::vector<ReferenceChange>* changes, std::pair<int, int> untouched) {
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo{pdf.getTrailer()};
    // The child's new value when it is a reference that moved; otherwise it is walked in turn.
    auto replacement = [&](QPDFObjectHandle child) -> std::optional<QPDFObjectHandle> {
        if (child.isIndirect()) {
            const QPDFObjGen id = child.getObjGen();
            if (auto found = moved.find(id); found != moved.end())
                return found->second.isInitialized() ? found->second : QPDFObjectHandle::newNull();
            if (id.getObj() >= untouched.first && id.getObj() <= untouched.second) return std::nullopt;
            if (!seen.insert(id).second) return std::nullopt;
        }
        if (child.isArray() || child.isDictionary() || child.isStream()) todo.push_back(child);
        return std::nullopt;
    };
    while (!todo.empty()) {
        QPDFObjectHandle object = todo.back();
        todo.pop_back();
        if (object.isArray()) {
            const int count = object.getArrayNItems();
            for (int i = 0; i < count; ++i) {
                QPDFObjectHandle item = object.getArrayItem(i);
                if (auto to = replacement(item)) {
                    if (changes != nullptr) changes->push_back(ReferenceChange{object, i, {}, item});
                    object.setArrayItem(i, *to);
                }
            }
            continue;
        }
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        for (const std::string& key : dict.getKeys()) {
            QPDFObjectHandle value = dict.getKey(key);
            if (auto to = replacement(value)) {
                if (changes != nullptr) changes->push_back(ReferenceChange{dict, -1, key, value});
                dict.replaceKey(key, *to);
            }
        }
    }
}

void undo_reference_changes(const std::vector<ReferenceChange>& changes) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        QPDFObjectHandle container = change->container;
        if (change->index >= 0) container.setArrayItem(change->index, change->before);
        else container.replaceKey(change->key, change->before);
    }
}

}  // namespace quintavel::pdf::detail
