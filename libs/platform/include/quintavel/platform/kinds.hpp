// The kind of a file by its extension, and the external programs that run jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quintavel::platform {

enum class FileKind : std::uint8_t {
    Image = 0,
    Video = 1,
    Audio = 2,
    Pdf = 3,
    Document = 4,
    Spreadsheet = 5,
    Presentation = 6,
    Subtitle = 7,
    Archive = 8,
    Other = 9,
};

// "image", "video", ... "other".
std::string_view file_kind_name(FileKind kind);
// The kind by the lower-cased extension of the file name.
FileKind file_kind(const std::filesystem::path& path);
// The extension (text after the last dot of the file name, not a leading dot), ASCII
// lower-cased; empty when there is none or it is not valid UTF-8.
std::string extension_lowercase(const std::filesystem::path& path);

enum class ToolKind : std::uint8_t {
    Ffmpeg = 0,
    Ghostscript = 1,
    LibreOffice = 2,
    Builtin = 3,
};
// Editor rows of the operation catalogue carry this value for "no program".
inline constexpr std::uint8_t NO_TOOL = 255;

// "FFmpeg", "Ghostscript", "LibreOffice", "Quintavel".
std::string_view tool_display_name(ToolKind tool);

// True when the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace quintavel::platform
