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

namespace quintavel::core {

enum class ZipMethod : std::uint8_t { Stored, Deflate };

// A DOS date and time as the ZIP headers hold them. The default is 1980-01-01 00:00:00, the
// earliest time a ZIP can hold.
struct DosTime {
    std::uint16_t date = (0 << 9) | (1 << 5) | 1;
    std::uint16_t time = 0;
};

// Writes an archive to a sink, member by member; the central directory is written by finish().
// The sink returns false when it cannot take the bytes (the writer then fails with "could not
// write the archive").
class ZipWriter {
public:
    using Sink = std::function<bool(std::string_view)>;
    explicit ZipWriter(Sink sink) : sink_(std::move(sink)) {}

    // One whole member. Names use "/" between folders; a name ending in "/" is a folder entry.
    std::expected<void, std::string> add(std::string_view name, std::string_view bytes, ZipMethod method,
                                         DosTime time = {});
    // Writes the central directory and the end record. No member can be added afterwards.
    std::expected<void, std::string> finish();

private:
    struct Entry {
        std::string name;
        std::uint16_t method;
        DosTime time;
        std::uint32_t crc;
        std::uint32_t compressed;
        std::uint32_t size;
        std::uint32_t offset;
    };
    std::expected<void, std::string> put(std::string_view bytes);

    Sink sink_;
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;
    bool finished_ = false;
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

}  // namespace quintavel::core
