// A JPEG file without its metadata segments, for embedding a photo where its EXIF block (with
// the place it was taken), XMP, captions and comments must not go along.
#include <cstring>

#include "quintavel/codec/pdf.hpp"

namespace quintavel::codec {

namespace {

constexpr std::uint8_t SOS = 0xDA;
constexpr std::uint8_t EOI = 0xD9;

bool is_standalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool starts_with(std::span<const std::uint8_t> payload, std::string_view text) {
    return payload.size() >= text.size() && std::memcmp(payload.data(), text.data(), text.size()) == 0;
}

// The segments a decoder needs are kept: JFIF (APP0), the colour profile (APP2 "ICC_PROFILE")
// and Adobe's colour transform (APP14); the other application segments only describe the
// picture (EXIF, XMP, Photoshop and IPTC records, FlashPix, the index of further pictures, vendor
// notes), as do comments.
bool is_metadata(std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (marker == 0xFE) return true;
    if (marker < 0xE0 || marker > 0xEF) return false;
    if (marker == 0xE0 || marker == 0xEE) return false;
    if (marker == 0xE2) return !starts_with(payload, std::string_view("ICC_PROFILE\0", 12));
    return true;
}

}  // namespace

std::vector<std::uint8_t> jpeg_without_metadata(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {bytes.begin(), bytes.end()};
    std::vector<std::uint8_t> out;
    out.reserve(n);
    auto copy = [&](std::size_t from, std::size_t to) { out.insert(out.end(), bytes.begin() + from, bytes.begin() + to); };
    copy(0, 2);
    std::size_t pos = 2;
    while (pos < n) {
        if (bytes[pos] != 0xFF || pos + 1 >= n) break;
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // a fill byte
            ++pos;
            continue;
        }
        if (marker == EOI) {
            // The end of the picture: whatever follows (further pictures, with their own
            // metadata) stays behind.
            copy(pos, pos + 2);
            return out;
        }
        if (is_standalone(marker)) {
            copy(pos, pos + 2);
            pos += 2;
            continue;
        }
        if (pos + 3 >= n) break;
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        const std::size_t end = pos + 2 + length;
        if (length < 2 || end > n) break;
        if (!is_metadata(marker, bytes.subspan(pos + 4, length - 2))) copy(pos, end);
        pos = end;
        if (marker == SOS) {
            // The compressed data runs up to the next marker other than a restart marker; a
            // zero after 0xFF is a stuffed data byte.
            const std::size_t start = pos;
            while (pos + 1 < n && !(bytes[pos] == 0xFF && bytes[pos + 1] != 0 && bytes[pos + 1] != 0xFF &&
                                    !is_standalone(bytes[pos + 1]))) {
                ++pos;
            }
            if (pos + 1 >= n) pos = n;
            copy(start, pos);
        }
    }
    // Data that does not parse goes along as it is.
    copy(pos, n);
    return out;
}

}  // namespace quintavel::codec
