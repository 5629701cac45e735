// The parameter documents of the edits, made from the parameter tables (param_table.hpp): the
// form of every field follows its member's type, its default is the record's own default written
// as JSON, its description is the table's text. The shared values under "$defs" are records and
// name lists of the same tables.
#include "quintavel/ops/edit_schema.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/param_table.hpp"

namespace quintavel::ops {

namespace {

using json = nlohmann::json;

// Builds the JSON Schema of an edit's parameters at run time from tables fixed at compile time.
// edit_params_schema finds the edit by name and runs edit_document for its record; add_fields then
// walks the record's field table, turns each member type into a Form and the Form into a schema
// fragment. A shared record or enum becomes a "$ref", and schema_reference builds its target into
// the SchemaDefinitions handed down through the calls. edit_document must therefore add the fields
// before it moves those definitions into "$defs".
enum class Kind : unsigned char { Bool, String, U32, Uint, F64, F32, Pair, Map, Ref };

// The form of one value: a kind, or a reference to a shared value; optionally a list of it or an
// optional value of it.
struct Form {
    Kind kind;
    // Set for Kind::Ref alone: the key under "$defs", which must match a name in SHARED_VALUES.
    std::string_view ref = {};
    // The two flags keep no nesting order. form_schema wraps the list first, so null stands for
    // the whole list and not for an item.
    bool list = false;
    bool optional = false;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// The form of a member of type T.
template <class T>
constexpr Form form_of() {
    // Wrappers are peeled off first and the inner type is resolved by recursion: an optional
    // vector of double gives F64 with both flags set.
    if constexpr (is_optional<T>) {
        Form form = form_of<typename T::value_type>();
        form.optional = true;
        return form;
    } else if constexpr (is_vector<T>) {
        Form form = form_of<typename T::value_type>();
        form.list = true;
        return form;
    } else if constexpr (std::is_same_v<T, bool>) {
        return Form{Kind::Bool};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
        return Form{Kind::String};
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return Form{Kind::U32};
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return Form{Kind::Uint};
    } else if constexpr (std::is_same_v<T, double>) {
        return Form{Kind::F64};
    } else if constexpr (std::is_same_v<T, float>) {
        return Form{Kind::F32};
    } else if constexpr (std::is_same_v<T, Point>) {
        return Form{Kind::Pair};
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        return Form{Kind::Map};
    } else if constexpr (std::is_enum_v<T>) {
        return Form{Kind::Ref, Names<T>::type};
    } else {
        // Whatever is left must be a record with a Params table; a type without one fails to
        // compile here.
        return Form{Kind::Ref, Params<T>::type};
    }
}

// A value of a field written as JSON, as the schema gives it for a default.
template <class T>
json value_json(const T& value) {
    // The branches follow those of form_of, so a default has the shape that its schema describes.
    if constexpr (is_optional<T>) {
        return value ? value_json(*value) : json(nullptr);
    } else if constexpr (is_vector<T>) {
        json items = json::array();
        for (const auto& item : value) items.push_back(value_json(item));
        return items;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return json(value.string());
    } else if constexpr (std::is_same_v<T, Point>) {
        return json::array({value.x, value.y});
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        json object = json::object();
        for (const auto& [key, text] : value) object[key] = text;
        return object;
    } else if constexpr (std::is_enum_v<T>) {
        // The enumerator's value is the index into the name table, so the table must list the
        // names in enumerator order, starting from 0.
        return json(Names<T>::names[static_cast<std::size_t>(value)].name);
    } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
        // A nested record is written in full, member by member through the pointers in its table.
        // std::string is a class too and has to be kept out of this branch.
        json object = json::object();
        std::apply([&](const auto&... f) { ((object[std::string(f.key)] = value_json(value.*(f.member))), ...); },
                   Params<T>::fields);
        return object;
    } else {
        return json(value);
    }
}

// Looks at kind and ref only; the list and optional flags are left to form_schema. A Ref may add
// entries to defs.
json value_schema(const Form& form, SchemaDefinitions& defs) {
    switch (form.kind) {
    case Kind::Bool: return json{{"type", "boolean"}};
    case Kind::String: return string_schema();
    case Kind::U32: return u32_schema();
    case Kind::Uint: return count_schema();
    case Kind::F64: return f64_schema();
    case Kind::F32: return f32_schema();
    case Kind::Pair: return f32_pair_schema();
    case Kind::Map: return string_map_schema();
    case Kind::Ref: return schema_reference(defs, form.ref);
    }
    // Reached only by a value outside the enumerators. An empty schema accepts anything.
    return json::object();
}

// Applies the wrappers from the inside out. An optional list of f64 becomes an array of numbers
// first, then its type turns into ["array", "null"].
json form_schema(const Form& form, SchemaDefinitions& defs) {
    json fragment = value_schema(form, defs);
    if (form.list) fragment = list_schema(std::move(fragment));
    if (form.optional) fragment = nullable_schema(std::move(fragment));
    return fragment;
}

// Adds R's fields to the record's "properties": each with its default, or, in a record whose
// fields are all required, listed in "required" instead.
template <class R>
void add_fields(json& record, SchemaDefinitions& defs) {
    // Read only when the fields have defaults, hence maybe_unused for records whose fields are all
    // required.
    [[maybe_unused]] const R defaults{};
    auto add = [&](const auto& field) {
        using T = typename std::remove_cvref_t<decltype(field)>::Value;
        json fragment = form_schema(form_of<T>(), defs);
        // The text stands beside a "$ref" as well, which draft 2020-12 allows.
        if (!field.text.empty()) fragment["description"] = field.text;
        if constexpr (!Params<R>::required) fragment["default"] = value_json(defaults.*(field.member));
        // The first field creates "properties"; a record without fields gets no such member.
        record["properties"][std::string(field.key)] = std::move(fragment);
        // push_back turns the absent member into an array, so "required" keeps the order of the
        // table.
        if constexpr (Params<R>::required) record["required"].push_back(field.key);
    };
    std::apply([&](const auto&... f) { (add(f), ...); }, Params<R>::fields);
}

// Builds a closed object: a member that is not in the field table is refused. Shared records found
// among the fields go to defs as references and are not nested here.
template <class R>
json record_schema(SchemaDefinitions& defs) {
    json record{{"type", "object"}, {"additionalProperties", false}};
    add_fields<R>(record, defs);
    record["description"] = Params<R>::text;
    return record;
}

// Names without a text share one "enum"; each name with a text gets its own "const" so that it can
// carry the description. With a and b plain and c described, "oneOf" holds two entries: the enum
// of a and b, then c. The names must differ, since "oneOf" wants exactly one match. The unused
// parameter gives the signature that SHARED_VALUES needs.
template <class E>
json name_list_schema(SchemaDefinitions&) {
    json one_of = json::array();
    json plain = json::array();
    for (const NameEntry& n : Names<E>::names)
        if (n.text.empty()) plain.push_back(n.name);
    // Without this test a fully described list would start with an empty "enum", which matches
    // nothing.
    if (!plain.empty()) one_of.push_back(json{{"type", "string"}, {"enum", plain}});
    for (const NameEntry& n : Names<E>::names)
        if (!n.text.empty()) one_of.push_back(json{{"type", "string"}, {"const", n.name}, {"description", n.text}});
    return json{{"oneOf", std::move(one_of)}, {"description", Names<E>::text}};
}

// Removes every "additionalProperties" and "unevaluatedProperties" that is false, in the schema
// and in the schemas it combines.
void allow_unknown_members(json& schema) {
    // A schema may also be a plain true or false, which has no members to remove.
    if (!schema.is_object()) return;
    for (const char* key : {"additionalProperties", "unevaluatedProperties"}) {
        auto it = schema.find(key);
        // Only a literal false goes; a schema in this place, as in string_map_schema, stays.
        if (it != schema.end() && *it == false) schema.erase(it);
    }
    // "properties" and "items" are not followed, so the values inside a member stay closed.
    for (const char* key : {"allOf", "anyOf", "oneOf"}) {
        auto it = schema.find(key);
        if (it != schema.end() && it->is_array())
            for (json& item : *it) allow_unknown_members(item);
    }
    for (const char* key : {"if", "then", "else"}) {
        auto it = schema.find(key);
        if (it != schema.end()) allow_unknown_members(*it);
    }
}

// One kind of mark: its members (all required), "shape" naming it first.
template <std::size_t I>
json mark_kind_schema(SchemaDefinitions& defs) {
    using S = std::variant_alternative_t<I, MarkShape>;
    json object{{"type", "object"}, {"additionalProperties", false}};
    add_fields<S>(object, defs);
    object["type"] = "object";
    object["properties"]["shape"] = json{{"type", "string"}, {"const", MARK_SHAPE_NAMES[I]}};
    // Needs the array that add_fields leaves behind. A shape with no fields, or one whose Params
    // are not required, would leave null here and insert would throw.
    object["required"].insert(object["required"].begin(), "shape");
    if (!Params<S>::text.empty()) object["description"] = Params<S>::text;
    return object;
}

template <std::size_t... I>
json mark_kinds_schema(SchemaDefinitions& defs, std::index_sequence<I...>) {
    json kinds = json::array();
    (kinds.push_back(mark_kind_schema<I>(defs)), ...);
    return kinds;
}

// Describes a mark as one flat object: the members of its shape lie beside those of Mark itself.
// The "oneOf" of the shapes is merged into the mark's own schema rather than put under a property.
json mark_schema(SchemaDefinitions& defs) {
    json kinds = mark_kinds_schema(defs, std::make_index_sequence<std::variant_size_v<MarkShape>>{});
    json shape{{"oneOf", std::move(kinds)}, {"description", Params<Mark>::shape_text}};
    // Each kind knows only its own members. Left closed, the arrow kind would refuse a mark that
    // also has "color", and no kind would match.
    allow_unknown_members(shape);
    json mark{{"type", "object"}};
    // The mark's own "type" wins over a merged one. The merged description is replaced below by
    // the text of Mark.
    for (auto& [key, value] : shape.items())
        if (!mark.contains(key)) mark[key] = std::move(value);
    add_fields<Mark>(mark, defs);
    mark["description"] = Params<Mark>::text;
    return mark;
}

// The shared values, by the name "$defs" gives them.
struct SharedValue {
    std::string_view name;
    json (*build)(SchemaDefinitions&);
};

// Found by name, so the order is free. A record or enum used by a field needs a row here: without
// one its reference compiles, but points to an empty schema that accepts anything.
const SharedValue SHARED_VALUES[] = {
    {Params<Size>::type, &record_schema<Size>},
    {Params<Span>::type, &record_schema<Span>},
    {Params<TimedArea>::type, &record_schema<TimedArea>},
    {Params<PageArea>::type, &record_schema<PageArea>},
    {Params<ShapedArea>::type, &record_schema<ShapedArea>},
    {Params<Area>::type, &record_schema<Area>},
    {Names<Outline>::type, &name_list_schema<Outline>},
    {Names<Shape>::type, &name_list_schema<Shape>},
    {Names<CollageLayout>::type, &name_list_schema<CollageLayout>},
    {Params<Mark>::type, &mark_schema},
};

json shared_definition(std::string_view name, SchemaDefinitions& defs) {
    for (const SharedValue& value : SHARED_VALUES)
        if (value.name == name) return value.build(defs);
    return json::object();
}

// ---------------------------------------------------------------------------------------------
// The edits
// ---------------------------------------------------------------------------------------------

template <class R>
json edit_document() {
    // Local to one document, so "$defs" holds just the values this edit reaches, directly or
    // through another shared value.
    SchemaDefinitions defs;
    json document{{"type", "object"}, {"additionalProperties", false}};
    add_fields<R>(document, defs);
    document["description"] = Params<R>::text;
    document["title"] = Params<R>::type;
    document["$schema"] = JSON_SCHEMA_DRAFT_2020_12;
    if (!defs.empty()) {
        json& out = document["$defs"];
        for (auto& [key, value] : defs) out[key] = std::move(value);
    }
    return document;
}

// Pairs a name with its builder, so nothing is built until that edit is asked for.
struct EditDocument {
    std::string_view name;
    json (*build)();
};

// Makes one row for each index. The outer two pairs of braces belong to std::array and the array
// inside it, the innermost to the row.
template <std::size_t... I>
constexpr std::array<EditDocument, sizeof...(I)> edit_documents(std::index_sequence<I...>) {
    return {{{std::variant_alternative_t<I, Edit>::EDIT_NAME, &edit_document<std::variant_alternative_t<I, Edit>>}...}};
}

// A count larger than the variant fails to compile; a smaller one would leave the last edits
// without a document.
constexpr auto EDIT_DOCUMENTS = edit_documents(std::make_index_sequence<EDIT_COUNT>{});

}  // namespace

// The upper bound is told only by "format"; 4294967296 passes the "minimum" here.
json u32_schema() { return json{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
json count_schema() { return json{{"type", "integer"}, {"format", "uint"}, {"minimum", 0}}; }
json f64_schema() { return json{{"type", "number"}, {"format", "double"}}; }
json f32_schema() { return json{{"type", "number"}, {"format", "float"}}; }
json string_schema() { return json{{"type", "string"}}; }
// "prefixItems" alone accepts shorter and longer arrays, so the two limits fix the length at 2.
json f32_pair_schema() {
    return json{{"type", "array"}, {"prefixItems", json::array({f32_schema(), f32_schema()})}, {"minItems", 2},
                {"maxItems", 2}};
}
json list_schema(json item) { return json{{"type", "array"}, {"items", std::move(item)}}; }
json string_map_schema() { return json{{"type", "object"}, {"additionalProperties", string_schema()}}; }

// Lets a fragment accept null in addition to what it accepts now. A fragment that already does so
// comes back unchanged, so a second call adds nothing.
json nullable_schema(json fragment) {
    auto admits_null = [](const json& item) {
        auto type = item.find("type");
        if (type == item.end()) return false;
        if (type->is_string()) return *type == "null";
        if (type->is_array())
            for (const json& t : *type)
                if (t == "null") return true;
        return false;
    };
    if (fragment.is_object() && fragment.size() == 1 && fragment.contains("anyOf") && fragment["anyOf"].is_array())
        for (const json& item : fragment["anyOf"])
            if (item.is_object() && admits_null(item)) return fragment;
    // With these keys, null in "type" would not help, because the reference or the combined
    // schemas would still refuse it. The whole fragment becomes one branch of an "anyOf" and null
    // the other.
    for (const char* key : {"if", "allOf", "anyOf", "oneOf", "$ref"})
        if (fragment.contains(key))
            return json{{"anyOf", json::array({std::move(fragment), json{{"type", "null"}}})}};
    // The plain case widens "type" in place: "integer" becomes ["integer", "null"], and "minimum"
    // still binds numbers only. A fragment without "type" is returned as it is.
    auto type = fragment.find("type");
    if (type != fragment.end()) {
        if (type->is_string() && *type != "null") {
            *type = json::array({*type, "null"});
        } else if (type->is_array()) {
            bool has_null = false;
            for (const json& t : *type) has_null = has_null || t == "null";
            if (!has_null) type->push_back("null");
        }
    }
    return fragment;
}

// The first use of a name builds its definition; later uses find the key and return just the
// reference. The name enters the JSON Pointer unescaped, so it must not contain "/" or "~".
json schema_reference(SchemaDefinitions& definitions, std::string_view name) {
    std::string key(name);
    if (!definitions.contains(key)) {
        definitions.emplace(key, json::object());  // entered first, so a cycle cannot recurse
        // The build may come back here for other names and add them to the same definitions.
        json definition = shared_definition(name, definitions);
        definitions[key] = std::move(definition);
    }
    return json{{"$ref", "#/$defs/" + key}};
}

// Matches the name exactly and builds a new document on each call; an unknown name gives nullopt.
std::optional<json> edit_params_schema(std::string_view name) {
    for (const EditDocument& edit : EDIT_DOCUMENTS) {
        if (edit.name == name) return edit.build();
    }
    return std::nullopt;
}

}  // namespace quintavel::ops
