// The one way quintavel-cli prints JSON: keys in ascending byte order, two blanks of indent per
// level, and a line break after the value.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace quintavel::cli {

// The printed form of a value, line break included. Invalid UTF-8 inside texts is replaced by
// U+FFFD instead of failing.
std::string json_text(const nlohmann::json& value);

// Writes `json_text` of the value; a failed write (a closed pipe) is ignored.
void print_json(std::ostream& out, const nlohmann::json& value);

}  // namespace quintavel::cli
