/*
 * Writes ZIP archives in a single forward pass through a sink, without ever going back. `add`
 * sends a member's header and data at once and remembers an entry for it; `finish` turns those
 * entries into the central directory that closes the archive. `offset_` counts the bytes the sink
 * accepted and so gives each member's position. The format is the plain 32-bit one, and whatever
 * would not fit its fields is refused. `zip_in_memory` drives the same writer with a string as the
 * sink.
 */
#include "quintavel/core/zip_writer.hpp"

#include <zlib.h>

#include <limits>

namespace quintavel::core {

namespace {

constexpr std::uint16_t VERSION = 20;             // 2.0: deflate, folders
// The high byte names the system, 3 for Unix, which tells unpackers to read the mode from the
// external attributes.
constexpr std::uint16_t MADE_BY_UNIX = (3 << 8) | VERSION;
constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;  // the name is UTF-8
// A size or offset equal to this value is refused as well, because in a 32-bit field it means that
// the real one is in a ZIP64 record.
constexpr std::uint64_t LIMIT_32 = std::numeric_limits<std::uint32_t>::max();

// ZIP fields are little-endian; writing byte by byte gives the same result on any machine: 0x0800
// becomes 00 08.
void le16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Raw deflate (no zlib header) of the whole input at the default level.
std::expected<std::string, std::string> deflate_raw(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits ask for raw deflate, which is what ZIP members hold, with a window of
    // 2^15 bytes.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected("could not start compressing");
    // With room for the worst case, one call with `Z_FINISH` can complete the stream, so no loop
    // is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    // zlib's input pointer may not be const, but it only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // The status is looked at after `deflateEnd`, so the compressor's memory is freed on failure
    // too.
    if (status != Z_STREAM_END) return std::unexpected("could not compress a member");
    return out;
}

}  // namespace

std::expected<void, std::string> ZipWriter::put(std::string_view bytes) {
    if (!sink_(bytes)) return std::unexpected("could not write the archive");
    // Counted only after the sink accepted the bytes, as later members and the directory take
    // their positions from it.
    offset_ += bytes.size();
    return {};
}

std::expected<void, std::string> ZipWriter::add(std::string_view name, std::string_view bytes, ZipMethod method,
                                                DosTime time) {
    if (finished_) return std::unexpected("the archive is already finished");
    if (name.empty() || name.size() > 0xFFFF) return std::unexpected("a member name is empty or too long");
    // Checked before anything is written, so a refused member leaves the archive as it was. It
    // also keeps the casts to 32 bits below from cutting off the size and the offset.
    if (bytes.size() >= LIMIT_32 || offset_ >= LIMIT_32 || entries_.size() >= 0xFFFF)
        return std::unexpected("the archive is too large");

    // Holds the compressed bytes while `data` points to them, so it must live until they are
    // written; a stored member is written straight from the caller's bytes.
    std::string stored;
    std::string_view data = bytes;
    if (method == ZipMethod::Deflate) {
        auto packed = deflate_raw(bytes);
        if (!packed) return std::unexpected(packed.error());
        stored = std::move(*packed);
        data = stored;
    }
    // The entry is built before the header goes out because `offset_` must still be the header's
    // own position. The checksum covers the uncompressed bytes, whatever the method.
    Entry entry{std::string(name),
                static_cast<std::uint16_t>(method == ZipMethod::Deflate ? 8 : 0),
                time,
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                 static_cast<uInt>(bytes.size()))),
                static_cast<std::uint32_t>(data.size()),
                static_cast<std::uint32_t>(bytes.size()),
                static_cast<std::uint32_t>(offset_)};

    // Thirty bytes in a fixed order, then the name. Checksum and sizes are already known, so they
    // go in front of the data and nothing has to follow it.
    std::string header;
    le32(header, 0x04034b50);
    le16(header, VERSION);
    le16(header, is_ascii(name) ? 0 : FLAG_UTF8_NAME);
    le16(header, entry.method);
    le16(header, entry.time.time);
    le16(header, entry.time.date);
    le32(header, entry.crc);
    le32(header, entry.compressed);
    le32(header, entry.size);
    le16(header, static_cast<std::uint16_t>(name.size()));
    le16(header, 0);
    header.append(name);
    if (auto ok = put(header); !ok) return ok;
    if (auto ok = put(data); !ok) return ok;
    // Only a member that was written completely gets into the directory.
    entries_.push_back(std::move(entry));
    return {};
}

std::expected<void, std::string> ZipWriter::finish() {
    if (finished_) return {};
    // Set before any writing: from here on `add` refuses members, and another `finish` returns
    // without writing.
    finished_ = true;
    if (offset_ >= LIMIT_32) return std::unexpected("the archive is too large");
    const std::uint64_t directory_start = offset_;
    std::string directory;
    // Each record is 46 bytes plus the name and repeats the values of the member's own header,
    // from the same entry.
    for (const Entry& entry : entries_) {
        le32(directory, 0x02014b50);
        le16(directory, MADE_BY_UNIX);
        le16(directory, VERSION);
        le16(directory, is_ascii(entry.name) ? 0 : FLAG_UTF8_NAME);
        le16(directory, entry.method);
        le16(directory, entry.time.time);
        le16(directory, entry.time.date);
        le32(directory, entry.crc);
        le32(directory, entry.compressed);
        le32(directory, entry.size);
        le16(directory, static_cast<std::uint16_t>(entry.name.size()));
        le16(directory, 0);  // extra
        le16(directory, 0);  // comment
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        // External attributes: Unix mode in the high half (so unpackers neither translate the
        // names from an old DOS code page nor give files no permissions), DOS folder bit low.
        le32(directory, entry.name.ends_with('/') ? (040755u << 16) | 0x10 : (0100644u << 16));
        le32(directory, entry.offset);
        directory.append(entry.name);
    }
    if (directory_start + directory.size() >= LIMIT_32) return std::unexpected("the archive is too large");
    // Taken before the end record is appended to the same string, since the size covers the
    // directory records alone.
    const auto directory_size = static_cast<std::uint32_t>(directory.size());
    le32(directory, 0x06054b50);
    le16(directory, 0);  // this disk
    le16(directory, 0);  // the directory's disk
    // The count appears twice: the members on this disk and those in the whole archive, which are
    // the same for a single file.
    le16(directory, static_cast<std::uint16_t>(entries_.size()));
    le16(directory, static_cast<std::uint16_t>(entries_.size()));
    le32(directory, directory_size);
    le32(directory, static_cast<std::uint32_t>(directory_start));
    le16(directory, 0);  // comment
    return put(directory);
}

std::expected<std::string, std::string> zip_in_memory(std::span<const ZipMember> members, bool mimetype_first) {
    std::string archive;
    ZipWriter writer([&archive](std::string_view bytes) {
        archive.append(bytes);
        return true;
    });
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Formats such as EPUB and OpenDocument want their `mimetype` member first and
        // uncompressed. It is the position that decides here, not the name, so the caller must put
        // that member in front.
        const ZipMethod method = mimetype_first && i == 0 ? ZipMethod::Stored : ZipMethod::Deflate;
        if (auto ok = writer.add(members[i].name, members[i].bytes, method); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = writer.finish(); !ok) return std::unexpected(ok.error());
    return archive;
}

}  // namespace quintavel::core
