// `--params FILE.json`: the parameters of the command's edit taken from a JSON file.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "quintavel/ops/edit.hpp"

#include "exit.hpp"

namespace quintavel::cli {

// The largest parameters file read.
inline constexpr std::size_t PARAMS_FILE_LIMIT = std::size_t{16} << 20;

// The whole text of the file at `path`: a regular file or a pipe (`--params <(...)`), read
// safely: bounded in size, never a folder or a device, every failure a message rather than an
// exception. The error is the MESSAGE of "FILE: MESSAGE": the system's text for a file that
// cannot be opened or read, or what is wrong with it (a folder, a device, too large).
std::expected<std::string, std::string> read_params_file(const std::string& path);

// The text of the file; errors are usage errors "FILE: WHY" (read_params_file).
std::expected<std::string, CliError> read_params_text(const std::string& path);

// The file's text read as the parameters of the command's edit. The top level is an object
// (null counts as an empty one); its "edit", when it holds a text, must name the command's edit,
// else "these are parameters for `FILE'S`, not `COMMAND'S`"; the object is then decoded as that
// edit. Every refusal is the usage error "FILE: MESSAGE", FILE being `path` as given.
std::expected<ops::Edit, CliError> edit_from_params_text(std::string_view path, const std::string& text,
                                                         const ops::Edit& command_edit);

// Both: the file read, then decoded.
std::expected<ops::Edit, CliError> edit_from_params_file(const std::string& path, const ops::Edit& command_edit);

}  // namespace quintavel::cli
