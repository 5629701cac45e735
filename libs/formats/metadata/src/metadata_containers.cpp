// JPEG segments, PNG chunks and WebP RIFF chunks: splitting a picture file into its parts and
// writing it back byte for byte. The picture data (the entropy-coded scans, IDAT, VP8/VP8L) is
// carried as opaque bytes and never decoded.
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::metadata {

namespace {

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

std::uint32_t read_be32(std::string_view s, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(s[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(s[at + 3])};
}

std::uint32_t read_le32(std::string_view s, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(s[at])} |
           (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 8) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 3])} << 24);
}

void append_be32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void append_le32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 24);
}

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool standalone_marker(unsigned char m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD9); }

// After a start-of-scan header: the entropy-coded data runs to the first marker that is neither a
// stuffed zero (FF 00) nor a restart marker (FF D0 to D7); fill bytes (FF FF ...) before that
// marker belong to the data. Returns the position of the FF that starts the next marker, or the
// end of the bytes.
std::size_t scan_end(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const std::size_t ff = s.find('\xFF', i);
        if (ff == std::string_view::npos) return s.size();
        std::size_t j = ff;
        while (j + 1 < s.size() && static_cast<unsigned char>(s[j + 1]) == 0xFF) ++j;
        if (j + 1 >= s.size()) return s.size();
        const auto m = static_cast<unsigned char>(s[j + 1]);
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
            i = j + 2;
            continue;
        }
        return j;  // the last FF of a fill run starts the marker
    }
    return s.size();
}

// With `owned` (the buffer that `s` views), the longest scan's data is moved out of that buffer
// instead of being copied.
std::expected<PictureContainer, std::string> parse_jpeg(std::string_view s, std::string* owned) {
    PictureContainer c;
    std::size_t longest_part = 0, longest_at = 0, longest_size = 0;
    c.format = PictureContainer::Format::Jpeg;
    std::size_t i = 0;
    bool seen_eoi = false;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) != 0xFF || i + 1 >= s.size())
            return std::unexpected("expected a JPEG marker at byte " + std::to_string(i));
        const auto m = static_cast<unsigned char>(s[i + 1]);
        if (m == 0xFF || m == 0x00) return std::unexpected("invalid JPEG marker at byte " + std::to_string(i));
        PicturePart part;
        part.marker = m;
        i += 2;
        if (!standalone_marker(m)) {
            if (i + 2 > s.size()) return std::unexpected("truncated JPEG segment length");
            const std::size_t length = (std::size_t{static_cast<unsigned char>(s[i])} << 8) |
                                       static_cast<unsigned char>(s[i + 1]);
            if (length < 2) return std::unexpected("invalid JPEG segment length");
            if (i + length > s.size()) return std::unexpected("truncated JPEG segment");
            part.data.assign(s.substr(i + 2, length - 2));
            i += length;
        }
        if (c.parts.empty() && m != 0xD8) return std::unexpected("missing JPEG start-of-image marker");
        if (m == 0xD9) {
            // Everything after the end-of-image marker (MPF secondary pictures, trailers) stays.
            part.trailer.assign(s.substr(i));
            i = s.size();
            seen_eoi = true;
        } else if (m == 0xDA || (m >= 0xD0 && m <= 0xD7)) {
            const std::size_t end = scan_end(s, i);
            if (owned != nullptr && end - i > longest_size) {
                // Filled in at the end: the longest scan is taken from the buffer itself.
                if (longest_size > 0) c.parts[longest_part].trailer.assign(s.substr(longest_at, longest_size));
                longest_part = c.parts.size();
                longest_at = i;
                longest_size = end - i;
            } else {
                part.trailer.assign(s.substr(i, end - i));
            }
            i = end;
        } else {
            // Fill bytes before the next marker are kept with this segment.
            std::size_t j = i;
            while (j + 1 < s.size() && static_cast<unsigned char>(s[j]) == 0xFF &&
                   static_cast<unsigned char>(s[j + 1]) == 0xFF)
                ++j;
            part.trailer.assign(s.substr(i, j - i));
            i = j;
        }
        c.parts.push_back(std::move(part));
    }
    // A picture cut off inside its last scan (common with interrupted copies) is kept as it is.
    if (!seen_eoi && (c.parts.empty() || c.parts.back().marker != 0xDA))
        return std::unexpected("missing JPEG end-of-image marker");
    if (owned != nullptr && longest_size > 0) {
        // Everything else was copied out; the buffer becomes the scan's data (shifted in place,
        // so no second buffer of the picture's size is made).
        owned->resize(longest_at + longest_size);
        owned->erase(0, longest_at);
        c.parts[longest_part].trailer = std::move(*owned);
    }
    return c;
}

std::expected<PictureContainer, std::string> parse_png(std::string_view s) {
    PictureContainer c;
    c.format = PictureContainer::Format::Png;
    std::size_t i = PNG_SIGNATURE.size();
    bool seen_end = false;
    while (i < s.size()) {
        if (i + 12 > s.size()) return std::unexpected("truncated PNG chunk");
        const std::uint32_t length = read_be32(s, i);
        if (length > 0x7FFFFFFFu || length > s.size() - i - 12) return std::unexpected("truncated PNG chunk");
        PicturePart part;
        part.id.assign(s.substr(i + 4, 4));
        for (char ch : part.id) {
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')))
                return std::unexpected("invalid PNG chunk type");
        }
        part.data.assign(s.substr(i + 8, length));
        // The stored CRC is kept, so an unchanged chunk is written back as it was.
        part.trailer.assign(s.substr(i + 8 + length, 4));
        i += 12 + std::size_t{length};
        const bool end = part.id == "IEND";
        c.parts.push_back(std::move(part));
        if (end) {
            seen_end = true;
            break;
        }
    }
    if (c.parts.empty() || c.parts.front().id != "IHDR") return std::unexpected("missing PNG header chunk");
    if (!seen_end) return std::unexpected("missing PNG end chunk");
    c.tail.assign(s.substr(i));
    return c;
}

std::expected<PictureContainer, std::string> parse_webp(std::string_view s) {
    PictureContainer c;
    c.format = PictureContainer::Format::Webp;
    const std::uint32_t riff_size = read_le32(s, 4);
    if (riff_size < 4 || riff_size > s.size() - 8) return std::unexpected("RIFF size beyond the end of the file");
    const std::size_t end = 8 + std::size_t{riff_size};
    std::size_t i = 12;
    while (i < end) {
        if (i + 8 > end) return std::unexpected("truncated RIFF chunk header");
        const std::uint32_t size = read_le32(s, i + 4);
        if (size > end - i - 8) return std::unexpected("truncated RIFF chunk");
        PicturePart part;
        part.id.assign(s.substr(i, 4));
        part.data.assign(s.substr(i + 8, size));
        i += 8 + std::size_t{size};
        if (size % 2 == 1 && i < end) {
            // The padding byte is kept as it was.
            part.trailer.assign(s.substr(i, 1));
            ++i;
        }
        c.parts.push_back(std::move(part));
    }
    if (c.parts.empty()) return std::unexpected("no WebP chunks");
    c.tail.assign(s.substr(end));
    return c;
}

}  // namespace

std::optional<PictureContainer::Format> picture_format_of(std::string_view bytes) {
    // Four bytes at least: SOI and EOI alone are what stripping a JPEG without a frame leaves.
    if (bytes.size() >= 4 && bytes.starts_with("\xFF\xD8\xFF")) return PictureContainer::Format::Jpeg;
    if (bytes.starts_with(PNG_SIGNATURE)) return PictureContainer::Format::Png;
    if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return PictureContainer::Format::Webp;
    return std::nullopt;
}

std::expected<PictureContainer, std::string> parse_picture_container(std::string_view bytes) {
    const auto format = picture_format_of(bytes);
    if (!format) return std::unexpected(std::string("not a JPEG, PNG or WebP file"));
    switch (*format) {
        case PictureContainer::Format::Jpeg: return parse_jpeg(bytes, nullptr);
        case PictureContainer::Format::Png: return parse_png(bytes);
        case PictureContainer::Format::Webp: return parse_webp(bytes);
    }
    return std::unexpected(std::string("not a JPEG, PNG or WebP file"));
}

std::expected<PictureContainer, std::string> parse_picture_file_bytes(std::string bytes) {
    if (picture_format_of(bytes) == PictureContainer::Format::Jpeg) return parse_jpeg(bytes, &bytes);
    return parse_picture_container(bytes);
}

std::string png_chunk_crc(std::string_view id, std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(id.data()), static_cast<uInt>(id.size()));
    // zlib takes at most 4 GiB at a time; chunks are below 2 GiB.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    std::string out;
    append_be32(out, static_cast<std::uint32_t>(crc));
    return out;
}

PicturePart webp_chunk(std::string id, std::string data) {
    PicturePart part;
    part.id = std::move(id);
    part.data = std::move(data);
    if (part.data.size() % 2 == 1) part.trailer.assign(1, '\0');
    return part;
}

PicturePart png_chunk(std::string id, std::string data) {
    PicturePart part;
    part.id = std::move(id);
    part.data = std::move(data);
    return part;  // the CRC is computed when written
}

namespace {

// The container as a list of pieces: the small headers written into `heads` (reserved up front,
// so the views stay valid), the contents viewed where they are.
std::vector<std::string_view> container_pieces(PictureContainer::Format format,
                                               std::span<const PicturePart* const> parts, std::string_view tail,
                                               std::string& heads) {
    std::vector<std::string_view> pieces;
    pieces.reserve(parts.size() * 4 + 4);
    heads.clear();
    heads.reserve(parts.size() * 12 + 16);
    auto head = [&](std::string_view bytes) {
        const std::size_t at = heads.size();
        heads += bytes;
        pieces.emplace_back(heads.data() + at, bytes.size());
    };
    auto body = [&](std::string_view bytes) {
        if (!bytes.empty()) pieces.push_back(bytes);
    };
    std::string h;
    switch (format) {
        case PictureContainer::Format::Jpeg:
            for (const PicturePart* part : parts) {
                const PicturePart& p = *part;
                h = "\xFF";
                h += static_cast<char>(p.marker);
                if (!standalone_marker(p.marker)) {
                    const std::size_t length = p.data.size() + 2;
                    h += static_cast<char>(length >> 8);
                    h += static_cast<char>(length & 0xFF);
                }
                head(h);
                body(p.data);
                body(p.trailer);
            }
            break;
        case PictureContainer::Format::Png:
            head(PNG_SIGNATURE);
            for (const PicturePart* part : parts) {
                const PicturePart& p = *part;
                h.clear();
                append_be32(h, static_cast<std::uint32_t>(p.data.size()));
                h += p.id;
                head(h);
                body(p.data);
                if (p.trailer.size() == 4) {
                    body(p.trailer);
                } else {
                    head(png_chunk_crc(p.id, p.data));
                }
            }
            break;
        case PictureContainer::Format::Webp: {
            std::size_t riff = 4;
            for (const PicturePart* p : parts) riff += 8 + p->data.size() + p->trailer.size();
            h = "RIFF";
            append_le32(h, static_cast<std::uint32_t>(riff));
            h += "WEBP";
            head(h);
            for (const PicturePart* part : parts) {
                const PicturePart& p = *part;
                h = p.id;
                append_le32(h, static_cast<std::uint32_t>(p.data.size()));
                head(h);
                body(p.data);
                // The padding byte of an odd chunk as it was read (a last chunk may lack it);
                // chunks made here carry a zero byte (webp_chunk).
                body(p.trailer);
            }
            break;
        }
    }
    body(tail);
    return pieces;
}

std::vector<const PicturePart*> part_pointers(const PictureContainer& c) {
    std::vector<const PicturePart*> parts;
    parts.reserve(c.parts.size());
    for (const PicturePart& p : c.parts) parts.push_back(&p);
    return parts;
}

}  // namespace

std::string container_bytes(const PictureContainer& c) {
    std::string heads;
    const std::vector<std::string_view> pieces = container_pieces(c.format, part_pointers(c), c.tail, heads);
    std::size_t total = 0;
    for (std::string_view p : pieces) total += p.size();
    std::string out;
    out.reserve(total);
    for (std::string_view p : pieces) out += p;
    return out;
}

platform::CoreResult<void> write_container(const std::filesystem::path& path, const PictureContainer& c) {
    return write_parts(path, c.format, part_pointers(c), c.tail);
}

platform::CoreResult<void> write_parts(const std::filesystem::path& path, PictureContainer::Format format,
                             std::span<const PicturePart* const> parts, std::string_view tail) {
    std::string heads;
    const std::vector<std::string_view> pieces = container_pieces(format, parts, tail, heads);
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(platform::CoreError::io_errno(errno));
    std::vector<iovec> io;
    io.reserve(pieces.size());
    for (std::string_view p : pieces) io.push_back({const_cast<char*>(p.data()), p.size()});
    std::size_t first = 0;
    while (first < io.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(io.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd.get(), io.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::CoreError::io_errno(errno));
        }
        auto left = static_cast<std::size_t>(n);
        while (first < io.size() && left >= io[first].iov_len) {
            left -= io[first].iov_len;
            ++first;
        }
        if (left > 0) {
            io[first].iov_base = static_cast<char*>(io[first].iov_base) + left;
            io[first].iov_len -= left;
        }
    }
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(platform::CoreError::io_errno(errno));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Where the metadata blocks are
// ---------------------------------------------------------------------------------------------

bool is_jpeg_exif_segment(const PicturePart& p) {
    return p.marker == 0xE1 && p.data.size() >= 6 && std::string_view(p.data).starts_with(JPEG_EXIF_ID);
}

bool is_jpeg_xmp_segment(const PicturePart& p) {
    return p.marker == 0xE1 && p.data.size() >= XMP_NAMESPACE_ID.size() &&
           std::string_view(p.data).starts_with(XMP_NAMESPACE_ID);
}

bool is_jpeg_extended_xmp_segment(const PicturePart& p) {
    return p.marker == 0xE1 && std::string_view(p.data).starts_with(XMP_EXTENSION_ID);
}

bool is_png_text_chunk(const PicturePart& p) { return p.id == "tEXt" || p.id == "zTXt" || p.id == "iTXt"; }

std::string png_text_keyword(const PicturePart& p) {
    const std::size_t zero = p.data.find('\0');
    return platform::utf8_lossy(std::string_view(p.data).substr(0, zero));
}

std::optional<std::string_view> container_exif_block(const PictureContainer& c) {
    for (const PicturePart& p : c.parts) {
        switch (c.format) {
            case PictureContainer::Format::Jpeg:
                if (is_jpeg_exif_segment(p)) return std::string_view(p.data).substr(JPEG_EXIF_ID.size());
                break;
            case PictureContainer::Format::Png:
                if (p.id == "eXIf") return std::string_view(p.data);
                break;
            case PictureContainer::Format::Webp:
                if (p.id == "EXIF") {
                    std::string_view block = p.data;
                    const bool tiff = block.starts_with(std::string_view("II*\0", 4)) ||
                                      block.starts_with(std::string_view("MM\0*", 4));
                    if (!tiff && block.starts_with(JPEG_EXIF_ID)) block.remove_prefix(JPEG_EXIF_ID.size());
                    return block;
                }
                break;
        }
    }
    return std::nullopt;
}

}  // namespace quintavel::metadata
