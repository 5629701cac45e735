// Reading a whole file into memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quintavel::core::detail {

// The file's bytes, or the errno of the failing call (ENOENT when it does not exist). The room
// for them is taken once, at the size the file has when opened.
std::expected<std::string, int> whole_file(const std::filesystem::path& path);

}  // namespace quintavel::core::detail
