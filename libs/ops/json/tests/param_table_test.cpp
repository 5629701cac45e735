// The JSON Schema of every edit holds to the code: each default it gives reads back as the
// record's default, each integer bound it gives is the reader's, each name list it gives is the
// reader's, and each range the parameter table declares is the one its text states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/edit_json.hpp"
#include "quintavel/ops/edit_schema.hpp"
#include "quintavel/ops/param_table.hpp"

namespace quintavel::ops {
namespace {

using json = nlohmann::json;

// A missing schema is recorded as a failure without stopping the test, and the empty object
// returned in its place makes a loop over its "properties" or "$defs" run zero times.
json schema_of(std::string_view edit) {
    auto document = edit_params_schema(edit);
    EXPECT_TRUE(document.has_value()) << edit;
    return document.value_or(json::object());
}

// The definition a fragment refers to ("$ref", or the first "$ref" of its "anyOf"), or null.
const json* referred(const json& document, const json& fragment) {
    // The checks run in order and a later match replaces an earlier one, so for a list the
    // definition of its items wins. The pointer returned points into `document`, which must
    // outlive it.
    const json* ref = nullptr;
    if (fragment.contains("$ref")) ref = &fragment["$ref"];
    if (fragment.contains("anyOf") && fragment["anyOf"][0].contains("$ref")) ref = &fragment["anyOf"][0]["$ref"];
    if (fragment.contains("items") && fragment["items"].contains("$ref")) ref = &fragment["items"]["$ref"];
    if (ref == nullptr) return nullptr;
    // Cuts the prefix off: "#/$defs/Size" becomes "Size". The document must hold that name,
    // because operator[] on a const json does not add a missing key.
    const std::string name = ref->get<std::string>().substr(std::string("#/$defs/").size());
    return &document["$defs"][name];
}

// The names a name-list definition allows: its "enum" and its "const"s.
std::vector<std::string> names_of(const json& definition) {
    // The names keep the order of the schema, which EveryNameListIsTheReaders relies on when it
    // compares them with the list in the reader's message. A definition without a "oneOf" gives an
    // empty list.
    std::vector<std::string> names;
    for (const json& choice : definition.value("oneOf", json::array())) {
        if (choice.contains("enum"))
            for (const json& n : choice["enum"]) names.push_back(n.get<std::string>());
        if (choice.contains("const") && choice.value("type", "") == "string" && !choice.contains("properties"))
            names.push_back(choice["const"].get<std::string>());
    }
    return names;
}

// `members` is taken by value, so adding the edit's name changes no caller's object. The members
// {"key": 1} reach the reader as {"edit": name, "key": 1}; those not given are left to the
// reader's defaults.
std::expected<Edit, std::string> read(std::string_view edit, json members) {
    members["edit"] = std::string(edit);
    return edit_from_json(std::move(members));
}

template <std::size_t... I>
std::vector<Edit> default_edits(std::index_sequence<I...>) {
    return {Edit(std::in_place_index<I>)...};
}

const std::vector<Edit> EDITS = default_edits(std::make_index_sequence<EDIT_COUNT>{});

// Reads the defaults in three ways: one at a time, all together, and not at all. Each reading must
// equal the default-built edit, so a default changed in only the schema or only the record fails
// here.
TEST(SchemaAndCode, EveryDefaultReadsBackAsTheRecordsDefault) {
    for (const Edit& edit : EDITS) {
        const std::string name(edit_name(edit));
        const json document = schema_of(name);
        const json properties = document.value("properties", json::object());
        json all = json::object();
        for (const auto& [key, field] : properties.items()) {
            ASSERT_TRUE(field.contains("default")) << name << "." << key;
            all[key] = field["default"];
            auto one = read(name, json{{key, field["default"]}});
            ASSERT_TRUE(one.has_value()) << name << "." << key << ": " << one.error();
            EXPECT_EQ(*one, edit) << name << "." << key << " = " << field["default"].dump();
        }
        auto whole = read(name, all);
        ASSERT_TRUE(whole.has_value()) << name << ": " << whole.error();
        EXPECT_EQ(*whole, edit) << name;
        EXPECT_EQ(*read(name, json::object()), edit) << name;

        // The defaults of the members of the shared records, given inside a list of them.
        for (const auto& [key, field] : properties.items()) {
            const json* definition = referred(document, field);
            if (definition == nullptr || !field.contains("items") || !definition->contains("properties") ||
                definition->contains("required"))
                continue;
            json item = json::object();
            json bare = json::object();
            for (const auto& [member, fragment] : (*definition)["properties"].items()) {
                if (fragment.contains("default")) item[member] = fragment["default"];
            }
            // A mark needs its kind; its own members are required, so they are the same in both.
            if (definition->contains("oneOf")) {
                item["shape"] = bare["shape"] = "pen";
                item["points"] = bare["points"] = json::array();
            }
            // One list holds a record with its defaults written out and the other the same record
            // without them. Equal results show that the reader fills a missing member with the
            // value the schema gives.
            auto given = read(name, json{{key, json::array({item})}});
            auto left_out = read(name, json{{key, json::array({bare})}});
            ASSERT_TRUE(given.has_value()) << name << "." << key << ": " << given.error();
            ASSERT_TRUE(left_out.has_value()) << name << "." << key << ": " << left_out.error();
            EXPECT_EQ(*given, *left_out) << name << "." << key << " = " << item.dump();
        }
    }
}

TEST(SchemaAndCode, EveryIntegerBoundIsTheReaders) {
    std::size_t bounds = 0;
    for (const Edit& edit : EDITS) {
        const std::string name(edit_name(edit));
        const json properties = schema_of(name).value("properties", json::object());
        for (const auto& [key, field] : properties.items()) {
            if (!field.contains("minimum")) continue;
            ++bounds;
            // Signed 64-bit, so that a minimum of 0 gives -1 for the value just below it instead
            // of wrapping round.
            const auto low = field["minimum"].get<std::int64_t>();
            EXPECT_TRUE(read(name, json{{key, low}}).has_value()) << name << "." << key;
            auto under = read(name, json{{key, low - 1}});
            ASSERT_FALSE(under.has_value()) << name << "." << key;
            // rfind with position 0 finds the text only at the very start, so the message must
            // begin with the key. For a minimum of 1 the key is followed by ": invalid value:
            // integer `0`".
            EXPECT_EQ(under.error().rfind(key + ": invalid value: integer `" + std::to_string(low - 1) + "`", 0), 0u)
                << under.error();
            if (field.value("format", "") == "uint32") {
                // 4294967295 is the largest 32-bit value and 4294967296 the first that does not
                // fit, which must be refused rather than wrapped to 0.
                EXPECT_TRUE(read(name, json{{key, 4294967295u}}).has_value()) << name << "." << key;
                EXPECT_FALSE(read(name, json{{key, 4294967296u}}).has_value()) << name << "." << key;
            }
            EXPECT_FALSE(read(name, json{{key, 0.5}}).has_value()) << name << "." << key;
        }
        // The members of the shared records: Area, Size, TimedArea, ShapedArea.
        const json document = schema_of(name);
        for (const auto& [key, field] : properties.items()) {
            const json* definition = referred(document, field);
            if (definition == nullptr || !definition->contains("properties") || definition->contains("oneOf")) continue;
            const json members = (*definition)["properties"];
            json base = json::object();
            // A complete record to vary: each member has its default, or 0 where the schema gives
            // none. Only the member under test is then changed, so a refusal can be put down to
            // its bound.
            for (const auto& [member, fragment] : members.items()) base[member] = fragment.value("default", json(0));
            const bool list = field.contains("items");
            for (const auto& [member, fragment] : members.items()) {
                if (!fragment.contains("minimum")) continue;
                ++bounds;
                const auto low = fragment["minimum"].get<std::int64_t>();
                json item = base;
                item[member] = low;
                EXPECT_TRUE(read(name, json{{key, list ? json::array({item}) : item}}).has_value())
                    << name << "." << key << "." << member;
                item[member] = low - 1;
                auto under = read(name, json{{key, list ? json::array({item}) : item}});
                ASSERT_FALSE(under.has_value()) << name << "." << key << "." << member;
                EXPECT_NE(under.error().find(member + ": invalid value: integer `" + std::to_string(low - 1) + "`"),
                          std::string::npos)
                    << under.error();
            }
        }
    }
    // Without this count the test would pass if the schemas lost every "minimum", since the loops
    // would then check nothing.
    EXPECT_GT(bounds, 30u);
}

TEST(SchemaAndCode, EveryNameListIsTheReaders) {
    struct Case {
        const char* edit;
        const char* key;
        bool in_list;  // the field holds a list of records with the name in `outline`
    };
    const Case cases[] = {{"audio_visualize", "shape", false},
                          {"image_collage", "layout", false},
                          {"image_redact", "areas", true}};
    // Counts the definitions that are a choice and not a record, over all edits. A new name list
    // without a row in `cases` makes the count differ, so it cannot go untested.
    std::size_t lists = 0;
    for (const Edit& edit : EDITS) {
        const json defs = schema_of(edit_name(edit)).value("$defs", json::object());
        for (const auto& [key, definition] : defs.items())
            if (!definition.contains("properties") && definition.contains("oneOf")) ++lists;
    }
    EXPECT_EQ(lists, std::size(cases));
    for (const Case& c : cases) {
        const json document = schema_of(c.edit);
        const json& field = document["properties"][c.key];
        const json* definition = referred(document, field);
        ASSERT_NE(definition, nullptr) << c.edit << "." << c.key;
        if (c.in_list) definition = referred(document, (*definition)["properties"]["outline"]);
        ASSERT_NE(definition, nullptr) << c.edit << "." << c.key;
        const std::vector<std::string> names = names_of(*definition);
        ASSERT_FALSE(names.empty()) << c.edit;
        auto request = [&](const json& name) {
            return c.in_list ? json{{c.key, json::array({json{{"outline", name}, {"points", json::array({json::array({0, 0}), json::array({1, 0}), json::array({0, 1})})}}})}}
                             : json{{c.key, name}};
        };
        std::vector<Edit> read_as;
        for (const std::string& n : names) {
            auto r = read(c.edit, request(n));
            ASSERT_TRUE(r.has_value()) << c.edit << " " << n << ": " << r.error();
            // Two names that read as the same edit would mean the reader mixes them up, so each
            // result is compared with every earlier one.
            for (const Edit& earlier : read_as) EXPECT_NE(*r, earlier) << c.edit << " " << n;
            read_as.push_back(*r);
        }
        // A name the schema does not give is refused, and the message lists the schema's names.
        auto wrong = read(c.edit, request("nope"));
        ASSERT_FALSE(wrong.has_value());
        std::string listed;
        for (std::size_t i = 0; i < names.size(); ++i) listed += (i == 0 ? "`" : ", `") + names[i] + "`";
        EXPECT_NE(wrong.error().find("unknown variant `nope`, expected one of " + listed), std::string::npos)
            << wrong.error();
    }
}

// "0.25", "-30", "1000": as the texts write the ends of a range.
std::string end_text(double end) {
    char buffer[32];
    // %g drops trailing zeros and keeps six significant digits, so 0.25 stays "0.25", but an end
    // of 1000000 would become "1e+06" and its text would have to say the same.
    std::snprintf(buffer, sizeof buffer, "%g", end);
    return buffer;
}

template <class R>
void expect_ranges_stated(std::size_t& ranges) {
    const json document = schema_of(R::EDIT_NAME);
    // std::apply unpacks the tuple of fields and the comma fold runs the inner lambda once for
    // each, in order. The `return` for a field without a range leaves only that lambda, so the
    // later fields are still checked.
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (!f.range) return;
                    ++ranges;
                    const std::string text = document["properties"][std::string(f.key)].value("description", "");
                    const std::string stated = end_text(f.range->low) + " to " + end_text(f.range->high);
                    EXPECT_NE(text.find(stated), std::string::npos)
                        << R::EDIT_NAME << "." << f.key << ": \"" << text << "\" does not say " << stated;
                }(),
                ...);
        },
        Params<R>::fields);
}

TEST(SchemaAndCode, EveryRangeIsTheOneItsTextStates) {
    std::size_t ranges = 0;
    // The edits are types here, not values, so the indexes are expanded at compile time and each
    // alternative gets its own call; all of them add to the one `ranges`.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (expect_ranges_stated<std::variant_alternative_t<I, Edit>>(ranges), ...);
    }(std::make_index_sequence<EDIT_COUNT>{});
    EXPECT_GT(ranges, 25u);
}

}  // namespace
}  // namespace quintavel::ops
