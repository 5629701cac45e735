// Reading the text of a `--params` file safely: bounded in size, never a folder or a device,
// every failure a message rather than an exception.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace quintavel::cli {

// The largest parameters file read.
inline constexpr std::size_t PARAMS_FILE_LIMIT = std::size_t{16} << 20;

// The whole text of the file at `path`: a regular file or a pipe (`--params <(...)`). The error
// is the message for "FILE: MESSAGE": the system's text for a file that cannot be opened or
// read, or what is wrong with it (a folder, a device, too large).
std::expected<std::string, std::string> read_params_file(const std::string& path);

}  // namespace quintavel::cli
