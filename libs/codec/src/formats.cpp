// Telling a picture file's format: signatures of the first bytes and the extension table.
#include <array>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

// The switch has no default label, so a compiler with switch warnings on can point out a kind
// added to SourceKind but not named here. A value outside the enumerators falls through to the
// last return, so the result is never null.
const char* source_kind_name(SourceKind kind) {
    switch (kind) {
    case SourceKind::Png: return "PNG";
    case SourceKind::Jpeg: return "JPEG";
    case SourceKind::Gif: return "GIF";
    case SourceKind::Webp: return "WebP";
    case SourceKind::Tiff: return "TIFF";
    case SourceKind::Bmp: return "BMP";
    case SourceKind::Ico: return "ICO";
    case SourceKind::OpenExr: return "OpenEXR";
    case SourceKind::Hdr: return "Radiance HDR";
    case SourceKind::Pnm: return "PNM";
    case SourceKind::Tga: return "TGA";
    case SourceKind::Dds: return "DDS";
    case SourceKind::Farbfeld: return "farbfeld";
    case SourceKind::Qoi: return "QOI";
    case SourceKind::Avif: return "AVIF";
    }
    return "unknown";
}

// Maps a source kind to the format used when the output should stay in the source's own format.
// Kinds that share no enumerator with PictureFormat here, such as OpenExr or Avif, give None, and
// the caller has to handle that value.
PictureFormat source_output_format(SourceKind kind) {
    switch (kind) {
    case SourceKind::Png: return PictureFormat::Png;
    case SourceKind::Jpeg: return PictureFormat::Jpeg;
    case SourceKind::Gif: return PictureFormat::Gif;
    case SourceKind::Webp: return PictureFormat::Webp;
    case SourceKind::Tiff: return PictureFormat::Tiff;
    case SourceKind::Bmp: return PictureFormat::Bmp;
    case SourceKind::Ico: return PictureFormat::Ico;
    default: return PictureFormat::None;
    }
}

namespace {

// One signature: its bytes, with '?' positions marked in `wild`.
struct Signature {
    // May contain zero bytes, as the TIFF and ICO entries do, so `length` is stored beside it and
    // strlen must not be used on it.
    const char* bytes;
    std::size_t length;
    const char* wild;  // same length; '?' = not compared, or null
    SourceKind kind;
};

// The table is searched from the top and the first full match wins, so a new entry that overlaps
// an existing one must be placed with that in mind. Tga has no entry and can only be found through
// its extension. The wildcards skip size fields: bytes 4 to 7 of a RIFF file change with its
// length.
constexpr Signature SIGNATURES[] = {
    {"\x89PNG\r\n\x1a\n", 8, nullptr, SourceKind::Png},
    {"\xff\xd8\xff", 3, nullptr, SourceKind::Jpeg},
    {"GIF89a", 6, nullptr, SourceKind::Gif},
    {"GIF87a", 6, nullptr, SourceKind::Gif},
    {"RIFF\0\0\0\0WEBP", 12, "....????....", SourceKind::Webp},
    {"MM\0\x2a", 4, nullptr, SourceKind::Tiff},
    {"II\x2a\0", 4, nullptr, SourceKind::Tiff},
    {"DDS ", 4, nullptr, SourceKind::Dds},
    {"BM", 2, nullptr, SourceKind::Bmp},
    {"\0\0\x01\0", 4, nullptr, SourceKind::Ico},
    {"#?RADIANCE", 10, nullptr, SourceKind::Hdr},
    {"\0\0\0\0ftypavif", 12, "..??........", SourceKind::Avif},
    {"\x76\x2f\x31\x01", 4, nullptr, SourceKind::OpenExr},
    {"qoif", 4, nullptr, SourceKind::Qoi},
    {"P1", 2, nullptr, SourceKind::Pnm},
    {"P2", 2, nullptr, SourceKind::Pnm},
    {"P3", 2, nullptr, SourceKind::Pnm},
    {"P4", 2, nullptr, SourceKind::Pnm},
    {"P5", 2, nullptr, SourceKind::Pnm},
    {"P6", 2, nullptr, SourceKind::Pnm},
    {"P7", 2, nullptr, SourceKind::Pnm},
    {"farbfeld", 8, nullptr, SourceKind::Farbfeld},
};

struct ExtensionEntry {
    const char* extension;
    SourceKind kind;
};

// Extensions must be written in lower case without the dot, because the lookup lowers its argument
// and then compares for equality. An entry with a capital letter would never match.
constexpr ExtensionEntry EXTENSIONS[] = {
    {"png", SourceKind::Png},      {"apng", SourceKind::Png},     {"jpg", SourceKind::Jpeg},
    {"jpeg", SourceKind::Jpeg},    {"jpe", SourceKind::Jpeg},     {"jfif", SourceKind::Jpeg},
    {"pjpeg", SourceKind::Jpeg},   {"pjp", SourceKind::Jpeg},     {"gif", SourceKind::Gif},
    {"webp", SourceKind::Webp},    {"tif", SourceKind::Tiff},     {"tiff", SourceKind::Tiff},
    {"bmp", SourceKind::Bmp},      {"dib", SourceKind::Bmp},      {"ico", SourceKind::Ico},
    {"exr", SourceKind::OpenExr},  {"hdr", SourceKind::Hdr},      {"pic", SourceKind::Hdr},
    {"pbm", SourceKind::Pnm},      {"pgm", SourceKind::Pnm},      {"ppm", SourceKind::Pnm},
    {"pam", SourceKind::Pnm},      {"pnm", SourceKind::Pnm},      {"tga", SourceKind::Tga},
    {"icb", SourceKind::Tga},      {"vda", SourceKind::Tga},      {"vst", SourceKind::Tga},
    {"dds", SourceKind::Dds},      {"ff", SourceKind::Farbfeld},  {"farbfeld", SourceKind::Farbfeld},
    {"qoi", SourceKind::Qoi},      {"avif", SourceKind::Avif},
};

}  // namespace

std::optional<SourceKind> sniff_signature(std::span<const std::uint8_t> head) {
    // The longest signature has 12 bytes, so the cut at 16 loses nothing; a longer signature would
    // need a larger limit.
    if (head.size() > 16) head = head.first(16);
    for (const Signature& sig : SIGNATURES) {
        // A short head rules out only the signatures longer than itself: with 3 bytes, "BM" and
        // the JPEG entry can still match.
        if (sig.length > head.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < sig.length && match; ++i) {
            if (sig.wild != nullptr && sig.wild[i] == '?') continue;
            // The cast is needed where char is signed: there '\x89' is -119 and would never equal
            // the byte 137 from the file.
            match = head[i] == static_cast<std::uint8_t>(sig.bytes[i]);
        }
        if (match) return sig.kind;
    }
    return std::nullopt;
}

namespace {

// Extensions compare without regard to the case of their ASCII letters.
std::string lowercase_extension(std::string_view extension) {
    std::string lower(extension);
    for (char& c : lower) {
        // Done by hand rather than with tolower, so the result does not depend on the locale and
        // bytes outside A to Z stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::optional<SourceKind> kind_from_extension(std::string_view extension) {
    const std::string lower = lowercase_extension(extension);
    for (const ExtensionEntry& e : EXTENSIONS) {
        if (lower == e.extension) return e.kind;
    }
    return std::nullopt;
}

}  // namespace quintavel::codec::detail

namespace quintavel::codec {

// Deliberately a separate list from EXTENSIONS: it also accepts "pdf", which is no source kind,
// and it leaves out reading aliases such as "jfif" or "dib", which give None here.
PictureFormat output_format_from_extension(std::string_view extension) {
    const std::string lower = detail::lowercase_extension(extension);
    if (lower == "png") return PictureFormat::Png;
    if (lower == "jpg" || lower == "jpeg") return PictureFormat::Jpeg;
    if (lower == "webp") return PictureFormat::Webp;
    if (lower == "bmp") return PictureFormat::Bmp;
    if (lower == "tif" || lower == "tiff") return PictureFormat::Tiff;
    if (lower == "gif") return PictureFormat::Gif;
    if (lower == "ico") return PictureFormat::Ico;
    if (lower == "pdf") return PictureFormat::Pdf;
    return PictureFormat::None;
}

}  // namespace quintavel::codec
