// The stored help texts of quintavel-cli and its version line.
#pragma once

#include "quintavel/version.hpp"

#include <string_view>

#include "commands.hpp"

namespace quintavel::cli {

// "quintavel-cli VERSION" and a line break.
inline constexpr std::string_view VERSION_LINE = "quintavel-cli " QUINTAVEL_VERSION_TEXT "\n";

// The general help, printed for `help` and for a command line without a command word.
std::string_view general_help_text();

// The version line.
std::string_view version_line();

// The help of one command; tools, notices, help and version have none of their own and give the
// general text.
std::string_view command_help_text(CliCommand command);

}  // namespace quintavel::cli
