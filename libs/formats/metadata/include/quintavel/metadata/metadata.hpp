// A file's metadata as a flat list of named text fields: reading it from pictures (EXIF, XMP,
// IPTC, comments, PNG text), PDFs (the information dictionary and XMP) and sound and video (the
// metadata FFmpeg lists), and writing a copy of the file whose metadata is exactly a changed list.
// Nothing is ever changed in place: pictures are rewritten segment by segment without decoding,
// sound and video copied stream by stream, PDFs saved anew.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/error.hpp"
#include "quintavel/metadata/metadata_entry.hpp"

namespace quintavel::metadata {

// Where the metadata came from, and so how it is written back.
enum class MetadataSource : std::uint8_t {
    Picture = 0,        // JPEG, PNG, WebP: rewritten segment by segment
    ExifContainer = 1,  // TIFF, HEIC, HEIF, AVIF: shown, never written
    Media = 2,          // sound and video: remuxed with FFmpeg
    Pdf = 3,            // saved anew
};

// A JPEG, PNG or WebP file split into its parts: JPEG segments (marker byte and contents, the
// entropy-coded data after the scan header kept whole), PNG chunks (type and data), or WebP RIFF
// chunks (identifier and data). `container_bytes` writes it back byte for byte.
struct PicturePart {
    std::uint8_t marker = 0;  // JPEG: the marker byte after FF
    std::string id;           // PNG: the chunk type; WebP: the chunk identifier
    std::string data;         // the contents, without length, CRC or padding
    // JPEG only: bytes that follow a marker segment as they stood (the entropy-coded data after
    // a start-of-scan, fill bytes, the bytes after the end-of-image marker).
    std::string trailer;

    bool operator==(const PicturePart&) const = default;
};

struct PictureContainer {
    enum class Format : std::uint8_t { Jpeg, Png, Webp };

    Format format = Format::Jpeg;
    std::vector<PicturePart> parts;
    // PNG: nothing before the first chunk (the signature is implied). WebP: the RIFF header is
    // rebuilt. Bytes after the last part (after IEND, after the RIFF size) are kept here.
    std::string tail;

    bool operator==(const PictureContainer&) const = default;
};

// What read_metadata returns and apply_metadata_change writes back.
struct FileMetadata {
    std::vector<MetadataEntry> entries;                // in reading order
    std::vector<std::pair<double, double>> chapters;   // (start, end) seconds, media only
    std::uint64_t stream_count = 0;                    // streams FFmpeg listed; 0 for other sources
    bool exif_little_endian = false;                   // "II" block; false when there is none
    MetadataSource source = MetadataSource::Picture;
    // Pictures: the file as read and split, and its path, so that writing a copy of that same
    // file does not read and split it again. Not part of the comparison.
    std::shared_ptr<const PictureContainer> picture;
    std::filesystem::path picture_path;

    bool operator==(const FileMetadata& other) const {
        return entries == other.entries && chapters == other.chapters && stream_count == other.stream_count &&
               exif_little_endian == other.exif_little_endian && source == other.source;
    }
};

// The metadata of a file read in-process, chosen by its lower-case extension: jpg/jpeg/png/webp
// as pictures, tif/tiff/heic/heif/avif as EXIF containers (read only), pdf as PDF. None for any
// other file: sound and video are read through FFmpeg (`read_metadata` of the tools layer).
std::optional<platform::CoreResult<FileMetadata>> read_file_metadata(const std::filesystem::path& path);

// Reads and splits a JPEG, PNG or WebP file (the format from its first bytes, not its name).
platform::CoreResult<PictureContainer> read_picture_metadata(const std::filesystem::path& path);

// Splits the bytes of a JPEG, PNG or WebP file; the error is the parser's text (no path).
std::expected<PictureContainer, std::string> parse_picture_container(std::string_view bytes);
// The container's bytes as it would be written.
std::string container_bytes(const PictureContainer& container);

// The entries of an EXIF block (starting with its TIFF header "II*\0" or "MM\0*"), in the
// block's field order; partial results are allowed (the fields before damage count). None when
// the block cannot be parsed at all. `little_endian` is set from the block's header.
std::vector<MetadataEntry> exif_block_entries(std::string_view block, bool* little_endian = nullptr);

// An editable entry of origin Text.
MetadataEntry text_entry(std::string key, std::string value, MetadataGroup group);

// The number after the first "WORD " in the text, up to the next "WORD ", a comma or a blank;
// 0 when the word is missing or the number does not read. ("start 12.5, end 60", "end") -> 60.
double number_after_word(std::string_view text, std::string_view word);

// The metadata listing of FFmpeg's "-i" output (its standard error), as read_metadata walks it.
// No stream listed: the entries are still returned, with stream_count 0.
FileMetadata parse_ffmpeg_metadata_listing(std::string_view listing);

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

// Writes a copy of INPUT to OUTPUT whose metadata is exactly `metadata.entries` (removing a field
// is leaving it out of the list). OUTPUT is created or emptied; a partly written output is left
// for the caller to delete. TIFF, HEIC, HEIF, AVIF: "this image format's metadata cannot be
// written". Sound and video go through FFmpeg (`apply_metadata_change` of the tools layer).
platform::CoreResult<void> apply_file_metadata_change(const FileMetadata& metadata, const std::filesystem::path& input,
                                            const std::filesystem::path& output);

// Keeps only a photo's EXIF orientation (tag 274 of the main image); every other entry goes.
void keep_only_orientation(std::vector<MetadataEntry>& entries);
// Removes the camera's fields (make, model, software, maker note, serial numbers, lens, owner,
// image id) and every GPS field; text and block entries stay.
void remove_camera_fields(std::vector<MetadataEntry>& entries);

// The plain text of a field, as a text box edits it: for an EXIF string the stored text itself
// (up to its first zero byte, invalid UTF-8 replaced) rather than its quoted display; for every
// other entry its value. Setting an editable EXIF entry's value to this text and changing it
// stores exactly the new text.
std::string metadata_field_text(const MetadataEntry& entry);
// The EXIF field an entry stands for, to be written: none unless its origin is Exif; an editable
// entry whose text was changed becomes an ASCII string of that text (an unchanged one keeps the
// bytes it was read with).
std::optional<EntryOrigin> exif_field_for_writing(const MetadataEntry& entry);
// True when a Block entry with this key is in the list.
bool has_extra_entry(std::span<const MetadataEntry> entries, std::string_view key);
// Each of "=", ";", "#", backslash and line feed preceded by a backslash.
std::string ffmetadata_escape(std::string_view text);
// The FFmpeg metadata file that gives a remux exactly these entries and chapters.
std::string ffmetadata_text(const FileMetadata& metadata);
// FE FF and the UTF-16 code units big-endian.
std::string pdf_text_bytes(std::string_view text);

}  // namespace quintavel::metadata
