// The JSON Schema (draft 2020-12) of each edit's parameters, as the MCP server shows it to AI apps
// in the input schema of every edit tool. The documents describe the records that edit_from_json
// reads; they check nothing themselves.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quintavel::ops {

// The meta-schema every document names in "$schema".
inline constexpr std::string_view JSON_SCHEMA_DRAFT_2020_12 = "https://json-schema.org/draft/2020-12/schema";

// The document of the edit NAME (compared byte for byte), or none for a name that is no edit.
// Every call builds a new document; objects are written with their members in key order.
std::optional<nlohmann::json> edit_params_schema(std::string_view name);

// Building blocks of the documents, one fragment per kind of value.
nlohmann::json u32_schema();
nlohmann::json count_schema();
nlohmann::json f64_schema();
nlohmann::json f32_schema();
nlohmann::json string_schema();
nlohmann::json f32_pair_schema();
nlohmann::json list_schema(nlohmann::json item);
nlohmann::json string_map_schema();
// The fragment of an optional value of FRAGMENT's kind.
nlohmann::json nullable_schema(nlohmann::json fragment);

// The shared values a document defines under "$defs", by name, while it is built.
using SchemaDefinitions = std::map<std::string, nlohmann::json>;

// The reference "#/$defs/NAME"; enters NAME's definition (and what it refers to) on first use.
// NAME is one of Size, Span, TimedArea, PageArea, ShapedArea, Outline, Mark, Area, Shape,
// CollageLayout.
nlohmann::json schema_reference(SchemaDefinitions& definitions, std::string_view name);

}  // namespace quintavel::ops
