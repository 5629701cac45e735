// One metadata field of a file as the metadata reader lists it and the writer takes it back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include "quintavel/platform/ascii.hpp"

namespace quintavel::metadata {

// Where a field lives; its name is the first part of a field name such as exif/Model.
struct MetadataGroup {
    enum class Kind : std::uint8_t { File, Image, Exif, Gps, Interop, Track, Chapter };

    Kind kind = Kind::File;
    std::uint64_t number = 0;  // Track and Chapter: counted from 1
    std::string stream_kind;   // Track: "Video", "Audio", "Subtitle", "Data" or "Attachment"

    static MetadataGroup file() { return {Kind::File, 0, {}}; }
    static MetadataGroup image() { return {Kind::Image, 0, {}}; }
    static MetadataGroup exif() { return {Kind::Exif, 0, {}}; }
    static MetadataGroup gps() { return {Kind::Gps, 0, {}}; }
    static MetadataGroup interop() { return {Kind::Interop, 0, {}}; }
    static MetadataGroup track(std::uint64_t number, std::string stream_kind) {
        return {Kind::Track, number, std::move(stream_kind)};
    }
    static MetadataGroup chapter(std::uint64_t number) { return {Kind::Chapter, number, {}}; }

    bool operator==(const MetadataGroup&) const = default;
};

// "file", "image", "exif", "gps", "interop", "track" + N + "-" + the stream kind in ASCII lower
// case (track1-audio), or "chapter" + N.
inline std::string metadata_group_name(const MetadataGroup& group) {
    switch (group.kind) {
        case MetadataGroup::Kind::File: return "file";
        case MetadataGroup::Kind::Image: return "image";
        case MetadataGroup::Kind::Exif: return "exif";
        case MetadataGroup::Kind::Gps: return "gps";
        case MetadataGroup::Kind::Interop: return "interop";
        case MetadataGroup::Kind::Track: {
            return "track" + std::to_string(group.number) + "-" + platform::ascii_lowercase(group.stream_kind);
        }
        case MetadataGroup::Kind::Chapter: return "chapter" + std::to_string(group.number);
    }
    return "file";
}

// The tag context of an EXIF field.
enum class ExifContext : std::uint8_t { MainImage = 0, Exif = 1, Gps = 2, Interop = 3 };

// What an entry stands for.
struct EntryOrigin {
    enum class Kind : std::uint8_t {
        Exif,   // an EXIF field: the tag below
        Text,   // an FFmpeg metadata line, a PDF information entry, or a field a caller sets
        Block,  // a whole block shown but not decoded: XMP, IPTC, Comment, PNG text chunks
    };

    Kind kind = Kind::Text;
    // For Exif: the field's tag number, tag context and IFD number. The EXIF reader keeps the
    // field's typed value beside these.
    std::uint16_t exif_tag = 0;
    ExifContext exif_context = ExifContext::MainImage;
    std::uint32_t exif_ifd = 0;
    // For Exif: the value's TIFF type (1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED,
    // ...) and its bytes as stored, in the byte order of the block it came from.
    std::uint16_t exif_type = 0;
    std::string exif_value;
    // For Block: which of the file's blocks with this key the entry stands for, counted from 1 in
    // file order (the second COM segment of a JPEG is Comment number 2), so that one of several
    // blocks with the same key can go on its own. 0 stands for every block with the key.
    std::uint32_t block_number = 0;

    bool operator==(const EntryOrigin&) const = default;
};

// One field; lists keep the reading order.
struct MetadataEntry {
    std::string key;    // the field's name within its group
    std::string value;  // what is shown
    MetadataGroup group;
    EntryOrigin origin;
    bool editable = false;  // may be given a new text

    bool operator==(const MetadataEntry&) const = default;
};

}  // namespace quintavel::metadata
