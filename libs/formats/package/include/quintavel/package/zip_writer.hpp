// A small ZIP writer: members are written in the order given, each with its own compression
// method and DOS time stamp, so the same members give the same bytes on every run.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::package {

enum class ZipMethod : std::uint8_t { Stored, Deflate };

// A DOS date and time as the ZIP headers hold them. The default is 1980-01-01 00:00:00, the
// earliest time a ZIP can hold.
struct DosTime {
    std::uint16_t date = (0 << 9) | (1 << 5) | 1;
    std::uint16_t time = 0;
    bool operator==(const DosTime&) const = default;
};

// The DOS form of a time in seconds since the Unix epoch, taken in UTC; a time outside 1980 to
// 2107 is 1980-01-01 00:00:00. DOS times count seconds in steps of two (odd seconds round down).
DosTime dos_time_from_unix(std::int64_t seconds);

// Writes an archive to a sink, member by member; the central directory is written by finish().
// The sink returns false when it cannot take the bytes (the writer then fails with "could not
// write the archive").
class ZipWriter {
public:
    using Sink = std::function<bool(std::string_view)>;
    // Deflated members are packed at zlib's `level` (1, fastest, to 9, smallest; -1 is zlib's
    // default, 6).
    explicit ZipWriter(Sink sink, int level = -1) : sink_(std::move(sink)), level_(level) {}

    // One whole member. Names use "/" between folders; a name ending in "/" is a folder entry.
    std::expected<void, std::string> add(std::string_view name, std::string_view bytes, ZipMethod method,
                                         DosTime time = {});
    // A folder entry: NAME + "/" (no slash added when NAME ends in "/" or "\\"), stored, with
    // Unix mode 040755.
    std::expected<void, std::string> add_folder(std::string_view name, DosTime time = {});

    // A member streamed in pieces: begin_entry, any number of write_entry calls, end_entry.
    // The sizes and checksum follow the data (a data descriptor), so the sink never has to seek.
    // `large` marks a member of 4 GiB or more (ZIP64 sizes); a member that was not marked so and
    // grows past 4 GiB fails with "the archive is too large".
    std::expected<void, std::string> begin_entry(std::string_view name, ZipMethod method, DosTime time = {},
                                                 bool large = false);
    std::expected<void, std::string> write_entry(std::string_view bytes);
    std::expected<void, std::string> end_entry();

    // Writes the central directory and the end record (ZIP64 records when offsets, sizes or the
    // member count need them). No member can be added afterwards.
    std::expected<void, std::string> finish();

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    ~ZipWriter();

private:
    struct Entry {
        std::string name;
        std::uint16_t method;
        std::uint16_t flags;
        DosTime time;
        std::uint32_t crc;
        std::uint64_t compressed;
        std::uint64_t size;
        std::uint64_t offset;
        std::uint32_t mode;
    };
    std::expected<void, std::string> put(std::string_view bytes);
    std::expected<void, std::string> deflate_into(std::string_view bytes, int flush);

    Sink sink_;
    int level_ = -1;
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;
    bool finished_ = false;
    // The member being streamed.
    bool open_ = false;
    bool open_large_ = false;
    std::uint64_t open_start_ = 0;  // offset of its data
    void* zstream_ = nullptr;       // z_stream of a deflated member
};

// One member of an archive built in memory.
struct ZipMember {
    std::string name;
    std::string bytes;
};

// The archive's bytes: members in the given order, all dated 1980-01-01 00:00:00; with
// `mimetype_first` the first member is stored uncompressed and all others deflated, otherwise
// every member is deflated.
std::expected<std::string, std::string> zip_in_memory(std::span<const ZipMember> members, bool mimetype_first);

}  // namespace quintavel::package
