// The options of the edit sub-commands turned into the JSON request of their edit, and the
// readers of their values (times, areas, sizes, sections, NAME=VALUE, ...).
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quintavel/ops/edit.hpp"

#include "args.hpp"
#include "edits.hpp"

namespace quintavel::cli {

// Seconds from 90, 1:30 or 0:01:30.5 (at most three parts, each a finite decimal number,
// blanks around a part allowed; a sign in any part). Nothing when it does not read.
std::optional<double> parse_time(std::string_view text);

// FROM-TO, split at the first "-": the object {"from", "to"} in seconds.
std::optional<nlohmann::json> parse_section(std::string_view text);

// X,Y,W,H, four whole numbers: the object {"x", "y", "w", "h"}.
std::optional<nlohmann::json> parse_pixel_area(std::string_view text);

// How the message "`FLAG` takes DESCRIPTION, not `VALUE`" describes a kind ("a time such as 90
// or 1:30", ...); empty for the kinds that never fail.
std::string_view option_kind_description(OptionValueKind kind);

// The JSON value of one option value of a kind; nothing when the value does not read. The
// switches (SetsTrue, SetsFalse) give true and false whatever the value.
std::optional<nlohmann::json> read_option_value(OptionValueKind kind, std::string_view value);

// The sub-command's options, in command-line order, turned into the request object of its
// edit: {"edit": NAME, KEY: VALUE, ...}. A single-value option given twice keeps the last value;
// the list kinds add one item per use; NAME=VALUE sets one member of its object.
std::expected<nlohmann::json, std::string> edit_options_request(std::string_view group, std::string_view word,
                                                                std::span<const EditOptionArg> options);

// The request of the options decoded into the edit. Errors: "no GROUP edit `WORD`: ...",
// "`FLAG` does not apply to `GROUP WORD`", "`FLAG` takes DESCRIPTION, not `VALUE`" and
// "`GROUP WORD`: MESSAGE" with the JSON reader's message.
std::expected<ops::Edit, std::string> edit_options_to_params(std::string_view group, std::string_view word,
                                                             std::span<const EditOptionArg> options);

}  // namespace quintavel::cli
