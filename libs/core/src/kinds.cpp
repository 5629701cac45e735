/*
 * Sorts paths into file kinds by their extension, and holds the UTF-8 check and repair used for
 * extensions, paths and document text. file_kind takes the extension from extension_lowercase and
 * searches a constant table for it; the file itself is never opened. is_valid_utf8 and utf8_lossy
 * both walk the text with utf8_sequence, so they agree on what counts as valid. The functions
 * share no changing state and depend only on their arguments and constants.
 */
#include "quintavel/core/kinds.hpp"

#include <array>
#include <optional>

#include "quintavel/platform/brand.hpp"

namespace quintavel::core {

namespace {

// Unused extension slots are empty strings, which searches must skip. The video row fills all
// twelve, so one more entry there needs a larger array.
struct KindRow {
    FileKind kind;
    std::string_view name;
    std::array<std::string_view, 12> extensions;
};

// file_kind_name uses the enum's value as the row index, so the rows must stay in the order of
// FileKind's values.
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
    // A dot at the start marks a hidden file, so ".png" has no extension; "a.tar.gz" gives "gz",
    // and "a." gives an empty string.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

std::string_view file_kind_name(FileKind kind) {
    auto index = static_cast<std::size_t>(kind);
    return index < KINDS.size() ? KINDS[index].name : "other";
}

// Only ASCII letters are folded, independent of the locale. No extension, an empty one and one
// that is not valid UTF-8 all give an empty string.
std::string extension_lowercase(const std::filesystem::path& path) {
    auto ext = raw_extension(path);
    if (!ext || !is_valid_utf8(*ext)) return {};
    for (char& c : *ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return *ext;
}

FileKind file_kind(const std::filesystem::path& path) {
    std::string ext = extension_lowercase(path);
    if (ext.empty()) return FileKind::Other;
    for (const auto& row : KINDS) {
        for (auto candidate : row.extensions) {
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

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid. With
// `invalid_prefix`, an invalid sequence reports how many bytes of it (at least 1) form the longest
// start of a valid one, so that it is replaced by a single U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* invalid_prefix = nullptr) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (invalid_prefix != nullptr) *invalid_prefix = 1;
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // These bounds apply to the second byte only. E0 and F0 raise the low bound to refuse overlong
    // forms, ED lowers the high one to refuse surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k < len; ++k) {
        bool ok = i + k < s.size() && byte(i + k) >= (k == 1 ? lo : 0x80) && byte(i + k) <= (k == 1 ? hi : 0xBF);
        if (!ok) {
            // The k bytes before the failing one were a good start. For E2 82 41 the check fails
            // at k = 2, so utf8_lossy writes one U+FFFD for two bytes and goes on at "A".
            if (invalid_prefix != nullptr) *invalid_prefix = k;
            return 0;
        }
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_sequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Valid sequences are copied as they are. The result can outgrow the reserved size, since a single
// bad byte becomes the three bytes of U+FFFD.
std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 1;
        std::size_t n = utf8_sequence(text, i, &bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace quintavel::core
