// Edits read from JSON: the request object of `--params` files, of the edit sub-commands' options
// and of the MCP edit tools. Only the command-line program links this library.
//
// Reading checks the kind and the width of every value, never its range: ranges and
// combinations are the edit's own business when it runs. The first failure ends the read and
// gives one text: the path of the failing value (such as `areas[0].x`), ": " and the message.
// Object members are read in ascending byte order of their keys, so of two wrong members the
// one whose key sorts first is reported, whatever the order of the JSON text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// The message when the request names no edit: "`edit` must name the edit, e.g. \"video_trim\"".
inline constexpr std::string_view EDIT_MUST_BE_NAMED = "`edit` must name the edit, e.g. \"video_trim\"";

// Reads one request object: its member "edit" names the edit (exactly, case included) and every
// other member is a field of that edit's parameter record; absent fields keep their defaults.
std::expected<Edit, std::string> edit_from_json(nlohmann::json request);

// One step of the path to a failing value: an array index, an object key or an enum variant.
struct PathSegment {
    enum class Kind : unsigned char { Index, Key, Variant };
    Kind kind = Kind::Key;
    std::size_t index = 0;
    std::string name;
    bool operator==(const PathSegment&) const = default;
};

// Where, inside the value given to a whole read, the first failure happened.
struct FieldPath {
    std::vector<PathSegment> segments;
    // "." when empty; otherwise keys joined by "." and indexes as "[n]": areas[0].x, set.Title.
    std::string print() const;
    bool operator==(const FieldPath&) const = default;
};

// How a JSON value is named inside "invalid type: ..." messages: null, boolean `true`,
// integer `-1`, floating point `300.0`, string "a\"b", sequence, map.
std::string json_kind_name(const nlohmann::json& value);

// A floating-point number as those messages write it: the shortest digits that read back, plain
// from 0.00001 up to below 10^16 (a whole value ends in ".0"), else with an exponent (1e+16, 1e-6).
std::string format_json_float(double value);

}  // namespace quintavel::ops
