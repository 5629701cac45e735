/*
 * Writes ZIP archives front to back through a sink, keeping a list of entries from which the
 * central directory is made at the end. Whole members are compressed and measured before their
 * header goes out; streamed ones send the header first and their checksum and sizes afterwards.
 * Both routes pass through put(), whose running offset gives the header positions and the
 * compressed sizes of streamed members. One member at most is open at a time, and finish() must
 * follow the last of them, or the archive has no directory.
 */
#include "quintavel/package/zip_writer.hpp"

#include <zlib.h>

#include <ctime>
#include <limits>

namespace quintavel::package {

namespace {

constexpr std::uint16_t VERSION = 20;             // 2.0: deflate, folders
constexpr std::uint16_t VERSION_ZIP64 = 45;       // 4.5: ZIP64 records
constexpr std::uint16_t MADE_BY_UNIX = 3 << 8;
constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;  // sizes and checksum follow the data
constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;   // the name is UTF-8
// A 32-bit field holding this value means that the real one is in a ZIP64 record, so the checks
// use >= and treat the value itself as too large.
constexpr std::uint64_t LIMIT_32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t MODE_FILE = 0100644;
constexpr std::uint32_t MODE_FOLDER = 040755;
// Size of the stack buffer in deflate_into, and so the most compressed bytes one sink call gets
// from a streamed member.
constexpr std::size_t DEFLATE_BLOCK = 16 * 1024;

// ZIP fields are little-endian; writing byte by byte gives the same result on any host. For
// example, 0x1234 goes out as 34 12.
void le16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool is_ascii(std::string_view text) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // would pass the test below.
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Must use the same bound as the extra field in finish(): a field set to all ones here tells the
// reader to look for the 64-bit value there.
std::uint32_t clamp32(std::uint64_t v) { return v >= LIMIT_32 ? static_cast<std::uint32_t>(LIMIT_32) : static_cast<std::uint32_t>(v); }

// Starts a raw deflate stream (no zlib header) at the level.
bool start_raw_deflate(z_stream& stream, int level) {
    // The negative window size is how zlib is asked for raw data: a 32 KiB window with neither
    // header nor trailer, as ZIP members need.
    return deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Raw deflate of the whole input at the given level.
std::expected<std::string, std::string> deflate_raw(std::string_view bytes, int level) {
    z_stream stream{};
    if (!start_raw_deflate(stream, level)) return std::unexpected("could not start compressing");
    // deflateBound gives the worst-case size for this stream's settings, so a single deflate call
    // with Z_FINISH can take the whole input. It must be asked after the stream is set up.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    // The cast loses nothing because add() refuses input of LIMIT_32 bytes or more before calling
    // this.
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer down to what was really produced; total_out has to be read before
    // the stream is ended.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::unexpected("could not compress a member");
    return out;
}

z_stream* as_stream(void* p) { return static_cast<z_stream*>(p); }

}  // namespace

DosTime dos_time_from_unix(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Where time_t is narrower than 64 bits the cast can change the value; comparing it back
    // catches that, and such a time gets the default date.
    if (static_cast<std::int64_t>(t) != seconds || ::gmtime_r(&t, &tm) == nullptr) return {};
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return {};
    DosTime out;
    // Year since 1980 in the top seven bits, then four for the month and five for the day.
    // 2024-03-15 gives (44 << 9) | (3 << 5) | 15 = 0x586F. Seven bits are why 2107 is the last
    // year.
    out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Five bits of hours, six of minutes and five of half seconds: 13:45:31 gives (13 << 11) | (45
    // << 5) | 15 = 0x6DAF, which reads back as 13:45:30.
    out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return out;
}

// Frees the compressor kept between streamed members, but writes nothing: the directory comes only
// from an explicit finish().
ZipWriter::~ZipWriter() {
    if (zstream_ != nullptr) {
        deflateEnd(as_stream(zstream_));
        delete as_stream(zstream_);
    }
}

std::expected<void, std::string> ZipWriter::put(std::string_view bytes) {
    // deflate often has no output ready yet, so empty pieces are common here and do not reach the
    // sink.
    if (bytes.empty()) return {};
    if (!sink_(bytes)) return std::unexpected("could not write the archive");
    // Counted only once the sink has taken the bytes. Entry offsets and streamed sizes rest on
    // this count, so all output has to go through put().
    offset_ += bytes.size();
    return {};
}

std::expected<void, std::string> ZipWriter::add(std::string_view name, std::string_view bytes, ZipMethod method,
                                                DosTime time) {
    // An open streamed member also blocks this call, since a new header would land in the middle
    // of its data.
    if (finished_ || open_) return std::unexpected("the archive is already finished");
    // The name's length is stored in a 16-bit field.
    if (name.empty() || name.size() > 0xFFFF) return std::unexpected("a member name is empty or too long");
    // This route writes plain 32-bit headers only, so large members and members starting past 4
    // GiB have to be streamed.
    if (bytes.size() >= LIMIT_32 || offset_ >= LIMIT_32) return std::unexpected("the archive is too large");

    // Owns the compressed bytes that data points to, so it must live until they are written.
    std::string stored;
    std::string_view data = bytes;
    if (method == ZipMethod::Deflate) {
        auto packed = deflate_raw(bytes, level_);
        if (!packed) return std::unexpected(packed.error());
        stored = std::move(*packed);
        data = stored;
    }
    // Checked again after compression because data that does not compress comes out slightly
    // larger than it went in.
    if (data.size() >= LIMIT_32) return std::unexpected("the archive is too large");
    // The checksum and size describe the original bytes, not the compressed ones. The offset is
    // taken before the header is written, because the directory has to point at the header.
    Entry entry{std::string(name),
                static_cast<std::uint16_t>(method == ZipMethod::Deflate ? 8 : 0),
                static_cast<std::uint16_t>(is_ascii(name) ? 0 : FLAG_UTF8_NAME),
                time,
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                 static_cast<uInt>(bytes.size()))),
                data.size(),
                bytes.size(),
                offset_,
                name.ends_with('/') ? MODE_FOLDER : MODE_FILE};

    std::string header;
    le32(header, 0x04034b50);
    le16(header, VERSION);
    le16(header, entry.flags);
    le16(header, entry.method);
    le16(header, entry.time.time);
    le16(header, entry.time.date);
    le32(header, entry.crc);
    le32(header, static_cast<std::uint32_t>(entry.compressed));
    le32(header, static_cast<std::uint32_t>(entry.size));
    le16(header, static_cast<std::uint16_t>(name.size()));
    // No extra field. The fixed part is 30 bytes, so the data starts 30 plus the name's length
    // after the entry's offset.
    le16(header, 0);
    header.append(name);
    if (auto ok = put(header); !ok) return ok;
    if (auto ok = put(data); !ok) return ok;
    // Listed only after header and data were both accepted, so the directory does not name a
    // member whose write failed here.
    entries_.push_back(std::move(entry));
    return {};
}

std::expected<void, std::string> ZipWriter::add_folder(std::string_view name, DosTime time) {
    std::string full(name);
    // "docs" becomes "docs/", and from that final slash add() gives the entry folder mode.
    if (!full.ends_with('/') && !full.ends_with('\\')) full += '/';
    return add(full, {}, ZipMethod::Stored, time);
}

std::expected<void, std::string> ZipWriter::begin_entry(std::string_view name, ZipMethod method, DosTime time,
                                                        bool large) {
    if (finished_ || open_) return std::unexpected("the archive is already finished");
    if (name.empty() || name.size() > 0xFFFF) return std::unexpected("a member name is empty or too long");
    // A start past the 32-bit range raises the version needed, but the local header has no offset
    // field, so the ZIP64 sizes below depend on large alone.
    const bool zip64 = large || offset_ >= LIMIT_32;
    Entry entry{std::string(name),
                static_cast<std::uint16_t>(method == ZipMethod::Deflate ? 8 : 0),
                static_cast<std::uint16_t>(FLAG_DESCRIPTOR | (is_ascii(name) ? 0 : FLAG_UTF8_NAME)),
                time,
                0,
                0,
                0,
                offset_,
                MODE_FILE};
    std::string header;
    le32(header, 0x04034b50);
    le16(header, zip64 ? VERSION_ZIP64 : VERSION);
    le16(header, entry.flags);
    le16(header, entry.method);
    le16(header, entry.time.time);
    le16(header, entry.time.date);
    le32(header, 0);  // checksum and sizes: in the descriptor
    le32(header, large ? static_cast<std::uint32_t>(LIMIT_32) : 0);
    le32(header, large ? static_cast<std::uint32_t>(LIMIT_32) : 0);
    le16(header, static_cast<std::uint16_t>(name.size()));
    // 20 is the whole extra field written below: two 16-bit values and two 64-bit sizes, 4 + 16.
    le16(header, large ? 20 : 0);
    header.append(name);
    if (large) {
        le16(header, 0x0001);
        le16(header, 16);
        le64(header, 0);
        le64(header, 0);
    }
    // The compressor is made ready before the header is written, so a failure here leaves no bytes
    // of this member in the archive.
    if (method == ZipMethod::Deflate) {
        if (zstream_ == nullptr) {
            auto* stream = new z_stream{};
            if (!start_raw_deflate(*stream, level_)) {
                delete stream;
                return std::unexpected("could not start compressing");
            }
            // Kept for later members, which only reset it; this saves allocating zlib's buffers
            // again and keeps the level.
            zstream_ = stream;
        } else if (deflateReset(as_stream(zstream_)) != Z_OK) {
            return std::unexpected("could not start compressing");
        }
    }
    if (auto ok = put(header); !ok) return ok;
    entries_.push_back(std::move(entry));
    open_ = true;
    open_large_ = large;
    // put() has moved the offset past the header, so this is where the data begins; end_entry()
    // subtracts it to get the compressed size.
    open_start_ = offset_;
    return {};
}

// Runs one piece through the open member's compressor and sends on whatever comes out. With
// Z_NO_FLUSH zlib may hold bytes back for later calls; the Z_FINISH call from end_entry() drains
// them.
std::expected<void, std::string> ZipWriter::deflate_into(std::string_view bytes, int flush) {
    z_stream* stream = as_stream(zstream_);
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream->avail_in = static_cast<uInt>(bytes.size());
    char out[DEFLATE_BLOCK];
    for (;;) {
        stream->next_out = reinterpret_cast<Bytef*>(out);
        stream->avail_out = sizeof out;
        const int status = deflate(stream, flush);
        // Z_BUF_ERROR is not a failure: it is what zlib returns when an extra round finds nothing
        // left to do.
        if (status == Z_STREAM_ERROR) return std::unexpected("could not compress a member");
        if (auto ok = put(std::string_view(out, sizeof out - stream->avail_out)); !ok) return ok;
        // A full output buffer may mean that more is waiting, so an unfinished stream stops only
        // when the input is used up and space is left over. A finishing one goes on until zlib
        // reports the end.
        if (flush == Z_FINISH ? status == Z_STREAM_END : stream->avail_in == 0 && stream->avail_out != 0) break;
    }
    return {};
}

std::expected<void, std::string> ZipWriter::write_entry(std::string_view bytes) {
    if (!open_) return std::unexpected("no member is open");
    Entry& entry = entries_.back();
    // Large pieces are fed to zlib in steps its 32-bit counters can take.
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, std::min<std::size_t>(bytes.size(), 1u << 30));
        bytes.remove_prefix(piece.size());
        // zlib's checksum continues from the previous value, so the pieces add up to the checksum
        // of the whole uncompressed member, however the caller splits it.
        entry.crc = static_cast<std::uint32_t>(
            crc32(entry.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        entry.size += piece.size();
        if (entry.method == 8) {
            if (auto ok = deflate_into(piece, Z_NO_FLUSH); !ok) return ok;
        } else if (auto ok = put(piece); !ok) {
            return ok;
        }
    }
    return {};
}

std::expected<void, std::string> ZipWriter::end_entry() {
    if (!open_) return std::unexpected("no member is open");
    Entry& entry = entries_.back();
    if (entry.method == 8)
        if (auto ok = deflate_into({}, Z_FINISH); !ok) return ok;
    // Taken after the final flush and before the descriptor goes out, so it covers exactly the
    // member's data. Stored members are measured in the same way.
    entry.compressed = offset_ - open_start_;
    open_ = false;
    if (!open_large_ && (entry.size >= LIMIT_32 || entry.compressed >= LIMIT_32))
        return std::unexpected("the archive is too large");
    std::string descriptor;
    le32(descriptor, 0x08074b50);
    le32(descriptor, entry.crc);
    // The field width must match what begin_entry() announced in the header, even when a member
    // marked large turned out small. The compressed size comes first.
    if (open_large_) {
        le64(descriptor, entry.compressed);
        le64(descriptor, entry.size);
    } else {
        le32(descriptor, static_cast<std::uint32_t>(entry.compressed));
        le32(descriptor, static_cast<std::uint32_t>(entry.size));
    }
    return put(descriptor);
}

std::expected<void, std::string> ZipWriter::finish() {
    if (finished_) return {};
    if (open_) return std::unexpected("a member is still open");
    finished_ = true;
    const std::uint64_t directory_start = offset_;
    std::string directory;
    for (const Entry& entry : entries_) {
        // Holds only the values that do not fit, in this fixed order; the reader tells which are
        // present by the fields set to all ones. A small member starting at 5 GiB has just its
        // offset here: 8 bytes, or 12 with the 4-byte heading counted in the length below.
        std::string extra;
        if (entry.size >= LIMIT_32) le64(extra, entry.size);
        if (entry.compressed >= LIMIT_32) le64(extra, entry.compressed);
        if (entry.offset >= LIMIT_32) le64(extra, entry.offset);
        const bool zip64 = !extra.empty();
        le32(directory, 0x02014b50);
        le16(directory, static_cast<std::uint16_t>(MADE_BY_UNIX | (zip64 ? VERSION_ZIP64 : VERSION)));
        le16(directory, zip64 ? VERSION_ZIP64 : VERSION);
        le16(directory, entry.flags);
        le16(directory, entry.method);
        le16(directory, entry.time.time);
        le16(directory, entry.time.date);
        le32(directory, entry.crc);
        le32(directory, clamp32(entry.compressed));
        le32(directory, clamp32(entry.size));
        le16(directory, static_cast<std::uint16_t>(entry.name.size()));
        le16(directory, static_cast<std::uint16_t>(zip64 ? extra.size() + 4 : 0));
        le16(directory, 0);  // comment
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        // External attributes: Unix mode in the high half (so unpackers neither translate the
        // names from an old DOS code page nor give files no permissions), DOS folder bit low.
        le32(directory, (entry.mode << 16) | (entry.mode == MODE_FOLDER ? 0x10 : 0));
        le32(directory, clamp32(entry.offset));
        directory.append(entry.name);
        if (zip64) {
            le16(directory, 0x0001);
            le16(directory, static_cast<std::uint16_t>(extra.size()));
            directory.append(extra);
        }
    }
    // Measured before the end records are added to the same string, as they are not part of the
    // directory.
    const std::uint64_t directory_size = directory.size();
    const std::uint64_t count = entries_.size();
    // 0xFFFF members already need the ZIP64 records, because that count in the 16-bit field is the
    // marker for them.
    if (directory_start >= LIMIT_32 || directory_size >= LIMIT_32 || count >= 0xFFFF) {
        const std::uint64_t record_start = directory_start + directory_size;
        le32(directory, 0x06064b50);
        // Length of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 +
        // 4 * 8 = 44.
        le64(directory, 44);
        le16(directory, MADE_BY_UNIX | VERSION_ZIP64);
        le16(directory, VERSION_ZIP64);
        le32(directory, 0);
        le32(directory, 0);
        // Members on this disk, then in total; with a single disk they are equal.
        le64(directory, count);
        le64(directory, count);
        le64(directory, directory_size);
        le64(directory, directory_start);
        le32(directory, 0x07064b50);  // locator
        le32(directory, 0);
        // The locator has a fixed size and stands just before the end record, so a reader working
        // back from the end finds the ZIP64 record through it.
        le64(directory, record_start);
        le32(directory, 1);
    }
    le32(directory, 0x06054b50);
    le16(directory, 0);  // this disk
    le16(directory, 0);  // the directory's disk
    le16(directory, static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    le16(directory, static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    le32(directory, clamp32(directory_size));
    le32(directory, clamp32(directory_start));
    le16(directory, 0);  // comment
    return put(directory);
}

std::expected<std::string, std::string> zip_in_memory(std::span<const ZipMember> members, bool mimetype_first) {
    std::string archive;
    // The sink holds a reference to archive, which is declared first and so outlives the writer.
    // It takes every piece, so errors here come from the writer's own checks or from compression.
    ZipWriter writer([&archive](std::string_view bytes) {
        archive.append(bytes);
        return true;
    });
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A stored first member keeps its bytes readable at a fixed place: with the 8-letter name
        // "mimetype" they start at byte 38, after 30 bytes of header and the name.
        const ZipMethod method = mimetype_first && i == 0 ? ZipMethod::Stored : ZipMethod::Deflate;
        if (auto ok = writer.add(members[i].name, members[i].bytes, method); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = writer.finish(); !ok) return std::unexpected(ok.error());
    return archive;
}

}  // namespace quintavel::package
