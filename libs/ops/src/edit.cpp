// The edit value, its catalogue row and the edit error.
#include "quintavel/ops/edit.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quintavel::ops {

namespace {

// `std::in_place_index` needs a constant, while `index` is known only at run time. The recursion
// therefore tries each constant in turn: index 2 fails for 0 and 1 and is built at the third step.
// Reaching `EDIT_COUNT` ends it and answers an index out of range with nothing.
template <std::size_t I>
std::optional<Edit> default_edit_from(std::size_t index) {
    if constexpr (I == EDIT_COUNT) {
        return std::nullopt;
    } else {
        if (index == I) return Edit{std::in_place_index<I>};
        return default_edit_from<I + 1>(index);
    }
}

}  // namespace

// The name belongs to the record type the variant holds, not to its values, so default and
// filled-in edits of one type share it.
std::string_view edit_name(const Edit& edit) {
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::EDIT_NAME; }, edit);
}

std::optional<Edit> default_edit(std::size_t index) { return default_edit_from<0>(index); }

// An edit type without a catalogue row is a programming error, so this ends the process rather
// than return something the caller must check. Use `find_catalogue_entry` for a name that may be
// unknown; it returns null.
const EditCatalogueEntry& catalogue_entry(const Edit& edit) {
    const std::string_view name = edit_name(edit);
    for (const auto& entry : EDIT_CATALOGUE) {
        if (entry.name == name) return entry;
    }
    std::fprintf(stderr, "edit catalogue has no row for %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

const EditCatalogueEntry* find_catalogue_entry(std::string_view name) {
    for (const auto& entry : EDIT_CATALOGUE) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

EditError EditError::invalid(std::string message) {
    EditError e;
    e.kind = Kind::Invalid;
    e.message = std::move(message);
    return e;
}

EditError EditError::missing_program(std::string_view program) {
    EditError e;
    e.kind = Kind::MissingProgram;
    e.program = std::string(program);
    return e;
}

// Like its siblings, this fills only the fields its kind uses. `edit_error_text` picks its fields
// by kind in the same way, so a new kind needs both a maker and a case there.
EditError EditError::param(std::string_view name, std::string message) {
    EditError e;
    e.kind = Kind::Param;
    e.name = std::string(name);
    e.message = std::move(message);
    return e;
}

EditError EditError::failed(std::string message) {
    EditError e;
    e.kind = Kind::Failed;
    e.message = std::move(message);
    return e;
}

EditError EditError::cancelled() {
    EditError e;
    e.kind = Kind::Cancelled;
    return e;
}

std::string edit_error_text(const EditError& error) {
    switch (error.kind) {
        case EditError::Kind::Invalid:
        case EditError::Kind::Failed: return error.message;
        case EditError::Kind::MissingProgram: return "this needs " + error.program + ", which was not found";
        case EditError::Kind::Param: return "`" + error.name + "`: " + error.message;
        case EditError::Kind::Cancelled: return "cancelled";
    }
    // Reached only when `kind` matches none of the cases above.
    return error.message;
}

// A missing tool keeps its name, so the text can say what was not found, and a cancel stays
// distinct from a failure. Every other core error is flattened into its text as `Failed`.
EditError edit_error_from_core(platform::CoreError error) {
    using K = platform::CoreError::Kind;
    switch (error.kind) {
        case K::ToolNotFound: return EditError::missing_program(error.text);
        case K::ToolFailed: return EditError::failed(std::move(error.message));
        case K::Cancelled: return EditError::cancelled();
        default: return EditError::failed(platform::core_error_text(error));
    }
}

EditError param_error(std::string_view name, std::string_view message) {
    return EditError::param(name, std::string(message));
}

// These read defaults from a freshly built record, so a default value is written down once, in the
// type itself.
std::string default_mark_color() { return Mark{}.color; }
AudioVisualize default_audio_visualize() { return AudioVisualize{}; }
PdfRedact default_pdf_redact() { return PdfRedact{}; }
ImageCollage default_image_collage() { return ImageCollage{}; }

}  // namespace quintavel::ops
