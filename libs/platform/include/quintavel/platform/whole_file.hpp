// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quintavel::platform::detail {

// The file's bytes, or the errno of the failing call (ENOENT when it does not exist). The room
// for them is taken once, at the size the file has when opened.
std::expected<std::string, int> whole_file(const std::filesystem::path& path);
// The same, as bytes. A folder fails with EISDIR.
std::expected<std::vector<std::uint8_t>, int> whole_file_bytes(const std::filesystem::path& path);

}  // namespace quintavel::platform::detail
