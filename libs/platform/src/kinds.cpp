/*
 * Sorts files into kinds by the last extension of their name, without opening them. One table
 * serves both directions: file_kind searches its extensions and returns the row's kind, while
 * file_kind_name uses the kind's number as a row index. Names without a usable extension and
 * unknown extensions both end as Other.
 */
#include "quintavel/platform/kinds.hpp"

#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/utf8.hpp"

#include <array>
#include <optional>

#include "quintavel/platform/brand.hpp"

namespace quintavel::platform {

namespace {

struct KindRow {
    FileKind kind;
    std::string_view name;
    // Unused places stay empty. The video row fills all 12, so one more extension there needs a
    // larger array.
    std::array<std::string_view, 12> extensions;
};

// Rows must stand in the order of the enum's values, or file_kind_name returns another kind's
// name.
constexpr std::array<KindRow, 10> KINDS{{
    {FileKind::Image, "image", {"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico"}},
    {FileKind::Video, "video", {"mp4", "m4v", "mkv", "webm", "mov", "avi", "flv", "wmv", "mpg", "mpeg", "ts", "3gp"}},
    {FileKind::Audio, "audio", {"mp3", "wav", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma", "aif", "aiff"}},
    {FileKind::Pdf, "pdf", {"pdf"}},
    {FileKind::Document, "document", {"doc", "docx", "odt", "rtf", "txt", "md"}},
    {FileKind::Spreadsheet, "spreadsheet", {"xls", "xlsx", "xlsm", "ods", "csv", "tsv"}},
    {FileKind::Presentation, "presentation", {"ppt", "pptx", "odp"}},
    {FileKind::Subtitle, "subtitle", {"srt", "vtt"}},
    {FileKind::Archive, "archive", {"zip", "tar", "gz", "tgz"}},
    {FileKind::Other, "other", {}},
}};

// The raw extension bytes, or none.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".bashrc" has none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

std::string_view file_kind_name(FileKind kind) {
    auto index = static_cast<std::size_t>(kind);
    return index < KINDS.size() ? KINDS[index].name : "other";
}

std::string extension_lowercase(const std::filesystem::path& path) {
    auto ext = raw_extension(path);
    // Bytes that are not valid UTF-8 count as no extension, so callers always get valid text.
    if (!ext || !is_valid_utf8(*ext)) return {};
    return platform::ascii_lowercase(*ext);
}

FileKind file_kind(const std::filesystem::path& path) {
    std::string ext = extension_lowercase(path);
    if (ext.empty()) return FileKind::Other;
    for (const auto& row : KINDS) {
        for (auto candidate : row.extensions) {
            // The empty places are skipped so that they can never match; the comparison is exact,
            // so table entries must be lowercase.
            if (!candidate.empty() && candidate == ext) return row.kind;
        }
    }
    return FileKind::Other;
}

std::string_view tool_display_name(ToolKind tool) {
    switch (tool) {
        case ToolKind::Ffmpeg: return "FFmpeg";
        case ToolKind::Ghostscript: return "Ghostscript";
        case ToolKind::LibreOffice: return "LibreOffice";
        case ToolKind::Builtin: return platform::PRODUCT_NAME;
    }
    return platform::PRODUCT_NAME;
}

}  // namespace quintavel::platform
