// The parameter documents of the edits: one golden file per edit, byte for byte, and the rules
// every document keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/golden.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/edit_schema.hpp"

namespace quintavel::ops {
namespace {

using json = nlohmann::json;

// The document as its golden file holds it: indented by two, UTF-8 as it is, a final line feed.
std::string written(const json& document) { return document.dump(2) + "\n"; }

// The second call on each name must give an equal document, so building one may leave nothing
// behind that changes the next. ASSERT_TRUE guards the dereference and ends the whole test, so
// rows after a missing document go unchecked.
TEST(EditSchema, EveryEditMatchesItsGoldenFile) {
    for (const EditCatalogueEntry& row : EDIT_CATALOGUE) {
        SCOPED_TRACE(std::string(row.name));
        auto document = edit_params_schema(row.name);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(written(*document), testing_support::read_golden("schemas/" + std::string(row.name) + ".json"));
        EXPECT_EQ(*edit_params_schema(row.name), *document);
    }
}

TEST(EditSchema, NamesAreComparedExactly) {
    // Each name is a near miss of pdf_pages or is empty: other case, a space or line feed at
    // either end, a bare prefix. Trimming, case folding or prefix matching in the lookup would
    // fail here.
    for (const char* name : {"PDF_PAGES", "pdf_pages ", "", "pdf", " pdf_pages", "pdf_pages\n"})
        EXPECT_FALSE(edit_params_schema(name).has_value()) << '"' << name << '"';
}

// Rules that hold across all documents, checked on every value of every document.
void walk(const json& value, const std::string& where, bool root) {
    if (value.is_array()) {
        for (const json& item : value) walk(item, where, false);
        return;
    }
    if (!value.is_object()) return;
    // Only the document itself may carry a title; nested values, definitions included, may not.
    if (!root) {
        EXPECT_FALSE(value.contains("title")) << where;
    }
    // A type list is one way to admit null and anyOf the other, so no object may mix the list with
    // anyOf or a reference.
    if (value.contains("type") && value["type"].is_array()) {
        EXPECT_FALSE(value.contains("$ref") || value.contains("anyOf")) << where;
    }
    for (const auto& [key, item] : value.items()) walk(item, where + "/" + key, false);
}

TEST(EditSchema, DocumentsKeepTheSharedRules) {
    for (const EditCatalogueEntry& row : EDIT_CATALOGUE) {
        json document = *edit_params_schema(row.name);
        std::string name(row.name);
        EXPECT_EQ(document["$schema"], "https://json-schema.org/draft/2020-12/schema") << name;
        EXPECT_EQ(document["additionalProperties"], false) << name;
        EXPECT_FALSE(document.contains("required")) << name;
        walk(document, name, true);
        // An edit without fields has no properties member, and the empty object then makes the
        // loop run zero times.
        const json properties = document.value("properties", json::object());
        for (const auto& [key, field] : properties.items()) {
            EXPECT_TRUE(field.contains("default")) << name << "." << key;
            if (field["default"].is_null()) {
                // A null default must pass its own schema. The anyOf test comes first because such
                // a field may have no type to read; its branches are not inspected. A type list
                // must end in null, as ["integer","null"] does.
                bool admits_null = field.contains("anyOf") ||
                                   (field["type"].is_array() && field["type"].back() == "null");
                EXPECT_TRUE(admits_null) << name << "." << key;
            }
        }
    }
}

TEST(EditSchema, DefinitionsAreExactlyThoseReached) {
    struct Case {
        const char* edit;
        std::vector<std::string> defs;
    };
    // Expected names stand in alphabetical order, because the JSON object yields its keys sorted
    // and the vectors are compared element by element.
    const Case cases[] = {
        {"pdf_pages", {}},
        {"pdf_redact", {"PageArea"}},
        {"image_crop", {"Area", "Size"}},
        {"video_crop", {"Area", "Size"}},
        {"image_redact", {"Outline", "ShapedArea"}},
        {"image_annotate", {"Mark"}},
        {"image_collage", {"CollageLayout"}},
        {"audio_visualize", {"Shape"}},
        {"audio_bleep", {"Span"}},
        {"video_redact", {"TimedArea"}},
        {"strip_metadata", {}},
    };
    for (const Case& c : cases) {
        json document = *edit_params_schema(c.edit);
        const json defs = document.value("$defs", json::object());
        std::vector<std::string> names;
        for (const auto& [key, value] : defs.items()) names.push_back(key);
        EXPECT_EQ(names, c.defs) << c.edit;
        // With nothing to define, $defs must be absent altogether, not present and empty.
        EXPECT_EQ(document.contains("$defs"), !c.defs.empty()) << c.edit;
    }
}

TEST(EditSchema, FieldlessEditsHaveOnlyTheFiveMembers) {
    for (const char* name : {"strip_metadata", "video_join", "video_mute"}) {
        json document = *edit_params_schema(name);
        std::vector<std::string> keys;
        for (const auto& [key, value] : document.items()) keys.push_back(key);
        // Comparing the whole sorted key list also proves that properties and $defs are left out.
        EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "additionalProperties", "description", "title", "type"}))
            << name;
    }
}

TEST(EditSchema, NullableBuilderFollowsTheFragmentKind) {
    EXPECT_EQ(nullable_schema(u32_schema()).dump(), R"({"format":"uint32","minimum":0,"type":["integer","null"]})");
    EXPECT_EQ(nullable_schema(json{{"$ref", "#/$defs/Size"}}).dump(),
              R"({"anyOf":[{"$ref":"#/$defs/Size"},{"type":"null"}]})");
    // Applying the builder twice must not nest a second anyOf or add another null.
    json already = nullable_schema(json{{"$ref", "#/$defs/Size"}});
    EXPECT_EQ(nullable_schema(already), already);
    EXPECT_EQ(nullable_schema(json{{"type", json::array({"string", "null"})}}).dump(), R"({"type":["string","null"]})");
    // A list without null gains it at the end, where the shared rules look for it.
    EXPECT_EQ(nullable_schema(json{{"type", json::array({"string"})}}).dump(), R"({"type":["string","null"]})");
}

TEST(EditSchema, AReferenceMadeTwiceDefinesOnce) {
    SchemaDefinitions defs;
    EXPECT_EQ(schema_reference(defs, "ShapedArea").dump(), R"({"$ref":"#/$defs/ShapedArea"})");
    schema_reference(defs, "ShapedArea");
    schema_reference(defs, "Outline");
    // Three calls leave two entries: the repeated ShapedArea adds nothing, and Outline counts
    // once.
    EXPECT_EQ(defs.size(), 2U);
}

}  // namespace
}  // namespace quintavel::ops
